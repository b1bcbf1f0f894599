#include "framework/confined_process.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <mutex>

namespace ravelin::framework {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the system-call filter knows x86-64 and AArch64 only"
#endif

// ---- Landlock (the kernel's values; the C library's headers may be older) ----

constexpr std::uint64_t kFsExecute = 1ULL << 0;
constexpr std::uint64_t kFsWriteFile = 1ULL << 1;
constexpr std::uint64_t kFsReadFile = 1ULL << 2;
constexpr std::uint64_t kFsReadDir = 1ULL << 3;
constexpr std::uint64_t kFsAbi1 = (1ULL << 13) - 1;  // execute .. make symlink
constexpr std::uint64_t kFsRefer = 1ULL << 13;       // ABI 2
constexpr std::uint64_t kFsTruncate = 1ULL << 14;    // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;    // ABI 5
// The rights a rule on a file (not a folder) may carry.
constexpr std::uint64_t kFsFileRights =
    kFsExecute | kFsWriteFile | kFsReadFile | kFsTruncate | kFsIoctlDev;
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;         // ABI 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;      // ABI 4
constexpr std::uint64_t kScopeAbstractUnix = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;        // ABI 6

struct LandlockRuleset {
  std::uint64_t handledFs = 0;
  std::uint64_t handledNet = 0;
  std::uint64_t scoped = 0;
};

long landlockCreate(const LandlockRuleset* attr, std::size_t size, std::uint32_t flags) {
  return syscall(SYS_landlock_create_ruleset, attr, size, flags);
}

std::uint64_t handledFsRights(int abi) {
  std::uint64_t rights = kFsAbi1;
  if (abi >= 2) {
    rights |= kFsRefer;
  }
  if (abi >= 3) {
    rights |= kFsTruncate;
  }
  if (abi >= 5) {
    rights |= kFsIoctlDev;
  }
  return rights;
}

std::atomic<bool> landlockForTests{true};

// Said once per process for each mechanism the kernel lacks.
void sayOnce(std::once_flag& flag, const char* text) {
  std::call_once(flag, [text] { std::cerr << text << '\n'; });
}
std::once_flag noLandlock;
// Where the kernel has no Landlock: mount, user, pid, network and IPC
// namespaces of their own through Debian's bubblewrap (never looked up).
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
std::once_flag noLandlockNet;
std::once_flag noLandlockScope;

// The system's folders: read and run. Devices: the few every runtime opens.
constexpr std::array kSystemFolders = {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin"};
// Of /proc only what describes the machine; the child's own folder there is
// added in the child (another process's, the host's above all, stays shut).
constexpr std::array kSystemReadOnly = {
    "/etc",       "/sys",         "/proc/meminfo",     "/proc/cpuinfo",
    "/proc/stat", "/proc/sys",    "/proc/filesystems", "/proc/version",
    "/dev/zero",  "/dev/urandom", "/dev/random"};

bool addRule(int ruleset, int fd, std::uint64_t rights) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return false;
  }
  landlock_path_beneath_attr rule{};
  rule.allowed_access = S_ISDIR(info.st_mode) ? rights : (rights & kFsFileRights);
  rule.parent_fd = fd;
  return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

// A path that is not there needs no rule: whatever uses it fails on its own.
bool addPathRule(int ruleset, const std::filesystem::path& path, std::uint64_t rights) {
  UniqueFd fd(open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) {
    return errno == ENOENT;
  }
  return addRule(ruleset, fd.get(), rights);
}

// The rule set the child enters; an invalid descriptor without Landlock.
Result<UniqueFd> buildRuleset(const ConfinedCommand& command) {
  const int abi = landlockAbi();
  if (abi < 1) {
    if (access(kBubblewrap, X_OK) == 0) {
      sayOnce(noLandlock,
              "Landlock fehlt im Kernel: Hilfsprogramme laufen in eigenen Namensräumen "
              "(bubblewrap).");
    } else {
      sayOnce(noLandlock,
              "Landlock fehlt im Kernel und bubblewrap ist nicht installiert: Hilfsprogramme "
              "laufen ohne Dateisystembeschränkung, die übrigen Schranken gelten.");
    }
    return UniqueFd();
  }
  LandlockRuleset attr;
  attr.handledFs = handledFsRights(abi);
  std::size_t size = sizeof(std::uint64_t);
  if (abi >= 4) {
    attr.handledNet = kNetBindTcp | kNetConnectTcp;  // no rule: no TCP at all
    size = 2 * sizeof(std::uint64_t);
  } else {
    sayOnce(noLandlockNet,
            "Landlock ohne Netzregeln: Sockets bleiben durch den Systemaufruffilter gesperrt.");
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnix | kScopeSignal;
    size = sizeof(LandlockRuleset);
  } else {
    sayOnce(noLandlockScope,
            "Landlock ohne Bereichsgrenzen: Signale bleiben durch den Systemaufruffilter "
            "begrenzt.");
  }
  UniqueFd ruleset(static_cast<int>(landlockCreate(&attr, size, 0)));
  if (!ruleset.valid()) {
    return fail(ConfineStep::FileDomain, "Landlock rule set not created");
  }
  const std::uint64_t readRun = kFsReadFile | kFsReadDir | kFsExecute;
  bool added = true;
  for (const char* folder : kSystemFolders) {
    added = added && addPathRule(ruleset.get(), folder, readRun);
  }
  for (const char* folder : kSystemReadOnly) {
    added = added && addPathRule(ruleset.get(), folder, kFsReadFile | kFsReadDir);
  }
  added = added && addPathRule(ruleset.get(), "/dev/null",
                               kFsReadFile | kFsWriteFile | (attr.handledFs & kFsTruncate));
  for (const auto& path : command.readable) {
    added = added && addPathRule(ruleset.get(), path, readRun);
  }
  // The shared file may be opened again through /dev/fd/3.
  if (command.sharedDescriptor >= 0) {
    added = added && addRule(ruleset.get(), command.sharedDescriptor, kFsReadFile);
  }
  if (!command.writable.empty()) {
    UniqueFd writable(open(command.writable.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    added = added && writable.valid() &&
            addRule(ruleset.get(), writable.get(), attr.handledFs & ~kFsExecute);
  }
  if (!added) {
    return fail(ConfineStep::FileDomain, "Landlock rule not added");
  }
  return ruleset;
}

// ---- The system-call filter ----

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k) {
  return sock_filter{code, 0, 0, k};
}
constexpr sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t ifTrue,
                           std::uint8_t ifFalse) {
  return sock_filter{code, ifTrue, ifFalse, k};
}
constexpr std::uint32_t refuse(int error) {
  return SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error);
}
constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint16_t kLoad = BPF_LD | BPF_W | BPF_ABS;
constexpr std::uint16_t kReturn = BPF_RET | BPF_K;
constexpr std::uint16_t kIfEqual = BPF_JMP | BPF_JEQ | BPF_K;
constexpr std::uint32_t kArch = offsetof(seccomp_data, arch);
constexpr std::uint32_t kNr = offsetof(seccomp_data, nr);
// The low half of the first argument: clone's flags, the target of kill.
constexpr std::uint32_t kFirstArgument = offsetof(seccomp_data, args);

