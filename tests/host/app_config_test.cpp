/*
 * Checks the values that the program's configuration functions return: the policy line, the
 * identity and package data, the one window and what its page may do. The policy is held against a
 * literal in this file and against a text file in the source tree, so a change to it has to be
 * made in three places together. The other tests each build a fresh context from the embedded
 * front end, so they share no state and can run in any order. RAVELIN_SOURCE_DIR has to be a
 * string literal, since one path is formed by joining adjacent literals.
 */
#include "main/app_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "main/embedded_front_end.h"

namespace ravelin {
namespace {

// Ten directives in this order, sources separated by single spaces,
// directives by "; ", nothing after the last one.
const std::string kExpectedPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; "
    "font-src 'self' data:; "
    "connect-src 'self' ravelin: ravelin://localhost; "
    "worker-src 'self' blob:; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "form-action 'none'";

TEST(AppConfig, PolicyLineIsExactlyTheTable) {
  EXPECT_EQ(contentSecurityPolicy(), kExpectedPolicy);
}

// Binary mode and stream iterators keep every byte, white space included, so a line feed at the
// end of the file would make this fail. A file that can't be opened reads as empty and fails as
// well.
TEST(AppConfig, PolicyLineIsByteForByteTheConfigurationFile) {
  std::ifstream in(RAVELIN_SOURCE_DIR "/config/content-security-policy.txt", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contentSecurityPolicy(), file);
}

TEST(AppConfig, ContextCarriesTheIdentityWithTheParsedVersion) {
  auto context = buildAppContext(embeddedFrontEnd());
  // The assertion stops the test here, because the lines below reach through the result, which
  // holds no context when building failed.
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->identity.productName, "Ravelin");
  EXPECT_EQ(context->identity.version.major, 0U);
  EXPECT_EQ(context->identity.version.minor, 1U);
  EXPECT_EQ(context->identity.version.patch, 3U);
  EXPECT_TRUE(context->identity.version.preRelease.empty());
  EXPECT_EQ(context->identity.version.text(), "0.1.3");
  // Reverse-domain form, usable as a bus name, from its one source.
  EXPECT_TRUE(std::regex_match(context->identity.identifier,
                               std::regex("[a-z]+(\\.[A-Za-z_][A-Za-z0-9_]*)+")));
  EXPECT_EQ(context->identity.identifier, "de.larkmoor.Ravelin");
  // getline drops the line feed, so this file may end with one, unlike the policy file.
  std::ifstream idFile(std::string(RAVELIN_SOURCE_DIR) + "/config/application-id.txt");
  std::string idLine;
  std::getline(idFile, idLine);
  EXPECT_EQ(idLine, context->identity.identifier);
  // The window's icon is the one the desktop entry names.
  ASSERT_EQ(context->windows.size(), 1U);
  EXPECT_EQ(context->windows[0].iconName, context->identity.identifier);
  EXPECT_EQ(context->package.name, "Ravelin");
  EXPECT_EQ(context->package.version, "0.1.3");
  EXPECT_EQ(context->package.authors, std::vector<std::string>{"Larkmoor"});
  EXPECT_EQ(context->package.description, "Local VKZ electronic invoice viewer");
  EXPECT_EQ(context->contentSecurityPolicy, kExpectedPolicy);
  EXPECT_EQ(context->scheme, "ravelin");
}

TEST(AppConfig, OneWindowMainWithItsSettings) {
  auto context = buildAppContext(embeddedFrontEnd());
  ASSERT_TRUE(context.ok());
  ASSERT_EQ(context->windows.size(), 1U);
  const auto& window = context->windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(window.title, "Ravelin");
  EXPECT_EQ(window.width, 1440);
  EXPECT_EQ(window.height, 960);
  EXPECT_EQ(window.minWidth, 700);
  EXPECT_EQ(window.minHeight, 600);
  EXPECT_TRUE(window.dragDropEnabled);
}

// Whole lists are compared, so an added window or permission fails here, and so does another
// order.
TEST(AppConfig, CapabilityGrantsOnlyTheTwoEventOperationsInWindowMain) {
  auto context = buildAppContext(embeddedFrontEnd());
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->capability.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(context->capability.permissions,
            (std::vector<std::string>{"event.listen", "event.unlisten"}));
}

}  // namespace
}  // namespace ravelin
