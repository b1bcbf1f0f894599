#pragma once
// The bodies of take_pending and pick_files; the setup step and the
// second-launch callback are declared with the other start-up hooks.
#include "framework/app.h"

namespace ravelin {

// On the main thread, answered before it returns.
void takePendingCommand(const framework::AppHandle& app, framework::Invocation& invocation);

// Inside its task: the dialog, then the loading on a worker of the runtime.
void pickFilesCommand(const framework::AppHandle& app, framework::Invocation& invocation);

}  // namespace ravelin
