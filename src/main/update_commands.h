#pragma once
// The four update commands of the page: update_status at once on the main
// thread, check_updates, prepare_update and start_update on the blocking pool.
#include <memory>
#include <span>

#include "framework/app.h"
#include "framework/command_table.h"
#include "updates/service.h"

namespace ravelin {

// The update service as the program's managed state.
std::shared_ptr<updates::Service> makeUpdateService();

// On the blocking pool: removes the download folders of installations that
// an earlier run started and that have since been installed (the running
// version is theirs or newer).
void removeFinishedUpdates(const framework::AppHandle& app);

// update_status answers on the main thread; check_updates and prepare_update
// run on the blocking pool; start_update looks up the window on the main
// thread, then runs its operation on the blocking pool.
std::span<const framework::CommandRow> updateCommands();

}  // namespace ravelin
