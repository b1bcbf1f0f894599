/*
 * Keeps locked temporary folders in a fixed table of slots that the owning objects, the exit hook
 * and the signal handler share. Creation makes and locks a folder, then publishes it in a free
 * slot; the object holds just the path and the slot index and reaches the descriptor through the
 * table. Whoever swaps a slot's folder descriptor for -1 takes over the removal, so the destructor
 * and the exit path do not both remove one folder. Folders whose process ended without cleaning up
 * are recognised later by name, owner, age and a free lock.
 */
#include "framework/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace ravelin::framework {
namespace {

constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The folders alive, for the removal at exit or on a fatal signal. A slot is
// published by storing its folder descriptor last.
struct Slot {
  // -1 marks a free slot; `base` and `name` count only while this is 0 or above.
  std::atomic<int> folder{-1};
  int base = -1;
  // A fixed buffer, because the signal handler reads it and must not depend on the heap.
  std::array<char, 64> name{};
};
constexpr std::size_t kSlots = 8;
std::array<Slot, kSlots> slots;
std::mutex slotsMutex;

// Only system calls from here to removeAll: a signal handler runs them.

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Works on the open descriptor, not on a path, so a rename of the folder meanwhile changes
// nothing. Eight passes bound the work when an entry cannot be removed or new ones keep appearing.
void emptyFolder(int folder, int depth) {
  // Removing while reading may skip entries: read again until nothing is left.
  for (int pass = 0; pass < 8; ++pass) {
    // The previous pass left the read position at the end; without the rewind the next one would
    // see an empty folder.
    if (lseek(folder, 0, SEEK_SET) != 0) {
      return;
    }
    bool sawAny = false;
    alignas(8) std::array<char, 4096> buffer{};
    long got = 0;
    while ((got = syscall(SYS_getdents64, folder, buffer.data(), buffer.size())) > 0) {
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
          continue;
        }
        sawAny = true;
        // Plain unlink is tried first, which also removes a link itself and not its target. EISDIR
        // is how Linux reports a directory, and only then does the code descend, at most 32 levels
        // deep.
        if (unlinkat(folder, name, 0) == 0 || errno != EISDIR || depth >= 32) {
          continue;
        }
        const int sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          (void)fchmod(sub, 0700);  // a child's read-only folder still goes
          emptyFolder(sub, depth + 1);
          close(sub);
        }
        unlinkat(folder, name, AT_REMOVEDIR);
      }
    }
    if (!sawAny) {
      return;
    }
  }
}

// Empties the folder held by `folder` and removes it where it is: at `name`
// below `base` when that is still it, else wherever it was moved to.
void removeFolder(int folder, int base, const char* name) {
  // Emptying comes first because a directory can be removed only once nothing is in it.
  emptyFolder(folder, 0);
  struct stat held {};
  struct stat there {};
  if (fstat(folder, &held) != 0) {
    return;
  }
  // Device and inode number must both match, so another folder that now bears the name is left
  // alone.
  if (fstatat(base, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, there)) {
    unlinkat(base, name, AT_REMOVEDIR);
    return;
  }
  // Moved away: the descriptor still knows where it is now.
  std::array<char, 32> link{"/proc/self/fd/"};
  // 14 is the length of "/proc/self/fd/". The digits come out lowest first and are copied
  // backwards: descriptor 27 is stored as 7, 2 and written as "/proc/self/fd/27". The test `count
  // == 0` makes descriptor 0 yield one digit.
  std::size_t at = 14;
  std::array<char, 12> digits{};
  std::size_t count = 0;
  for (auto v = static_cast<unsigned>(folder); count == 0 || v != 0; v /= 10) {
    digits[count++] = static_cast<char>('0' + v % 10);
  }
  while (count > 0) {
    link[at++] = digits[--count];
  }
  link[at] = '\0';
  std::array<char, 4096> now{};
  const ssize_t length = readlink(link.data(), now.data(), now.size() - 1);
  if (length > 0 && now[0] == '/') {
    now[static_cast<std::size_t>(length)] = '\0';
    // The path the kernel reports is checked against the held folder again before anything is
    // removed there.
    if (stat(now.data(), &there) == 0 && sameFile(held, there)) {
      rmdir(now.data());
    }
  }
}

// The descriptors stay open, as both callers run while the process is ending; the kernel then
// closes them and drops the locks.
void removeAll() {
  for (auto& slot : slots) {
    const int folder = slot.folder.exchange(-1);
    if (folder >= 0) {
      removeFolder(folder, slot.base, slot.name.data());
    }
  }
}

constexpr std::array kFatalSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The signal is blocked while its handler runs, so the raised one stays pending until the return
// and then ends the process by the default action. The parent thus sees a death by that signal,
// not a normal exit.
void onFatalSignal(int sig) {
  const int saved = errno;
  killConfinedChildren();
  removeAll();
  (void)signal(sig, SIG_DFL);
  errno = saved;
  (void)raise(sig);
}

void onExit() {
  killConfinedChildren();
  removeAll();
}

// Once: the removal at exit, and on the fatal signals the program leaves at
// their default (a handler of its own stays).
void installCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)std::atexit(onExit);
    for (const int sig : kFatalSignals) {
      struct sigaction current {};
      if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction handler {};
        handler.sa_handler = onFatalSignal;
        sigemptyset(&handler.sa_mask);
        // Blocks the other fatal signals during the handler, so a second one cannot interrupt a
        // removal halfway on the same thread.
        for (const int other : kFatalSignals) {
          sigaddset(&handler.sa_mask, other);
        }
        sigaction(sig, &handler, nullptr);
      }
    }
  });
}

