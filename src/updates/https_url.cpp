/*
 * Parses text into an HttpsUrl with the leniency of the URL Standard and writes it back in one
 * normal spelling. parseHttpsUrl works from left to right through scheme, authority, path, query
 * and fragment, with `p` marking where the next part begins. The host goes to parseHost, which
 * separates bracketed IPv6 from names, brings names to lower-case ASCII and then looks for IPv4.
 * Parts are stored already encoded, so origin() and href() merely join them. A part that cannot be
 * parsed makes the whole result nullopt.
 */
#include "updates/https_url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <vector>

#include "framework/utf8.h"

namespace ravelin::updates {
namespace {

bool isAsciiAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAsciiHexDigit(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Valid only for hex digits; callers test with isAsciiHexDigit first. 'C' becomes 'c' - 'a' + 10 =
// 12.
int hexValue(char c) {
  if (isAsciiDigit(c)) {
    return c - '0';
  }
  return asciiLower(c) - 'a' + 10;
}

// The percent-encode sets, as predicates over single bytes; every byte of a
// non-ASCII code point is above 0x7E and so always encoded.
bool inC0ControlSet(unsigned char b) {
  return b < 0x20 || b > 0x7E;
}
bool inFragmentSet(unsigned char b) {
  return inC0ControlSet(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
bool inQuerySet(unsigned char b) {
  return inC0ControlSet(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
bool inSpecialQuerySet(unsigned char b) {
  return inQuerySet(b) || b == '\'';
}
bool inPathSet(unsigned char b) {
  return inQuerySet(b) || b == '?' || b == '`' || b == '{' || b == '}';
}
// Encoding ':' keeps the split between name and password clear when the URL is written out again:
// a password "b:c" is stored as "b%3Ac".
bool inUserinfoSet(unsigned char b) {
  return inPathSet(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || b == '[' ||
         b == '\\' || b == ']' || b == '^' || b == '|';
}

template <class InSet>
void percentEncodeInto(std::string& out, std::string_view bytes, InSet inSet) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // '%' is in none of the sets, so an escape already in the input, such as "%41", passes
    // unchanged and is not encoded twice. The unsigned byte matters: with a signed char, the index
    // into kHex could be negative.
    if (inSet(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
}

std::string percentDecode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A '%' without two hex digits behind it stays as it is. Decoding happens once: "%2541"
    // becomes "%41", and the '%' left over makes parseHost refuse the name.
    if (input[i] == '%' && i + 2 < input.size() && isAsciiHexDigit(input[i + 1]) &&
        isAsciiHexDigit(input[i + 2])) {
      out += static_cast<char>(hexValue(input[i + 1]) * 16 + hexValue(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

// Returns at least one part, so callers may use back() without a test: "" gives one empty part and
// "a." gives "a" and an empty one. The views point into `text`, which must outlive them.
std::vector<std::string_view> splitOnDots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// An IPv4 number; values above 2^32 are kept as 2^32 + 1, which fails every
// range test that follows.
std::optional<std::uint64_t> parseIpv4Number(std::string_view input) {
  constexpr std::uint64_t kTooLarge = (std::uint64_t{1} << 32) + 1;
  if (input.empty()) {
    return std::nullopt;
  }
  unsigned radix = 10;
  // The prefix chooses the radix, so "0x10" is 16, "010" is 8 and "10" is 10. A lone "0" stays
  // decimal, and "0x" has nothing left after its prefix and counts as 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) {
    return 0;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16 && isAsciiHexDigit(c)) {
      digit = static_cast<unsigned>(hexValue(c));
    } else if (isAsciiDigit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping at each digit keeps the next multiplication, by at most 16, within 64 bits however
    // long the input is.
    if (value > kTooLarge) {
      value = kTooLarge;
    }
  }
  return value;
}

bool endsInANumber(std::string_view domain) {
  std::vector<std::string_view> parts = splitOnDots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool allDigits = !last.empty();
  for (char c : last) {
    allDigits = allDigits && isAsciiDigit(c);
  }
  // "08" is all digits but no valid octal number. Counting it as a number sends it to parseIpv4,
  // which refuses it, where it would otherwise pass as a name. The second test adds forms such as
  // "0x7f".
  return allDigits || parseIpv4Number(last).has_value();
}

std::optional<std::string> parseIpv4(std::string_view domain) {
  std::vector<std::string_view> parts = splitOnDots(domain);
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parseIpv4Number(part);
    if (!number) {
      return std::nullopt;
    }
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return std::nullopt;
    }
  }
  // Only the last number may cover several bytes, namely those the others leave over: with two
  // parts the limit is 1 << 24, with four it is 1 << 8.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) {
    return std::nullopt;
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) {
      out += '.';
    }
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

std::optional<std::string> parseIpv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t pieceIndex = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Gives '\0' past the end, so looking one character ahead needs no bounds test of its own.
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto atEnd = [&] { return p >= input.size(); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') {
      return std::nullopt;
    }
    p += 2;
    // Steps over one zero piece, so "::" stands for at least one, and remembers the index behind
    // it. In "::1" compress is 1 and the value 1 first lands in address[1].
    compress = ++pieceIndex;
  }
  while (!atEnd()) {
    if (pieceIndex == 8) {
      return std::nullopt;
    }
    if (at(p) == ':') {
      // A second "::" would leave open how many zeros each stands for.
      if (compress) {
        return std::nullopt;
      }
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !atEnd() && isAsciiHexDigit(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hexValue(at(p)));
      ++p;
      ++length;
    }
    if (!atEnd() && at(p) == '.') {
      if (length == 0) {
        return std::nullopt;
      }
      // The digits were read as hex; go back and read them again as decimal. The IPv4 tail fills
      // two pieces, so it may start at piece 6 at the latest.
      p -= length;
      if (pieceIndex > 6) {
        return std::nullopt;
      }
      int numbersSeen = 0;
      while (!atEnd()) {
        std::optional<unsigned> ipv4Piece;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (atEnd() || !isAsciiDigit(at(p))) {
          return std::nullopt;
        }
        while (!atEnd() && isAsciiDigit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4Piece) {
            ipv4Piece = number;
          } else if (*ipv4Piece == 0) {
            return std::nullopt;
          } else {
            ipv4Piece = *ipv4Piece * 10 + number;
          }
          if (*ipv4Piece > 255) {
            return std::nullopt;
          }
          ++p;
        }
        // Two decimal numbers share one 16-bit piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The
        // index therefore moves on only after the second and the fourth number.
        address[pieceIndex] = static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + *ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) {
          ++pieceIndex;
        }
      }
      if (numbersSeen != 4) {
        return std::nullopt;
      }
      break;
    }
    // A single ':' must be followed by something. In "1::" the second ':' still stands there, and
    // the next round takes it as the compression.
    if (!atEnd() && at(p) == ':') {
      ++p;
      if (atEnd()) {
        return std::nullopt;
      }
    } else if (!atEnd()) {
      return std::nullopt;
    }
    address[pieceIndex] = static_cast<std::uint16_t>(value);
    ++pieceIndex;
  }
  if (compress) {
    // Moves the pieces behind "::" to the right end, last one first. For "::1" one swap exchanges
    // address[1] with address[7] and leaves zeros between. Without "::" there must be exactly
    // eight pieces.
    std::size_t swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[*compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }

  // Serialization: the first longest run of two or more zero pieces becomes "::".
  std::size_t runStart = 8;
  // Starting at one leaves a lone zero piece written as "0", and the strict comparison below keeps
  // the first of equally long runs.
  std::size_t runLength = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) {
      ++j;
    }
    if (j - i > runLength) {
      runStart = i;
      runLength = j - i;
    }
    i = j;
  }
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "[";
  bool ignoreZero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignoreZero && address[i] == 0) {
      continue;
    }
    ignoreZero = false;
    if (i == runStart) {
      // The piece before has already written its ':', so one more completes the "::"; at index 0
      // there was none. 1:0:0:0:0:0:0:1 becomes "[1::1]".
      out += i == 0 ? "::" : ":";
      ignoreZero = true;
      continue;
    }
    std::string piece;
    // Builds the digits from the low end and stops after the highest nonzero one, so there are no
    // leading zeros, yet a zero still prints as "0".
    for (unsigned v = address[i];; v >>= 4) {
      piece.insert(piece.begin(), kHex[v & 0x0F]);
      if (v < 0x10) {
        break;
      }
    }
    out += piece;
    if (i != 7) {
      out += ':';
    }
  }
  out += ']';
  return out;
}

bool isForbiddenDomainCodePoint(unsigned char b) {
  switch (b) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
    case 0x7F:
      return true;
    default:
      return b < 0x20;
  }
}

// UTS 46 ToASCII with the URL Standard's settings: CheckHyphens and
// VerifyDnsLength off (their errors are ignored), CheckBidi and CheckJoiners
// on, no STD3 rules, non-transitional processing.
std::optional<std::string> idnaToAscii(std::string_view domain) {
  // Opened at first use and then kept; C++ runs this initializer once even if several threads
  // arrive together. If opening fails, nullptr stays and names that need IDNA are refused from
  // then on.
  static UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_FAILURE(status) ? nullptr : opened;
  }();
  constexpr std::uint32_t kIgnoredErrors =
      UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // The bound keeps the casts to int32_t in range: the largest first buffer is 65536 * 4 + 64 =
  // 262208 bytes.
  if (idna == nullptr || domain.size() > 65536) {
    return std::nullopt;
  }
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // With this status ICU returns the length it needs, so the second attempt gets a buffer of
    // that size plus one. If that overflows too, the name is refused below.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    // Two separate reports: `status` tells whether the call worked, `info.errors` what is wrong
    // with the name itself.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
      return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Plain ASCII names only need lower-casing, so parseHost spares them the ICU call. A name with an
// "xn--" label still goes through it, so that the encoded label is checked.
bool needsIdna(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return true;
    }
  }
  for (std::string_view label : splitOnDots(domain)) {
    if (label.size() >= 4 && asciiLower(label[0]) == 'x' && asciiLower(label[1]) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
  }
  return false;
}

