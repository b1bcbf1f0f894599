#pragma once
// A program's commands as a table: one row per command with its exact name,
// where its body runs and the body. Subsystems contribute their rows; the
// program's command handler looks a request up here and runs the row.
#include <initializer_list>
#include <span>
#include <string_view>

#include "framework/app.h"
#include "framework/ipc.h"

namespace ravelin::framework {

enum class RunsOn {
  // Answered (or handed on) before the handler returns.
  MainThread,
  // A task of the async runtime, after the handler has returned.
  Task,
};

using CommandBody = void (*)(const AppHandle& app, Invocation& invocation);

struct CommandRow {
  std::string_view name;
  RunsOn runsOn;
  CommandBody body;
};

// The row whose name is exactly `name` (no case folding, no trimming), or nullptr.
[[nodiscard]] const CommandRow* findCommand(std::span<const CommandRow> rows,
                                            std::string_view name);

// Runs the row's body on its thread; the invocation is moved into a task body.
void runCommand(const AppHandle& app, const CommandRow& row, Invocation& invocation);

// Checks string arguments by key before a body uses them; on the first bad
// one the request is rejected with the framework's text and false returned.
bool requireStringArguments(Invocation& invocation,
                            std::initializer_list<std::string_view> required,
                            std::initializer_list<std::string_view> optional = {});

}  // namespace ravelin::framework
