// The GTK 4 + WebKitGTK 6.0 backend: event loop and single instance through
// GtkApplication on the session bus, one WebKitWebView per window, the custom
// scheme that serves the embedded files, the script message channel of the
// bridge. All of it runs on the main thread.
#include "framework/backend.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "framework/bridge.h"
#include "framework/gtk/body_stream.h"
#include "framework/gtk/downloads.h"
#include "framework/gtk/file_dialog.h"
#include "framework/gtk/glib_support.h"
#include "framework/gtk/navigation_policy.h"
#include "framework/gtk/web_process_memory.h"
#include "framework/navigation_policy.h"

namespace ravelin::framework {
namespace {

constexpr auto kHandOverTimeout = std::chrono::milliseconds(10'000);
constexpr std::string_view kHandOverTimedOut =
    "Das laufende Programm hat nicht rechtzeitig geantwortet; die Dateien wurden nicht übergeben.";

// WebKitWebDriver starts the program with the address of its inspector
// server in WEBKIT_INSPECTOR_SERVER. Remote control is only switched on when
// the test harness asks for it as well, never by WebKit's variable alone.
bool automationRequested() {
  const char* requested = g_getenv("RAVELIN_AUTOMATION");
  return requested != nullptr && std::string_view(requested) == "1" &&
         g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

// Start-up milestones for a benchmark that runs the program: one line each
// ("loaded", then "message") on the descriptor named by RAVELIN_NOTIFY_FD.
// Nothing is written, and no descriptor touched, without it.
class StartupNotifier {
 public:
  StartupNotifier() {
    const char* fd = g_getenv("RAVELIN_NOTIFY_FD");
    if (fd == nullptr) {
      return;
    }
    char* end = nullptr;
    const long value = std::strtol(fd, &end, 10);
    if (end != fd && *end == '\0' && value > 2 && value < 1024) {
      fd_ = static_cast<int>(value);
    }
  }
  void milestone(bool& done, std::string_view line) const {
    if (fd_ < 0 || done) {
      return;
    }
    done = true;
    const std::string text = std::string(line) + "\n";
    (void)!write(fd_, text.data(), text.size());
  }

 private:
  int fd_ = -1;
};

// The web processes paint pages with the CPU (Skia's raster painting) rather than
// through GL, and composite the painted tiles with GL as before. GL painting keeps
// caches of its own (for shadows, rounded corners, glyphs) that cost a web process
// with the viewer's start page some 40 MiB more where GL is rendered in software.
// The web processes inherit the variable; it is set before the first one starts,
// and only when the environment does not choose already.
void paintPagesOnCpu() {
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

class GlibPoster final : public MainPoster {
 public:
  void post(UniqueTask work) override {
    auto box = std::make_unique<UniqueTask>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          guarded("main-loop task", [data] { (*static_cast<UniqueTask*>(data))(); });
          return G_SOURCE_REMOVE;
        },
        box.release(),
        [](gpointer data) { std::unique_ptr<UniqueTask>(static_cast<UniqueTask*>(data)); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }

  void postAfter(std::chrono::milliseconds delay, UniqueTask work) override {
    auto box = std::make_unique<UniqueTask>(std::move(work));
    GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          guarded("main-loop timer", [data] { (*static_cast<UniqueTask*>(data))(); });
          return G_SOURCE_REMOVE;
        },
        box.release(),
        [](gpointer data) { std::unique_ptr<UniqueTask>(static_cast<UniqueTask*>(data)); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
};

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

struct PendingReply {
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
  GRef<JSCContext> context;
};

class GtkWebKitBackend;

struct Window {
  GtkWebKitBackend* backend = nullptr;
  std::string label;
  GtkWindow* window = nullptr;    // owned by the GtkApplication
  WebKitWebView* view = nullptr;  // owned by the window and by keepView
  // A closing window lets go of its child before its "destroy" handlers run;
  // detach() there still needs the view.
  GRef<WebKitWebView> keepView;
  GRef<WebKitUserContentManager> content;
  std::string startUrl;
};

// A value reply in the page's context; each string is released once the
// page has its copy.
JSCValue* toJsValue(JSCContext* context, ReplyValue value) {
  if (auto* text = std::get_if<std::string>(&value.value)) {
    JSCValue* result = jsc_value_new_string(context, text->c_str());
    std::string().swap(*text);
    return result;
  }
  if (const auto* number = std::get_if<std::uint64_t>(&value.value)) {
    return jsc_value_new_number(context, static_cast<double>(*number));
  }
  if (auto* array = std::get_if<ReplyArray>(&value.value)) {
    GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
    for (ReplyValue& item : *array) {
      g_ptr_array_add(items, toJsValue(context, std::move(item)));
    }
    JSCValue* result = jsc_value_new_array_from_garray(context, items);
    g_ptr_array_unref(items);
    return result;
  }
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  for (auto& [key, member] : std::get<ReplyObject>(value.value)) {
    GRef<JSCValue> built(toJsValue(context, std::move(member)));
    jsc_value_object_set_property(object, key.c_str(), built.get());
  }
  return object;
}

// Our handlers point at the Window record; they go before the record does.
void detach(Window& window) {
  g_signal_handlers_disconnect_by_data(window.window, &window);
  g_signal_handlers_disconnect_by_data(window.view, &window);
  g_signal_handlers_disconnect_by_data(window.content.get(), &window);
}

class GtkWebKitBackend final : public Backend {
 public:
  GtkWebKitBackend()
      : poster_(std::make_shared<GlibPoster>()), mainThread_(std::this_thread::get_id()) {}
  GtkWebKitBackend(const GtkWebKitBackend&) = delete;
  GtkWebKitBackend& operator=(const GtkWebKitBackend&) = delete;
  ~GtkWebKitBackend() override {
    replies_.clear();
    downloads_.clear();
    for (auto& [label, window] : windows_) {
      detach(*window);
    }
    windows_.clear();
  }

  Result<LaunchRole> start(const BackendOptions& options, BackendEvents& events) override {
    options_ = options;
    events_ = &events;
    automation_ = automationRequested();
    paintPagesOnCpu();
    if (!gtk_init_check()) {
      return fail("cannot open a display");
    }
    if (!g_application_id_is_valid(options_.applicationId.c_str())) {
      return fail("invalid application identifier \"" + options_.applicationId + "\"");
    }
    auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    // Without a session bus there is nobody to hand over to: one instance only.
    GError* busError = nullptr;
    GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &busError));
    if (!bus) {
      g_clear_error(&busError);
      flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    }
    app_.reset(gtk_application_new(options_.applicationId.c_str(), flags));
    g_signal_connect(app_.get(), "command-line", G_CALLBACK(&GtkWebKitBackend::onCommandLine),
                     this);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
      return fail("single-instance registration failed: " + takeError(error));
    }
    return g_application_get_is_remote(G_APPLICATION(app_.get())) ? LaunchRole::SecondLaunch
                                                                  : LaunchRole::FirstInstance;
  }

  int run() override {
    // "--" keeps GApplication's own option parsing away from the program's
    // arguments (it would act on --gapplication-service); it is removed again
    // on arrival.
    std::vector<std::string> args = options_.args;
    if (args.empty()) {
      args.emplace_back("ravelin");
    }
    args.insert(args.begin() + 1, "--");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (g_application_get_is_remote(G_APPLICATION(app_.get()))) {
      // The hand-over waits for the running instance without a time limit of
      // its own; a second launch gives up after the send time-out and ends
      // like one that was delivered.
      // Not delivered is not success: the launch says so and fails.
      std::thread([message = options_.productName + ": " + std::string(kHandOverTimedOut)] {
        std::this_thread::sleep_for(kHandOverTimeout);
        const std::string line = message + "\n";
        (void)!write(STDERR_FILENO, line.data(), line.size());
        std::_Exit(1);
      }).detach();
    }
    const int status =
        g_application_run(G_APPLICATION(app_.get()), static_cast<int>(args.size()), argv.data());
    replies_.clear();
    return exitCode_.value_or(status);
  }

  void quit(int exitCode) override {
    if (!exitCode_) {
      exitCode_ = exitCode;
    }
    if (app_) {
      g_application_quit(G_APPLICATION(app_.get()));
    }
  }

  Result<void> createWindow(const WindowConfig& config, const std::string& url) override {
    if (windows_.contains(config.label)) {
      return fail("window exists already");
    }
    if (!webContext_) {
      setUpWebContext();
    }

    auto window = std::make_unique<Window>();
    window->backend = this;
    window->label = config.label;
    window->window = GTK_WINDOW(gtk_application_window_new(app_.get()));
    gtk_window_set_title(window->window, config.title.c_str());
    if (!config.iconName.empty()) {
      gtk_window_set_icon_name(window->window, config.iconName.c_str());
    }
    gtk_window_set_default_size(window->window, config.width, config.height);
    if (config.minWidth > 0 || config.minHeight > 0) {
      gtk_widget_set_size_request(GTK_WIDGET(window->window), config.minWidth, config.minHeight);
    }

    window->content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = window->content.get();
    const std::string allowed = options_.scheme + "://" + options_.host + "/*";
    const char* allowList[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(options_.bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string handler =
        "script-message-with-reply-received::" + std::string(kMessageHandler);
    g_signal_connect(content, handler.c_str(), G_CALLBACK(&GtkWebKitBackend::onMessage),
                     window.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kMessageHandler).c_str(), nullptr);

    GRef<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_enable_javascript(settings.get(), TRUE);

    window->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_.get(), "network-session",
                     session_, "user-content-manager", content, "settings", settings.get(),
                     "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    window->keepView.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(window->view)));
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(&GtkWebKitBackend::onPolicy),
                     window.get());
    g_signal_connect(window->view, "load-changed", G_CALLBACK(&GtkWebKitBackend::onLoadChanged),
                     window.get());
    g_signal_connect(window->view, "print", G_CALLBACK(&GtkWebKitBackend::onPrint), window.get());
    g_signal_connect(window->window, "destroy", G_CALLBACK(&GtkWebKitBackend::onDestroy),
                     window.get());
    if (automation_) {
      // A WebDriver session ends by closing its browsing context.
      g_signal_connect_swapped(window->view, "close", G_CALLBACK(gtk_window_close), window->window);
    }
    if (config.dragDropEnabled) {
      // Ahead of the web view, which would hand the page only the addresses
      // of the files (text/uri-list) and none of the files themselves.
      GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
      gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
      g_signal_connect(drop, "accept", G_CALLBACK(&GtkWebKitBackend::onDropAccept), window.get());
      g_signal_connect(drop, "enter", G_CALLBACK(&GtkWebKitBackend::onDropEnter), window.get());
      g_signal_connect(drop, "leave", G_CALLBACK(&GtkWebKitBackend::onDropLeave), window.get());
      g_signal_connect(drop, "drop", G_CALLBACK(&GtkWebKitBackend::onDrop), window.get());
      gtk_widget_add_controller(GTK_WIDGET(window->window), GTK_EVENT_CONTROLLER(drop));
    }

    watchWebProcess(*window);
    window->startUrl = url;
    gtk_window_set_child(window->window, GTK_WIDGET(window->view));
    webkit_web_view_load_uri(window->view, url.c_str());
    gtk_window_present(window->window);
    windows_.emplace(config.label, std::move(window));
    return {};
  }

  [[nodiscard]] bool hasWindow(std::string_view label) const override {
    return windows_.find(label) != windows_.end();
  }

  Result<void> windowOperation(std::string_view label, WindowOperation operation) override {
    const auto it = windows_.find(label);
    if (it == windows_.end()) {
      return fail("window `" + std::string(label) + "` not found");
    }
    GtkWindow* window = it->second->window;
    switch (operation) {
      case WindowOperation::Close:
        gtk_window_close(window);
        break;
      case WindowOperation::Minimize:
        gtk_window_minimize(window);
        break;
      case WindowOperation::Unminimize:
        gtk_window_unminimize(window);
        break;
      case WindowOperation::Focus:
        gtk_window_present(window);
        break;
    }
    return {};
  }

  Result<void> setWindowTitle(std::string_view label, const std::string& title) override {
    const auto it = windows_.find(label);
    if (it == windows_.end()) {
      return fail("window `" + std::string(label) + "` not found");
    }
    gtk_window_set_title(it->second->window, title.c_str());
    return {};
  }

  [[nodiscard]] void* nativeWindow(std::string_view label) const override {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->window;
  }

  void openFilesDialog(const std::vector<FileFilter>& filters, FilesChosen done) override {
    showGtkOpenFilesDialog(filters, std::move(done));
  }

  void evaluateScript(std::string_view label, const std::string& script) override {
    const auto it = windows_.find(label);
    if (it == windows_.end()) {
      return;
    }
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void reply(std::uint64_t token, bool ok, const std::string& text) override {
    const auto it = replies_.find(token);
    if (it == replies_.end()) {
      return;
    }
    WebKitScriptMessageReply* reply = it->second.reply.get();
    if (ok) {
      GRef<JSCValue> value(jsc_value_new_string(it->second.context.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
    replies_.erase(it);
  }

  void replyValue(std::uint64_t token, ReplyValue value) override {
    const auto it = replies_.find(token);
    if (it == replies_.end()) {
      return;
    }
    GRef<JSCValue> built(toJsValue(it->second.context.get(), std::move(value)));
    webkit_script_message_reply_return_value(it->second.reply.get(), built.get());
    replies_.erase(it);
  }

  [[nodiscard]] std::shared_ptr<MainPoster> poster() const override { return poster_; }

  [[nodiscard]] bool onMainThread() const override {
    return std::this_thread::get_id() == mainThread_;
  }

 private:
  void setUpWebContext() {
    webContext_.reset(memoryCappedWebContext());
    webkit_web_context_register_uri_scheme(webContext_.get(), options_.scheme.c_str(),
                                           &GtkWebKitBackend::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
    if (automation_) {
      webkit_web_context_set_automation_allowed(webContext_.get(), TRUE);
      g_signal_connect(webContext_.get(), "automation-started",
                       G_CALLBACK(&GtkWebKitBackend::onAutomationStarted), this);
      session_ = webkit_web_context_get_network_session_for_automation(webContext_.get());
    } else if (options_.webviewDataDirectory) {
      const std::string data = options_.webviewDataDirectory->string();
      const std::string cache = (*options_.webviewDataDirectory / "cache").string();
      ownSession_.reset(webkit_network_session_new(data.c_str(), cache.c_str()));
      session_ = ownSession_.get();
    } else {
      session_ = webkit_network_session_get_default();
    }
    g_signal_connect(session_, "download-started", G_CALLBACK(&GtkWebKitBackend::onDownloadStarted),
                     this);
  }

  static void onAutomationStarted(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                  gpointer self) {
    guarded("automation", [&] {
      auto* backend = static_cast<GtkWebKitBackend*>(self);
      WebKitApplicationInfo* info = webkit_application_info_new();
      webkit_application_info_set_name(info, backend->options_.productName.c_str());
      webkit_automation_session_set_application_info(session, info);
      webkit_application_info_unref(info);
      g_signal_connect(session, "create-web-view",
                       G_CALLBACK(&GtkWebKitBackend::onAutomationWebView), self);
    });
  }

  // The session drives the first window's view; the program opens no others.
  static WebKitWebView* onAutomationWebView(WebKitAutomationSession* /*session*/, gpointer self) {
    auto* backend = static_cast<GtkWebKitBackend*>(self);
    if (backend->windows_.empty()) {
      return nullptr;
    }
    return backend->windows_.begin()->second->view;
  }

  static int onCommandLine(GApplication* /*app*/, GApplicationCommandLine* commandLine,
                           gpointer self) {
    int code = 1;  // stays when the hand-over failed on the way
    guarded("command line", [&] {
      auto* backend = static_cast<GtkWebKitBackend*>(self);
      int argc = 0;
      gchar** argv = g_application_command_line_get_arguments(commandLine, &argc);
      std::vector<std::string> args;
      for (int i = 0; i < argc; ++i) {
        if (i == 1 && std::string_view(argv[i]) == "--") {
          continue;
        }
        args.emplace_back(argv[i]);
      }
      g_strfreev(argv);
      if (!g_application_command_line_get_is_remote(commandLine)) {
        code = 0;
        backend->events_->loopReady();
        return;
      }
      const char* cwd = g_application_command_line_get_cwd(commandLine);
      const HandOverAnswer answer =
          backend->events_->secondInstance(std::move(args), cwd != nullptr ? cwd : "");
      if (!answer.message.empty()) {
        g_application_command_line_printerr(
            commandLine, "%s: %s\n", backend->options_.productName.c_str(), answer.message.c_str());
      }
      code = answer.exitCode;
    });
    return code;
  }

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
    guarded("asset request", [&] {
      auto* backend = static_cast<GtkWebKitBackend*>(self);
      const char* uri = webkit_uri_scheme_request_get_uri(request);
      GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
      const bool local = parsed != nullptr && g_uri_get_host(parsed) != nullptr &&
                         backend->options_.host == g_uri_get_host(parsed) &&
                         g_uri_get_port(parsed) == -1;
      std::string path = parsed != nullptr ? g_uri_get_path(parsed) : "";
      if (parsed != nullptr) {
        g_uri_unref(parsed);
      }
      if (local && backend->fromOwnPage(request)) {
        if (auto streamed = backend->events_->streamed(path)) {
          respondStreamed(request, std::move(*streamed));
          return;
        }
      }
      AssetResponse answer;
      if (local) {
        answer = backend->events_->asset(path);
      } else {
        answer.status = 404;
        answer.reason = "Not Found";
        answer.contentType = "text/plain; charset=utf-8";
        answer.headers = {{"Content-Type", answer.contentType}};
      }

      auto body = std::make_unique<std::string>(std::move(answer.body));
      const std::size_t length = body->size();
      const void* data = body->data();
      GBytes* bytes = g_bytes_new_with_free_func(
          data, length,
          [](gpointer owned) { std::unique_ptr<std::string>(static_cast<std::string*>(owned)); },
          body.release());
      GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
      g_bytes_unref(bytes);
      GRef<WebKitURISchemeResponse> response(
          webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
      webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                            answer.reason.c_str());
      webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);
      webkit_uri_scheme_request_finish_with_response(request, response.get());
    });
  }

  // A GET of a page of the local origin shown in one of our windows.
  [[nodiscard]] bool fromOwnPage(WebKitURISchemeRequest* request) const {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method == nullptr || std::string_view(method) != "GET") {
      return false;
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view == nullptr || windowOfView(view) == nullptr) {
      return false;
    }
    const char* page = webkit_web_view_get_uri(view);
    return page != nullptr &&
           onLocalOrigin(options_.scheme + "://" + options_.host, std::string_view(page));
  }

  static void respondStreamed(WebKitURISchemeRequest* request, StreamedAnswer answer) {
    GRef<GInputStream> stream(newBodyStream(std::move(answer.body)));
    GRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
    // Served once: nothing of it may stay in a cache.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_set_content_length(headers, static_cast<goffset>(answer.size));
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean onMessage(WebKitUserContentManager* /*manager*/, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
    guarded("page message", [&] {
      auto* window = static_cast<Window*>(data);
      GtkWebKitBackend* backend = window->backend;
      backend->notifier_.milestone(backend->messageNotified_, "message");
      const std::uint64_t token = ++backend->nextToken_;
      PendingReply pending;
      pending.reply.reset(webkit_script_message_reply_ref(reply));
      pending.context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
      backend->replies_.emplace(token, std::move(pending));
      std::string text;
      if (jsc_value_is_string(value)) {
        const GOwnedString owned(jsc_value_to_string(value));
        text = owned.get();
      }
      const char* uri = webkit_web_view_get_uri(window->view);
      backend->events_->pageMessage(window->label, uri != nullptr ? uri : "", std::move(text),
                                    token);
    });
    return TRUE;
  }

  // Navigation by the core's policy; new windows are never opened.
  static gboolean onPolicy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer data) {
    auto* window = static_cast<Window*>(data);
    return decideNavigation(decision, type, window->backend->options_.scheme,
                            window->backend->options_.host, window->window);
  }

  // Downloads: only the page's own object URLs (its exports) are taken.
  static void onDownloadStarted(WebKitNetworkSession* /*session*/, WebKitDownload* download,
                                gpointer self) {
    guarded("download", [&] {
      auto* backend = static_cast<GtkWebKitBackend*>(self);
      backend->downloads_.accept(
          download, "blob:" + backend->options_.scheme + "://" + backend->options_.host + "/");
    });
  }

  [[nodiscard]] const Window* windowOfView(WebKitWebView* view) const {
    for (const auto& [label, window] : windows_) {
      if (window->view == view) {
        return window.get();
      }
    }
    return nullptr;
  }

  static void onLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
      window->backend->notifier_.milestone(window->backend->loadedNotified_, "loaded");
    }
    if (event != WEBKIT_LOAD_COMMITTED) {
      return;
    }
    guarded("load", [&] { window->backend->events_->pageCommitted(window->label); });
  }

  // window.print(): the print dialog of this window, offering A4 portrait
  // first. The page waits for the answer while the dialog is open.
  static gboolean onPrint(WebKitWebView* /*view*/, WebKitPrintOperation* operation, gpointer data) {
    guarded("print", [&] {
      auto* window = static_cast<Window*>(data);
      GRef<GtkPageSetup> setup(gtk_page_setup_new());
      GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
      gtk_page_setup_set_paper_size_and_default_margins(setup.get(), a4);
      gtk_paper_size_free(a4);
      gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
      webkit_print_operation_set_page_setup(operation, setup.get());
      if (webkit_print_operation_run_dialog(operation, window->window) ==
          WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // Printing goes on after the dialog; the operation lives until it ends.
        g_signal_connect(g_object_ref(operation), "finished", G_CALLBACK(g_object_unref), nullptr);
      }
    });
    return TRUE;
  }

  // Drags inside the page (a link, an image) stay the web view's.
  static gboolean onDropAccept(GtkDropTarget* /*target*/, GdkDrop* drop, gpointer /*data*/) {
    return gdk_drop_get_drag(drop) == nullptr &&
           gdk_content_formats_contain_gtype(gdk_drop_get_formats(drop), GDK_TYPE_FILE_LIST);
  }

  static GdkDragAction onDropEnter(GtkDropTarget* /*target*/, double /*x*/, double /*y*/,
                                   gpointer data) {
    guarded("drag enter", [&] {
      auto* window = static_cast<Window*>(data);
      window->backend->events_->dragHover(window->label, true);
    });
    return GDK_ACTION_COPY;
  }

  static void onDropLeave(GtkDropTarget* /*target*/, gpointer data) {
    guarded("drag leave", [&] {
      auto* window = static_cast<Window*>(data);
      window->backend->events_->dragHover(window->label, false);
    });
  }

  static gboolean onDrop(GtkDropTarget* /*target*/, const GValue* value, double /*x*/, double /*y*/,
                         gpointer data) {
    guarded("drop", [&] {
      auto* window = static_cast<Window*>(data);
      std::vector<DroppedItem> items;
      auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value));
      GSList* list = gdk_file_list_get_files(files);
      for (GSList* item = list; item != nullptr; item = item->next) {
        DroppedItem dropped;
        const GOwnedString path(g_file_get_path(G_FILE(item->data)));
        if (path) {
          dropped.path = path.get();
        }
        const GOwnedString uri(g_file_get_uri(G_FILE(item->data)));
        dropped.uri = uri ? uri.get() : "";
        items.push_back(std::move(dropped));
      }
      g_slist_free(list);
      window->backend->events_->dragHover(window->label, false);
      window->backend->events_->filesDropped(window->label, std::move(items));
    });
    return TRUE;
  }

