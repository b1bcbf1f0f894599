#pragma once
// Portable mode: a file named "portable-mode" beside the executable keeps the
// webview's data (and the update service's) below the executable's folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "framework/result.h"

namespace ravelin {

inline constexpr std::string_view kPortableMarker = "portable-mode";
inline constexpr std::string_view kWebviewDataFolder = "data/webview";
inline constexpr std::string_view kWebviewDataVariable = "WEBVIEW2_USER_DATA_FOLDER";
inline constexpr std::string_view kPortableFolderNotWritable =
    "Der portable Ordner ist nicht beschreibbar. Bitte das ZIP vollständig in einen "
    "beschreibbaren lokalen Ordner entpacken.";
inline constexpr std::string_view kWebviewVariableNotSet =
    "the webview data folder variable could not be set";

// What start-up decides by: the folder failure is the user's to mend.
enum class PortableFailure { FolderNotWritable = 1, VariableNotSet };

// The executable's folder in canonical form, when the marker is a file there.
// Computed afresh on every call; every error means no portable root.
std::optional<std::filesystem::path> portableRoot();
std::optional<std::filesystem::path> portableRootFor(const std::filesystem::path& executable);

// Outside portable mode: nothing, and nothing happens. In portable mode: the
// webview data folder, created, and named by the environment variable.
// Failures: FolderNotWritable with kPortableFolderNotWritable (shown to the
// user, exit 0) or VariableNotSet with kWebviewVariableNotSet (exit 101).
framework::Result<std::optional<std::filesystem::path>> enablePortableMode();
framework::Result<std::optional<std::filesystem::path>> enablePortableModeFor(
    const std::filesystem::path& executable);

}  // namespace ravelin
