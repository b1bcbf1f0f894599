#include "main/portable.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "framework/paths.h"

namespace ravelin {
namespace {

std::optional<std::filesystem::path> executablePath() {
  std::error_code error;
  // The kernel keeps this link to the running binary, so the result does not depend on argv[0] or
  // the working directory.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::optional<std::filesystem::path> portableRootFor(const std::filesystem::path& executable) {
  const std::filesystem::path parent = executable.parent_path();
  if (parent.empty()) {
    return std::nullopt;
  }
  std::error_code error;
  // status() follows links, so a link to a file counts and a dangling one does not.
  const auto marker = std::filesystem::status(parent / kPortableMarker, error);
  if (error || !std::filesystem::exists(marker) || std::filesystem::is_directory(marker)) {
    return std::nullopt;
  }
  auto root = framework::simplifiedCanonicalPath(parent);
  if (!root) {
    return std::nullopt;
  }
  return std::move(root).value();
}

std::optional<std::filesystem::path> portableRoot() {
  const auto executable = executablePath();
  if (!executable) {
    return std::nullopt;
  }
  return portableRootFor(*executable);
}

framework::Result<std::optional<std::filesystem::path>> enablePortableModeFor(
    const std::filesystem::path& executable) {
  const auto root = portableRootFor(executable);
  if (!root) {
    // Not being portable is a success with an empty value, so callers have to tell it apart from
    // the failures below.
    return std::optional<std::filesystem::path>{};
  }
  const std::filesystem::path folder = *root / kWebviewDataFolder;
  std::error_code error;
  // Creates both levels of the folder as needed; one left by an earlier start is no error.
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    return framework::fail(PortableFailure::FolderNotWritable,
                           std::string(kPortableFolderNotWritable));
  }
  // Start-up calls this while the main thread is the only thread.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  if (setenv(std::string(kWebviewDataVariable).c_str(), folder.c_str(), 1) != 0) {
    return framework::fail(PortableFailure::VariableNotSet, std::string(kWebviewVariableNotSet));
  }
  return std::optional<std::filesystem::path>(folder);
}

framework::Result<std::optional<std::filesystem::path>> enablePortableMode() {
  const auto executable = executablePath();
  if (!executable) {
    return std::optional<std::filesystem::path>{};
  }
  return enablePortableModeFor(*executable);
}

}  // namespace ravelin
