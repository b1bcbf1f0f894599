/*
 * Drives the host's file intake with real files, links, FIFOs and sockets in temporary folders and
 * checks what it accepts, refuses and serves. A table of cases feeds paths to checkFiles and
 * compares the outcomes in order; readAll then reads accepted files back through checkedFileBody.
 * The launch tests put paths into a Pending list, take them out as whole hand-overs with
 * takePendingHands and pass those to checkHands. The IntakeFiles tests follow the next stage:
 * offer gives out addresses, serve redeems a token, report tells what the page holds, and recover
 * rebuilds a hand-over from that state. Since recover depends on what was served and reported
 * before, the order of calls in those tests is part of the case.
 */
#include "main/host_file_intake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "main/intake_files.h"
#include "temp_folder.h"

namespace ravelin {
namespace {

namespace fs = std::filesystem;
namespace text = intake_text;

// 64-bit, so size products don't depend on the width of int: 24 * kMiB is 25,165,824 bytes, and
// seven such files make 168 MiB.
constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;

// A fresh folder per test with the files a case needs.
class TempDir {
 public:
  // Joins without touching the disk, so it also names files that must not exist. An empty name
  // yields the folder itself with a trailing slash. The native string keeps bytes that are not
  // valid UTF-8.
  [[nodiscard]] std::string at(const std::string& name) const {
    return (folder_.path() / name).native();
  }

  // NOLINTNEXTLINE(modernize-use-nodiscard): also called for the file alone
  std::string write(const std::string& name, const std::string& content) const {
    // The stream is a temporary and closes at the end of the statement, so the content is in the
    // file before its path is handed out. An existing file of that name is truncated.
    std::ofstream(at(name), std::ios::binary) << content;
    return at(name);
  }
  // Sparse, so large sizes cost no disk space.
  std::string sized(  // NOLINT(modernize-use-nodiscard)
      const std::string& name, std::uint64_t size) const {
    // resize_file needs an existing file, so an empty one is created and closed first.
    std::ofstream{at(name)}.flush();
    fs::resize_file(at(name), size);
    return at(name);
  }

 private:
  TempFolder folder_;
};

// Per file: its name and either its size or its refusal.
struct Outcome {
  std::string name;
  // Compared for accepted files alone; the 0 in a refusal is a filler.
  std::uint64_t size = 0;
  // Empty means accepted: the outcome must then carry a file. Any other text must match the
  // refusal exactly, and the file must be null.
  std::string error;
};
using Expected = std::vector<Outcome>;

// One row of the table. The set-up is a function because the rows are built when the suite is
// registered, before a test has its folder; it runs in the test body and returns the paths to
// check. The label becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct LoadCase {
  std::string label;
  std::function<std::vector<std::string>(const TempDir&)> setUp;
  Expected expected;
};

// Creates r0.xml, r1.xml and so on with four bytes each; smallFiles builds the matching
// expectation, so names and content must change in both.
std::vector<std::string> manyXmlFiles(const TempDir& dir, std::size_t count) {
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    paths.push_back(dir.write("r" + std::to_string(i) + ".xml", "<a/>"));
  }
  return paths;
}

// Expects all listed files to be accepted, in this order; an empty list expects no outcome at all.
Expected files(std::vector<std::pair<std::string, std::uint64_t>> list) {
  Expected e;
  for (auto& [name, size] : list) {
    e.push_back({name, size, ""});
  }
  return e;
}
// Expects a single refused file. The name is the one reported, which for a resolved link is the
// target's and not the path's.
Expected failure(std::string name, std::string_view message) {
  return {{std::move(name), 0, std::string(message)}};
}

// The 4 is the length of "<a/>", which manyXmlFiles writes.
Expected smallFiles(std::size_t count) {
  Expected e;
  for (std::size_t i = 0; i < count; ++i) {
    e.push_back({"r" + std::to_string(i) + ".xml", 4, ""});
  }
  return e;
}

// smallFiles(50) covers r0.xml to r49.xml, so the 51st path is r50.xml, and it still gets an
// outcome with its name.
Expected fiftyOne() {
  Expected e = smallFiles(50);
  e.push_back({"r50.xml", 0, std::string(text::kTooManyFiles)});
  return e;
}

// Counterpart of largePaths: 0.pdf, 1.pdf and so on. Six files come to 144 MiB and seven to 168
// MiB, and both rows expect plain acceptance.
Expected largeFiles(int count) {
  Expected e;
  for (int i = 0; i < count; ++i) {
    e.push_back({std::to_string(i) + ".pdf", 24 * kMiB, ""});
  }
  return e;
}

