/*
 * Connects the page's commands and the framework's hooks to the file intake. Launch arguments,
 * second launches, drops and recovered sessions are queued as hands in the shared Pending list;
 * take_pending removes them on the main thread and has them checked on the blocking pool, while
 * pick_files checks its choices without that list. Both pass their outcomes to the shared
 * IntakeFiles, whose reply names the addresses the page then fetches through intakeRoute. The page
 * reports its session back with intake_session, and recoverSession moves what IntakeFiles recovers
 * into Pending again.
 */
#include "main/intake_commands.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "framework/file_dialog.h"
#include "framework/utf8.h"
#include "main/app_config.h"
#include "main/host_file_intake.h"
#include "main/host_hooks.h"
#include "main/intake_files.h"

namespace ravelin {
namespace {

constexpr auto kSweepEvery = std::chrono::seconds(15);

// Carries the requests of receiveSecondLaunch to the running application. Results are dropped
// here, so a failed emit or a missing window does not alter the exit code of the launch.
class AppHandOverTarget final : public HandOverTarget {
 public:
  explicit AppHandOverTarget(const framework::AppHandle& app) : app_(app) {}
  void emitEvent(std::string_view event, std::string_view payloadJson) override {
    (void)app_.emit(event, std::string(payloadJson));
  }
  void restoreAndFocusMainWindow() override {
    if (const auto window = app_.window(kMainWindow)) {
      (void)window->unminimize();
      (void)window->setFocus();
    }
  }

