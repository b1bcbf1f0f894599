#pragma once
// Starting a verified package: an EXE is started as it is; an MSI first passes the
// attachment gate (the origin recorded, the policy asked, the user's confirmation
// where the policy wants one) and is then handed to the installer command. The
// installer is started, never waited for.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/result.h"
#include "updates/contract.h"

namespace ravelin::updates {

// Result codes in the form the user's message shows them (eight hex digits).
using HResult = std::int32_t;
inline constexpr HResult kResultOk = 0;
inline constexpr HResult kResultFalse = 1;  // the policy asks for a prompt
inline constexpr HResult kResultCancelled = static_cast<HResult>(0x800704C7U);
inline constexpr HResult kResultFailed = static_cast<HResult>(0x80004005U);
inline constexpr HResult kResultAccessDenied = static_cast<HResult>(0x80070005U);

inline bool failed(HResult result) {
  return result < 0;
}

// The product's identity towards the gate; the id is fixed in the build.
inline constexpr const char* kAttachmentClientGuid = "{6B1F3C52-8E4A-4D7B-9A21-3C5E7F90D418}";
inline constexpr const char* kAttachmentClientTitle = "Ravelin";

struct PromptAnswer {
  HResult result = kResultOk;
  bool execute = false;  // the user chose to run the file
};

// One check of one file, in the order the caller must keep.
class AttachmentCheck {
 public:
  virtual ~AttachmentCheck() = default;
  virtual HResult setClientGuid(const std::string& guid) = 0;
  virtual HResult setClientTitle(const std::string& title) = 0;
  virtual HResult setLocalPath(const std::string& path) = 0;
  virtual HResult setSource(const std::string& url) = 0;
  virtual HResult save() = 0;
  virtual HResult checkPolicy() = 0;
  virtual PromptAnswer prompt(void* ownerWindow) = 0;
};

struct CreatedCheck {
  HResult result = kResultOk;
  std::unique_ptr<AttachmentCheck> check;  // may be absent although the result is ok
};

// The system's attachment policy as the installer thread sees it.
class AttachmentGate {
 public:
  virtual ~AttachmentGate() = default;
  virtual HResult enterApartment() = 0;
  virtual void leaveApartment() = 0;
  virtual CreatedCheck create() = 0;
};

// Starts programs detached from this process, in their own session.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // The system folder that holds the installer command, or an error.
  virtual framework::Result<std::string> systemFolder() = 0;
  // Starts `argv` (argv[0] the program) with the host's environment and working
  // folder, standard input on nothing, output and error inherited or on nothing.
  virtual bool start(const std::vector<std::string>& argv, bool inheritOutput) = 0;
};

// Seconds since 1970-01-01 UTC; negative when the clock lies before it.
using SecondsClock = std::int64_t (*)();
std::int64_t systemSeconds();

struct InstallerStart {
  AttachmentGate& gate;
  InstallerLauncher& launcher;
  SecondsClock now = systemSeconds;
  std::string installerCommand = "msiexec.exe";  // the file name inside the system folder
  // The system's package installation for a Debian package: the command
  // line that the package path completes.
  std::vector<std::string> packageInstaller;
};

// The command line that hands a Debian package to apt with the rights the
// user grants in the system's own authorisation dialog (`pkexec`). pkexec
// refuses a caller that has ended, so a shell of its own stays its parent
// while the program ends.
std::vector<std::string> debInstallerCommand(const std::string& pkexec);

framework::Result<void> launchInstaller(InstallerStart& start, const std::string& packageKind,
                                        void* ownerWindow, const std::string& packagePath,
                                        const std::string& sourceUrl, std::int64_t expiry);

framework::Result<void> startMsiInstallerThread(InstallerStart& start, void* ownerWindow,
                                                const std::string& packagePath,
                                                const std::string& sourceUrl, std::int64_t expiry);

framework::Result<void> promptAndRunMsiexec(InstallerStart& start, const std::string& packagePath,
                                            const std::string& sourceUrl, std::int64_t expiry,
                                            void* ownerWindow);

// The same road for a Debian package: its own thread, the gate and the
// user's question, the expiry, then the system's package installation.
framework::Result<void> startDebInstallerThread(InstallerStart& start, void* ownerWindow,
                                                const std::string& packagePath,
                                                const std::string& sourceUrl, std::int64_t expiry);

// "Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x800704C7). …"
std::string gateRefusal(HResult result);
// "Der Installerstart wurde abgebrochen oder nicht bestätigt (0x800704C7). …"
std::string debGateRefusal(HResult result);

}  // namespace ravelin::updates