// The files hold no PDF header, just zeros from the resize; the check accepts them by extension,
// kind and size.
std::vector<std::string> largePaths(const TempDir& d, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(d.sized(std::to_string(i) + ".pdf", 24 * kMiB));
  }
  return paths;
}

// The whole content as the page's address serves it.
std::string readAll(const std::shared_ptr<CheckedFile>& file) {
  // A new body for each call, so the same checked file can be read from its start more than once.
  auto body = checkedFileBody(file);
  std::string out;
  // Content longer than this buffer arrives in several pieces and is put together by the loop.
  std::vector<std::uint8_t> piece(65536);
  for (;;) {
    auto got = body->read(piece);
    // A failure comes back as text in place of the content, dropping pieces already read. Tests
    // recognise it by the prefix "read failed".
    if (!got.ok()) {
      return "read failed: " + got.error().message;
    }
    if (*got == 0) {
      return out;
    }
    // The last piece may fill part of the buffer; bytes beyond the returned count are left over
    // from an earlier read.
    out.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

const std::vector<LoadCase>& loadCases() {
  // Built on the first call and kept for the whole run, so it does not matter at which point of
  // start-up the suite asks for its rows.
  static const std::vector<LoadCase> cases = {
      {"EmptyList", [](const TempDir&) { return std::vector<std::string>{}; }, files({})},
      {"FiftyPaths", [](const TempDir& d) { return manyXmlFiles(d, 50); }, smallFiles(50)},
      // The 51st is named as one too many; the first 50 are offered.
      {"FiftyOnePaths", [](const TempDir& d) { return manyXmlFiles(d, 51); }, fiftyOne()},
      {"UpperCaseExtension",
       [](const TempDir& d) { return std::vector{d.write("Rechnung.XML", "<a/>")}; },
       files({{"Rechnung.XML", 4}})},
      {"PdfExtension", [](const TempDir& d) { return std::vector{d.write("beleg.Pdf", "%PDF-")}; },
       files({{"beleg.Pdf", 5}})},
      {"OnlyDotIsFirst", [](const TempDir& d) { return std::vector{d.write(".pdf", "%PDF-")}; },
       failure(".pdf", text::kWrongType)},
      {"LastExtensionCounts",
       [](const TempDir& d) { return std::vector{d.write("rechnung.xml.txt", "<a/>")}; },
       failure("rechnung.xml.txt", text::kWrongType)},
      {"NoExtension", [](const TempDir& d) { return std::vector{d.write("rechnung", "<a/>")}; },
       failure("rechnung", text::kWrongType)},
      {"FolderNamedXml",
       [](const TempDir& d) {
         // The name passes the extension rule, so the refusal has to come from the kind of file.
         fs::create_directory(d.at("x.xml"));
         return std::vector{d.at("x.xml")};
       },
       failure("x.xml", text::kNotRegularOrTooLarge)},
      {"ExactlyTheFileLimit",
       [](const TempDir& d) { return std::vector{d.sized("gross.xml", kFileBytes)}; },
       files({{"gross.xml", kFileBytes}})},
      {"OneByteOverTheFileLimit",
       [](const TempDir& d) { return std::vector{d.sized("gross.xml", kFileBytes + 1)}; },
       failure("gross.xml", text::kNotRegularOrTooLarge)},
      {"SixFilesOf24MiB", [](const TempDir& d) { return largePaths(d, 6); }, largeFiles(6)},
      // The host holds none of the bytes; the session limit is the page's.
      {"SevenFilesOf24MiB", [](const TempDir& d) { return largePaths(d, 7); }, largeFiles(7)},
      // The link has no extension of its own: name and type are the target's.
      {"LinkNamedByTarget",
       [](const TempDir& d) {
         // Ten bytes, the size expected below: the reported size is that of the target, not of the
         // link.
         d.write("Rechnung.xml", "<Invoice/>");
         // A relative link target is resolved from the link's own folder, so this works whatever
         // the process directory is.
         fs::create_symlink("Rechnung.xml", d.at("verknuepfung"));
         return std::vector{d.at("verknuepfung")};
       },
       files({{"Rechnung.xml", 10}})},
      {"LinkToWrongType",
       [](const TempDir& d) {
         // The reverse of the row above: the link ends in .xml, its target in .txt, and the target
         // decides.
         d.write("notiz.txt", "x");
         fs::create_symlink("notiz.txt", d.at("notiz.xml"));
         return std::vector{d.at("notiz.xml")};
       },
       failure("notiz.txt", text::kWrongType)},
      {"DanglingLink",
       [](const TempDir& d) {
         // With no target to take a name from, the refusal carries the name of the path that was
         // given.
         fs::create_symlink("fehlt.xml", d.at("tot.xml"));
         return std::vector{d.at("tot.xml")};
       },
       failure("tot.xml", text::kUnreachable)},
      {"LinkLoop",
       [](const TempDir& d) {
         // Two links that point at each other never reach a file. The system gives up resolving
         // them, and the refusal names the path asked for.
         fs::create_symlink("b.xml", d.at("a.xml"));
         fs::create_symlink("a.xml", d.at("b.xml"));
         return std::vector{d.at("a.xml")};
       },
       failure("a.xml", text::kUnreachable)},
      // Opening a FIFO would block; it must be refused before that.
      {"Fifo",
       [](const TempDir& d) {
         // Throwing fails the test at its cause; otherwise the path would be missing and the case
         // would report the wrong refusal.
         if (::mkfifo(d.at("rohr.xml").c_str(), 0600) != 0) {
           throw std::runtime_error("mkfifo");
         }
         return std::vector{d.at("rohr.xml")};
       },
       failure("rohr.xml", text::kNotRegularOrTooLarge)},
      {"Socket",
       [](const TempDir& d) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // Zeroed first, and the copy below leaves out the last byte, so the path in the address
         // stays terminated.
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = d.at("sock.xml");
         path.copy(address.sun_path, sizeof(address.sun_path) - 1);
         // bind creates the entry in the folder. The entry outlives the descriptor, so the check
         // still meets a socket after the close.
         const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
         ::close(fd);
         // Tested after the close, so the descriptor is released on failure too.
         if (bound != 0) {
           throw std::runtime_error("bind");
         }
         return std::vector{path};
       },
       failure("sock.xml", text::kNotRegularOrTooLarge)},
      {"MissingFile", [](const TempDir& d) { return std::vector{d.at("fehlt.xml")}; },
       failure("fehlt.xml", text::kUnreachable)},
      {"EmptyPath", [](const TempDir&) { return std::vector<std::string>{""}; },
       failure("", text::kUnreachable)},
      // Each path has its own outcome; a bad one fails no other.
      {"EachFileOnItsOwn",
       [](const TempDir& d) {
         // Accepted files stand first and last with three different refusals between them, so
         // stopping at the first refusal, or dropping the files before it, would show.
         fs::create_directory(d.at("ordner.xml"));
         return std::vector{d.write("gut.xml", "<a/>"), d.at("fehlt.xml"), d.at("ordner.xml"),
                            d.write("notiz.txt", "x"), d.write("auch-gut.pdf", "%PDF-")};
       },
       Expected{{"gut.xml", 4, ""},
                {"fehlt.xml", 0, std::string(text::kUnreachable)},
                {"ordner.xml", 0, std::string(text::kNotRegularOrTooLarge)},
                {"notiz.txt", 0, std::string(text::kWrongType)},
                {"auch-gut.pdf", 5, ""}}},
      {"InvalidUtf8Name",
       [](const TempDir& d) {
         // The literal is split because "c" is a hex digit and would otherwise be read as part of
         // the \xFF escape. The stray byte must come back as U+FFFD, the bytes EF BF BD, since the
         // name goes out as UTF-8.
         return std::vector{
             d.write("R\xFF"
                     "chnung.xml",
                     "<a/>")};
       },
       files({{"R\xEF\xBF\xBD"
               "chnung.xml",
               4}})},
      {"EmptyFile", [](const TempDir& d) { return std::vector{d.write("leer.xml", "")}; },
       files({{"leer.xml", 0}})},
  };
  return cases;
}

class LoadFilesTest : public ::testing::TestWithParam<LoadCase> {};

// Runs once per row, each time with its own folder, which has to outlive the outcomes being
// compared.
TEST_P(LoadFilesTest, GivesEveryFileItsOutcome) {
  const TempDir dir;
  const LoadCase& c = GetParam();
  const std::vector<FileOutcome> outcomes = checkFiles(c.setUp(dir));
  // Must stop the test on a mismatch, because the loop indexes both lists by the same number.
  ASSERT_EQ(outcomes.size(), c.expected.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& want = c.expected[i];
    EXPECT_EQ(outcomes[i].name, want.name) << i;
    EXPECT_EQ(outcomes[i].error, want.error) << want.name;
    if (want.error.empty()) {
      // Stops here on null, because the next two checks dereference the file.
      ASSERT_NE(outcomes[i].file, nullptr) << want.name;
      EXPECT_EQ(outcomes[i].file->size, want.size) << want.name;
      EXPECT_EQ(outcomes[i].file->name, want.name);
    } else {
      EXPECT_EQ(outcomes[i].file, nullptr) << want.name;
    }
  }
}

// Inside the naming function, param is gtest's info object, and its own param member is the row.
INSTANTIATE_TEST_SUITE_P(Cases, LoadFilesTest, ::testing::ValuesIn(loadCases()),
                         [](const auto& param) { return param.param.label; });

// b.pdf is passed before a.xml, so sorting by name would be noticed.
TEST(LoadFiles, ServesTheWholeContentInPathOrder) {
  const TempDir dir;
  // The length is given because the content holds a zero byte: five characters of "%PDF-" plus
  // three bytes make 8. Without it the string would end after the fifth.
  const std::string binary("%PDF-\x00\xFF\x80", 8);
  const auto outcomes = checkFiles({dir.write("b.pdf", binary), dir.write("a.xml", "<a/>")});
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_EQ(outcomes[0].name, "b.pdf");
  EXPECT_EQ(readAll(outcomes[0].file), binary);
  EXPECT_EQ(readAll(outcomes[1].file), "<a/>");
}

// What is served is what was checked: a file that grew, shrank or was
// written to in place after its check fails instead of being passed on.
TEST(LoadFiles, AFileChangedAfterItsCheckIsNotServed) {
  // Three files, three fates: gross.xml grows from 4 to 8 bytes, klein.xml is cut from 7 to 2, and
  // gleich.xml stays as it was. The last shows that the failures come from the change and not from
  // reading as such.
  const TempDir dir;
  const auto grown = checkFile(dir.write("gross.xml", "<a/>"));
  std::ofstream(dir.at("gross.xml"), std::ios::app) << "mehr";
  EXPECT_TRUE(readAll(grown.file).starts_with("read failed"));
  const auto shrunk = checkFile(dir.write("klein.xml", "<aaaa/>"));
  fs::resize_file(dir.at("klein.xml"), 2);
  EXPECT_TRUE(readAll(shrunk.file).starts_with("read failed"));
  const auto same = checkFile(dir.write("gleich.xml", "<a/>"));
  EXPECT_EQ(readAll(same.file), "<a/>");
  // Served from the checked descriptor: the path may be gone meanwhile.
  fs::remove(dir.at("gleich.xml"));
  // A second full read of the same checked file, so the first one must not have used up the shared
  // descriptor's position.
  EXPECT_EQ(readAll(same.file), "<a/>");
}

TEST(LoadFiles, ResolvesRelativePathsAgainstTheProcessDirectory) {
  const TempDir dir;
  dir.write("rel.xml", "<a/>");
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process. It is put back right after the call and
  // before the assertion, which could leave the test early and strand later tests in this folder.
  fs::current_path(dir.at(""));
  const auto outcome = checkFile("rel.xml");
  fs::current_path(before);
  ASSERT_NE(outcome.file, nullptr);
  EXPECT_EQ(outcome.name, "rel.xml");
}

// Another user swaps the checked file, or the folder holding it, for a link to
// something else while the batch is loaded (RENAME_EXCHANGE, back and forth).
// Whatever comes back under the checked name must be that file's own content.
struct SwapCase {
  // Names the instance, like the label of a LoadCase. All three paths below are relative to the
  // test's folder.
  std::string label;
  std::string swapped;      // what is exchanged with "other"
  std::string checkedPath;  // what is loaded
  std::string otherTarget;  // where the link "other" points
};

// One instance exchanges the file itself, the other the folder above it, so a link can turn up in
// the last part of the path or in the middle.
class SwapRaceTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapRaceTest, NeverReadsAnotherFileUnderTheCheckedName) {
  const SwapCase& param = GetParam();
  const TempDir dir;
  // inbox/r.xml is the honest file. The link "other" leads to the foreign one, either directly or
  // through its folder, and is exchanged with the honest entry while the check runs.
  fs::create_directory(dir.at("inbox"));
  fs::create_directory(dir.at("elsewhere"));
  dir.write("inbox/r.xml", "<mine/>");
  // Resolved honestly, the other file is named "secret.xml"; under "r.xml" it
  // only comes back when a link was followed after the check.
  dir.write("elsewhere/secret.xml", "<secret/>");
  // Gives the foreign folder an r.xml too, so inbox/r.xml still resolves while the folders are
  // exchanged, honestly under the name secret.xml.
  fs::create_symlink("secret.xml", dir.at("elsewhere/r.xml"));
  // The target is built with at() because the link moves: in the file case it ends up inside
  // inbox, where the bare "elsewhere/r.xml" would point nowhere.
  fs::create_symlink(dir.at(param.otherTarget), dir.at("other"));

