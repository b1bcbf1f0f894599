#pragma once
// The page's commands: one table made of every subsystem's rows. A subsystem
// adds its commands by returning its rows from its own function (intake,
// validation, updates) and naming that function once in command_router.cpp.
#include <span>

#include "framework/command_table.h"

namespace ravelin {

// All rows; every name exactly once.
std::span<const framework::CommandRow> commandTable();

}  // namespace ravelin
