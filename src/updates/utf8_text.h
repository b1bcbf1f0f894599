#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace ravelin::updates {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// The number of UTF-16 code units of valid UTF-8 text (a character outside
// the Basic Multilingual Plane counts twice); nothing for invalid text.
std::optional<std::size_t> utf16Length(std::string_view text);

}  // namespace ravelin::updates
