/*
 * Starts a program through framework::startConfined, collects its output through a non-blocking
 * pipe and waits for its end under a deadline. One poll loop watches the process and the pipe
 * together. The group is then killed and reaped, and only after that are the rest of the output
 * and the exit status read. Both reading phases share drain and the one ChildOutcome it fills.
 */
#include "updates/confined_child.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "framework/confined_process.h"

namespace ravelin::updates {
namespace {

constexpr std::uint64_t kDataLimit = std::uint64_t{640} * 1024 * 1024;
constexpr std::uint64_t kAddressSpaceLimit = std::uint64_t{1024} * 1024 * 1024;

// Reads what is there; false at the end of the output or on an error.
bool drain(int fd, ChildOutcome& outcome, std::size_t limit) {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      // The output never grows past limit, so this cannot wrap below zero. Once room is 0 the
      // bytes are still read and dropped, so that the child does not block on a full pipe.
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
  framework::ConfinedCommand command;
  command.program = request.program;
  command.arguments = request.arguments;
  command.environment = {"PATH=/usr/bin:/bin"};
  command.environment.insert(command.environment.end(), request.extraEnvironment.begin(),
                             request.extraEnvironment.end());
  command.readable = request.readable;
  command.readable.emplace_back(request.program);
  command.dataLimit = kDataLimit;
  command.addressSpaceLimit = kAddressSpaceLimit;
  command.sharedDescriptor = request.sharedDescriptor;
  command.failAt = request.failAt;
  auto started = framework::startConfined(command);
  if (!started) {
    return outcome;
  }
  outcome.started = true;
  framework::ConfinedProcess& process = *started;
  framework::UniqueFd output = process.takeOutput();
  // drain reads until EAGAIN; on a blocking descriptor its last read would wait for the child and
  // ignore the deadline.
  fcntl(output.get(), F_SETFL, fcntl(output.get(), F_GETFL) | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + request.deadline;
  bool outputOpen = true;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timedOut = true;
      break;
    }
    // poll skips an entry with a negative descriptor, so a pipe that has ended no longer wakes the
    // loop.
    std::array<pollfd, 2> watched{pollfd{process.pidfd(), POLLIN, 0},
                                  pollfd{outputOpen ? output.get() : -1, POLLIN, 0}};
    const int ready = poll(watched.data(), watched.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      outcome.timedOut = true;
      break;
    }
    if (outputOpen && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      outputOpen = drain(output.get(), outcome, request.outputLimit);
    }
    ended = (watched[0].revents & POLLIN) != 0;
  }
  // Whatever it left behind in its group goes with it.
  process.killAndReap();
  // After a timeout the exit fields keep their defaults, false and -1, and the output holds only
  // what was read so far.
  if (!outcome.timedOut) {
    while (outputOpen) {
      outputOpen = drain(output.get(), outcome, request.outputLimit);
      if (outputOpen) {
        // Only the killed group can still hold the pipe; it is gone now.
        pollfd rest{output.get(), POLLIN, 0};
        if (poll(&rest, 1, 1000) <= 0) {
          break;
        }
      }
    }
    outcome.exitedNormally = process.exit().exited;
    outcome.exitCode = process.exit().code;
  }
  // Reaching the limit already counts: with 16385, an output of 16384 bytes is complete and one of
  // 16385 is flagged.
  outcome.outputOverLimit = outcome.output.size() >= request.outputLimit;
  return outcome;
}

}  // namespace ravelin::updates
