#include "main/host_file_intake.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "framework/utf8.h"

namespace ravelin {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

framework::Error failWith(std::string_view text) {
  return framework::fail(std::string(text));
}

// openat2 with RESOLVE_NO_SYMLINKS refuses a link in any component; kernels
// older than 5.6 fall back to O_NOFOLLOW, which guards the last one only.
int openWithoutLinks(const std::string& path, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(static_cast<unsigned>(flags));
  how.resolve = static_cast<std::uint64_t>(RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
  while (true) {
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
      return static_cast<int>(fd);
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == ENOSYS || errno == EPERM) {
      break;
    }
    return -1;
  }
  return ::open(path.c_str(), flags);
}

std::string_view lastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// The text after the last dot; a name whose only dot is its first character
// (".xml") has none.
bool hasInvoiceExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view extension = name.substr(dot + 1);
  return equalsIgnoringAsciiCase(extension, "xml") || equalsIgnoringAsciiCase(extension, "pdf");
}

// Reads at most one byte beyond the file limit, so a file that grew after its
// size was checked is noticed without ever holding more than the limit + 1.
framework::Result<std::vector<std::uint8_t>> readBounded(int fd, std::uint64_t statedSize) {
  constexpr std::size_t kCap = kFileBytes + 1;
  constexpr std::size_t kMinGrowth = std::size_t{64} * 1024;
  std::vector<std::uint8_t> bytes(std::min<std::size_t>(statedSize + 1, kCap));
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (filled >= kCap) {
        break;
      }
      bytes.resize(std::min(std::max(filled * 2, kMinGrowth), kCap));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return failWith(intake_text::kReadError);
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

// Opens the checked path so that what is read is exactly the object that was
// checked: a path whose last component was swapped for a link is not followed,
// and any other swap (another inode, a FIFO, a grown file) is seen on the open
// descriptor itself. O_NONBLOCK keeps a FIFO put in its place from hanging the
// open. The canonical path has no links, so any link met on the way means the
// path changed after it was resolved.
framework::Result<int> openChecked(const std::string& resolved, const struct stat& checked) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int fd = openWithoutLinks(resolved, kFlags);
  if (fd < 0) {
    return failWith(intake_text::kNotReadable);
  }
  FileDescriptor owner(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    return failWith(intake_text::kNoMetadata);
  }
  if (!S_ISREG(opened.st_mode) || opened.st_size < 0 ||
      static_cast<std::uint64_t>(opened.st_size) > kFileBytes) {
    return failWith(intake_text::kNotRegularOrTooLarge);
  }
  if (opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
    return failWith(intake_text::kNotReadable);
  }
  // Reads block normally again; a regular file never waits anyway.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    return failWith(intake_text::kNotReadable);
  }
  return owner.release();
}

}  // namespace

LoadResult loadFiles(const std::vector<std::string>& paths) {
  if (paths.size() > kBatchFiles) {
    return failWith(intake_text::kTooManyFiles);
  }
  std::vector<PickedFile> files;
  files.reserve(paths.size());
  std::uint64_t total = 0;
  for (const std::string& path : paths) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error || canonical.empty()) {
      return failWith(intake_text::kUnreachable);
    }
    const std::string& resolved = canonical.native();
    const std::string_view name = lastComponent(resolved);
    if (!hasInvoiceExtension(name)) {
      return failWith(intake_text::kWrongType);
    }

    struct stat metadata {};
    if (::stat(resolved.c_str(), &metadata) != 0) {
      return failWith(intake_text::kNoMetadata);
    }
    // Anything but a regular file (folder, FIFO, socket, device) is refused
    // here and never opened: opening a FIFO would block.
    if (!S_ISREG(metadata.st_mode) || metadata.st_size < 0 ||
        static_cast<std::uint64_t>(metadata.st_size) > kFileBytes) {
      return failWith(intake_text::kNotRegularOrTooLarge);
    }

    auto opened = openChecked(resolved, metadata);
    if (!opened) {
      return framework::fail(opened.error());
    }
    const FileDescriptor fd(*opened);
    auto read = readBounded(fd.get(), static_cast<std::uint64_t>(metadata.st_size));
    if (!read) {
      return framework::fail(read.error());
    }
    std::vector<std::uint8_t>& bytes = *read;

    if (bytes.size() > kFileBytes) {
      return failWith(intake_text::kMemoryLimit);
    }
    total += bytes.size();
    if (total > kBatchBytes) {
      return failWith(intake_text::kMemoryLimit);
    }
    files.push_back(PickedFile{framework::toValidUtf8(name), std::move(bytes)});
  }
  return files;
}

bool queueLaunchPaths(Pending& pending, const std::vector<std::string>& argv) {
  std::vector<std::string> paths;
  if (argv.size() > 1) {
    const std::size_t count = std::min(argv.size() - 1, Pending::kMaxPaths);
    paths.assign(argv.begin() + 1, argv.begin() + static_cast<std::ptrdiff_t>(count + 1));
  }
  auto guard = pending.lock();
  if (guard.broken()) {
    return false;
  }
  guard.paths() = std::move(paths);
  return true;
}

std::size_t queueSecondLaunchPaths(Pending& pending, const std::vector<std::string>& argv,
                                   const std::string& workingDirectory) {
  auto guard = pending.lock();
  if (guard.broken()) {
    return 0;
  }
  std::vector<std::string>& paths = guard.paths();
  const std::size_t room = Pending::kMaxPaths - std::min(paths.size(), Pending::kMaxPaths);
  std::size_t added = 0;
  for (std::size_t i = 1; i < argv.size() && added < room; ++i) {
    const std::string& argument = argv[i];
    if (!argument.empty() && argument.front() == '-') {
      continue;
    }
    if (argument.starts_with('/')) {
      paths.push_back(argument);
    } else {
      paths.push_back((std::filesystem::path(workingDirectory) / argument).native());
    }
    ++added;
  }
  return added;
}

void receiveSecondLaunch(Pending& pending, HandOverTarget& target,
                         const std::vector<std::string>& argv,
                         const std::string& workingDirectory) {
  try {
    queueSecondLaunchPaths(pending, argv, workingDirectory);
  } catch (const std::exception&) {
    // The guard has marked the list broken; the page is still told below.
  }
  target.emitEvent("invoices-pending", "null");
  target.restoreAndFocusMainWindow();
}

framework::Result<std::vector<std::string>> takePendingPaths(Pending& pending) {
  std::vector<std::string> taken;
  auto guard = pending.lock();
  if (guard.broken()) {
    return failWith(intake_text::kPendingLocked);
  }
  taken.swap(guard.paths());
  return taken;
}

LoadResult takePending(Pending& pending) {
  auto taken = takePendingPaths(pending);
  if (!taken) {
    return framework::fail(taken.error());
  }
  return loadFiles(*taken);
}

}  // namespace ravelin
