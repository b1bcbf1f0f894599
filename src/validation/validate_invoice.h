#pragma once
// validate_invoice's work: the PDF argument decoded, one validation at a
// time, the run and its result as the page receives it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "validation/validator_run.h"

namespace ravelin {

namespace validation_text {
inline constexpr std::string_view kPdfTooLarge = "PDF überschreitet 25 MiB.";
inline constexpr std::string_view kPdfInvalid = "PDF-Eingabe ist ungültig.";
inline constexpr std::string_view kAlreadyRunning = "Eine Normprüfung läuft bereits.";
inline constexpr std::string_view kNoResourceFolder = "Ressourcenverzeichnis fehlt.";
inline constexpr std::string_view kRunFailed = "Prüfprozess fehlgeschlagen.";
}  // namespace validation_text

// The padded Base64 length of 25 MiB.
inline constexpr std::size_t kMaxPdfBase64Chars = 34'952'536;

// 1 while a validation runs; changed only by exchange and by the reset that
// ends the validation that set it.
extern std::atomic<std::uint8_t> validationRunning;

// What the command takes from around it; tests give their own.
struct ValidationSetup {
  std::function<framework::Result<std::filesystem::path>()> resourceFolder;
  ValidatorRunOptions options;
};

// The arguments of one request, as the command's row has checked them.
struct ValidationRequest {
  std::string xml;
  std::string format;
  std::optional<std::string> pdfBase64;
};

// On the blocking pool: the PDF decoded, one validation at a time, the run;
// the result as the page receives it, or the error it is refused with.
framework::Result<nlohmann::ordered_json> validateInvoice(ValidationRequest request,
                                                          const ValidationSetup& setup);

}  // namespace ravelin
