#pragma once
// The self-update's commands: update_status, check_updates, prepare_update,
// start_update.
#include <span>

#include "framework/command_table.h"

namespace ravelin {

std::span<const framework::CommandRow> updateCommands();

}  // namespace ravelin
