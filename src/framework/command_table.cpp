#include "framework/command_table.h"

#include <algorithm>
#include <utility>

namespace ravelin::framework {

const CommandRow* findCommand(std::span<const CommandRow> rows, std::string_view name) {
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [name](const CommandRow& r) { return r.name == name; });
  return row == rows.end() ? nullptr : &*row;
}

void runCommand(const AppHandle& app, const CommandRow& row, Invocation& invocation) {
  if (row.runsOn == RunsOn::MainThread) {
    row.body(app, invocation);
    return;
  }
  app.runtime().spawn([app, invocation = std::move(invocation), body = row.body]() mutable {
    body(app, invocation);
  });
}

bool requireStringArguments(Invocation& invocation,
                            std::initializer_list<std::string_view> required,
                            std::initializer_list<std::string_view> optional) {
  for (const std::string_view key : required) {
    auto value = stringArgument(invocation, key);
    if (!value) {
      invocation.reply.reject(value.error().message);
      return false;
    }
  }
  for (const std::string_view key : optional) {
    auto value = optionalStringArgument(invocation, key);
    if (!value) {
      invocation.reply.reject(value.error().message);
      return false;
    }
  }
  return true;
}

}  // namespace ravelin::framework
