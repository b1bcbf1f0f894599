// The platform-neutral core against a recording backend: window creation and
// setup order, the IPC dispatch and its replies, the capability rule, events.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "framework/app.h"
#include "framework/bridge.h"
#include "generator.h"

namespace ravelin::framework {
namespace {

// What the fake backend saw and how it is to behave. The backend moves into the App, so the tests
// reach it only through this shared record. The fakes take the mutex for `posted` alone; the other
// members rely on being used from the test's own thread.
struct Recorded {
  std::mutex mutex;
  std::deque<UniqueTask> posted;
  std::vector<std::string> windows;
  // Runs parallel to `windows`: both grow together, one entry for each window that was created.
  std::vector<std::string> urls;
  std::vector<std::pair<std::string, std::string>> scripts;  // label, script
  // Keyed by the token given with the page message. A second reply to the same token would
  // overwrite the first unnoticed.
  std::map<std::uint64_t, std::pair<bool, std::string>> replies;
  std::vector<std::pair<std::string, WindowOperation>> operations;
  std::optional<int> quitCode;
  bool failWindow = false;
  // Read once, in start(), so a test has to set it before it builds the App.
  LaunchRole role = LaunchRole::FirstInstance;
  // Not owned, and null until start() has run inside build(). The tests still call through it
  // after the App was moved out of its result, so the receiver must keep its address across such a
  // move.
  BackendEvents* events = nullptr;
  BackendOptions options;
};

// Queues work instead of running it, so a test decides with drain() when the main loop turns. The
// lock is needed because post() is also called from task threads.
class FakePoster final : public MainPoster {
 public:
  explicit FakePoster(std::shared_ptr<Recorded> r) : r_(std::move(r)) {}
  void post(UniqueTask work) override {
    const std::lock_guard lock(r_->mutex);
    r_->posted.push_back(std::move(work));
  }

 private:
  std::shared_ptr<Recorded> r_;
};

class FakeBackend final : public Backend {
 public:
  // The poster is made from the member, as the parameter has already been moved from. That works
  // because r_ is declared before poster_ and so is initialised first.
  explicit FakeBackend(std::shared_ptr<Recorded> r)
      : r_(std::move(r)), poster_(std::make_shared<FakePoster>(r_)) {}
  Result<LaunchRole> start(const BackendOptions& options, BackendEvents& events) override {
    r_->options = options;
    r_->events = &events;
    return r_->role;
  }
  // Any value but 0 would do: it lets the second-launch test tell the App's own exit code from the
  // one of this loop.
  int run() override { return 7; }
  void quit(int exitCode) override { r_->quitCode = exitCode; }
  Result<void> createWindow(const WindowConfig& config, const std::string& url) override {
    // Fails before anything is recorded, so a window that could not be created leaves no label or
    // address behind.
    if (r_->failWindow)
      return fail("no display");
    r_->windows.push_back(config.label);
    r_->urls.push_back(url);
    return {};
  }
  [[nodiscard]] bool hasWindow(std::string_view label) const override {
    return std::find(r_->windows.begin(), r_->windows.end(), label) != r_->windows.end();
  }
  Result<void> windowOperation(std::string_view label, WindowOperation operation) override {
    r_->operations.emplace_back(std::string(label), operation);
    return {};
  }
  Result<void> setWindowTitle(std::string_view, const std::string&) override { return {}; }
  [[nodiscard]] void* nativeWindow(std::string_view) const override { return nullptr; }
  void evaluateScript(std::string_view label, const std::string& script) override {
    r_->scripts.emplace_back(std::string(label), script);
  }
  void reply(std::uint64_t token, bool ok, const std::string& text) override {
    r_->replies[token] = {ok, text};
  }
  [[nodiscard]] std::shared_ptr<MainPoster> poster() const override { return poster_; }
  // True on every thread, even a foreign one. The test that emits from a second thread still
  // expects the script to wait for the main loop, so that hand-over can't depend on this answer.
  [[nodiscard]] bool onMainThread() const override { return true; }