  std::atomic<bool> stop{false};
  // The exchange is one atomic step, so both names exist at all times and a check meets one state
  // or the other, not a gap.
  std::thread swapper([&] {
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, dir.at(param.swapped).c_str(), AT_FDCWD, dir.at("other").c_str(),
                  RENAME_EXCHANGE);
    }
  });
  int foreign = 0;
  int loaded = 0;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const FileOutcome outcome = checkFile(dir.at(param.checkedPath));
    // A refusal, or the foreign file under its own name secret.xml, is a correct answer and says
    // nothing about the race.
    if (!outcome.file || outcome.name != "r.xml") {
      continue;
    }
    ++loaded;
    // Read while the swapping goes on, so the span from check to serving is covered as well.
    foreign += readAll(outcome.file) != "<mine/>" ? 1 : 0;
  }
  // The thread uses dir, param and stop by reference, so it must have ended before they go out of
  // scope.
  stop = true;
  swapper.join();
  EXPECT_EQ(foreign, 0);
  // Guards against an empty success: if all 2000 attempts were refused or skipped, foreign would
  // be 0 too.
  EXPECT_GT(loaded, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwapRaceTest,
    ::testing::Values(SwapCase{"FileForLink", "inbox/r.xml", "inbox/r.xml", "elsewhere/r.xml"},
                      SwapCase{"FolderForLink", "inbox", "inbox/r.xml", "elsewhere"}),
    [](const auto& param) { return param.param.label; });