// The filter, with the child's own pid filled in after fork (the places
// listed in `ownPid` and `ownGroup`).
struct Filter {
  std::vector<sock_filter> code;
  std::vector<std::size_t> ownPid;
  std::vector<std::size_t> ownGroup;  // -pid
};

// `inOwnPidNamespace`: the program is pid 1 of a namespace of its own, which
// holds no other process to signal, so signals need no check of their target.
Filter buildFilter(bool inOwnPidNamespace) {
  Filter f;
  auto& c = f.code;
  const auto refuseCall = [&c](long nr, std::uint32_t answer) {
    c.push_back(jump(kIfEqual, static_cast<std::uint32_t>(nr), 0, 1));
    c.push_back(statement(kReturn, answer));
  };
  // A call whose first argument must name this process (or, with `group`,
  // its group or 0).
  const auto onlyToItself = [&](long nr, bool group) {
    c.push_back(jump(kIfEqual, static_cast<std::uint32_t>(nr), 0, group ? 6 : 4));
    c.push_back(statement(kLoad, kFirstArgument));
    if (group) {
      f.ownPid.push_back(c.size());
      c.push_back(jump(kIfEqual, 0, 3, 0));
      c.push_back(jump(kIfEqual, 0, 2, 0));  // 0: its own group
      f.ownGroup.push_back(c.size());
      c.push_back(jump(kIfEqual, 0, 1, 0));
    } else {
      f.ownPid.push_back(c.size());
      c.push_back(jump(kIfEqual, 0, 1, 0));
    }
    c.push_back(statement(kReturn, refuse(EPERM)));
    c.push_back(statement(kReturn, kAllow));
  };
  c.push_back(statement(kLoad, kArch));
  c.push_back(jump(kIfEqual, kAuditArch, 1, 0));
  c.push_back(statement(kReturn, SECCOMP_RET_KILL_PROCESS));
  c.push_back(statement(kLoad, kNr));
  c.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1));  // x32 calls
  c.push_back(statement(kReturn, refuse(EPERM)));
