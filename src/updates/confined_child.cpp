/*
 * Starts a program in a restricted child process, collects its standard output and waits for its
 * end under a deadline. runConfinedChild prepares all strings and pipes, then forks; becomeChild
 * sets up the session, descriptors, limit and filter and replaces itself with the program. One
 * pipe carries the output, the other tells the parent whether the start failed. The parent then
 * polls the output and a handle on the process together, kills the process group, reaps the child
 * and fills in the outcome.
 */
#include "updates/confined_child.h"

#include <fcntl.h>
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
#include <cstring>

extern char** environ;

namespace ravelin::updates {
namespace {

constexpr rlim_t kDataLimit = rlim_t{640} * 1024 * 1024;

// Refuses every way of making a new process; threads stay allowed. clone3
// hides its flags behind a pointer, so it answers "not there" and the C
// library falls back to clone, whose flags the filter can see.
void refuseNewProcesses() {
  constexpr auto kArch = 0xC000003EU;  // AUDIT_ARCH_X86_64
  // The architecture is checked first because system call numbers mean something only within one
  // architecture. The two jump figures count instructions to skip from the following one: the fork
  // test's 4 passes vfork, clone3, clone and the allow line and lands on the EPERM return.
  // Inserting or removing a line means recounting them.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_vfork, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 4, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),  // fork, vfork
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),  // clone3
      // clone: allowed only with CLONE_THREAD in its flags (first argument)
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])),
                               filter};
  // An unprivileged process may install a filter only once this flag is set, so the order matters.
  // Both settings stay in force across execve.
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

[[noreturn]] void childFails(int errorPipe) {
  // Saved first, since write may change errno. _exit leaves out the exit handlers and stream
  // buffers copied from the parent.
  const int error = errno;
  [[maybe_unused]] const auto written = write(errorPipe, &error, sizeof error);
  _exit(127);
}

// After fork in a threaded process: only async-signal-safe calls.
[[noreturn]] void becomeChild(const ChildRequest& request, char* const* argv, char* const* envp,
                              pid_t parent, int devNull, int outputWrite, int errorPipe) {
  // The new session also makes the child leader of a process group numbered like its pid, which
  // the parent's kill(-pid) relies on.
  setsid();
  // The parent may have ended between fork and prctl, in which case the death signal would not
  // come; the changed parent pid reveals this.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
    _exit(127);
  }
  if (dup2(devNull, STDIN_FILENO) < 0 || dup2(outputWrite, STDOUT_FILENO) < 0 ||
      dup2(devNull, STDERR_FILENO) < 0) {
    childFails(errorPipe);
  }
  if (request.sharedDescriptor == 3) {
    fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
  } else if (request.sharedDescriptor >= 0 && dup2(request.sharedDescriptor, 3) < 0) {
    childFails(errorPipe);
  }
  // The error pipe is close-on-exec; keep it above everything that stays.
  const int firstClosed = request.sharedDescriptor >= 0 ? 4 : 3;
  if (errorPipe < firstClosed) {
    _exit(127);
  }
  if (errorPipe > firstClosed) {
    syscall(SYS_close_range, firstClosed, errorPipe - 1, 0);
  }
  syscall(SYS_close_range, errorPipe + 1, ~0U, 0);
  // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit again; it
  // survives execve.
  const struct rlimit data = {kDataLimit, kDataLimit};
  setrlimit(RLIMIT_DATA, &data);
  refuseNewProcesses();
  execve(request.program.c_str(), argv, envp);
  childFails(errorPipe);
}

// Owns one descriptor and closes it on destruction or replacement; -1 means none. Copying is
// disabled because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Reads what is there; false at the end of the output or on an error.
bool drain(int fd, ChildOutcome& outcome, std::size_t limit) {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      // Output beyond the limit is read and dropped, so the child does not block on a full pipe.
      // The stored size never exceeds the limit, so the subtraction cannot wrap. The descriptor
      // has to be non-blocking, or the loop would hang in read instead of leaving through EAGAIN.
      const std::size_t room = limit - outcome.output.size();
      outcome.output.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) {
      return false;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN) {
      outcome.outputReadFailed = true;
      return false;
    }
    return true;
  }
}

}  // namespace

