// The router through the framework's core with a recording backend: names by
// exact match, synchronous and task commands, arguments by key, replies.
#include "main/command_router.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "framework/app.h"
#include "framework/command_table.h"
#include "main/dispatch_command.h"
#include "main/host_file_intake.h"
#include "main/host_hooks.h"
#include "main/intake_files.h"
#include "main/update_commands.h"
#include "temp_folder.h"

namespace ravelin {
namespace {

using framework::Backend;
using framework::BackendEvents;
using framework::BackendOptions;
using framework::LaunchRole;
using framework::Result;
using framework::UniqueTask;

// What the backend saw; replies from task threads come through `posted`.
struct Recorded {
  // Guards `posted` and `replies`, which task threads and the test both touch. The other members
  // are used without it, on the test's thread.
  std::mutex mutex;
  // Signalled after work was posted; await() sleeps on it while the queue is empty.
  std::condition_variable changed;
  std::deque<UniqueTask> posted;
  std::map<std::uint64_t, std::pair<bool, std::string>> replies;
  BackendEvents* events = nullptr;
  // The file dialog: what it was shown with and what the user chooses in it.
  std::vector<framework::FileFilter> dialogFilters;
  // Has to be set before the request, since the fake dialog answers at once. No value stands for a
  // cancelled dialog.
  std::optional<std::vector<std::string>> dialogChoice;
  std::optional<int> quitCode;
};

// Holds back the work for the main loop until await() or a test takes it, and wakes a waiting
// await(). It may be called from any thread.
class QueuePoster final : public framework::MainPoster {
 public:
  explicit QueuePoster(std::shared_ptr<Recorded> r) : r_(std::move(r)) {}
  void post(UniqueTask work) override {
    const std::lock_guard lock(r_->mutex);
    r_->posted.push_back(std::move(work));
    r_->changed.notify_all();
  }

 private:
  std::shared_ptr<Recorded> r_;
};

class RecordingBackend final : public Backend {
 public:
  explicit RecordingBackend(std::shared_ptr<Recorded> r)
      : r_(std::move(r)), poster_(std::make_shared<QueuePoster>(r_)) {}
  Result<LaunchRole> start(const BackendOptions& /*options*/, BackendEvents& events) override {
    r_->events = &events;
    return LaunchRole::FirstInstance;
  }
  int run() override { return 0; }
  void quit(int exitCode) override { r_->quitCode = exitCode; }
  Result<void> createWindow(const framework::WindowConfig& /*config*/,
                            const std::string& /*url*/) override {
    return {};
  }
  // True for every label: the fixture configures no windows and creates none, yet commands that
  // look up their window have to find it.
  [[nodiscard]] bool hasWindow(std::string_view /*label*/) const override { return true; }
  Result<void> windowOperation(std::string_view /*label*/,
                               framework::WindowOperation /*operation*/) override {
    return {};
  }
  Result<void> setWindowTitle(std::string_view /*label*/, const std::string& /*title*/) override {
    return {};
  }
  // Having no handle is what makes `start_update` fail with its text about the missing window.
  [[nodiscard]] void* nativeWindow(std::string_view /*label*/) const override { return nullptr; }
  void evaluateScript(std::string_view /*label*/, const std::string& /*script*/) override {}
  // Calls back before it returns, unlike a real dialog. What still arrives late in the file picker
  // tests is therefore due to the command's own task.
  void openFilesDialog(const std::vector<framework::FileFilter>& filters,
                       framework::FilesChosen done) override {
    r_->dialogFilters = filters;
    done(r_->dialogChoice);
  }
  void reply(std::uint64_t token, bool ok, const std::string& text) override {
    const std::lock_guard lock(r_->mutex);
    r_->replies[token] = {ok, text};
  }
  [[nodiscard]] std::shared_ptr<framework::MainPoster> poster() const override { return poster_; }
  [[nodiscard]] bool onMainThread() const override { return true; }

