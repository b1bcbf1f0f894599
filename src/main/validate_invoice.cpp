/*
 * Checks a validation request on the calling thread and hands the run to the blocking pool, which
 * sends the reply itself. Refusals that need no run are answered at once: a bad argument, an
 * oversized or undecodable PDF, a run already going, no resource folder. The atomic
 * validationRunning is the state that requests share. RunningFlag takes it once the arguments have
 * passed and then moves into the pool job, so it is given back when the run ends or the job is
 * destroyed.
 */
#include "main/validate_invoice.h"

#include <optional>
#include <string>
#include <utility>

#include "framework/resources.h"
#include "main/base64.h"

namespace ravelin {

std::atomic<std::uint8_t> validationRunning{0};

namespace {

// Owns validationRunning from a successful exchange until it is reset or
// dropped, so every way out of a validation lets the next one in.
class RunningFlag {
 public:
  static std::optional<RunningFlag> take() {
    // Setting and reading in one step means that of two requests arriving together just one sees 0
    // and wins.
    if (validationRunning.exchange(1) == 1) {
      return std::nullopt;  // the running validation owns it
    }
    return RunningFlag();
  }
  // The source lets go of its hold, so its destructor does not clear the flag under the job that
  // now owns it.
  RunningFlag(RunningFlag&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  RunningFlag& operator=(RunningFlag&&) = delete;
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;
  ~RunningFlag() { reset(); }
  void reset() {
    if (std::exchange(held_, false)) {
      validationRunning.exchange(0);
    }
  }

 private:
  RunningFlag() = default;
  bool held_ = true;
};

}  // namespace

void validateInvoice(framework::TaskRuntime& runtime, framework::Invocation& invocation,
                     const ValidationSetup& setup) {
  auto xml = framework::stringArgument(invocation, "xml");
  auto format = framework::stringArgument(invocation, "format");
  auto pdfBase64 = framework::optionalStringArgument(invocation, "pdfBase64");
  // With several bad arguments, the first in the order xml, format, pdfBase64 gives the message.
  for (const framework::Error* error :
       {xml ? nullptr : &xml.error(), format ? nullptr : &format.error(),
        pdfBase64 ? nullptr : &pdfBase64.error()}) {
    if (error != nullptr) {
      invocation.reply.reject(error->message);
      return;
    }
  }

  std::optional<std::string> pdf;
  if (const auto& encoded = *pdfBase64) {
    // Measured before decoding, so an oversized text costs no decoding; runValidator measures the
    // decoded bytes again.
    if (encoded->size() > kMaxPdfBase64Chars) {
      invocation.reply.reject(std::string(validation_text::kPdfTooLarge));
      return;
    }
    pdf = decodeBase64Strict(*encoded);
    if (!pdf) {
      invocation.reply.reject(std::string(validation_text::kPdfInvalid));
      return;
    }
  }

  auto flag = RunningFlag::take();
  if (!flag) {
    invocation.reply.reject(std::string(validation_text::kAlreadyRunning));
    return;
  }
  auto resources =
      setup.resourceFolder ? setup.resourceFolder() : framework::fail("no resource folder");
  if (!resources) {
    flag->reset();
    invocation.reply.reject(std::string(validation_text::kNoResourceFolder));
    return;
  }

  // The run replies itself, so no runtime worker waits for it. A job the pool
  // drops still gives the flag back and rejects through the dropped reply.
  (void)runtime.spawnBlocking([flag = std::move(*flag), reply = std::move(invocation.reply),
                               xml = std::move(xml).value(), format = std::move(format).value(),
                               pdf = std::move(pdf), dir = *resources / validator_layout::kFolder,
                               options = setup.options]() mutable {
    std::optional<framework::Result<ValidationResult>> result;
    try {
      result.emplace(runValidator(std::move(xml), format, std::move(pdf), std::move(dir), options));
    } catch (...) {
      result.emplace(framework::fail(std::string(validation_text::kRunFailed)));
    }
    // Given back before the reply: a page that sends its next validation on receiving the answer
    // would otherwise be refused as already running.
    flag.reset();
    if (*result) {
      reply.resolve(validationResultJson(**result));
    } else {
      reply.reject(result->error().message);
    }
  });
}

void validateInvoiceCommand(const framework::AppHandle& app, framework::Invocation& invocation) {
  validateInvoice(app.runtime(), invocation, {framework::resourceDirectory, {}});
}

}  // namespace ravelin
