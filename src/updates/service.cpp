/*
 * Drives an update through check, prepare and start, with the service holding at most one kept
 * offer between these steps. Each step runs under an operation lock that is tried but not waited
 * for, and takes the kept offer out before working on it. Check stores a verified offer without a
 * package, prepare adds the downloaded package, and start hands it to the installer. Prepare and
 * start fetch the offer again and demand the same release. A step that fails after taking the
 * offer puts nothing back, so the sequence begins again with a check.
 */
#include "updates/service.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "updates/https_url.h"
#include "updates/offer_request.h"
#include "updates/sequence_store.h"

namespace ravelin::updates {

using framework::fail;
using framework::Result;

// In this code the service's locks, broken flags and kept offer are reached only through here, so
// the locking rules stay in one place.
class ServiceAccess {
 public:
  // The operation lock, tried once; released when the guard goes.
  class Operation {
   public:
    explicit Operation(Service& service) : service_(service) {}
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    ~Operation() {
      if (held_) {
        service_.operation_.unlock();
      }
    }
    bool tryTake() {
      // `held_` records whether this guard really got the lock; without it the destructor would
      // unlock a mutex that another operation holds.
      held_ = !service_.operationBroken_ && service_.operation_.try_lock();
      return held_;
    }
    void markBroken() { service_.operationBroken_ = true; }

   private:
    Service& service_;
    bool held_ = false;
  };

  static Result<std::optional<CheckedOffer>> take(Service& service) {
    std::lock_guard lock(service.state_);
    if (service.stateBroken_) {
      return fail(std::string(kStateUnavailable));
    }
    // The exchange leaves the service's optional empty. Merely moving from it would leave it
    // engaged with a moved-from offer inside.
    return std::exchange(service.kept_, std::nullopt);
  }

  // A kept offer already there is discarded first.
  static Result<void> keep(Service& service, CheckedOffer offer) {
    // Declared before the guard and therefore destroyed after it, so an old offer and its package
    // are cleaned up without holding the state lock.
    std::optional<CheckedOffer> previous;
    std::lock_guard lock(service.state_);
    if (service.stateBroken_) {
      return fail(std::string(kStateUnavailable));
    }
    previous = std::exchange(service.kept_, std::move(offer));
    return {};
  }
};

namespace {

// Runs `body` under the operation lock; a body that throws leaves the lock
// broken for the rest of the process, as a thread dying inside it would.
template <class Body>
auto underOperationLock(Service& service, Body body) -> decltype(body()) {
  ServiceAccess::Operation operation(service);
  if (!operation.tryTake()) {
    return fail(std::string(kOperationRunning));
  }
  try {
    return body();
  } catch (...) {
    // Set while the lock is still held, as the guard releases it only during unwinding. An error
    // returned as a Result does not come here and leaves later operations possible.
    operation.markBroken();
    throw;
  }
}

Result<std::uint64_t> secondsNow(const OperationClock& clock) {
  const std::int64_t seconds = clock();
  // Refused before the cast, because -1 would become the largest unsigned value and make every
  // issue time look past.
  if (seconds < 0) {
    return fail(std::string(kClockInvalid));
  }
  return static_cast<std::uint64_t>(seconds);
}

bool signedKind(const Config& config) {
  return isSignedPackageKind(config.packageKind);
}

// Marks the folder with the version its installer installs; without the mark
// the folder merely stays, as it always did.
void markStarted(const std::filesystem::path& folder, const std::string& version) {
  // Nothing here reports a failed write; the only consequence is that removeFinishedInstallations
  // does not recognise the folder.
  std::ofstream mark(folder / std::string(kStartedVersionFile), std::ios::binary | std::ios::trunc);
  mark << version;
}

void discard(std::optional<CheckedOffer>& offer) {
  offer.reset();
}

}  // namespace

std::int64_t systemClockSeconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Rounds down rather than towards zero: half a second before 1970 gives -1, which secondsNow
  // refuses, not 0.
  return std::chrono::floor<std::chrono::seconds>(since).count();
}

UpdateStatus buildStatus(UpdateState state, const Config& config, const OperationContext& context,
                         const std::optional<Release>& offer) {
  UpdateStatus status;
  status.state = state;
  status.currentVersion = context.runningVersion;
  status.offer = offer;
  status.installationEnabled =
      installationAllowed(config, context.runningVersion, context.portable);
  status.verificationKind =
      signedKind(config) ? config.packageKind : std::string(kPackageKindAuthenticode);
  status.portable = context.portable;
  return status;
}