#if defined(__NR_fork)
  refuseCall(__NR_fork, refuse(EPERM));
#endif
#if defined(__NR_vfork)
  refuseCall(__NR_vfork, refuse(EPERM));
#endif
  // clone3 hides its flags behind a pointer; without it the C library falls
  // back to clone, whose flags the filter sees.
  refuseCall(__NR_clone3, refuse(ENOSYS));
  for (const long nr : {__NR_ptrace, __NR_process_vm_readv, __NR_process_vm_writev, __NR_pidfd_open,
                        __NR_pidfd_getfd, __NR_pidfd_send_signal, __NR_tkill, __NR_shmget,
                        __NR_io_uring_setup, __NR_io_uring_enter, __NR_io_uring_register}) {
    refuseCall(nr, refuse(EPERM));
  }
  refuseCall(__NR_socket, refuse(EACCES));
  if (!inOwnPidNamespace) {
    onlyToItself(__NR_kill, true);
    onlyToItself(__NR_tgkill, false);
    onlyToItself(__NR_rt_sigqueueinfo, false);
    onlyToItself(__NR_rt_tgsigqueueinfo, false);
  }
  // clone passes only with CLONE_THREAD: threads, not processes.
  c.push_back(jump(kIfEqual, __NR_clone, 1, 0));
  c.push_back(statement(kReturn, kAllow));
  c.push_back(statement(kLoad, kFirstArgument));
  c.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1));
  c.push_back(statement(kReturn, kAllow));
  c.push_back(statement(kReturn, refuse(EPERM)));
  return f;
}

// ---- bubblewrap, where the kernel has no Landlock ----

std::vector<std::string> bubblewrapArguments(const ConfinedCommand& command,
                                             const std::string& workingFolder, int filterFd) {
  std::vector<std::string> args = {
      kBubblewrap, "--unshare-all", "--die-with-parent", "--as-pid-1", "--proc", "/proc",
      "--dev",     "/dev",          "--ro-bind",         "/usr",       "/usr"};
  // Merged /usr: the top-level folders are links into it.
  for (const char* top : {"/lib", "/lib64", "/lib32", "/bin", "/sbin"}) {
    std::error_code missing;
    const auto status = std::filesystem::symlink_status(top, missing);
    if (missing || !std::filesystem::exists(status)) {
      continue;
    }
    if (std::filesystem::is_symlink(status)) {
      args.insert(args.end(),
                  {"--symlink", std::filesystem::read_symlink(top, missing).string(), top});
    } else {
      args.insert(args.end(), {"--ro-bind", top, top});
    }
  }
  args.insert(args.end(), {"--ro-bind", "/etc", "/etc", "--ro-bind-try", "/sys", "/sys"});
  for (const auto& path : command.readable) {
    args.insert(args.end(), {"--ro-bind-try", path.string(), path.string()});
  }
  if (!command.writable.empty()) {
    args.insert(args.end(), {"--bind", command.writable.string(), command.writable.string()});
  }
  args.insert(args.end(), {"--chdir", workingFolder, "--seccomp", std::to_string(filterFd), "--",
                           command.program.string()});
  args.insert(args.end(), command.arguments.begin(), command.arguments.end());
  return args;
}

// The filter as bubblewrap reads it: the instructions, nothing else.
UniqueFd filterAsFile(const Filter& filter) {
  UniqueFd file(static_cast<int>(syscall(SYS_memfd_create, "seccomp", MFD_CLOEXEC)));
  const auto* bytes = reinterpret_cast<const char*>(filter.code.data());
  std::size_t left = filter.code.size() * sizeof(sock_filter);
  while (file.valid() && left > 0) {
    const ssize_t n = write(file.get(), bytes, left);
    if (n <= 0) {
      return {};
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!file.valid() || lseek(file.get(), 0, SEEK_SET) != 0) {
    return {};
  }
  return file;
}

// ---- The children alive, for the kill at exit or on a fatal signal ----

constexpr std::size_t kChildSlots = 8;
std::array<std::atomic<pid_t>, kChildSlots> liveChildren{};

void remember(pid_t pid) {
  for (auto& slot : liveChildren) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) {
      return;
    }
  }
}

