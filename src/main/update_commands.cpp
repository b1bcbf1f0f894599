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
using framework::fail;
using framework::Invocation;
using framework::Result;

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

// Runs `work` on the blocking pool and answers on the main loop; work that
// throws answers with `taskFailed`.
template <class Work, class Answer>
void onBlockingPool(const AppHandle& app, Invocation& invocation, std::string_view taskFailed,
                    Work work, Answer answer) {
  app.spawnBlocking(
      [work = std::move(work), taskFailed]() mutable -> decltype(work()) {
        try {
          return work();
        } catch (...) {
          return fail(std::string(taskFailed));
        }
      },
      [reply = std::move(invocation.reply), answer = std::move(answer)](auto result) mutable {
        answer(reply, std::move(result));
      });
}

void answerStatus(framework::Reply& reply, Result<updates::UpdateStatus> status) {
  if (status) {
    reply.resolve(updates::statusJson(*status));
  } else {
    reply.reject(status.error().message);
  }
}

std::optional<std::string> releaseIdOf(Invocation& invocation) {
  if (!framework::requireStringArguments(invocation, {"releaseId"})) {
    return std::nullopt;
  }
  return framework::stringArgument(invocation, "releaseId").value();
}

void updateStatusCommand(const AppHandle& app, Invocation& invocation) {
  auto config = updates::loadUpdateConfig();
  if (!config) {
    invocation.reply.reject(config.error().message);
    return;
  }
  updates::OperationContext context;
  context.runningVersion = app.context().package.version;
  context.portable = portableRoot().has_value();
  answerStatus(invocation.reply, updates::readUpdateStatus(*config, context));
}

void checkUpdatesCommand(const AppHandle& app, Invocation& invocation) {
  onBlockingPool(
      app, invocation, updates::kCheckTaskFailed,
      [app]() -> Result<updates::UpdateStatus> {
        auto ready = prelude(app);
        if (!ready) {
          return ready.error();
        }
        return updates::checkOperation(*ready->service, ready->config, ready->context);
      },
      &answerStatus);
}

void prepareUpdateCommand(const AppHandle& app, Invocation& invocation) {
  auto releaseId = releaseIdOf(invocation);
  if (!releaseId) {
    return;
  }
  onBlockingPool(
      app, invocation, updates::kCheckTaskFailed,
      [app, releaseId = std::move(*releaseId)]() -> Result<updates::UpdateStatus> {
        // The clock starts before the offer request: its time counts.
        updates::ProgressClock clock;
        auto ready = prelude(app);
        if (!ready) {
          return ready.error();
        }
        const updates::ProgressSink progress = [app](const updates::UpdateProgress& update) {
          static_cast<void>(app.emit(updates::kProgressEvent, updates::progressJson(update)));
        };
        return updates::prepareOperation(*ready->service, ready->config, ready->context, releaseId,
                                         clock, progress);
      },
      &answerStatus);
}

void startUpdateCommand(const AppHandle& app, Invocation& invocation) {
  auto releaseId = releaseIdOf(invocation);
  if (!releaseId) {
    return;
  }
  const auto window = app.window("main");
  if (!window) {
    invocation.reply.reject(std::string(updates::kNoMainWindow));
    return;
  }
  void* owner = window->nativeHandle();
  if (owner == nullptr) {
    invocation.reply.reject(std::string(updates::kNoWindowHandle));
    return;
  }
  onBlockingPool(
      app, invocation, updates::kStartTaskFailed,
      [app, owner, releaseId = std::move(*releaseId)]() -> Result<void> {
        auto ready = prelude(app);
        if (!ready) {
          return ready.error();
        }
        return updates::startOperation(*ready->service, ready->config, ready->context, releaseId,
                                       owner, platformInstallerStart(app));
      },
      [app](framework::Reply& reply, const Result<void>& started) {
        if (!started) {
          reply.reject(started.error().message);
          return;
        }
        // The installer runs: the program ends, and the page gets no answer.
        reply.leaveUnanswered();
        app.exit(0);
      });
}

}  // namespace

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
  static constexpr std::array kRows{
      framework::CommandRow{"update_status", RunsOn::MainThread, &updateStatusCommand},
      framework::CommandRow{"check_updates", RunsOn::Task, &checkUpdatesCommand},
      framework::CommandRow{"prepare_update", RunsOn::Task, &prepareUpdateCommand},
      // The window lookup belongs to the main thread; the operation then
      // runs on the blocking pool like the others.
      framework::CommandRow{"start_update", RunsOn::MainThread, &startUpdateCommand},
  };
  return kRows;
}

}  // namespace ravelin