 private:
  std::shared_ptr<Recorded> r_;
  std::shared_ptr<QueuePoster> poster_;
};

// Compared member by member, and printed through the operator below, so a failed expectation shows
// the text and not raw bytes.
struct Answer {
  bool ok = false;
  std::string text;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.ok ? "resolved " : "rejected ") << a.text;
}

class CommandRouterTest : public testing::Test {
 protected:
  // Wires up the real dispatch function and intake around the recording backend. The fixture keeps
  // its own pointers to the managed objects, so a test can fill the pending list that the command
  // will read. loopReady() is never fired, as no test here needs a window or a setup step.
  CommandRouterTest() {
    framework::Builder builder;
    builder.manage(pending_);
    builder.manage(makeUpdateService());
    builder.manage(intake_);
    registerIntake(builder);
    builder.commandHandler(dispatchCommand);
    // The package part keeps its defaults. The identity does carry a version, yet the expected
    // update status has an empty one, so the status must not take it from there.
    framework::Context context;
    context.identity = {"Probe", *framework::parseSemanticVersion("0.1.3"), "org.example.probe"};
    context.scheme = "ravelin";
    auto app = builder.build(std::move(context), {"ravelin"},
                             std::make_unique<RecordingBackend>(recorded_));
    EXPECT_TRUE(app.ok());
    // The App exists only once build() has succeeded, so the member is optional and filled here.
    app_.emplace(std::move(app).value());
  }

  // Delivers the message right away on this thread. Whatever a command does before it hands over
  // to a task has happened when this returns.
  std::uint64_t send(const nlohmann::json& message) {
    const std::uint64_t token = ++nextToken_;
    recorded_->events->pageMessage("main", "ravelin://localhost/index.html", message.dump(), token);
    return token;
  }

  // The reply as it stands right after the request, before any task ran.
  std::optional<Answer> immediate(std::uint64_t token) {
    const std::lock_guard lock(recorded_->mutex);
    const auto it = recorded_->replies.find(token);
    if (it == recorded_->replies.end()) {
      return std::nullopt;
    }
    return Answer{it->second.first, it->second.second};
  }

  // Runs the main loop's work until the reply is there.
  Answer await(std::uint64_t token) {
    // The lock is held except while waiting and while a task runs, so no reply can slip in between
    // the look-up and the wait.
    std::unique_lock lock(recorded_->mutex);
    while (true) {
      const auto it = recorded_->replies.find(token);
      if (it != recorded_->replies.end()) {
        return {it->second.first, it->second.second};
      }
      if (recorded_->posted.empty()) {
        // There is no time limit. Wait only for a request that will be answered; otherwise this
        // blocks for good.
        recorded_->changed.wait(lock, [&] { return !recorded_->posted.empty(); });
      }
      UniqueTask next = std::move(recorded_->posted.front());
      recorded_->posted.pop_front();
      // The task itself takes this mutex, to store a reply or to post more work, so it must run
      // unlocked. The look-up starts afresh afterwards.
      lock.unlock();
      next();
      lock.lock();
    }
  }

  // Without arguments the message carries `args` as null, which the router treats like an empty
  // set.
  Answer call(const std::string& command, const nlohmann::json& args = nullptr) {
    return await(send({{"cmd", command}, {"args", args}}));
  }

  // The files of a reply, with the bytes each address serves (once).
  std::vector<std::pair<std::string, std::string>> served(const Answer& answer) {
    // Reads each offered file to its end and then asks for it again, expecting nothing. That uses
    // the addresses up, so call this once for each answer.
    EXPECT_TRUE(answer.ok) << answer.text;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : nlohmann::json::parse(answer.text)) {
      // A file that could not be offered has a name and an error but no address, so it must be
      // skipped before the address is read.
      if (file.contains("error")) {
        files.emplace_back(file["name"], "error: " + file["error"].get<std::string>());
        continue;
      }
      const std::string address = file["address"];
      const std::string prefix = "ravelin://localhost/intake/";
      EXPECT_TRUE(address.starts_with(prefix)) << address;
      // The backend is asked by path, so scheme and host are cut off and "/intake/..." remains.
      const std::string path = address.substr(std::string("ravelin://localhost").size());
      auto answered = recorded_->events->streamed(path);
      std::string bytes;
      if (answered) {
        EXPECT_EQ(answered->size, file["size"].get<std::uint64_t>());
        // Three bytes on purpose: even "<a/>" with its four bytes needs a second read, so a body
        // that only works in one piece would show up.
        std::array<std::uint8_t, 3> piece{};
        for (;;) {
          auto got = answered->body->read(piece);
          EXPECT_TRUE(got.ok());
          // A read of zero bytes is the end of the body. A failed read stops as well, or the loop
          // would not end.
          if (!got.ok() || *got == 0) {
            break;
          }
          // Only the part that was filled counts; after a short last read the rest of the buffer
          // still holds older bytes.
          bytes.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
        }
      }
      EXPECT_FALSE(recorded_->events->streamed(path)) << "served twice: " << path;
      files.emplace_back(file["name"], answered ? bytes : "not served");
    }
    return files;
  }

