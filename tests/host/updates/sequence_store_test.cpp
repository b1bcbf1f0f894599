// The anti-rollback store on real folders.
#include "updates/sequence_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_folder.h"

namespace ravelin::updates {
namespace {

namespace fs = std::filesystem;

// Drives the sequence store on real temporary folders and compares what its functions return with
// the bytes they leave on disk. Tests seed or read sequences.json directly, which pins both what
// recordSequence writes and what storedSequence and readSequenceStore accept. Refusals are
// followed by a look at the file, because a refused or failed write has to leave the last good
// sequence in place. The lock tests hold the result of lockSequenceStore while a thread or another
// process calls the other functions.
const std::string kStream = "ravelin/stable/linux/amd64";

// A file that cannot be opened yields an empty string, not an error, so a comparison with earlier
// content means something only after a write that succeeded.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces existing content. The stream is a temporary that closes at the end of the statement, so
// the bytes are there for the next call. The folder has to exist: a failed open goes unreported.
void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lists leftovers of unfinished writes by their name prefix. The folder must exist, or the
// iterator throws.
std::vector<std::string> temporaryFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tmp")) {
      names.push_back(name);
    }
  }
  return names;
}

// Neither of the two folder levels below the temporary folder is created here, so a first call to
// the store has to make both. The members are initialised in declaration order, and each path is
// built from the member above it.
class SequenceStore : public testing::Test {
 protected:
  TempFolder temp;
  fs::path folder = temp.path() / "org.example.ravelin" / "updates-v1";
  fs::path store = folder / "sequences.json";
};

TEST_F(SequenceStore, StreamKeyIsBuiltFromTheBuiltInConstants) {
  EXPECT_EQ(updateStreamKey(), kStream);
}

// An absent store reads as sequence 0, not as an error. Reading already creates the folder and the
// lock file, but not sequences.json. The lock file stays at 0 bytes even after a write.
TEST_F(SequenceStore, AFreshFolderHoldsNothingAndGetsItsLockFile) {
  auto stored = storedSequence(folder, kStream);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, 0U);
  EXPECT_TRUE(fs::is_regular_file(folder / "sequence.lock"));
  EXPECT_EQ(fs::file_size(folder / "sequence.lock"), 0U);
  EXPECT_FALSE(fs::exists(store));

  ASSERT_TRUE(recordSequence(folder, kStream, 5).ok());
  EXPECT_EQ(readFile(store),
            R"({"v":1,"streams":[{"stream":"ravelin/stable/linux/amd64","sequence":5}]})");
  EXPECT_EQ(*storedSequence(folder, kStream), 5U);
  EXPECT_EQ(fs::file_size(folder / "sequence.lock"), 0U);
  EXPECT_TRUE(temporaryFiles(folder).empty());
}

TEST_F(SequenceStore, AnEqualSequenceIsAcceptedALowerOneLeavesTheFileAsItWas) {
  ASSERT_TRUE(recordSequence(folder, kStream, 42).ok());
  const std::string before = readFile(store);
  EXPECT_TRUE(recordSequence(folder, kStream, 42).ok());
  EXPECT_EQ(readFile(store), before);
  // Taken after the repeated 42, so the test leaves open whether an equal sequence rewrites the
  // file. The refused 41 may not even touch its time.
  const fs::file_time_type written = fs::last_write_time(store);

  auto rollback = recordSequence(folder, kStream, 41);
  ASSERT_FALSE(rollback.ok());
  EXPECT_EQ(rollback.error().message, "Veraltete Update-Sequenz wurde abgelehnt.");
  EXPECT_EQ(readFile(store), before);
  EXPECT_EQ(fs::last_write_time(store), written);
  EXPECT_EQ(*storedSequence(folder, kStream), 42U);
}

// 2^53 is refused with the rollback message, not the store failure, and no file appears. One less,
// 9007199254740991, is the largest sequence accepted.
TEST_F(SequenceStore, SequencesStayBelow2To53) {
  auto refused = recordSequence(folder, kStream, std::uint64_t{1} << 53);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kRollbackRefused);
  EXPECT_FALSE(fs::exists(store));
  ASSERT_TRUE(recordSequence(folder, kStream, (std::uint64_t{1} << 53) - 1).ok());
  EXPECT_EQ(*storedSequence(folder, kStream), 9007199254740991U);
}