  // A window whose web process ended keeps its last frame and ignores every
  // input; it gets its start page again, and the program says what happened.
  static void watchWebProcess(Window& window) {
    g_signal_connect(window.view, "web-process-terminated",
                     G_CALLBACK(&GtkWebKitBackend::onWebProcessTerminated), &window);
  }

  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
      return;
    }
    guarded("web process ended", [&] {
      auto* window = static_cast<Window*>(data);
      webkit_web_view_load_uri(view, window->startUrl.c_str());
      window->backend->events_->viewEnded(window->label);
    });
  }

  static void onDestroy(GtkWidget* /*widget*/, gpointer data) {
    guarded("window closed", [data] {
      auto* window = static_cast<Window*>(data);
      // The Window record goes with its GTK window; erase() frees `window`.
      GtkWebKitBackend* backend = window->backend;
      const std::string label = window->label;
      detach(*window);
      backend->windows_.erase(label);
    });
  }

  BackendOptions options_;
  BackendEvents* events_ = nullptr;
  std::shared_ptr<GlibPoster> poster_;
  GRef<GtkApplication> app_;
  GRef<WebKitWebContext> webContext_;
  GRef<WebKitNetworkSession> ownSession_;
  WebKitNetworkSession* session_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::map<std::uint64_t, PendingReply> replies_;
  Downloads downloads_{[this](WebKitWebView* view) -> std::optional<std::string> {
                         const Window* window = windowOfView(view);
                         return window != nullptr ? std::optional(window->label) : std::nullopt;
                       },
                       [this](const std::string& label) -> GtkWindow* {
                         const auto it = windows_.find(label);
                         return it != windows_.end() ? it->second->window : nullptr;
                       },
                       [this](const std::string& label, std::optional<std::string> saved) {
                         events_->downloadFinished(label, std::move(saved));
                       }};
  std::uint64_t nextToken_ = 0;
  std::optional<int> exitCode_;
  std::thread::id mainThread_;
  bool automation_ = false;
  StartupNotifier notifier_;
  bool loadedNotified_ = false;
  bool messageNotified_ = false;
};

}  // namespace

std::unique_ptr<Backend> makePlatformBackend() {
  return std::make_unique<GtkWebKitBackend>();
}

void showMessageBox(const std::string& caption, const std::string& text) {
  if (!gtk_init_check()) {
    std::cerr << caption << ": " << text << '\n';
    return;
  }
  bool closed = false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, int, gpointer done) {
                     *static_cast<bool*>(done) = true;
                     gtk_window_destroy(GTK_WINDOW(self));
                   }),
                   &closed);
  gtk_window_present(GTK_WINDOW(dialog));
  while (!closed) {
    g_main_context_iteration(nullptr, TRUE);
  }
}

}  // namespace ravelin::framework