  // Shared with the App as managed state, so tests can fill and inspect it while commands use it.
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  std::shared_ptr<IntakeFiles> intake_ = std::make_shared<IntakeFiles>();
  std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
  std::optional<framework::App> app_;
  std::uint64_t nextToken_ = 0;
};

Answer notFound(const std::string& command) {
  return {false, framework::commandNotFoundText(command)};
}

TEST_F(CommandRouterTest, UnknownNamesAndOtherLetterCasesAreNotFound) {
  for (const std::string name : {"open_files", "Take_Pending", "TAKE_PENDING", "take_pending ",
                                 "pick_file", "validate_Invoice", ""}) {
    const std::uint64_t token = send({{"cmd", name}});
    // Looked up without running the main loop: an unknown name is refused on the spot. The list
    // has wrong case, a trailing space and an empty name, so nothing is trimmed or folded.
    EXPECT_EQ(immediate(token), notFound(name)) << name;
  }
}

// Makes one hand out of bare paths, leaving the other members of each item null or empty. The list
// is the function's own copy, so its strings can be moved out.
Hand handOf(std::vector<std::string> paths) {
  Hand hand;
  for (auto& path : paths) {
    hand.push_back(PendingItem{std::move(path), nullptr, {}, {}});
  }
  return hand;
}

using Served = std::vector<std::pair<std::string, std::string>>;

