/*
 * Runs the UTF-8 helpers on hand-written byte strings: a table pairs raw bytes with the text left
 * once ill-formed parts are replaced, and a separate test pins UTF-16 lengths for valid text and
 * no length for invalid text.
 */
#include "framework/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace ravelin {
namespace {

struct Utf8Case {
  std::string label;
  std::string bytes;
  std::string expected;
};

class ToValidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ToValidUtf8Test, ReplacesEachMaximalIllFormedPart) {
  EXPECT_EQ(framework::toValidUtf8(GetParam().bytes), GetParam().expected);
}

const std::string kFffd = "\xEF\xBF\xBD";

// E2 82 before x is the valid start of one character, so it becomes one U+FFFD; ED cannot be
// followed by A0, so ED A0 80 gives three. StrayByte splits its literal because \xFF followed
// directly by b would read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToValidUtf8Test,
    ::testing::Values(Utf8Case{"WellFormed", "Rechnung \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80.xml",
                               "Rechnung \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80.xml"},
                      Utf8Case{"StrayByte",
                               "a\xFF"
                               "b",
                               "a" + kFffd + "b"},
                      Utf8Case{"Overlong", "\xC0\x80", kFffd + kFffd},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                      Utf8Case{"Truncated",
                               "\xE2\x82"
                               "x",
                               kFffd + "x"},
                      Utf8Case{"AboveLastCodePoint", "\xF4\x90\x80\x80",
                               kFffd + kFffd + kFffd + kFffd},
                      Utf8Case{"CutAtTheEnd", "\xF0\x9F\x98", kFffd}),
    [](const auto& param) { return param.param.label; });

TEST(Utf16Length, CountsUnitsOfValidTextOnly) {
  EXPECT_EQ(framework::utf16Length(""), 0U);
  // Nine units for the word and its space, then ü, a space and € at one each: 12.
  EXPECT_EQ(framework::utf16Length("Rechnung \xC3\xBC \xE2\x82\xAC"), 12U);
  EXPECT_EQ(framework::utf16Length("\xF0\x9F\x98\x80"), 2U);  // outside the BMP: a pair
  for (const char* invalid : {"\xC0\x80", "\xED\xA0\x80", "\xF0\x9F\x98", "a\xFF"}) {
    EXPECT_FALSE(framework::utf16Length(invalid).has_value()) << invalid;
    EXPECT_FALSE(framework::isValidUtf8(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace ravelin