nlohmann::ordered_json statusJson(const UpdateStatus& status) {
  static constexpr std::array<const char*, 5> kStates = {"unconfigured", "idle", "current",
                                                         "available", "ready"};
  nlohmann::ordered_json json;
  // The state is used as an index without a range check, so the table must follow the order of
  // UpdateState and grow along with it.
  json["state"] = kStates[static_cast<std::size_t>(status.state)];
  json["currentVersion"] = status.currentVersion;
  if (status.offer) {
    nlohmann::ordered_json offer;
    offer["releaseId"] = status.offer->releaseId;
    offer["version"] = status.offer->version;
    offer["notes"] = status.offer->notes;
    offer["size"] = status.offer->size;
    json["offer"] = std::move(offer);
  } else {
    // The key stays present with null, so a consumer finds the same keys with and without an
    // offer.
    json["offer"] = nullptr;
  }
  json["installationEnabled"] = status.installationEnabled;
  json["verificationKind"] = status.verificationKind;
  json["testBuild"] = false;
  json["portable"] = status.portable;
  return json;
}

Result<std::filesystem::path> updatesDirectory(
    const std::optional<std::filesystem::path>& portableRoot, std::string_view identifier) {
  // A portable copy keeps its data beside itself and needs neither the environment nor an
  // identifier.
  if (portableRoot) {
    return *portableRoot / "data/updates-v1";
  }
  std::filesystem::path data;
  // The program sets its environment only at start-up, before any thread.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  const char* home = std::getenv("HOME");
  // An empty or relative XDG_DATA_HOME is passed over in favour of HOME. With only HOME=/home/u
  // and the identifier "app", the result is /home/u/.local/share/app/updates-v1.
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    data = xdg;
  } else if (home != nullptr && std::filesystem::path(home).is_absolute()) {
    data = std::filesystem::path(home) / ".local/share";
  } else {
    return fail(std::string(kAppDataUnavailable));
  }
  // An empty identifier would drop out of the path and put the folder directly into the data
  // directory shared with other programs.
  if (identifier.empty()) {
    return fail(std::string(kAppDataUnavailable));
  }
  return data / std::string(identifier) / "updates-v1";
}

Result<UpdateStatus> readUpdateStatus(const Config& config, const OperationContext& context) {
  // Looks at configuration and version only, without network or lock; an offer already kept by the
  // service does not show in this status.
  const bool accepted = configAccepted(config, kArchitecture, context.runningVersion);
  return buildStatus(accepted ? UpdateState::Idle : UpdateState::Unconfigured, config, context,
                     std::nullopt);
}

Result<Claims> fetchOffer(const Config& config, const OperationContext& context) {
  if (!configAccepted(config, kArchitecture, context.runningVersion)) {
    return fail(std::string(kConfigNotReleased));
  }
  // Read before the request, so a store that cannot be used ends the fetch before anything is
  // sent. The store's lock is free again while the network is in use.
  auto floor = storedSequence(context.updatesFolder, updateStreamKey());
  if (!floor) {
    return floor.error();
  }
  auto nonce = freshNonce();
  if (!nonce) {
    return nonce.error();
  }
  const auto address =
      parseHttpsUrl(config.baseUrl + "/v1/products/" + std::string(kProductId) + "/updates");
  if (!address) {
    return fail(std::string(kUpdateAddressInvalid));
  }
  auto body = requestOfferBody(address->href() + "?" + offerQuery(context.runningVersion, *nonce),
                               signedPackageModeUsable(config) ? config.packageKind : "",
                               context.trust.tls);
  if (!body) {
    return body.error();
  }
  auto envelope = readEnvelope(*body);
  if (!envelope) {
    return fail(std::string(kAnswerInvalid));
  }
  // The time is taken after the answer has arrived, so a slow request cannot make an expired offer
  // look current.
  auto now = secondsNow(context.clock);
  if (!now) {
    return now.error();
  }
  auto claims = verifyMetadataToken(
      envelope->metadata, config.metadataKeys, kArchitecture, context.runningVersion, *nonce,
      config.allowedDownloadOrigins, *now, *floor,
      signedKind(config) ? &config.packageKeys : nullptr, config.packageKind);
  if (!claims) {
    return claims.error();
  }
  // Recorded only after verification: an unverified answer could otherwise raise the floor and
  // shut out genuine offers. The store compares once more under its own lock, so a higher sequence
  // recorded since the floor was read still wins.
  if (auto recorded = recordSequence(context.updatesFolder, updateStreamKey(), claims->sequence);
      !recorded) {
    return recorded.error();
  }
  return claims;
}