void forget(pid_t pid) {
  for (auto& slot : liveChildren) {
    pid_t held = pid;
    if (slot.compare_exchange_strong(held, 0)) {
      return;
    }
  }
}

// ---- The child ----

// Everything the child needs, prepared before fork: after it only
// async-signal-safe calls run.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workingFolder = nullptr;
  int input = -1;
  int output = -1;
  int nullDevice = -1;
  int shared = -1;
  int status = -1;
  int ruleset = -1;
  pid_t parent = 0;
  rlim_t dataLimit = RLIM_INFINITY;
  rlim_t addressSpaceLimit = RLIM_INFINITY;
  sock_filter* filter = nullptr;
  unsigned short filterLength = 0;
  const std::size_t* ownPid = nullptr;
  std::size_t ownPidCount = 0;
  const std::size_t* ownGroup = nullptr;
  std::size_t ownGroupCount = 0;
  // bubblewrap: the filter as a file, handed on at `filterTarget`; bubblewrap
  // installs it for the program.
  int filterFile = -1;
  int filterTarget = -1;
  ConfineStep failAt = ConfineStep::None;
};

struct ChildReport {
  ConfineStep step = ConfineStep::None;
  int error = 0;
};

[[noreturn]] void giveUp(const ChildPlan& plan, ConfineStep step) {
  const ChildReport report{step, errno};
  (void)!write(plan.status, &report, sizeof report);
  _exit(127);
}

// A step's result, with the test's injected failure.
void check(const ChildPlan& plan, ConfineStep step, bool ok) {
  if (plan.failAt == step) {
    errno = EPERM;
    ok = false;
  }
  if (!ok) {
    giveUp(plan, step);
  }
}

