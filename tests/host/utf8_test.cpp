#include "main/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ravelin {
namespace {

using Utf8Case = std::pair<std::string, std::string>;

class ToValidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ToValidUtf8Test, ReplacesEachMaximalIllFormedPart) {
  EXPECT_EQ(toValidUtf8(GetParam().first), GetParam().second);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToValidUtf8Test,
    ::testing::Values(Utf8Case{"Rechnung \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80.xml",
                               "Rechnung \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80.xml"},
                      Utf8Case{"a\xFF"
                               "b",
                               "a" + kFffd + "b"},
                      Utf8Case{"\xC0\x80", kFffd + kFffd},              // overlong
                      Utf8Case{"\xED\xA0\x80", kFffd + kFffd + kFffd},  // surrogate
                      Utf8Case{"\xE2\x82"
                               "x",
                               kFffd + "x"},  // truncated
                      Utf8Case{"\xF4\x90\x80\x80",
                               kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
                      Utf8Case{"\xF0\x9F\x98", kFffd}));        // cut at the end

}  // namespace
}  // namespace ravelin
