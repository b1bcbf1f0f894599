#pragma once
// The installer start of this platform, owned by the main window's prompt.
// Apart from the update commands so that the installer's declarations and
// the update contract's stay in their own translation units.
#include <cstdint>
#include <functional>
#include <string>

#include "framework/app.h"
#include "framework/result.h"

namespace ravelin {

using InstallerStartCall = std::function<framework::Result<void>(
    const std::string& packageKind, void* ownerWindow, const std::string& packagePath,
    const std::string& sourceUrl, std::int64_t expiry)>;

InstallerStartCall platformInstallerStart(const framework::AppHandle& app);

}  // namespace ravelin
