#pragma once
// One confined validator process. The child is set up before its program
// runs: a session of its own (its process group is what we kill), the
// parent-death signal, only the three standard handles, a data limit, a
// filter that refuses new processes (threads still work) and the given
// environment. The parent holds a pidfd for the deadline and kills the
// group on every way out.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/result.h"

namespace ravelin {

namespace validator_text {
inline constexpr std::string_view kCannotStart =
    "Offlinevalidator fehlt oder kann nicht gestartet werden.";
inline constexpr std::string_view kNoIsolation = "Prozessisolierung nicht verfügbar.";
inline constexpr std::string_view kNoLimits = "Prozesslimits konnten nicht eingerichtet werden.";
inline constexpr std::string_view kWaitFailed = "Prozessüberwachung fehlgeschlagen.";
inline constexpr std::string_view kOutputError = "Ausgabefehler.";
}  // namespace validator_text

// What the whole validator process may hold in data mappings (heap, thread
// stacks, arenas): the memory limit of the process.
inline constexpr std::uint64_t kValidatorDataLimit = 671'088'640;
// More output than this fails the run; one byte more is kept to tell.
inline constexpr std::size_t kValidatorOutputLimit = 33'554'432;

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;    // after the program itself
  std::vector<std::string> environment;  // "NAME=value", complete
  std::filesystem::path workingFolder;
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
  void reset();

 private:
  int fd_ = -1;
};

enum class WaitOutcome { Exited, TimedOut, Failed };

// The started child. Until it is reaped, destroying this kills its process
// group and reaps it, so no path leaves a validator behind.
class ValidatorProcess {
 public:
  ValidatorProcess(ValidatorProcess&& other) noexcept;
  ValidatorProcess& operator=(ValidatorProcess&&) = delete;
  ValidatorProcess(const ValidatorProcess&) = delete;
  ValidatorProcess& operator=(const ValidatorProcess&) = delete;
  ~ValidatorProcess() { killAndReap(); }

  [[nodiscard]] pid_t pid() const { return pid_; }
  // The read end of the child's standard output, handed over once.
  UniqueFd takeOutput() { return std::move(output_); }
  // The child reads end of input at once.
  void closeInput() { input_.reset(); }

  // Until the child ends or `timeout` passes. When it ended, the rest of its
  // group is killed and it is reaped.
  WaitOutcome wait(std::chrono::milliseconds timeout);
  // The group killed, the child reaped; nothing when it is reaped already.
  void killAndReap();

 private:
  friend framework::Result<ValidatorProcess> startValidatorProcess(const ProcessSpec& spec);
  ValidatorProcess(pid_t pid, UniqueFd pidfd, UniqueFd input, UniqueFd output)
      : pid_(pid), pidfd_(std::move(pidfd)), input_(std::move(input)), output_(std::move(output)) {}
  void reap();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd input_;
  UniqueFd output_;
};

// Starts `spec` confined (see above). The thread that calls it must live
// until the process is reaped: the parent-death signal follows that thread.
framework::Result<ValidatorProcess> startValidatorProcess(const ProcessSpec& spec);

// Reads `fd` until its end or until kValidatorOutputLimit + 1 bytes are held,
// then closes it.
struct CappedOutput {
  std::string bytes;
  bool readFailed = false;
};
CappedOutput readPipeCapped(UniqueFd fd);

// readPipeCapped on a thread of its own, joined by join() or at the latest
// when this is destroyed.
class PipeReader {
 public:
  explicit PipeReader(UniqueFd fd);
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader() { join(); }
  CappedOutput join();

 private:
  CappedOutput output_;
  std::thread thread_;
};

}  // namespace ravelin
