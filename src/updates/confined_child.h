#pragma once
// A helper program run as a confined child (framework/confined_process.h):
// its own session, killed with the thread that started it, nothing inherited
// but the three standard handles (and one file the caller hands it as
// descriptor 3), no environment but PATH and what the caller adds, memory
// limits, no new processes, no network, nothing writable, reads only of the
// system, the program and the files named; a deadline, and its whole process
// group killed on every way out. Any set-up step that fails keeps the program
// from running (the outcome is "not started").
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/confined_process.h"

namespace ravelin::updates {

struct ChildRequest {
  std::string program;                          // absolute path, never looked up
  std::vector<std::string> arguments;           // without the program name
  std::vector<std::string> extraEnvironment;    // "NAME=value", besides PATH
  std::vector<std::filesystem::path> readable;  // files it reads besides the system's
  int sharedDescriptor = -1;                    // becomes descriptor 3 in the child when >= 0
  std::chrono::milliseconds deadline{45000};
  std::size_t outputLimit = 16385;  // bytes of standard output kept at most
  // Tests only: this set-up step fails as if the kernel had refused it.
  framework::ConfineStep failAt = framework::ConfineStep::None;
};

struct ChildOutcome {
  bool started = false;
  bool timedOut = false;  // the deadline passed or waiting failed; the child was killed
  bool exitedNormally = false;
  int exitCode = -1;
  bool outputReadFailed = false;
  std::string output;            // at most outputLimit bytes
  bool outputOverLimit = false;  // the child wrote outputLimit bytes or more
};

// Blocks the calling thread until the child has ended and been reaped.
ChildOutcome runConfinedChild(const ChildRequest& request);

}  // namespace ravelin::updates
