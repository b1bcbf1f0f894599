/*
 * Works out a memory limit for web processes, finds those processes in /proc and kills the ones
 * above the limit. The limit comes from physical memory or an environment variable. The search
 * reads each process's parent once, builds a tree from that and walks it down from a given root.
 * Processes may vanish between any two steps, so unreadable entries are skipped rather than
 * reported as errors.
 */
#include "framework/web_process_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace ravelin::framework {

namespace {

constexpr std::uint64_t kMiB = 1024ULL * 1024ULL;
constexpr std::uint64_t kSmallestCap = 1536 * kMiB;
constexpr std::uint64_t kLargestCap = 3072 * kMiB;
constexpr std::uint64_t kSmallestOverrideMiB = 256;

// Takes the parent from the second field after the command name. In "42 (a) b) S 7" the last
// parenthesis is the one before "S", so the state is "S" and the parent 7.
std::optional<pid_t> parentOf(const std::filesystem::path& proc) {
  std::ifstream file(proc / "stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses; the fields after it do not.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  if (!(rest >> state >> parent)) {
    return std::nullopt;
  }
  return parent;
}

// Gives an empty string when the process is already gone.
std::string commandOf(pid_t pid) {
  std::ifstream file(std::filesystem::path("/proc") / std::to_string(pid) / "comm");
  std::string command;
  std::getline(file, command);
  return command;
}

}  // namespace

std::uint64_t webProcessMemoryCap(std::uint64_t physicalBytes,
                                  std::optional<std::string_view> overrideMiB) {
  if (overrideMiB) {
    std::uint64_t mib = 0;
    const char* end = overrideMiB->data() + overrideMiB->size();
    const auto [ptr, error] = std::from_chars(overrideMiB->data(), end, mib);
    // The whole text must be a number: "512" gives 536870912 bytes, while "512M" stops before the
    // end and falls back to the computed cap. The upper bound keeps the multiplication from
    // overflowing; kLargestCap does not limit an override.
    if (error == std::errc() && ptr == end && mib >= kSmallestOverrideMiB &&
        mib <= std::numeric_limits<std::uint64_t>::max() / kMiB) {
      return mib * kMiB;
    }
  }
  // 8 GiB of memory gives 2 GiB; 4 GiB would give 1 GiB and is raised to 1.5; 16 GiB would give 4
  // and is lowered to 3.
  return std::clamp(physicalBytes / 4, kSmallestCap, kLargestCap);
}

std::uint64_t webProcessMemoryCap() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // An unknown size counts as 0, which leads to the smallest cap.
  const std::uint64_t physical =
      pages > 0 && pageSize > 0
          ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
          : 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, at start-up on the main thread
  const char* value = std::getenv("RAVELIN_WEB_PROCESS_MEMORY_MIB");
  return webProcessMemoryCap(
      physical, value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
}

std::vector<pid_t> descendantsNamed(pid_t root, std::string_view command) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [ptr, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Entries of /proc that are not wholly a number are not processes.
    if (parsed != std::errc() || ptr != name.data() + name.size()) {
      continue;
    }
    if (const auto parent = parentOf(entry.path())) {
      children[*parent].push_back(pid);
    }
  }
  // Cut to the length the kernel keeps, or a longer name would never match: "WebKitWebProcess" is
  // compared as "WebKitWebProces".
  const std::string_view wanted = command.substr(0, 15);
  std::vector<pid_t> found;
  std::deque<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t current = queue.front();
    queue.pop_front();
    // Every child is queued whether it matches or not, so matches below differently named helpers
    // are found too. The root itself is not tested.
    for (const pid_t child : children[current]) {
      queue.push_back(child);
      if (commandOf(child) == wanted) {
        found.push_back(child);
      }
    }
  }
  return found;
}

std::optional<std::uint64_t> residentBytes(pid_t pid) {
  std::ifstream file(std::filesystem::path("/proc") / std::to_string(pid) / "statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(file >> size >> resident)) {
    return std::nullopt;
  }
  // The second field of statm counts pages, not bytes: 1000 pages of 4096 bytes are 4096000.
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::vector<pid_t> endProcessesOver(const std::vector<pid_t>& pids, std::uint64_t capBytes) {
  std::vector<pid_t> ended;
  for (const pid_t pid : pids) {
    const auto resident = residentBytes(pid);
    // A process exactly at the cap is kept. One that is gone, or that the signal cannot be sent
    // to, is left out of the result.
    if (resident && *resident > capBytes && kill(pid, SIGKILL) == 0) {
      ended.push_back(pid);
    }
  }
  return ended;
}

}  // namespace ravelin::framework
