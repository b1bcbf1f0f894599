#pragma once
// The seam between the platform-neutral core and one windowing/webview
// platform. Everything here except MainPoster::post runs on the main thread.
// A second platform adds one implementation of Backend beside the GTK one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/assets.h"
#include "framework/context.h"
#include "framework/file_dialog.h"
#include "framework/ipc.h"
#include "framework/result.h"
#include "framework/stream_route.h"
#include "framework/unique_task.h"

namespace ravelin::framework {

// Hands work to the main loop from any thread. It does not depend on the
// backend object staying alive; work posted after the loop ended never runs.
class MainPoster {
 public:
  virtual ~MainPoster() = default;
  virtual void post(UniqueTask work) = 0;
  // After `delay`; a platform without timers runs it at the next turn.
  virtual void postAfter(std::chrono::milliseconds /*delay*/, UniqueTask work) {
    post(std::move(work));
  }
};

// What a second launch is told: its exit code, and a text for its standard
// error stream when it could not be served.
struct HandOverAnswer {
  int exitCode = 0;
  std::string message;
};

// One item of a drop from outside: a local file's path, or the address of
// something that is no local file.
struct DroppedItem {
  std::optional<std::string> path;
  std::string uri;
};

// What the backend reports to the core, always on the main thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // The loop runs and this is the first instance: create windows, run setup.
  virtual void loopReady() = 0;
  virtual HandOverAnswer secondInstance(std::vector<std::string> args,
                                        std::string workingDirectory) = 0;
  // An IPC message of the page in window `label`, currently showing `pageUrl`.
  virtual void pageMessage(std::string_view label, std::string_view pageUrl, std::string text,
                           std::uint64_t replyToken) = 0;
  // A new document was committed in the window: its listeners are gone.
  virtual void pageCommitted(std::string_view label) = 0;
  // Files dropped from outside on a window whose config takes drops itself.
  virtual void filesDropped(std::string_view label, std::vector<DroppedItem> items) = 0;
  // Something is dragged over such a window from outside (true), or no more.
  virtual void dragHover(std::string_view /*label*/, bool /*over*/) {}
  // A download of the page in window `label` ended: saved at `path`, or not
  // saved because writing failed (nothing when the user cancelled it).
  virtual void downloadFinished(std::string_view label, std::optional<std::string> path) = 0;
  // The web process of window `label` ended unexpectedly (crashed, killed);
  // the backend is loading the window's start page again.
  virtual void viewEnded(std::string_view label) = 0;
  virtual AssetResponse asset(std::string_view path) = 0;
  // A GET by a page of the local origin in one of the windows: a streamed
  // body when a route of the application answers `path`.
  virtual std::optional<StreamedAnswer> streamed(std::string_view /*path*/) { return std::nullopt; }
};

struct BackendOptions {
  std::string applicationId;
  std::string scheme;  // the custom scheme of the embedded files
  std::string host;    // the local origin is scheme://host
  std::string bridgeScript;
  std::optional<std::filesystem::path> webviewDataDirectory;
  std::vector<std::string> args;  // the process command line, program path first
  std::string productName;        // reported to a WebDriver session
  std::string version;
};

enum class LaunchRole { FirstInstance, SecondLaunch };

enum class WindowOperation { Close, Minimize, Unminimize, Focus };

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the event loop and runs the single-instance check.
  virtual Result<LaunchRole> start(const BackendOptions& options, BackendEvents& events) = 0;
  // First instance: runs the loop until it ends; second launch: hands the
  // command line and working directory over. Returns the exit code.
  virtual int run() = 0;
  virtual void quit(int exitCode) = 0;

  virtual Result<void> createWindow(const WindowConfig& config, const std::string& url) = 0;
  [[nodiscard]] virtual bool hasWindow(std::string_view label) const = 0;
  virtual Result<void> windowOperation(std::string_view label, WindowOperation operation) = 0;
  virtual Result<void> setWindowTitle(std::string_view label, const std::string& title) = 0;
  // The native window object (GtkWindow* here), for dialogs owned by it.
  [[nodiscard]] virtual void* nativeWindow(std::string_view label) const = 0;
  virtual void evaluateScript(std::string_view label, const std::string& script) = 0;
  // The file-open dialog (see AppHandle::chooseFiles); `done` runs on the
  // main loop. Without a dialog of its own a backend answers as if cancelled.
  virtual void openFilesDialog(const std::vector<FileFilter>& /*filters*/, FilesChosen done) {
    done(std::nullopt);
  }
  virtual void reply(std::uint64_t token, bool ok, const std::string& text) = 0;
  // A platform without value replies sends the value's JSON text.
  virtual void replyValue(std::uint64_t token, ReplyValue value) {
    reply(token, true, replyValueJson(value));
  }

  [[nodiscard]] virtual std::shared_ptr<MainPoster> poster() const = 0;
  [[nodiscard]] virtual bool onMainThread() const = 0;
};

std::unique_ptr<Backend> makePlatformBackend();

// A message box with one OK button and the information icon, no owner window;
// returns when it is closed. Usable before any application exists.
void showMessageBox(const std::string& caption, const std::string& text);

}  // namespace ravelin::framework