// Holding the guard while an exception leaves marks the list broken.
void breakLock(Pending& pending) {
  // The exception has to leave the guard's scope, so it is caught outside it. Swallowing it here
  // lets the caller go on with the list.
  try {
    auto guard = pending.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

Hand handOf(std::vector<std::string> paths) {
  Hand hand;
  for (auto& path : paths) {
    // An item as a launch leaves it: a path, no opened file and no refusal. The file is checked
    // later, by checkHands.
    hand.push_back(PendingItem{std::move(path), nullptr, {}, {}});
  }
  return hand;
}

// The waiting hand-overs, each as its paths.
std::vector<std::vector<std::string>> pendingHands(Pending& pending) {
  std::vector<std::vector<std::string>> out;
  for (const Hand& hand : pending.lock().hands()) {
    std::vector<std::string> paths;
    for (const PendingItem& item : hand) {
      paths.push_back(item.path);
    }
    out.push_back(paths);
  }
  return out;
}

using Hands = std::vector<std::vector<std::string>>;

// The first launch replaces what was waiting. Of the 64 entries in argv just the program name is
// dropped; the other 63, options and the empty string included, become one hand-over.
TEST(QueueLaunchPaths, TakesEveryArgumentUnfilteredAndReplaces) {
  Pending pending;
  pending.lock().hands() = {handOf({"alt.xml"})};
  std::vector<std::string> argv{"/opt/ravelin/ravelin", "--help", "-", ""};
  for (int i = 0; i < 60; ++i) {
    argv.push_back("f" + std::to_string(i) + ".xml");
  }
  ASSERT_TRUE(queueLaunchPaths(pending, argv));
  // The ten beyond 50 stay with their hand-over, to be named when it is taken.
  EXPECT_EQ(pendingHands(pending), (Hands{std::vector<std::string>(argv.begin() + 1, argv.end())}));
}

// The result is a list without hand-overs, not one holding an empty hand-over.
TEST(QueueLaunchPaths, NoArgumentsEmptiesTheList) {
  Pending pending;
  pending.lock().hands() = {handOf({"alt.xml"})};
  ASSERT_TRUE(queueLaunchPaths(pending, {"ravelin"}));
  EXPECT_TRUE(pendingHands(pending).empty());
}

// The failure is reported to the caller, and nothing is queued behind its back.
TEST(QueueLaunchPaths, FailsOnABrokenLock) {
  Pending pending;
  breakLock(pending);
  EXPECT_FALSE(queueLaunchPaths(pending, {"ravelin", "a.xml"}));
  EXPECT_TRUE(pendingHands(pending).empty());
}

// Writes both kinds of call into one list of strings, so a comparison covers their order as well
// as their content.
class RecordingTarget : public HandOverTarget {
 public:
  void emitEvent(std::string_view event, std::string_view payload) override {
    calls.push_back("emit " + std::string(event) + " " + std::string(payload));
  }
  void restoreAndFocusMainWindow() override { calls.emplace_back("restore+focus"); }
  std::vector<std::string> calls;
};

// The page is told first, then the window is raised; the event's payload is the JSON text null.
const std::vector<std::string> kAnnouncedAndRaised{"emit invoices-pending null", "restore+focus"};

// Unlike the first launch, arguments that begin with "-" are left out here, the bare "-" included.
// An absolute path stays as it is, and the empty argument becomes the folder itself with a
// trailing slash.
TEST(OnSecondInstance, SkipsOptionsAndJoinsRelativePaths) {
  Pending pending;
  RecordingTarget target;
  EXPECT_EQ(receiveSecondLaunch(pending, target,
                                {"ravelin", "-x", "a.xml", "-", "/abs/b.pdf", "sub/c.pdf", ""},
                                "/home/nutzer/belege"),
            0);
  EXPECT_EQ(pendingHands(pending),
            (Hands{{"/home/nutzer/belege/a.xml", "/abs/b.pdf", "/home/nutzer/belege/sub/c.pdf",
                    "/home/nutzer/belege/"}}));
  EXPECT_EQ(target.calls, kAnnouncedAndRaised);
}

// Each launch is a hand-over of its own; none takes another's room.
TEST(OnSecondInstance, EveryLaunchKeepsItsOwnFiles) {
  Pending pending;
  // 48 files wait already and the next launch brings four. Together they would pass 50, yet all
  // four are kept because the limit is not applied across hand-overs at this point.
  pending.lock().hands() = {handOf(std::vector<std::string>(48, "/p/x.xml"))};
  RecordingTarget target;
  EXPECT_EQ(receiveSecondLaunch(pending, target,
                                {"ravelin", "-x", "1.xml", "--y", "2.xml", "3.xml", "4.xml"}, "/w"),
            0);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(receiveSecondLaunch(pending, target, {"ravelin", std::to_string(i) + ".xml"}, "/w"),
              0);
  }
  const Hands hands = pendingHands(pending);
  // One hand-over set up by hand, one launch with options and 100 single ones. Launch i stands at
  // index i + 2, so 99.xml is at 101.
  ASSERT_EQ(hands.size(), 102U);
  EXPECT_EQ(hands[1], (std::vector<std::string>{"/w/1.xml", "/w/2.xml", "/w/3.xml", "/w/4.xml"}));
  EXPECT_EQ(hands[101], std::vector<std::string>{"/w/99.xml"});
}

TEST(OnSecondInstance, ALaunchThatDoesNotFitFailsAndIsAnnouncedAnyway) {
  Pending full;
  // The list is filled to its limit, so even one more path does not fit.
  full.lock().hands() = {handOf(std::vector<std::string>(Pending::kMaxWaiting, "/p/x.xml"))};
  RecordingTarget fullTarget;
  EXPECT_EQ(receiveSecondLaunch(full, fullTarget, {"ravelin", "/neu.xml"}, "/w"), 1);
  EXPECT_EQ(receiveSecondLaunch(full, fullTarget, {"ravelin", "/auch.xml"}, "/w"), 1);
  // The page is told once, by a line of its own; neither file waits.
  ASSERT_EQ(pendingHands(full).size(), 2U);
  // The refused launch leaves one item that carries a refusal. The second launch adds no further
  // line, so the size stays at 2, though each launch still makes its two calls on the target.
  EXPECT_EQ(full.lock().hands().back().front().refusal, text::kLaunchRefused);
  EXPECT_EQ(fullTarget.calls.size(), 4U);

  // A launch without files is a success: nothing is queued, but the window still comes forward.
  Pending empty;
  RecordingTarget emptyTarget;
  EXPECT_EQ(receiveSecondLaunch(empty, emptyTarget, {"ravelin"}, "/w"), 0);
  EXPECT_TRUE(pendingHands(empty).empty());
  EXPECT_EQ(emptyTarget.calls, kAnnouncedAndRaised);

  // With a broken list the exit code is 1 and nothing waits, yet the user still sees the window
  // raised.
  Pending broken;
  breakLock(broken);
  RecordingTarget brokenTarget;
  EXPECT_EQ(receiveSecondLaunch(broken, brokenTarget, {"ravelin", "/neu.xml"}, "/w"), 1);
  EXPECT_TRUE(pendingHands(broken).empty());
  EXPECT_EQ(brokenTarget.calls, kAnnouncedAndRaised);
}

TEST(TakePending, GivesTheFilesOnce) {
  const TempDir dir;
  Pending pending;
  pending.lock().hands() = {handOf({dir.write("a.xml", "<a/>"), dir.write("b.pdf", "%PDF-")})};
  auto first = takePendingHands(pending);
  ASSERT_TRUE(first.ok());
  // checkHands joins the hand-overs into one flat list of outcomes.
  const auto outcomes = checkHands(std::move(first).value());
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_EQ(readAll(outcomes[1].file), "%PDF-");
  auto second = takePendingHands(pending);
  // Taking from an empty list succeeds with nothing in it; an error is kept for the broken lock.
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.value().empty());
}

