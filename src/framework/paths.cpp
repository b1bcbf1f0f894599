/*
 * Judges and simplifies paths by one strict set of component rules, applied both to
 * slash-separated UTF-8 paths and to Windows verbatim paths in UTF-16. isPlainLocalPath first
 * converts to UTF-16, so its length limits count UTF-16 units and not bytes. simplifyVerbatimPath
 * returns its input unchanged whenever a rule fails, and only simplifiedCanonicalPath touches the
 * file system.
 */
#include "framework/paths.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

namespace ravelin::framework {
namespace {

constexpr std::u16string_view kVerbatimPrefix = u"\\\\?\\";
constexpr std::size_t kMaxComponent = 255;
constexpr std::size_t kMaxPath = 260;

char16_t asciiUpper(char16_t c) {
  // Letters outside ASCII stay as they are, so the result does not depend on the locale.
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool isAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool validUtf16(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    // A high surrogate needs a low one right after it, and the pair is skipped together; a low
    // surrogate met on its own is therefore an error.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) {
        return false;
      }
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool reservedDeviceStem(std::u16string_view component) {
  // The stem is what stands before the last dot, unless that dot is the first character.
  const std::size_t dot = component.rfind(u'.');
  std::u16string_view stem =
      (dot == std::u16string_view::npos || dot == 0) ? component : component.substr(0, dot);
  // Trailing dots and spaces do not hide a device name: for "con .txt" the stem is "con ", which
  // is trimmed to con and matches.
  while (!stem.empty() && (stem.back() == u'.' || stem.back() == u' ')) {
    stem.remove_suffix(1);
  }
  std::u16string upper(stem);
  for (auto& c : upper) {
    c = asciiUpper(c);
  }
  if (upper == u"AUX" || upper == u"NUL" || upper == u"PRN" || upper == u"CON") {
    return true;
  }
  // Exactly four units with a digit from 1 to 9: com1 is reserved, com0 and com10 are not.
  return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
         upper[3] >= u'1' && upper[3] <= u'9';
}

bool plainComponent(std::u16string_view component) {
  if (component.empty() || component.size() > kMaxComponent || !validUtf16(component)) {
    return false;
  }
  if (component == u"." || component == u"..") {
    return false;
  }
  for (char16_t c : component) {
    if (c < 0x20 || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) {
      return false;
    }
  }
  // Windows drops a trailing dot or space from ordinary paths, so such a name would point to
  // another file there. The component is known not to be empty here, which back() requires.
  if (component.back() == u' ' || component.back() == u'.') {
    return false;
  }
  return !reservedDeviceStem(component);
}

// Nothing for ill-formed UTF-8.
std::optional<std::u16string> utf16FromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0) {
      length = 4;
      c = lead & 0x07U;
    } else if (lead >= 0xE0) {
      length = 3;
      c = lead & 0x0FU;
    } else if (lead >= 0xC2) {
      length = 2;
      // Leads 0xC0 and 0xC1 fall through to the refusal below, because they could only encode
      // ASCII in a longer form.
      c = lead & 0x1FU;
    } else if (lead >= 0x80) {
      return std::nullopt;
    }
    // Checked before the loop reads the following bytes, so a sequence cut off at the end is not
    // read past it.
    if (i + length > s.size()) {
      return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0U) != 0x80) {
        return std::nullopt;
      }
      c = (c << 6U) | (next & 0x3FU);
    }
    // Refuses overlong forms: E0 80 AF decodes to 0x2F, which is below 0x800. Two bytes need no
    // minimum, as their smallest lead already gives 0x80.
    const char32_t minimum = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return std::nullopt;
    }
    // For U+1F600 the remainder is 0xF600, which splits into 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10U)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FFU)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return out;
}

}  // namespace

bool isPlainLocalPath(const std::filesystem::path& resolved) {
  const auto text = utf16FromUtf8(resolved.native());
  if (!text || text->empty() || text->front() != u'/' || text->size() > kMaxPath) {
    return false;
  }
  std::u16string_view rest = std::u16string_view(*text).substr(1);
  // The root alone leaves nothing to check and passes, while /a//b fails on its empty middle
  // component.
  while (!rest.empty()) {
    const std::size_t separator = rest.find(u'/');
    if (!plainComponent(rest.substr(0, separator))) {
      return false;
    }
    if (separator == std::u16string_view::npos) {
      break;
    }
    rest = rest.substr(separator + 1);
  }
  return true;
}

std::u16string simplifyVerbatimPath(std::u16string_view verbatim) {
  std::u16string unchanged(verbatim);
  // The limit is applied to the length with the prefix still on. A path such as
  // \\?\UNC\server\share passes this test but fails the drive test below and stays verbatim.
  if (verbatim.size() > kMaxPath || !verbatim.starts_with(kVerbatimPrefix)) {
    return unchanged;
  }
  const std::u16string_view plain = verbatim.substr(kVerbatimPrefix.size());
  // A drive prefix: one letter and a colon, then the root (or nothing at all).
  if (plain.size() < 2 || !isAsciiLetter(plain[0]) || plain[1] != u':') {
    return unchanged;
  }
  if (plain.size() > 2 && plain[2] != u'\\') {
    return unchanged;
  }
  std::u16string_view rest = plain.size() > 3 ? plain.substr(3) : std::u16string_view();
  while (!rest.empty()) {
    const std::size_t separator = rest.find(u'\\');
    const std::u16string_view component = rest.substr(0, separator);
    // Without the prefix Windows would interpret such names, for example as a device, so the
    // prefix has to stay for the whole path.
    if (!plainComponent(component)) {
      return unchanged;
    }
    if (separator == std::u16string_view::npos) {
      break;
    }
    rest = rest.substr(separator + 1);
    if (rest.empty()) {
      return unchanged;  // a trailing separator leaves an empty component
    }
  }
  // Reached only when each component passed: \\?\C:\a\b becomes C:\a\b.
  return std::u16string(plain);
}

Result<std::filesystem::path> simplifiedCanonicalPath(const std::filesystem::path& path) {
  // realpath allocates with malloc.
  struct FreeDeleter {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    void operator()(char* p) const { std::free(p); }
  };
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  const std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
  // realpath also fails when the path does not exist. Its reason is in errno, which is read before
  // other calls can change it.
  if (!resolved) {
    return fail(std::error_code(errno, std::generic_category()).message());
  }
  return std::filesystem::path(resolved.get());
}

}  // namespace ravelin::framework
