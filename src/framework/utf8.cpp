/*
 * Checks, repairs and measures UTF-8 with one shared step: sequenceAt judges the bytes at an index
 * and returns how far to move on. The three public functions walk the text with it and differ in
 * what an ill-formed piece does: toValidUtf8 replaces it and continues, the other two stop there.
 * The step is at least 1, so each loop ends.
 */
#include "framework/utf8.h"

#include <cstddef>
#include <cstdint>

namespace ravelin::framework {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or of the maximal
// subpart that has to be replaced (at least 1), with `ok` telling which.
std::size_t sequenceAt(std::string_view s, std::size_t i, bool& ok) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  ok = true;
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  // These bounds apply to the second byte only; E0 and F0 raise the lower one against overlong
  // forms, ED and F4 cut the upper one against surrogates and values above U+10FFFF. For ED A0 80,
  // A0 exceeds 9F, so each of the three bytes becomes its own U+FFFD.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;
    }
    if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;
    }
    if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    ok = false;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      ok = false;
      return k;
    }
    const std::uint8_t next = byte(i + k);
    const bool inRange = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    // The offending byte is not counted, so the caller judges it again as a possible lead: E2 82
    // 41 yields one U+FFFD and then "A".
    if (!inRange) {
      ok = false;
      return k;
    }
  }
  return length;
}

}  // namespace

std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool ok = false;
    const std::size_t n = sequenceAt(bytes, i, ok);
    if (ok) {
      out.append(bytes.substr(i, n));
    } else {
      out.append(kReplacement);
    }
    i += n;
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Plain ASCII is most of any report; skip it without the sequence test.
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    bool ok = false;
    i += sequenceAt(bytes, i, ok);
    if (!ok) {
      return false;
    }
  }
  return true;
}

std::optional<std::size_t> utf16Length(std::string_view bytes) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool ok = false;
    const std::size_t n = sequenceAt(bytes, i, ok);
    if (!ok) {
      return std::nullopt;
    }
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

}  // namespace ravelin::framework