Result<void> sameRelease(const Claims& fresh, const Release& kept) {
  if (!fresh.release) {
    return fail(std::string(kOfferChanged));
  }
  const Release& now = *fresh.release;
  // Sequence and validity times are left out because a fresh offer may carry new ones. Everything
  // describing the release must be equal, the notes included, so even reworded notes require a new
  // check.
  if (now.size != kept.size || now.releaseId != kept.releaseId || now.version != kept.version ||
      now.url != kept.url || now.sha256 != kept.sha256 || now.notes != kept.notes ||
      now.artifactKind != kept.artifactKind || now.packageSignature != kept.packageSignature) {
    return fail(std::string(kOfferChanged));
  }
  return {};
}

Result<void> checkOfferWindow(const Claims& claims, const std::filesystem::path& updatesFolder,
                              const OperationClock& clock) {
  auto now = secondsNow(clock);
  if (!now) {
    return now.error();
  }
  // The start is inclusive and the end exclusive: with iat 1000 and exp 1600, the seconds 1000 to
  // 1599 pass, while 999 and 1600 are refused.
  if (claims.iat > *now || claims.exp <= *now) {
    return fail(std::string(kOfferExpired));
  }
  auto stored = storedSequence(updatesFolder, updateStreamKey());
  if (!stored) {
    return stored.error();
  }
  // A higher sequence may have been recorded since this offer was fetched; the older offer then
  // counts as expired even inside its time window.
  if (claims.sequence < *stored) {
    return fail(std::string(kOfferExpired));
  }
  return {};
}

namespace {

// The kept offer of `releaseId`, taken out of the service, which keeps none
// from here on: `nothingKept` when there is none, kOfferMismatch when it
// names no release or another one.
Result<CheckedOffer> takeOfferFor(Service& service, std::string_view releaseId,
                                  std::string_view nothingKept) {
  // The offer leaves the service before the identifier is compared, so asking for the wrong
  // release also uses it up and a new check is needed.
  auto taken = ServiceAccess::take(service);
  if (!taken) {
    return taken.error();
  }
  if (!*taken) {
    return fail(std::string(nothingKept));
  }
  if (!(*taken)->claims.release || (*taken)->claims.release->releaseId != releaseId) {
    return fail(std::string(kOfferMismatch));
  }
  return std::move(**taken);
}

// The offer asked for and verified afresh; it must name the kept release unchanged.
Result<Claims> fetchSameOffer(const Config& config, const OperationContext& context,
                              const Release& kept) {
  auto fresh = fetchOffer(config, context);
  if (!fresh) {
    return fresh.error();
  }
  if (auto same = sameRelease(*fresh, kept); !same) {
    return same.error();
  }
  return fresh;
}

// The kept package verified once more, inside the offer's window on both
// sides: an expired offer costs no verification, and one that expires while
// the file is checked is still refused.
Result<void> verifyWithinWindow(const Config& config, const Release& kept,
                                const PreparedPackage& package, const Claims& fresh,
                                const OperationContext& context) {
  if (auto window = checkOfferWindow(fresh, context.updatesFolder, context.clock); !window) {
    return window.error();
  }
  if (auto verified = verifyPackage(config, kept, package.handle, context.trust); !verified) {
    return verified.error();
  }
  return checkOfferWindow(fresh, context.updatesFolder, context.clock);
}

}  // namespace

Result<UpdateStatus> checkOperation(Service& service, const Config& config,
                                    const OperationContext& context) {
  // Decided before the lock, so an unaccepted configuration gets its answer even during a running
  // operation, and a kept offer stays where it is.
  if (!configAccepted(config, kArchitecture, context.runningVersion)) {
    return buildStatus(UpdateState::Unconfigured, config, context, std::nullopt);
  }
  return underOperationLock(service, [&]() -> Result<UpdateStatus> {
    auto old = ServiceAccess::take(service);
    if (!old) {
      return old.error();
    }
    // Dropped before the network is used: if the fetch fails, no outdated offer remains to be
    // prepared or started.
    discard(*old);
    auto claims = fetchOffer(config, context);
    if (!claims) {
      return claims.error();
    }
    // Built before the claims are moved into the service below, since it copies the release out of
    // them.
    UpdateStatus status =
        buildStatus(claims->release ? UpdateState::Available : UpdateState::Current, config,
                    context, claims->release);
    if (auto kept = ServiceAccess::keep(service, CheckedOffer{std::move(claims).value(), {}});
        !kept) {
      return kept.error();
    }
    return status;
  });
}

