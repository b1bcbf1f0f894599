/*
 * Refuses an invoice text unless it passes three stages in order: size and NUL bytes, a raw search
 * for document type or entity markup, then one forward walk over the markup. The walk handles one
 * construct per step and stops at the first failure, whose message becomes the answer. Its steps
 * share a read position and a stack of open element names; start tags push, end tags must match
 * the top, and text or references count only inside an open element. Names are kept as views into
 * the caller's text, so that text must outlive the walk.
 */
#include "validation/xml_precheck.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ravelin {
namespace {

using namespace xml_precheck;
using framework::Result;

Result<void> failWith(std::string_view text) {
  return framework::fail(std::string(text));
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The cast matters where char is signed: bytes from 0x80 up would be negative and fail the last
// test. Each byte of a multi-byte UTF-8 letter counts as a name byte, without decoding.
bool isNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The end of the name starting at `pos`; `pos` itself when there is none.
std::size_t nameEnd(std::string_view s, std::size_t pos) {
  if (pos >= s.size() || !isNameStart(s[pos])) {
    return pos;
  }
  std::size_t end = pos + 1;
  while (end < s.size() && isNameChar(s[end])) {
    ++end;
  }
  return end;
}

// The end (after ";") of a complete reference starting with "&" at `pos`, or 0.
std::size_t referenceEnd(std::string_view s, std::size_t pos) {
  // Zero can mean failure because a complete reference ends at least three bytes after its start.
  // For "&#x41;" at 0 the digits start at 3, the semicolon is at 5 and the result is 6; "&#;" has
  // no digits and gives 0.
  std::size_t p = pos + 1;
  if (p < s.size() && s[p] == '#') {
    ++p;
    const bool hex = p < s.size() && s[p] == 'x';
    if (hex) {
      ++p;
    }
    const std::size_t digits = p;
    while (p < s.size() && (hex ? isHexDigit(s[p]) : isDigit(s[p]))) {
      ++p;
    }
    if (p == digits) {
      return 0;
    }
  } else {
    const std::size_t end = nameEnd(s, p);
    if (end == p) {
      return 0;
    }
    p = end;
  }
  return (p < s.size() && s[p] == ';') ? p + 1 : 0;
}

// The attribute names of one element, for the duplicate test without
// comparing every pair: a small open-addressing table reset by generation.
class AttributeNames {
 public:
  // Must run before the first insert for an element. Slots start with generation 0, as does the
  // counter, so without a reset they would all look occupied and the probe would never end.
  // Raising the counter empties the table without touching its 258 slots.
  void reset() { ++generation_; }

  // false when `name` was seen on this element already.
  bool insert(std::string_view name) {
    std::uint32_t hash = 2166136261U;
    for (const char c : name) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    // The probe has no bound of its own. It ends because readAttributes refuses attribute 129
    // before inserting it, so at most 128 of the 258 slots belong to the current generation.
    for (std::size_t i = hash % kSlots;; i = (i + 1) % kSlots) {
      Slot& slot = slots_[i];
      // The generation is tested before the name, so a view left by an earlier element is never
      // compared.
      if (slot.generation != generation_) {
        slot = {generation_, name};
        return true;
      }
      if (slot.name == name) {
        return false;
      }
    }
  }

 private:
  // Twice the most attributes an element may have, so the table never fills.
  static constexpr std::size_t kSlots = 2 * kMaxAttributes + 2;
  struct Slot {
    std::uint64_t generation = 0;
    std::string_view name;
  };
  std::array<Slot, kSlots> slots_{};
  std::uint64_t generation_ = 0;
};

class Precheck {
 public:
  explicit Precheck(std::string_view xml) : s_(xml) {}

  Result<void> run() {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (s_.starts_with(kBom)) {
      pos_ = kBom.size();
    }
    // The one offset where an XML declaration is accepted: 0, or 3 after a byte order mark.
    const std::size_t declarationAt = pos_;
    while (pos_ < s_.size()) {
      // A successful step always moves pos_ forward, which is what ends this loop. A new kind of
      // construct must keep to that.
      auto event = next(declarationAt);
      if (!event) {
        return event;
      }
      ++events_;
      // Exactly kMaxEvents steps pass. Text runs and references count separately, so "a&amp;b"
      // costs three. A second root element is answered with the limit message, not the
      // well-formedness one.
      if (events_ > kMaxEvents || roots_ >= 2) {
        return failWith(kLimitExceeded);
      }
    }
    // Catches elements left open at the end, and a text without any element, including an empty
    // one, for which the loop never runs.
    if (open_.size() != 0 || roots_ != 1) {
      return failWith(kNotWellFormed);
    }
    return {};
  }

 private:
  [[nodiscard]] bool at(std::string_view prefix) const {
    return s_.substr(pos_).starts_with(prefix);
  }

  // Moves past the next "terminator" after `from`; false when there is none.
  bool skipPast(std::size_t from, std::string_view terminator) {
    const std::size_t end = s_.find(terminator, from);
    if (end == std::string_view::npos) {
      return false;
    }
    pos_ = end + terminator.size();
    return true;
  }

  // Expects pos_ to be inside the text. The longer prefixes come first: "<!--" and "<![CDATA["
  // would otherwise be refused by the general "<!" test.
  Result<void> next(std::size_t declarationAt) {
    if (s_[pos_] == '&') {
      return reference();
    }
    if (s_[pos_] != '<') {
      return text();
    }
    if (at("<!--")) {
      // The search starts after the four opening bytes, so the hyphens of "<!-->" cannot also
      // serve as its end.
      return skipPast(pos_ + 4, "-->") ? Result<void>() : failWith(kNotWellFormed);
    }
    if (at("<![CDATA[")) {
      if (open_.empty() || !skipPast(pos_ + 9, "]]>")) {
        return failWith(kNotWellFormed);
      }
      return {};
    }
    if (at("<!")) {
      return failWith(kNotWellFormed);
    }
    if (at("<?")) {
      return processingInstruction(declarationAt);
    }
    if (at("</")) {
      return endTag();
    }
    return startTag();
  }

  Result<void> text() {
    // Two vectorised searches are much faster than one search for either byte.
    const char* begin = s_.data() + pos_;
    const auto* lt = static_cast<const char*>(std::memchr(begin, '<', s_.size() - pos_));
    const std::size_t ltAt = lt == nullptr ? s_.size() : static_cast<std::size_t>(lt - s_.data());
    const auto* amp = static_cast<const char*>(std::memchr(begin, '&', ltAt - pos_));
    const std::size_t end = amp == nullptr ? ltAt : static_cast<std::size_t>(amp - s_.data());
    // Outside the root element only blanks may stand, so "<a/>x" fails here at the "x".
    if (open_.empty()) {
      for (std::size_t i = pos_; i < end; ++i) {
        if (!isBlank(s_[i])) {
          return failWith(kNotWellFormed);
        }
      }
    }
    pos_ = end;
    return {};
  }

  Result<void> reference() {
    const std::size_t end = referenceEnd(s_, pos_);
    if (end == 0 || open_.empty()) {
      return failWith(kNotWellFormed);
    }
    pos_ = end;
    return {};
  }

  Result<void> processingInstruction(std::size_t declarationAt) {
    const std::size_t targetStart = pos_ + 2;
    const std::size_t targetEnd = nameEnd(s_, targetStart);
    // Saved because skipPast moves pos_ to the end of the instruction, while the test below needs
    // its start. Reading s_[targetEnd] there is in range, since "?>" was found at or after it.
    const std::size_t start = pos_;
    if (targetEnd == targetStart || !skipPast(targetEnd, "?>")) {
      return failWith(kNotWellFormed);
    }
    // Only the declaration at the very start is one; "<?xml" later is a
    // processing instruction with a reserved target.
    const bool declaration = start == declarationAt &&
                             s_.substr(targetStart, targetEnd - targetStart) == "xml" &&
                             (isBlank(s_[targetEnd]) || s_[targetEnd] == '?');
    return declaration ? Result<void>() : failWith(kProcessingInstruction);
  }

  Result<void> endTag() {
    const std::size_t nameStart = pos_ + 2;
    const std::size_t end = nameEnd(s_, nameStart);
    std::size_t p = end;
    while (p < s_.size() && isBlank(s_[p])) {
      ++p;
    }
    // The order of these tests guards the reads: p is checked before s_[p], and the stack before
    // back(). Blanks may follow the name, as in "</a >", but not precede it.
    if (end == nameStart || p >= s_.size() || s_[p] != '>' || open_.empty() ||
        open_.back() != s_.substr(nameStart, end - nameStart)) {
      return failWith(kNotWellFormed);
    }
    open_.pop_back();
    pos_ = p + 1;
    return {};
  }

  // The position of the tag's closing ">", quotes taken into account; npos when none.
  [[nodiscard]] std::size_t tagClose(std::size_t from) const {
    char quote = 0;
    for (std::size_t p = from; p < s_.size(); ++p) {
      const char c = s_[p];
      if (quote != 0) {
        if (c == quote) {
          quote = 0;
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return p;
      } else if (c == '<') {
        return std::string_view::npos;
      }
    }
    return std::string_view::npos;
  }

  Result<void> startTag() {
    const std::size_t nameStart = pos_ + 1;
    const std::size_t nameStop = nameEnd(s_, nameStart);
    if (nameStop == nameStart || nameStop >= s_.size() ||
        !(isBlank(s_[nameStop]) || s_[nameStop] == '/' || s_[nameStop] == '>')) {
      return failWith(kNotWellFormed);
    }
    const std::size_t close = tagClose(nameStop);
    if (close == std::string_view::npos) {
      return failWith(kNotWellFormed);
    }
    // Only a slash directly before ">" closes the element. In "<a/ >" it stays in the attribute
    // range and is refused there.
    const bool empty = s_[close - 1] == '/' && close - 1 >= nameStop;
    if (open_.empty()) {
      ++roots_;
    }
    // The new element counts towards the depth even when it closes itself: with 64 open, a further
    // "<a/>" is refused.
    if (open_.size() + 1 > kMaxDepth || nameStop - nameStart > kMaxNameBytes) {
      return failWith(kLimitExceeded);
    }
    auto attributes = readAttributes(nameStop, empty ? close - 1 : close);
    if (!attributes) {
      return attributes;
    }
    // A self-closing element has no end tag to pop it, so it never enters the stack.
    if (!empty) {
      open_.push_back(s_.substr(nameStart, nameStop - nameStart));
    }
    pos_ = close + 1;
    return {};
  }

  // The attributes between the element's name and the end of its tag, in order.
  Result<void> readAttributes(std::size_t p, std::size_t end) {
    names_.reset();
    std::size_t count = 0;
    while (true) {
      const std::size_t before = p;
      while (p < end && isBlank(s_[p])) {
        ++p;
      }
      if (p >= end) {
        return {};
      }
      if (++count > kMaxAttributes) {
        return failWith(kTooManyAttributes);
      }
      // At least one blank must precede each attribute, so a="1"b="2" is refused at the "b".
      const bool separated = p > before;
      const std::size_t nameStart = p;
      const std::size_t nameStop = nameEnd(s_, p);
      p = nameStop;
      while (p < end && isBlank(s_[p])) {
        ++p;
      }
      bool wellFormed = separated && nameStop > nameStart && p < end && s_[p] == '=';
      if (wellFormed) {
        ++p;
        while (p < end && isBlank(s_[p])) {
          ++p;
        }
        wellFormed = p < end && (s_[p] == '"' || s_[p] == '\'');
      }
      if (!wellFormed) {
        return failWith(kAttributesMalformed);
      }
      const std::size_t valueEnd = s_.find(s_[p], p + 1);  // found: the tag's end honours quotes
      if (!valueWellFormed(p + 1, valueEnd)) {
        return failWith(kAttributesMalformed);
      }
      const std::string_view name = s_.substr(nameStart, nameStop - nameStart);
      if (!names_.insert(name)) {
        return failWith(kAttributesMalformed);
      }
      if (name.size() > kMaxNameBytes) {
        return failWith(kAttributeNameTooLong);
      }
      p = valueEnd + 1;
    }
  }

  [[nodiscard]] bool valueWellFormed(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      if (s_[i] == '<') {
        return false;
      }
      if (s_[i] == '&') {
        // referenceEnd is bounded by the whole text, not by this value, hence the comparison with
        // the value's end.
        const std::size_t end = referenceEnd(s_, i);
        if (end == 0 || end > to) {
          return false;
        }
        // The loop's own increment then lands just after the semicolon: for "&lt;x" the end is 4,
        // i becomes 3, and the next byte read is the "x" at 4.
        i = end - 1;
      }
    }
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  // Names of the elements still open, outermost first.
  std::vector<std::string_view> open_;  // depth is its size
  std::size_t roots_ = 0;
  std::size_t events_ = 0;
  AttributeNames names_;
};

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "<!doctype" or "<!entity" in any letter case, anywhere: the same answer as
// a search in a lower-cased copy, without making the copy.
bool holdsDoctypeOrEntity(std::string_view xml) {
  // Comments and CDATA sections are searched too, so "<!ENTITY" inside a comment is a hit. Near
  // the end of the text the tail is shorter than the word, and the length test rejects it before
  // any byte is compared.
  for (std::size_t at = xml.find("<!"); at != std::string_view::npos; at = xml.find("<!", at + 1)) {
    for (const std::string_view word : {std::string_view("doctype"), std::string_view("entity")}) {
      const std::string_view rest = xml.substr(at + 2, word.size());
      bool same = rest.size() == word.size();
      for (std::size_t i = 0; same && i < word.size(); ++i) {
        same = asciiLower(rest[i]) == word[i];
      }
      if (same) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

framework::Result<void> precheckInvoiceXml(std::string_view xml) {
  // The size test comes first and bounds the work of the later scans. The test for empty keeps
  // memchr from receiving the null pointer of a default view. A NUL byte gets the limit message as
  // well.
  if (xml.size() > kMaxBytes ||
      (!xml.empty() && std::memchr(xml.data(), 0, xml.size()) != nullptr)) {
    return failWith(kLimitExceeded);
  }
  // Runs before the walk, which would refuse "<!DOCTYPE" only as not well-formed; this way the
  // caller gets the specific message.
  if (holdsDoctypeOrEntity(xml)) {
    return failWith(kDtdOrEntity);
  }
  return Precheck(xml).run();
}

}  // namespace ravelin
