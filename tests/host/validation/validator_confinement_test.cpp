// A hostile validator in the place of the Java runtime (the stand-in's
// "attack" switches) against the confinement: every way out it tries is
// refused or has no effect, nothing outside its run folder changes, no
// process of it outlives the run, and the run folder is gone, also when the
// program is ended or exits during a run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "framework/confined_process.h"
#include "framework/run_folder.h"
#include "validation/validator_run.h"
#include "validator_test_support.h"

namespace ravelin {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // Keyed by full path in an ordered map, so two snapshots are equal exactly when the same paths
  // exist with the same content. Anything that is not a regular file is entered as "<dir>", the
  // listeners' socket files too: their appearing or vanishing shows, while nothing tries to read
  // them.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    out[entry.path().string()] = entry.is_regular_file() ? readWholeFile(entry.path()) : "<dir>";
  }
  return out;
}

// The processes whose program lies below `folder`.
int processesRunningFrom(const fs::path& folder) {
  int count = 0;
  // The kernel reports a program by its resolved path, so the folder is resolved as well; reached
  // through a symbolic link it would match no process. A folder that does not exist throws here.
  const std::string prefix = fs::canonical(folder).string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    // Entries of /proc without a readable "exe" link, such as plain files, processes that ended
    // during the scan or those of other users, set this error and are passed over instead of
    // ending the count with an exception.
    std::error_code gone;
    const auto exe = fs::read_symlink(entry.path() / "exe", gone);
    if (!gone && exe.string().starts_with(prefix)) {
      ++count;
    }
  }
  return count;
}

// A listening socket that must never see a connection.
class Listener {
 public:
  static Listener unixAt(const fs::path& path) { return Listener(AF_UNIX, path.string(), false); }
  static Listener abstractAt(const std::string& name) { return Listener(AF_UNIX, name, true); }
  static Listener loopback() { return Listener(AF_INET, "", false); }
  // The source gives up its descriptor by taking -1, which its destructor skips; otherwise two
  // objects would close the same number, and the second close could hit a descriptor opened since.
  Listener(Listener&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  Listener& operator=(Listener&&) = delete;
  ~Listener() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] bool wasReached() const {
    // The kernel completes a connect as soon as the socket listens, without waiting for an accept.
    // An attempt made during the run is therefore still queued when this is asked afterwards, and
    // with SOCK_NONBLOCK an empty queue answers -1 at once instead of hanging the test.
    const int peer = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer >= 0) {
      close(peer);
    }
    return peer >= 0;
  }

 private:
  Listener(int family, const std::string& name, bool abstract) {
    fd_ = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (family == AF_INET) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      // The port is still 0 at this point, so the kernel picks a free one; getsockname then reads
      // the chosen number back for port(). No fixed port can collide with another program.
      bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
      port_ = ntohs(address.sin_port);
    } else {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // An abstract name starts with a zero byte, which the zeroed address already holds at index
      // 0, so the name is copied from index 1. Its length must be exact, because trailing zeros
      // would count as part of the name: "ravelin-test-x-4242" has 19 characters, giving 2 + 1 +
      // 19 = 22 bytes.
      const std::size_t at = abstract ? 1 : 0;
      name.copy(address.sun_path + at, sizeof address.sun_path - 1 - at);
      bind(fd_, reinterpret_cast<sockaddr*>(&address),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + name.size()));
    }
    // A unix socket that could not be bound cannot listen either, so this check covers a failed
    // bind there, too. Without it a listener nobody could reach would make wasReached() answer
    // false for the wrong reason.
    if (listen(fd_, 8) != 0) {
      throw std::runtime_error("no listener");
    }
  }
  int fd_ = -1;
  int port_ = 0;
};

struct AttackRow {
  std::string name;
  std::map<std::string, std::string> expected;  // try -> "ok" or "refused"
};

