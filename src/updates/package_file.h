#pragma once
// The downloaded package as the checks see it: one read-only descriptor,
// taken right after the file was written, and the device and inode it was
// taken on. Every check reads through the descriptor and first makes sure
// the path still names that same file, so a package swapped on disk between
// two checks (or before the installer starts) is refused.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "framework/result.h"

namespace ravelin::updates {

inline constexpr std::string_view kPackageNotLockable =
    "Updatepaket konnte nicht gegen Änderungen gesperrt werden.";

class PackageFile {
 public:
  PackageFile() = default;
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&& other) noexcept;
  ~PackageFile();

  [[nodiscard]] int descriptor() const { return fd_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
  void close();

  // The path still names the file the descriptor holds; otherwise
  // kPackageNotLockable.
  [[nodiscard]] framework::Result<void> ensureUnchanged() const;

 private:
  friend framework::Result<PackageFile> lockPackageFile(const std::filesystem::path& path,
                                                        bool executable);
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::filesystem::path path_;
};

// Read-only, never following a link. The file is also made read-only for its
// owner, so that nothing of ours opens it for writing by accident; a package
// that is its own installer (`executable`) keeps the right to run for its owner.
framework::Result<PackageFile> lockPackageFile(const std::filesystem::path& path,
                                               bool executable = false);

}  // namespace ravelin::updates