// The list is taken at once, in the order of the requests; the files are
// checked on a task, off the main loop, and each is served once by its address.
TEST_F(CommandRouterTest, TakePendingTakesTheListAtOnceAndOffersEachFileOnce) {
  const TempFolder folder;
  const auto path = folder.path() / "a.xml";
  std::ofstream(path) << "<a/>";
  // The guard is a temporary that lives until the end of this statement. Were it kept in a
  // variable, the command below could not take the lock.
  pending_->lock().hands() = {handOf({path.native()})};

  const std::uint64_t first = send({{"cmd", "take_pending"}});
  // Already empty before any task ran, so the request itself took the list.
  EXPECT_TRUE(pending_->lock().hands().empty());
  EXPECT_EQ(immediate(first), std::nullopt);
  // Sent before the first answer is fetched. It finds nothing left and later resolves to an empty
  // list, so no file is given out twice.
  const std::uint64_t second = send({{"cmd", "take_pending"}});
  const Answer answer = await(first);
  // Compares just the start, because the address goes on with a part that the test doesn't know.
  // The size is 4, the length of "<a/>".
  EXPECT_TRUE(answer.text.starts_with(R"([{"name":"a.xml","size":4,"address":"ravelin://)"))
      << answer.text;
  EXPECT_EQ(served(answer), (Served{{"a.xml", "<a/>"}}));
  EXPECT_EQ(await(second), (Answer{true, "[]"}));
}

TEST_F(CommandRouterTest, TakePendingNamesABadPathAndStillOffersTheGoodOnes) {
  const TempFolder folder;
  std::ofstream(folder.path() / "gut.xml") << "<g/>";
  // The entry that is no usable path comes first, to show that it neither ends the work nor
  // changes the order.
  pending_->lock().hands() = {handOf({"--help", (folder.path() / "gut.xml").native()})};
  EXPECT_EQ(served(await(send({{"cmd", "take_pending"}}))),
            (Served{{"--help", "error: " + std::string(intake_text::kUnreachable)},
                    {"gut.xml", "<g/>"}}));
}

TEST_F(CommandRouterTest, TakePendingRejectsOnlyOnABrokenLock) {
  try {
    // The exception destroys the guard while the lock is held, and that is what marks it as
    // broken. Every later attempt to take the list is then rejected at once, without a task.
    auto guard = pending_->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(immediate(send({{"cmd", "take_pending"}})),
            (Answer{false, std::string(intake_text::kPendingLocked)}));
}

TEST_F(CommandRouterTest, PickFilesShowsTheInvoiceDialogAndLoadsTheChosenFiles) {
  const TempFolder folder;
  const auto path = folder.path() / "b.xml";
  std::ofstream(path) << "<b/>";
  recorded_->dialogChoice = std::vector<std::string>{path.native()};

  const std::uint64_t token = send({{"cmd", "pick_files"}});
  // The dialog has already answered by now, so the open reply shows that the files are checked
  // later, off this call.
  EXPECT_EQ(immediate(token), std::nullopt);
  EXPECT_EQ(served(await(token)), (Served{{"b.xml", "<b/>"}}));
  ASSERT_EQ(recorded_->dialogFilters.size(), 1U);
  EXPECT_EQ(recorded_->dialogFilters[0].name, "E-Rechnungen");
  EXPECT_EQ(recorded_->dialogFilters[0].extensions, (std::vector<std::string>{"xml", "pdf"}));
}

TEST_F(CommandRouterTest, PickFilesGivesNoFilesWhenTheDialogIsCancelledAndRefusesBadOnes) {
  recorded_->dialogChoice = std::nullopt;
  // Cancelling is no failure: the request resolves with an empty list.
  EXPECT_EQ(call("pick_files"), (Answer{true, "[]"}));
  recorded_->dialogChoice = std::vector<std::string>{"--help"};
  EXPECT_EQ(call("pick_files"),
            (Answer{true, R"([{"name":"--help","error":"Datei ist nicht erreichbar."}])"}));
}

// The probe's context names no running version, so no configuration is
// accepted for it and nothing asks the update server.
const Answer kUnconfigured{
    true, R"({"state":"unconfigured","currentVersion":"","offer":null,"installationEnabled":false,)"
          R"("verificationKind":"vkz-signed-deb","testBuild":false,"portable":false})"};

TEST_F(CommandRouterTest, UpdateStatusAnswersAtOnce) {
  EXPECT_EQ(immediate(send({{"cmd", "update_status"}})), kUnconfigured);
}

TEST_F(CommandRouterTest, UpdateCommandsRunAsTasksAfterTheWindowLookup) {
  // Both commands end in the same status here; what counts is that the answer is missing at first
  // and comes only through the main loop.
  for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"check_updates", nullptr}, {"prepare_update", {{"releaseId", "r-1"}}}}) {
    const std::uint64_t token = send({{"cmd", command}, {"args", args}});
    EXPECT_EQ(immediate(token), std::nullopt) << command;
    EXPECT_EQ(await(token), kUnconfigured) << command;
  }
  // The probe's window has no native handle to own the security prompt.
  EXPECT_EQ(immediate(send({{"cmd", "start_update"}, {"args", {{"releaseId", "r-1"}}}})),
            (Answer{false, "App-Fenster für die Windows-Sicherheitsabfrage ist nicht verfügbar."}));
}

// The validation answers with its own texts, from its task.
TEST_F(CommandRouterTest, ValidateInvoiceRunsAsATask) {
  // The first two requests differ in `pdfBase64` being left out or null. Both must get past the
  // argument check and fail on the XML, so null counts as absent.
  const std::vector<std::pair<nlohmann::json, std::string>> requests = {
      {{{"xml", "<!DOCTYPE x><x/>"}, {"format", "XRechnung"}},
       "DTD und Entities sind nicht erlaubt."},
      {{{"xml", "<!DOCTYPE x><x/>"}, {"format", "UBL"}, {"pdfBase64", nullptr}},
       "DTD und Entities sind nicht erlaubt."},
      {{{"xml", "<Invoice/>"}, {"format", "ZUGFeRD / Factur-X"}, {"pdfBase64", "JVBERg"}},
       "PDF-Eingabe ist ungültig."},
  };
  for (const auto& [args, expected] : requests) {
    const std::uint64_t token = send({{"cmd", "validate_invoice"}, {"args", args}});
    EXPECT_EQ(immediate(token), std::nullopt) << args.dump();
    // The text stands alone, without the command's name in front, unlike the messages for bad
    // arguments.
    EXPECT_EQ(await(token), (Answer{false, expected})) << args.dump();
  }
}

