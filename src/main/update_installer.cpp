/*
 * Builds the call that launches an update's installer. PlatformInstallerStart gets a callback that
 * puts its questions to the user through askOnMainThread, and the returned function passes its
 * start member on to launchInstaller with the caller's arguments.
 */
#include "main/update_installer.h"

#include <memory>

#include "framework/confirm_dialog.h"
#include "updates/installer.h"
#include "updates/installer_linux.h"

namespace ravelin {

InstallerStartCall platformInstallerStart(const framework::AppHandle& app) {
  auto platform = std::make_shared<updates::PlatformInstallerStart>(
      [app](void* owner, const framework::Question& question) {
        return framework::askOnMainThread(app, owner, question);
      });
  // The lambda shares ownership of platform, so the object lives as long as a copy of the returned
  // call does.
  return
      [platform](const std::string& packageKind, void* ownerWindow, const std::string& packagePath,
                 const std::string& sourceUrl, std::int64_t expiry) {
        return updates::launchInstaller(platform->start, packageKind, ownerWindow, packagePath,
                                        sourceUrl, expiry);
      };
}

}  // namespace ravelin
