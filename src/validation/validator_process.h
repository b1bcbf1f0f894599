#pragma once
// The validator as a confined child (framework/confined_process.h): the
// validator folder readable, the run folder the only writable place, the
// memory limits, and the bounded reading of its standard output.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/confined_process.h"
#include "framework/result.h"

namespace ravelin {

using framework::UniqueFd;
using framework::WaitOutcome;
using ValidatorProcess = framework::ConfinedProcess;

namespace validator_text {
inline constexpr std::string_view kCannotStart =
    "Offlinevalidator fehlt oder kann nicht gestartet werden.";
inline constexpr std::string_view kNoIsolation = "Prozessisolierung nicht verfügbar.";
inline constexpr std::string_view kNoLimits = "Prozesslimits konnten nicht eingerichtet werden.";
inline constexpr std::string_view kWaitFailed = "Prozessüberwachung fehlgeschlagen.";
inline constexpr std::string_view kOutputError = "Ausgabefehler.";
}  // namespace validator_text

// What the whole validator process may hold in private data mappings (heap,
// thread stacks, arenas): the memory limit of the process.
inline constexpr std::uint64_t kValidatorDataLimit = 671'088'640;
// Every mapping, shared ones too: the bound that shared memory cannot pass.
// The JVM with its options reserves about 850 MiB of address space.
inline constexpr std::uint64_t kValidatorAddressSpaceLimit = 1'073'741'824;
// More output than this fails the run; one byte more is kept to tell.
inline constexpr std::size_t kValidatorOutputLimit = 33'554'432;

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;           // after the program itself
  std::vector<std::string> environment;         // "NAME=value", complete
  std::filesystem::path runFolder;              // working folder, the only writable one
  std::vector<std::filesystem::path> readable;  // the validator folder
};

// Starts `spec` confined; a failed set-up step gives its German text. The
// thread that calls it must live until the process is reaped.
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
