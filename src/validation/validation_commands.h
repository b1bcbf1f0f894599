#pragma once
// The norm validation's commands: validate_invoice.
#include <span>

#include "framework/command_table.h"

namespace ravelin {

std::span<const framework::CommandRow> validationCommands();

}  // namespace ravelin
