// The ruleset label of an installed scenario set: its one line when it can be
// read, the fixed text otherwise.
#include "validation/ruleset_label.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "temp_folder.h"

namespace ravelin {
namespace {

namespace fs = std::filesystem;
// Differs from every readable label in the rows, so a result equal to it can only be the fallback.
constexpr std::string_view kFallback = "fixed text";

// The content is written to ruleset.txt byte for byte; expected is either its one line without the
// line break or the fallback.
struct LabelRow {
  const char* what;
  std::string content;
  std::string expected;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of LabelRow. Messages
// then show the row's name instead of its bytes.
void PrintTo(const LabelRow& row, std::ostream* out) {
  *out << row.what;
}

class RulesetLabelTest : public testing::TestWithParam<LabelRow> {};

TEST_P(RulesetLabelTest, ReadsTheLineOrFallsBack) {
  const TempFolder folder;
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // label is read.
  std::ofstream(folder.path() / "ruleset.txt", std::ios::binary) << GetParam().content;
  EXPECT_EQ(installedRulesetLabel(folder.path(), kFallback), GetParam().expected);
}

// The longest label accepted. The line break does not count: 256 characters plus "\n" pass, 257
// plus "\n" do not.
const std::string kLongest(256, 'x');

// The invalid byte's literal is split in two because a hex escape would otherwise take in the "f"
// that follows it.
INSTANTIATE_TEST_SUITE_P(
    Contents, RulesetLabelTest,
    testing::Values(LabelRow{"line", "XRechnung 3.0.2 / 2026-01-31 / EN16931 1.3.15\n",
                             "XRechnung 3.0.2 / 2026-01-31 / EN16931 1.3.15"},
                    LabelRow{"no newline",
                             "EN16931 1.3.15 (Konfiguration XRechnung 3.0.2 / 2026-01-31)",
                             "EN16931 1.3.15 (Konfiguration XRechnung 3.0.2 / 2026-01-31)"},
                    LabelRow{"umlauts", "Prüfregeln 2026\n", "Prüfregeln 2026"},
                    LabelRow{"longest", kLongest + "\n", kLongest},
                    LabelRow{"too long", kLongest + "x\n", std::string(kFallback)},
                    LabelRow{"empty", "", std::string(kFallback)},
                    LabelRow{"newline only", "\n", std::string(kFallback)},
                    LabelRow{"two lines", "one\ntwo\n", std::string(kFallback)},
                    LabelRow{"control character", "a\tb\n", std::string(kFallback)},
                    LabelRow{"not UTF-8",
                             "Pr\xFC"
                             "fregeln\n",
                             std::string(kFallback)}),
    [](const testing::TestParamInfo<LabelRow>& row) {
      // Test names may hold only letters, digits and underscores, so "not UTF-8" becomes
      // "not_UTF_8". Rows must stay distinct after this change.
      std::string name = row.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(RulesetLabelFileTest, NoRegularFileGivesTheFixedText) {
  const TempFolder folder;
  // First the folder itself is missing, then the folder exists but has no ruleset.txt.
  EXPECT_EQ(installedRulesetLabel(folder.path() / "missing", kFallback), kFallback);
  EXPECT_EQ(installedRulesetLabel(folder.path(), kFallback), kFallback);

  // The link's target holds a valid label, so the fallback shows that the link itself is refused,
  // not the content.
  std::ofstream(folder.path() / "elsewhere.txt") << "a label\n";
  fs::create_directories(folder.path() / "link");
  fs::create_symlink(folder.path() / "elsewhere.txt", folder.path() / "link" / "ruleset.txt");
  EXPECT_EQ(installedRulesetLabel(folder.path() / "link", kFallback), kFallback);

  fs::create_directories(folder.path() / "folder" / "ruleset.txt");
  EXPECT_EQ(installedRulesetLabel(folder.path() / "folder", kFallback), kFallback);

  // A FIFO nobody writes to is not waited for.
  fs::create_directories(folder.path() / "fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // this test instead of failing it.
  ASSERT_EQ(mkfifo((folder.path() / "fifo" / "ruleset.txt").c_str(), 0600), 0);
  EXPECT_EQ(installedRulesetLabel(folder.path() / "fifo", kFallback), kFallback);
}

}  // namespace
}  // namespace ravelin