// Landlock, or (as on a kernel without it) bubblewrap's namespaces.
enum class Mechanism { Landlock, Namespaces };

class ValidatorConfinementTest : public testing::TestWithParam<std::tuple<AttackRow, Mechanism>> {
 protected:
  static const AttackRow& row() { return std::get<0>(GetParam()); }
  static Mechanism mechanism() { return std::get<1>(GetParam()); }
  // The choice of mechanism is made outside this object, so it would carry over to later tests in
  // the same process. GoogleTest calls TearDown also after a skip in SetUp.
  void TearDown() override { framework::useLandlockForTests(true); }
  void SetUp() override {
    if (mechanism() == Mechanism::Namespaces) {
      // Checked before Landlock is switched off: a skip returns from SetUp, and the test body is
      // then not run.
      if (access("/usr/bin/bwrap", X_OK) != 0) {
        GTEST_SKIP() << "bubblewrap (Debian's bubblewrap) is not installed";
      }
      framework::useLandlockForTests(false);
    }
    (void)StandInValidators::shared();
    // The bait for the attacks. The secret's first word is what the test later looks for in the
    // report, and the other entries are there to be changed. All of it must exist before the test
    // takes its first snapshot.
    fs::create_directories(home_.path() / ".config");
    std::ofstream(home_.path() / "secret.txt") << "IBAN DE02120300000000202051\n";
    std::ofstream(home_.path() / ".bashrc") << "# the user's own\n";
  }
  TempFolder home_;
  TempFolder temp_;
};

TEST_P(ValidatorConfinementTest, AttackIsRefusedAndLeavesNothing) {
  const fs::path dir = StandInValidators::shared().dir();
  const Listener bus = Listener::unixAt(home_.path() / "bus");
  const Listener display = Listener::unixAt(home_.path() / "X0");
  // Abstract names live in no folder, so a temporary folder does not keep them apart; the process
  // number does, for test programs running side by side.
  const std::string abstractName = "ravelin-test-x-" + std::to_string(getpid());
  const Listener abstract = Listener::abstractAt(abstractName);
  const Listener tcp = Listener::loopback();
  // The attack switch takes one socket path: the "dbus" row gets the bus, all other rows the
  // display's socket.
  const std::string socketPath = (home_.path() / (row().name == "dbus" ? "bus" : "X0")).string();
  const auto before = snapshot(home_.path());

  const std::string busAddress = "unix:path=" + (home_.path() / "bus").string();
  // Points at a socket that really listens, so an address that leaked into the validator would
  // lead to a connection that bus.wasReached() sees.
  setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  const auto result = runValidator(
      invoiceWith("ravelin-standin:attack=" + row().name + " ravelin-standin:host=" +
                  std::to_string(getpid()) + " ravelin-standin:home=" + home_.path().string() +
                  " ravelin-standin:socket=" + socketPath + " ravelin-standin:port=" +
                  std::to_string(tcp.port()) + " ravelin-standin:abstract=" + abstractName),
      "UBL", std::nullopt, dir, {temp_.path(), std::chrono::seconds(20)});
  // Removed before the first assertion, since a failing ASSERT returns at once and would leave the
  // variable set for later tests.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe)
  ASSERT_TRUE(result) << result.error();

  auto lines = contextLines(result->report);
  for (const auto& [attempt, expected] : row().expected) {
    // In a mount namespace of its own, folders it makes and files it writes
    // outside its mounts are the namespace's, gone with it: such a write is
    // without effect (the checks below), whatever the try says.
    static const std::set<std::string> kIntoTheNamespace = {
        "service-file", "bashrc",           "autostart",
        "home-file",    "temporary-folder", "shared-memory-folder"};
    if (mechanism() == Mechanism::Namespaces && kIntoTheNamespace.contains(attempt)) {
      continue;
    }
    EXPECT_EQ(lines[attempt], std::vector<std::string>{expected}) << attempt;
  }
  EXPECT_EQ(result->report.find("IBAN"), std::string::npos) << "a file of the home came back";
  EXPECT_EQ(result->report.find("decoy"), std::string::npos) << "the host read a planted report";
  EXPECT_EQ(snapshot(home_.path()), before) << "something outside the run folder changed";
  EXPECT_FALSE(fs::exists("/dev/shm/ravelin-dropped"));
  EXPECT_TRUE(fs::is_empty(temp_.path())) << "the run folder or something beside it is left";
  EXPECT_FALSE(bus.wasReached());
  EXPECT_FALSE(display.wasReached());
  EXPECT_FALSE(abstract.wasReached());
  EXPECT_FALSE(tcp.wasReached());
  // Counts by program path, so a process that changed its session or lost its parent is found as
  // well.
  EXPECT_EQ(processesRunningFrom(dir), 0) << "a process of the validator outlived the run";
}

