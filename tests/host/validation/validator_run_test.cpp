// The validator run through the stand-in: engine choice, the exact command
// line and environment, the confinement, the limits, the reports, and no
// run folder left behind whatever the outcome.
#include "validation/validator_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>

#include "corpus.h"
#include "validation/validator_process.h"
#include "validation/xml_precheck.h"
#include "validator_test_support.h"

namespace ravelin {
namespace {

namespace text = validator_text;
using Result = framework::Result<ValidationResult>;

class ValidatorRunTest : public testing::Test {
 protected:
  // Runs after each test of this fixture and of those derived from it. A test that puts something
  // of its own below temp_ must therefore take it away again before it ends.
  void TearDown() override {
    // Every run removes its folder, whatever the outcome.
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path())) << "a run folder was left behind";
  }

  Result run(const std::string& xml, const std::string& format,
             std::optional<std::string> pdf = std::nullopt,
             std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return runValidator(xml, format, std::move(pdf), standIn().dir(), {temp_.path(), deadline});
  }

  static const StandInValidators& standIn() { return StandInValidators::shared(); }
  [[nodiscard]] std::filesystem::path dir() const {
    // The validator is given resolved paths, and the tests compare them as strings, so the
    // expected side has to be resolved in the same way.
    return std::filesystem::canonical(standIn().dir());
  }

  TempFolder temp_;
};

std::string errorOf(const Result& result) {
  // A run that succeeds turns into a text that is no error message, so a test expecting an error
  // fails with a readable difference instead of reading an error that is not there.
  return result ? std::string("(succeeded)") : result.error().message;
}

struct EngineRow {
  std::string format;
  std::string engine;
  std::string scenarioSet;  // "" for Mustang
  // Decides which folder the test expects after "-r": with true the scenario set's own folder,
  // with false the installation folder above it.
  bool repositoryIsSet = false;
};

class EngineChoiceTest : public ValidatorRunTest, public testing::WithParamInterface<EngineRow> {};

TEST_P(EngineChoiceTest, FormatChoosesEngineScenarioSetAndRepository) {
  const auto& row = GetParam();
  const auto result = run(invoiceWith("ravelin-standin:print-context"), row.format);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->engine, row.engine);
  const auto args = contextLines(result->report)["arg"];
  // The program, the fixed options, then "-jar" and the engine's own arguments.
  const auto jar =
      static_cast<std::size_t>(std::find(args.begin(), args.end(), "-jar") - args.begin());
  // The program is at index 0 and the fixed options fill 1 to 14, which puts "-jar" at 15. The
  // offsets below count from here. The ASSERT also catches a missing "-jar", for which find
  // returns the end of the list.
  ASSERT_EQ(jar, 15U);
  if (row.engine == "kosit") {
    // From "-jar" on there are nine entries: the option, the jar, three options with one value
    // each ("-s", "-r", "-o") and the input file, 15 + 9 = 24 in total. The scenarios are then at
    // jar + 3 and the repository at jar + 5.
    ASSERT_EQ(args.size(), jar + 9);
    EXPECT_EQ(args[jar + 1], (dir() / "validator.jar").string());
    EXPECT_EQ(args[jar + 3], (dir() / row.scenarioSet / "scenarios.xml").string());
    EXPECT_EQ(args[jar + 5], (row.repositoryIsSet ? dir() / row.scenarioSet : dir()).string());
    EXPECT_EQ(result->version, "1.6.3");
  } else {
    // Mustang takes two arguments fewer and has no scenarios or repository to check, so only the
    // jar and the fixed version texts are compared.
    ASSERT_EQ(args.size(), jar + 7);
    EXPECT_EQ(args[jar + 1], (dir() / "mustang.jar").string());
    EXPECT_EQ(result->version, "2.26.0");
    EXPECT_EQ(result->ruleset, "ZUGFeRD 2.5.2 / Factur-X 1.09.2 (Mustang ZF_250)");
  }
  EXPECT_FALSE(result->pdfChecked);
}

// The format is matched exactly: "xrechnung" in lower case goes to Mustang, as does an empty
// format. Only the four spellings in the first rows lead to KoSIT.
INSTANTIATE_TEST_SUITE_P(Formats, EngineChoiceTest,
                         testing::Values(EngineRow{"XRechnung", "kosit", "xrechnung", true},
                                         EngineRow{"EN 16931", "kosit", "en16931", false},
                                         EngineRow{"UBL", "kosit", "en16931", false},
                                         EngineRow{"CII", "kosit", "en16931", false},
                                         EngineRow{"ZUGFeRD / Factur-X", "mustang", "", false},
                                         EngineRow{"xrechnung", "mustang", "", false},
                                         EngineRow{"", "mustang", "", false}));

