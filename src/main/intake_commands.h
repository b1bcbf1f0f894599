#pragma once
// The file intake's commands take_pending, pick_files and intake_session; the
// setup step, the second-launch callback and the intake's route are declared
// with the other start-up hooks.
#include <span>

#include "framework/app.h"
#include "framework/command_table.h"

namespace ravelin {

// take_pending takes the waiting hand-overs on the main thread and checks
// their files on the blocking pool; pick_files waits for the dialog and
// checks the chosen files on the blocking pool; intake_session records the
// page's session on the main thread.
std::span<const framework::CommandRow> intakeCommands();

}  // namespace ravelin
