#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ravelin::framework {

// Valid UTF-8 stays as it is; every maximal ill-formed subsequence becomes
// U+FFFD, as file names from the operating system may hold any bytes.
std::string toValidUtf8(std::string_view bytes);

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isValidUtf8(std::string_view bytes);

// The number of UTF-16 code units of valid UTF-8 text (a character outside the
// Basic Multilingual Plane counts twice); nothing for invalid text.
std::optional<std::size_t> utf16Length(std::string_view bytes);

}  // namespace ravelin::framework