std::optional<std::string> randomName(std::string_view prefix) {
  std::string name(prefix);
  // One draw of 16 bytes is normally enough; when too many are rejected, the loop draws again.
  // Byte 62 gives 62 % 62 = 0, an 'A'; byte 247 gives 61, a '9'; byte 250 is skipped.
  while (name.size() < prefix.size() + kRandomLength) {
    std::array<unsigned char, 16> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      return std::nullopt;
    }
    for (const unsigned char b : bytes) {
      // 248 is the largest multiple of 62 below 256: no letter is favoured.
      if (b < 248 && name.size() < prefix.size() + kRandomLength) {
        name.push_back(kAlphabet[b % kAlphabet.size()]);
      }
    }
  }
  return name;
}

bool isRunFolderName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomLength || !name.starts_with(prefix)) {
    return false;
  }
  return name.substr(prefix.size()).find_first_not_of(kAlphabet) == std::string_view::npos;
}

}  // namespace

Result<RunFolder> RunFolder::create(const std::filesystem::path& base, std::string_view prefix) {
  installCleanup();
  const auto none = [] { return fail(std::string()); };
  UniqueFd baseFd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!baseFd.valid()) {
    return none();
  }
  // A name that exists already is tried again with new letters.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto name = randomName(prefix);
    // The name must leave room for the closing zero in the slot's 64 characters, so a prefix may
    // have at most 57.
    if (!name || name->size() >= Slot{}.name.size()) {
      return none();
    }
    if (mkdirat(baseFd.get(), name->c_str(), 0700) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      return none();
    }
    UniqueFd folder(
        openat(baseFd.get(), name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The lock tells other processes that the folder is in use. Between mkdirat and this call it
    // is still unlocked, which is what the minimum age in removeStaleRunFolders allows for.
    if (!folder.valid() || flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
      unlinkat(baseFd.get(), name->c_str(), AT_REMOVEDIR);
      return none();
    }
    // Held until the return, so two threads creating folders cannot pick the same free slot.
    const std::lock_guard lock(slotsMutex);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      Slot& slot = slots[i];
      if (slot.folder.load() >= 0) {
        continue;
      }
      slot.base = baseFd.release();
      slot.name.fill('\0');
      std::copy(name->begin(), name->end(), slot.name.begin());
      // Last on purpose: the signal handler ignores a slot whose descriptor is -1, so it never
      // acts on a half-written base or name.
      slot.folder.store(folder.release());
      return RunFolder(base / *name, static_cast<int>(i));
    }
    // All eight slots are taken, so the new folder is removed again instead of living on without
    // cleanup.
    removeFolder(folder.get(), baseFd.get(), name->c_str());
    return none();
  }
  return none();
}

RunFolder::RunFolder(RunFolder&& other) noexcept
    : path_(std::move(other.path_)), slot_(other.slot_) {
  // The moved-from object no longer names a slot, so its destructor leaves the folder to the new
  // owner.
  other.slot_ = -1;
}

RunFolder::~RunFolder() {
  if (slot_ < 0) {
    return;
  }
  Slot& slot = slots[static_cast<std::size_t>(slot_)];
  // A result of -1 means removeAll has already claimed the folder, and nothing is left to do here.
  const int folder = slot.folder.exchange(-1);
  if (folder >= 0) {
    removeFolder(folder, slot.base, slot.name.data());
    close(folder);
    close(slot.base);
    slot.base = -1;
  }
}

bool RunFolder::writeNewFile(std::string_view name, std::string_view content) const {
  const std::string file(name);
  const int folder = slot_ < 0 ? -1 : slots[static_cast<std::size_t>(slot_)].folder.load();
  // O_EXCL makes an existing name a failure instead of overwriting it. For a moved-from object the
  // descriptor is -1, and opening a relative name fails.
  UniqueFd fd(
      openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    return false;
  }
  // A write may take only part of the content, so the rest is offered again. After a failure the
  // partial file stays until the folder is removed.
  while (!content.empty()) {
    const ssize_t n = write(fd.get(), content.data(), content.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a write error only at close, so its result counts. The release keeps
  // `fd` from closing the same number twice.
  return close(fd.release()) == 0;
}

UniqueFd RunFolder::openRegularFile(std::string_view name) const {
  const std::string file(name);
  const int folder = slot_ < 0 ? -1 : slots[static_cast<std::size_t>(slot_)].folder.load();
  UniqueFd fd(
      openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  // The type is checked on the opened descriptor, so the file judged is the one the caller reads.
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {};
  }
  return fd;
}

void removeStaleRunFolders(const std::filesystem::path& base, std::string_view prefix,
                           std::chrono::seconds minimumAge) {
  UniqueFd baseFd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!baseFd.valid()) {
    return;
  }
  // A descriptor of its own for the listing, closed on exec like every other.
  DIR* listing = fdopendir(fcntl(baseFd.get(), F_DUPFD_CLOEXEC, 0));
  if (listing == nullptr) {
    return;
  }
  // Names are collected before any removal, so the listing does not change while it is read.
  std::vector<std::string> names;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the stream is this function's own
  while (const dirent* entry = readdir(listing)) {
    if (isRunFolderName(entry->d_name, prefix)) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(listing);
  const std::time_t now = std::time(nullptr);
  for (const auto& name : names) {
    UniqueFd folder(
        openat(baseFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // The lock is tried last: taking it on a folder still being created would make the creator's
    // own attempt fail. A lock already held means that its program still runs.
    if (!folder.valid() || fstat(folder.get(), &info) != 0 || info.st_uid != getuid() ||
        now - info.st_ctime < minimumAge.count() || flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    removeFolder(folder.get(), baseFd.get(), name.c_str());
  }
}

}  // namespace ravelin::framework
