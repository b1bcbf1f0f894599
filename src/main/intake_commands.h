#pragma once
// The file intake's commands take_pending, pick_files and intake_session; the
// setup step, the second-launch callback and the intake's route are declared
// with the other start-up hooks.
#include <span>

#include "framework/app.h"
#include "framework/command_table.h"

namespace ravelin {

std::span<const framework::CommandRow> intakeCommands();

// Takes the waiting hand-overs on the main thread; the files are checked and
// offered on a task.
void takePendingCommand(const framework::AppHandle& app, framework::Invocation& invocation);

// Inside its task: the dialog, then the checks on a worker of the runtime.
void pickFilesCommand(const framework::AppHandle& app, framework::Invocation& invocation);

// The page's account of its session: {"open": [addresses], "working":
// address or null, "dropped": [addresses]}. Answers null.
void intakeSessionCommand(const framework::AppHandle& app, framework::Invocation& invocation);

}  // namespace ravelin
