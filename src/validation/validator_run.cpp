/*
 * Runs one invoice through an external Java validator and returns its report with the engine,
 * version and ruleset that produced it. A run checks the XML, makes a temporary run folder, writes
 * the PDF or the XML there as the single input, starts the confined process and waits for it
 * within a deadline. The format decides the engine, and the engine decides where the report is
 * found: in a file of the run folder for KoSIT, in the standard output for Mustang. Each failure
 * ends the run with one error text.
 */
#include "validation/validator_run.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "framework/paths.h"
#include "framework/run_folder.h"
#include "framework/utf8.h"
#include "validation/ruleset_label.h"
#include "validation/validator_process.h"
#include "validation/xml_precheck.h"

namespace ravelin {
namespace {

using framework::Result;
namespace layout = validator_layout;
namespace text = validator_text;

constexpr std::string_view kPdfFormat = "ZUGFeRD / Factur-X";
constexpr std::string_view kPdfSignature = "%PDF-";
constexpr std::string_view kPdfInput = "invoice.pdf";
constexpr std::string_view kXmlInput = "invoice.xml";
constexpr std::string_view kRunFolderPrefix = "ravelin-";

constexpr std::string_view kKositVersion = "1.6.3";
constexpr std::string_view kMustangVersion = "2.26.0";
// What a folder names no ruleset label for gets these.
constexpr std::string_view kXrechnungRuleset = "XRechnung 3.0.2 / 2026-08-31 / EN16931 1.3.16";
constexpr std::string_view kEn16931Ruleset = "EN16931 1.3.17 (UBL 2.1 / CII D16B)";
constexpr std::string_view kMustangRuleset = "ZUGFeRD 2.5.2 / Factur-X 1.09.2 (Mustang ZF_250)";

framework::Error failWith(std::string_view message) {
  return framework::fail(std::string(message));
}

// The report file of the folder the host made, as a regular file only: no
// link followed, no FIFO waited for, no folder renamed in its place.
Result<std::string> readKositReport(const framework::RunFolder& folder) {
  // Opened through the run folder object rather than by a path, since the validator could write to
  // that folder while it ran.
  UniqueFd fd = folder.openRegularFile(layout::kKositReport);
  if (!fd.valid()) {
    return failWith(text::kKositNoReport);
  }
  CappedOutput report = readPipeCapped(std::move(fd));
  if (report.readFailed || !framework::isValidUtf8(report.bytes)) {
    return failWith(text::kReportUnreadable);
  }
  // The capped read holds at most one byte over the limit, so this tells a report of exactly the
  // limit, which passes, from a longer one.
  if (report.bytes.size() > kValidatorOutputLimit) {
    return failWith(text::kReportTooLarge);
  }
  return std::move(report.bytes);
}

// From the first "<?xml" through the last "</validation>" after it.
Result<std::string> mustangReport(std::string_view output) {
  if (!framework::isValidUtf8(output)) {
    return failWith(text::kBadEncoding);
  }
  static constexpr std::string_view kStart = "<?xml";
  static constexpr std::string_view kEnd = "</validation>";
  const std::size_t start = output.find(kStart);
  if (start == std::string_view::npos) {
    return failWith(text::kMustangNoReport);
  }
  // Searching from the back keeps an earlier closing tag from cutting the report short, and drops
  // whatever the program printed after it. A closing tag found only before the start does not
  // count.
  const std::size_t end = output.rfind(kEnd);
  if (end == std::string_view::npos || end <= start) {
    return failWith(text::kIncompleteReport);
  }
  return std::string(output.substr(start, end + kEnd.size() - start));
}

// Folds just A to Z, independent of the locale: 'U' (85) becomes 'u' (117), so "utf-8" equals
// "UTF-8".
bool asciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool isXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// The ordered JSON type keeps the fields in the order they are set here. The result is taken by
// value so that a large report is moved, not copied.
nlohmann::ordered_json validationResultJson(ValidationResult result) {
  nlohmann::ordered_json json;
  json["engine"] = std::move(result.engine);
  json["report"] = std::move(result.report);
  json["version"] = std::move(result.version);
  json["ruleset"] = std::move(result.ruleset);
  json["pdfChecked"] = result.pdfChecked;
  return json;
}

// A format not named here, unknown ones included, goes to Mustang, which uses neither a scenario
// set nor a repository. For the EN 16931 set the repository is the validator folder itself; for
// XRechnung it is the set's own folder.
EngineChoice chooseEngine(std::string_view format, const std::filesystem::path& dir) {
  if (format == "UBL" || format == "CII" || format == "EN 16931") {
    return {Engine::Kosit, std::string(layout::kEn16931Set), dir};
  }
  if (format == "XRechnung") {
    return {Engine::Kosit, std::string(layout::kXrechnungSet), dir / layout::kXrechnungSet};
  }
  return {Engine::Mustang, {}, {}};
}

// The order matters to Java: its own options must stand before "-jar", and the jar path must
// follow directly, which is why both branches insert the jar first. The 384 MiB heap stays below
// the 640 MiB data limit and leaves room for thread stacks and other private memory.
std::vector<std::string> validatorArguments(const EngineChoice& choice,
                                            const std::filesystem::path& dir,
                                            const std::filesystem::path& runFolder,
                                            const std::filesystem::path& inputFile) {
  std::vector<std::string> args = {
      "-Xmx384m",
      "-Dfile.encoding=UTF-8",
      "-Dstdout.encoding=UTF-8",
      "-Dstderr.encoding=UTF-8",
      "-Djavax.xml.accessExternalDTD=",
      "-Djavax.xml.accessExternalSchema=file,jar",
      "-Djavax.xml.accessExternalStylesheet=file,jar",
      "-Djava.awt.headless=true",
      // The JVM on Linux reads no TEMP or TMP: its temporary files go with the run folder.
      "-Djava.io.tmpdir=" + runFolder.string(),
      // Thread counts that do not grow with the machine's cores, no shared
      // performance file, and reservations that fit the address-space limit.
      "-XX:ActiveProcessorCount=2",
      "-XX:+UseSerialGC",
      "-XX:-UsePerfData",
      "-XX:CompressedClassSpaceSize=64m",
      "-XX:ReservedCodeCacheSize=64m",
      "-jar",
  };
  if (choice.engine == Engine::Kosit) {
    args.insert(args.end(),
                {(dir / layout::kKositJar).string(), "-s",
                 (dir / choice.scenarioSet / layout::kScenarios).string(), "-r",
                 choice.repository.string(), "-o", runFolder.string(), inputFile.string()});
  } else {
    args.insert(args.end(), {(dir / layout::kMustangJar).string(), "--disable-file-logging",
                             "--action", "validate", "--source", inputFile.string()});
  }
  return args;
}

// The home and temporary folders all point to the run folder because it is the only place the
// confined process may write.
std::vector<std::string> validatorEnvironment(const std::filesystem::path& runFolder) {
  const std::string folder = runFolder.string();
  // TMPDIR is what Linux programs read; TEMP and TMP are the validators' own
  // names. Two malloc arenas: each one reserves 64 MiB of address space.
  return {"HOME=" + folder,     "TMPDIR=" + folder, "TEMP=" + folder,    "TMP=" + folder,
          "PATH=/usr/bin:/bin", "LANG=C.UTF-8",     "MALLOC_ARENA_MAX=2"};
}

// Links are resolved before the check, so a folder is judged by where it really lies. Callers go
// on with the returned path, not with the one they passed in.
Result<std::filesystem::path> requireLocalPath(const std::filesystem::path& folder) {
  auto resolved = framework::simplifiedCanonicalPath(folder);
  if (!resolved) {
    return failWith(text::kUnreachable);
  }
  if (!framework::isPlainLocalPath(*resolved)) {
    return failWith(text::kPathIncompatible);
  }
  return std::move(resolved).value();
}

// The text is written to the file as UTF-8, so a declaration that names another encoding would
// make the parser misread it. Only that name is changed; text without a complete XML declaration
// or without an encoding in it comes back as it was.
std::string xmlForUtf8File(std::string text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const std::string_view xml = text;
  const std::size_t at = xml.starts_with(kBom) ? kBom.size() : 0;
  // The blank after "<?xml" tells a declaration from an instruction such as "<?xml-stylesheet". A
  // byte order mark is skipped for the search but stays in the text, so all positions count from
  // its first byte.
  if (!xml.substr(at).starts_with("<?xml") || xml.size() <= at + 5 || !isXmlBlank(xml[at + 5])) {
    return text;
  }
  const std::size_t close = xml.find("?>", at);
  // The search ends at the declaration's "?>", so the word "encoding" in the invoice body is not
  // matched.
  const std::size_t name = xml.substr(0, close).find("encoding", at);
  if (close == std::string_view::npos || name == std::string_view::npos) {
    return text;
  }
  // Steps over the eight letters of "encoding". In <?xml version="1.0" encoding="latin1"?> the
  // name is at 20, so p becomes 28, the "="; the value runs from 30 up to the quote at 36, before
  // the close at 37, and is replaced.
  std::size_t p = name + 8;
  while (p < close && isXmlBlank(xml[p])) {
    ++p;
  }
  if (p >= close || xml[p] != '=') {
    return text;
  }
  ++p;
  while (p < close && isXmlBlank(xml[p])) {
    ++p;
  }
  if (p >= close || (xml[p] != '"' && xml[p] != '\'')) {
    return text;
  }
  const std::size_t valueStart = p + 1;
  const std::size_t valueEnd = xml.find(xml[p], valueStart);
  if (valueEnd == std::string_view::npos || valueEnd > close) {
    return text;
  }
  if (!asciiEqualNoCase(xml.substr(valueStart, valueEnd - valueStart), "UTF-8")) {
    // This may move the string's buffer, so the view "xml" must not be used after it.
    text.replace(valueStart, valueEnd - valueStart, "UTF-8");
  }
  return text;
}

namespace {

// The folder the run folders go into: the one chosen, or the system's.
std::optional<std::filesystem::path> temporaryBase(const std::filesystem::path& chosen) {
  std::error_code noTemporary;
  // The error code is set only by the system lookup; a chosen folder is returned without a check
  // here.
  auto base = chosen.empty() ? std::filesystem::temp_directory_path(noTemporary) : chosen;
  if (noTemporary) {
    return std::nullopt;
  }
  return base;
}

}  // namespace

void removeStaleValidatorRunFolders(const std::filesystem::path& temporaryFolder) {
  if (const auto base = temporaryBase(temporaryFolder)) {
    framework::removeStaleRunFolders(*base, kRunFolderPrefix);
  }
}

Result<ValidationResult> runValidator(std::string xml, const std::string& format,
                                      std::optional<std::string> pdf, std::filesystem::path dir,
                                      const ValidatorRunOptions& options) {
  // Comes first, so refused XML costs neither a folder nor a process. It applies to a run with a
  // PDF too, although the validator then gets the PDF alone.
  if (auto checked = precheckInvoiceXml(xml); !checked) {
    return checked.error();
  }

  auto localDir = requireLocalPath(dir);
  if (!localDir) {
    return localDir.error();
  }
  dir = std::move(localDir).value();

  const auto base = temporaryBase(options.temporaryFolder);
  if (!base) {
    return failWith(text::kNoTemporaryFolder);
  }
  removeStaleValidatorRunFolders(*base);
  // Declared ahead of the reader and the process, the folder is destroyed after them on every
  // return, so it is still there while the process may be using it.
  auto created = framework::RunFolder::create(*base, kRunFolderPrefix);
  if (!created) {
    return failWith(text::kNoTemporaryFolder);
  }
  const framework::RunFolder& folder = *created;
  auto local = requireLocalPath(folder.path());
  if (!local) {
    return local.error();
  }
  const std::filesystem::path runFolder = std::move(local).value();

  // A PDF is accepted with one format only, which chooseEngine sends to Mustang, so KoSIT is not
  // handed a PDF.
  if (pdf && (pdf->size() < kPdfSignature.size() || pdf->size() > kMaxPdfBytes ||
              !pdf->starts_with(kPdfSignature) || format != kPdfFormat)) {
    return failWith(text::kBadPdf);
  }
  const std::string_view inputName = pdf ? kPdfInput : kXmlInput;
  const std::filesystem::path inputFile = runFolder / inputName;
  if (!pdf) {
    xml = xmlForUtf8File(std::move(xml));
  }
  if (!folder.writeNewFile(inputName, pdf ? *pdf : xml)) {
    return failWith(text::kNoTemporaryFile);
  }
  // Noted now because the PDF is released below, before the result is filled in.
  const bool withPdf = pdf.has_value();
  // What the run holds from here is released before the folder goes.
  xml = std::string();
  pdf.reset();

  const EngineChoice choice = chooseEngine(format, dir);
  ProcessSpec spec{dir / layout::kJava,
                   validatorArguments(choice, dir, runFolder, inputFile),
                   validatorEnvironment(runFolder),
                   runFolder,
                   {dir}};
  // A Java runtime linked in from elsewhere is read there.
  std::error_code unresolved;
  const auto java = std::filesystem::canonical(spec.program, unresolved);
  // If the program links to /opt/jre/bin/java, this adds /opt/jre, two levels up, so that the
  // runtime's libraries can be read as well. When the path cannot be resolved, the list stays as
  // it is.
  if (!unresolved && java.parent_path().has_parent_path()) {
    spec.readable.push_back(java.parent_path().parent_path());
  }

  // Declared before the process: the process is killed before its reader is joined.
  std::optional<PipeReader> reader;
  auto started = startValidatorProcess(spec);
  if (!started) {
    return started.error();
  }
  ValidatorProcess& process = *started;
  // No input is sent: closing the pipe gives the validator an end of file instead of a wait for
  // data.
  process.closeInput();
  // Reading starts before the wait. Otherwise a validator that fills the pipe would block on its
  // write and run into the deadline.
  reader.emplace(process.takeOutput());

  const WaitOutcome outcome = process.wait(options.deadline);
  if (outcome != WaitOutcome::Exited) {
    // The kill must precede the join, because the reader may wait for the pipe's end as long as
    // the process holds it open. The partial output is dropped.
    process.killAndReap();
    reader->join();
    return failWith(outcome == WaitOutcome::TimedOut ? text::kTimedOut : text::kWaitFailed);
  }
  const CappedOutput output = reader->join();
  if (output.readFailed) {
    return failWith(text::kOutputError);
  }
  // Holds for both engines, even though KoSIT's report does not come from this output.
  if (output.bytes.size() > kValidatorOutputLimit) {
    return failWith(text::kOutputTooLarge);
  }

  ValidationResult result;
  result.pdfChecked = withPdf;
  // The exit code is not consulted here; whether a complete report can be read decides.
  auto report =
      choice.engine == Engine::Kosit ? readKositReport(folder) : mustangReport(output.bytes);
  if (!report) {
    return report.error();
  }
  result.report = std::move(report).value();
  if (choice.engine == Engine::Kosit) {
    result.engine = "kosit";
    result.version = kKositVersion;
    // The label comes from the scenario set that was used; the built-in text for the format steps
    // in when the set's folder has no readable one.
    result.ruleset = installedRulesetLabel(
        dir / choice.scenarioSet, format == "XRechnung" ? kXrechnungRuleset : kEn16931Ruleset);
  } else {
    result.engine = "mustang";
    result.version = kMustangVersion;
    result.ruleset = kMustangRuleset;
  }
  return result;
}

}  // namespace ravelin
