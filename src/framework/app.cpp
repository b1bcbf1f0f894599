/*
 * Connects the web view backend to the application: page messages, drops, streamed paths and
 * launches come in, while replies, events and window operations go out. Builder::build creates an
 * AppCore, sets its hooks and then starts the backend; App owns the core, while handles and
 * replies reach it through weak references and do nothing to it once it is gone. The listener
 * lists have no lock and belong to the main thread, so events and replies from other threads are
 * posted there. Exceptions from application callbacks are caught here instead of travelling into
 * the event loop.
 */
#include "framework/app.h"

#include <algorithm>
#include <exception>
#include <future>
#include <iostream>
#include <map>

#include "framework/bridge.h"
#include "framework/navigation_policy.h"

namespace ravelin::framework {
namespace {

// The framework's own command set; the capability decides which a page may call.
constexpr std::string_view kFrameworkOperations[] = {"event.listen",    "event.unlisten",
                                                     "window.close",    "window.minimize",
                                                     "window.setTitle", "app.exit"};

// Used both for subscribing and for emitting, so a name refused on one side cannot be used on the
// other. "drag-drop" and "update:done" pass; an empty name, "a.b" and "a b" do not. The ranges are
// spelled out, so the locale has no say.
bool validEventName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

// Must be held by a shared_ptr before start() runs, because the sink and the handles are made from
// weak_from_this().
class AppCore final : public BackendEvents, public std::enable_shared_from_this<AppCore> {
 public:
  // The constructing thread is recorded as the main thread, and later thread checks compare
  // against it. The sink cannot be made here: weak_from_this() is still empty during construction.
  AppCore(std::unique_ptr<Backend> backend, Context context, std::vector<std::string> arguments,
          StateMap states, SecondInstanceCallback secondInstance, SetupStep setup,
          CommandHandler handler)
      : backend_(std::move(backend)),
        context_(std::make_shared<const Context>(std::move(context))),
        arguments_(std::make_shared<const std::vector<std::string>>(std::move(arguments))),
        states_(std::make_shared<const StateMap>(std::move(states))),
        runtime_(std::make_shared<TaskRuntime>()),
        secondInstance_(std::move(secondInstance)),
        setup_(std::move(setup)),
        handler_(std::move(handler)),
        mainThread_(std::this_thread::get_id()) {
    // The bridge script is admitted by its hash, so the page policy need not allow inline scripts
    // in general on its account.
    const std::vector<std::string> hashes{scriptHashSource(bridgeScript())};
    htmlPolicy_ = policyWithScriptSources(context_->contentSecurityPolicy, hashes);
    localOrigin_ = context_->scheme + "://" + std::string(kLocalHost);
  }

  Result<LaunchRole> start(std::optional<std::filesystem::path> dataDirectory) {
    // Set before the backend receives `*this`, since pageMessage builds its replies on this sink.
    sink_ = std::make_shared<Sink>(weak_from_this(), backend_->poster(), mainThread_);
    BackendOptions options;
    options.applicationId = context_->identity.identifier;
    options.scheme = context_->scheme;
    options.host = std::string(kLocalHost);
    options.bridgeScript = std::string(bridgeScript());
    options.webviewDataDirectory = std::move(dataDirectory);
    options.args = *arguments_;
    options.productName = context_->identity.productName;
    options.version = context_->identity.version.text();
    auto role = backend_->start(options, *this);
    if (role) {
      role_ = *role;
    }
    return role;
  }

  // A second launch ends with 0 whatever the backend's loop returned; only the first instance
  // passes its code on.
  int run() {
    const int code = backend_->run();
    return role_ == LaunchRole::SecondLaunch ? 0 : code;
  }

  [[nodiscard]] bool isSecondLaunch() const { return role_ == LaunchRole::SecondLaunch; }

