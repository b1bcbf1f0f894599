#pragma once
// One run of a local validator on an invoice: the checks of the folders, the
// run folder, the input file, the engine and its fixed command line, the
// confined process, its report and the result the page receives.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace ravelin {

namespace validator_text {
inline constexpr std::string_view kUnreachable =
    "Prüfkomponenten oder temporäres Verzeichnis nicht erreichbar.";
inline constexpr std::string_view kPathIncompatible =
    "Der Installations- oder temporäre Pfad ist für den Java-Validator nicht kompatibel. Bitte "
    "einen lokalen Pfad unter 260 Zeichen ohne reservierte Windows-Dateinamen verwenden.";
inline constexpr std::string_view kNoTemporaryFolder = "Temporäres Verzeichnis nicht verfügbar.";
inline constexpr std::string_view kBadPdf =
    "Ungültige oder zu große PDF-Eingabe für die Hybridprüfung.";
inline constexpr std::string_view kNoTemporaryFile = "Temporäre Datei nicht verfügbar.";
inline constexpr std::string_view kTimedOut = "Normprüfung nach 60 Sekunden abgebrochen.";
inline constexpr std::string_view kOutputTooLarge = "Prüfbericht überschreitet Ressourcenlimit.";
inline constexpr std::string_view kBadEncoding = "Ungültige Berichtskodierung.";
inline constexpr std::string_view kMustangNoReport = "Mustang hat keinen Prüfbericht erstellt.";
inline constexpr std::string_view kIncompleteReport = "Unvollständiger Prüfbericht.";
inline constexpr std::string_view kKositNoReport = "KoSIT hat keinen Prüfbericht erstellt.";
inline constexpr std::string_view kReportUnreadable = "Prüfbericht nicht lesbar.";
inline constexpr std::string_view kReportTooLarge = "Prüfbericht zu groß.";
}  // namespace validator_text

// The validator folder's layout, below the folder "validation".
namespace validator_layout {
inline constexpr std::string_view kFolder = "validation";
inline constexpr std::string_view kJava = "java/bin/java";
inline constexpr std::string_view kKositJar = "validator.jar";
inline constexpr std::string_view kMustangJar = "mustang.jar";
inline constexpr std::string_view kScenarios = "scenarios.xml";
inline constexpr std::string_view kEn16931Set = "en16931";
inline constexpr std::string_view kXrechnungSet = "xrechnung";
inline constexpr std::string_view kKositReport = "invoice-report.xml";
}  // namespace validator_layout

inline constexpr std::size_t kMaxPdfBytes = 26'214'400;
inline constexpr std::chrono::milliseconds kValidatorDeadline{60'000};

struct ValidationResult {
  std::string engine;
  std::string report;
  std::string version;
  std::string ruleset;
  bool pdfChecked = false;
};

// As JSON, keys in the order the page reads them.
nlohmann::ordered_json validationResultJson(ValidationResult result);

enum class Engine { Kosit, Mustang };

struct EngineChoice {
  Engine engine = Engine::Mustang;
  std::string scenarioSet;           // KoSIT only
  std::filesystem::path repository;  // KoSIT only: the argument of "-r"
};

// By the format, compared exactly.
EngineChoice chooseEngine(std::string_view format, const std::filesystem::path& dir);

// The validator's fixed arguments after the program itself.
std::vector<std::string> validatorArguments(const EngineChoice& choice,
                                            const std::filesystem::path& dir,
                                            const std::filesystem::path& runFolder,
                                            const std::filesystem::path& inputFile);

// The validator's whole environment: nothing of the host's (no Java options,
// class path, bus, display or session), home and temporary folders in the
// run folder.
std::vector<std::string> validatorEnvironment(const std::filesystem::path& runFolder);

// The folder's resolved path when it is a plain local one.
framework::Result<std::filesystem::path> requireLocalPath(const std::filesystem::path& folder);

// The invoice as it is written into the UTF-8 input file: an XML declaration
// that names another encoding (a text decoded from UTF-16) names UTF-8.
std::string xmlForUtf8File(std::string xml);

struct ValidatorRunOptions {
  std::filesystem::path temporaryFolder;  // empty: the system's
  std::chrono::milliseconds deadline = kValidatorDeadline;
};

// Removes the run folders in `temporaryFolder` (empty: the system's) that
// validations of a program no longer running left behind.
void removeStaleValidatorRunFolders(const std::filesystem::path& temporaryFolder = {});

// Pre-check, then the run; everything it creates is gone when it returns.
framework::Result<ValidationResult> runValidator(std::string xml, const std::string& format,
                                                 std::optional<std::string> pdf,
                                                 std::filesystem::path dir,
                                                 const ValidatorRunOptions& options = {});

}  // namespace ravelin
