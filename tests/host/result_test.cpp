// Results as values: an error passed on through layers of other value types
// arrives with its kind and its text as they were made.
#include "framework/result.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ravelin::framework {
namespace {

enum class Kind { First = 1, Second };

Result<int> deepest(bool ok) {
  if (!ok) {
    return fail(Kind::Second, "zweite Art");
  }
  return 7;
}

Result<void> middle(bool ok) {
  auto value = deepest(ok);
  if (!value) {
    return value.error();
  }
  return {};
}

Result<std::string> outermost(bool ok) {
  if (auto done = middle(ok); !done) {
    return done.error();
  }
  return std::string("fertig");
}

TEST(ResultTest, AnErrorPassedOnKeepsItsKindAndText) {
  const auto failed = outermost(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, static_cast<int>(Kind::Second));
  EXPECT_EQ(failed.error().message, "zweite Art");
  const auto passed = outermost(true);
  ASSERT_TRUE(passed.ok());
  EXPECT_EQ(*passed, "fertig");
}

TEST(ResultTest, AnErrorMadeFromTextNamesNoKindAndPrintsItsText) {
  const Result<void> failed = fail("nur Text");
  EXPECT_EQ(failed.error().code, 0);
  std::ostringstream printed;
  printed << failed.error();
  EXPECT_EQ(printed.str(), "nur Text");
}

}  // namespace
}  // namespace ravelin::framework
