#pragma once
// The update service: one instance for the life of the process, holding the
// last verified offer (and, after a prepare, its verified package) between
// the three steps check, prepare and start. Every step fetches and verifies
// the offer afresh and consumes what the step before kept.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "updates/contract.h"
#include "updates/download.h"
#include "updates/tokens.h"

namespace ravelin::updates {

inline constexpr std::string_view kAppDataUnavailable =
    "Anwendungsdatenverzeichnis ist nicht verfügbar.";
inline constexpr std::string_view kStartTaskFailed = "Update konnte nicht gestartet werden.";
inline constexpr std::string_view kCheckTaskFailed =
    "Updateprüfung konnte nicht abgeschlossen werden.";
inline constexpr std::string_view kNoMainWindow = "App-Fenster ist nicht verfügbar.";
inline constexpr std::string_view kNoWindowHandle =
    "App-Fenster für die Windows-Sicherheitsabfrage ist nicht verfügbar.";
inline constexpr std::string_view kOperationRunning = "Eine Updateoperation läuft bereits.";
inline constexpr std::string_view kStateUnavailable = "Updatezustand ist nicht verfügbar.";
inline constexpr std::string_view kInstallationLocked =
    "Updateinstallationen sind bis zur Freigabe des Windows-Herausgebers gesperrt.";
inline constexpr std::string_view kCheckFirst = "Bitte zuerst nach Updates suchen.";
inline constexpr std::string_view kNothingReady = "Es liegt kein geprüftes Update bereit.";
inline constexpr std::string_view kOfferMismatch = "Updateangebot stimmt nicht überein.";
inline constexpr std::string_view kDownloadFirst =
    "Das Update muss erst heruntergeladen und geprüft werden.";
inline constexpr std::string_view kOfferChanged =
    "Das Updateangebot hat sich geändert. Bitte erneut nach Updates suchen.";
inline constexpr std::string_view kOfferExpired =
    "Das Updateangebot ist abgelaufen oder überholt. Bitte erneut prüfen.";
inline constexpr std::string_view kConfigNotReleased = "Updatekonfiguration ist nicht freigegeben.";
inline constexpr std::string_view kUpdateAddressInvalid = "Updateadresse ist ungültig.";
inline constexpr std::string_view kAnswerInvalid = "Updateantwort ist ungültig.";

struct CheckedOffer {
  Claims claims;
  std::optional<PreparedPackage> package;
};

// Starts the verified package's installer (package kind, owner window,
// package path, download address, offer expiry); on success the program ends.
using InstallerStartFunction = std::function<framework::Result<void>(
    const std::string& packageKind, void* ownerWindow, const std::string& packagePath,
    const std::string& sourceUrl, std::int64_t expiry)>;

class Service {
 public:
  Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

 private:
  friend class OperationGuard;
  friend class ServiceAccess;
  // Guards nothing but the right to run an operation; only ever tried.
  std::mutex operation_;
  std::mutex state_;
  std::optional<CheckedOffer> kept_;
  // Set when an operation ended by an exception while holding a lock: the
  // lock counts as broken until the program restarts.
  bool operationBroken_ = false;
  bool stateBroken_ = false;
};

// Seconds since 1970-01-01 UTC; negative when the clock lies before it.
using OperationClock = std::function<std::int64_t()>;
std::int64_t systemClockSeconds();

// What every operation needs besides the service and the configuration.
struct OperationContext {
  std::string runningVersion;
  bool portable = false;
  std::filesystem::path updatesFolder;
  UpdateTrust trust;
  OperationClock clock = systemClockSeconds;  // tests move it on
};

// Written into the download folder of a started installation: the version
// it installs. The folder stays for the installer.
inline constexpr std::string_view kStartedVersionFile = "started-version";

enum class UpdateState { Unconfigured, Idle, Current, Available, Ready };

struct UpdateStatus {
  UpdateState state = UpdateState::Idle;
  std::string currentVersion;
  std::optional<Release> offer;
  bool installationEnabled = false;
  std::string verificationKind;
  bool portable = false;
};

UpdateStatus buildStatus(UpdateState state, const Config& config, const OperationContext& context,
                         const std::optional<Release>& offer);
// The record as JSON, keys in their fixed order.
nlohmann::ordered_json statusJson(const UpdateStatus& status);

// portableRoot/"data/updates-v1", or the local data folder ($XDG_DATA_HOME,
// else $HOME/.local/share) with the application identifier and "updates-v1".
framework::Result<std::filesystem::path> updatesDirectory(
    const std::optional<std::filesystem::path>& portableRoot, std::string_view identifier);

framework::Result<UpdateStatus> readUpdateStatus(const Config& config,
                                                 const OperationContext& context);
framework::Result<UpdateStatus> checkOperation(Service& service, const Config& config,
                                               const OperationContext& context);
framework::Result<UpdateStatus> prepareOperation(Service& service, const Config& config,
                                                 const OperationContext& context,
                                                 std::string_view releaseId, ProgressClock& clock,
                                                 const ProgressSink& progress);
framework::Result<void> startOperation(Service& service, const Config& config,
                                       const OperationContext& context, std::string_view releaseId,
                                       void* ownerWindow, const InstallerStartFunction& installer);

framework::Result<Claims> fetchOffer(const Config& config, const OperationContext& context);
framework::Result<void> sameRelease(const Claims& fresh, const Release& kept);
framework::Result<void> checkOfferWindow(const Claims& claims,
                                         const std::filesystem::path& updatesFolder,
                                         const OperationClock& clock = systemClockSeconds);

// Removes the download folders of started installations whose version the
// running program has reached; the others stay. Runs under the operation
// lock; a running operation leaves everything for the next start.
void removeFinishedInstallations(Service& service, const std::filesystem::path& updatesFolder,
                                 std::string_view runningVersion);

}  // namespace ravelin::updates
