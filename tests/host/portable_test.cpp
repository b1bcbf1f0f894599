/*
 * Checks how a marker file beside the executable switches portable mode on, and how a failure to
 * set it up becomes a message and an exit code. enablePortableModeFor has three outcomes: an
 * error, success without a value when the mode is off, and success with the web view folder, which
 * it creates and names in an environment variable. Each test works in its own temporary folder and
 * clears that variable first, because the environment belongs to the whole process and would carry
 * a value over from an earlier test.
 */
#include "main/portable.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/app_config.h"
#include "main/host_main.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace ravelin {
namespace {

class PortableMode : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(appFolder());
    unsetenv("WEBVIEW2_USER_DATA_FOLDER");
  }
  [[nodiscard]] fs::path appFolder() const { return temp_.path() / "Ravelin"; }
  // No test creates this file; the marker is found from the path alone.
  [[nodiscard]] fs::path executable() const { return appFolder() / "ravelin"; }
  [[nodiscard]] fs::path marker() const { return appFolder() / "portable-mode"; }
  // Resolves links in the temporary path, as the code under test does, so the two compare equal.
  // canonical throws for a missing folder, so appFolder must exist by then.
  [[nodiscard]] fs::path webviewFolder() const {
    return fs::canonical(appFolder()) / "data" / "webview";
  }

  TempFolder temp_;
};

TEST_F(PortableMode, IsOffWithoutMarkerAndTouchesNothing) {
  EXPECT_FALSE(portableRootFor(executable()));
  auto enabled = enablePortableModeFor(executable());
  ASSERT_TRUE(enabled.ok());
  EXPECT_FALSE(enabled->has_value());
  EXPECT_FALSE(fs::exists(appFolder() / "data"));
  EXPECT_EQ(std::getenv("WEBVIEW2_USER_DATA_FOLDER"), nullptr);
}

TEST_F(PortableMode, AFolderNamedLikeTheMarkerDoesNotCount) {
  fs::create_directory(marker());
  EXPECT_FALSE(portableRootFor(executable()));
  EXPECT_FALSE(enablePortableModeFor(executable())->has_value());
}

TEST_F(PortableMode, AnEmptyMarkerFileSwitchesItOn) {
  std::ofstream(marker()).close();
  const auto root = portableRootFor(executable());
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, fs::canonical(appFolder()));
}

TEST_F(PortableMode, MarkerLinksCountByTheirTarget) {
  std::ofstream(temp_.path() / "elsewhere").close();
  fs::create_symlink(temp_.path() / "elsewhere", marker());
  EXPECT_TRUE(portableRootFor(executable()));
  // Removes the link, not its target. Without this the next create_symlink would throw because the
  // name is taken.
  fs::remove(marker());
  fs::create_symlink(temp_.path() / "missing", marker());
  EXPECT_FALSE(portableRootFor(executable())) << "dangling link";
  fs::remove(marker());
  fs::create_directory_symlink(temp_.path(), marker());
  EXPECT_FALSE(portableRootFor(executable())) << "link to a folder";
}

// The answer must not be kept from an earlier call: the same path gives off, on and off again as
// the marker comes and goes.
TEST_F(PortableMode, TheMarkerIsLookedForAtEveryCall) {
  EXPECT_FALSE(portableRootFor(executable()));
  std::ofstream(marker()) << "anything";
  EXPECT_TRUE(portableRootFor(executable()));
  fs::remove(marker());
  EXPECT_FALSE(portableRootFor(executable()));
}

TEST_F(PortableMode, CreatesTheWebviewFolderAndNamesItInTheEnvironment) {
  std::ofstream(marker()).close();
  // The second round finds the folder and the variable left by the first and must give the same
  // result.
  for (int start = 0; start < 2; ++start) {  // existing already is fine
    auto enabled = enablePortableModeFor(executable());
    ASSERT_TRUE(enabled.ok()) << enabled.error();
    ASSERT_TRUE(enabled->has_value());
    EXPECT_EQ(**enabled, webviewFolder());
    EXPECT_TRUE(fs::is_directory(webviewFolder()));
    ASSERT_NE(std::getenv("WEBVIEW2_USER_DATA_FOLDER"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("WEBVIEW2_USER_DATA_FOLDER")), webviewFolder());
  }
}

TEST_F(PortableMode, FailsWithTheMessageWhenTheFolderCannotBeMade) {
  std::ofstream(marker()).close();
  // A plain file in the way stops even root, so this failure needs no change of user.
  std::ofstream(appFolder() / "data") << "a file where the folder belongs";
  auto enabled = enablePortableModeFor(executable());
  ASSERT_FALSE(enabled.ok());
  EXPECT_EQ(enabled.error().message, kPortableFolderNotWritable);
  EXPECT_EQ(std::getenv("WEBVIEW2_USER_DATA_FOLDER"), nullptr);
}

// Root may write anywhere, so the child process gives up root first.
bool dropPrivileges() {
  if (geteuid() != 0)
    return true;
  // The order matters: once the user id is given up, the process may no longer change its groups.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

TEST_F(PortableMode, AReadOnlyFolderGivesTheMessage) {
  // In this style the child starts the test program anew and runs this test from the top, so it
  // prepares its own folder before it gives up root.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::ofstream(marker()).close();
  // After root is dropped the child no longer owns the folder, so others need to be able to pass
  // through it to reach the marker.
  fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  // Nobody has the write bit, so creating data must fail while the marker can still be found.
  fs::permissions(appFolder(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  // Exit code 3 means that root could not be dropped, 1 that the outcome was wrong, so the two can
  // be told apart.
  EXPECT_EXIT(
      {
        if (!dropPrivileges())
          std::_Exit(3);
        auto enabled = enablePortableModeFor(executable());
        const bool refused = !enabled.ok() && enabled.error().message == kPortableFolderNotWritable;
        std::_Exit(refused && !fs::exists(appFolder() / "data") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(PortableModeFailure, ShowsTheFolderMessageCaptionedWithTheProductNameAndEndsWithZero) {
  std::vector<std::pair<std::string, std::string>> shown;
  const int code = portableModeFailure(
      framework::fail(PortableFailure::FolderNotWritable, std::string(kPortableFolderNotWritable)),
      [&](const std::string& caption, const std::string& text) {
        shown.emplace_back(caption, text);
      });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_EQ(shown[0].first, "Ravelin");
  EXPECT_EQ(shown[0].second,
            "Der portable Ordner ist nicht beschreibbar. Bitte das ZIP vollständig in einen "
            "beschreibbaren lokalen Ordner entpacken.");
  // The text has 119 characters; the ä takes two bytes.
  EXPECT_EQ(shown[0].second.size(), 120U) << "bytes in UTF-8";
}

// This failure is told by the exit code alone, while the unwritable folder is explained to the
// user and ends with 0.
TEST(PortableModeFailure, AnEnvironmentFailureEndsWith101AndShowsNothing) {
  bool shown = false;
  const int code = portableModeFailure(
      framework::fail(PortableFailure::VariableNotSet, std::string(kWebviewVariableNotSet)),
      [&](const std::string&, const std::string&) { shown = true; });
  EXPECT_EQ(code, 101);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace ravelin