// Whole hand-overs, as many as fit into 50 files together; a larger one alone,
// its files beyond 50 named.
TEST(TakePending, TakesWholeHandOversUpToFiftyFiles) {
  Pending pending;
  pending.lock().hands() = {handOf(std::vector<std::string>(30, "/p/a.xml")),
                            handOf(std::vector<std::string>(20, "/p/b.xml")), handOf({"/p/c.xml"}),
                            handOf(std::vector<std::string>(60, "/p/d.xml"))};
  // Each call takes from the list, so the order of the calls below is part of the test.
  const auto sizes = [&] {
    std::vector<std::size_t> out;
    const auto taken = takePendingHands(pending);
    for (const Hand& hand : taken.value()) {
      out.push_back(hand.size());
    }
    return out;
  };
  // 30 + 20 is exactly 50. c.xml would make 51 and waits; on the next take it goes alone, because
  // 1 + 60 is over the limit again.
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{30, 20}));
  EXPECT_EQ(sizes(), (std::vector<std::size_t>{1}));
  auto taken = takePendingHands(pending);
  std::vector<Hand> big = std::move(taken).value();
  ASSERT_EQ(big.size(), 1U);
  const auto outcomes = checkHands(std::move(big));
  ASSERT_EQ(outcomes.size(), 60U);
  // Index 49 is the 50th file: it is still checked, and fails because it does not exist. Index 50
  // is turned away by count, though its path is just as missing.
  EXPECT_EQ(outcomes[49].error, text::kUnreachable);
  EXPECT_EQ(outcomes[50].error, text::kTooManyFiles);
  EXPECT_EQ(outcomes[59].name, "d.xml");
}

