/*
 * Brings files to the page as loaded data from three sources: the program's own arguments, a
 * second launch and the open dialog. queueLaunchFiles and onSecondInstance work with the managed
 * Pending state, which take_pending later empties; the dialog's choice bypasses that list. Both
 * commands end alike: a runtime task calls loadFiles, and answer settles the reply with the files
 * or the error text. Pending has to be managed before the launch paths are queued, or
 * queueLaunchFiles fails.
 */
#include "main/intake_commands.h"

#include <array>
#include <memory>
#include <utility>

#include "framework/file_dialog.h"
#include "main/app_config.h"
#include "main/host_file_intake.h"
#include "main/host_hooks.h"
#include "main/picked_file_reply.h"

namespace ravelin {
namespace {

// Takes the result by value so that the files can be moved into pickedFilesValue, which frees each
// one's bytes as it encodes them.
void answer(framework::Reply& reply, LoadResult loaded) {
  if (loaded) {
    reply.resolveValue(pickedFilesValue(std::move(*loaded)));
  } else {
    reply.reject(loaded.error());
  }
}

class AppHandOverTarget final : public HandOverTarget {
 public:
  explicit AppHandOverTarget(const framework::AppHandle& app) : app_(app) {}
  void emitEvent(std::string_view event, std::string_view payloadJson) override {
    (void)app_.emit(event, std::string(payloadJson));
  }
  void restoreAndFocusMainWindow() override {
    // Without a main window nothing happens. Both results are dropped, so a failed restore does
    // not keep the focus request from being made.
    if (const auto window = app_.window(kMainWindow)) {
      (void)window->unminimize();
      (void)window->setFocus();
    }
  }

 private:
  // A reference, not a copy, so the target must not outlive the handle. onSecondInstance keeps it
  // on its own stack for this reason.
  const framework::AppHandle& app_;
};

std::string notManagedText() {
  return "state `Pending` is not managed";
}

}  // namespace

framework::Result<void> queueLaunchFiles(const framework::AppHandle& app) {
  const auto pending = app.state<Pending>();
  if (!pending) {
    return framework::fail(notManagedText());
  }
  if (!queueLaunchPaths(*pending, app.arguments())) {
    return framework::fail(std::string(intake_text::kPendingLocked));
  }
  return {};
}

void onSecondInstance(const framework::AppHandle& app, const std::vector<std::string>& args,
                      const std::string& workingDirectory) {
  AppHandOverTarget target(app);
  // There is no reply to reject here: without a managed Pending the second launch has no effect,
  // not even on the window.
  if (const auto pending = app.state<Pending>()) {
    receiveSecondLaunch(*pending, target, args, workingDirectory);
  }
}

void takePendingCommand(const framework::AppHandle& app, framework::Invocation& invocation) {
  const auto pending = app.state<Pending>();
  if (!pending) {
    invocation.reply.reject(notManagedText());
    return;
  }
  // The list is taken here, in the order of the requests; the files are read
  // on a task, so the window keeps answering while a batch of 150 MiB loads.
  auto taken = takePendingPaths(*pending);
  if (!taken) {
    invocation.reply.reject(taken.error());
    return;
  }
  // The reply moves into shared ownership so that the task can settle it after this function has
  // returned. invocation.reply must not be used from here on, which is why both rejections come
  // first.
  app.runtime().spawn([reply = std::make_shared<framework::Reply>(std::move(invocation.reply)),
                       paths = std::move(*taken)] { answer(*reply, loadFiles(paths)); });
}

void pickFilesCommand(const framework::AppHandle& app, framework::Invocation& invocation) {
  // The reply outlives this task: it goes with the dialog and then with the
  // task that loads the chosen files.
  auto reply = std::make_shared<framework::Reply>(std::move(invocation.reply));
  app.openFilesDialog({framework::FileFilter{"E-Rechnungen", {"xml", "pdf"}}},
                      [app, reply](std::optional<std::vector<std::string>> chosen) {
                        // A dialog that gives no list counts as an empty one, so the page still
                        // gets an answer instead of waiting on its request.
                        app.runtime().spawn([reply, paths = std::move(chosen).value_or(
                                                        std::vector<std::string>{})] {
                          answer(*reply, loadFiles(paths));
                        });
                      });
}

std::span<const framework::CommandRow> intakeCommands() {
  // Static storage, because the returned span only points at the rows and has to stay valid after
  // the call.
  static constexpr std::array kRows{
      framework::CommandRow{"take_pending", framework::RunsOn::MainThread, &takePendingCommand},
      framework::CommandRow{"pick_files", framework::RunsOn::Task, &pickFilesCommand},
  };
  return kRows;
}

}  // namespace ravelin
