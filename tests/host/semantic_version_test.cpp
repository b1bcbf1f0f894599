/*
 * Checks a strict semantic version parser and the order of precedence between parsed versions. One
 * table holds texts that must parse and print back unchanged, another holds texts that must be
 * refused, and the last test compares neighbours in a rising chain in both directions.
 */
#include "framework/semantic_version.h"

#include <gtest/gtest.h>

namespace ravelin::framework {
namespace {

class ValidVersion : public testing::TestWithParam<const char*> {};

TEST_P(ValidVersion, ParsesAndPrintsBack) {
  auto parsed = parseSemanticVersion(GetParam());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->text(), GetParam());
}

// 18446744073709551615 is the largest unsigned 64-bit number. In "1.0.0--.-" the first hyphen
// opens the pre-release part, whose two identifiers are a hyphen each.
INSTANTIATE_TEST_SUITE_P(Strict, ValidVersion,
                         testing::Values("0.1.3", "0.0.0", "10.20.30", "1.0.0-alpha",
                                         "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
                                         "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                                         "1.0.0+001", "1.0.0--.-", "18446744073709551615.0.0"));

class InvalidVersion : public testing::TestWithParam<const char*> {};

TEST_P(InvalidVersion, IsRefused) {
  EXPECT_FALSE(parseSemanticVersion(GetParam()).ok());
}

// A numeric pre-release identifier may not have a leading zero ("0.1.3-01"), though build metadata
// may ("1.0.0+001"). The last text is one above the 64-bit limit.
INSTANTIATE_TEST_SUITE_P(Strict, InvalidVersion,
                         testing::Values("", "0.1", "0.1.3.4", "v0.1.3", "01.1.3", "0.01.3",
                                         "0.1.03", " 0.1.3", "0.1.3 ", "0.1.3-", "0.1.3+",
                                         "0.1.3-01", "0.1.3-a..b", "0.1.3+a..b", "0.1.3-ä", "0.1.x",
                                         "-1.0.0", "1.0.0-alpha_beta", "18446744073709551616.0.0"));

TEST(SemanticVersion, PrecedenceFollowsTheStandardsExampleChain) {
  // 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-alpha.beta < 1.0.0-beta < 1.0.0-beta.2
  // < 1.0.0-beta.11 < 1.0.0-rc.1 < 1.0.0 < 2.0.0 < 2.1.0 < 2.1.1
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "2.0.0",
                         "2.1.0",       "2.1.1"};
  // Eleven entries give ten pairs. The step from beta.2 to beta.11 fails if numeric identifiers
  // are compared as text.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto lower = parseSemanticVersion(chain[i]);
    auto higher = parseSemanticVersion(chain[i + 1]);
    ASSERT_TRUE(lower.ok() && higher.ok());
    EXPECT_EQ(comparePrecedence(*lower, *higher), std::strong_ordering::less) << chain[i];
    EXPECT_EQ(comparePrecedence(*higher, *lower), std::strong_ordering::greater) << chain[i];
  }
  // Build metadata is parsed but has no weight in the order.
  auto a = parseSemanticVersion("1.0.0+build.1");
  auto b = parseSemanticVersion("1.0.0+build.2");
  EXPECT_EQ(comparePrecedence(*a, *b), std::strong_ordering::equal);
}

}  // namespace
}  // namespace ravelin::framework