// The seed lists zeta/x before alpha. Recording a third stream keeps both values and rewrites the
// array in byte order of the names: alpha, ravelin/..., zeta/x.
TEST_F(SequenceStore, OtherStreamsAreKeptAndTheEntriesComeOutSorted) {
  fs::create_directories(folder);
  writeFile(
      store,
      R"({"v":1,"streams":[{"stream":"zeta/x","sequence":7},{"stream":"alpha","sequence":3}]})");
  ASSERT_TRUE(recordSequence(folder, kStream, 9).ok());
  EXPECT_EQ(
      readFile(store),
      R"({"v":1,"streams":[{"stream":"alpha","sequence":3},)"
      R"({"stream":"ravelin/stable/linux/amd64","sequence":9},{"stream":"zeta/x","sequence":7}]})");
  auto streams = readSequenceStore(folder);
  ASSERT_TRUE(streams.ok());
  EXPECT_EQ(*streams, (SequenceMap{{"alpha", 3}, {kStream, 9}, {"zeta/x", 7}}));
}

TEST_F(SequenceStore, WhiteSpaceAndKeyOrderOfAnotherWriterAreRead) {
  fs::create_directories(folder);
  writeFile(store,
            " {\"streams\" : [ {\"sequence\":12, \"stream\":\"ravelin/stable/linux/amd64\"} "
            "],\n\"v\":1}\n");
  EXPECT_EQ(*storedSequence(folder, kStream), 12U);
}

// Pads a valid document with trailing spaces, which JSON allows, so that only its size can be at
// fault. The size must not be below the head's length, or the unsigned subtraction wraps around.
std::string documentOfSize(std::size_t size) {
  const std::string head =
      R"({"v":1,"streams":[{"stream":"ravelin/stable/linux/amd64","sequence":1}]})";
  return head + std::string(size - head.size(), ' ');
}

// Builds streams s0 to s(count-1), all with sequence 1. The names are distinct, so a refusal comes
// from the count and not from a repeated stream.
std::string entries(std::size_t count) {
  std::string out = R"({"v":1,"streams":[)";
  for (std::size_t i = 0; i < count; ++i) {
    out +=
        (i ? "," : "") + std::string(R"({"stream":"s)") + std::to_string(i) + R"(","sequence":1})";
  }
  return out + "]}";
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in the table.
struct DamagedStore {
  const char* name;
  std::string content;
};

class DamagedStores : public testing::TestWithParam<DamagedStore> {};

// The second attempt shows that the first one did not repair or replace the file. The German text
// is spelled out once to pin the wording behind kSequenceStoreFailure.
TEST_P(DamagedStores, FailEveryCheckAndAreNeverRepaired) {
  TempFolder temp;
  const fs::path& folder = temp.path();
  writeFile(folder / "sequences.json", GetParam().content);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto stored = storedSequence(folder, kStream);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(
        stored.error().message,
        "Der gespeicherte Update-Prüfstand konnte nicht sicher gelesen oder geschrieben werden.");
    // 100 is above the sequences in the table that a store could hold, so this refusal cannot be
    // mistaken for a rollback.
    auto recorded = recordSequence(folder, kStream, 100);
    ASSERT_FALSE(recorded.ok());
    EXPECT_EQ(recorded.error().message, kSequenceStoreFailure);
  }
  EXPECT_EQ(readFile(folder / "sequences.json"), GetParam().content);
}

const std::string kOneEntry =
    R"({"v":1,"streams":[{"stream":"ravelin/stable/linux/amd64","sequence":1}]})";

// The limits are tested one step beyond what is allowed: 32769 bytes, 33 entries, 161 name bytes,
// 2^53. 1.0 is refused although its value is whole. An empty file is damage, unlike a missing one,
// which reads as 0. The truncated text ends after 40 bytes, inside the stream name.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedStores,
    testing::Values(
        DamagedStore{"Larger32768", documentOfSize(32769)},
        DamagedStore{"Version2", R"({"v":2,"streams":[]})"},
        DamagedStore{"Version0", R"({"v":0,"streams":[]})"},
        DamagedStore{"ThirtyThreeEntries", entries(33)},
        DamagedStore{"Stream161Bytes", R"({"v":1,"streams":[{"stream":")" + std::string(161, 's') +
                                           R"(","sequence":1}]})"},
        DamagedStore{"Sequence2To53",
                     R"({"v":1,"streams":[{"stream":"a","sequence":9007199254740992}]})"},
        DamagedStore{"NegativeSequence", R"({"v":1,"streams":[{"stream":"a","sequence":-1}]})"},
        DamagedStore{"FractionalSequence", R"({"v":1,"streams":[{"stream":"a","sequence":1.0}]})"},
        DamagedStore{
            "StreamTwice",
            R"({"v":1,"streams":[{"stream":"a","sequence":1},{"stream":"a","sequence":2}]})"},
        DamagedStore{"ExtraKey", R"({"v":1,"streams":[],"note":"x"})"},
        DamagedStore{"ExtraEntryKey", R"({"v":1,"streams":[{"stream":"a","sequence":1,"at":0}]})"},
        DamagedStore{"RepeatedKey", R"({"v":1,"v":1,"streams":[]})"},
        DamagedStore{"MissingStreams", R"({"v":1})"},
        DamagedStore{"StreamsAsObject", R"({"v":1,"streams":{}})"},
        DamagedStore{"ArrayForm", R"([1,[["ravelin/stable/linux/amd64",1]]])"},
        DamagedStore{"EntryAsArray", R"({"v":1,"streams":[["ravelin/stable/linux/amd64",1]]})"},
        DamagedStore{"TextAfterTheDocument", kOneEntry + "x"}, DamagedStore{"Empty", ""},
        DamagedStore{"Truncated", kOneEntry.substr(0, 40)}),
    [](const auto& test) { return std::string(test.param.name); });

