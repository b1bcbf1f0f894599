#pragma once
// The application: builder with managed state and hooks, the handle that
// commands and callbacks receive, and the running app.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/backend.h"
#include "framework/context.h"
#include "framework/file_dialog.h"
#include "framework/ipc.h"
#include "framework/result.h"
#include "framework/runtime.h"

namespace ravelin::framework {

class AppCore;
class AppHandle;

// Shared state by type; each type at most once. Read-only once the app is built.
class StateMap {
 public:
  template <class T>
  bool insert(std::shared_ptr<T> value) {
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    const auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) {
      return nullptr;
    }
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

using SetupStep = std::function<Result<void>(const AppHandle&)>;
using SecondInstanceCallback = std::function<HandOverAnswer(
    const AppHandle&, const std::vector<std::string>& args, const std::string& workingDirectory)>;
// Files dropped from outside on a window that takes drops itself. Main thread.
using FilesDroppedCallback =
    std::function<void(const AppHandle&, const std::string& label, std::vector<DroppedItem> items)>;
// A window's web process ended; its page is being loaded again. Main thread.
using ViewEndedCallback = std::function<void(const AppHandle&, const std::string& label)>;
// Returns whether the command name was recognised. An unrecognised request is
// rejected by the framework with its "not found" text.
using CommandHandler = std::function<bool(const AppHandle&, Invocation&)>;

// A window of the application. Main thread only; every call fails once the
// window or the application is gone.
class WindowHandle {
 public:
  Result<void> unminimize() const;
  Result<void> setFocus() const;  // raises and focuses
  Result<void> minimize() const;
  Result<void> close() const;
  [[nodiscard]] void* nativeHandle() const;  // GtkWindow* on this platform
  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  friend class AppHandle;
  WindowHandle(std::weak_ptr<AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  Result<void> operate(WindowOperation operation) const;

  std::weak_ptr<AppCore> core_;
  std::string label_;
};

class AppHandle {
 public:
  template <class T>
  [[nodiscard]] std::shared_ptr<T> state() const {
    return states_->get<T>();
  }
  [[nodiscard]] const Context& context() const { return *context_; }
  // The process command line, program path first.
  [[nodiscard]] const std::vector<std::string>& arguments() const { return *arguments_; }

  // To every listener of the event in every window. Any thread; delivery
  // happens on the main loop. `payloadJson` is one JSON value.
  Result<void> emit(std::string_view event, std::string payloadJson) const;

  // Main thread only; nothing when there is no such window.
  [[nodiscard]] std::optional<WindowHandle> window(std::string_view label) const;

  [[nodiscard]] TaskRuntime& runtime() const { return *runtime_; }
  void runOnMain(UniqueTask work) const { poster_->post(std::move(work)); }
  void runOnMainAfter(std::chrono::milliseconds delay, UniqueTask work) const {
    poster_->postAfter(delay, std::move(work));
  }

  // Blocking work on the runtime's blocking pool; `onMain` receives its result
  // on the main loop.
  template <class Work, class Continuation>
  void spawnBlocking(Work work, Continuation onMain) const {
    runtime_->spawnBlocking(
        [work = std::move(work), onMain = std::move(onMain), poster = poster_]() mutable {
          auto result = work();
          poster->post([onMain = std::move(onMain), result = std::move(result)]() mutable {
            onMain(std::move(result));
          });
        });
  }

  // Ends the event loop; the process then exits with `code`. Any thread.
  void exit(int code) const;

  // The file-open dialog, without title, start folder or owner window, so the
  // page stays usable and several dialogs may be open. Shown by the main loop
  // and waited for, so never on the main thread (a blocking-pool body): the
  // chosen paths, nothing when it was cancelled, an error when the
  // application ended first.
  [[nodiscard]] Result<std::optional<std::vector<std::string>>> chooseFiles(
      std::vector<FileFilter> filters) const;

 private:
  friend class AppCore;
  std::weak_ptr<AppCore> core_;
  std::shared_ptr<MainPoster> poster_;
  std::shared_ptr<const StateMap> states_;
  std::shared_ptr<const Context> context_;
  std::shared_ptr<const std::vector<std::string>> arguments_;
  std::shared_ptr<TaskRuntime> runtime_;
  std::thread::id mainThread_;
};

class App {
 public:
  [[nodiscard]] bool isSecondLaunch() const;
  // First instance: the event loop until the last window closes. Second
  // launch: the hand-over to the running instance; always 0.
  int run();
  [[nodiscard]] AppHandle handle() const;

 private:
  friend class Builder;
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  // false when a state of this type is managed already.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.insert<T>(std::move(state));
  }
  Builder& onSecondInstance(SecondInstanceCallback callback);
  Builder& setup(SetupStep step);
  Builder& commandHandler(CommandHandler handler);
  Builder& onViewEnded(ViewEndedCallback callback);
  // Without it, drops are announced to the pages as the event "drag-drop".
  Builder& onFilesDropped(FilesDroppedCallback callback);
  // Streamed answers for paths below `prefix` (begins and ends with "/").
  Builder& route(std::string prefix, SchemeRoute route);
  // Where the webview keeps its profile; the platform's default otherwise.
  Builder& webviewDataDirectory(std::filesystem::path directory);

  // Creates the event loop on this (the main) thread and runs the
  // single-instance check.
  Result<App> build(Context context, std::vector<std::string> arguments);
  Result<App> build(Context context, std::vector<std::string> arguments,
                    std::unique_ptr<Backend> backend);

 private:
  StateMap states_;
  SecondInstanceCallback secondInstance_;
  SetupStep setup_;
  CommandHandler handler_;
  ViewEndedCallback viewEnded_;
  FilesDroppedCallback filesDropped_;
  std::vector<std::pair<std::string, SchemeRoute>> routes_;
  std::optional<std::filesystem::path> dataDirectory_;
};

// The host of the local origin: pages live on <scheme>://localhost.
inline constexpr std::string_view kLocalHost = "localhost";

}  // namespace ravelin::framework