TEST(TakePending, ABrokenLockRejectsAndKeepsTheList) {
  Pending pending;
  pending.lock().hands() = {handOf({"/p/a.xml"})};
  breakLock(pending);
  const auto result = takePendingHands(pending);
  ASSERT_FALSE(result.ok());
  // The message is compared because an empty result and a failed one must stay distinguishable for
  // the caller.
  EXPECT_EQ(result.error().message, text::kPendingLocked);
  EXPECT_EQ(pendingHands(pending), (Hands{{"/p/a.xml"}}));
}

// The tokens of an offer, in order (refused files have none).
std::vector<std::string> tokensOf(const framework::ReplyValue& offer) {
  // Walks the reply the page would get: an array of objects, in which an accepted file has an
  // "address" member. The token is whatever follows the last slash, and serve takes it in that
  // form.
  std::vector<std::string> tokens;
  for (const auto& file : std::get<framework::ReplyArray>(offer.value)) {
    for (const auto& member : std::get<framework::ReplyObject>(file.value)) {
      if (member.key == "address") {
        const auto& address = std::get<std::string>(member.value.value);
        EXPECT_TRUE(address.starts_with("ravelin://localhost/intake/")) << address;
        tokens.push_back(address.substr(address.rfind('/') + 1));
      }
    }
  }
  return tokens;
}

