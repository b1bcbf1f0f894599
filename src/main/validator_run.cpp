/*
 * Runs one invoice through an external Java validator and returns its report with the engine,
 * version and ruleset labels. runValidator drives it: the XML is prechecked, the input goes into a
 * fresh private folder, chooseEngine picks KoSIT or Mustang from the format, and the confined
 * process runs under a deadline while a reader thread drains its output. KoSIT's report is then
 * read from a file in the run folder, Mustang's is cut out of the captured output. Cleanup rests
 * on destruction order: process first, then reader, then folder.
 */
#include "main/validator_run.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "framework/utf8.h"
#include "main/paths.h"
#include "main/ruleset_label.h"
#include "main/validator_process.h"
#include "main/xml_precheck.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace ravelin {
namespace {

using framework::Result;
namespace layout = validator_layout;
namespace text = validator_text;

// A PDF is accepted with exactly this format text. chooseEngine does not list it, so a PDF run
// goes to Mustang.
constexpr std::string_view kPdfFormat = "ZUGFeRD / Factur-X";
constexpr std::string_view kPdfSignature = "%PDF-";
constexpr std::string_view kPdfInput = "invoice.pdf";
constexpr std::string_view kXmlInput = "invoice.xml";
constexpr std::string_view kRunFolderPrefix = "ravelin-";

// Reported in the result as written here and not read from the jars, so a change of jar needs a
// change here too.
constexpr std::string_view kKositVersion = "1.6.3";
constexpr std::string_view kMustangVersion = "2.26.0";
// What a folder names no ruleset label for gets these.
constexpr std::string_view kXrechnungRuleset = "XRechnung 3.0.2 / 2026-08-31 / EN16931 1.3.16";
constexpr std::string_view kEn16931Ruleset = "EN16931 1.3.17 (UBL 2.1 / CII D16B)";
constexpr std::string_view kMustangRuleset = "ZUGFeRD 2.5.2 / Factur-X 1.09.2 (Mustang ZF_250)";

framework::Error failWith(std::string_view message) {
  return framework::fail(std::string(message));
}

// The run's private folder, removed with everything in it on every way out.
class RunFolder {
 public:
  explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// "ravelin-" and 6 random letters and digits.
std::optional<std::string> runFolderName() {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(kRunFolderPrefix);
  // One round of 16 bytes nearly always gives the 6 characters; another follows if too many bytes
  // were 248 or above. Example: byte 100 gives 100 % 62 = 38, the letter 'm'; byte 250 is skipped.
  while (name.size() < kRunFolderPrefix.size() + 6) {
    std::array<unsigned char, 16> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      return std::nullopt;
    }
    for (const unsigned char b : bytes) {
      // 248 is the largest multiple of 62 below 256: no letter is favoured.
      if (b < 248 && name.size() < kRunFolderPrefix.size() + 6) {
        name.push_back(alphabet[b % alphabet.size()]);
      }
    }
  }
  return name;
}

std::optional<std::filesystem::path> createRunFolder(const std::filesystem::path& chosenBase) {
  std::error_code error;
  const std::filesystem::path base =
      chosenBase.empty() ? std::filesystem::temp_directory_path(error) : chosenBase;
  if (error) {
    return std::nullopt;
  }
  // A name that exists already is tried again with new letters.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto name = runFolderName();
    if (!name) {
      return std::nullopt;
    }
    std::filesystem::path path = base / *name;
    // mkdir creates or fails in one step, so a folder or link that someone else put at this name
    // is never taken over. Mode 0700 keeps other users out of the invoice and the report.
    if (mkdir(path.c_str(), 0700) == 0) {
      return path;
    }
    if (errno != EEXIST) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// O_EXCL makes an existing file an error instead of overwriting it. A write may take fewer bytes
// than asked, so the loop goes on with the rest. Empty content leaves an empty file and counts as
// success.
bool writeNewFile(const std::filesystem::path& path, std::string_view content) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    return false;
  }
  while (!content.empty()) {
    const ssize_t n = write(fd.get(), content.data(), content.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a write error only at close, so its result counts. release() comes
  // first so that the destructor does not close the same number again.
  return close(fd.release()) == 0;
}

// The report file as a regular file only: no link followed, no FIFO waited for.
Result<std::string> readKositReport(const std::filesystem::path& runFolder) {
  const std::filesystem::path path = runFolder / layout::kKositReport;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  // The type is asked of the open descriptor, not of the path, so the file checked is the file
  // read even if the name is replaced meanwhile.
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return failWith(text::kKositNoReport);
  }
  CappedOutput report = readPipeCapped(std::move(fd));
  if (report.readFailed || !framework::isValidUtf8(report.bytes)) {
    return failWith(text::kReportUnreadable);
  }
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
  const std::size_t end = output.rfind(kEnd);
  if (end == std::string_view::npos || end <= start) {
    return failWith(text::kIncompleteReport);
  }
  // Text printed around the report is dropped. Example: in "ab<?xml?></validation>cd" start is 2
  // and end is 9, so 9 + 13 - 2 = 20 characters are kept, without "ab" and "cd".
  return std::string(output.substr(start, end + kEnd.size() - start));
}

// Folds A to Z alone and ignores the locale, so an encoding name compares the same on every host.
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

std::string validationResultJson(const ValidationResult& result) {
  nlohmann::ordered_json json;
  json["engine"] = result.engine;
  json["report"] = result.report;
  json["version"] = result.version;
  json["ruleset"] = result.ruleset;
  json["pdfChecked"] = result.pdfChecked;
  // dump() throws on text that is not valid UTF-8; both report readers have checked the report
  // before it gets here.
  return json.dump();
}

// The comparison is exact, and a format not named here falls through to Mustang without an error.
// The repository differs between the two KoSIT cases: the validator folder itself for EN 16931,
// the set's own folder for XRechnung.
EngineChoice chooseEngine(std::string_view format, const std::filesystem::path& dir) {
  if (format == "UBL" || format == "CII" || format == "EN 16931") {
    return {Engine::Kosit, std::string(layout::kEn16931Set), dir};
  }
  if (format == "XRechnung") {
    return {Engine::Kosit, std::string(layout::kXrechnungSet), dir / layout::kXrechnungSet};
  }
  return {Engine::Mustang, {}, {}};
}

std::vector<std::string> validatorArguments(const EngineChoice& choice,
                                            const std::filesystem::path& dir,
                                            const std::filesystem::path& runFolder,
                                            const std::filesystem::path& inputFile) {
  // The order matters: Java takes what stands before -jar as its own options and passes what
  // follows the jar to the validator. The heap limit of 384 MiB lies below the process's data
  // limit of 640 MiB, which leaves 256 MiB for thread stacks and the JVM's own data.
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

std::vector<std::string> validatorEnvironment(const char* const* hostEnvironment,
                                              const std::filesystem::path& runFolder) {
  // The first three would add options to the JVM's command line and CLASSPATH belongs to the
  // host's own Java setup. The temporary folder names are dropped because they are set again
  // below, and a name listed twice could be read with the host's value.
  static constexpr std::array<std::string_view, 7> kDropped = {"JAVA_TOOL_OPTIONS",
                                                               "_JAVA_OPTIONS",
                                                               "JDK_JAVA_OPTIONS",
                                                               "CLASSPATH",
                                                               "TEMP",
                                                               "TMP",
                                                               "TMPDIR"};
  std::vector<std::string> out;
  for (const char* const* entry = hostEnvironment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // The whole name is compared, so "TEMPLATE=x" stays. An entry without '=' counts as a name in
    // full.
    const std::string_view name = variable.substr(0, variable.find('='));
    if (std::find(kDropped.begin(), kDropped.end(), name) == kDropped.end()) {
      out.emplace_back(variable);
    }
  }
  // TMPDIR is what Linux programs read; TEMP and TMP are the validators' own names.
  for (const std::string_view name : {"TEMP", "TMP", "TMPDIR"}) {
    out.push_back(std::string(name) + "=" + runFolder.string());
  }
  return out;
}

// The resolved path is what gets judged and returned, so callers must go on with the result and
// not with the folder they passed in.
Result<std::filesystem::path> requireLocalPath(const std::filesystem::path& folder) {
  auto resolved = simplifiedCanonicalPath(folder);
  if (!resolved) {
    return failWith(text::kUnreachable);
  }
  if (!isPlainLocalPath(*resolved)) {
    return failWith(text::kPathIncompatible);
  }
  return std::move(resolved).value();
}

// The text is written to disk as UTF-8, so a declaration naming another encoding would make the
// validator misread it. Example: encoding="ISO-8859-1" becomes encoding="UTF-8", with the quotes
// kept. Text without a well-formed encoding declaration comes back unchanged.
std::string xmlForUtf8File(std::string text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const std::string_view xml = text;
  const std::size_t at = xml.starts_with(kBom) ? kBom.size() : 0;
  // The blank after "<?xml" tells the declaration from other instructions such as
  // "<?xml-stylesheet".
  if (!xml.substr(at).starts_with("<?xml") || xml.size() <= at + 5 || !isXmlBlank(xml[at + 5])) {
    return text;
  }
  const std::size_t close = xml.find("?>", at);
  // Searching the part before "?>" keeps the word "encoding" in the invoice body from matching.
  // The part begins at 0, so the position found is valid in the whole text as well.
  const std::size_t name = xml.substr(0, close).find("encoding", at);
  if (close == std::string_view::npos || name == std::string_view::npos) {
    return text;
  }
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
    // xml is a view of text, and replace may move the buffer, so nothing may read xml after this
    // line.
    text.replace(valueStart, valueEnd - valueStart, "UTF-8");
  }
  return text;
}

Result<ValidationResult> runValidator(std::string xml, const std::string& format,
                                      std::optional<std::string> pdf, std::filesystem::path dir,
                                      const ValidatorRunOptions& options) {
  // The XML is checked even when a PDF is given and the validator will read the PDF instead.
  if (auto checked = precheckInvoiceXml(xml); !checked) {
    return framework::fail(checked.error());
  }

  auto localDir = requireLocalPath(dir);
  if (!localDir) {
    return framework::fail(localDir.error());
  }
  dir = std::move(localDir).value();

  const auto created = createRunFolder(options.temporaryFolder);
  if (!created) {
    return failWith(text::kNoTemporaryFolder);
  }
  // Takes over the folder before anything else can fail, so each return below removes it. Being
  // declared before the reader and the process, it is destroyed after them, when the validator can
  // no longer write there.
  const RunFolder folder(*created);
  auto local = requireLocalPath(folder.path());
  if (!local) {
    return framework::fail(local.error());
  }
  const std::filesystem::path runFolder = std::move(local).value();

  if (pdf && (pdf->size() < kPdfSignature.size() || pdf->size() > kMaxPdfBytes ||
              !pdf->starts_with(kPdfSignature) || format != kPdfFormat)) {
    return failWith(text::kBadPdf);
  }
  const std::filesystem::path inputFile = runFolder / (pdf ? kPdfInput : kXmlInput);
  if (!pdf) {
    xml = xmlForUtf8File(std::move(xml));
  }
  if (!writeNewFile(inputFile, pdf ? *pdf : xml)) {
    return failWith(text::kNoTemporaryFile);
  }
  const bool withPdf = pdf.has_value();
  // What the run holds from here is released before the folder goes.
  xml = std::string();
  pdf.reset();

  const EngineChoice choice = chooseEngine(format, dir);
  const ProcessSpec spec{dir / layout::kJava, validatorArguments(choice, dir, runFolder, inputFile),
                         validatorEnvironment(environ, runFolder), runFolder};

  // Declared before the process: the process is killed before its reader is joined.
  std::optional<PipeReader> reader;
  // Start, wait and reaping happen on this one thread, as the child is killed when the thread that
  // started it ends.
  auto started = startValidatorProcess(spec);
  if (!started) {
    return framework::fail(started.error());
  }
  ValidatorProcess& process = *started;
  process.closeInput();
  // Reading must begin before the wait: a validator that fills the pipe blocks until someone
  // reads, and would otherwise sit there until the deadline.
  reader.emplace(process.takeOutput());

  const WaitOutcome outcome = process.wait(options.deadline);
  if (outcome != WaitOutcome::Exited) {
    // Killing comes before the join, as the reader sees the end of the pipe only once the group's
    // write ends are closed.
    process.killAndReap();
    reader->join();
    return failWith(outcome == WaitOutcome::TimedOut ? text::kTimedOut : text::kWaitFailed);
  }
  const CappedOutput output = reader->join();
  if (output.readFailed) {
    return failWith(text::kOutputError);
  }
  // The reader holds at most one byte over the limit: 33,554,432 bytes pass, 33,554,433 mean there
  // was too much.
  if (output.bytes.size() > kValidatorOutputLimit) {
    return failWith(text::kOutputTooLarge);
  }

  ValidationResult result;
  result.pdfChecked = withPdf;
  // The exit code is not consulted; whether a readable report exists decides. For KoSIT the
  // captured output has served only the checks above.
  auto report =
      choice.engine == Engine::Kosit ? readKositReport(runFolder) : mustangReport(output.bytes);
  if (!report) {
    return framework::fail(report.error());
  }
  result.report = std::move(report).value();
  if (choice.engine == Engine::Kosit) {
    result.engine = "kosit";
    result.version = kKositVersion;
    // The label comes from the installed set's folder; the constant is the fallback, chosen by
    // format because both sets run under KoSIT.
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
