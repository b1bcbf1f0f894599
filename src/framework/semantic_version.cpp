/*
 * Parses version text into numbers and identifier lists, writes it back and ranks two versions.
 * The parser cuts from the right: `1.2.3-rc.1+b5` first gives up `b5`, then `rc` and `1`, and
 * leaves the core `1.2.3`. comparePrecedence relies on the parser having refused leading zeros,
 * and it ignores build identifiers, so versions that differ only there rank equal.
 */
#include "framework/semantic_version.h"

#include <algorithm>
#include <limits>

namespace ravelin::framework {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text as well, so callers that need a digit test for emptiness themselves.
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), isDigit);
}

// A numeric part: digits only, no leading zero, fits 64 bits.
bool parseNumber(std::string_view s, std::uint64_t& out) {
  if (s.empty() || !allDigits(s) || (s.size() > 1 && s.front() == '0')) {
    return false;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. At 1844674407370955161
    // a next digit of 5 still fits the 64-bit maximum, while 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Keeps empty parts, so `1..2` gives three and a trailing separator adds an empty last one; the
// callers refuse these.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = s.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

// On failure `out` may already hold earlier identifiers; the parser then discards the whole
// version.
bool validIdentifiers(std::string_view s, bool numericMayLeadWithZero,
                      std::vector<std::string>& out) {
  for (std::string_view id : split(s, '.')) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), isIdentifierChar)) {
      return false;
    }
    if (!numericMayLeadWithZero && id.size() > 1 && id.front() == '0' && allDigits(id)) {
      return false;
    }
    out.emplace_back(id);
  }
  return true;
}

}  // namespace

Result<SemanticVersion> parseSemanticVersion(std::string_view text) {
  const auto invalid = [&] {
    return fail("invalid semantic version \"" + std::string(text) + "\"");
  };
  SemanticVersion version;
  std::string_view rest = text;

  // Build data goes first because it may contain dashes: in `1.0.0+a-b` the dash starts no
  // pre-release.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    if (!validIdentifiers(rest.substr(plus + 1), true, version.build)) {
      return invalid();
    }
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates; `1.0.0-x-y` has the single identifier `x-y`.
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    if (!validIdentifiers(rest.substr(dash + 1), false, version.preRelease)) {
      return invalid();
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3 || !parseNumber(core[0], version.major) ||
      !parseNumber(core[1], version.minor) || !parseNumber(core[2], version.patch)) {
    return invalid();
  }
  return version;
}

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < preRelease.size(); ++i) {
    out += (i == 0 ? "-" : ".") + preRelease[i];
  }
  for (std::size_t i = 0; i < build.size(); ++i) {
    out += (i == 0 ? "+" : ".") + build[i];
  }
  return out;
}

std::strong_ordering comparePrecedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) {
    return c;
  }
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) {
    return c;
  }
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) {
    return c;
  }
  // A version without pre-release ranks above any pre-release of it.
  if (a.preRelease.empty() && b.preRelease.empty()) {
    return std::strong_ordering::equal;
  }
  if (a.preRelease.empty()) {
    return std::strong_ordering::greater;
  }
  if (b.preRelease.empty()) {
    return std::strong_ordering::less;
  }
  const std::size_t n = std::min(a.preRelease.size(), b.preRelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.preRelease[i];
    const std::string& y = b.preRelease[i];
    const bool xNumeric = allDigits(x);
    const bool yNumeric = allDigits(y);
    if (xNumeric && yNumeric) {
      // Without leading zeros the longer number is the larger, so `9` ranks below `10`, and equal
      // lengths compare correctly as text. This works for numbers too long for 64 bits.
      if (auto c = x.size() <=> y.size(); std::is_neq(c)) {
        return c;  // no leading zeros
      }
      if (auto c = x <=> y; std::is_neq(c)) {
        return c;
      }
    } else if (xNumeric != yNumeric) {
      // A numeric identifier ranks below one with letters or dashes: `1.0.0-1` comes before
      // `1.0.0-a`.
      return xNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; std::is_neq(c)) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the shorter list ranks lower: `1.0.0-rc` before
  // `1.0.0-rc.1`.
  return a.preRelease.size() <=> b.preRelease.size();
}

}  // namespace ravelin::framework
