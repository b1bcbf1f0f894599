#pragma once
// The program's command handler for the framework: looks the request up in
// the command table and runs its row; false for a name that is not there.
#include "framework/app.h"

namespace ravelin {

bool dispatchCommand(const framework::AppHandle& app, framework::Invocation& invocation);

}  // namespace ravelin