TEST_F(CommandRouterTest, ArgumentsAreCheckedByKeyBeforeTheBody) {
  EXPECT_EQ(call("prepare_update"),
            (Answer{false,
                    "invalid args `releaseId` for command `prepare_update`: missing required key "
                    "releaseId"}));
  EXPECT_EQ(
      call("start_update", {{"releaseId", 7}}),
      (Answer{false, "invalid args `releaseId` for command `start_update`: expected a string"}));
  // `xml` is present, so the check goes on and names the first key that is missing.
  EXPECT_EQ(call("validate_invoice", {{"xml", "<Invoice/>"}}),
            (Answer{false,
                    "invalid args `format` for command `validate_invoice`: missing required key "
                    "format"}));
  // An optional argument may be left out or null, but a value of the wrong type is still refused.
  EXPECT_EQ(call("validate_invoice", {{"xml", "<Invoice/>"}, {"format", "UBL"}, {"pdfBase64", 1}}),
            (Answer{false,
                    "invalid args `pdfBase64` for command `validate_invoice`: expected a string"}));
}

// Rows of the tests' own, run by the framework as the table's rows are.
struct Seen {
  // Bodies note their thread from the blocking pool as well as from the test's thread, so the list
  // needs a lock.
  std::mutex mutex;
  std::vector<std::thread::id> threads;
};
Seen& seen() {
  // One object for the whole process, since the bodies are plain functions without access to a
  // fixture. It has to be cleared before each test.
  static Seen instance;
  return instance;
}
void noteThread() {
  const std::lock_guard lock(seen().mutex);
  seen().threads.push_back(std::this_thread::get_id());
}

// Notes where it ran and returns "b" before "a". Only an ordered object keeps that order, so the
// test also sees whether the answer is passed on without sorting its keys.
framework::CommandResult echoBody(const framework::AppHandle& /*app*/, framework::Arguments& args) {
  noteThread();
  return nlohmann::ordered_json{{"b", args.take("text")}, {"a", 1}};
}
framework::CommandResult throwingBody(const framework::AppHandle& /*app*/,
                                      framework::Arguments& /*args*/) {
  throw std::runtime_error("kaputt");
}
// Two steps that each note their thread. The text is taken in the first one and owned by the
// lambda, so the second needs nothing from the arguments.
framework::CommandResult twoStepBody(const framework::AppHandle& /*app*/,
                                     framework::Arguments& args) {
  noteThread();
  return framework::CommandAnswer::thenOnBlockingPool(
      [text = args.take("text")]() -> framework::CommandResult {
        noteThread();
        return nlohmann::ordered_json(text + " später");
      });
}
// Asks for the program to end with code 3 in place of giving an answer.
framework::CommandResult exitingBody(const framework::AppHandle& /*app*/,
                                     framework::Arguments& /*args*/) {
  return framework::CommandAnswer::exitProgram(3);
}

class CommandRunnerTest : public CommandRouterTest {
 protected:
  // Removes the threads noted by earlier tests, or the counts and positions checked below would be
  // off.
  CommandRunnerTest() { seen().threads.clear(); }

  // Runs a row directly, past the dispatch function and its table. The token comes from the same
  // counter as in send(), so await() and immediate() work for these requests too.
  std::uint64_t run(const framework::CommandRow& row, const nlohmann::json& args) {
    const std::uint64_t token = ++nextToken_;
    // The reply is tied to the fixture's sink and not to the backend, which never hears of this
    // request.
    framework::Invocation invocation{std::string(row.name), args,
                                     framework::Reply(sink_, token, std::string(row.name))};
    framework::runCommand(app_->handle(), row, invocation);
    return token;
  }

  class Sink final : public framework::ReplySink {
   public:
    explicit Sink(std::shared_ptr<Recorded> r) : r_(std::move(r)) {}
    // Through the main loop, as the program's replies travel.
    void deliver(std::uint64_t token, bool ok, std::string text) override {
      // Held only while the task is queued; the task takes the mutex again by itself when it runs.
      const std::lock_guard lock(r_->mutex);
      // The task holds the record by its own shared pointer, so it does not depend on the sink
      // still being there.
      r_->posted.emplace_back([r = r_, token, ok, text = std::move(text)]() mutable {
        const std::lock_guard held(r->mutex);
        r->replies[token] = {ok, std::move(text)};
      });
      r_->changed.notify_all();
    }