Result<UpdateStatus> prepareOperation(Service& service, const Config& config,
                                      const OperationContext& context, std::string_view releaseId,
                                      ProgressClock& clock, const ProgressSink& progress) {
  if (!configAccepted(config, kArchitecture, context.runningVersion)) {
    return buildStatus(UpdateState::Unconfigured, config, context, std::nullopt);
  }
  if (!installationAllowed(config, context.runningVersion, context.portable)) {
    return fail(std::string(kInstallationLocked));
  }
  return underOperationLock(service, [&]() -> Result<UpdateStatus> {
    // An earlier prepare's package goes when this operation ends.
    auto previous = takeOfferFor(service, releaseId, kCheckFirst);
    if (!previous) {
      return previous.error();
    }
    // A copy, used as the reference for the fresh offer, the download and the final status.
    const Release kept = *previous->claims.release;
    auto fresh = fetchSameOffer(config, context, kept);
    if (!fresh) {
      return fresh.error();
    }
    auto package =
        downloadPackage(config, kept, context.updatesFolder, clock, progress, context.trust);
    if (!package) {
      return package.error();
    }
    // The download may outlast the offer, so the window is tested again afterwards; on failure the
    // package is not handed to the service.
    if (auto window = checkOfferWindow(*fresh, context.updatesFolder, context.clock); !window) {
      return window.error();
    }
    UpdateStatus status = buildStatus(UpdateState::Ready, config, context, kept);
    // The fresh claims replace the earlier ones, so the package is kept together with the offer
    // that was valid when it was downloaded.
    if (auto stored = ServiceAccess::keep(
            service, CheckedOffer{std::move(fresh).value(), std::move(package).value()});
        !stored) {
      return stored.error();
    }
    return status;
  });
}

Result<void> startOperation(Service& service, const Config& config, const OperationContext& context,
                            std::string_view releaseId, void* ownerWindow,
                            const InstallerStartFunction& installer) {
  if (!installationAllowed(config, context.runningVersion, context.portable)) {
    return fail(std::string(kInstallationLocked));
  }
  return underOperationLock(service, [&]() -> Result<void> {
    auto offer = takeOfferFor(service, releaseId, kNothingReady);
    if (!offer) {
      return offer.error();
    }
    const Release kept = *offer->claims.release;
    // After a check alone the kept offer has no package, so starting needs a completed prepare in
    // between.
    if (!offer->package) {
      return fail(std::string(kDownloadFirst));
    }
    PreparedPackage& package = *offer->package;
    auto fresh = fetchSameOffer(config, context, kept);
    if (!fresh) {
      return fresh.error();
    }
    // Comes after the fresh fetch because the window tested is that of the new claims, not of
    // those kept since prepare.
    if (auto verified = verifyWithinWindow(config, kept, package, *fresh, context); !verified) {
      return verified.error();
    }
    // The installer is started from the path: it must still be the file verified.
    if (auto same = package.handle.ensureUnchanged(); !same) {
      return same.error();
    }
    // The fresh offer's expiry goes along with the path, so the starting function knows how long
    // the offer holds.
    if (auto started = installer(config.packageKind, ownerWindow, package.path.string(), kept.url,
                                 static_cast<std::int64_t>(fresh->exp));
        !started) {
      return started.error();
    }
    // Reached only when the installer has been started, so a mark stands for a started
    // installation and not for a mere download.
    markStarted(package.folder.path(), kept.version);
    package.folder.keep();
    package.handle.close();
    return {};
  });
}

void removeFinishedInstallations(Service& service, const std::filesystem::path& updatesFolder,
                                 std::string_view runningVersion) {
  const auto running = parseVersion(runningVersion);
  if (!running) {
    return;
  }
  // The operation lock keeps the clean-up away from a folder that a running prepare or start is
  // using. If the lock is taken, the clean-up is simply skipped and the result dropped.
  static_cast<void>(underOperationLock(service, [&]() -> Result<void> {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(updatesFolder, error)) {
      const std::string name = entry.path().filename().string();
      // The link test is needed because is_directory follows links; without it, a link with a
      // matching name would be treated as a download folder.
      if (!name.starts_with(kDownloadFolderPrefix) || entry.is_symlink(error) ||
          !entry.is_directory(error)) {
        continue;
      }
      std::ifstream mark(entry.path() / std::string(kStartedVersionFile), std::ios::binary);
      std::ostringstream text;
      text << mark.rdbuf();
      const auto started = parseVersion(text.str());
      // The folder goes once the running version has reached the marked one. A mark for a newer
      // version means that installation has not taken effect yet, and a folder with a missing or
      // unreadable mark stays.
      if (mark && started && *started <= *running) {
        std::filesystem::remove_all(entry.path(), error);
      }
    }
    return {};
  }));
}

}  // namespace ravelin::updates
