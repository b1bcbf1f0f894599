/*
 * Checks the way of a file from a path to its bytes in memory. loadFiles turns a list of paths
 * into names and contents or into one failure text; its cases stand in a table and run on files
 * made in a fresh folder, and a race test changes the folder while it loads. The other tests are
 * about Pending, the locked list of paths that wait for the page: queueLaunchPaths replaces it,
 * receiveSecondLaunch adds to it and announces that, and takePending empties it and loads what it
 * held. Some of them break the lock first, by an exception thrown while its guard is held.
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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace ravelin {
namespace {

namespace fs = std::filesystem;
namespace text = intake_text;

constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;

// A fresh folder per test with the files a case needs.
class TempDir {
 public:
  // Only forms the path and creates nothing, so it also serves for files that are meant to be
  // missing. An empty name gives the folder itself.
  [[nodiscard]] std::string at(const std::string& name) const {
    return (folder_.path() / name).native();
  }

  // NOLINTNEXTLINE(modernize-use-nodiscard): also called for the file alone
  std::string write(const std::string& name, const std::string& content) const {
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the path is returned.
    std::ofstream(at(name), std::ios::binary) << content;
    return at(name);
  }
  // Sparse, so large sizes cost no disk space.
  std::string sized(  // NOLINT(modernize-use-nodiscard)
      const std::string& name, std::uint64_t size) const {
    // The file must exist before resize_file can change its size. The part added reads as zeros.
    std::ofstream{at(name)}.flush();
    fs::resize_file(at(name), size);
    return at(name);
  }

 private:
  TempFolder folder_;
};

// An empty `failure` means that the load must succeed with exactly these files, in this order.
struct Expected {
  std::vector<std::pair<std::string, std::uint64_t>> files;  // name, size
  std::string failure;
};

// The folder exists only while a test runs, so a case holds a function that creates its files and
// returns the paths to load. The label becomes part of the test's name and therefore has to be
// unique and made of letters, digits and underscores.
struct LoadCase {
  std::string label;
  std::function<std::vector<std::string>(const TempDir&)> setUp;
  Expected expected;
};

std::vector<std::string> manyXmlFiles(const TempDir& dir, std::size_t count) {
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    paths.push_back(dir.write("r" + std::to_string(i) + ".xml", "<a/>"));
  }
  return paths;
}

Expected files(std::vector<std::pair<std::string, std::uint64_t>> list) {
  return {std::move(list), ""};
}
Expected failure(std::string_view message) {
  return {{}, std::string(message)};
}

// Has to agree with manyXmlFiles: the names r0.xml to r49.xml in that order, each with the four
// bytes "<a/>".
Expected fiftySmallFiles() {
  Expected e;
  for (int i = 0; i < 50; ++i) {
    e.files.emplace_back("r" + std::to_string(i) + ".xml", 4);
  }
  return e;
}

// Built at the first call and kept for the whole run. Cases that expect a failure are arranged so
// that just one rule is broken, unless the order of the checks is the point.
const std::vector<LoadCase>& loadCases() {
  static const std::vector<LoadCase> cases = {
      {"EmptyList", [](const TempDir&) { return std::vector<std::string>{}; }, files({})},
      {"FiftyPaths", [](const TempDir& d) { return manyXmlFiles(d, 50); }, fiftySmallFiles()},
      // Missing paths: the count is refused before any of them is looked at.
      {"FiftyOnePaths",
       [](const TempDir& d) { return std::vector<std::string>(51, d.at("missing.xml")); },
       failure(text::kTooManyFiles)},
      {"UpperCaseExtension",
       [](const TempDir& d) { return std::vector{d.write("Rechnung.XML", "<a/>")}; },
       files({{"Rechnung.XML", 4}})},
      {"PdfExtension", [](const TempDir& d) { return std::vector{d.write("beleg.Pdf", "%PDF-")}; },
       files({{"beleg.Pdf", 5}})},
      {"OnlyDotIsFirst", [](const TempDir& d) { return std::vector{d.write(".pdf", "%PDF-")}; },
       failure(text::kWrongType)},
      {"LastExtensionCounts",
       [](const TempDir& d) { return std::vector{d.write("rechnung.xml.txt", "<a/>")}; },
       failure(text::kWrongType)},
      {"NoExtension", [](const TempDir& d) { return std::vector{d.write("rechnung", "<a/>")}; },
       failure(text::kWrongType)},
      {"FolderNamedXml",
       [](const TempDir& d) {
         // The name passes the check of the extension, so the refusal comes from what the path
         // leads to.
         fs::create_directory(d.at("x.xml"));
         return std::vector{d.at("x.xml")};
       },
       failure(text::kNotRegularOrTooLarge)},
      {"ExactlyTheFileLimit",
       [](const TempDir& d) { return std::vector{d.sized("gross.xml", kFileBytes)}; },
       files({{"gross.xml", kFileBytes}})},
      {"OneByteOverTheFileLimit",
       [](const TempDir& d) { return std::vector{d.sized("gross.xml", kFileBytes + 1)}; },
       failure(text::kNotRegularOrTooLarge)},
      {"SixFilesOf24MiB",
       [](const TempDir& d) {
         std::vector<std::string> paths;
         paths.reserve(6);
         // Six files make 144 MiB and are accepted, seven make 168 MiB and are refused, although
         // each file alone is within the limit for one file. The limit for the sum lies between
         // the two.
         for (int i = 0; i < 6; ++i) {
           paths.push_back(d.sized(std::to_string(i) + ".pdf", 24 * kMiB));
         }
         return paths;
       },
       files({{"0.pdf", 24 * kMiB},
              {"1.pdf", 24 * kMiB},
              {"2.pdf", 24 * kMiB},
              {"3.pdf", 24 * kMiB},
              {"4.pdf", 24 * kMiB},
              {"5.pdf", 24 * kMiB}})},
      {"SevenFilesOf24MiB",
       [](const TempDir& d) {
         std::vector<std::string> paths;
         paths.reserve(7);
         for (int i = 0; i < 7; ++i) {
           paths.push_back(d.sized(std::to_string(i) + ".pdf", 24 * kMiB));
         }
         return paths;
       },
       failure(text::kMemoryLimit)},
      // The link has no extension of its own: name and type are the target's.
      {"LinkNamedByTarget",
       [](const TempDir& d) {
         d.write("Rechnung.xml", "<Invoice/>");
         // A relative target is resolved from the link's own folder, so the link leads to the file
         // written just before, whose content is 10 bytes long.
         fs::create_symlink("Rechnung.xml", d.at("verknuepfung"));
         return std::vector{d.at("verknuepfung")};
       },
       files({{"Rechnung.xml", 10}})},
      {"LinkToWrongType",
       [](const TempDir& d) {
         d.write("notiz.txt", "x");
         // The opposite of the case above: the link's name ends in .xml, but the target's
         // extension decides.
         fs::create_symlink("notiz.txt", d.at("notiz.xml"));
         return std::vector{d.at("notiz.xml")};
       },
       failure(text::kWrongType)},
      {"DanglingLink",
       [](const TempDir& d) {
         fs::create_symlink("fehlt.xml", d.at("tot.xml"));
         return std::vector{d.at("tot.xml")};
       },
       failure(text::kUnreachable)},
      {"LinkLoop",
       [](const TempDir& d) {
         // Each link leads to the other, so the path never ends at a file. That has to come back
         // as a failure and not keep the loader busy.
         fs::create_symlink("b.xml", d.at("a.xml"));
         fs::create_symlink("a.xml", d.at("b.xml"));
         return std::vector{d.at("a.xml")};
       },
       failure(text::kUnreachable)},
      // Opening a FIFO would block; it must be refused before that.
      {"Fifo",
       [](const TempDir& d) {
         if (::mkfifo(d.at("rohr.xml").c_str(), 0600) != 0) {
           throw std::runtime_error("mkfifo");
         }
         return std::vector{d.at("rohr.xml")};
       },
       failure(text::kNotRegularOrTooLarge)},
      {"Socket",
       [](const TempDir& d) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // Zeroed, and the copy below leaves out the last byte, so the path stays terminated.
         // sun_path is short, on Linux 108 bytes; a longer folder path would be cut off and the
         // socket would be created under another name.
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = d.at("sock.xml");
         path.copy(address.sun_path, sizeof(address.sun_path) - 1);
         // Binding creates the entry in the file system, and it stays there after the descriptor
         // is closed.
         const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
         ::close(fd);
         if (bound != 0) {
           throw std::runtime_error("bind");
         }
         return std::vector{path};
       },
       failure(text::kNotRegularOrTooLarge)},
      {"MissingFile", [](const TempDir& d) { return std::vector{d.at("fehlt.xml")}; },
       failure(text::kUnreachable)},
      {"EmptyPath", [](const TempDir&) { return std::vector<std::string>{""}; },
       failure(text::kUnreachable)},
      // The first failing path decides; nothing of the good files comes back.
      {"FirstFailureWins",
       [](const TempDir& d) {
         fs::create_directory(d.at("ordner.xml"));
         // The order matters: a good file, then a missing one, then a folder. The missing one is
         // met first, so the text is the one for an unreachable path and not the one the folder
         // would give.
         return std::vector{d.write("gut.xml", "<a/>"), d.at("fehlt.xml"), d.at("ordner.xml")};
       },
       failure(text::kUnreachable)},
      {"InvalidUtf8Name",
       [](const TempDir& d) {
         // The byte FF cannot occur in UTF-8 and is replaced in the reported name by U+FFFD, the
         // bytes EF BF BD, while the file is still found by its real name. The literal is split
         // because "c" is a hex digit and would otherwise be read as part of the escape.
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

TEST_P(LoadFilesTest, GivesFilesOrFirstFailure) {
  const TempDir dir;
  const LoadCase& c = GetParam();
  const LoadResult result = loadFiles(c.setUp(dir));
  if (!c.expected.failure.empty()) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected.failure);
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error();
  const auto& loaded = result.value();
  // Stops here if the counts differ, since the loop uses one index for both lists.
  ASSERT_EQ(loaded.size(), c.expected.files.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(loaded[i].name, c.expected.files[i].first);
    EXPECT_EQ(loaded[i].bytes.size(), c.expected.files[i].second);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFilesTest, ::testing::ValuesIn(loadCases()),
                         [](const auto& param) { return param.param.label; });

TEST(LoadFiles, ReadsTheWholeContentInPathOrder) {
  const TempDir dir;
  // The length is given because the content has a zero byte, at which a plain literal would end:
  // five characters and three bytes make 8.
  const std::string binary("%PDF-\x00\xFF\x80", 8);
  const LoadResult result = loadFiles({dir.write("b.pdf", binary), dir.write("a.xml", "<a/>")});
  ASSERT_TRUE(result.ok());
  const auto& loaded = result.value();
  ASSERT_EQ(loaded.size(), 2U);
  EXPECT_EQ(loaded[0].name, "b.pdf");
  EXPECT_EQ(std::string(loaded[0].bytes.begin(), loaded[0].bytes.end()), binary);
  // The character codes of "<a/>". The files come back in the order of the request, b.pdf before
  // a.xml, and are not sorted.
  EXPECT_EQ(loaded[1].bytes, (std::vector<std::uint8_t>{60, 97, 47, 62}));
}

TEST(LoadFiles, ResolvesRelativePathsAgainstTheProcessDirectory) {
  const TempDir dir;
  dir.write("rel.xml", "<a/>");
  const fs::path before = fs::current_path();
  fs::current_path(dir.at(""));
  const LoadResult result = loadFiles({"rel.xml"});
  // The working directory belongs to the whole process, so it is set back before the first
  // assertion that could leave the test, and before the folder is deleted.
  fs::current_path(before);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().at(0).name, "rel.xml");
}

// Another user swaps the checked file, or the folder holding it, for a link to
// something else while the batch is loaded (RENAME_EXCHANGE, back and forth).
// Whatever comes back under the checked name must be that file's own content.
struct SwapCase {
  std::string label;
  std::string swapped;      // what is exchanged with "other"
  std::string checkedPath;  // what is loaded
  std::string otherTarget;  // where the link "other" points
};

class SwapRaceTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapRaceTest, NeverReadsAnotherFileUnderTheCheckedName) {
  const SwapCase& param = GetParam();
  const TempDir dir;
  fs::create_directory(dir.at("inbox"));
  fs::create_directory(dir.at("elsewhere"));
  dir.write("inbox/r.xml", "<mine/>");
  // Resolved honestly, the other file is named "secret.xml"; under "r.xml" it
  // only comes back when a link was followed after the check.
  dir.write("elsewhere/secret.xml", "<secret/>");
  // The second folder needs an entry r.xml as well, otherwise inbox/r.xml would lead nowhere while
  // the folders are exchanged and the race could not be lost.
  fs::create_symlink("secret.xml", dir.at("elsewhere/r.xml"));
  fs::create_symlink(dir.at(param.otherTarget), dir.at("other"));

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Each exchange swaps both names in one step, so neither is missing in between. The next round
    // swaps them back, and the loader meets both states many times.
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, dir.at(param.swapped).c_str(), AT_FDCWD, dir.at("other").c_str(),
                  RENAME_EXCHANGE);
    }
  });
  int foreign = 0;
  int loaded = 0;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const LoadResult result = loadFiles({dir.at(param.checkedPath)});
    // A refusal is a fair outcome, and so is the name "secret.xml", which means that the link was
    // resolved before the check. Only a result called "r.xml" has to prove its content.
    if (!result.ok() || result.value().at(0).name != "r.xml") {
      continue;
    }
    ++loaded;
    const auto& bytes = result.value().at(0).bytes;
    foreign += std::string(bytes.begin(), bytes.end()) != "<mine/>" ? 1 : 0;
  }
  // The thread uses `dir` and `param` by reference and must be joined before they go; destroying a
  // thread that is still joinable would end the program.
  stop = true;
  swapper.join();
  EXPECT_EQ(foreign, 0);
  // Without this the test would also pass if each attempt failed and no content was ever compared.
  EXPECT_GT(loaded, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwapRaceTest,
    ::testing::Values(SwapCase{"FileForLink", "inbox/r.xml", "inbox/r.xml", "elsewhere/r.xml"},
                      SwapCase{"FolderForLink", "inbox", "inbox/r.xml", "elsewhere"}),
    [](const auto& param) { return param.param.label; });

// Holding the guard while an exception leaves marks the list broken.
void breakLock(Pending& pending) {
  try {
    // Made inside the try block, so it is destroyed during unwinding, before the handler is
    // reached.
    auto guard = pending.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

// Returns a copy. It also works on a list whose lock is broken, and the tests below use it to see
// what is left there.
std::vector<std::string> pendingPaths(Pending& pending) {
  return pending.lock().paths();
}

TEST(QueueLaunchPaths, TakesTheFirstFiftyUnfilteredAndReplaces) {
  Pending pending;
  pending.lock().paths() = {"alt.xml"};
  std::vector<std::string> argv{"/opt/ravelin/ravelin", "--help", "-", ""};
  for (int i = 0; i < 60; ++i) {
    argv.push_back("f" + std::to_string(i) + ".xml");
  }
  ASSERT_TRUE(queueLaunchPaths(pending, argv));
  // The program's own name is skipped and the next fifty arguments are taken as they are:
  // "--help", "-" and the empty one, then f0.xml to f46.xml. The old entry alt.xml is gone.
  const std::vector<std::string> expected(argv.begin() + 1, argv.begin() + 51);
  EXPECT_EQ(pendingPaths(pending), expected);
}

TEST(QueueLaunchPaths, NoArgumentsEmptiesTheList) {
  Pending pending;
  pending.lock().paths() = {"alt.xml"};
  ASSERT_TRUE(queueLaunchPaths(pending, {"ravelin"}));
  EXPECT_TRUE(pendingPaths(pending).empty());
}

TEST(QueueLaunchPaths, FailsOnABrokenLock) {
  Pending pending;
  breakLock(pending);
  EXPECT_FALSE(queueLaunchPaths(pending, {"ravelin", "a.xml"}));
  EXPECT_TRUE(pendingPaths(pending).empty());
}

// Both calls go into one list, so a test checks their order too: first the event, then the window.
class RecordingTarget : public HandOverTarget {
 public:
  void emitEvent(std::string_view event, std::string_view payload) override {
    calls.push_back("emit " + std::string(event) + " " + std::string(payload));
  }
  void restoreAndFocusMainWindow() override { calls.emplace_back("restore+focus"); }
  std::vector<std::string> calls;
};

const std::vector<std::string> kAnnouncedAndRaised{"emit invoices-pending null", "restore+focus"};

TEST(OnSecondInstance, SkipsOptionsAndJoinsRelativePaths) {
  Pending pending;
  RecordingTarget target;
  receiveSecondLaunch(pending, target,
                      {"ravelin", "-x", "a.xml", "-", "/abs/b.pdf", "sub/c.pdf", ""},
                      "/home/nutzer/belege");
  // Unlike at the first launch, arguments that begin with "-" are left out. Relative paths are
  // joined to the folder of the second launch, an absolute one stays, and the empty argument
  // becomes that folder with a slash at the end.
  EXPECT_EQ(pendingPaths(pending),
            (std::vector<std::string>{"/home/nutzer/belege/a.xml", "/abs/b.pdf",
                                      "/home/nutzer/belege/sub/c.pdf", "/home/nutzer/belege/"}));
  EXPECT_EQ(target.calls, kAnnouncedAndRaised);
}

TEST(OnSecondInstance, FillsOnlyTheRoomLeftAndOptionsUseNone) {
  Pending pending;
  std::vector<std::string> before;
  before.reserve(48);
  for (int i = 0; i < 48; ++i) {
    before.push_back("/p/" + std::to_string(i) + ".xml");
  }
  pending.lock().paths() = before;
  RecordingTarget target;
  receiveSecondLaunch(pending, target,
                      {"ravelin", "-x", "1.xml", "--y", "2.xml", "3.xml", "4.xml", "5.xml"}, "/w");
  std::vector<std::string> expected = before;
  // 48 of the 50 places are taken. The two options use none, so 1.xml and 2.xml fit and the last
  // three paths are dropped without an error.
  expected.insert(expected.end(), {"/w/1.xml", "/w/2.xml"});
  EXPECT_EQ(pendingPaths(pending), expected);
  EXPECT_EQ(target.calls, kAnnouncedAndRaised);
}

// The launch is announced and the window raised even if no path could be added: with a full list,
// without arguments, and with a broken lock.
TEST(OnSecondInstance, AnnouncesAlsoWhenFullOrEmptyOrBroken) {
  Pending full;
  full.lock().paths() = std::vector<std::string>(50, "/p/x.xml");
  RecordingTarget fullTarget;
  receiveSecondLaunch(full, fullTarget, {"ravelin", "/neu.xml"}, "/w");
  EXPECT_EQ(pendingPaths(full).size(), 50U);
  EXPECT_EQ(fullTarget.calls, kAnnouncedAndRaised);

  Pending empty;
  RecordingTarget emptyTarget;
  receiveSecondLaunch(empty, emptyTarget, {"ravelin"}, "/w");
  EXPECT_TRUE(pendingPaths(empty).empty());
  EXPECT_EQ(emptyTarget.calls, kAnnouncedAndRaised);

  Pending broken;
  breakLock(broken);
  RecordingTarget brokenTarget;
  receiveSecondLaunch(broken, brokenTarget, {"ravelin", "/neu.xml"}, "/w");
  EXPECT_TRUE(pendingPaths(broken).empty());
  EXPECT_EQ(brokenTarget.calls, kAnnouncedAndRaised);
}

TEST(TakePending, GivesTheFilesOnce) {
  const TempDir dir;
  Pending pending;
  pending.lock().paths() = {dir.write("a.xml", "<a/>"), dir.write("b.pdf", "%PDF-")};
  const LoadResult first = takePending(pending);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().size(), 2U);
  // An empty list is a success with no files, so asking again does no harm.
  const LoadResult second = takePending(pending);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.value().empty());
}

TEST(TakePending, AFailedLoadStillDropsThePaths) {
  const TempDir dir;
  Pending pending;
  // The good file is lost together with the bad one. Because the paths leave the list before the
  // load, one bad path cannot make each later request fail again.
  pending.lock().paths() = {dir.write("a.xml", "<a/>"), "--help"};
  const LoadResult first = takePending(pending);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), text::kUnreachable);
  const LoadResult second = takePending(pending);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.value().empty());
}

TEST(TakePending, ABrokenLockRejectsAndKeepsTheList) {
  Pending pending;
  pending.lock().paths() = {"/p/a.xml"};
  breakLock(pending);
  const LoadResult result = takePending(pending);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), text::kPendingLocked);
  // In contrast to a failed load, a broken lock is noticed before anything is taken, so the path
  // is still in the list.
  EXPECT_EQ(pendingPaths(pending), std::vector<std::string>{"/p/a.xml"});
}

}  // namespace
}  // namespace ravelin