 private:
  // A reference, not a copy: the target must not outlive the handle it was given. onSecondInstance
  // keeps it as a local for that one call.
  const framework::AppHandle& app_;
};

std::string notManagedText(std::string_view state) {
  return "state `" + std::string(state) + "` is not managed";
}

// While addresses wait to be fetched, every so often the stale ones go.
void watchOffered(const framework::AppHandle& app, const std::shared_ptr<IntakeFiles>& files) {
  // The task holds the files only weakly, so a waiting sweep does not itself keep them alive. Each
  // run schedules the next while sweep returns true; the first false ends the chain.
  app.runOnMainAfter(kSweepEvery, [app, weak = std::weak_ptr<IntakeFiles>(files)] {
    if (const auto alive = weak.lock()) {
      if (alive->sweep(IntakeFiles::Clock::now())) {
        watchOffered(app, alive);
      }
    }
  });
}

// Every file named with its address or its refusal; while addresses wait to
// be fetched, the stale ones are swept.
framework::CommandResult offered(const framework::AppHandle& app,
                                 const std::shared_ptr<IntakeFiles>& files,
                                 std::vector<FileOutcome> outcomes) {
  framework::ReplyValue reply = files->offer(std::move(outcomes));
  app.runOnMain([app, files] { watchOffered(app, files); });
  return reply;
}

// Tolerates what the page sends: a value that is not an array gives an empty list, and entries
// that are not strings are skipped, so ["a", 3, "b"] gives "a" and "b".
std::vector<std::string> stringsOf(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (value.is_array()) {
    for (const auto& item : value) {
      if (item.is_string()) {
        out.push_back(item.get<std::string>());
      }
    }
  }
  return out;
}

// An address the page names is the token after the intake's route.
std::string tokenOf(std::string_view address) {
  // The last occurrence counts: for a route R, "xRaRb" gives "b". An address without the route
  // gives an empty token, which tokensOf keeps in its list.
  const std::size_t at = address.rfind(kIntakeRoute);
  return at == std::string_view::npos ? std::string()
                                      : std::string(address.substr(at + kIntakeRoute.size()));
}

std::vector<std::string> tokensOf(const nlohmann::json& value) {
  std::vector<std::string> tokens;
  for (const std::string& address : stringsOf(value)) {
    tokens.push_back(tokenOf(address));
  }
  return tokens;
}

// Main thread: the hand-overs are taken in the order of the requests; the
// files are checked and opened on the blocking pool.
framework::CommandResult takePending(const framework::AppHandle& app, framework::Arguments&) {
  const auto pending = app.state<Pending>();
  if (!pending) {
    return framework::fail(notManagedText("Pending"));
  }
  auto taken = takePendingHands(*pending);
  if (!taken) {
    return taken.error();
  }
  const auto files = app.state<IntakeFiles>();
  if (!files) {
    return framework::fail(notManagedText("IntakeFiles"));
  }
  return framework::CommandAnswer::thenOnBlockingPool(
      [app, files, hands = std::move(*taken)]() mutable -> framework::CommandResult {
        return offered(app, files, checkHands(std::move(hands)));
      });
}

// Blocking pool: the dialog (shown by the main loop), then the checks.
framework::CommandResult pickFiles(const framework::AppHandle& app, framework::Arguments&) {
  auto chosen = app.chooseFiles({framework::FileFilter{"E-Rechnungen", {"xml", "pdf"}}});
  if (!chosen) {
    return chosen.error();
  }
  const auto files = app.state<IntakeFiles>();
  if (!files) {
    return framework::fail(notManagedText("IntakeFiles"));
  }
  // A missing selection becomes an empty list rather than an error. From the 51st file on,
  // checkFiles refuses without opening.
  return offered(app, files, checkFiles(std::move(*chosen).value_or(std::vector<std::string>{})));
}

// Main thread: the page's account of its session, {"open": [addresses],
// "working": address or null, "dropped": [addresses]}. Answers null.
framework::CommandResult intakeSession(const framework::AppHandle& app,
                                       framework::Arguments& args) {
  const auto files = app.state<IntakeFiles>();
  if (!files) {
    return framework::fail(notManagedText("IntakeFiles"));
  }
  const nlohmann::json& account = args.object();
  SessionReport report;
  // A missing key falls back to an empty array, so the page may leave out either list.
  report.open = tokensOf(account.value("open", nlohmann::json::array()));
  report.dropped = tokensOf(account.value("dropped", nlohmann::json::array()));
  const auto working = account.find("working");
  if (working != account.end() && working->is_string()) {
    report.working = tokenOf(working->get<std::string>());
  }
  files->report(report);
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

framework::Result<void> queueLaunchFiles(const framework::AppHandle& app) {
  const auto pending = app.state<Pending>();
  if (!pending) {
    return framework::fail(notManagedText("Pending"));
  }
  // queueLaunchPaths clears the list before adding, so this has to run before anything else queues
  // a hand.
  if (!queueLaunchPaths(*pending, app.arguments())) {
    return framework::fail(std::string(intake_text::kPendingLocked));
  }
  return {};
}

framework::HandOverAnswer onSecondInstance(const framework::AppHandle& app,
                                           const std::vector<std::string>& args,
                                           const std::string& workingDirectory) {
  AppHandOverTarget target(app);
  const auto pending = app.state<Pending>();
  if (!pending) {
    return {1, notManagedText("Pending")};
  }
  if (receiveSecondLaunch(*pending, target, args, workingDirectory) != 0) {
    return {1, std::string(intake_text::kLaunchRefused)};
  }
  return {};
}

void onFilesDropped(const framework::AppHandle& app, const std::string& /*label*/,
                    std::vector<framework::DroppedItem> items) {
  const auto pending = app.state<Pending>();
  if (!pending) {
    return;
  }
  Hand hand;
  for (framework::DroppedItem& item : items) {
    if (item.path) {
      hand.push_back(PendingItem{std::move(*item.path), nullptr, {}, {}});
    } else {
      // An item without a local path keeps its place in the hand as a refusal. checkHands passes
      // it through without counting it towards the 50 files.
      hand.push_back(PendingItem{
          {}, nullptr, framework::toValidUtf8(item.uri), std::string(intake_text::kNotALocalFile)});
    }
  }
  // A drop is queued whole or not at all. The page is told in either case, since a full list
  // leaves it a refusal line to collect.
  if (queueHand(*pending, std::move(hand)) == Queued::Full) {
    noteRefusedLaunch(*pending);
  }
  (void)app.emit("invoices-pending", "null");
}

std::optional<framework::StreamedAnswer> intakeRoute(const framework::AppHandle& app,
                                                     std::string_view token) {
  const auto files = app.state<IntakeFiles>();
  return files ? files->serve(token) : std::nullopt;
}

std::string recoverSession(const framework::AppHandle& app) {
  const auto files = app.state<IntakeFiles>();
  const auto pending = app.state<Pending>();
  if (!files || !pending) {
    return {};
  }
  Recovery recovery = files->recover();
  // In hand-overs of 50, the first ones ahead of whatever waits already.
  std::vector<Hand> hands;
  for (PendingItem& item : recovery.hand) {
    if (hands.empty() || hands.back().size() == Pending::kMaxPaths) {
      hands.emplace_back();
    }
    hands.back().push_back(std::move(item));
  }
  // Each goes to the front: the last first, so that they wait in order.
  std::reverse(hands.begin(), hands.end());
  // With hands of 50, 120 items make 50, 50 and 20. Pushing the 20 to the front first and the
  // first 50 last restores that order ahead of older entries.
  for (Hand& hand : hands) {
    (void)queueHand(*pending, std::move(hand), true);
  }
  // Empty means no file was held back, and viewEndedText then leaves out its second sentence.
  return recovery.notReopened.value_or("");
}

std::span<const framework::CommandRow> intakeCommands() {
  using framework::RunsOn;
  // Static because the returned span points into it. pick_files waits for a dialog that the main
  // loop shows, so running it on the main thread would block that loop.
  static const std::array kRows{
      framework::CommandRow("take_pending", RunsOn::Main, &takePending),
      framework::CommandRow("pick_files", RunsOn::Blocking, &pickFiles),
      framework::CommandRow("intake_session", RunsOn::Main, &intakeSession),
  };
  return kRows;
}

}  // namespace ravelin
