#include "updates/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace ravelin::updates {

using framework::fail;
using framework::Result;

PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      path_(std::move(other.path_)) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
    path_ = std::move(other.path_);
  }
  return *this;
}

PackageFile::~PackageFile() {
  close();
}

void PackageFile::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Result<void> PackageFile::ensureUnchanged() const {
  struct stat held {};
  struct stat named {};
  // lstat does not follow a link, so a link put at the path fails the regular-file test even if it
  // points to the same inode.
  if (fd_ < 0 || fstat(fd_, &held) != 0 || lstat(path_.c_str(), &named) != 0 ||
      !S_ISREG(named.st_mode) || held.st_dev != device_ || held.st_ino != inode_ ||
      named.st_dev != device_ || named.st_ino != inode_) {
    return fail(std::string(kPackageNotLockable));
  }
  return {};
}

Result<PackageFile> lockPackageFile(const std::filesystem::path& path, bool executable) {
  PackageFile file;
  file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  struct stat info {};
  if (file.fd_ < 0 || fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
      fchmod(file.fd_, executable ? S_IRUSR | S_IXUSR : S_IRUSR) != 0) {
    return fail(std::string(kPackageNotLockable));
  }
  file.device_ = info.st_dev;
  file.inode_ = info.st_ino;
  file.path_ = path;
  return file;
}

}  // namespace ravelin::updates
