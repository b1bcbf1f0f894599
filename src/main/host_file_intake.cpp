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

CheckedFile::CheckedFile(int descriptor, const struct stat& checked, std::string fileName)
    : fd(descriptor),
      size(static_cast<std::uint64_t>(checked.st_size)),
      device(checked.st_dev),
      inode(checked.st_ino),
      modified(checked.st_mtim),
      name(std::move(fileName)) {}

CheckedFile::~CheckedFile() {
  if (fd >= 0) {
    ::close(fd);
  }
}

bool CheckedFile::unchanged() const {
  struct stat now {};
  return ::fstat(fd, &now) == 0 && static_cast<std::uint64_t>(now.st_size) == size &&
         now.st_mtim.tv_sec == modified.tv_sec && now.st_mtim.tv_nsec == modified.tv_nsec;
}

std::string nameOfPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return framework::toValidUtf8(lastComponent(path));
}

FileOutcome checkFile(const std::string& path) {
  const auto refuse = [](std::string name, std::string_view text) {
    return FileOutcome{std::move(name), nullptr, std::string(text)};
  };
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error || canonical.empty()) {
    return refuse(nameOfPath(path), intake_text::kUnreachable);
  }
  const std::string& resolved = canonical.native();
  std::string name = framework::toValidUtf8(lastComponent(resolved));
  if (!hasInvoiceExtension(lastComponent(resolved))) {
    return refuse(std::move(name), intake_text::kWrongType);
  }
  struct stat metadata {};
  if (::stat(resolved.c_str(), &metadata) != 0) {
    return refuse(std::move(name), intake_text::kNoMetadata);
  }
  // Anything but a regular file (folder, FIFO, socket, device) is refused
  // here and never opened: opening a FIFO would block.
  if (!S_ISREG(metadata.st_mode) || metadata.st_size < 0 ||
      static_cast<std::uint64_t>(metadata.st_size) > kFileBytes) {
    return refuse(std::move(name), intake_text::kNotRegularOrTooLarge);
  }
  auto opened = openChecked(resolved, metadata);
  if (!opened) {
    return refuse(std::move(name), opened.error().message);
  }
  // The size and time the page will be served are those of the descriptor.
  struct stat held {};
  if (::fstat(*opened, &held) != 0) {
    ::close(*opened);
    return refuse(std::move(name), intake_text::kNoMetadata);
  }
  auto file = std::make_shared<CheckedFile>(*opened, held, name);
  return FileOutcome{std::move(name), std::move(file), {}};
}

std::vector<FileOutcome> checkFiles(const std::vector<std::string>& paths) {
  std::vector<FileOutcome> outcomes;
  outcomes.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i < kBatchFiles) {
      outcomes.push_back(checkFile(paths[i]));
    } else {
      outcomes.push_back(
          FileOutcome{nameOfPath(paths[i]), nullptr, std::string(intake_text::kTooManyFiles)});
    }
  }
  return outcomes;
}

namespace {

Hand handOfPaths(std::vector<std::string> paths) {
  Hand hand;
  hand.reserve(paths.size());
  for (std::string& path : paths) {
    hand.push_back(PendingItem{std::move(path), nullptr, {}, {}});
  }
  return hand;
}

}  // namespace

bool queueLaunchPaths(Pending& pending, const std::vector<std::string>& argv) {
  std::vector<std::string> paths;
  if (argv.size() > 1) {
    const std::size_t count = std::min(argv.size() - 1, Pending::kMaxWaiting);
    paths.assign(argv.begin() + 1, argv.begin() + static_cast<std::ptrdiff_t>(count + 1));
  }
  auto guard = pending.lock();
  if (guard.broken()) {
    return false;
  }
  guard.hands().clear();
  if (!paths.empty()) {
    guard.hands().push_back(handOfPaths(std::move(paths)));
  }
  return true;
}

Queued queueHand(Pending& pending, Hand hand, bool first) {
  auto guard = pending.lock();
  if (guard.broken()) {
    return Queued::Broken;
  }
  if (hand.empty()) {
    return Queued::Added;
  }
  if (guard.waiting() + hand.size() > Pending::kMaxWaiting) {
    return Queued::Full;
  }
  if (first) {
    guard.hands().push_front(std::move(hand));
  } else {
    guard.hands().push_back(std::move(hand));
  }
  return Queued::Added;
}

void noteRefusedLaunch(Pending& pending) {
  // The user hears of it too: one line for however many launches came
  // while the list was full, beyond the bound (it holds no file).
  auto guard = pending.lock();
  if (guard.broken()) {
    return;
  }
  std::deque<Hand>& hands = guard.hands();
  const bool noted = !hands.empty() && hands.back().size() == 1 &&
                     hands.back().front().refusal == intake_text::kLaunchRefused;
  if (!noted) {
    hands.push_back(Hand{PendingItem{{}, nullptr, {}, std::string(intake_text::kLaunchRefused)}});
  }
}

Queued queueSecondLaunchPaths(Pending& pending, const std::vector<std::string>& argv,
                              const std::string& workingDirectory) {
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    if (!argument.empty() && argument.front() == '-') {
      continue;
    }
    if (argument.starts_with('/')) {
      paths.push_back(argument);
    } else {
      paths.push_back((std::filesystem::path(workingDirectory) / argument).native());
    }
  }
  return queueHand(pending, handOfPaths(std::move(paths)));
}

int receiveSecondLaunch(Pending& pending, HandOverTarget& target,
                        const std::vector<std::string>& argv, const std::string& workingDirectory) {
  Queued queued = Queued::Broken;
  try {
    queued = queueSecondLaunchPaths(pending, argv, workingDirectory);
    if (queued == Queued::Full) {
      noteRefusedLaunch(pending);
    }
  } catch (const std::exception&) {
    // The guard has marked the list broken; the page is still told below.
  }
  target.emitEvent("invoices-pending", "null");
  target.restoreAndFocusMainWindow();
  return queued == Queued::Added ? 0 : 1;
}

framework::Result<std::vector<Hand>> takePendingHands(Pending& pending) {
  std::vector<Hand> taken;
  auto guard = pending.lock();
  if (guard.broken()) {
    return failWith(intake_text::kPendingLocked);
  }
  std::deque<Hand>& hands = guard.hands();
  std::size_t files = 0;
  while (!hands.empty() && (taken.empty() || files + hands.front().size() <= kBatchFiles)) {
    files += hands.front().size();
    taken.push_back(std::move(hands.front()));
    hands.pop_front();
  }
  return taken;
}

std::vector<FileOutcome> checkHands(std::vector<Hand> hands) {
  std::vector<FileOutcome> outcomes;
  for (Hand& hand : hands) {
    std::size_t offered = 0;
    for (PendingItem& item : hand) {
      if (!item.refusal.empty()) {
        outcomes.push_back(FileOutcome{std::move(item.name), nullptr, std::move(item.refusal)});
        continue;
      }
      if (offered == kBatchFiles) {
        outcomes.push_back(FileOutcome{item.file ? item.file->name : nameOfPath(item.path), nullptr,
                                       std::string(intake_text::kTooManyFiles)});
        continue;
      }
      ++offered;
      if (item.file) {
        std::string name = item.file->name;
        outcomes.push_back(FileOutcome{std::move(name), std::move(item.file), {}});
      } else {
        outcomes.push_back(checkFile(item.path));
      }
    }
  }
  return outcomes;
}

}  // namespace ravelin