// The accepted side of the limits in the damage table: 32768 bytes, 32 entries and a name of 160
// bytes.
TEST_F(SequenceStore, AFileOfExactly32768BytesIsRead) {
  fs::create_directories(folder);
  writeFile(store, documentOfSize(32768));
  EXPECT_EQ(*storedSequence(folder, kStream), 1U);
  writeFile(store, entries(32));
  EXPECT_EQ(readSequenceStore(folder)->size(), 32U);
  writeFile(store,
            R"({"v":1,"streams":[{"stream":")" + std::string(160, 's') + R"(","sequence":1}]})");
  EXPECT_TRUE(readSequenceStore(folder).ok());
}

TEST_F(SequenceStore, AHeldLockMakesEveryOperationFailAtOnceAlsoFromAnotherThread) {
  ASSERT_TRUE(recordSequence(folder, kStream, 3).ok());
  const std::string before = readFile(store);
  {
    auto held = lockSequenceStore(folder);
    ASSERT_TRUE(held.ok());
    // The holder itself is refused a second lock, and the call returns instead of waiting for a
    // lock that its own thread holds.
    EXPECT_FALSE(lockSequenceStore(folder).ok());
    std::string storedError;
    std::string recordedError;
    std::thread other([&] {
      storedError = storedSequence(folder, kStream).error().message;
      recordedError = recordSequence(folder, kStream, 4).error().message;
    });
    // The join makes both strings readable here and ends the thread while the lock is still held.
    // The lock goes with the scope, after which the same calls succeed.
    other.join();
    EXPECT_EQ(storedError, kSequenceStoreFailure);
    EXPECT_EQ(recordedError, kSequenceStoreFailure);
    EXPECT_EQ(readFile(store), before);
  }
  EXPECT_EQ(*storedSequence(folder, kStream), 3U);
  EXPECT_TRUE(recordSequence(folder, kStream, 4).ok());
}

TEST_F(SequenceStore, ALockHeldByAnotherProcessIsRefusedToo) {
  fs::create_directories(folder);
  // Two pipes order the processes: the child reports on ready once it has tried the lock, then
  // keeps it until a byte arrives on release.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = lockSequenceStore(folder);
    char byte = held.ok() ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    // Leaves without running destructors, so the child does not clean up the temporary folder its
    // parent still uses. The lock ends with the process.
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(storedSequence(folder, kStream).error().message, kSequenceStoreFailure);
  (void)!write(release[1], "x", 1);
  int status = 0;
  // The child must be gone before the next read of the store, or its lock could still be held.
  waitpid(child, &status, 0);
  EXPECT_TRUE(storedSequence(folder, kStream).ok());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) {
    close(fd);
  }
}

