/*
 * Checks three functions that build text for the page: the hash of an inline script as a policy
 * source, a policy extended by such sources, and the script that delivers an event. Each takes
 * plain values and returns a string, so no window is needed.
 */
#include "framework/bridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace ravelin::framework {
namespace {

TEST(ScriptHash, IsTheBase64OfTheSha256AsACspSource) {
  EXPECT_EQ(scriptHashSource(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(scriptHashSource("alert('Hello, world.');"),
            "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
}

struct PolicyCase {
  const char* policy;
  const char* expected;
};

class ScriptSources : public testing::TestWithParam<PolicyCase> {};

// The sources go to the end of the script-src list. Without that directive the policy stays as it
// was, and script-src-elem is not taken for it despite the common beginning.
TEST_P(ScriptSources, AreAddedToScriptSrcOnly) {
  const std::vector<std::string> sources{"'sha256-A'", "'sha256-B'"};
  EXPECT_EQ(policyWithScriptSources(GetParam().policy, sources), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, ScriptSources,
    testing::Values(
        PolicyCase{
            "default-src 'self'; script-src 'self'; object-src 'none'",
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; object-src 'none'"},
        PolicyCase{"script-src 'self'", "script-src 'self' 'sha256-A' 'sha256-B'"},
        PolicyCase{"default-src 'self'; script-src-elem 'self'",
                   "default-src 'self'; script-src-elem 'self'"},
        PolicyCase{"default-src 'self'", "default-src 'self'"}));

TEST(EventDispatch, CallsTheBridgeWithNameIdsAndPayload) {
  const std::vector<std::uint64_t> ids{3, 9};
  // The name is quoted, while the payload goes in unchanged as JSON text.
  EXPECT_EQ(eventDispatchScript("invoices-pending", ids, "null"),
            "window.__RAVELIN_HOST__.dispatch(\"invoices-pending\",[3,9],null);");
}

}  // namespace
}  // namespace ravelin::framework