// The host parser for a special URL.
std::optional<std::string> parseHost(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      return std::nullopt;
    }
    return parseIpv6(input.substr(1, input.size() - 2));
  }
  // Decoding comes before the other tests on a name, so "ex%61mple.com" is treated as
  // "example.com" and an escaped "/" is found and refused below.
  const std::string domain = percentDecode(input);
  if (!framework::isValidUtf8(domain)) {
    return std::nullopt;  // would decode to U+FFFD, which IDNA refuses
  }
  std::string ascii;
  if (needsIdna(domain)) {
    auto converted = idnaToAscii(domain);
    if (!converted || converted->empty()) {
      return std::nullopt;
    }
    ascii = std::move(*converted);
  } else {
    ascii.reserve(domain.size());
    for (char c : domain) {
      ascii += asciiLower(c);
    }
  }
  // Runs on the final ASCII form, because IDNA mapping can turn full-width characters into their
  // ASCII counterparts. The IPv4 test follows for the same reason: it must see mapped digits.
  for (char c : ascii) {
    if (isForbiddenDomainCodePoint(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
  }
  if (endsInANumber(ascii)) {
    return parseIpv4(ascii);
  }
  return ascii;
}

// Path segments that stand for "." and "..", "%2e" in either case included.
std::string dotForm(std::string_view segment) {
  std::string lower;
  for (char c : segment) {
    lower += asciiLower(c);
  }
  return lower;
}

bool isSingleDot(std::string_view segment) {
  const std::string lower = dotForm(segment);
  return lower == "." || lower == "%2e";
}

bool isDoubleDot(std::string_view segment) {
  const std::string lower = dotForm(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

bool isPathSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

std::string HttpsUrl::origin() const {
  std::string out = scheme + "://" + host;
  if (port) {
    out += ":" + std::to_string(*port);
  }
  return out;
}

std::string HttpsUrl::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) {
      out += ":" + password;
    }
    out += '@';
  }
  out += host;
  if (port) {
    out += ":" + std::to_string(*port);
  }
  out += path;
  // Tests presence, not content: a URL that ended in a bare "?" keeps it. The fragment is treated
  // the same way.
  if (query) {
    out += "?" + *query;
  }
  if (fragment) {
    out += "#" + *fragment;
  }
  return out;
}

