#include "main/host_hooks.h"

#include <memory>
#include <string>

#include "framework/backend.h"
#include "main/app_config.h"
#include "main/intake_files.h"
#include "main/pending.h"
#include "main/update_commands.h"

namespace ravelin {

void registerManagedState(framework::Builder& builder) {
  builder.manage(std::make_shared<Pending>());
  builder.manage(makeUpdateService());
  builder.manage(std::make_shared<IntakeFiles>());
}

void registerIntake(framework::Builder& builder) {
  builder.onFilesDropped(onFilesDropped);
  builder.route(std::string(kIntakeRoute), intakeRoute);
}

std::string viewEndedText(const std::string& notReopened) {
  std::string text =
      "Die Ansicht wurde unerwartet beendet und neu geladen. Die geöffneten Rechnungen werden "
      "wieder geöffnet; die Dateien selbst sind unverändert.";
  if (!notReopened.empty()) {
    text += " Nicht wieder geöffnet wurde „" + notReopened +
            "“: Diese Datei war in Arbeit, als die Ansicht endete.";
  }
  return text;
}

void onViewEnded(const framework::AppHandle& app, const std::string& /*label*/) {
  // The next page's first take_pending finds the session's files waiting.
  const std::string notReopened = recoverSession(app);
  // After the signal has returned: the box runs its own loop until it is closed,
  // while the start page loads behind it.
  app.runOnMain([text = viewEndedText(notReopened)] {
    framework::showMessageBox(std::string(kProductName), text);
  });
}

}  // namespace ravelin
