/*
 * Starts the validator under the confinement a ProcessSpec describes and collects its output on a
 * separate thread up to a fixed bound, so that the caller can wait for the process meanwhile.
 */
#include "validation/validator_process.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ravelin {
namespace {

using framework::ConfineStep;

// The error code of a failed start is the number of the set-up step; a step not listed gets the
// general text.
std::string_view textOf(int step) {
  switch (static_cast<ConfineStep>(step)) {
    case ConfineStep::Limits:
    case ConfineStep::SystemCalls:
      return validator_text::kNoLimits;
    case ConfineStep::Session:
    case ConfineStep::ParentDeath:
    case ConfineStep::Signals:
    case ConfineStep::NoNewPrivileges:
    case ConfineStep::FileDomain:
      return validator_text::kNoIsolation;
    default:
      return validator_text::kCannotStart;
  }
}

}  // namespace

framework::Result<ValidatorProcess> startValidatorProcess(const ProcessSpec& spec) {
  framework::ConfinedCommand command;
  command.program = spec.program;
  command.arguments = spec.arguments;
  command.environment = spec.environment;
  command.workingFolder = spec.runFolder;
  command.writable = spec.runFolder;
  command.readable = spec.readable;
  command.dataLimit = kValidatorDataLimit;
  command.addressSpaceLimit = kValidatorAddressSpaceLimit;
  command.inputPipe = true;
  auto started = framework::startConfined(command);
  if (!started) {
    return framework::fail(std::string(textOf(started.error().code)));
  }
  return std::move(started).value();
}

CappedOutput readPipeCapped(UniqueFd fd) {
  CappedOutput out;
  constexpr std::size_t kChunk = 65'536;
  const std::size_t keep = kValidatorOutputLimit + 1;
  while (out.bytes.size() < keep) {
    const std::size_t before = out.bytes.size();
    // The cap is 33,554,433 bytes: 512 full chunks make 33,554,432, and the last read then asks
    // for one byte. Holding that byte is how callers recognise too much output.
    const std::size_t want = std::min(kChunk, keep - before);
    out.bytes.resize(before + want);
    const ssize_t n = read(fd.get(), out.bytes.data() + before, want);
    if (n < 0 && errno == EINTR) {
      // The unread tail goes before the retry, or its zero bytes would count as output.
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

// The output is touched only after the thread has ended. It is moved out, so the first call gets
// it; the destructor's later call finds nothing to join.
CappedOutput PipeReader::join() {
  if (thread_.joinable()) {
    thread_.join();
  }
  return std::move(output_);
}

}  // namespace ravelin