 private:
  std::shared_ptr<Recorded> r_;
  std::shared_ptr<FakePoster> poster_;
};

// A type of the tests' own, to have something to register and look up as managed state.
struct Counter {
  int value = 0;
};

// Two windows, but a capability for `main` alone: `side` is there to show what a window without
// permissions is refused. `main` keeps the default page, which the setup test expects to be
// index.html.
Context testContext() {
  Context context;
  context.identity = {"Probe", *parseSemanticVersion("1.2.3"), "org.example.probe"};
  WindowConfig main;
  main.label = "main";
  WindowConfig side;
  side.label = "side";
  side.page = "side.html";
  context.windows = {main, side};
  context.scheme = "ravelin";
  context.contentSecurityPolicy = "default-src 'self'; script-src 'self'";
  context.capability = {"main", {"main"}, {"event.listen", "event.unlisten"}};
  return context;
}

class AppCoreTest : public testing::Test {
 protected:
  // Builds against the recording backend with a fixed argument list, which the setup test reads
  // back. The context comes by value, so a test can pass a changed copy. Tests that need the
  // windows and the setup step fire loopReady() themselves afterwards.
  App build(Builder& builder, Context context = testContext()) {
    auto app = builder.build(std::move(context), {"/opt/ravelin/ravelin", "a.xml"},
                             std::make_unique<FakeBackend>(recorded_));
    EXPECT_TRUE(app.ok());
    return std::move(app).value();
  }

  // A page message from `label` showing `url`; returns its reply token.
  std::uint64_t send(const std::string& message, const std::string& label = "main",
                     const std::string& url = "ravelin://localhost/index.html") {
    // Tokens count up from 1 within a test, so replies to different messages can't be mixed up.
    const std::uint64_t token = ++nextToken_;
    recorded_->events->pageMessage(label, url, message, token);
    return token;
  }

  // Turns the main loop first, so queued replies count too. A missing reply is no error here but a
  // marker text, which lets a test poll for an answer that comes later.
  std::pair<bool, std::string> reply(std::uint64_t token) {
    drain();
    const auto it = recorded_->replies.find(token);
    return it == recorded_->replies.end() ? std::pair<bool, std::string>{false, "<no reply>"}
                                          : it->second;
  }

  // Runs queued work in order until nothing is left, including work that was posted by the tasks
  // it ran.
  void drain() {
    while (true) {
      UniqueTask next;
      {
        // The lock covers only taking the task out. Running the task under it would deadlock as
        // soon as the task posts again, because the mutex is not recursive.
        const std::lock_guard lock(recorded_->mutex);
        if (recorded_->posted.empty())
          return;
        next = std::move(recorded_->posted.front());
        recorded_->posted.pop_front();
      }
      next();
    }
  }

