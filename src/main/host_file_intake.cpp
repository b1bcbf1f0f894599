#include "main/host_file_intake.h"

#include <fcntl.h>
#include <sys/stat.h>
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

 private:
  int fd_;
};

framework::Error failWith(std::string_view text) {
  return framework::fail(std::string(text));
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

    // O_NONBLOCK: should the path be swapped for a FIFO after the check above,
    // the open still returns at once instead of hanging the main thread.
    const FileDescriptor fd(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
      return failWith(intake_text::kNotReadable);
    }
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

LoadResult takePending(Pending& pending) {
  std::vector<std::string> taken;
  {
    auto guard = pending.lock();
    if (guard.broken()) {
      return failWith(intake_text::kPendingLocked);
    }
    taken.swap(guard.paths());
  }
  return loadFiles(taken);
}

}  // namespace ravelin
