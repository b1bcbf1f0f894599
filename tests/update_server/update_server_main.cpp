// The update server of the desktop test: the fixed test keys and root of
// tests/update_server/e2e, one signed Debian package of version 1.2.3 (about
// 4 MiB) served slowly enough for several progress events, and beside it in
// WORK_FOLDER the package of the running version (installed.deb) that the
// test installs first. Prints "ready" once it listens
// and runs until its standard input closes. Lines on standard input steer it:
// "hold" keeps offer requests waiting until "release"; "pause MS" sets the
// pause after each piece of the package.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <string>

#include "test_packages.h"
#include "test_update_server.h"

namespace fs = std::filesystem;
using namespace ravelin::testing;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: ravelin_update_test_server KEYS_FOLDER PORT WORK_FOLDER RUNNING_VERSION\n";
    return 2;
  }
  const fs::path keys = argv[1];
  const fs::path work = argv[3];
  FixedServerKeys fixed;
  fixed.rootKeyPem = readWholeFile(keys / "ca-key.pem");
  fixed.rootCertificatePem = readWholeFile(keys / "ca-cert.pem");
  fixed.metadataKid = "vkz-update-e2e";
  fixed.metadataKeyPem = readWholeFile(keys / "metadata-key.pem");
  fixed.packageKid = "vkz-package-e2e";
  fixed.packageKeyPem = readWholeFile(keys / "package-key.pem");
  fixed.port = std::stoi(argv[2]);
  fixed.kind = ravelin::updates::kPackageKindSignedDeb;

  DebProperties installed;
  installed.version = argv[4];
  buildDeb(work / "installed.deb", installed);
  DebProperties offered;
  offered.payload.resize(std::size_t{4} * 1024 * 1024);
  std::mt19937 random(7);
  for (char& c : offered.payload) {
    c = static_cast<char>(random());
  }
  const fs::path deb = work / "offered.deb";
  buildDeb(deb, offered);

  TestUpdateServer server(fixed);
  OfferedPackage package;
  package.bytes = readWholeFile(deb);
  server.offer(package);
  constexpr std::size_t kPiece = 256 * 1024;
  server.servePackageSlowly(kPiece, std::chrono::milliseconds(60));
  std::mutex holdMutex;
  std::condition_variable holdChanged;
  bool holding = false;
  server.onOfferRequest([&] {
    std::unique_lock lock(holdMutex);
    holdChanged.wait(lock, [&] { return !holding; });
  });
  const auto hold = [&](bool on) {
    {
      std::lock_guard lock(holdMutex);
      holding = on;
    }
    holdChanged.notify_all();
  };
  std::cout << "ready " << server.origin() << " " << package.bytes.size() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "hold" || line == "release") {
      hold(line == "hold");
    } else if (line.starts_with("pause ")) {
      server.servePackageSlowly(kPiece, std::chrono::milliseconds(std::stoi(line.substr(6))));
    }
  }
  // Held requests end before the server does.
  hold(false);
  return 0;
}
