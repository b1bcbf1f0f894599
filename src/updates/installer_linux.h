#pragma once
// The attachment gate and installer launcher of this platform: the package's
// origin goes into its extended attributes, the user confirms in a dialog owned
// by the main window, and the installer runs detached in its own session.
#include <functional>
#include <string>

#include "framework/confirm_dialog.h"
#include "updates/installer.h"
#include "updates/publisher.h"

namespace ravelin::updates {

// Asks the user, owned by a native window; true to run the file.
using AskUser = std::function<bool(void* ownerWindow, const framework::Question&)>;

class XattrAttachmentGate final : public AttachmentGate {
 public:
  explicit XattrAttachmentGate(AskUser ask) : ask_(std::move(ask)) {}
  HResult enterApartment() override { return kResultOk; }
  void leaveApartment() override {}
  CreatedCheck create() override;

 private:
  AskUser ask_;
};

class DetachedLauncher final : public InstallerLauncher {
 public:
  // `folder` holds the installer command; chosen by the build.
  explicit DetachedLauncher(std::string folder) : folder_(std::move(folder)) {}
  framework::Result<std::string> systemFolder() override;
  bool start(const std::vector<std::string>& argv, bool inheritOutput) override;

 private:
  std::string folder_;
};

// The installer start of this build; the installer command's folder and name are
// the build's choice, never a run-time setting.
struct PlatformInstallerStart {
  explicit PlatformInstallerStart(AskUser ask);
  PlatformInstallerStart(const PlatformInstallerStart&) = delete;
  PlatformInstallerStart& operator=(const PlatformInstallerStart&) = delete;

  XattrAttachmentGate gate;
  DetachedLauncher launcher;
  InstallerStart start;
};

}  // namespace ravelin::updates
