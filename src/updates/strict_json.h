#pragma once
// Strict reading of the update records. Ordinary JSON parsing keeps the last
// of two equal keys and skips a byte order mark, so the records are read
// through a SAX handler that refuses both.
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ravelin::updates {

// Nesting beyond this many arrays or objects is refused.
inline constexpr int kMaxJsonDepth = 127;

// One JSON value, and after it only spaces, tabs, line feeds and carriage
// returns. Refused: a key given twice in one object, deeper nesting than
// kMaxJsonDepth, strings that are not valid UTF-8, a byte order mark, and
// every number that is not a plain non-negative integer within 64 bits
// (no update record holds another kind of number).
std::optional<nlohmann::json> readStrictJson(std::string_view text);

// An object whose keys are all among `allowed`.
bool hasOnlyKeys(const nlohmann::json& object, std::initializer_list<std::string_view> allowed);

// A present member, of any type; nullptr when absent.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// A present string member, copied into `out`; false when absent or of another type.
bool readString(const nlohmann::json& object, std::string_view key, std::string& out);

// A present integer member of at most `max`; false when absent, of another
// type or larger.
bool readUnsigned(const nlohmann::json& object, std::string_view key, std::uint64_t max,
                  std::uint64_t& out);

}  // namespace ravelin::updates
