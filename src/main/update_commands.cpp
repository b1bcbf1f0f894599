#include "main/update_commands.h"

#include <array>
#include <exception>
#include <string>
#include <utility>

#include "main/portable.h"
#include "main/update_installer.h"
#include "updates/contract.h"

namespace ravelin {
namespace {

using framework::AppHandle;
using framework::Arguments;
using framework::fail;
using framework::Result;

// Filled anew for each operation. The shared pointer keeps the service alive until the operation
// that uses it has ended.
struct Prelude {
  updates::Config config;
  updates::OperationContext context;
  std::shared_ptr<updates::Service> service;
};

// What every operation starts with, in this order: the configuration, the
// running version, the service, the updates folder.
Result<Prelude> prelude(const AppHandle& app) {
  auto config = updates::loadUpdateConfig();
  if (!config) {
    return config.error();
  }
  Prelude prepared;
  prepared.config = std::move(config).value();
  prepared.context.runningVersion = app.context().package.version;
  prepared.service = app.state<updates::Service>();
  if (!prepared.service) {
    return fail(std::string(updates::kStateUnavailable));
  }
  const auto root = portableRoot();
  prepared.context.portable = root.has_value();
  auto folder = updates::updatesDirectory(root, app.context().identity.identifier);
  if (!folder) {
    return folder.error();
  }
  prepared.context.updatesFolder = std::move(folder).value();
  prepared.context.trust.tls.extraRootsPem =
      std::string(updates::builtInTestCertificateAuthority());
  return prepared;
}

framework::CommandResult statusAnswer(const Result<updates::UpdateStatus>& status) {
  if (!status) {
    return status.error();
  }
  return updates::statusJson(*status);
}

// Main thread: answers at once, even while an operation runs.
framework::CommandResult updateStatus(const AppHandle& app, Arguments& /*args*/) {
  auto config = updates::loadUpdateConfig();
  if (!config) {
    return config.error();
  }
  updates::OperationContext context;
  context.runningVersion = app.context().package.version;
  context.portable = portableRoot().has_value();
  return statusAnswer(updates::readUpdateStatus(*config, context));
}

// Blocking pool.
framework::CommandResult checkUpdates(const AppHandle& app, Arguments& /*args*/) {
  auto ready = prelude(app);
  if (!ready) {
    return ready.error();
  }
  return statusAnswer(updates::checkOperation(*ready->service, ready->config, ready->context));
}

// Blocking pool.
framework::CommandResult prepareUpdate(const AppHandle& app, Arguments& args) {
  // The clock starts before the offer request: its time counts.
  updates::ProgressClock clock;
  const std::string releaseId = args.take("releaseId");
  auto ready = prelude(app);
  if (!ready) {
    return ready.error();
  }
  const updates::ProgressSink progress = [app](const updates::UpdateProgress& update) {
    static_cast<void>(app.emit(updates::kProgressEvent, updates::progressJson(update)));
  };
  return statusAnswer(updates::prepareOperation(*ready->service, ready->config, ready->context,
                                                releaseId, clock, progress));
}

// Main thread: the window that owns the installer's prompt; the operation
// then runs on the blocking pool like the others. On success the program
// ends and the page gets no answer.
framework::CommandResult startUpdate(const AppHandle& app, Arguments& args) {
  const auto window = app.window("main");
  if (!window) {
    return fail(std::string(updates::kNoMainWindow));
  }
  void* owner = window->nativeHandle();
  if (owner == nullptr) {
    return fail(std::string(updates::kNoWindowHandle));
  }
  return framework::CommandAnswer::thenOnBlockingPool(
      [app, owner, releaseId = args.take("releaseId")]() -> framework::CommandResult {
        auto ready = prelude(app);
        if (!ready) {
          return ready.error();
        }
        if (auto started = updates::startOperation(*ready->service, ready->config, ready->context,
                                                   releaseId, owner, platformInstallerStart(app));
            !started) {
          return started.error();
        }
        return framework::CommandAnswer::exitProgram(0);
      });
}

}  // namespace

// The result has to be in the app's managed state before an operation runs, or prelude fails with
// kStateUnavailable.
std::shared_ptr<updates::Service> makeUpdateService() {
  return std::make_shared<updates::Service>();
}

void removeFinishedUpdates(const AppHandle& app) {
  app.spawnBlocking(
      [app]() -> Result<void> {
        auto service = app.state<updates::Service>();
        auto folder = updates::updatesDirectory(portableRoot(), app.context().identity.identifier);
        if (service && folder) {
          updates::removeFinishedInstallations(*service, *folder, app.context().package.version);
        }
        return {};
      },
      [](const Result<void>&) {});
}

std::span<const framework::CommandRow> updateCommands() {
  using framework::RunsOn;
  static const std::array kRows{
      framework::CommandRow("update_status", RunsOn::Main, &updateStatus),
      framework::CommandRow("check_updates", RunsOn::Blocking, &checkUpdates)
          .failingWith(updates::kCheckTaskFailed),
      framework::CommandRow("prepare_update", RunsOn::Blocking, &prepareUpdate)
          .checking({"releaseId"})
          .failingWith(updates::kCheckTaskFailed),
      // The window lookup belongs to the main thread; the operation then
      // runs on the blocking pool like the others.
      framework::CommandRow("start_update", RunsOn::Main, &startUpdate)
          .checking({"releaseId"})
          .failingWith(updates::kStartTaskFailed),
  };
  return kRows;
}

}  // namespace ravelin
