#pragma once
// From a verified offer to a package file that may be started: the download
// into a folder of its own, streamed through one buffer and bounded by the
// signed size, and the whole check of the file, again before every start.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "updates/contract.h"
#include "updates/package_file.h"
#include "updates/package_transfer.h"
#include "updates/publisher.h"
#include "updates/tokens.h"
#include "updates/update_client.h"

namespace ravelin::updates {

inline constexpr std::string_view kPackageKindRefused = "Pakettyp ist nicht freigegeben.";
inline constexpr std::string_view kPackageKeysRefused = "Paketprüfschlüssel ist nicht freigegeben.";
inline constexpr std::string_view kPackageSignatureMissing = "Paketsignatur fehlt.";
// What the checks trust on this machine: the program uses the defaults and
// the build's own roots; tests put in their own.
struct UpdateTrust {
  TlsTrust tls;
  SignatureCheck authenticode;
};

struct PreparedPackage {
  std::filesystem::path path;
  DownloadFolder folder;  // declared before the handle: the handle closes first
  PackageFile handle;
};

framework::Result<void> checkPackageKind(const Config& config, const Release& release);

framework::Result<PreparedPackage> downloadPackage(const Config& config, const Release& release,
                                                   const std::filesystem::path& updatesFolder,
                                                   ProgressClock& clock,
                                                   const ProgressSink& progress,
                                                   const UpdateTrust& trust);

framework::Result<void> verifyPackage(const Config& config, const Release& release,
                                      const PackageFile& package, const UpdateTrust& trust);

}  // namespace ravelin::updates
