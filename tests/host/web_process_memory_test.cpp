// The web processes' hard memory cap: its size, and ending a process past it.
#include "framework/web_process_memory.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace ravelin::framework {
namespace {

constexpr std::uint64_t kMiB = 1024ULL * 1024ULL;
constexpr std::uint64_t kGiB = 1024ULL * kMiB;

// The rows show physical / 4 held between 1536 MiB and 3 GiB: 10 GiB gives 2560 MiB, 4 GiB is
// raised from 1 GiB, and 32 GiB is lowered from 8 GiB. A size of 0 gets the lower bound. A valid
// override counts in MiB and may exceed the upper bound, as 8192 does; 255, an empty text, a
// suffix, a sign or an overflowing number falls back to the computed cap.
TEST(WebProcessMemory, CapIsAQuarterOfTheMachineWithinItsBounds) {
  struct Row {
    std::uint64_t physical;
    std::optional<std::string_view> override;
    std::uint64_t cap;
  };
  for (const Row& row : std::vector<Row>{
           {4 * kGiB, std::nullopt, 1536 * kMiB},
           {8 * kGiB, std::nullopt, 2 * kGiB},
           {10 * kGiB, std::nullopt, 2560 * kMiB},
           {32 * kGiB, std::nullopt, 3 * kGiB},
           {0, std::nullopt, 1536 * kMiB},
           {8 * kGiB, "256", 256 * kMiB},
           {8 * kGiB, "8192", 8 * kGiB},
           {8 * kGiB, "255", 2 * kGiB},
           {8 * kGiB, "", 2 * kGiB},
           {8 * kGiB, "1024MiB", 2 * kGiB},
           {8 * kGiB, "-1024", 2 * kGiB},
           {8 * kGiB, "99999999999999999999", 2 * kGiB},
       }) {
    EXPECT_EQ(webProcessMemoryCap(row.physical, row.override), row.cap)
        << row.physical << " " << row.override.value_or("(none)");
  }
}

TEST(WebProcessMemory, FindsAndEndsOnlyNamedChildrenPastTheCap) {
  // Two children named "ravelin-hoard": one takes 96 MiB, one stays small.
  auto child = [](std::size_t bytes) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char> hoard(bytes);
      // Writing to every page makes the memory resident; merely reserved address space would not
      // count.
      std::memset(hoard.data(), 1, hoard.size());
      // The name is set last, so a child found by name already holds its memory. Linux allows 15
      // characters here.
      pthread_setname_np(pthread_self(), "ravelin-hoard");
      // Bounds the child's life if the test stops before killing it.
      std::this_thread::sleep_for(std::chrono::seconds(30));
      // Leaves without running the exit handlers and flushing the output buffers copied from the
      // parent by fork.
      _exit(0);
    }
    return pid;
  };
  const pid_t big = child(96 * kMiB);
  const pid_t small = child(0);
  std::vector<pid_t> found;
  // The children name themselves some time after fork, so the search is repeated for about 2
  // seconds at most.
  for (int attempt = 0; attempt < 100 && found.size() < 2; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    found = descendantsNamed(getpid(), "ravelin-hoard");
  }
  std::sort(found.begin(), found.end());
  std::vector<pid_t> expected{big, small};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(descendantsNamed(getpid(), "no-such-program").empty());
  for (int attempt = 0; attempt < 100 && residentBytes(big).value_or(0) < 96 * kMiB; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(residentBytes(big).value_or(0), 96 * kMiB);
  // The limit of 64 MiB lies between the two children, so only the large one may be ended and
  // returned.
  EXPECT_EQ(endProcessesOver(found, 64 * kMiB), std::vector<pid_t>{big});
  int status = 0;
  // Reaping comes before the last residentBytes call, as a killed child stays in the process table
  // until its parent waits for it.
  ASSERT_EQ(waitpid(big, &status, 0), big);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(residentBytes(big).has_value());
  kill(small, SIGKILL);
  waitpid(small, &status, 0);
}

}  // namespace
}  // namespace ravelin::framework