[[noreturn]] void becomeConfined(ChildPlan plan) {
  // A host started with a standard handle closed may hold the status pipe,
  // the rule set or the filter file among 0 to 4: above 4 first, so no dup2
  // below overwrites it.
  constexpr int kFree = 5;
  if (plan.status < kFree) {
    plan.status = fcntl(plan.status, F_DUPFD_CLOEXEC, kFree);
    if (plan.status < 0) {
      _exit(127);
    }
  }
  if (plan.ruleset >= 0 && plan.ruleset < kFree) {
    plan.ruleset = fcntl(plan.ruleset, F_DUPFD_CLOEXEC, kFree);
    if (plan.ruleset < 0) {
      giveUp(plan, ConfineStep::FileDomain);
    }
  }
  if (plan.filterFile >= 0 && plan.filterFile < kFree) {
    plan.filterFile = fcntl(plan.filterFile, F_DUPFD_CLOEXEC, kFree);
    if (plan.filterFile < 0) {
      giveUp(plan, ConfineStep::Handles);
    }
  }
  check(plan, ConfineStep::Session, setsid() >= 0);
  check(plan, ConfineStep::ParentDeath,
        prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == plan.parent);
  sigset_t none;
  sigemptyset(&none);
  // The child of fork() has a single thread.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  bool signalsOk = sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
  // Ignored signals would survive exec; 32 and up belong to the C library.
  for (int sig = 1; sig < 32; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) {
      signalsOk = signalsOk && signal(sig, SIG_DFL) != SIG_ERR;
    }
  }
  check(plan, ConfineStep::Signals, signalsOk);
  // The same for the handles themselves.
  const int input = fcntl(plan.input, F_DUPFD_CLOEXEC, kFree);
  const int output = fcntl(plan.output, F_DUPFD_CLOEXEC, kFree);
  const int error = fcntl(plan.nullDevice, F_DUPFD_CLOEXEC, kFree);
  const int shared = plan.shared >= 0 ? fcntl(plan.shared, F_DUPFD_CLOEXEC, kFree) : -1;
  bool handlesOk = input >= 0 && output >= 0 && error >= 0 && (plan.shared < 0 || shared >= 0) &&
                   dup2(input, STDIN_FILENO) >= 0 && dup2(output, STDOUT_FILENO) >= 0 &&
                   dup2(error, STDERR_FILENO) >= 0 && (shared < 0 || dup2(shared, 3) >= 0);
  // Only the standard handles (and the shared file) survive exec; the status
  // pipe and the rule set close with it.
  const unsigned firstClosed = plan.shared >= 0 ? 4 : 3;
  handlesOk = handlesOk && syscall(SYS_close_range, firstClosed, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
  // bubblewrap reads the filter from here (dup2 leaves it open across exec).
  handlesOk = handlesOk && (plan.filterFile < 0 || dup2(plan.filterFile, plan.filterTarget) >= 0);
  check(plan, ConfineStep::Handles, handlesOk);
  const rlimit data{plan.dataLimit, plan.dataLimit};
  const rlimit space{plan.addressSpaceLimit, plan.addressSpaceLimit};
  const rlimit noCore{0, 0};
  check(plan, ConfineStep::Limits,
        setrlimit(RLIMIT_DATA, &data) == 0 && setrlimit(RLIMIT_AS, &space) == 0 &&
            setrlimit(RLIMIT_CORE, &noCore) == 0);
  check(plan, ConfineStep::WorkingFolder, chdir(plan.workingFolder) == 0);
  check(plan, ConfineStep::NoNewPrivileges, prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0);
  if (plan.ruleset >= 0 || plan.failAt == ConfineStep::FileDomain) {
    // The child's own folder of /proc, and no other process's.
    const int own = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
    landlock_path_beneath_attr rule{};
    rule.allowed_access = kFsReadFile | kFsReadDir;
    rule.parent_fd = own;
    check(plan, ConfineStep::FileDomain,
          own >= 0 &&
              syscall(SYS_landlock_add_rule, plan.ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) ==
                  0 &&
              syscall(SYS_landlock_restrict_self, plan.ruleset, 0) == 0);
  }
  const pid_t self = getpid();
  for (std::size_t i = 0; i < plan.ownPidCount; ++i) {
    plan.filter[plan.ownPid[i]].k = static_cast<std::uint32_t>(self);
  }
  for (std::size_t i = 0; i < plan.ownGroupCount; ++i) {
    plan.filter[plan.ownGroup[i]].k = static_cast<std::uint32_t>(-self);
  }
  sock_fprog program{plan.filterLength, plan.filter};
  // With bubblewrap the filter is its to install: it needs namespaces and
  // mounts first, the program none of them.
  check(plan, ConfineStep::SystemCalls,
        plan.filterFile >= 0 || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0);
  execve(plan.program, plan.argv, plan.envp);
  giveUp(plan, ConfineStep::Exec);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) {
    out.push_back(text.data());
  }
  out.push_back(nullptr);
  return out;
}

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) {
    return false;
  }
  readEnd = UniqueFd(fds[0]);
  writeEnd = UniqueFd(fds[1]);
  return true;
}

rlim_t limitOf(std::uint64_t value) {
  return value == 0 ? RLIM_INFINITY : static_cast<rlim_t>(value);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset(other.release());
  }
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) {
    close(fd_);
  }
  fd_ = fd;
}

