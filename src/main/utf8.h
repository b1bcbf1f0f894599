#pragma once

#include <string>
#include <string_view>

namespace ravelin {

// Valid UTF-8 stays as it is; every maximal ill-formed subsequence becomes
// U+FFFD, as file names from the operating system may hold any bytes.
std::string toValidUtf8(std::string_view bytes);

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isValidUtf8(std::string_view bytes);

}  // namespace ravelin
