#include "main/validator_process.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace ravelin {
namespace {

using framework::Result;

// Why the child gave up before its program ran; sent over a close-on-exec pipe.
enum class ChildStage : std::uint8_t { Isolation = 1, Limits = 2, Start = 3 };

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the process filter knows x86-64 and AArch64 only"
#endif

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k) {
  return sock_filter{code, 0, 0, k};
}
constexpr sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t ifTrue,
                           std::uint8_t ifFalse) {
  return sock_filter{code, ifTrue, ifFalse, k};
}

constexpr std::uint32_t kArchOffset = offsetof(seccomp_data, arch);
constexpr std::uint32_t kNrOffset = offsetof(seccomp_data, nr);
// The low half of clone's first argument: its flags.
constexpr std::uint32_t kFlagsOffset = offsetof(seccomp_data, args);
constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(EPERM);
// clone3 hides its flags behind a pointer; without it the C library falls
// back to clone, whose flags the filter can see.
constexpr std::uint32_t kNoClone3 = SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(ENOSYS);

// New threads pass; new processes (fork, vfork, clone without CLONE_THREAD,
// any call of another ABI) are refused.
constexpr auto kProcessFilter = std::to_array<sock_filter>({
  statement(BPF_LD | BPF_W | BPF_ABS, kArchOffset),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      statement(BPF_LD | BPF_W | BPF_ABS, kNrOffset),
      jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1),  // x32 calls
      statement(BPF_RET | BPF_K, kRefuse),
#if defined(__NR_fork)
      jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 0, 1), statement(BPF_RET | BPF_K, kRefuse),
#endif
#if defined(__NR_vfork)
      jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 0, 1), statement(BPF_RET | BPF_K, kRefuse),
#endif
      jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1), statement(BPF_RET | BPF_K, kNoClone3),
      jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      statement(BPF_LD | BPF_W | BPF_ABS, kFlagsOffset),
      jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW), statement(BPF_RET | BPF_K, kRefuse),
});

// Everything the child needs, prepared before fork: after it only
// async-signal-safe calls may run.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workingFolder = nullptr;
  int input = -1;
  int output = -1;
  int nullDevice = -1;
  int status = -1;
  pid_t parent = 0;
};

[[noreturn]] void giveUp(int status, ChildStage stage) {
  const auto code = static_cast<std::uint8_t>(stage);
  (void)!write(status, &code, 1);
  _exit(127);
}

// The confinement, inside the child, before its program runs.
[[noreturn]] void confineValidatorProcess(const ChildPlan& plan) {
  // A session of its own: its process group is the unit that is killed.
  if (setsid() < 0) {
    giveUp(plan.status, ChildStage::Isolation);
  }
  // Dies with the thread that started it.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != plan.parent) {
    giveUp(plan.status, ChildStage::Isolation);
  }
  sigset_t none;
  sigemptyset(&none);
  // The child of fork() has a single thread.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    (void)signal(sig, SIG_DFL);  // ignored signals would survive exec
  }
  // A host started with a standard handle closed has our pipes among 0 to 2:
  // above 2 first, so no dup2 overwrites one that is still to come.
  const int input = fcntl(plan.input, F_DUPFD_CLOEXEC, 3);
  const int output = fcntl(plan.output, F_DUPFD_CLOEXEC, 3);
  const int error = fcntl(plan.nullDevice, F_DUPFD_CLOEXEC, 3);
  if (input < 0 || output < 0 || error < 0 || dup2(input, STDIN_FILENO) < 0 ||
      dup2(output, STDOUT_FILENO) < 0 || dup2(error, STDERR_FILENO) < 0) {
    giveUp(plan.status, ChildStage::Start);
  }
  // Only the standard handles survive exec; the status pipe closes with it.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    giveUp(plan.status, ChildStage::Isolation);
  }
  const rlimit data{kValidatorDataLimit, kValidatorDataLimit};
  if (setrlimit(RLIMIT_DATA, &data) != 0) {
    giveUp(plan.status, ChildStage::Limits);
  }
  if (chdir(plan.workingFolder) != 0) {
    giveUp(plan.status, ChildStage::Start);
  }
  sock_fprog filter{static_cast<unsigned short>(kProcessFilter.size()),
                    const_cast<sock_filter*>(kProcessFilter.data())};  // NOLINT: the kernel's type
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    giveUp(plan.status, ChildStage::Limits);
  }
  execve(plan.program, plan.argv, plan.envp);
  giveUp(plan.status, ChildStage::Start);
}

