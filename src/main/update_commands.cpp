#include "main/update_commands.h"

#include <array>

#include "main/command_router.h"

namespace ravelin {
namespace {

using framework::AppHandle;
using framework::Invocation;
using framework::RunsOn;

void updateStatus(const AppHandle& /*app*/, Invocation& invocation) {
  rejectNotAvailableYet(invocation);
}

void checkUpdates(const AppHandle& /*app*/, Invocation& invocation) {
  rejectNotAvailableYet(invocation);
}

// prepare_update and start_update: the release id is checked before the body.
void releaseCommand(const AppHandle& /*app*/, Invocation& invocation) {
  if (framework::requireStringArguments(invocation, {"releaseId"})) {
    rejectNotAvailableYet(invocation);
  }
}

}  // namespace

std::span<const framework::CommandRow> updateCommands() {
  static constexpr std::array kRows{
      framework::CommandRow{"update_status", RunsOn::MainThread, &updateStatus},
      framework::CommandRow{"check_updates", RunsOn::Task, &checkUpdates},
      framework::CommandRow{"prepare_update", RunsOn::Task, &releaseCommand},
      framework::CommandRow{"start_update", RunsOn::Task, &releaseCommand},
  };
  return kRows;
}

}  // namespace ravelin
