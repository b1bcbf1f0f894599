/*
 * Parses a text into a JSON tree through SAX callbacks and offers small typed getters on the
 * result. readStrictJson turns away unwanted raw bytes first, then lets the parser drive
 * StrictHandler, where a callback that returns false ends the parse. The getters report a missing
 * or mistyped member through false or nullptr.
 */
#include "updates/strict_json.h"

#include <vector>

namespace ravelin::updates {
namespace {

using nlohmann::json;

// Builds the value like nlohmann's own DOM handler, but stops at the first
// repeated key, too deep a nesting or a number of the refused kinds.
class StrictHandler final : public nlohmann::json_sax<json> {  // NOLINT(bugprone-exception-escape)
 public:
  bool null() override { return place(json(nullptr)); }
  bool boolean(bool value) override { return place(json(value)); }
  // Negative integers arrive here; fractions, exponents and integers too large for 64 bits arrive
  // in number_float. 18446744073709551616 is one past the largest and so comes as a float.
  bool number_integer(number_integer_t /*value*/) override { return false; }
  bool number_unsigned(number_unsigned_t value) override { return place(json(value)); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return false; }
  bool string(string_t& value) override { return place(json(std::move(value))); }
  bool binary(binary_t& /*value*/) override { return false; }

  bool start_object(std::size_t /*elements*/) override { return open(json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*elements*/) override { return open(json::array()); }
  bool end_array() override { return close(); }

  // Runs before the member's value. The name waits in pendingKey_ until insert uses it, so a
  // repeated key is refused before its value could replace the first.
  bool key(string_t& name) override {
    json& object = *stack_.back();
    if (object.contains(name)) {
      return false;
    }
    pendingKey_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

  std::optional<json> take() {
    if (!stack_.empty()) {
      return std::nullopt;
    }
    return std::move(root_);
  }

 private:
  // Puts a finished or newly opened value where it belongs and returns it.
  json* insert(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[pendingKey_];
    slot = std::move(value);
    return &slot;
  }

  bool place(json value) {
    insert(std::move(value));
    return true;
  }

  bool open(json container) {
    // Tested before the push, so with 127 containers open the next one is refused.
    if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      return false;
    }
    stack_.push_back(insert(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> stack_;
  std::string pendingKey_;
};

// The casts matter where char is signed: there the byte 0xEF is negative and would not equal the
// constant.
bool startsWithByteOrderMark(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

}  // namespace

std::optional<json> readStrictJson(std::string_view text) {
  // The reader takes a NUL byte for the end of the input; no record holds one
  // outside a string, where it is escaped.
  if (startsWithByteOrderMark(text) || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  StrictHandler handler;
  const char* begin = text.data();
  const bool parsed = json::sax_parse(begin, begin + text.size(), &handler,
                                      json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (!parsed) {
    return std::nullopt;
  }
  return handler.take();
}

// Missing keys do not count here: an empty object passes, and the read functions find what is
// absent.
bool hasOnlyKeys(const json& object, std::initializer_list<std::string_view> allowed) {
  if (!object.is_object()) {
    return false;
  }
  for (const auto& item : object.items()) {
    bool known = false;
    for (std::string_view key : allowed) {
      known = known || item.key() == key;
    }
    if (!known) {
      return false;
    }
  }
  return true;
}

// The pointer refers into `object` and lives no longer than it. A member holding JSON null gives a
// non-null pointer, which lets callers tell null from absent.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) {
    return nullptr;
  }
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool readString(const json& object, std::string_view key, std::string& out) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) {
    return false;
  }
  out = value->get_ref<const std::string&>();
  return true;
}

// `max` itself is accepted, and `out` is written only on success.
bool readUnsigned(const json& object, std::string_view key, std::uint64_t max, std::uint64_t& out) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number_unsigned()) {
    return false;
  }
  const auto number = value->get<std::uint64_t>();
  if (number > max) {
    return false;
  }
  out = number;
  return true;
}

}  // namespace ravelin::updates
