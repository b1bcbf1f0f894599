/*
 * Decodes text four characters at a time into three bytes, through a lookup table built at compile
 * time, and returns nothing at the first departure from the canonical form. The length check comes
 * first, and the indexing after it relies on it.
 */
#include "validation/base64.h"

#include <array>
#include <cstdint>

namespace ravelin {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> decodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kTable = decodeTable();

}  // namespace

std::optional<std::string> decodeBase64Strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    // Non-empty text has at least four characters here, so the second-last index exists.
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t real = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint8_t value = 0;
      if (j < real) {
        value = kTable[static_cast<unsigned char>(text[i + j])];
        if (value == kInvalid) {
          return std::nullopt;  // also "=" anywhere but in the final padding
        }
      }
      // A padding position shifts in zero bits, so the bytes keep their places in the 24-bit
      // group. "QQ==" gives 0x410000 and one byte, 0x41; "QR==" gives 0x411000, whose low 16 bits
      // are not zero, and is refused.
      group = (group << 6U) | value;
    }
    // Canonical: the bits that padding leaves over must be zero.
    if ((padding == 1 && last && (group & 0xFFU) != 0) ||
        (padding == 2 && last && (group & 0xFFFFU) != 0)) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>((group >> 16U) & 0xFFU));
    if (real > 2) {
      out.push_back(static_cast<char>((group >> 8U) & 0xFFU));
    }
    if (real > 3) {
      out.push_back(static_cast<char>(group & 0xFFU));
    }
  }
  return out;
}

}  // namespace ravelin
