#include "main/host_main.h"

#include <pthread.h>

#include <iostream>
#include <optional>
#include <vector>

#include "framework/app.h"
#include "main/app_config.h"
#include "main/dispatch_command.h"
#include "main/embedded_front_end.h"
#include "main/host_hooks.h"
#include "main/portable.h"
#include "main/update_commands.h"
#include "validation/validator_run.h"

namespace ravelin {

int portableModeFailure(const framework::Error& error, const MessageBox& show) {
  if (error.code == static_cast<int>(PortableFailure::FolderNotWritable)) {
    show(std::string(kProductName), error.message);
    return 0;
  }
  std::cerr << error.message << '\n';
  return 101;
}

bool runOnThreadWithStack(std::size_t stackBytes, framework::UniqueTask work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  const bool sized = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
  pthread_t thread{};
  const bool created = sized && pthread_create(
                                    &thread, &attributes,
                                    [](void* task) noexcept -> void* {
                                      // Nothing may unwind into the thread library;
                                      // the caller sees the work as not done.
                                      try {
                                        (*static_cast<framework::UniqueTask*>(task))();
                                      } catch (...) {
                                        std::cerr << "start-up thread failed\n";
                                      }
                                      return nullptr;
                                    },
                                    &work) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) {
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

int hostMain(int argc, char** argv) {
  // 1. Portable mode first, while this is the only thread.
  auto portable = enablePortableMode();
  if (!portable) {
    return portableModeFailure(portable.error(), framework::showMessageBox);
  }

  // Validator run folders that a killed earlier run of the program left.
  removeStaleValidatorRunFolders();

  // 2.-6. The builder, its state and its hooks.
  framework::Builder builder;
  if (*portable) {
    builder.webviewDataDirectory(**portable);
  }
  registerManagedState(builder);
  builder.onSecondInstance(onSecondInstance);
  builder.setup([](const framework::AppHandle& app) {
    removeFinishedUpdates(app);
    return queueLaunchFiles(app);
  });
  builder.commandHandler(dispatchCommand);
  builder.onViewEnded(onViewEnded);
  registerIntake(builder);

  // 7. The context, on a thread with a large stack.
  std::optional<framework::Result<framework::Context>> context;
  const bool ran = runOnThreadWithStack(kContextStackBytes, [&context] {
    try {
      context.emplace(buildAppContext(embeddedFrontEnd()));
    } catch (const std::exception& e) {
      context.emplace(framework::fail(std::string("application context: ") + e.what()));
    }
  });
  if (!ran) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    return 101;
  }
  if (!context || !*context) {
    std::cerr << (context ? context->error().message : "application context was not built") << '\n';
    return 101;
  }

  // 8. The event loop and the single-instance check.
  std::vector<std::string> arguments(argv, argv + argc);
  auto app = builder.build(std::move(*context).value(), std::move(arguments));
  if (!app) {
    std::cerr << "Ravelin konnte nicht gestartet werden: " << app.error() << '\n';
    return 101;
  }

  // 9.-10. A second launch hands over here and ends with 0; the first instance
  // serves until its window closes.
  return app->run();
}

}  // namespace ravelin
