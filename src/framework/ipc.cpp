/*
 * Turns a page's message text into a command with arguments, and carries the answer back to the
 * sink that Reply holds. parsePageMessage checks size and nesting before it builds a JSON tree,
 * and the argument helpers then read single keys and phrase their own errors. A Reply gives up its
 * sink with its first answer, so later answers do nothing, and one dropped while still holding a
 * sink sends a rejection. Replies built as values can be written out as JSON text by a recursive
 * writer.
 */
#include "framework/ipc.h"

namespace ravelin::framework {
namespace {

// For key path and command save this gives: invalid args `path` for command `save`: expected a
// string.
std::string invalidArgument(const Invocation& invocation, std::string_view key,
                            std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + invocation.command +
         "`: " + std::string(why);
}

}  // namespace

Reply::Reply(Reply&& other) noexcept
    : sink_(std::move(other.sink_)), token_(other.token_), command_(std::move(other.command_)) {
  other.sink_.reset();
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The request held so far would lose its sink in the assignment, so it is rejected first. The
    // self-assignment test keeps a Reply from rejecting itself.
    if (sink_) {
      send(false, "command `" + command_ + "` ended without a reply");
    }
    sink_ = std::move(other.sink_);
    other.sink_.reset();
    token_ = other.token_;
    command_ = std::move(other.command_);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) {
    send(false, "command `" + command_ + "` ended without a reply");
  }
}

void Reply::resolve(std::string json) {
  // The text goes out as it is; nothing here checks that it is valid JSON.
  send(true, std::move(json));
}

void Reply::resolveValue(ReplyValue value) {
  if (!sink_) {
    return;
  }
  const auto sink = std::move(sink_);
  sink_.reset();
  sink->deliverValue(token_, std::move(value));
}

void Reply::reject(std::string text) {
  send(false, std::move(text));
}

void Reply::send(bool ok, std::string text) {
  if (!sink_) {
    return;
  }
  // The sink is taken out before the call, so the Reply already counts as answered while deliver
  // runs and even if that call throws.
  const auto sink = std::move(sink_);
  sink_.reset();
  sink->deliver(token_, ok, std::move(text));
}

Result<std::string> stringArgument(const Invocation& invocation, std::string_view key) {
  const auto it = invocation.args.find(key);
  if (it == invocation.args.end()) {
    return fail(invalidArgument(invocation, key, "missing required key " + std::string(key)));
  }
  // A null counts as present here and fails as a wrong type, unlike in optionalStringArgument.
  if (!it->is_string()) {
    return fail(invalidArgument(invocation, key, "expected a string"));
  }
  return it->get<std::string>();
}

Result<std::optional<std::string>> optionalStringArgument(const Invocation& invocation,
                                                          std::string_view key) {
  const auto it = invocation.args.find(key);
  if (it == invocation.args.end() || it->is_null()) {
    return std::optional<std::string>{};
  }
  if (!it->is_string()) {
    return fail(invalidArgument(invocation, key, "expected a string"));
  }
  return std::optional<std::string>(it->get<std::string>());
}

namespace {

// Arrays and objects open at the deepest point, strings skipped; stops as soon
// as the limit is passed.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    // Brackets inside strings must not count, and an escaped quote must not end the string: the
    // text "\"[" adds no depth.
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Depth is what is open at this moment, not a total: [[],[]] reaches 2. With a limit of 2,
      // [[[ is refused at its third bracket.
      if (++depth > limit) {
        return true;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<PageMessage> parsePageMessage(std::string_view text) {
  // Refused before the parser builds anything: a page message is never larger
  // or deeper than the largest request of the command set.
  if (text.size() > kPageMessageBytes) {
    return fail("IPC message too large");
  }
  if (nestsDeeperThan(text, kPageMessageDepth)) {
    return fail("IPC message nested too deeply");
  }
  // The last argument turns exceptions off, so a syntax error comes back as a discarded value,
  // tested next.
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return fail("invalid IPC message");
  }
  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) {
    return fail("invalid IPC message");
  }
  PageMessage out;
  out.command = command->get<std::string>();
  const auto args = message.find("args");
  // Missing and null arguments become an empty object, so the helpers can search by key without
  // testing the type. An array or a plain value is refused below.
  if (args == message.end() || args->is_null()) {
    out.args = nlohmann::json::object();
  } else if (args->is_object()) {
    out.args = std::move(*args);
  } else {
    return fail("invalid IPC message");
  }
  return out;
}

namespace {

void appendJson(const ReplyValue& value, std::string& out) {
  if (const auto* text = std::get_if<std::string>(&value.value)) {
    // Compact output with everything outside ASCII escaped. The library throws on a string that is
    // not valid UTF-8.
    out += nlohmann::json(*text).dump(-1, ' ', true);
  } else if (const auto* number = std::get_if<std::uint64_t>(&value.value)) {
    out += std::to_string(*number);
  } else if (const auto* array = std::get_if<ReplyArray>(&value.value)) {
    out += '[';
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) {
        out += ',';
      }
      appendJson((*array)[i], out);
    }
    out += ']';
  } else {
    // The one alternative left; a new type in the variant needs its own branch above, or this get
    // throws. Members are written in their stored order: n with 3 and a with an array of x give
    // {"n":3,"a":["x"]}.
    const auto& object = std::get<ReplyObject>(value.value);
    out += '{';
    for (std::size_t i = 0; i < object.size(); ++i) {
      if (i > 0) {
        out += ',';
      }
      out += nlohmann::json(object[i].key).dump(-1, ' ', true);
      out += ':';
      appendJson(object[i].value, out);
    }
    out += '}';
  }
}

}  // namespace

ReplyValue replyNumber(std::uint64_t number) {
  ReplyValue value;
  value.value.emplace<std::uint64_t>(number);
  return value;
}

std::string replyValueJson(const ReplyValue& value) {
  std::string out;
  appendJson(value, out);
  return out;
}

std::string commandNotFoundText(std::string_view command) {
  return "command `" + std::string(command) + "` not found";
}

std::string commandFailedText(std::string_view command, const std::exception_ptr& failure) {
  return "command `" + std::string(command) + "` failed: " + exceptionText(failure);
}

}  // namespace ravelin::framework
