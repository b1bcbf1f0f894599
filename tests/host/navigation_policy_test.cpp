// Where pages may go, for every backend alike.
#include "framework/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace ravelin::framework {
namespace {

constexpr std::string_view kOrigin = "ravelin://localhost";

TEST(NavigationPolicy, KeepsPagesOnTheLocalOrigin) {
  for (const std::string url :
       {"ravelin://localhost", "ravelin://localhost/", "ravelin://localhost/index.html",
        "blob:ravelin://localhost/1f2e", "data:text/plain,x", "about:blank"}) {
    EXPECT_TRUE(navigationAllowed(kOrigin, url)) << url;
  }
  // Near misses: longer host names, another scheme on the same host, another about: page, and the
  // empty string.
  for (const std::string url :
       {"ravelin://localhost.example/", "ravelin://localhostx/index.html", "ravelin://other/",
        "https://localhost/", "file:///home/user/rechnung.xml", "about:srcdoc", "javascript:1",
        ""}) {
    EXPECT_FALSE(navigationAllowed(kOrigin, url)) << url;
  }
}

// Stricter than navigationAllowed: a blob: URL of this origin may be navigated to but is not
// itself on the origin, and a port makes it a different one.
TEST(NavigationPolicy, TheLocalOriginIsTheOriginOrTheOriginAndAPath) {
  EXPECT_TRUE(onLocalOrigin(kOrigin, "ravelin://localhost"));
  EXPECT_TRUE(onLocalOrigin(kOrigin, "ravelin://localhost/a/b.js"));
  EXPECT_FALSE(onLocalOrigin(kOrigin, "ravelin://localhost:8080/"));
  EXPECT_FALSE(onLocalOrigin(kOrigin, "blob:ravelin://localhost/1"));
}

}  // namespace
}  // namespace ravelin::framework
