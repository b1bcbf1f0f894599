#include "main/command_router.h"

#include <string>
#include <utility>

#include "framework/ipc.h"
#include "main/host_hooks.h"
#include "main/intake_commands.h"

namespace ravelin {
namespace {

using framework::AppHandle;
using framework::Invocation;

// A body that runs inside its task, after the router has returned.
using TaskBody = void (*)(const AppHandle&, Invocation&);

void spawnTask(const AppHandle& app, Invocation& invocation, TaskBody body) {
  app.runtime().spawn(
      [app, invocation = std::move(invocation), body]() mutable { body(app, invocation); });
}

// Arguments are checked by key before the body runs; a failure answers with
// the framework's text naming argument and command.
bool argumentsPresent(Invocation& invocation, std::initializer_list<std::string_view> required,
                      std::initializer_list<std::string_view> optional = {}) {
  for (const std::string_view key : required) {
    auto value = framework::stringArgument(invocation, key);
    if (!value) {
      invocation.reply.reject(value.error());
      return false;
    }
  }
  for (const std::string_view key : optional) {
    auto value = framework::optionalStringArgument(invocation, key);
    if (!value) {
      invocation.reply.reject(value.error());
      return false;
    }
  }
  return true;
}

void notAvailable(Invocation& invocation) {
  invocation.reply.reject(std::string(kNotAvailableYet));
}

void checkUpdates(const AppHandle& /*app*/, Invocation& invocation) {
  notAvailable(invocation);
}

void prepareUpdate(const AppHandle& /*app*/, Invocation& invocation) {
  if (argumentsPresent(invocation, {"releaseId"})) {
    notAvailable(invocation);
  }
}

void startUpdate(const AppHandle& /*app*/, Invocation& invocation) {
  if (argumentsPresent(invocation, {"releaseId"})) {
    notAvailable(invocation);
  }
}

void validateInvoice(const AppHandle& /*app*/, Invocation& invocation) {
  if (argumentsPresent(invocation, {"xml", "format"}, {"pdfBase64"})) {
    notAvailable(invocation);
  }
}

}  // namespace

bool dispatchCommand(const AppHandle& app, Invocation& invocation) {
  const std::string& name = invocation.command;
  // By length first: most names are told apart without comparing text.
  switch (name.size()) {
    case 10:
      if (name == "pick_files") {
        spawnTask(app, invocation, &pickFilesCommand);
        return true;
      }
      break;
    case 12:
      if (name == "take_pending") {
        takePendingCommand(app, invocation);
        return true;
      }
      if (name == "start_update") {
        spawnTask(app, invocation, &startUpdate);
        return true;
      }
      break;
    case 13:
      if (name == "update_status") {
        notAvailable(invocation);
        return true;
      }
      if (name == "check_updates") {
        spawnTask(app, invocation, &checkUpdates);
        return true;
      }
      break;
    case 14:
      if (name == "prepare_update") {
        spawnTask(app, invocation, &prepareUpdate);
        return true;
      }
      break;
    case 16:
      if (name == "validate_invoice") {
        spawnTask(app, invocation, &validateInvoice);
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace ravelin
