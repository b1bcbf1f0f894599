#pragma once
// Strict semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH, optional
// pre-release and build metadata, no leading zeros in numeric parts.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace ravelin::framework {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;
  std::vector<std::string> build;

  [[nodiscard]] std::string text() const;
};

Result<SemanticVersion> parseSemanticVersion(std::string_view text);

// Precedence as the standard defines it; build metadata does not take part.
std::strong_ordering comparePrecedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace ravelin::framework
