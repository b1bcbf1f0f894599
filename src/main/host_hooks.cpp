#include "main/host_hooks.h"

#include <memory>
#include <string>

#include "framework/backend.h"
#include "main/app_config.h"
#include "main/pending.h"
#include "main/update_commands.h"

namespace ravelin {

void registerManagedState(framework::Builder& builder) {
  builder.manage(std::make_shared<Pending>());
  builder.manage(makeUpdateService());
}

void onViewEnded(const framework::AppHandle& app, const std::string& /*label*/) {
  // After the signal has returned: the box runs its own loop until it is closed,
  // while the start page loads behind it.
  app.runOnMain([] {
    framework::showMessageBox(
        std::string(kProductName),
        "Die Ansicht wurde unerwartet beendet und neu geladen. Die geöffneten Rechnungen "
        "müssen erneut geöffnet werden; die Dateien selbst sind unverändert.");
  });
}

}  // namespace ravelin