ChildOutcome runConfinedChild(const ChildRequest& request) {
  ChildOutcome outcome;
  // The texts and pointer arrays are complete before fork, since allocating afterwards is not
  // async-signal-safe. argv and envp point into these strings, so the vectors must not change once
  // the pointers are taken.
  std::vector<std::string> argumentTexts{request.program};
  argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  argv.reserve(argumentTexts.size() + 1);
  for (auto& text : argumentTexts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    environmentTexts.emplace_back(*entry);
  }
  environmentTexts.insert(environmentTexts.end(), request.extraEnvironment.begin(),
                          request.extraEnvironment.end());
  std::vector<char*> envp;
  envp.reserve(environmentTexts.size() + 1);
  for (auto& text : environmentTexts) {
    envp.push_back(text.data());
  }
  envp.push_back(nullptr);

  int outputPipe[2];
  int errorPipe[2];
  Descriptor devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull.get() < 0 || pipe2(outputPipe, O_CLOEXEC) != 0) {
    return outcome;
  }
  Descriptor outputRead(outputPipe[0]);
  Descriptor outputWrite(outputPipe[1]);
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    return outcome;
  }
  Descriptor errorRead(errorPipe[0]);
  Descriptor errorWrite(errorPipe[1]);
  // Above 3, so that the shared file can take 3 without a clash.
  if (errorWrite.get() <= 3) {
    const int moved = fcntl(errorWrite.get(), F_DUPFD_CLOEXEC, 10);
    if (moved < 0) {
      return outcome;
    }
    errorWrite.reset(moved);
  }

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    return outcome;
  }
  if (pid == 0) {
    becomeChild(request, argv.data(), envp.data(), parent, devNull.get(), outputWrite.get(),
                errorWrite.get());
  }
  // The parent's copies of the write ends have to go, or its reads would never see the end of
  // either pipe.
  outputWrite.reset();
  errorWrite.reset();
  int childError = 0;
  ssize_t got;
  do {
    // Blocks until the child's end of the pipe closes. A successful execve closes it without a
    // message and gives 0 bytes; childFails sends its errno first, which gives more than 0.
    got = read(errorRead.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    waitpid(pid, nullptr, 0);
    return outcome;
  }
  outcome.started = true;

  // This handle becomes readable when the child ends, so one poll can wait for the exit and the
  // output under the same deadline.
  Descriptor processHandle(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  fcntl(outputRead.get(), F_SETFL, fcntl(outputRead.get(), F_GETFL) | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + request.deadline;
  bool outputOpen = true;
  bool ended = false;
  while (!ended) {
    // Worked out anew in each round, so steady output does not extend the deadline. The cast cuts
    // off fractions: 0.4 ms left becomes 0 and counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || processHandle.get() < 0) {
      outcome.timedOut = true;
      break;
    }
    std::array<pollfd, 2> watched{pollfd{processHandle.get(), POLLIN, 0},
                                  pollfd{outputOpen ? outputRead.get() : -1, POLLIN, 0}};
    const int ready = poll(watched.data(), watched.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      outcome.timedOut = true;
      break;
    }
    if (outputOpen && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      outputOpen = drain(outputRead.get(), outcome, request.outputLimit);
    }
    ended = (watched[0].revents & POLLIN) != 0;
  }
  // Whatever it left behind in its group goes with it.
  kill(-pid, SIGKILL);
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (!outcome.timedOut) {
    // Output may still sit in the pipe when the child's end is noticed, so it is read to the end
    // here. After a timeout this is skipped and exitCode stays -1.
    while (outputOpen) {
      outputOpen = drain(outputRead.get(), outcome, request.outputLimit);
      if (outputOpen) {
        // Only the killed group can still hold the pipe; it is gone now.
        pollfd rest{outputRead.get(), POLLIN, 0};
        if (poll(&rest, 1, 1000) <= 0) {
          break;
        }
      }
    }
    if (reaped == pid && WIFEXITED(status)) {
      outcome.exitedNormally = true;
      outcome.exitCode = WEXITSTATUS(status);
    }
  }
  // Reaching the limit exactly already counts as over, so the default of 16385 lets 16384 bytes
  // pass.
  outcome.outputOverLimit = outcome.output.size() >= request.outputLimit;
  return outcome;
}

}  // namespace ravelin::updates