  // The handle refers to the core weakly but shares ownership of the states, context, arguments
  // and runtime. A handle kept after the application has ended can therefore still read those,
  // while its calls on windows fail.
  [[nodiscard]] AppHandle handle() {
    AppHandle h;
    h.core_ = weak_from_this();
    h.poster_ = backend_->poster();
    h.states_ = states_;
    h.context_ = context_;
    h.arguments_ = arguments_;
    h.runtime_ = runtime_;
    h.mainThread_ = mainThread_;
    return h;
  }

  Backend& backend() { return *backend_; }

  // Runs on the main thread and sends one script per window, carrying all its listener ids. With
  // ids 3 and 7 listening in "main" and none in "help", only "main" gets a script. The payload
  // must already be JSON text, as it goes into that script.
  void emitNow(const std::string& event, const std::string& payloadJson) {
    for (const auto& [label, events] : listeners_) {
      const auto it = events.find(event);
      // An empty list is normal: unlistening removes the id but keeps the event's entry.
      if (it == events.end() || it->second.empty()) {
        continue;
      }
      backend_->evaluateScript(label, eventDispatchScript(event, it->second, payloadJson));
    }
  }

  // BackendEvents
  void loopReady() override {
    // All windows exist before the setup step runs, so the step can look them up through its
    // handle. The first one that fails ends the loop with code 101 and setup is skipped.
    for (const auto& window : context_->windows) {
      auto created = backend_->createWindow(window, localOrigin_ + "/" + window.page);
      if (!created) {
        std::cerr << "window \"" << window.label << "\" could not be created: " << created.error()
                  << '\n';
        backend_->quit(101);
        return;
      }
    }
    if (!setup_) {
      return;
    }
    // Starts as a failure and is replaced by the step's own result or by the text of what it
    // threw.
    Result<void> done = fail("setup step failed");
    try {
      done = setup_(handle());
    } catch (...) {
      done = fail("setup step failed: " + exceptionText(std::current_exception()));
    }
    if (!done) {
      std::cerr << done.error() << '\n';
      backend_->quit(101);
    }
  }

  // Without a callback the launch gets a default answer; a callback that throws gives code 1 with
  // a short text, while the details stay on this instance's standard error.
  HandOverAnswer secondInstance(std::vector<std::string> args,
                                std::string workingDirectory) override {
    if (!secondInstance_) {
      return {};
    }
    try {
      return secondInstance_(handle(), args, workingDirectory);
    } catch (...) {
      std::cerr << "second-instance callback failed: " << exceptionText(std::current_exception())
                << '\n';
      return {1, "second-instance callback failed"};
    }
  }

  void pageMessage(std::string_view label, std::string_view pageUrl, std::string text,
                   std::uint64_t replyToken) override {
    auto message = parsePageMessage(text);
    // The message is parsed before the origin check only so that the reply can carry the command
    // name. Nothing is acted on until the origin has been accepted, and a foreign page learns
    // nothing of the parse error.
    Reply reply(sink_, replyToken, message ? message->command : std::string());
    if (!onLocalOrigin(localOrigin_, pageUrl)) {
      reply.reject("IPC is only open to pages of the local origin");
      return;
    }
    if (!message) {
      reply.reject(message.error().message);
      return;
    }
    // Names with the framework prefix end here, so the application's handler does not see them,
    // not even unknown ones.
    if (message->command.starts_with(kFrameworkCommandPrefix)) {
      frameworkCommand(label, message->command, message->args, reply);
      return;
    }
    // The arguments and the reply move into the invocation; from here on only `invocation.reply`
    // may be used.
    Invocation invocation{message->command, std::move(message->args), std::move(reply)};
    bool handled = false;
    try {
      // A handler that returns true may leave the reply for later, and nothing is rejected on its
      // behalf. A missing handler counts as an unrecognised command.
      handled = handler_ && handler_(handle(), invocation);
    } catch (...) {
      // The handler may have answered before it threw; only a reply still pending is rejected.
      if (invocation.reply.pending()) {
        invocation.reply.reject(commandFailedText(invocation.command, std::current_exception()));
      }
      return;
    }
    if (!handled && invocation.reply.pending()) {
      invocation.reply.reject(commandNotFoundText(invocation.command));
    }
  }

