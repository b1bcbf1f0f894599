#pragma once
// The ruleset label a KoSIT result names: the line that `make validators`
// wrote from the installed configuration's own name, date and CEN rules.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ravelin {

inline constexpr std::string_view kRulesetLabelFile = "ruleset.txt";
inline constexpr std::size_t kMaxRulesetLabelBytes = 256;

// The label of the scenario set in `setFolder`, or `fallback` when the folder
// holds none that can be read: no file, not a regular file, empty, longer than
// the bound, not UTF-8, or with control characters.
std::string installedRulesetLabel(const std::filesystem::path& setFolder,
                                  std::string_view fallback);

}  // namespace ravelin
