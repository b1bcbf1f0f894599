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

// All four are rows of the main thread: the status answers there, the
// others hand their work to the blocking pool from there.
std::span<const framework::CommandRow> updateCommands();

}  // namespace ravelin
