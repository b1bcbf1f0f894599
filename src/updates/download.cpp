/*
 * Takes a release from its offer to a checked file on disk, for three package kinds: signed MSI,
 * signed Debian package and Authenticode EXE. downloadPackage checks the kind and the address
 * before any transfer, streams the body into its folder, marks and locks the file, and lets
 * verifyPackage judge it through the locked handle. verifyPackage repeats the kind check, so it
 * can also be called alone for a package that is already there. Each step returns at its first
 * error, and a PreparedPackage exists only once the flush and the checks have succeeded.
 */
#include "updates/download.h"

#include <vector>

#include "updates/deb.h"
#include "updates/msi.h"

namespace ravelin::updates {

using framework::fail;
using framework::Result;

namespace {

bool signedKind(const Config& config) {
  return isSignedPackageKind(config.packageKind);
}

}  // namespace

std::string packageFileName(const Config& config) {
  if (config.packageKind == kPackageKindSignedMsi) {
    return "setup.msi";
  }
  // apt takes a local package only by a name that ends in ".deb".
  return config.packageKind == kPackageKindSignedDeb ? "ravelin.deb" : "setup.exe";
}

Result<void> checkPackageKind(const Config& config, const Release& release) {
  if (!signedKind(config)) {
    // Without a signed kind the release must be plain Authenticode and carry no package signature;
    // a signature that nobody would verify is refused, not ignored.
    if (release.artifactKind != kPackageKindAuthenticode || release.packageSignature) {
      return fail(std::string(kPackageKindRefused));
    }
    return {};
  }
  if (!signedPackageModeUsable(config)) {
    return fail(std::string(kPackageKeysRefused));
  }
  if (!release.packageSignature) {
    return fail(std::string(kPackageSignatureMissing));
  }
  // The configured kind goes into the check along with the release and both key sets.
  return verifyPackageSignature(*release.packageSignature, config.packageKeys, config.metadataKeys,
                                release, config.packageKind);
}

Result<void> verifyPackage(const Config& config, const Release& release, const PackageFile& package,
                           const UpdateTrust& trust) {
  if (auto kind = checkPackageKind(config, release); !kind) {
    return kind;
  }
  if (config.packageKind == kPackageKindSignedDeb) {
    // Size, hash and leading bytes come first, so the control archive is parsed only after the
    // file has matched the release.
    if (auto hashed = hashAndSniff(package, release.size, release.sha256, kDebMagic,
                                   kPackageDigestOrFileFormat);
        !hashed) {
      return hashed;
    }
    if (auto origin = checkZoneIdentifier(package, release.url); !origin) {
      return origin;
    }
    return checkDebControl(package, release.version);
  }
  if (config.packageKind == kPackageKindSignedMsi) {
    if (auto hashed = hashAndSniff(package, release.size, release.sha256, kMsiMagic); !hashed) {
      return hashed;
    }
    if (auto origin = checkZoneIdentifier(package, release.url); !origin) {
      return origin;
    }
    // The MSI check takes the version as text and as numbers: "1.4.2" is also passed as 1, 4 and
    // 2. A version that does not parse ends the check with the parser's own error.
    auto version = parseVersion(release.version);
    if (!version) {
      return version.error();
    }
    return checkMsiProperties(package, release.version,
                              {version->major, version->minor, version->patch});
  }
  if (auto hashed = hashAndSniff(package, release.size, release.sha256, kExeMagic); !hashed) {
    return hashed;
  }
  // The EXE has no origin or property check; beyond its hash it must satisfy the Authenticode
  // check against the configured publishers, each given by subject and certificate hash.
  std::vector<SignerIdentity> publishers;
  for (const Publisher& publisher : config.publishers) {
    publishers.push_back({publisher.subject, publisher.certificateSha256});
  }
  return checkAuthenticode(package, publishers, trust.authenticode);
}

Result<PreparedPackage> downloadPackage(const Config& config, const Release& release,
                                        const std::filesystem::path& updatesFolder,
                                        ProgressClock& clock, const ProgressSink& progress,
                                        const UpdateTrust& trust) {
  if (auto kind = checkPackageKind(config, release); !kind) {
    return kind.error();
  }
  const bool signedPackage = signedKind(config);
  // Package keys are passed only for the signed kinds; an EXE passes null here.
  auto address = checkReleaseUrl(release, config.allowedDownloadOrigins,
                                 signedPackage ? &config.packageKeys : nullptr, config.packageKind);
  if (!address) {
    return address.error();
  }
  auto received = streamPackageBody(address->href(), release.size, packageFileName(config),
                                    updatesFolder, clock, progress, trust.tls);
  if (!received) {
    return received.error();
  }
  // The checks read the file from the page cache while it goes to the disk;
  // a failed flush still comes first, as it is the earlier step.
  auto checked = [&]() -> Result<PackageFile> {
    if (signedPackage) {
      // The mark must be written before verifyPackage, whose origin check for the signed kinds
      // expects this same release.url.
      if (auto marked = writeZoneIdentifier(received->path, release.url); !marked) {
        return marked.error();
      }
    }
    // The signed EXE is started as a program; the other kinds are only read.
    auto handle = lockPackageFile(received->path, config.packageKind == kPackageKindAuthenticode);
    if (!handle) {
      return handle.error();
    }
    if (auto verified = verifyPackage(config, release, *handle, trust); !verified) {
      return verified.error();
    }
    return handle;
  }();
  if (!received->flush.finish()) {
    return fail(std::string(kPackageNotFlushed));
  }
  if (!checked) {
    return checked.error();
  }
  PreparedPackage prepared;
  prepared.path = received->path;
  // Folder and handle move into the result, so the caller now decides how long they live. On the
  // error returns above, `checked` is destroyed before `received`, which closes the handle before
  // the folder goes.
  prepared.folder = std::move(received->folder);
  prepared.handle = std::move(checked).value();
  return prepared;
}

}  // namespace ravelin::updates
