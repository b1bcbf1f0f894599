/*
 * Turns a request into one answer. The arguments are checked first on the calling thread, then the
 * body runs there or on the blocking pool, and CommandRunner translates its result into a call on
 * the reply. Arguments and reply are moved out of the invocation into the pool job, so the caller
 * must not use them after a Blocking row has started.
 */
#include "framework/command_table.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace ravelin::framework {
namespace {

// Only the errors matter here; the extracted values are dropped and the body fetches them again
// through Arguments. With two bad keys, the one listed first in `strings` is reported.
Result<void> checkArguments(const CommandRow& row, const Invocation& invocation) {
  for (const std::string_view key : row.strings) {
    if (auto value = stringArgument(invocation, key); !value) {
      return value.error();
    }
  }
  for (const std::string_view key : row.optionalStrings) {
    if (auto value = optionalStringArgument(invocation, key); !value) {
      return value.error();
    }
  }
  return {};
}

}  // namespace

// Gives a body's result to the page; CommandAnswer's kinds are its own.
class CommandRunner {
 public:
  // What a step of a command needs of its row once it has left the table's thread.
  struct RowTexts {
    // Views, not copies: the characters they point to must outlive any pool job that carries them.
    std::string_view name;
    std::string_view failedText;
  };

  // Call only from inside a catch block, since the fallback text reads the exception being
  // handled.
  static std::string failedText(const RowTexts& row) {
    return row.failedText.empty() ? commandFailedText(row.name, std::current_exception())
                                  : std::string(row.failedText);
  }

  template <class Step>
  static CommandResult guarded(const RowTexts& row, Step step) {
    try {
      return step();
    } catch (...) {
      return fail(failedText(row));
    }
  }

  // A continuation's result comes back through here on the pool, so it may itself be JSON, a
  // value, an exit or a further continuation.
  static void answer(const AppHandle& app, RowTexts row, Reply& reply, CommandResult result) {
    if (!result) {
      reply.reject(result.error().message);
      return;
    }
    auto& kind = result.value().kind_;
    if (const auto* json = std::get_if<nlohmann::ordered_json>(&kind)) {
      std::string text;
      try {
        // dump throws on strings that are not valid UTF-8; the page then gets the row's failure
        // text.
        text = json->dump();
      } catch (...) {
        reply.reject(failedText(row));
        return;
      }
      reply.resolve(std::move(text));
    } else if (auto* value = std::get_if<ReplyValue>(&kind)) {
      reply.resolveValue(std::move(*value));
    } else if (const auto* exit = std::get_if<CommandAnswer::Exit>(&kind)) {
      reply.leaveUnanswered();
      app.exit(exit->code);
    } else {
      // Moved out because `result` ends with this call, before the job may have run.
      auto later = std::move(std::get<std::unique_ptr<CommandAnswer::Continuation>>(kind));
      (void)app.runtime().spawnBlocking(
          [app, row, reply = std::move(reply), later = std::move(later)]() mutable {
            answer(app, row, reply, guarded(row, [&later] { return later->run(); }));
          });
    }
  }
};

// The key stays in the object but its text is gone, so take each key once. A missing or non-string
// key gives an empty string.
std::string Arguments::take(std::string_view key) {
  const auto it = object_.find(key);
  if (it == object_.end() || !it->is_string()) {
    return {};
  }
  return std::move(it->get_ref<std::string&>());
}

std::optional<std::string> Arguments::takeOptional(std::string_view key) {
  const auto it = object_.find(key);
  if (it == object_.end() || !it->is_string()) {
    return std::nullopt;
  }
  return std::move(it->get_ref<std::string&>());
}

const CommandRow* findCommand(std::span<const CommandRow> rows, std::string_view name) {
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [name](const CommandRow& r) { return r.name == name; });
  // Points into the caller's rows; of two rows with the same name the first wins.
  return row == rows.end() ? nullptr : &*row;
}

void runCommand(const AppHandle& app, const CommandRow& row, Invocation& invocation) {
  if (auto checked = checkArguments(row, invocation); !checked) {
    invocation.reply.reject(checked.error().message);
    return;
  }
  const CommandRunner::RowTexts texts{row.name, row.failedText};
  if (row.runsOn == RunsOn::Main) {
    Arguments args(std::move(invocation.args));
    CommandRunner::answer(app, texts, invocation.reply,
                          CommandRunner::guarded(texts, [&] { return row.body(app, args); }));
    return;
  }
  // A job the pool drops rejects through its dropped reply.
  (void)app.runtime().spawnBlocking([app, texts, body = row.body,
                                     args = Arguments(std::move(invocation.args)),
                                     reply = std::move(invocation.reply)]() mutable {
    CommandRunner::answer(app, texts, reply,
                          CommandRunner::guarded(texts, [&] { return body(app, args); }));
  });
}

}  // namespace ravelin::framework