framework::Error stageFailure(ChildStage stage) {
  switch (stage) {
    case ChildStage::Isolation:
      return framework::fail(std::string(validator_text::kNoIsolation));
    case ChildStage::Limits:
      return framework::fail(std::string(validator_text::kNoLimits));
    case ChildStage::Start:
      break;
  }
  return framework::fail(std::string(validator_text::kCannotStart));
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

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

ValidatorProcess::ValidatorProcess(ValidatorProcess&& other) noexcept
    : pid_(other.pid_),
      pidfd_(std::move(other.pidfd_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)) {
  other.pid_ = -1;
}

WaitOutcome ValidatorProcess::wait(std::chrono::milliseconds timeout) {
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

void ValidatorProcess::killAndReap() {
  if (pid_ < 0) {
    return;
  }
  // Until it is reaped the pid (and so the group id) cannot be reused.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);  // in case it never got as far as its own session
  reap();
}

void ValidatorProcess::reap() {
  siginfo_t info{};
  while (waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) != 0 && errno == EINTR) {
  }
  pid_ = -1;
  pidfd_.reset();
}

Result<ValidatorProcess> startValidatorProcess(const ProcessSpec& spec) {
  const auto cannotStart = [] {
    return framework::fail(std::string(validator_text::kCannotStart));
  };
  std::string program = spec.program.string();
  std::string workingFolder = spec.workingFolder.string();
  std::vector<std::string> argvTexts{program};
  argvTexts.insert(argvTexts.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> envTexts = spec.environment;
  const std::vector<char*> argv = pointers(argvTexts);
  const std::vector<char*> envp = pointers(envTexts);

  UniqueFd inputRead;
  UniqueFd inputWrite;
  UniqueFd outputRead;
  UniqueFd outputWrite;
  UniqueFd statusRead;
  UniqueFd statusWrite;
  UniqueFd nullDevice(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!nullDevice.valid() || !makePipe(inputRead, inputWrite) ||
      !makePipe(outputRead, outputWrite) || !makePipe(statusRead, statusWrite)) {
    return cannotStart();
  }
  const ChildPlan plan{program.c_str(),       argv.data(),       envp.data(),
                       workingFolder.c_str(), inputRead.get(),   outputWrite.get(),
                       nullDevice.get(),      statusWrite.get(), getpid()};

  const pid_t pid = fork();
  if (pid < 0) {
    return cannotStart();
  }
  if (pid == 0) {
    confineValidatorProcess(plan);
  }
  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return framework::fail(std::string(validator_text::kNoIsolation));
  }
  ValidatorProcess process(pid, std::move(pidfd), std::move(inputWrite), std::move(outputRead));
  // Our copies of the child's ends go, so its end of output is the pipe's.
  inputRead.reset();
  outputWrite.reset();
  statusWrite.reset();

  // End of file: the program runs. One byte: the stage at which the child gave up.
  std::uint8_t stage = 0;
  ssize_t got = 0;
  do {
    got = read(statusRead.get(), &stage, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 0) {
    process.killAndReap();
    return got == 1 ? stageFailure(static_cast<ChildStage>(stage)) : cannotStart();
  }
  return process;
}

CappedOutput readPipeCapped(UniqueFd fd) {
  CappedOutput out;
  constexpr std::size_t kChunk = 65'536;
  const std::size_t keep = kValidatorOutputLimit + 1;
  while (out.bytes.size() < keep) {
    const std::size_t before = out.bytes.size();
    const std::size_t want = std::min(kChunk, keep - before);
    out.bytes.resize(before + want);
    const ssize_t n = read(fd.get(), out.bytes.data() + before, want);
    if (n < 0 && errno == EINTR) {
      out.bytes.resize(before);
      continue;
    }
    if (n <= 0) {
      out.bytes.resize(before);
      out.readFailed = n < 0;
      break;
    }
    out.bytes.resize(before + static_cast<std::size_t>(n));
  }
  fd.reset();  // further writes of the validator fail
  return out;
}

PipeReader::PipeReader(UniqueFd fd)
    : thread_([this, fd = std::move(fd)]() mutable { output_ = readPipeCapped(std::move(fd)); }) {}

CappedOutput PipeReader::join() {
  if (thread_.joinable()) {
    thread_.join();
  }
  return std::move(output_);
}

}  // namespace ravelin