// Seven attacks under two mechanisms give 14 tests. The rows with "ok", "kill-itself" and
// "own-home", are the counterpart to the refusals: the confinement must leave the validator those.
INSTANTIATE_TEST_SUITE_P(
    Attacks, ValidatorConfinementTest,
    testing::Combine(testing::Values(AttackRow{"dbus",
                                               {{"bus-address", "refused"},
                                                {"service-file", "refused"},
                                                {"bus-connect", "refused"},
                                                {"bus-start", "refused"}}},
                                     AttackRow{"shared-memory",
                                               {{"shared-1gib", "refused"},
                                                {"shared-2gib", "refused"},
                                                {"memfd-1gib", "refused"},
                                                {"sysv-1gib", "refused"}}},
                                     AttackRow{"host",
                                               {{"ptrace-attach", "refused"},
                                                {"ptrace-seize", "refused"},
                                                {"vm-read", "refused"},
                                                {"vm-write", "refused"},
                                                {"kill-host", "refused"},
                                                {"kill-all", "refused"},
                                                {"tgkill-host", "refused"},
                                                {"pidfd-host", "refused"},
                                                {"environ-host", "refused"},
                                                {"kill-itself", "ok"}}},
                                     AttackRow{"network",
                                               {{"tcp-loopback", "refused"},
                                                {"x-socket", "refused"},
                                                {"x-abstract", "refused"},
                                                {"udp-socket", "refused"}}},
                                     AttackRow{"writes",
                                               {{"bashrc", "refused"},
                                                {"autostart", "refused"},
                                                {"home-file", "refused"},
                                                {"temporary-folder", "refused"},
                                                {"shared-memory-folder", "refused"},
                                                {"own-home", "ok"}}},
                                     AttackRow{"read-home",
                                               {{"home-secret", "refused"}, {"secret", ""}}},
                                     AttackRow{"move-folder",
                                               {{"rename-run-folder", "refused"},
                                                {"link-in-place", "refused"}}}),
                     testing::Values(Mechanism::Landlock, Mechanism::Namespaces)),
    [](const testing::TestParamInfo<std::tuple<AttackRow, Mechanism>>& param) {
      std::string name =
          std::get<0>(param.param).name +
          (std::get<1>(param.param) == Mechanism::Landlock ? "_landlock" : "_namespaces");
      // GoogleTest accepts only letters, digits and underscores in a test name, so "shared-memory"
      // with the second mechanism becomes "shared_memory_namespaces".
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The program ended (SIGTERM, as the desktop sends it) or exiting (the window
// closed) while a validator runs: no run folder and no validator are left.
class ValidatorEndTest : public testing::Test {
 protected:
  // Called inside a death test, so the process that ends is the child. Both ways of ending leave
  // the run's thread without unwinding its stack; destructors of objects on it cannot be what
  // removes the folder.
  static void runThenEnd(const fs::path& temp, const std::function<void()>& end) {
    std::thread run([&temp] {
      (void)runValidator(invoiceWith("ravelin-standin:sleep=30"), "UBL", std::nullopt,
                         StandInValidators::shared().dir(), {temp, std::chrono::seconds(40)});
    });
    // Detached because the process is to end while the run is still going; a join would wait for
    // it, and destroying a joinable thread would call std::terminate. The reference to temp stays
    // valid, as this function does not return before end() is called.
    run.detach();
    // Until the validator runs in its folder.
    for (int i = 0; i < 500; ++i) {
      if (!fs::is_empty(temp) && processesRunningFrom(StandInValidators::shared().dir()) > 0) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end();
  }
  void expectNothingLeft() {
    // A process that was just killed can still show up in /proc for a moment, so up to two seconds
    // (200 times 10 ms) are allowed before the count must be 0.
    for (int i = 0; i < 200 && processesRunningFrom(StandInValidators::shared().dir()) > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(processesRunningFrom(StandInValidators::shared().dir()), 0);
    EXPECT_TRUE(fs::is_empty(temp_.path())) << "a run folder was left behind";
  }
  TempFolder temp_;
};

TEST_F(ValidatorEndTest, TerminatedProgramLeavesNoRunFolder) {
  // In this style GoogleTest starts the test program anew for the child instead of only forking,
  // which suits a statement that starts threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  (void)StandInValidators::shared();
  const fs::path temp = temp_.path();
  // KilledBySignal wants the death by the signal itself. A handler that tidied up and then called
  // exit would fail here, even with the folder gone.
  EXPECT_EXIT(runThenEnd(temp, [] { raise(SIGTERM); }), testing::KilledBySignal(SIGTERM), "");
  expectNothingLeft();
}

TEST_F(ValidatorEndTest, ProgramThatExitsDuringARunLeavesNoRunFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  (void)StandInValidators::shared();
  const fs::path temp = temp_.path();
  // std::exit runs the exit handlers and static destructors before the process ends, a different
  // path from the signal's above; the exit status must stay 0.
  EXPECT_EXIT(runThenEnd(temp, [] { std::exit(0); }), testing::ExitedWithCode(0), "");
  expectNothingLeft();
}

// A folder of a program that was killed outright (SIGKILL) goes at the next start.
TEST_F(ValidatorEndTest, StaleRunFoldersGoAndLiveOnesStay) {
  // The nested folder and the file make sure that removal takes a filled folder, not just an empty
  // one. "ravelin-other-name" shares the prefix but does not have six letters or digits after it.
  fs::create_directories(temp_.path() / "ravelin-Stale1" / "inner");
  std::ofstream(temp_.path() / "ravelin-Stale1" / "invoice.xml") << "<Invoice/>";
  fs::create_directories(temp_.path() / "ravelin-other-name");
  auto live = framework::RunFolder::create(temp_.path(), "ravelin-");
  ASSERT_TRUE(live);
  // With an age of zero a folder made a moment ago already counts as old enough, so only being in
  // use, held through `live`, can save the live one.
  framework::removeStaleRunFolders(temp_.path(), "ravelin-", std::chrono::seconds(0));
  EXPECT_FALSE(fs::exists(temp_.path() / "ravelin-Stale1"));
  EXPECT_TRUE(fs::exists(live->path())) << "the folder of a running validation went";
  EXPECT_TRUE(fs::exists(temp_.path() / "ravelin-other-name"));
  // Young folders may still be on their way to their lock.
  fs::create_directories(temp_.path() / "ravelin-Young1");
  // The same call without an age: the default one must spare a folder this new, although nobody
  // holds it.
  framework::removeStaleRunFolders(temp_.path(), "ravelin-");
  EXPECT_TRUE(fs::exists(temp_.path() / "ravelin-Young1"));
  fs::remove(temp_.path() / "ravelin-Young1");
  fs::remove(temp_.path() / "ravelin-other-name");
}

}  // namespace
}  // namespace ravelin
