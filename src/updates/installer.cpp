#include "updates/installer.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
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

namespace {

// What the user would be told on each path of one kind's installer start.
struct InstallerTexts {
  const char* threadName;
  const char* noWindow;
  const char* threadNotStarted;
  const char* threadAborted;
  const char* gateNotReady;
  std::string (*refusal)(HResult);
  const char* notStarted;
};

std::string refusalText(const char* prefix, HResult result) {
  char hex[9];
  (void)std::snprintf(hex, sizeof hex, "%08X",
                      static_cast<unsigned>(static_cast<std::uint32_t>(result)));
  return std::string(prefix) + hex + "). Die App bleibt geöffnet.";
}

constexpr InstallerTexts kMsiTexts{
    kInstallerThreadName,
    "Das App-Fenster für die Windows-Sicherheitsabfrage ist nicht verfügbar.",
    "Windows-Installerthread konnte nicht gestartet werden.",
    "Windows-Installerstart wurde abgebrochen.",
    "Windows-Anwendungsschutz konnte nicht initialisiert werden.",
    &gateRefusal,
    "Windows Installer konnte nicht gestartet werden.",
};

// The Debian package's start says nothing of Windows.
constexpr InstallerTexts kDebTexts{
    "vkz-installer",
    "Das App-Fenster für die Sicherheitsabfrage ist nicht verfügbar.",
    "Installerthread konnte nicht gestartet werden.",
    "Installerstart wurde abgebrochen.",
    "Anwendungsschutz konnte nicht initialisiert werden.",
    &debGateRefusal,
    "Die Paketinstallation des Systems konnte nicht gestartet werden.",
};

constexpr const char* kOfferExpiredMeanwhile =
    "Das Updateangebot ist inzwischen abgelaufen. Bitte erneut nach Updates suchen.";

// Steps 1 to 7 of either kind: the gate, the user's answer, the expiry.
Result<void> passGateInTime(InstallerStart& start, const InstallerTexts& texts,
                            const std::string& packagePath, const std::string& sourceUrl,
                            std::int64_t expiry, void* ownerWindow,
                            const std::function<Result<void>()>& run) {
  if (failed(start.gate.enterApartment())) {
    return fail(texts.gateNotReady);
  }
  const Apartment apartment(start.gate);

  // A failed step is reported once the gate's object is released (it lives in passGate).
  if (const auto refusal = passGate(start.gate, packagePath, sourceUrl, ownerWindow)) {
    return fail(texts.refusal(*refusal));
  }

  const std::int64_t now = start.now();
  if (now < 0) {
    return fail(std::string(kClockInvalid));
  }
  // The user may have looked at the prompt for long: the offer must still hold.
  if (now >= expiry) {
    return fail(kOfferExpiredMeanwhile);
  }
  return run();
}

// The installer thread of either kind, waited for.
Result<void> onInstallerThread(const InstallerTexts& texts, void* ownerWindow,
                               const std::function<Result<void>()>& body) {
  if (ownerWindow == nullptr) {
    return fail(texts.noWindow);
  }
  std::optional<Result<void>> outcome;
  std::thread installer;
  try {
    installer = std::thread([&] {
      pthread_setname_np(pthread_self(), texts.threadName);
      try {
        outcome.emplace(body());
      } catch (...) {
        // Left empty: the thread ended with a fault, not a result.
      }
    });
  } catch (const std::system_error&) {
    return fail(texts.threadNotStarted);
  }
  installer.join();
  if (!outcome) {
    return fail(texts.threadAborted);
  }
  return std::move(*outcome);
}

}  // namespace

std::string gateRefusal(HResult result) {
  return refusalText("Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x", result);
}

std::string debGateRefusal(HResult result) {
  return refusalText("Der Installerstart wurde abgebrochen oder nicht bestätigt (0x", result);
}

std::vector<std::string> debInstallerCommand(const std::string& pkexec) {
  // apt may add what the package needs, never remove anything for it.
  // The shell runs pkexec ($0) with the rest and waits: it is no exec.
  constexpr const char* kWaitFor = R"("$0" "$@"; exit $?)";
  return {"/bin/sh", "-c", kWaitFor, pkexec, "/usr/bin/apt-get", "install", "--yes", "--no-remove"};
}

Result<void> promptAndRunMsiexec(InstallerStart& start, const std::string& packagePath,
                                 const std::string& sourceUrl, std::int64_t expiry,
                                 void* ownerWindow) {
  return passGateInTime(
      start, kMsiTexts, packagePath, sourceUrl, expiry, ownerWindow, [&]() -> Result<void> {
        const Result<std::string> folder = start.launcher.systemFolder();
        if (!folder) {
          return fail("Windows-Systempfad ist ungültig.");
        }
        const std::vector<std::string> argv{*folder + "/" + start.installerCommand, "/i",
                                            packagePath, "/norestart"};
        if (!start.launcher.start(argv, true)) {
          return fail(kMsiTexts.notStarted);
        }
        return {};
      });
}

Result<void> startMsiInstallerThread(InstallerStart& start, void* ownerWindow,
                                     const std::string& packagePath, const std::string& sourceUrl,
                                     std::int64_t expiry) {
  return onInstallerThread(kMsiTexts, ownerWindow, [&, path = packagePath, source = sourceUrl] {
    return promptAndRunMsiexec(start, path, source, expiry, ownerWindow);
  });
}

Result<void> startDebInstallerThread(InstallerStart& start, void* ownerWindow,
                                     const std::string& packagePath, const std::string& sourceUrl,
                                     std::int64_t expiry) {
  return onInstallerThread(kDebTexts, ownerWindow, [&, path = packagePath, source = sourceUrl] {
    return passGateInTime(
        start, kDebTexts, path, source, expiry, ownerWindow, [&]() -> Result<void> {
          std::vector<std::string> argv = start.packageInstaller;
          argv.push_back(path);
          if (start.packageInstaller.empty() || !start.launcher.start(argv, true)) {
            return fail(kDebTexts.notStarted);
          }
          return {};
        });
  });
}

Result<void> launchInstaller(InstallerStart& start, const std::string& packageKind,
                             void* ownerWindow, const std::string& packagePath,
                             const std::string& sourceUrl, std::int64_t expiry) {
  if (packageKind == kPackageKindSignedMsi) {
    return startMsiInstallerThread(start, ownerWindow, packagePath, sourceUrl, expiry);
  }
  if (packageKind == kPackageKindSignedDeb) {
    return startDebInstallerThread(start, ownerWindow, packagePath, sourceUrl, expiry);
  }
  // The signed EXE is its own installer: no gate, no expiry check.
  if (packageKind != kPackageKindAuthenticode || !start.launcher.start({packagePath}, false)) {
    return fail("Geprüftes Installationsprogramm konnte nicht gestartet werden.");
  }
  return {};
}

}  // namespace ravelin::updates