  std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
  std::uint64_t nextToken_ = 0;
};

TEST_F(AppCoreTest, CreatesTheConfiguredWindowsOnTheLocalOriginThenRunsSetup) {
  Builder builder;
  std::vector<std::string> seen;
  builder.setup([&](const AppHandle& app) -> Result<void> {
    // Copies the window list as it stands when setup runs. Looking at the record after loopReady()
    // would not show which of the two came first.
    seen = recorded_->windows;
    EXPECT_EQ(app.arguments(), (std::vector<std::string>{"/opt/ravelin/ravelin", "a.xml"}));
    return {};
  });
  App app = build(builder);
  recorded_->events->loopReady();
  EXPECT_EQ(recorded_->urls, (std::vector<std::string>{"ravelin://localhost/index.html",
                                                       "ravelin://localhost/side.html"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"main", "side"})) << "setup runs after the windows";
  EXPECT_FALSE(recorded_->quitCode);
  EXPECT_EQ(recorded_->options.applicationId, "org.example.probe");
  EXPECT_EQ(recorded_->options.scheme, "ravelin");
  EXPECT_EQ(recorded_->options.bridgeScript, bridgeScript());
}

TEST_F(AppCoreTest, AFailingSetupStepEndsWith101) {
  Builder builder;
  builder.setup([](const AppHandle&) -> Result<void> { return fail("pending"); });
  App app = build(builder);
  recorded_->events->loopReady();
  // An empty optional never equals 101, so this also fails when quit() was not called at all.
  EXPECT_EQ(recorded_->quitCode, 101);
}

TEST_F(AppCoreTest, AWindowThatCannotBeCreatedEndsWith101WithoutSetup) {
  Builder builder;
  bool setupRan = false;
  builder.setup([&](const AppHandle&) -> Result<void> {
    setupRan = true;
    return {};
  });
  // Set after the builder but before loopReady(), which is where the windows are created.
  recorded_->failWindow = true;
  App app = build(builder);
  recorded_->events->loopReady();
  EXPECT_EQ(recorded_->quitCode, 101);
  EXPECT_FALSE(setupRan);
}

TEST_F(AppCoreTest, ASecondLaunchAlwaysEndsWithZero) {
  // Has to come before build(), whose start() call hands the role to the App.
  recorded_->role = LaunchRole::SecondLaunch;
  Builder builder;
  App app = build(builder);
  EXPECT_TRUE(app.isSecondLaunch());
  // The fake loop returns 7, so a 0 shows that its result is not what a second launch ends with.
  EXPECT_EQ(app.run(), 0);
}

TEST_F(AppCoreTest, TheSecondInstanceCallbackGetsArgumentsAndWorkingDirectory) {
  Builder builder;
  std::vector<std::string> args;
  std::string cwd;
  builder.onSecondInstance(
      [&](const AppHandle&, const std::vector<std::string>& a, const std::string& c) {
        args = a;
        cwd = c;
        return HandOverAnswer{};
      });
  App app = build(builder);
  // The option `-x` has to come through untouched: the list is handed on as it was given, program
  // name included.
  recorded_->events->secondInstance({"/usr/bin/ravelin", "-x", "a.xml"}, "/home/u");
  EXPECT_EQ(args, (std::vector<std::string>{"/usr/bin/ravelin", "-x", "a.xml"}));
  EXPECT_EQ(cwd, "/home/u");
}

TEST_F(AppCoreTest, ManagedStateIsRegisteredOnceAndHandedOutByType) {
  Builder builder;
  EXPECT_TRUE(builder.manage(std::make_shared<Counter>()));
  // The second object of a type is refused by the return value, not by an exception.
  EXPECT_FALSE(builder.manage(std::make_shared<Counter>()));
  App app = build(builder);
  ASSERT_NE(app.handle().state<Counter>(), nullptr);
  // A type that was never registered gives null, so a caller has to check before using the state.
  EXPECT_EQ(app.handle().state<std::string>(), nullptr);
}

TEST_F(AppCoreTest, CommandsReachTheHandlerWithTheirArgumentsAndResolve) {
  Builder builder;
  builder.commandHandler([](const AppHandle&, Invocation& invocation) {
    // Returning false says that the handler doesn't know the name. The framework then answers "not
    // found" itself, as the last expectation shows for `Echo` with a capital letter.
    if (invocation.command != "echo")
      return false;
    auto text = stringArgument(invocation, "text");
    if (!text) {
      invocation.reply.reject(text.error().message);
    } else {
      // A resolved reply carries JSON text, not a bare string. That is why the expected answer has
      // quotes around Grüße.
      invocation.reply.resolve(nlohmann::json(*text).dump());
    }
    return true;
  });
  App app = build(builder);
  EXPECT_EQ(reply(send(R"({"cmd":"echo","args":{"text":"Grüße"}})")),
            (std::pair<bool, std::string>{true, "\"Grüße\""}));
  // Arguments of null count as an empty set: the message is accepted, and the missing key is
  // reported by name.
  EXPECT_EQ(reply(send(R"({"cmd":"echo","args":null})")),
            (std::pair<bool, std::string>{
                false, "invalid args `text` for command `echo`: missing required key text"}));
  EXPECT_EQ(reply(send(R"({"cmd":"echo","args":{"text":1}})")).second,
            "invalid args `text` for command `echo`: expected a string");
  EXPECT_EQ(reply(send(R"({"cmd":"Echo"})")),
            (std::pair<bool, std::string>{false, "command `Echo` not found"}));
}

TEST_F(AppCoreTest, RepliesFromOtherThreadsArriveThroughTheMainLoop) {
  Builder builder;
  builder.commandHandler([](const AppHandle& app, Invocation& invocation) {
    // The reply moves into the task and outlives the handler, which returns true before any answer
    // exists. The lambda is mutable so that it can call reject() on the reply it owns.
    app.runtime().spawn(
        [reply = std::move(invocation.reply)]() mutable { reply.reject("Lesefehler."); });
    return true;
  });
  App app = build(builder);
  const auto token = send(R"({"cmd":"slow"})");
  // Polls because the task's timing is open: up to 1000 rounds of 5 ms, so at least five seconds
  // before it gives up. Each round drains the queue, without which the reply would never reach the
  // record.
  for (int i = 0; i < 1000 && reply(token).second == "<no reply>"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(reply(token), (std::pair<bool, std::string>{false, "Lesefehler."}));
}

TEST_F(AppCoreTest, AReplyThatIsDroppedRejectsAndAThrowingHandlerIsReported) {
  Builder builder;
  builder.commandHandler([](const AppHandle&, Invocation& invocation) {
    if (invocation.command == "throws")
      throw std::runtime_error("boom");
    // The reply dies at the end of this scope without having answered. The page would wait for
    // ever if that were silent, so a rejection naming the command is expected instead.
    Reply dropped = std::move(invocation.reply);
    return true;
  });
  App app = build(builder);
  EXPECT_EQ(reply(send(R"({"cmd":"drops"})")).second, "command `drops` ended without a reply");
  EXPECT_EQ(reply(send(R"({"cmd":"throws"})")).second, "command `throws` failed: boom");
}

TEST_F(AppCoreTest, MalformedMessagesAndForeignOriginsAreRefused) {
  Builder builder;
  bool called = false;
  builder.commandHandler([&](const AppHandle&, Invocation& invocation) {
    called = true;
    invocation.reply.resolve("null");
    return true;
  });
  App app = build(builder);
  // In turn: nothing at all, no object, a name that is no string, no name, arguments that are a
  // list, and broken JSON. All of them get the same text.
  for (const char* message :
       {"", "[]", "{\"cmd\":1}", "{\"args\":{}}", "{\"cmd\":\"x\",\"args\":[1]}", "{"}) {
    EXPECT_EQ(reply(send(message)), (std::pair<bool, std::string>{false, "invalid IPC message"}))
        << message;
  }
  // The second address begins with the text of the allowed origin, so comparing prefixes would let
  // it in. The others differ in scheme or host, or are empty.
  for (const char* url : {"https://example.org/", "ravelin://localhost.example.org/",
                          "ravelin://other/", "file:///index.html", ""}) {
    EXPECT_EQ(reply(send(R"({"cmd":"x"})", "main", url)).second,
              "IPC is only open to pages of the local origin")
        << url;
  }
  // Neither group got as far as the handler. Looking at the replies alone would not prove that.
  EXPECT_FALSE(called);
}

// {"cmd":"x","args":{"a":[[...]]}} with the arrays opened `levels` deep in all.
std::string nestedMessage(std::size_t levels) {
  // The outer object and `args` are the first two levels, so 64 levels take 62 arrays. Fewer than
  // 2 would wrap around, as the count is unsigned.
  return R"({"cmd":"x","args":{"a":)" + std::string(levels - 2, '[') +
         std::string(levels - 2, ']') + "}}";
}

TEST_F(AppCoreTest, MessagesTooLargeOrTooDeepAreRefusedBeforeParsing) {
  Builder builder;
  int called = 0;
  builder.commandHandler([&](const AppHandle&, Invocation& invocation) {
    ++called;
    invocation.reply.resolve("null");
    return true;
  });
  App app = build(builder);
  // 64 levels is the deepest message that passes; one more is refused below.
  EXPECT_TRUE(reply(send(nestedMessage(64))).first);
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(
      reply(send(R"({"cmd":"x","args":{"a":")" + std::string(100, '[') + R"(\"["}})")).first);
  // The message with 64 levels and the one with brackets in a string were both handled; refused
  // ones must not add to this count.
  EXPECT_EQ(called, 2);
  EXPECT_EQ(reply(send(nestedMessage(65))).second, "IPC message nested too deeply");
  // Far deeper than a recursive parser's stack could bear, so the refusal has to come before
  // parsing.
  EXPECT_EQ(reply(send(std::string(40'000'000, '['))).second, "IPC message nested too deeply");
  std::string large = R"({"cmd":"x","args":{"a":")";
  // Leaves room for the three closing characters, so the message ends up at exactly the permitted
  // size. The new space is filled with the letter A.
  large.resize(kPageMessageBytes - 3, 'A');
  large += "\"}}";
  EXPECT_EQ(large.size(), kPageMessageBytes);
  EXPECT_TRUE(reply(send(large)).first);
  // Puts one more letter before the closing quote. The message is still sound JSON and is one byte
  // over the limit, so size is the only reason left to refuse it.
  large.insert(large.size() - 3, "A");
  EXPECT_EQ(reply(send(large)).second, "IPC message too large");
  EXPECT_EQ(called, 3);
}

TEST_F(AppCoreTest, OnlyTheGrantedFrameworkOperationsAreOpenToThePage) {
  Builder builder;
  App app = build(builder);
  EXPECT_TRUE(
      reply(send(R"({"cmd":"framework:event.listen","args":{"event":"a-b","id":1}})")).first);
  EXPECT_TRUE(
      reply(send(R"({"cmd":"framework:event.unlisten","args":{"event":"a-b","id":1}})")).first);
  // Operations the framework knows but this context does not grant. They are answered with "not
  // allowed", whereas an unknown name such as `fs.read` further down is "not found".
  for (const char* operation : {"window.close", "window.minimize", "window.setTitle", "app.exit"}) {
    const auto answer = reply(
        send(std::string(R"({"cmd":"framework:)") + operation + R"(","args":{"title":"x"}})"));
    EXPECT_EQ(answer,
              (std::pair<bool, std::string>{false, std::string("framework command `") + operation +
                                                       "` is not allowed in window `main`"}));
  }
  // A refusal must also be without effect: no window operation was passed on and no exit was asked
  // for.
  EXPECT_TRUE(recorded_->operations.empty());
  EXPECT_FALSE(recorded_->quitCode);
  EXPECT_EQ(
      reply(send(R"({"cmd":"framework:event.listen","args":{"event":"a","id":2}})", "side")).second,
      "framework command `event.listen` is not allowed in window `side`");
  EXPECT_EQ(reply(send(R"({"cmd":"framework:fs.read"})")).second,
            "command `framework:fs.read` not found");
}

TEST_F(AppCoreTest, AWiderCapabilityOpensTheWindowOperations) {
  Builder builder;
  Context context = testContext();
  // Only the list of permissions grows; the window was covered before.
  context.capability.permissions.push_back("window.close");
  App app = build(builder, context);
  EXPECT_TRUE(reply(send(R"({"cmd":"framework:window.close"})")).first);
  ASSERT_EQ(recorded_->operations.size(), 1U);
  // The message named no window, so the operation falls on the one that sent it.
  EXPECT_EQ(recorded_->operations[0].first, "main");
  EXPECT_EQ(recorded_->operations[0].second, WindowOperation::Close);
}

TEST_F(AppCoreTest, EventsReachEveryListenerUntilItUnsubscribesOrThePageChanges) {
  Builder builder;
  Context context = testContext();
  // Without this, the request from `side` to listen would be refused and its listener would be
  // missing below.
  context.capability.windows.push_back("side");
  App app = build(builder, context);
  const AppHandle handle = app.handle();
  send(R"({"cmd":"framework:event.listen","args":{"event":"invoices-pending","id":4}})");
  send(R"({"cmd":"framework:event.listen","args":{"event":"invoices-pending","id":5}})");
  send(R"({"cmd":"framework:event.listen","args":{"event":"invoices-pending","id":1}})", "side");
  send(R"({"cmd":"framework:event.listen","args":{"event":"other","id":6}})");
  // One script goes to each window with listeners, carrying all its ids in one list: 4 and 5 for
  // `main`, 1 for `side`. Id 6 listens to another event and is left out.
  ASSERT_TRUE(handle.emit("invoices-pending", "null").ok());
  EXPECT_EQ(recorded_->scripts,
            (std::vector<std::pair<std::string, std::string>>{
                {"main", R"(window.__RAVELIN_HOST__.dispatch("invoices-pending",[4,5],null);)"},
                {"side", R"(window.__RAVELIN_HOST__.dispatch("invoices-pending",[1],null);)"}}));

  recorded_->scripts.clear();
  send(R"({"cmd":"framework:event.unlisten","args":{"event":"invoices-pending","id":4}})");
  // A newly loaded page has none of the old callbacks, so all listeners of `side` go. With 4
  // unsubscribed as well, only id 5 in `main` remains.
  recorded_->events->pageCommitted("side");
  ASSERT_TRUE(handle.emit("invoices-pending", R"({"n":1})").ok());
  EXPECT_EQ(recorded_->scripts,
            (std::vector<std::pair<std::string, std::string>>{
                {"main", R"(window.__RAVELIN_HOST__.dispatch("invoices-pending",[5],{"n":1});)"}}));
}

TEST_F(AppCoreTest, AnEndedDownloadTellsThePageWhereItWasSavedOrThatItFailed) {
  Builder builder;
  App app = build(builder);
  send(R"({"cmd":"framework:event.listen","args":{"event":"download-finished","id":2}})");
  // The file name contains quotes, which have to be escaped so that they don't end the string in
  // the script.
  recorded_->events->downloadFinished("main", "/home/anna/Downloads/positionen \"1\".csv");
  // No path means that the download failed; the page gets the same event, with null for the path.
  recorded_->events->downloadFinished("main", std::nullopt);
  EXPECT_EQ(
      recorded_->scripts,
      (std::vector<std::pair<std::string, std::string>>{
          {"main",
           R"(window.__RAVELIN_HOST__.dispatch("download-finished",[2],{"path":"/home/anna/Downloads/positionen \"1\".csv"});)"},
          {"main",
           R"(window.__RAVELIN_HOST__.dispatch("download-finished",[2],{"path":null});)"}}));
}

TEST_F(AppCoreTest, EmitFromAnotherThreadIsDeliveredOnTheMainLoop) {
  Builder builder;
  App app = build(builder);
  const AppHandle handle = app.handle();
  send(R"({"cmd":"framework:event.listen","args":{"event":"app-update-progress","id":1}})");
  // The join makes the next check reliable: emit() has returned by then, so an empty script list
  // means that delivery is waiting and not that the thread is late. The assertion inside leaves
  // just the lambda.
  std::thread([&] { ASSERT_TRUE(handle.emit("app-update-progress", "{}").ok()); }).join();
  EXPECT_TRUE(recorded_->scripts.empty());
  drain();
  EXPECT_EQ(recorded_->scripts.size(), 1U);
}

TEST_F(AppCoreTest, EmitRefusesBadNamesAndPayloads) {
  Builder builder;
  App app = build(builder);
  EXPECT_FALSE(app.handle().emit("", "null").ok());
  EXPECT_FALSE(app.handle().emit("a b", "null").ok());
  // Event names end up inside a script, so one with quotes and brackets could add code of its own.
  EXPECT_FALSE(app.handle().emit("x\");alert(1);(\"", "null").ok());
  // The payload is written into the script as it is, so it has to be one complete JSON value. This
  // one would close the call early; the empty one below is no value either.
  EXPECT_FALSE(app.handle().emit("ok", "null);alert(1").ok());
  EXPECT_FALSE(app.handle().emit("ok", "").ok());
}

// The name follows the same rule as for emit(). The id must be there and must not be negative.
TEST_F(AppCoreTest, ListenRefusesBadEventNamesAndIds) {
  Builder builder;
  App app = build(builder);
  EXPECT_FALSE(
      reply(send(R"({"cmd":"framework:event.listen","args":{"event":"a\"b","id":1}})")).first);
  EXPECT_FALSE(
      reply(send(R"({"cmd":"framework:event.listen","args":{"event":"a","id":-1}})")).first);
  EXPECT_FALSE(reply(send(R"({"cmd":"framework:event.listen","args":{"event":"a"}})")).first);
}

TEST_F(AppCoreTest, HtmlPagesAndScriptsGetThePolicyWithTheHashOfTheInjectedBridge) {
  const std::string page = "<!doctype html>";
  const std::string packed = ravelin::tools::brotliCompress(page);
  // Both paths point at the same stored content, so only the file extension can explain the
  // different content types expected below.
  const AssetRecord records[] = {{"/index.html", 0}, {"/main.js", 0}};
  const StoredContent contents[] = {{0, packed.size(), page.size()}};
  Context context = testContext();
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  context.assets =
      AssetTable(records, contents, reinterpret_cast<const unsigned char*>(packed.data()));
  Builder builder;
  App app = build(builder, context);
  // Asked for without loopReady(): the assets can be had as soon as the App is built.
  const auto html = recorded_->events->asset("/index.html");
  ASSERT_EQ(html.status, 200);
  // Names, values and order are all compared. The hash is added to the sources of script-src,
  // since 'self' does not cover a script that is injected inline.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Content-Type", "text/html; charset=utf-8"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self' " + scriptHashSource(bridgeScript())}};
  EXPECT_EQ(html.headers, expected);
  // A worker runs under its own script's policy.
  const auto script = recorded_->events->asset("/main.js");
  EXPECT_EQ(script.headers, (std::vector<std::pair<std::string, std::string>>{
                                {"Content-Type", "text/javascript; charset=utf-8"}, expected[1]}));
}

}  // namespace
}  // namespace ravelin::framework
