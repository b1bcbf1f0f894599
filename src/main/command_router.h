#pragma once
// The page's commands: one table made of every subsystem's rows. A subsystem
// adds its commands by returning its rows from its own function (intake,
// validation, updates) and naming that function once in command_router.cpp.
#include <span>
#include <string_view>

#include "framework/command_table.h"

namespace ravelin {

// Commands whose owners are not part of this build reject with this text
// rather than pretending to succeed.
inline constexpr std::string_view kNotAvailableYet =
    "Funktion ist in dieser Version noch nicht verfügbar.";

void rejectNotAvailableYet(framework::Invocation& invocation);

// All rows; every name exactly once.
std::span<const framework::CommandRow> commandTable();

}  // namespace ravelin