   private:
    std::shared_ptr<Recorded> r_;
  };
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>(recorded_);
};

TEST_F(CommandRunnerTest, EachRowRunsWhereItSaysAndAnswersWithItsValue) {
  using framework::RunsOn;
  // checking() names the arguments that must be there as strings before the body is called.
  const auto onMain = framework::CommandRow("echo", RunsOn::Main, &echoBody).checking({"text"});
  EXPECT_EQ(await(run(onMain, {{"text", "x"}})), (Answer{true, R"({"b":"x","a":1})"}));
  const auto blocking =
      framework::CommandRow("echo", RunsOn::Blocking, &echoBody).checking({"text"});
  EXPECT_EQ(await(run(blocking, {{"text", "y"}})), (Answer{true, R"({"b":"y","a":1})"}));
  // One entry for each of the two runs, in the order they were awaited: the first on this thread,
  // the second on another.
  ASSERT_EQ(seen().threads.size(), 2U);
  EXPECT_EQ(seen().threads[0], std::this_thread::get_id());
  EXPECT_NE(seen().threads[1], std::this_thread::get_id());
  // The checks come first, on the thread that took the request.
  EXPECT_EQ(await(run(framework::CommandRow("echo", RunsOn::Blocking, &echoBody).checking({"text"}),
                      {{"text", 5}})),
            (Answer{false, "invalid args `text` for command `echo`: expected a string"}));
  // Still two: the request with a number was refused before the body ran.
  EXPECT_EQ(seen().threads.size(), 2U);
}

TEST_F(CommandRunnerTest, AThrowingBodyAnswersWithItsRowsTextOrNamesTheException) {
  using framework::RunsOn;
  // Where the body runs must make no difference to the page, so a throw on the pool is caught and
  // worded just as one on the main thread.
  for (const RunsOn runsOn : {RunsOn::Main, RunsOn::Blocking}) {
    EXPECT_EQ(await(run(framework::CommandRow("bad", runsOn, &throwingBody), {})),
              (Answer{false, "command `bad` failed: kaputt"}));
    EXPECT_EQ(
        await(
            run(framework::CommandRow("bad", runsOn, &throwingBody).failingWith("Das ging schief."),
                {})),
        (Answer{false, "Das ging schief."}));
  }
}

TEST_F(CommandRunnerTest, AFirstStepOnTheMainThreadHandsTheRestToTheBlockingPool) {
  // The row says Main, and that holds for the first step alone: the noted threads are this one and
  // then another.
  const framework::CommandRow row =
      framework::CommandRow("two", framework::RunsOn::Main, &twoStepBody).checking({"text"});
  EXPECT_EQ(await(run(row, {{"text", "jetzt"}})), (Answer{true, R"("jetzt später")"}));
  ASSERT_EQ(seen().threads.size(), 2U);
  EXPECT_EQ(seen().threads[0], std::this_thread::get_id());
  EXPECT_NE(seen().threads[1], std::this_thread::get_id());
}

TEST_F(CommandRunnerTest, ARowThatEndsTheProgramLeavesTheRequestUnanswered) {
  // await() can't be used for this request, as it would wait for a reply that never comes.
  const std::uint64_t token =
      run(framework::CommandRow("end", framework::RunsOn::Main, &exitingBody), {});
  std::vector<UniqueTask> posted;
  {
    const std::lock_guard lock(recorded_->mutex);
    // Moves the tasks out under the lock and runs them after it is released, since a task may take
    // the same mutex. This is a single pass: work posted by these tasks would stay in the queue.
    for (auto& task : recorded_->posted) {
      posted.push_back(std::move(task));
    }
    recorded_->posted.clear();
  }
  for (auto& task : posted) {
    task();
  }
  EXPECT_EQ(recorded_->quitCode, 3);
  // Checked after the queued work has run, so a reply that was merely waiting there would have
  // been seen.
  EXPECT_EQ(immediate(token), std::nullopt);
}

}  // namespace
}  // namespace ravelin
