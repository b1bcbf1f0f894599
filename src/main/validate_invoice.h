#pragma once
// validate_invoice: the arguments checked and decoded, one validation at a
// time, the run on the blocking pool, the reply from there.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "framework/app.h"
#include "main/validator_run.h"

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

// The router's body: the framework's resource folder, the real deadline.
void validateInvoiceCommand(const framework::AppHandle& app, framework::Invocation& invocation);

void validateInvoice(framework::TaskRuntime& runtime, framework::Invocation& invocation,
                     const ValidationSetup& setup);

}  // namespace ravelin