std::optional<HttpsUrl> parseHttpsUrl(std::string_view raw) {
  if (!framework::isValidUtf8(raw)) {
    return std::nullopt;
  }
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) {
    raw.remove_prefix(1);
  }
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) {
    raw.remove_suffix(1);
  }
  std::string input;
  input.reserve(raw.size());
  for (char c : raw) {
    // Dropped everywhere, even inside the scheme or host, so an address broken across two lines
    // still reads as one.
    if (c != '\t' && c != '\n' && c != '\r') {
      input += c;
    }
  }

  HttpsUrl url;
  std::size_t p = 0;
  if (input.empty() || !isAsciiAlpha(input[0])) {
    return std::nullopt;
  }
  while (p < input.size() && (isAsciiAlpha(input[p]) || isAsciiDigit(input[p]) || input[p] == '+' ||
                              input[p] == '-' || input[p] == '.')) {
    url.scheme += asciiLower(input[p++]);
  }
  if (p >= input.size() || input[p] != ':' || url.scheme != "https") {
    return std::nullopt;
  }
  ++p;
  while (p < input.size() && isPathSeparator(input[p])) {
    ++p;
  }

  // Authority: up to the first "/", "\", "?" or "#"; user information ends at
  // its last "@", and earlier ones are kept as "%40".
  std::size_t authorityEnd = p;
  while (authorityEnd < input.size() && !isPathSeparator(input[authorityEnd]) &&
         input[authorityEnd] != '?' && input[authorityEnd] != '#') {
    ++authorityEnd;
  }
  std::string_view authority = std::string_view(input).substr(p, authorityEnd - p);
  const std::size_t lastAt = authority.rfind('@');
  if (lastAt != std::string_view::npos) {
    bool passwordSeen = false;
    for (char c : authority.substr(0, lastAt)) {
      std::string& target = passwordSeen ? url.password : url.username;
      // Only the first ':' splits name from password; in "a:b:c@host" the password is "b:c",
      // stored with its colon encoded.
      if (c == ':' && !passwordSeen) {
        passwordSeen = true;
      } else if (c == '@') {
        target += "%40";
      } else {
        percentEncodeInto(target, std::string_view(&c, 1), inUserinfoSet);
      }
    }
    authority.remove_prefix(lastAt + 1);
    if (authority.empty()) {
      return std::nullopt;
    }
  }

  bool insideBrackets = false;
  std::size_t hostEnd = 0;
  // Inside brackets a ':' belongs to the IPv6 address, so "[::1]:8443" is cut at the last colon.
  while (hostEnd < authority.size() && (authority[hostEnd] != ':' || insideBrackets)) {
    if (authority[hostEnd] == '[') {
      insideBrackets = true;
    }
    if (authority[hostEnd] == ']') {
      insideBrackets = false;
    }
    ++hostEnd;
  }
  const std::string_view hostText = authority.substr(0, hostEnd);
  if (hostText.empty()) {
    return std::nullopt;
  }
  auto host = parseHost(hostText);
  if (!host) {
    return std::nullopt;
  }
  url.host = std::move(*host);
  if (hostEnd < authority.size()) {
    const std::string_view portText = authority.substr(hostEnd + 1);
    std::uint32_t port = 0;
    for (char c : portText) {
      if (!isAsciiDigit(c)) {
        return std::nullopt;
      }
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Tested after each digit, so a long run of digits cannot overflow `port`.
      if (port > 65535) {
        return std::nullopt;
      }
    }
    if (!portText.empty() && port != 443) {
      url.port = static_cast<std::uint16_t>(port);
    }
  }

  // Path segments, with "." and ".." resolved.
  p = authorityEnd;
  if (p < input.size() && isPathSeparator(input[p])) {
    ++p;
  }
  std::vector<std::string> segments;
  std::string buffer;
  while (true) {
    const bool atEnd = p >= input.size();
    const char c = atEnd ? '\0' : input[p];
    if (atEnd || isPathSeparator(c) || c == '?' || c == '#') {
      const bool separator = !atEnd && isPathSeparator(c);
      // The buffer is already encoded, but '%' was left alone, so "%2e" can still be recognized.
      // With no segment left to remove, ".." is simply dropped.
      if (isDoubleDot(buffer)) {
        if (!segments.empty()) {
          segments.pop_back();
        }
        if (!separator) {
          // A path that ends in ".." or "." keeps a closing slash: "/a/.." loses "a", gains an
          // empty segment and becomes "/". When a separator follows, the next segment does this.
          segments.emplace_back();
        }
      } else if (isSingleDot(buffer)) {
        if (!separator) {
          segments.emplace_back();
        }
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (!separator) {
        break;
      }
    } else {
      percentEncodeInto(buffer, std::string_view(&input[p], 1), inPathSet);
    }
    ++p;
  }
  for (const std::string& segment : segments) {
    url.path += "/" + segment;
  }

  if (p < input.size() && input[p] == '?') {
    // The query runs to the first '#'; a further '?' before that is part of it.
    const std::size_t hash = input.find('#', p + 1);
    const std::size_t end = hash == std::string::npos ? input.size() : hash;
    url.query.emplace();
    percentEncodeInto(*url.query, std::string_view(input).substr(p + 1, end - p - 1),
                      inSpecialQuerySet);
    p = end;
  }
  if (p < input.size() && input[p] == '#') {
    url.fragment.emplace();
    percentEncodeInto(*url.fragment, std::string_view(input).substr(p + 1), inFragmentSet);
  }
  return url;
}

}  // namespace ravelin::updates
