#pragma once
// One confined child process, for every helper program the host starts (the
// validators, the package signature check). Every set-up step in the child is
// checked and any failure ends it before its program runs:
//  - a session of its own (its process group is what is killed) and the
//    parent-death signal;
//  - only the standard handles (and one shared file as descriptor 3);
//  - exactly the environment given;
//  - limits on data and on the whole address space, which shared mappings
//    count against too;
//  - a file-system domain (Landlock): reads of the system folders and of the
//    given folders, writes only below the writable folder, no TCP, no abstract
//    sockets or signals out of the domain;
//  - a system-call filter: no new processes, no ptrace or access to another
//    process's memory, signals only to itself, no sockets, no System V shared
//    memory, no io_uring, no calls of another ABI (x32).
// Where the kernel has no Landlock, the program runs through bubblewrap
// (/usr/bin/bwrap) instead: its own user, mount, pid, network, IPC and UTS
// namespaces, only the system's folders, the given folders and the writable
// one mounted (read-only but that one), a /proc of its own namespace, and the
// same system-call filter handed to bubblewrap for the program. What the
// kernel lacks is said once on the standard error stream; the other steps
// always hold.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.h"

namespace ravelin::framework {

// The set-up steps, in the order the child runs them. A failure's Error.code
// is the step that failed.
enum class ConfineStep : std::uint8_t {
  None = 0,
  Session = 1,        // setsid
  ParentDeath = 2,    // PR_SET_PDEATHSIG and the parent check
  Signals = 3,        // mask and dispositions back to defaults
  Handles = 4,        // standard handles, shared file, everything else closed on exec
  Limits = 5,         // RLIMIT_DATA, RLIMIT_AS, RLIMIT_CORE
  WorkingFolder = 6,  // chdir
  NoNewPrivileges = 7,
  FileDomain = 8,   // Landlock
  SystemCalls = 9,  // seccomp
  Exec = 10,        // the program itself
  Prepare = 11,     // in the parent: pipes, rule set, fork, pidfd
};

struct ConfinedCommand {
  std::filesystem::path program;         // absolute, never looked up
  std::vector<std::string> arguments;    // after the program itself
  std::vector<std::string> environment;  // "NAME=value", complete
  std::filesystem::path workingFolder;   // empty: "/"
  // Read, written, created and removed below; never executed. Empty: nothing.
  std::filesystem::path writable;
  // Read (and run) besides the system's folders: files or folders.
  std::vector<std::filesystem::path> readable;
  std::uint64_t dataLimit = 0;          // RLIMIT_DATA
  std::uint64_t addressSpaceLimit = 0;  // RLIMIT_AS
  bool inputPipe = false;               // standard input: a pipe, or else /dev/null
  int sharedDescriptor = -1;            // becomes descriptor 3 when >= 0
  // Tests only: this step fails in the child as if the kernel had refused it.
  ConfineStep failAt = ConfineStep::None;
};

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class WaitOutcome { Exited, TimedOut, Failed };

// How the child ended, once it is reaped.
struct ChildExit {
  bool exited = false;  // by exit(), with `code`
  int code = -1;
};

// The started child. Until it is reaped, destroying this kills its process
// group and reaps it, so no path leaves a child behind.
class ConfinedProcess {
 public:
  ConfinedProcess(ConfinedProcess&& other) noexcept;
  ConfinedProcess& operator=(ConfinedProcess&&) = delete;
  ConfinedProcess(const ConfinedProcess&) = delete;
  ConfinedProcess& operator=(const ConfinedProcess&) = delete;
  ~ConfinedProcess() { killAndReap(); }

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Readable when the child has ended.
  [[nodiscard]] int pidfd() const { return pidfd_.get(); }
  // The read end of the child's standard output, handed over once.
  UniqueFd takeOutput() { return std::move(output_); }
  // The child reads end of input at once.
  void closeInput() { input_.reset(); }

  // Until the child ends or `timeout` passes. When it ended, the rest of its
  // group is killed and it is reaped.
  WaitOutcome wait(std::chrono::milliseconds timeout);
  // The group killed, the child reaped; nothing when it is reaped already.
  void killAndReap();
  [[nodiscard]] const ChildExit& exit() const { return exit_; }

 private:
  friend Result<ConfinedProcess> startConfined(const ConfinedCommand& command);
  ConfinedProcess(pid_t pid, UniqueFd pidfd, UniqueFd input, UniqueFd output);
  void reap();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd input_;
  UniqueFd output_;
  ChildExit exit_;
};

// Starts `command` confined (see above). The thread that calls it must live
// until the process is reaped: the parent-death signal follows that thread.
// A failure's code is the ConfineStep that failed.
Result<ConfinedProcess> startConfined(const ConfinedCommand& command);

// The Landlock ABI of the running kernel; 0 without Landlock.
int landlockAbi();

// Tests only: false makes the module act as on a kernel without Landlock.
void useLandlockForTests(bool use);

// Kills the process groups of every child still running; safe in a signal
// handler and at exit.
void killConfinedChildren();

}  // namespace ravelin::framework
