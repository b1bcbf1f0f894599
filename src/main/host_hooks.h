#pragma once
// What start-up registers with the framework, in this order: the managed
// state, the second-launch callback and the setup step (then the command
// handler of dispatch_command.h). The file intake and the update service
// define them.
#include <string>
#include <vector>

#include "framework/app.h"

namespace ravelin {

// Each state exactly once: the pending launch files, then the update service.
void registerManagedState(framework::Builder& builder);

// The setup step: runs once on the main thread after the window "main" exists.
framework::Result<void> queueLaunchFiles(const framework::AppHandle& app);

// The second launch's arguments (program path first) and working directory,
// on the main thread.
void onSecondInstance(const framework::AppHandle& app, const std::vector<std::string>& args,
                      const std::string& workingDirectory);

// The window's web process ended and its start page is loading again: tells
// the user that the open invoices are gone.
void onViewEnded(const framework::AppHandle& app, const std::string& label);

}  // namespace ravelin
