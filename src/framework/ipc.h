#pragma once
// One IPC request of a page and its reply. A reply may be given from any
// thread; it travels back to the main loop, where the webview takes it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/result.h"

namespace ravelin::framework {

class AppHandle;

// A reply as values instead of JSON text, for replies of many MiB: the page
// gets the strings as they are, with nothing to parse. (WebKitGTK's reply
// values cannot carry typed arrays: they arrive as plain objects.) Object keys
// keep their order.
struct ReplyValue;
struct ReplyMember;
using ReplyArray = std::vector<ReplyValue>;
using ReplyObject = std::vector<ReplyMember>;
struct ReplyValue {
  // A number is an integer of at most 2^53 (a size, a count).
  std::variant<std::string, ReplyArray, ReplyObject, std::uint64_t> value;
};
// One key of a ReplyObject and its value. A struct rather than std::pair, which
// needs the value's type complete where the object type is named.
struct ReplyMember {
  ReplyMember(std::string memberKey, ReplyValue memberValue)
      : key(std::move(memberKey)), value(std::move(memberValue)) {}
  std::string key;
  ReplyValue value;
};

// Built out of line: GCC 12 warns of an uninitialised vector when a number is
// put into a ReplyValue inline.
ReplyValue replyNumber(std::uint64_t number);

// The same value as compact JSON: what a platform without value replies sends.
std::string replyValueJson(const ReplyValue& value);

// Where replies go; implemented by the application core.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // Thread-safe. ok: `text` is compact JSON; otherwise the rejection text.
  virtual void deliver(std::uint64_t token, bool ok, std::string text) = 0;
  // Thread-safe; resolves with `value` (as its JSON text unless overridden).
  virtual void deliverValue(std::uint64_t token, ReplyValue value) {
    deliver(token, true, replyValueJson(value));
  }
};

// Answers one request exactly once. An unanswered reply rejects when it is
// dropped, so a page promise never waits for ever.
class Reply {
 public:
  Reply() = default;
  Reply(std::shared_ptr<ReplySink> sink, std::uint64_t token, std::string command)
      : sink_(std::move(sink)), token_(token), command_(std::move(command)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  ~Reply();

  // `json` must be one compact JSON value; it resolves the page's promise.
  void resolve(std::string json);
  // Resolves with an array or object built as values.
  void resolveValue(ReplyValue value);
  // Rejects the page's promise with `text` as a plain string.
  void reject(std::string text);
  // For a command that ends the process instead of answering: no answer,
  // and none sent when the reply is dropped.
  void leaveUnanswered() { sink_.reset(); }
  [[nodiscard]] bool pending() const { return sink_ != nullptr; }
  [[nodiscard]] const std::string& command() const { return command_; }

 private:
  void send(bool ok, std::string text);

  std::shared_ptr<ReplySink> sink_;
  std::uint64_t token_ = 0;
  std::string command_;
};

// One request of the program's own command set, as the command handler gets it.
struct Invocation {
  std::string command;
  nlohmann::json args;  // always an object; empty when the page sent none
  Reply reply;
};

// Argument extraction by key, with the framework's English texts.
Result<std::string> stringArgument(const Invocation& invocation, std::string_view key);
// Missing and null both mean absent.
Result<std::optional<std::string>> optionalStringArgument(const Invocation& invocation,
                                                          std::string_view key);

// The largest request the page sends is a validation: an XML text of at most
// 8 MiB UTF-16 units (at most 3 UTF-8 bytes each once escaped: XML has no
// control characters but tab and line ends) and the Base64 text of a PDF of at
// most 25 MiB (34,952,536 characters). 64 MiB leaves room for the keys.
inline constexpr std::size_t kPageMessageBytes = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t kPageMessageDepth = 64;

// The page's message, as the bridge sends it: {"cmd": text, "args": object|null}.
struct PageMessage {
  std::string command;
  nlohmann::json args;
};
Result<PageMessage> parsePageMessage(std::string_view text);

std::string commandNotFoundText(std::string_view command);
// A command whose body ended by `failure`, an exception.
std::string commandFailedText(std::string_view command, const std::exception_ptr& failure);

}  // namespace ravelin::framework
