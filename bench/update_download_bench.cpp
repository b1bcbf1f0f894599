// Download and verification of a 100 MiB signed installer package from a
// local HTTPS update server (check, then prepare: offer requests, download,
// flush, origin marker, digest and installer properties; the check before
// it is not timed), against a plain
// `curl` of the same package to disk in the same run.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "test_packages.h"
#include "test_update_server.h"
#include "updates/service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ravelin;

// 104,857,600 bytes, a multiple of 8, so the eight-byte fill in main covers the whole payload.
constexpr std::size_t kPayload = 100 * 1024 * 1024;
constexpr int kRounds = 5;

// The clock runs from before the fork until curl is reaped, so the start of the process counts as
// part of the download. A failed run ends the benchmark, because its time would mean nothing.
double plainCurl(const std::string& url, const fs::path& roots, const fs::path& target) {
  fs::remove(target);
  const auto begin = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/curl", "curl", "-sS", "--fail", "--noproxy", "*", "--cacert", roots.c_str(),
          "-o", target.c_str(), url.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; the parent then sees 127 and reports a failure. _exit leaves
    // the stdio buffers copied from the parent unwritten.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return seconds;
}

// Each call starts with a new service and context, so nothing held in memory carries over from an
// earlier round. The check runs before the clock starts because prepare works on the offer it
// found; both results are looked at after the clock has stopped.
double prepareAfterCheck(testing::TestUpdateServer& server, const fs::path& updates) {
  updates::Service service;
  const updates::Config config = server.config();
  updates::OperationContext context;
  context.runningVersion = "0.1.3";
  context.updatesFolder = updates;
  context.trust.tls.extraRootsPem = server.rootPem();
  auto checked = updates::checkOperation(service, config, context);
  const auto begin = Clock::now();
  updates::ProgressClock clock;
  std::size_t events = 0;
  auto prepared =
      updates::prepareOperation(service, config, context, "ravelin-1.2.3", clock,
                                [&events](const updates::UpdateProgress&) { ++events; });
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!checked || !prepared) {
    std::fprintf(stderr, "update failed: %s\n",
                 (!checked ? checked.error() : prepared.error()).message.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main() {
  TempFolder folder;
  // A real installer database carrying a 100 MiB stream of random bytes.
  std::string payload(kPayload, '\0');
  // The fixed seed gives the same bytes on every run, and random bytes leave compression nothing
  // to gain.
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= payload.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(payload.data() + i, &value, 8);
  }
  testing::writeWholeFile(folder.path() / "payload.bin", payload);
  // clear() alone keeps the capacity; shrink_to_fit asks for the 100 MiB to be given back before
  // the package is read into memory.
  payload.clear();
  payload.shrink_to_fit();
  const fs::path msi = folder.path() / "setup.msi";
  testing::buildMsi(msi, {});
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/msibuild", "msibuild", msi.c_str(), "-a", "payload",
          (folder.path() / "payload.bin").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  testing::OfferedPackage package;
  package.bytes = testing::readWholeFile(msi);

  testing::TestUpdateServer server;
  server.offer(package);
  // curl takes its roots from a file, while the update context gets the same PEM text directly.
  const fs::path roots = folder.path() / "roots.pem";
  testing::writeWholeFile(roots, server.rootPem());

  std::vector<double> curlRuns;
  std::vector<double> updateRuns;
  // The two measurements alternate, so a slow spell of the machine can touch both. Each round has
  // its own updates folder, removed outside the timed part.
  for (int round = 0; round < kRounds; ++round) {
    curlRuns.push_back(plainCurl(server.packageUrl(), roots, folder.path() / "curl.msi"));
    const fs::path updates = folder.path() / ("updates-" + std::to_string(round));
    updateRuns.push_back(prepareAfterCheck(server, updates));
    fs::remove_all(updates);
  }
  // The fastest round is compared, since disturbances from outside mostly add time.
  const double curlBest = *std::min_element(curlRuns.begin(), curlRuns.end());
  const double updateBest = *std::min_element(updateRuns.begin(), updateRuns.end());
  const double mib = static_cast<double>(package.bytes.size()) / (1024.0 * 1024.0);
  std::printf("update package download: %.1f MiB signed installer package over local HTTPS\n", mib);
  std::printf("  plain curl to disk:                       %7.1f ms\n", curlBest * 1e3);
  std::printf("  prepare (offer, download, verification): %7.1f ms\n", updateBest * 1e3);
  // With bests of 300 ms for curl and 420 ms for prepare this prints 1.40. The target is only
  // printed; the exit code does not depend on it.
  std::printf("  time ratio to plain curl: %.2f (best of %d rounds each; target at most 1.5)\n",
              updateBest / curlBest, kRounds);
  return 0;
}
