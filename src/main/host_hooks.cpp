#include "main/host_hooks.h"

#include "main/app_config.h"

namespace ravelin {

void registerManagedState(framework::Builder& /*builder*/) {}

framework::Result<void> queueLaunchFiles(const framework::AppHandle& /*app*/) {
  return {};
}

void onSecondInstance(const framework::AppHandle& app, const std::vector<std::string>& /*args*/,
                      const std::string& /*workingDirectory*/) {
  (void)app.emit("invoices-pending", "null");
  if (auto window = app.window(kMainWindow)) {
    (void)window->unminimize();
    (void)window->setFocus();
  }
}

bool dispatchCommand(const framework::AppHandle& /*app*/, framework::Invocation& /*invocation*/) {
  return false;
}

}  // namespace ravelin
