#pragma once
// The file intake's commands take_pending and pick_files; the setup step and
// the second-launch callback are declared with the other start-up hooks.
#include <span>

#include "framework/app.h"
#include "framework/command_table.h"

namespace ravelin {

std::span<const framework::CommandRow> intakeCommands();

// On the main thread, answered before it returns.
void takePendingCommand(const framework::AppHandle& app, framework::Invocation& invocation);

// Inside its task: the dialog, then the loading on a worker of the runtime.
void pickFilesCommand(const framework::AppHandle& app, framework::Invocation& invocation);

}  // namespace ravelin
