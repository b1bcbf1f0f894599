// loadFiles plus the reply of a full batch (50 files, 150 MiB), against a
// plain read of the same files in the same run. Every measurement runs in a
// fresh child process, so each peak resident size belongs to one phase only.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "main/host_file_intake.h"
#include "main/picked_file_reply.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 50;
// 150 MiB over 50 files gives 3 MiB (3145728 bytes) each with no remainder, so the files together
// fill the batch exactly.
constexpr std::size_t kFileSize = ravelin::kBatchBytes / kFiles;
constexpr int kRounds = 5;

// Crosses from the child to the parent as raw bytes through a pipe, so it must stay trivially
// copyable: no strings, pointers or containers.
struct Figures {
  double seconds = 0;
  double peakBytes = 0;   // peak resident size of the phase's process
  double startBytes = 0;  // its resident size before the phase began
  double outputBytes = 0;
};

// Finds the line that begins with key, colon included, and lets strtod skip the blanks and stop at
// the unit: "VmRSS:   5120 kB" gives 5120. A missing key gives 0.
double statusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) {
      return std::strtod(line.c_str() + std::string(key).size(), nullptr);
    }
  }
  return 0;
}

// Forks, runs phase in the child and brings its figures back through a pipe. What the phase
// returns must convert to double and is taken as its output size; anything it allocates or changes
// stays in the child.
template <class Phase>
Figures inChild(Phase phase) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    std::_Exit(1);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    Figures f;
    f.startBytes = statusKiB("VmRSS:") * 1024;
    const auto begin = Clock::now();
    f.outputBytes = static_cast<double>(phase());
    f.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    f.peakBytes = statusKiB("VmHWM:") * 1024;
    // The 32 bytes fit in the pipe's buffer, so the write doesn't wait for the parent. Leaving by
    // _exit skips the stdio flush, which would otherwise print the parent's buffered text a second
    // time.
    if (::write(pipeFds[1], &f, sizeof f) != sizeof f) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  Figures f;
  // With the parent's own write end closed, a child that dies without writing makes this read
  // return 0 instead of blocking, and the benchmark stops.
  if (::read(pipeFds[0], &f, sizeof f) != sizeof f) {
    std::_Exit(1);
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return f;
}

std::size_t plainRead(const std::vector<std::string>& paths) {
  // Keeps each file in memory until the function returns, so the peak covers the whole batch and
  // not just one file.
  std::vector<std::vector<char>> contents;
  std::size_t total = 0;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(fs::file_size(path));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    total += bytes.size();
    contents.push_back(std::move(bytes));
  }
  return total;
}

std::size_t loadAndSerialise(const std::vector<std::string>& paths) {
  auto loaded = ravelin::loadFiles(paths);
  if (!loaded) {
    std::_Exit(2);
  }
  const auto reply = ravelin::pickedFilesValue(std::move(*loaded));
  std::size_t size = 0;
  for (const auto& file : std::get<ravelin::framework::ReplyArray>(reply.value)) {
    const auto& bytes = std::get<ravelin::framework::ReplyObject>(file.value)[1].value.value;
    size += std::get<std::string>(bytes).size();
  }
  return size;
}

// The fastest round: other load on the machine only ever adds time.
Figures best(const std::vector<Figures>& runs) {
  // runs must not be empty. The peak comes from the same round as the time, so it isn't
  // necessarily the lowest peak.
  return *std::min_element(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) {
    return a.seconds < b.seconds;
  });
}

void runBatch(const char* label, const std::vector<std::string>& paths) {
  plainRead(paths);  // warm the page cache
  std::vector<Figures> plain;
  std::vector<Figures> intake;
  // Both phases take turns, so a slow spell of the machine touches both rather than one.
  for (int round = 0; round < kRounds; ++round) {
    plain.push_back(inChild([&] { return plainRead(paths); }));
    intake.push_back(inChild([&] { return loadAndSerialise(paths); }));
  }
  const Figures p = best(plain);
  const Figures l = best(intake);
  const auto batch = static_cast<double>(ravelin::kBatchBytes);
  const double mib = 1024.0 * 1024.0;
  std::printf("%s: %zu files, %.0f MiB, reply %.0f MiB (%.2f bytes per byte)\n", label,
              paths.size(), batch / mib, l.outputBytes / mib, l.outputBytes / batch);
  std::printf("  plain read:          %7.1f ms   peak %6.0f MiB (%.2fx batch)\n", p.seconds * 1e3,
              p.peakBytes / mib, p.peakBytes / batch);
  // With a 150 MiB batch, a start of 10 MiB and a peak of 460 MiB print as 3.07x batch and 3.00x
  // above start.
  std::printf("  loadFiles + reply:   %7.1f ms   peak %6.0f MiB (%.2fx batch, %.2fx above start)\n",
              l.seconds * 1e3, l.peakBytes / mib, l.peakBytes / batch,
              (l.peakBytes - l.startBytes) / batch);
  std::printf("  time ratio to plain read: %.2f (best of %d rounds each)\n", l.seconds / p.seconds,
              kRounds);
}

std::vector<std::string> writeBatch(const fs::path& dir, const std::string& stem,
                                    const std::string& extension,
                                    const std::vector<char>& pattern) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kFiles; ++i) {
    fs::path path = dir / stem;
    path += std::to_string(i);
    path += extension;
    std::ofstream out(path, std::ios::binary);
    // pattern must not be empty, or n stays 0 and the loop never ends. A 1000-byte pattern goes in
    // whole 3145 times and the last write is cut to 728 bytes.
    for (std::size_t written = 0; written < kFileSize;) {
      const std::size_t n = std::min(pattern.size(), kFileSize - written);
      out.write(pattern.data(), static_cast<std::streamsize>(n));
      written += n;
    }
    paths.push_back(path.native());
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::temp_directory_path() / ("ravelin-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  // Invoice XML as it comes (the sample given, or a synthetic UBL fragment),
  // and uniformly random bytes as in compressed PDF streams.
  std::vector<char> xml;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    xml.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (xml.empty()) {
    const std::string fragment =
        "<cac:InvoiceLine>\n  <cbc:ID>1</cbc:ID>\n  <cbc:InvoicedQuantity unitCode=\"H87\">"
        "10</cbc:InvoicedQuantity>\n  <cbc:LineExtensionAmount currencyID=\"EUR\">125.00"
        "</cbc:LineExtensionAmount>\n  <cac:Item><cbc:Name>Beratung</cbc:Name></cac:Item>\n"
        "</cac:InvoiceLine>\n";
    xml.assign(fragment.begin(), fragment.end());
  }
  // 1 MiB, so each file repeats it three times; the fixed seed gives the same bytes in each run.
  std::vector<char> random(1 << 20);
  std::mt19937 generator(1543);
  for (char& c : random) {
    c = static_cast<char>(generator() & 0xFF);
  }

  runBatch("XML", writeBatch(dir, "rechnung-", ".xml", xml));
  runBatch("random bytes", writeBatch(dir, "beleg-", ".pdf", random));
  fs::remove_all(dir);
  return 0;
}
