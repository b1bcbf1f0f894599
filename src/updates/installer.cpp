#include "updates/installer.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace ravelin::updates {
namespace {

using framework::fail;
using framework::Result;

// Linux keeps 15 characters of a thread's name.
constexpr const char* kInstallerThreadName = "vkz-win-install";

// Leaves the apartment on every path once it was entered.
class Apartment {
 public:
  explicit Apartment(AttachmentGate& gate) : gate_(gate) {}
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() { gate_.leaveApartment(); }

 private:
  AttachmentGate& gate_;
};

// Steps 2 to 4: the gate records the file and asks its policy (and the user).
// Returns the refusal's code, or nothing when the file may run.
std::optional<HResult> passGate(AttachmentGate& gate, const std::string& packagePath,
                                const std::string& sourceUrl, void* ownerWindow) {
  CreatedCheck created = gate.create();
  if (failed(created.result)) {
    return created.result;
  }
  if (!created.check) {
    return kResultOk;  // created without error, yet none returned
  }
  AttachmentCheck& check = *created.check;
  if (HResult r = check.setClientGuid(kAttachmentClientGuid); failed(r)) {
    return r;
  }
  if (HResult r = check.setClientTitle(kAttachmentClientTitle); failed(r)) {
    return r;
  }
  if (HResult r = check.setLocalPath(packagePath); failed(r)) {
    return r;
  }
  if (HResult r = check.setSource(sourceUrl); failed(r)) {
    return r;
  }
  if (HResult r = check.save(); failed(r)) {
    return r;
  }
  const HResult policy = check.checkPolicy();
  if (failed(policy)) {
    return policy;
  }
  if (policy == kResultFalse) {
    const PromptAnswer answer = check.prompt(ownerWindow);
    if (failed(answer.result)) {
      return answer.result;
    }
    if (!answer.execute) {
      return kResultCancelled;
    }
  }
  return std::nullopt;
}

}  // namespace

std::int64_t systemSeconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::seconds>(since).count();
}

std::string gateRefusal(HResult result) {
  char hex[9];
  (void)std::snprintf(hex, sizeof hex, "%08X",
                      static_cast<unsigned>(static_cast<std::uint32_t>(result)));
  return std::string("Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x") + hex +
         "). Die App bleibt geöffnet.";
}

Result<void> promptAndRunMsiexec(InstallerStart& start, const std::string& packagePath,
                                 const std::string& sourceUrl, std::int64_t expiry,
                                 void* ownerWindow) {
  if (failed(start.gate.enterApartment())) {
    return fail("Windows-Anwendungsschutz konnte nicht initialisiert werden.");
  }
  const Apartment apartment(start.gate);

  // A failed step is reported once the gate's object is released (it lives in passGate).
  if (const auto refusal = passGate(start.gate, packagePath, sourceUrl, ownerWindow)) {
    return fail(gateRefusal(*refusal));
  }

  const std::int64_t now = start.now();
  if (now < 0) {
    return fail(std::string(kClockInvalid));
  }
  // The user may have looked at the prompt for long: the offer must still hold.
  if (now >= expiry) {
    return fail("Das Updateangebot ist inzwischen abgelaufen. Bitte erneut nach Updates suchen.");
  }

  const Result<std::string> folder = start.launcher.systemFolder();
  if (!folder) {
    return fail("Windows-Systempfad ist ungültig.");
  }
  const std::vector<std::string> argv{*folder + "/" + start.installerCommand, "/i", packagePath,
                                      "/norestart"};
  if (!start.launcher.start(argv, true)) {
    return fail("Windows Installer konnte nicht gestartet werden.");
  }
  return {};
}

Result<void> startMsiInstallerThread(InstallerStart& start, void* ownerWindow,
                                     const std::string& packagePath, const std::string& sourceUrl,
                                     std::int64_t expiry) {
  if (ownerWindow == nullptr) {
    return fail("Das App-Fenster für die Windows-Sicherheitsabfrage ist nicht verfügbar.");
  }
  std::optional<Result<void>> outcome;
  std::thread installer;
  try {
    installer = std::thread([&, path = packagePath, source = sourceUrl] {
      pthread_setname_np(pthread_self(), kInstallerThreadName);
      try {
        outcome.emplace(promptAndRunMsiexec(start, path, source, expiry, ownerWindow));
      } catch (...) {
        // Left empty: the thread ended with a fault, not a result.
      }
    });
  } catch (const std::system_error&) {
    return fail("Windows-Installerthread konnte nicht gestartet werden.");
  }
  installer.join();
  if (!outcome) {
    return fail("Windows-Installerstart wurde abgebrochen.");
  }
  return std::move(*outcome);
}

Result<void> launchInstaller(InstallerStart& start, const std::string& packageKind,
                             void* ownerWindow, const std::string& packagePath,
                             const std::string& sourceUrl, std::int64_t expiry) {
  if (packageKind == kPackageKindSignedMsi) {
    return startMsiInstallerThread(start, ownerWindow, packagePath, sourceUrl, expiry);
  }
  // The signed EXE is its own installer: no gate, no expiry check.
  if (packageKind != kPackageKindAuthenticode || !start.launcher.start({packagePath}, false)) {
    return fail("Geprüftes Installationsprogramm konnte nicht gestartet werden.");
  }
  return {};
}

}  // namespace ravelin::updates
