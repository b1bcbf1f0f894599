/*
 * Joins the rows of three subsystems into one table, then finds the row that a request names and
 * runs it.
 */
#include "main/command_router.h"

#include <vector>

#include "main/dispatch_command.h"
#include "main/intake_commands.h"
#include "main/update_commands.h"
#include "validation/validation_commands.h"

namespace ravelin {

std::span<const framework::CommandRow> commandTable() {
  // Built once, on the first call, and not changed afterwards, so the returned span and the row
  // pointers taken from it stay usable while requests run.
  static const std::vector<framework::CommandRow> table = [] {
    std::vector<framework::CommandRow> rows;
    for (const auto part : {intakeCommands(), validationCommands(), updateCommands()}) {
      rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
  }();
  return table;
}

bool dispatchCommand(const framework::AppHandle& app, framework::Invocation& invocation) {
  const framework::CommandRow* row = framework::findCommand(commandTable(), invocation.command);
  if (row == nullptr) {
    return false;
  }
  framework::runCommand(app, *row, invocation);
  return true;
}

}  // namespace ravelin