TEST(IntakeFiles, AnAddressServesOnceAndUnusedOnesAreForgotten) {
  const TempDir dir;
  IntakeFiles files;
  const auto tokens = tokensOf(files.offer(checkFiles(
      {dir.write("a.xml", "<a/>"), dir.write("b.xml", "<b/>"), dir.write("c.xml", "<c/>")})));
  ASSERT_EQ(tokens.size(), 3U);
  // The unknown token tried further down has the same 32 characters, so it fails for not being
  // offered and not for its length.
  EXPECT_EQ(tokens[0].size(), 32U);
  EXPECT_NE(tokens[0], tokens[1]);
  auto first = files.serve(tokens[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 4U);
  EXPECT_FALSE(files.serve(tokens[0]));
  EXPECT_FALSE(files.serve("0123456789abcdef0123456789abcdef"));
  // One the page will not fetch goes at once; the rest after their time.
  files.report({{}, std::nullopt, {tokens[1]}});
  EXPECT_FALSE(files.serve(tokens[1]));
  // a.xml was served and b.xml given up, which leaves c.xml.
  EXPECT_EQ(files.offered(), 1U);
  EXPECT_TRUE(files.sweep(IntakeFiles::Clock::now()));
  // A later time is passed in place of waiting. The sweep returns true while c.xml is still on
  // offer and false once it is gone.
  EXPECT_FALSE(files.sweep(IntakeFiles::Clock::now() + IntakeFiles::kUnusedLifetime));
  EXPECT_FALSE(files.serve(tokens[2]));
}

// What a recovery hands over, each as "name" or "name: refusal".
std::vector<std::string> namesOf(const Recovery& recovery) {
  std::vector<std::string> names;
  for (const PendingItem& item : recovery.hand) {
    names.push_back(item.name + (item.refusal.empty() ? "" : ": " + item.refusal));
  }
  return names;
}

// Four files in four states: zwei and eins are reported as held by the session, drei was served
// after that report, and vier was never fetched.
TEST(IntakeFiles, APageThatEndedGetsItsFilesBackButTheOneInWork) {
  const TempDir dir;
  IntakeFiles files;
  const auto tokens = tokensOf(
      files.offer(checkFiles({dir.write("eins.xml", "<1/>"), dir.write("zwei.xml", "<2/>"),
                              dir.write("drei.pdf", "%PDF-3"), dir.write("vier.xml", "<4/>")})));
  ASSERT_EQ(tokens.size(), 4U);
  ASSERT_TRUE(files.serve(tokens[0]));
  ASSERT_TRUE(files.serve(tokens[1]));
  // Listed in reverse of the offer, so the expected result shows whether the session's order is
  // kept.
  files.report({{tokens[1], tokens[0]}, std::nullopt, {}});
  ASSERT_TRUE(files.serve(tokens[2]));  // being imported when the page ends
  const Recovery recovery = files.recover();
  EXPECT_EQ(recovery.notReopened, "drei.pdf");
  const std::map<std::string, std::string> content{
      {"eins.xml", "<1/>"}, {"zwei.xml", "<2/>"}, {"vier.xml", "<4/>"}};
  for (const PendingItem& item : recovery.hand) {
    // The refused item is a message about the file in work and is not read back. For the others,
    // content.at throws on a name that does not belong here.
    if (item.refusal.empty()) {
      EXPECT_EQ(readAll(item.file), content.at(item.name));
    }
  }
  // The session's order, then what was offered and not yet fetched.
  EXPECT_EQ(namesOf(recovery),
            (std::vector<std::string>{"drei.pdf: " + std::string(text::kNotReopened), "zwei.xml",
                                      "eins.xml", "vier.xml"}));
  // The old addresses are gone.
  EXPECT_FALSE(files.serve(tokens[3]));
}

// Two files are served after the last report. The earlier of them, b.pdf, counts as the one in
// work; c.xml comes back after the reported a.xml.
TEST(IntakeFiles, AFileReadAheadOfTheOneInWorkComesBack) {
  const TempDir dir;
  IntakeFiles files;
  const auto tokens = tokensOf(files.offer(checkFiles(
      {dir.write("a.xml", "<a/>"), dir.write("b.pdf", "%PDF-b"), dir.write("c.xml", "<c/>")})));
  ASSERT_EQ(tokens.size(), 3U);
  ASSERT_TRUE(files.serve(tokens[0]));
  files.report({{tokens[0]}, std::nullopt, {}});
  ASSERT_TRUE(files.serve(tokens[1]));  // being imported when the page ends
  ASSERT_TRUE(files.serve(tokens[2]));  // read ahead, not imported yet
  const Recovery recovery = files.recover();
  EXPECT_EQ(recovery.notReopened, "b.pdf");
  EXPECT_EQ(namesOf(recovery), (std::vector<std::string>{
                                   "b.pdf: " + std::string(text::kNotReopened), "a.xml", "c.xml"}));
}

TEST(IntakeFiles, WithoutAnImportTheShownFileIsTheOneInWorkAndClosedOnesStayClosed) {
  const TempDir dir;
  IntakeFiles files;
  const auto tokens = tokensOf(files.offer(checkFiles(
      {dir.write("a.xml", "<a/>"), dir.write("b.xml", "<b/>"), dir.write("c.xml", "<c/>")})));
  for (const auto& token : tokens) {
    ASSERT_TRUE(files.serve(token));
  }
  files.report({tokens, std::nullopt, {}});
  // Replaces the report before it. b.xml was served but is missing from the new list, so it counts
  // as closed; nothing served is unreported, so the shown token picks the file in work.
  files.report({{tokens[0], tokens[2]}, tokens[2], {}});  // b closed, c shown
  const Recovery recovery = files.recover();
  EXPECT_EQ(recovery.notReopened, "c.xml");
  // Two entries leave no room for b.xml. As in the tests above, the line about the file that is
  // not reopened comes first, so a.xml is at index 1.
  ASSERT_EQ(recovery.hand.size(), 2U);
  EXPECT_EQ(recovery.hand[1].name, "a.xml");
}

}  // namespace
}  // namespace ravelin
