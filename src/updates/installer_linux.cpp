/*
 * Implements the attachment gate and the installer launcher for Linux. The gate's check stores the
 * source URL in an extended attribute of the package, reads it back as its policy and then has the
 * user asked; the launcher starts the installer with posix_spawn in a session of its own. Path and
 * source must be set before save, and save must precede checkPolicy, because the later calls work
 * on the stored strings. PlatformInstallerStart ties both to the InstallerStart that the shared
 * installer code uses.
 */
#include "updates/installer_linux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace ravelin::updates {
namespace {

constexpr HResult kInvalidArgument = static_cast<HResult>(0x80070057U);
// The longest system folder the installer start accepts, as on the origin platform.
constexpr std::size_t kMaxSystemFolder = 32768;

// An empty result stands for a missing attribute, a failed read and a value longer than 4096 bytes
// alike. As setSource reports an empty URL as an error, none of these matches a source that was
// accepted.
std::string readOrigin(const std::string& path) {
  std::string value(4096, '\0');
  const ssize_t length = getxattr(path.c_str(), kOriginUrlAttribute, value.data(), value.size());
  if (length < 0) {
    return {};
  }
  value.resize(static_cast<std::size_t>(length));
  return value;
}

class XattrAttachmentCheck final : public AttachmentCheck {
 public:
  explicit XattrAttachmentCheck(const AskUser& ask) : ask_(ask) {}

  HResult setClientGuid(const std::string& guid) override { return given(guid); }
  HResult setClientTitle(const std::string& title) override {
    title_ = title;
    return given(title);
  }
  HResult setLocalPath(const std::string& path) override {
    path_ = path;
    return given(path);
  }
  HResult setSource(const std::string& url) override {
    source_ = url;
    return given(url);
  }

  // Records where the file came from, as browsers do for their downloads.
  HResult save() override {
    // Flags of 0 create the attribute or replace an existing one. Where the file system refuses
    // it, the start is denied instead of going on without a recorded origin.
    if (setxattr(path_.c_str(), kOriginUrlAttribute, source_.data(), source_.size(), 0) != 0) {
      return kResultAccessDenied;
    }
    return kResultOk;
  }

  // A downloaded program is always confirmed by the user; a file whose recorded
  // origin is not the one just saved is refused outright.
  HResult checkPolicy() override {
    // A match still yields kResultFalse, not kResultOk, and that value is what makes passGate call
    // prompt.
    return readOrigin(path_) == source_ ? kResultFalse : kResultAccessDenied;
  }

  PromptAnswer prompt(void* ownerWindow) override {
    const std::string name = std::filesystem::path(path_).filename().string();
    const bool run = ask_(ownerWindow, {title_ + " – Sicherheitswarnung",
                                        "Möchten Sie das heruntergeladene Installationsprogramm „" +
                                            name + "“ ausführen?\n\nHerkunft: " + source_,
                                        "Ausführen", "Abbrechen"});
    // Declining is no error here: result stays ok and execute is false, which passGate turns into
    // kResultCancelled.
    return {kResultOk, run};
  }

 private:
  static HResult given(const std::string& value) {
    return value.empty() ? kInvalidArgument : kResultOk;
  }

  // Borrowed from the gate that created the check, so a check must not outlive its gate.
  const AskUser& ask_;
  std::string title_, path_, source_;
};

struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  // Initialised after `actions`, as members follow their declaration order. The destructor relies
  // on it to destroy only what was set up, and copying is barred because two owners would destroy
  // the same object twice.
  bool ready = posix_spawn_file_actions_init(&actions) == 0;
  SpawnActions() = default;
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ready) {
      posix_spawn_file_actions_destroy(&actions);
    }
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes{};
  bool ready = posix_spawnattr_init(&attributes) == 0;
  SpawnAttributes() = default;
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ready) {
      posix_spawnattr_destroy(&attributes);
    }
  }
};

}  // namespace

CreatedCheck XattrAttachmentGate::create() {
  return {kResultOk, std::make_unique<XattrAttachmentCheck>(ask_)};
}

// `start` holds references to gate and launcher, so it is usable only while this object lives.
PlatformInstallerStart::PlatformInstallerStart(AskUser ask)
    : gate(std::move(ask)),
      launcher(RAVELIN_INSTALLER_FOLDER),
      start{gate, launcher, systemSeconds, RAVELIN_INSTALLER_COMMAND,
            debInstallerCommand(RAVELIN_PACKAGE_INSTALLER)} {}

framework::Result<std::string> DetachedLauncher::systemFolder() {
  struct stat info {};
  // The text is tested before the disk is asked: the path must be absolute and at most 32767
  // characters long, and only then must stat find a directory.
  if (folder_.empty() || folder_.size() >= kMaxSystemFolder || folder_.front() != '/' ||
      stat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return framework::fail("system folder");
  }
  return folder_;
}

bool DetachedLauncher::start(const std::vector<std::string>& argv, bool inheritOutput) {
  // posix_spawn does not search PATH, so the program must be given by its absolute path.
  if (argv.empty() || argv.front().empty() || argv.front().front() != '/') {
    return false;
  }
  SpawnActions files;
  SpawnAttributes attributes;
  if (!files.ready || !attributes.ready) {
    return false;
  }
  // The file actions run in the child in the order added: descriptor 1 must be opened before 2 is
  // duplicated from it, and everything from 3 up is closed last.
  bool prepared =
      posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0) == 0;
  if (!inheritOutput) {
    prepared = prepared &&
               posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&files.actions, 1, 2) == 0;
  }
  // Nothing of this process but the standard handles reaches the installer.
  prepared = prepared && posix_spawn_file_actions_addclosefrom_np(&files.actions, 3) == 0;
  // Its own session: the installer outlives the program that started it.
  prepared = prepared && posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSID) == 0;
  if (!prepared) {
    return false;
  }
  // The pointers borrow the strings in argv, which outlive the call. The list needs one slot more
  // for the closing null: apt's eight words and the package path make nine arguments and ten
  // entries.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so 0 is success. The child is not waited for, and
  // true says nothing about how the installation ends.
  return posix_spawn(&child, args.front(), &files.actions, &attributes.attributes, args.data(),
                     environ) == 0;
}

}  // namespace ravelin::updates
