#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "framework/result.h"
#include "framework/unique_task.h"

namespace ravelin {

inline constexpr std::size_t kContextStackBytes = 8'388'608;

// The process entry: start-up in its fixed order; returns the exit code
// (0, or 101 when the program cannot start).
int hostMain(int argc, char** argv);

using MessageBox = std::function<void(const std::string& caption, const std::string& text)>;

// Start-up ends here when portable mode cannot be enabled: the folder
// failure is shown to the user and ends with 0, anything else with 101.
int portableModeFailure(const framework::Error& error, const MessageBox& show);

// Runs `work` on a new thread with `stackBytes` of stack and waits for it.
// false when no such thread could be created.
bool runOnThreadWithStack(std::size_t stackBytes, framework::UniqueTask work);

}  // namespace ravelin