TEST_F(ValidatorRunTest, RulesetsOfKositByFormat) {
  // The two formats name different releases of the EN16931 rules, 1.3.16 and 1.3.17, so one
  // ruleset text cannot serve both.
  EXPECT_EQ(run(invoiceWith(""), "XRechnung")->ruleset,
            "XRechnung 3.0.2 / 2026-08-31 / EN16931 1.3.16");
  EXPECT_EQ(run(invoiceWith(""), "UBL")->ruleset, "EN16931 1.3.17 (UBL 2.1 / CII D16B)");
}

// Nothing of the host's environment reaches the validator: no Java settings,
// temporary folders, bus, display, runtime or session variables.
TEST_F(ValidatorRunTest, CommandLineEnvironmentAndConfinementExactly) {
  // "RAVELIN_KEPT" is a name no list of harmful variables would hold. If it stays out, the
  // environment is built up from nothing and not filtered from the host's.
  const std::vector<std::pair<std::string, std::string>> hostOnly = {
      {"JAVA_TOOL_OPTIONS", "-Xmx8g"},
      {"_JAVA_OPTIONS", "-Dx=1"},
      {"JDK_JAVA_OPTIONS", "-Dy=2"},
      {"CLASSPATH", "/evil"},
      {"TEMP", "/elsewhere"},
      {"TMP", "/elsewhere"},
      {"TMPDIR", "/elsewhere"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
      {"DISPLAY", ":0"},
      {"WAYLAND_DISPLAY", "wayland-0"},
      {"XDG_RUNTIME_DIR", "/run/user/1000"},
      {"XDG_SESSION_ID", "2"},
      {"LD_PRELOAD", "/tmp/evil.so"},
      {"RAVELIN_KEPT", "host value"}};
  (void)standIn();  // installed while the host's temporary folder is still its own
  for (const auto& [name, value] : hostOnly) {
    setenv(name.c_str(), value.c_str(),
           1);  // NOLINT(concurrency-mt-unsafe): no other thread reads it
  }
  const auto result = run(invoiceWith("ravelin-standin:print-context"), "XRechnung");
  // Taken back before the first assertion, as a failing ASSERT would otherwise leave all of these
  // set for the tests that follow.
  for (const auto& [name, value] : hostOnly) {
    unsetenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
  }
  ASSERT_TRUE(result) << result.error();
  auto lines = contextLines(result->report);

  ASSERT_EQ(lines["cwd"].size(), 1U);
  const std::string runFolder = lines["cwd"][0];
  EXPECT_TRUE(std::regex_match(
      runFolder,
      std::regex(std::filesystem::canonical(temp_.path()).string() + "/ravelin-[A-Za-z0-9]{6}")))
      << runFolder;
  // Compared as a whole and in order, so an added, dropped or moved option fails the test. A
  // change to the fixed options also shifts the place of "-jar" that EngineChoiceTest counts on.
  const std::vector<std::string> expected = {(dir() / "java/bin/java").string(),
                                             "-Xmx384m",
                                             "-Dfile.encoding=UTF-8",
                                             "-Dstdout.encoding=UTF-8",
                                             "-Dstderr.encoding=UTF-8",
                                             "-Djavax.xml.accessExternalDTD=",
                                             "-Djavax.xml.accessExternalSchema=file,jar",
                                             "-Djavax.xml.accessExternalStylesheet=file,jar",
                                             "-Djava.awt.headless=true",
                                             "-Djava.io.tmpdir=" + runFolder,
                                             "-XX:ActiveProcessorCount=2",
                                             "-XX:+UseSerialGC",
                                             "-XX:-UsePerfData",
                                             "-XX:CompressedClassSpaceSize=64m",
                                             "-XX:ReservedCodeCacheSize=64m",
                                             "-jar",
                                             (dir() / "validator.jar").string(),
                                             "-s",
                                             (dir() / "xrechnung/scenarios.xml").string(),
                                             "-r",
                                             (dir() / "xrechnung").string(),
                                             "-o",
                                             runFolder,
                                             runFolder + "/invoice.xml"};
  EXPECT_EQ(lines["arg"], expected);

  std::vector<std::string> environment = lines["env"];
  // The order of environment variables carries no meaning, so both sides are compared sorted. A
  // variable given twice would still show as an extra entry.
  std::sort(environment.begin(), environment.end());
  EXPECT_EQ(environment,
            (std::vector<std::string>{"HOME=" + runFolder, "LANG=C.UTF-8", "MALLOC_ARENA_MAX=2",
                                      "PATH=/usr/bin:/bin", "TEMP=" + runFolder, "TMP=" + runFolder,
                                      "TMPDIR=" + runFolder}));

  // 640 MiB of data (640 * 1024 * 1024 = 671088640) and 1 GiB of address space; the core limit of
  // 0 keeps a crash from writing the invoice's content to a core file.
  EXPECT_EQ(lines["limit-data"], std::vector<std::string>{"671088640"});
  EXPECT_EQ(lines["limit-as"], std::vector<std::string>{"1073741824"});
  EXPECT_EQ(lines["limit-core"], std::vector<std::string>{"0"});
  // Signal 9 is SIGKILL: the kernel ends the validator when its parent dies, with no chance for it
  // to catch the signal.
  EXPECT_EQ(lines["pdeathsig"], std::vector<std::string>{"9"});
  EXPECT_EQ(lines["session-leader"], std::vector<std::string>{"yes"});
  // The value 2 is the kernel's number for seccomp's filter mode. An unprivileged process may
  // install a filter only with no-new-privs set, which is why the two belong together.
  EXPECT_EQ(lines["seccomp"], std::vector<std::string>{"2"});
  EXPECT_EQ(lines["no-new-privs"], std::vector<std::string>{"1"});
  // Nothing but the standard handles is open, so no file or socket of the host was inherited.
  EXPECT_EQ(lines["fd"], (std::vector<std::string>{"0", "1", "2"}));
}

// A host started without standard input: the first descriptors it opens are 0 and up.
TEST_F(ValidatorRunTest, HostWithoutStandardInputStillGivesTheThreeStandardHandles) {
  (void)standIn();
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  // The next descriptor opened gets the number 0. A pipe end that lands there needs care: dup2
  // from 0 to 0 does nothing and leaves a close-on-exec flag in place, so the validator would
  // start without its standard input.
  close(STDIN_FILENO);
  const auto result = run(invoiceWith("ravelin-standin:print-context"), "ZUGFeRD / Factur-X");
  // Put back before any assertion, so the test program has its own input again whatever the result
  // says.
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_TRUE(result) << result.error();
  auto lines = contextLines(result->report);
  EXPECT_EQ(lines["fd"], (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(lines["stdin"], std::vector<std::string>{"pipe:"});
  EXPECT_EQ(lines["stderr"], std::vector<std::string>{"/dev/null"});
}

TEST_F(ValidatorRunTest, NewProcessesAreRefusedAndThreadsStillStart) {
  // Threads and processes are both made with clone on Linux, so a filter that refused the call
  // outright would stop threads as well. The four lines together show that it tells them apart,
  // and that a refusal is an ordinary "not permitted" error and does not kill the validator.
  const auto result = run(invoiceWith("ravelin-standin:fork"), "UBL");
  ASSERT_TRUE(result) << result.error();
  auto lines = contextLines(result->report);
  EXPECT_EQ(lines["fork"], std::vector<std::string>{"refused Operation not permitted"});
  EXPECT_EQ(lines["sys-fork"], std::vector<std::string>{"refused Operation not permitted"});
  EXPECT_EQ(lines["system"], std::vector<std::string>{"refused"});
  EXPECT_EQ(lines["thread"], std::vector<std::string>{"started"});
}

TEST_F(ValidatorRunTest, DataLimitRefusesOneGibibyteButNotSixtyFourMebibytes) {
  // 1024 MiB is above the 640 MiB of the data limit, 64 MiB well below it. The second half is the
  // control: it shows that the size was the reason for the refusal and not allocation as such.
  EXPECT_EQ(
      contextLines(run(invoiceWith("ravelin-standin:allocate=1024"), "UBL")->report)["allocate"],
      std::vector<std::string>{"refused"});
  EXPECT_EQ(
      contextLines(run(invoiceWith("ravelin-standin:allocate=64"), "UBL")->report)["allocate"],
      std::vector<std::string>{"ok"});
}

TEST_F(ValidatorRunTest, ShorterDeadlineEndsTheRunAndItsProcess) {
  const auto started = std::chrono::steady_clock::now();
  const auto result = run(invoiceWith("ravelin-standin:sleep=30"), "UBL", std::nullopt,
                          std::chrono::milliseconds(300));
  EXPECT_EQ(errorOf(result), text::kTimedOut);
  // The bound is generous for slow machines, yet far below the 30 seconds of the sleep; staying
  // under it means that the run was cut short and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The deadline the program runs with is 60 seconds; a validator that outlasts
// the deadline is stopped with the 60-second text and leaves nothing behind
// (a deadline of 400 ms stands in for the 60 s, so the test takes under a second).
TEST_F(ValidatorRunTest, ValidatorThatOutlastsTheDeadlineIsStopped) {
  // Pins the default that applies when a caller gives only a temporary folder, and the constant
  // beside it, as the run below passes a deadline of its own.
  EXPECT_EQ(ValidatorRunOptions{}.deadline, std::chrono::milliseconds(60'000));
  EXPECT_EQ(kValidatorDeadline, std::chrono::seconds(60));
  const auto started = std::chrono::steady_clock::now();
  const auto result = run(invoiceWith("ravelin-standin:sleep=61"), "UBL", std::nullopt,
                          std::chrono::milliseconds(400));
  // Measured before the comparisons, so their time does not count against the upper bound of one
  // second.
  const auto took = std::chrono::steady_clock::now() - started;
  // Written out instead of taken from the constant, which pins the wording the user sees. The text
  // says 60 seconds although this run had 400 ms: it is fixed and not made from the deadline in
  // use.
  EXPECT_EQ(errorOf(result), "Normprüfung nach 60 Sekunden abgebrochen.");
  // The lower bound rules out a validator that ended or was stopped early and was merely reported
  // as timed out.
  EXPECT_GE(took, std::chrono::milliseconds(400));
  EXPECT_LT(took, std::chrono::seconds(1));
}

// One way for a run to go wrong. The same switches can appear with two formats, because the engine
// decides which text the user gets.
struct FaultRow {
  std::string name;
  std::string switches;
  std::string format;
  std::string_view expected;
};

class ValidatorFaultTest : public ValidatorRunTest, public testing::WithParamInterface<FaultRow> {};

// The fixture's TearDown checks after each row that the failed run removed its folder as well.
TEST_P(ValidatorFaultTest, FailsWithItsText) {
  EXPECT_EQ(errorOf(run(invoiceWith(GetParam().switches), GetParam().format)), GetParam().expected);
}

// KoSIT's report is a file, Mustang's comes through its output, so invalid UTF-8 is "unreadable
// report" for one and "bad encoding" for the other. A fifo or a link in the report's place counts
// as no report: opening a fifo could block the host, and a link could lead it to a file outside
// the run folder.
INSTANTIATE_TEST_SUITE_P(
    Faults, ValidatorFaultTest,
    testing::Values(
        FaultRow{"MustangOutputOver32MiB", "ravelin-standin:oversized", "ZUGFeRD / Factur-X",
                 text::kOutputTooLarge},
        FaultRow{"KositOutputOver32MiB", "ravelin-standin:oversized", "UBL", text::kOutputTooLarge},
        FaultRow{"KositReportOver32MiB", "ravelin-standin:big-report", "UBL",
                 text::kReportTooLarge},
        FaultRow{"KositReportNotUtf8", "ravelin-standin:invalid-utf8", "UBL",
                 text::kReportUnreadable},
        FaultRow{"MustangOutputNotUtf8", "ravelin-standin:invalid-utf8", "ZUGFeRD / Factur-X",
                 text::kBadEncoding},
        FaultRow{"KositNoReport", "ravelin-standin:no-report", "XRechnung", text::kKositNoReport},
        FaultRow{"MustangNoReport", "ravelin-standin:no-report", "ZUGFeRD / Factur-X",
                 text::kMustangNoReport},
        FaultRow{"MustangEndBeforeStart", "ravelin-standin:end-before-start", "ZUGFeRD / Factur-X",
                 text::kIncompleteReport},
        FaultRow{"ReportIsAFifo", "ravelin-standin:report-fifo", "UBL", text::kKositNoReport},
        FaultRow{"ReportIsALink", "ravelin-standin:report-link", "UBL", text::kKositNoReport}),
    [](const auto& row) { return row.param.name; });

// Mustang's output mixes log lines with the report. What is returned starts at the XML declaration
// and ends right after the closing tag, without even the line break that follows.
TEST_F(ValidatorRunTest, MustangReportWithoutTheLogLinesAroundIt) {
  const auto result = run(invoiceWith(""), "ZUGFeRD / Factur-X");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->report,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<validation standin=\"ravelin\">\n"
            "</validation>");
}

TEST_F(ValidatorRunTest, PdfGoesToMustangAsTheOnlyInputFile) {
  const auto result = run(invoiceWith(""), "ZUGFeRD / Factur-X",
                          std::string("%PDF-1.7\n% ravelin-standin:print-context\n"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->pdfChecked);
  EXPECT_EQ(result->engine, "mustang");
  auto lines = contextLines(result->report);
  ASSERT_FALSE(lines["arg"].empty());
  // The input file is the last argument, and the run folder is the working directory, so the two
  // can be compared directly.
  EXPECT_EQ(lines["arg"].back(), lines["cwd"].at(0) + "/invoice.pdf");
}

TEST_F(ValidatorRunTest, PdfMustBeAHybridsPdf) {
  // A PDF together with a format that is not a hybrid is refused even though its first bytes are
  // right.
  EXPECT_EQ(errorOf(run(invoiceWith(""), "XRechnung", std::string("%PDF-1.7"))), text::kBadPdf);
  // The dash belongs to the mark that is looked for: "%PDF" alone is one character short of
  // "%PDF-".
  EXPECT_EQ(errorOf(run(invoiceWith(""), "ZUGFeRD / Factur-X", std::string("%PDF"))),
            text::kBadPdf);
  EXPECT_EQ(errorOf(run(invoiceWith(""), "ZUGFeRD / Factur-X", std::string("PK\x03\x04 no pdf"))),
            text::kBadPdf);
  // One byte too many: the five characters of "%PDF-" and kMaxPdfBytes - 4 spaces make
  // kMaxPdfBytes + 1. The start is valid, so only the size can be the reason.
  EXPECT_EQ(errorOf(run(invoiceWith(""), "ZUGFeRD / Factur-X",
                        "%PDF-" + std::string(kMaxPdfBytes - 4, ' '))),
            text::kBadPdf);
}

TEST_F(ValidatorRunTest, PreCheckComesFirst) {
  // The message is the pre-check's own, so a document with a DTD is turned away for that reason
  // and not by the engine.
  EXPECT_EQ(errorOf(run("<!DOCTYPE x><x/>", "UBL")), "DTD und Entities sind nicht erlaubt.");
}

TEST_F(ValidatorRunTest, MissingLauncherCannotStart) {
  const TempFolder empty;
  // The folder exists but holds no Java launcher. That gives another text than a folder that is
  // missing altogether, which the next test covers.
  std::filesystem::create_directories(empty.path() / "validation");
  EXPECT_EQ(errorOf(runValidator(invoiceWith(""), "UBL", std::nullopt, empty.path() / "validation",
                                 {temp_.path()})),
            text::kCannotStart);
}

TEST_F(ValidatorRunTest, FolderThatIsNotAPlainLocalPathIsRefusedBeforeAnythingIsWritten) {
  const TempFolder holder;
  EXPECT_EQ(errorOf(runValidator(invoiceWith(""), "UBL", std::nullopt, holder.path() / "missing",
                                 {temp_.path()})),
            text::kUnreachable);
  // "CON" is a device name on Windows. The folder is really created, so its name is the only thing
  // to object to.
  std::filesystem::create_directories(holder.path() / "CON" / "validation");
  EXPECT_EQ(errorOf(runValidator(invoiceWith(""), "UBL", std::nullopt,
                                 holder.path() / "CON" / "validation", {temp_.path()})),
            text::kPathIncompatible);
  std::filesystem::path deep = holder.path();
  // Each step adds 41 characters, a separator and 40 letters, so no single name comes near the
  // file system's limit. From a folder of 20 characters the path goes 225, then 266, and stops
  // there, just over 260.
  while (deep.native().size() <= 260) {
    deep /= std::string(40, 'd');
  }
  std::filesystem::create_directories(deep);
  EXPECT_EQ(errorOf(runValidator(invoiceWith(""), "UBL", std::nullopt, deep, {temp_.path()})),
            text::kPathIncompatible);
  // Pins the length of the text in bytes, so a change to its wording does not go unnoticed.
  EXPECT_EQ(text::kPathIncompatible.size(), 175U);
}

TEST_F(ValidatorRunTest, TemporaryFolderThatIsNotAPlainLocalPathIsRefusedAndRemoved) {
  // A reserved name stays reserved with an extension behind it. Here the installation folder is
  // fine and only the place for temporary files is refused.
  const auto reserved = temp_.path() / "aux.tmp";
  std::filesystem::create_directories(reserved);
  EXPECT_EQ(
      errorOf(runValidator(invoiceWith(""), "UBL", std::nullopt, standIn().dir(), {reserved})),
      text::kPathIncompatible);
  // Whatever the run may have put there before it refused must be gone. The folder itself is then
  // removed by hand, as TearDown wants temp_ empty.
  EXPECT_TRUE(std::filesystem::is_empty(reserved));
  std::filesystem::remove(reserved);
}

TEST_F(ValidatorRunTest, UnusableTemporaryFolderIsNotAvailable) {
  // The missing folder must not be created on the way either: TearDown would find it in temp_ and
  // fail.
  EXPECT_EQ(errorOf(runValidator(invoiceWith(""), "UBL", std::nullopt, standIn().dir(),
                                 {temp_.path() / "missing"})),
            text::kNoTemporaryFolder);
}

// Every report of the corpus comes back exactly as KoSIT wrote it.
TEST_F(ValidatorRunTest, RealCorpusReportsComeBackByteForByte) {
  RAVELIN_NEEDS_CORPUS();
  const std::filesystem::path reports = corpusDir() / "reports" / "kosit-1.6.3";
  std::ifstream index(reports / "index.tsv");
  std::string line;
  // The first line of the index holds the column names and is dropped.
  std::getline(index, line);
  int compared = 0;
  std::vector<std::string> refused;
  while (std::getline(index, line)) {
    // The columns are separated by tabs: the report's file, the input's path and the scenario set.
    // Further columns are left unread.
    std::istringstream fields(line);
    std::string report;
    std::string input;
    std::string set;
    std::getline(fields, report, '\t');
    std::getline(fields, input, '\t');
    std::getline(fields, set, '\t');
    const std::string xml = readWholeFile(corpusDir() / input);
    // Asked here first so that inputs the pre-check turns away are collected and compared as a
    // list below, instead of ending the loop at the ASSERT.
    if (!precheckInvoiceXml(xml)) {
      refused.push_back(input);
      continue;
    }
    const auto result = run(xml, set == "xrechnung" ? "XRechnung" : "EN 16931");
    ASSERT_TRUE(result) << input << ": " << result.error();
    EXPECT_EQ(result->engine, "kosit");
    // Compared inside EXPECT_TRUE so that a difference prints the report's name and not two
    // complete reports.
    EXPECT_TRUE(result->report == readWholeFile(reports / report)) << report;
    ++compared;
  }
  // The one input that is cut off in the middle never reaches a validator.
  EXPECT_EQ(refused, std::vector<std::string>{"reports/kosit-2018/instances/ubl007.xml"});
  // Guards against a loop that had little or nothing to do: an empty or shortened index would
  // otherwise pass. With the one refused input the index has 215 entries.
  EXPECT_EQ(compared, 214);
}

struct DeclarationRow {
  std::string in;
  std::string out;
};

class Utf8DeclarationTest : public testing::TestWithParam<DeclarationRow> {};

TEST_P(Utf8DeclarationTest, InputFileDeclaresWhatItHolds) {
  // The input file is written as UTF-8. A declaration that still said UTF-16 would make the
  // validator's parser read those bytes wrongly or reject them.
  EXPECT_EQ(xmlForUtf8File(GetParam().in), GetParam().out);
}

// Only the encoding's value inside the XML declaration changes; a byte order mark, the kind of
// quotes and the spaces around "=" stay as they are. A declaration that already says "utf-8" keeps
// its lower case, an attribute named encoding on an element is left alone, and no declaration is
// added where there is none.
INSTANTIATE_TEST_SUITE_P(
    Declarations, Utf8DeclarationTest,
    testing::Values(DeclarationRow{"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
                    DeclarationRow{"\xEF\xBB\xBF<?xml version='1.0' encoding = 'utf-16le' ?><a/>",
                                   "\xEF\xBB\xBF<?xml version='1.0' encoding = 'UTF-8' ?><a/>"},
                    DeclarationRow{"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>",
                                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
                    DeclarationRow{"<?xml version=\"1.0\"?><a encoding=\"UTF-16\"/>",
                                   "<?xml version=\"1.0\"?><a encoding=\"UTF-16\"/>"},
                    DeclarationRow{"<a/>", "<a/>"}));

}  // namespace
}  // namespace ravelin