  void setViewEnded(ViewEndedCallback callback) { viewEnded_ = std::move(callback); }

  // The subscriptions go first, so an event emitted from the callback is not addressed to listener
  // ids of the page that has ended.
  void viewEnded(std::string_view label) override {
    // The page and its subscriptions are gone with the process.
    listeners_.erase(std::string(label));
    if (!viewEnded_) {
      return;
    }
    try {
      viewEnded_(handle(), std::string(label));
    } catch (...) {
      std::cerr << "view-ended callback failed: " << exceptionText(std::current_exception())
                << '\n';
    }
  }

  // A newly committed page starts without subscriptions and has to listen again; ids of the page
  // before it would mean nothing there.
  void pageCommitted(std::string_view label) override { listeners_.erase(std::string(label)); }

  void setFilesDropped(FilesDroppedCallback callback) { filesDropped_ = std::move(callback); }
  void setRoutes(std::vector<std::pair<std::string, SchemeRoute>> routes) {
    routes_ = std::move(routes);
  }

  // A callback takes the drop over completely: even when it throws, no "drag-drop" event follows.
  void filesDropped(std::string_view label, std::vector<DroppedItem> items) override {
    if (filesDropped_) {
      try {
        filesDropped_(handle(), std::string(label), std::move(items));
      } catch (...) {
        std::cerr << "drop callback failed: " << exceptionText(std::current_exception()) << '\n';
      }
      return;
    }
    std::vector<std::string> paths;
    // Items without a path are left out, so the event can carry an empty list.
    for (const DroppedItem& item : items) {
      if (item.path) {
        paths.push_back(*item.path);
      }
    }
    // File names need not be valid UTF-8, and dump() would throw on them by default; the replace
    // handler puts U+FFFD in place of the bad bytes.
    emitNow("drag-drop", nlohmann::json{{"paths", paths}}.dump(
                             -1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // The label is not used: every window listening for "drag-hover" is told, whichever one the drag
  // is over.
  void dragHover(std::string_view /*label*/, bool over) override {
    emitNow("drag-hover", nlohmann::json{{"over", over}}.dump());
  }

  // The first registered prefix that matches decides, even if its route throws or has no answer.
  // With the prefix "/media/", the path "/media/a.pdf" reaches the route as "a.pdf". Register
  // "/media/big/" before "/media/", or it is not reached.
  std::optional<StreamedAnswer> streamed(std::string_view path) override {
    for (const auto& [prefix, route] : routes_) {
      if (path.starts_with(prefix)) {
        try {
          return route(handle(), path.substr(prefix.size()));
        } catch (...) {
          std::cerr << "route failed: " << exceptionText(std::current_exception()) << '\n';
          return std::nullopt;
        }
      }
    }
    return std::nullopt;
  }

  void downloadFinished(std::string_view /*label*/, std::optional<std::string> path) override {
    // A download without a path is announced as {"path":null}, so listeners must expect null.
    const nlohmann::json saved = path ? nlohmann::json(*path) : nlohmann::json(nullptr);
    emitNow("download-finished", nlohmann::json{{"path", saved}}.dump(
                                     -1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  AssetResponse asset(std::string_view path) override {
    return serveAsset(context_->assets, path, htmlPolicy_);
  }

  [[nodiscard]] const std::string& htmlPolicy() const { return htmlPolicy_; }

 private:
  // Carries replies to the backend from whichever thread answers. It holds the core weakly, so a
  // reply kept by a long task neither prolongs the application's life nor fails after its end; it
  // is dropped.
  class Sink final : public ReplySink {
   public:
    Sink(std::weak_ptr<AppCore> core, std::shared_ptr<MainPoster> poster, std::thread::id main)
        : core_(std::move(core)), poster_(std::move(poster)), main_(main) {}
    void deliver(std::uint64_t token, bool ok, std::string text) override {
      // On the main thread the reply goes out at once, ahead of whatever the caller does next.
      if (std::this_thread::get_id() == main_) {
        if (auto core = core_.lock()) {
          core->backend_->reply(token, ok, text);
        }
        return;
      }
      // The core is locked only when the task runs, on the main loop, and not while it waits in
      // the queue.
      poster_->post([core = core_, token, ok, text = std::move(text)] {
        if (auto alive = core.lock()) {
          alive->backend_->reply(token, ok, text);
        }
      });
    }

    void deliverValue(std::uint64_t token, ReplyValue value) override {
      if (std::this_thread::get_id() == main_) {
        if (auto core = core_.lock()) {
          core->backend_->replyValue(token, std::move(value));
        }
        return;
      }
      // `mutable` lets the value be moved out of the capture, so a large reply need not be copied.
      poster_->post([core = core_, token, value = std::move(value)]() mutable {
        if (auto alive = core.lock()) {
          alive->backend_->replyValue(token, std::move(value));
        }
      });
    }

   private:
    std::weak_ptr<AppCore> core_;
    std::shared_ptr<MainPoster> poster_;
    std::thread::id main_;
  };

  // Window and operation are looked up in separate lists, by exact match. With windows {main,
  // help} and permissions {window.close}, both windows may close; a permission cannot be tied to
  // just one of them.
  [[nodiscard]] bool permitted(std::string_view label, std::string_view operation) const {
    const auto& capability = context_->capability;
    return std::find(capability.windows.begin(), capability.windows.end(), label) !=
               capability.windows.end() &&
           std::find(capability.permissions.begin(), capability.permissions.end(), operation) !=
               capability.permissions.end();
  }

  // Checks run in a fixed order: known operation, permission, then arguments. An unknown name is
  // thus reported as not found, and a window without permission gets no word about its arguments.
  void frameworkCommand(std::string_view label, const std::string& command,
                        const nlohmann::json& args, Reply& reply) {
    const std::string_view operation =
        std::string_view(command).substr(kFrameworkCommandPrefix.size());
    if (std::find(std::begin(kFrameworkOperations), std::end(kFrameworkOperations), operation) ==
        std::end(kFrameworkOperations)) {
      reply.reject(commandNotFoundText(command));
      return;
    }
    if (!permitted(label, operation)) {
      reply.reject("framework command `" + std::string(operation) + "` is not allowed in window `" +
                   std::string(label) + "`");
      return;
    }
    if (operation == "event.listen" || operation == "event.unlisten") {
      const auto event = args.find("event");
      const auto id = args.find("id");
      // The name is checked before it becomes a key in the listener map, so pages cannot fill the
      // map with malformed names.
      if (event == args.end() || !event->is_string() ||
          !validEventName(event->get<std::string>())) {
        reply.reject("invalid args `event` for command `" + command + "`");
        return;
      }
      // Accepts 3, but not -1, 1.5 or "3"; the get below then needs no range check.
      if (id == args.end() || !id->is_number_unsigned()) {
        reply.reject("invalid args `id` for command `" + command + "`");
        return;
      }
      auto& ids = listeners_[std::string(label)][event->get<std::string>()];
      const auto value = id->get<std::uint64_t>();
      // Removing the id first serves both operations: listening twice with one id keeps a single
      // entry, and unlistening an unknown id does no harm. With [3, 7], listening on 3 gives [7,
      // 3], and unlistening 3 gives [7].
      ids.erase(std::remove(ids.begin(), ids.end(), value), ids.end());
      if (operation == "event.listen") {
        ids.push_back(value);
      }
      reply.resolve(operation == "event.listen" ? std::to_string(value) : "null");
      return;
    }
    if (operation == "window.setTitle") {
      const auto title = args.find("title");
      if (title == args.end() || !title->is_string()) {
        reply.reject("invalid args `title` for command `" + command + "`");
        return;
      }
      answer(reply, backend_->setWindowTitle(label, title->get<std::string>()));
      return;
    }
    if (operation == "app.exit") {
      // Answered before quitting, so that the reply reaches the backend while the loop is still
      // running.
      reply.resolve("null");
      backend_->quit(0);
      return;
    }
    // Only "window.close" and "window.minimize" are left at this point. An operation added to
    // kFrameworkOperations needs its own branch above, or it would minimize the window.
    answer(reply, backend_->windowOperation(label, operation == "window.close"
                                                       ? WindowOperation::Close
                                                       : WindowOperation::Minimize));
  }

  static void answer(Reply& reply, const Result<void>& result) {
    if (result) {
      reply.resolve("null");
    } else {
      reply.reject(result.error().message);
    }
  }

  // Declared first and so destroyed last, after the callbacks, routes and sink below.
  std::unique_ptr<Backend> backend_;
  std::shared_ptr<const Context> context_;
  std::shared_ptr<const std::vector<std::string>> arguments_;
  std::shared_ptr<const StateMap> states_;
  std::shared_ptr<TaskRuntime> runtime_;
  SecondInstanceCallback secondInstance_;
  SetupStep setup_;
  CommandHandler handler_;
  ViewEndedCallback viewEnded_;
  FilesDroppedCallback filesDropped_;
  std::vector<std::pair<std::string, SchemeRoute>> routes_;
  std::thread::id mainThread_;
  // Null until start() has run.
  std::shared_ptr<Sink> sink_;
  std::string htmlPolicy_;
  std::string localOrigin_;
  LaunchRole role_ = LaunchRole::FirstInstance;
  // window label -> event -> listener ids of the page shown there
  std::map<std::string, std::map<std::string, std::vector<std::uint64_t>, std::less<>>, std::less<>>
      listeners_;
};

// Name and payload are checked on the calling thread, so the caller learns of a bad one at once.
// Success means accepted, not delivered: with no listeners, or once the application has ended, the
// event vanishes without an error.
Result<void> AppHandle::emit(std::string_view event, std::string payloadJson) const {
  if (!validEventName(event)) {
    return fail("invalid event name `" + std::string(event) + "`");
  }
  if (!nlohmann::json::accept(payloadJson)) {
    return fail("event payload is not JSON");
  }
  // Holds its own copy of the name, because the caller's view may be gone by the time a posted
  // delivery runs.
  auto deliver = [core = core_, name = std::string(event), payload = std::move(payloadJson)] {
    if (auto alive = core.lock()) {
      alive->emitNow(name, payload);
    }
  };
  // On the main thread the scripts are handed to the backend before emit returns; from elsewhere
  // they wait for the loop.
  if (std::this_thread::get_id() == mainThread_) {
    deliver();
  } else {
    poster_->post(std::move(deliver));
  }
  return {};
}

// The handle holds only the label, not the window, so it can outlive the window it names.
std::optional<WindowHandle> AppHandle::window(std::string_view label) const {
  if (std::this_thread::get_id() != mainThread_) {
    return std::nullopt;
  }
  auto core = core_.lock();
  if (!core || !core->backend().hasWindow(label)) {
    return std::nullopt;
  }
  return WindowHandle(core_, std::string(label));
}

Result<std::optional<std::vector<std::string>>> AppHandle::chooseFiles(
    std::vector<FileFilter> filters) const {
  // The main loop has to show the dialog, so waiting here on that same thread would block for
  // good.
  if (std::this_thread::get_id() == mainThread_) {
    return fail("the file dialog is not waited for on the main thread");
  }
  // Shared with the dialog's callback: a callback dropped unanswered (the
  // application ended) breaks the promise, and the wait ends.
  using Chosen = std::optional<std::vector<std::string>>;
  auto chosen = std::make_shared<std::promise<Chosen>>();
  auto answer = chosen->get_future();
  // If the core is gone when this runs, the task ends without opening a dialog and drops its share
  // of the promise, which ends the wait below with an error.
  poster_->post([core = core_, filters = std::move(filters), chosen]() mutable {
    if (auto alive = core.lock()) {
      alive->backend().openFilesDialog(
          filters, [chosen](Chosen paths) { chosen->set_value(std::move(paths)); });
    }
  });
  // Gives up this function's own share of the promise. Otherwise the promise would live as long as
  // the wait, a dropped callback could not break it, and get() would not return.
  chosen.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("the application ended before the file dialog was closed");
  }
}

// Posted even from the main thread, so the calling callback finishes before the loop is told to
// quit. Does nothing once the core is gone.
void AppHandle::exit(int code) const {
  poster_->post([core = core_, code] {
    if (auto alive = core.lock()) {
      alive->backend().quit(code);
    }
  });
}

// The locked pointer keeps the core alive for the length of the call. Whether the window still
// exists is left to the backend, whose error is passed on.
Result<void> WindowHandle::operate(WindowOperation operation) const {
  auto core = core_.lock();
  if (!core) {
    return fail("the application has ended");
  }
  if (!core->backend().onMainThread()) {
    return fail("windows are only reachable on the main thread");
  }
  return core->backend().windowOperation(label_, operation);
}

Result<void> WindowHandle::unminimize() const {
  return operate(WindowOperation::Unminimize);
}
Result<void> WindowHandle::setFocus() const {
  return operate(WindowOperation::Focus);
}
Result<void> WindowHandle::minimize() const {
  return operate(WindowOperation::Minimize);
}
Result<void> WindowHandle::close() const {
  return operate(WindowOperation::Close);
}

// Null once the application has ended; until then, what the backend gives for this label.
void* WindowHandle::nativeHandle() const {
  auto core = core_.lock();
  return core ? core->backend().nativeWindow(label_) : nullptr;
}

bool App::isSecondLaunch() const {
  return core_->isSecondLaunch();
}
int App::run() {
  return core_->run();
}
AppHandle App::handle() const {
  return core_->handle();
}

// Setting a hook again replaces the earlier one, whereas route() adds to a list whose order
// matters.
Builder& Builder::onSecondInstance(SecondInstanceCallback callback) {
  secondInstance_ = std::move(callback);
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
Builder& Builder::commandHandler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::onViewEnded(ViewEndedCallback callback) {
  viewEnded_ = std::move(callback);
  return *this;
}
Builder& Builder::onFilesDropped(FilesDroppedCallback callback) {
  filesDropped_ = std::move(callback);
  return *this;
}
Builder& Builder::route(std::string prefix, SchemeRoute route) {
  routes_.emplace_back(std::move(prefix), std::move(route));
  return *this;
}
Builder& Builder::webviewDataDirectory(std::filesystem::path directory) {
  dataDirectory_ = std::move(directory);
  return *this;
}

Result<App> Builder::build(Context context, std::vector<std::string> arguments) {
  return build(std::move(context), std::move(arguments), makePlatformBackend());
}

// A builder serves for one build, since its states, hooks and routes are moved into the core.
Result<App> Builder::build(Context context, std::vector<std::string> arguments,
                           std::unique_ptr<Backend> backend) {
  auto core = std::make_shared<AppCore>(
      std::move(backend), std::move(context), std::move(arguments), std::move(states_),
      std::move(secondInstance_), std::move(setup_), std::move(handler_));
  // Hooks and routes are in place before start(), which hands the core to the backend as the
  // receiver of its events.
  core->setViewEnded(std::move(viewEnded_));
  core->setFilesDropped(std::move(filesDropped_));
  core->setRoutes(std::move(routes_));
  auto role = core->start(std::move(dataDirectory_));
  if (!role) {
    return role.error();
  }
  // A second launch also yields an App, not an error; the caller tells the two apart with
  // isSecondLaunch().
  return App(std::move(core));
}

}  // namespace ravelin::framework