TEST_F(SequenceStore, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  ASSERT_TRUE(recordSequence(folder, kStream, 7).ok());
  const std::string before = readFile(store);
  // A file size limit below the new content makes the write fail, as a full disk would.
  const auto recordUnderASizeLimit = [&] {
    // Ignored, the signal no longer kills the process, and the write past the limit returns an
    // error that the store can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto recorded = recordSequence(folder, kStream, 8);
    _exit(!recorded.ok() && recorded.error().message == kSequenceStoreFailure ? 0 : 1);
  };
  // Runs in a child process, so the size limit and the ignored signal do not reach later tests.
  // Its exit code carries the verdict: 0 only for the store failure.
  EXPECT_EXIT(recordUnderASizeLimit(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile(store), before);
  EXPECT_TRUE(temporaryFiles(folder).empty());
  EXPECT_EQ(*storedSequence(folder, kStream), 7U);
}

TEST_F(SequenceStore, TheThirtyThirdStreamIsRefusedBeforeWriting) {
  fs::create_directories(folder);
  writeFile(store, entries(32));
  const std::string before = readFile(store);
  auto recorded = recordSequence(folder, kStream, 1);
  ASSERT_FALSE(recorded.ok());
  EXPECT_EQ(recorded.error().message, kSequenceStoreFailure);
  EXPECT_EQ(readFile(store), before);
  // A full store still accepts a higher sequence for a stream it already holds: s31, the last of
  // the 32, goes from 1 to 2.
  EXPECT_TRUE(recordSequence(folder, "s31", 2).ok());
  EXPECT_EQ(readSequenceStore(folder)->at("s31"), 2U);
}

TEST_F(SequenceStore, AStreamKeyBeyond160BytesIsRefusedBeforeWriting) {
  auto recorded = recordSequence(folder, std::string(161, 'k'), 1);
  ASSERT_FALSE(recorded.ok());
  EXPECT_EQ(recorded.error().message, kSequenceStoreFailure);
  EXPECT_FALSE(fs::exists(store));
  EXPECT_TRUE(recordSequence(folder, std::string(160, 'k'), 1).ok());
  EXPECT_TRUE(readSequenceStore(folder).ok());
}

TEST_F(SequenceStore, AStreamKeyNeedingEscapesIsWrittenAsJsonAndReadBack) {
  const std::string stream = "a\"b\\c\n\xC3\xA4";
  ASSERT_TRUE(recordSequence(folder, stream, 11).ok());
  // Quote, backslash and newline are escaped, while the two UTF-8 bytes are written as they are.
  // They sit in an ordinary literal because a raw one would not read \x escapes.
  EXPECT_EQ(readFile(store), R"({"v":1,"streams":[{"stream":"a\"b\\c\n)"
                             "\xC3\xA4"
                             R"(","sequence":11}]})");
  EXPECT_EQ(*storedSequence(folder, stream), 11U);
}

// Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang this
// test. A directory in the file's place gives the same failure.
TEST_F(SequenceStore, AStoreThatIsNotAFileFailsWithoutWaiting) {
  fs::create_directories(folder);
  ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
  EXPECT_EQ(storedSequence(folder, kStream).error().message, kSequenceStoreFailure);
  fs::remove(store);
  fs::create_directories(store);
  EXPECT_EQ(storedSequence(folder, kStream).error().message, kSequenceStoreFailure);
}

// The parent exists but a regular file occupies the folder's path, so creating the folder fails
// for reading and recording alike.
TEST_F(SequenceStore, AFolderThatCannotBeCreatedIsTheStoreFailure) {
  fs::create_directories(folder.parent_path());
  writeFile(folder, "a file in the folder's place");
  EXPECT_EQ(storedSequence(folder, kStream).error().message, kSequenceStoreFailure);
  EXPECT_EQ(recordSequence(folder, kStream, 1).error().message, kSequenceStoreFailure);
}

}  // namespace
}  // namespace ravelin::updates
