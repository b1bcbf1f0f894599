#pragma once
// Standard Base64 (A-Z, a-z, 0-9, "+", "/") in its one canonical form:
// padded with "=", no white space, no bits left over in the last character.
#include <optional>
#include <string>
#include <string_view>

namespace ravelin {

// Nothing when `text` is not exactly that form.
std::optional<std::string> decodeBase64Strict(std::string_view text);

}  // namespace ravelin
