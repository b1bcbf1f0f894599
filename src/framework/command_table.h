#pragma once
// A program's commands as a table: one row per command with its exact name,
// the thread its body runs on, the arguments checked before it and the body.
// A body is a plain function that returns its answer or its error; the
// framework checks the arguments, runs the body where the row says and
// answers the page. Subsystems contribute their rows; the program's command
// handler looks a request up here and runs the row.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/app.h"
#include "framework/ipc.h"
#include "framework/result.h"

namespace ravelin::framework {

enum class RunsOn {
  // The main thread, before the request handler returns: the only place that
  // may touch windows.
  Main,
  // The runtime's blocking pool: files, processes, the network, dialogs
  // waited for.
  Blocking,
};

class CommandResult;

// What a command gives the page on success.
class CommandAnswer {
 public:
  // A JSON value; keys keep their order.
  CommandAnswer(nlohmann::ordered_json json)  // NOLINT(google-explicit-constructor)
      : kind_(std::move(json)) {}
  // A value reply (see ReplyValue), for answers of many MiB.
  CommandAnswer(ReplyValue value)  // NOLINT(google-explicit-constructor)
      : kind_(std::move(value)) {}

  // No answer: the program ends with `code` (the page's request stays open).
  static CommandAnswer exitProgram(int code) { return CommandAnswer(Exit{code}); }

  // The answer is what `work` returns; it runs on the blocking pool once the
  // body (on the main thread) has returned. For a command whose first step
  // needs the main thread and whose rest must not run there.
  template <class Work>
  static CommandAnswer thenOnBlockingPool(Work work) {
    return CommandAnswer(
        std::unique_ptr<Continuation>(std::make_unique<Later<Work>>(std::move(work))));
  }

 private:
  friend class CommandRunner;

  struct Exit {
    int code = 0;
  };
  struct Continuation {
    Continuation() = default;
    Continuation(const Continuation&) = delete;
    Continuation& operator=(const Continuation&) = delete;
    virtual ~Continuation() = default;
    virtual CommandResult run() = 0;
  };
  template <class Work>
  struct Later final : Continuation {
    explicit Later(Work w) : work(std::move(w)) {}
    CommandResult run() override;
    Work work;
  };

  explicit CommandAnswer(Exit exit) : kind_(exit) {}
  explicit CommandAnswer(std::unique_ptr<Continuation> later) : kind_(std::move(later)) {}

  std::variant<nlohmann::ordered_json, ReplyValue, Exit, std::unique_ptr<Continuation>> kind_;
};

// A body's result: its answer or its error. Built from either, or directly
// from the JSON value or value reply that answers.
class CommandResult : public Result<CommandAnswer> {
 public:
  using Result<CommandAnswer>::Result;
  CommandResult(nlohmann::ordered_json json)  // NOLINT(google-explicit-constructor)
      : Result<CommandAnswer>(CommandAnswer(std::move(json))) {}
  CommandResult(ReplyValue value)  // NOLINT(google-explicit-constructor)
      : Result<CommandAnswer>(CommandAnswer(std::move(value))) {}
};

template <class Work>
CommandResult CommandAnswer::Later<Work>::run() {
  return work();
}

// A request's arguments once the row's checks have passed.
class Arguments {
 public:
  explicit Arguments(nlohmann::json object) : object_(std::move(object)) {}

  // A key of the row's `strings`, moved out.
  std::string take(std::string_view key);
  // A key of the row's `optionalStrings`: nothing when it was absent or null.
  std::optional<std::string> takeOptional(std::string_view key);
  // The whole object, for a command that reads its arguments leniently.
  [[nodiscard]] const nlohmann::json& object() const { return object_; }

 private:
  nlohmann::json object_;
};

using CommandBody = CommandResult (*)(const AppHandle& app, Arguments& args);

struct CommandRow {
  CommandRow(std::string_view rowName, RunsOn rowRunsOn, CommandBody rowBody)
      : name(rowName), runsOn(rowRunsOn), body(rowBody) {}
  // Keys that must be strings, then keys that may be strings or absent (null).
  [[nodiscard]] CommandRow checking(std::vector<std::string_view> stringKeys,
                                    std::vector<std::string_view> optionalStringKeys = {}) && {
    strings = std::move(stringKeys);
    optionalStrings = std::move(optionalStringKeys);
    return std::move(*this);
  }
  // The page's text when the body ends by an exception.
  [[nodiscard]] CommandRow failingWith(std::string_view text) && {
    failedText = text;
    return std::move(*this);
  }

  std::string_view name;
  RunsOn runsOn;
  CommandBody body;
  // Checked in this order before the body; the first key that fails is
  // rejected with the framework's text.
  std::vector<std::string_view> strings;
  std::vector<std::string_view> optionalStrings;
  // Without it the framework's text names the command and the exception.
  std::string_view failedText;
};

// The row whose name is exactly `name` (no case folding, no trimming), or nullptr.
[[nodiscard]] const CommandRow* findCommand(std::span<const CommandRow> rows,
                                            std::string_view name);

// Checks the arguments, runs the body where the row says and answers the
// request: its value, or its error's text as the rejection.
void runCommand(const AppHandle& app, const CommandRow& row, Invocation& invocation);

}  // namespace ravelin::framework
