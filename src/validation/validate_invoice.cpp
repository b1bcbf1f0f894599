#include "validation/validate_invoice.h"

#include <optional>
#include <string>
#include <utility>

#include "framework/resources.h"
#include "validation/base64.h"

namespace ravelin {

std::atomic<std::uint8_t> validationRunning{0};

namespace {

// Owns validationRunning from a successful exchange until it is dropped, so
// every way out of a validation lets the next one in.
class RunningFlag {
 public:
  static std::optional<RunningFlag> take() {
    if (validationRunning.exchange(1) == 1) {
      return std::nullopt;  // the running validation owns it
    }
    return RunningFlag();
  }
  RunningFlag(RunningFlag&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  RunningFlag& operator=(RunningFlag&&) = delete;
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;
  ~RunningFlag() {
    if (held_) {
      validationRunning.exchange(0);
    }
  }

 private:
  RunningFlag() = default;
  bool held_ = true;
};

}  // namespace

framework::Result<nlohmann::ordered_json> validateInvoice(ValidationRequest request,
                                                          const ValidationSetup& setup) {
  std::optional<std::string> pdf;
  if (const auto& encoded = request.pdfBase64) {
    if (encoded->size() > kMaxPdfBase64Chars) {
      return framework::fail(std::string(validation_text::kPdfTooLarge));
    }
    pdf = decodeBase64Strict(*encoded);
    if (!pdf) {
      return framework::fail(std::string(validation_text::kPdfInvalid));
    }
    request.pdfBase64.reset();
  }

  // Given back when this returns, before the page has its answer.
  const auto flag = RunningFlag::take();
  if (!flag) {
    return framework::fail(std::string(validation_text::kAlreadyRunning));
  }
  auto resources =
      setup.resourceFolder ? setup.resourceFolder() : framework::fail("no resource folder");
  if (!resources) {
    return framework::fail(std::string(validation_text::kNoResourceFolder));
  }
  auto result = runValidator(std::move(request.xml), request.format, std::move(pdf),
                             *resources / validator_layout::kFolder, setup.options);
  if (!result) {
    return result.error();
  }
  return validationResultJson(std::move(result).value());
}

}  // namespace ravelin
