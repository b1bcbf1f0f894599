#pragma once
// Canonical paths. The plain-form rule is the one Windows verbatim paths are
// judged by, kept as a pure function over path text so that it holds the
// same everywhere; on Linux resolution is realpath and there is no verbatim
// form to simplify.
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace ravelin::framework {

// `verbatim` as the OS resolves it: "\\?\C:\..." or "\\?\UNC\server\share\...".
// Gives the plain drive form when every test passes, otherwise `verbatim`.
std::u16string simplifyVerbatimPath(std::u16string_view verbatim);

// A resolved absolute path judged by the same rule as a verbatim one: every
// component a plain name, at most 260 UTF-16 code units in all.
bool isPlainLocalPath(const std::filesystem::path& resolved);

// All links followed; the error text is the operating system's.
Result<std::filesystem::path> simplifiedCanonicalPath(const std::filesystem::path& path);

}  // namespace ravelin::framework