int landlockAbi() {
  if (!landlockForTests.load()) {
    return 0;
  }
  const long abi = landlockCreate(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

void useLandlockForTests(bool use) {
  landlockForTests.store(use);
}

void killConfinedChildren() {
  for (auto& slot : liveChildren) {
    const pid_t pid = slot.load();
    if (pid > 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
  }
}

ConfinedProcess::ConfinedProcess(pid_t pid, UniqueFd pidfd, UniqueFd input, UniqueFd output)
    : pid_(pid), pidfd_(std::move(pidfd)), input_(std::move(input)), output_(std::move(output)) {}

ConfinedProcess::ConfinedProcess(ConfinedProcess&& other) noexcept
    : pid_(other.pid_),
      pidfd_(std::move(other.pidfd_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      exit_(other.exit_) {
  other.pid_ = -1;
}

WaitOutcome ConfinedProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ < 0) {
    return WaitOutcome::Exited;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{pidfd_.get(), POLLIN, 0};
    const int n = poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (n > 0) {
      killAndReap();  // the group goes with its leader
      return WaitOutcome::Exited;
    }
    if (n == 0) {
      return WaitOutcome::TimedOut;
    }
    if (errno != EINTR) {
      return WaitOutcome::Failed;
    }
  }
}

void ConfinedProcess::killAndReap() {
  if (pid_ < 0) {
    return;
  }
  // Until it is reaped the pid (and so the group id) cannot be reused.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);  // in case it never got as far as its own session
  reap();
}

void ConfinedProcess::reap() {
  siginfo_t info{};
  int done = -1;
  do {
    done = waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED);
  } while (done != 0 && errno == EINTR);
  if (done == 0) {
    exit_.exited = info.si_code == CLD_EXITED;
    exit_.code = exit_.exited ? info.si_status : -1;
  }
  forget(pid_);
  pid_ = -1;
  pidfd_.reset();
}

Result<ConfinedProcess> startConfined(const ConfinedCommand& command) {
  const auto prepareFailed = [](const char* what) {
    return fail(ConfineStep::Prepare, std::string(what));
  };
  std::string workingFolder =
      command.workingFolder.empty() ? std::string("/") : command.workingFolder.string();
  auto ruleset = buildRuleset(command);
  if (!ruleset) {
    return ruleset.error();
  }
  const bool namespaces = !ruleset->valid() && access(kBubblewrap, X_OK) == 0;
  Filter filter = buildFilter(namespaces);
  UniqueFd filterFile;
  // Where the child hands bubblewrap the filter: after the standard handles
  // and the shared file.
  const int filterTarget = command.sharedDescriptor >= 0 ? 4 : 3;
  std::string program = command.program.string();
  std::vector<std::string> argvTexts{program};
  argvTexts.insert(argvTexts.end(), command.arguments.begin(), command.arguments.end());
  if (namespaces) {
    filterFile = filterAsFile(filter);
    if (!filterFile.valid()) {
      return prepareFailed("no filter file for bubblewrap");
    }
    program = kBubblewrap;
    argvTexts = bubblewrapArguments(command, workingFolder, filterTarget);
  }
  std::vector<std::string> envTexts = command.environment;
  const std::vector<char*> argv = pointers(argvTexts);
  const std::vector<char*> envp = pointers(envTexts);

  UniqueFd inputRead;
  UniqueFd inputWrite;
  UniqueFd outputRead;
  UniqueFd outputWrite;
  UniqueFd statusRead;
  UniqueFd statusWrite;
  UniqueFd nullDevice(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!nullDevice.valid() || !makePipe(outputRead, outputWrite) ||
      !makePipe(statusRead, statusWrite) ||
      (command.inputPipe && !makePipe(inputRead, inputWrite))) {
    return prepareFailed("pipes not created");
  }
  ChildPlan plan;
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.workingFolder = workingFolder.c_str();
  plan.input = command.inputPipe ? inputRead.get() : nullDevice.get();
  plan.output = outputWrite.get();
  plan.nullDevice = nullDevice.get();
  plan.shared = command.sharedDescriptor;
  plan.status = statusWrite.get();
  plan.ruleset = ruleset->get();
  plan.parent = getpid();
  plan.dataLimit = limitOf(command.dataLimit);
  plan.addressSpaceLimit = limitOf(command.addressSpaceLimit);
  plan.filter = filter.code.data();
  plan.filterLength = static_cast<unsigned short>(filter.code.size());
  plan.ownPid = filter.ownPid.data();
  plan.ownPidCount = filter.ownPid.size();
  plan.ownGroup = filter.ownGroup.data();
  plan.ownGroupCount = filter.ownGroup.size();
  plan.failAt = command.failAt;
  plan.filterFile = filterFile.get();
  plan.filterTarget = filterTarget;

  const pid_t pid = fork();
  if (pid < 0) {
    return prepareFailed("fork failed");
  }
  if (pid == 0) {
    becomeConfined(plan);
  }
  remember(pid);
  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    forget(pid);
    return prepareFailed("no pidfd");
  }
  ConfinedProcess process(pid, std::move(pidfd), std::move(inputWrite), std::move(outputRead));
  // Our copies of the child's ends go, so its end of output is the pipe's.
  inputRead.reset();
  outputWrite.reset();
  statusWrite.reset();

  // End of file: the program runs. A report: the step at which the child gave up.
  ChildReport report;
  ssize_t got = 0;
  do {
    got = read(statusRead.get(), &report, sizeof report);
  } while (got < 0 && errno == EINTR);
  if (got != 0) {
    process.killAndReap();
    if (got != static_cast<ssize_t>(sizeof report)) {
      return prepareFailed("no word from the child");
    }
    return fail(report.step, "confinement step failed: errno " + std::to_string(report.error));
  }
  return process;
}

}  // namespace ravelin::framework
