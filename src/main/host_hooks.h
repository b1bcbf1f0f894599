#pragma once
// What start-up registers with the framework, in this order: the managed
// state, the second-launch callback and the setup step (then the command
// handler of dispatch_command.h). The file intake and the update service
// define them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace ravelin {

// Each state exactly once: the pending launch files, then the update service.
void registerManagedState(framework::Builder& builder);

// The setup step: runs once on the main thread after the window "main" exists.
framework::Result<void> queueLaunchFiles(const framework::AppHandle& app);

// The second launch's arguments (program path first) and working directory,
// on the main thread. The launch fails when its files could not be taken.
framework::HandOverAnswer onSecondInstance(const framework::AppHandle& app,
                                           const std::vector<std::string>& args,
                                           const std::string& workingDirectory);

// Files dropped on the window from outside: one hand-over, like a launch's.
void onFilesDropped(const framework::AppHandle& app, const std::string& label,
                    std::vector<framework::DroppedItem> items);

// The one-time addresses of the files offered to the page.
std::optional<framework::StreamedAnswer> intakeRoute(const framework::AppHandle& app,
                                                     std::string_view token);

// Hands the files of the page that ended to the next one, all but the one in
// work; returns that one's name (empty when none was).
std::string recoverSession(const framework::AppHandle& app);

// The window's web process ended and its start page is loading again: its
// files come back, and the user is told which one did not.
void onViewEnded(const framework::AppHandle& app, const std::string& label);

// The message of onViewEnded.
std::string viewEndedText(const std::string& notReopened);

// The intake's hooks, routes and state on a builder (beside the others).
void registerIntake(framework::Builder& builder);

}  // namespace ravelin
