// The command table: every row once, looked up by exact name only, and each
// command on the thread its caller expects.
#include "framework/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "main/command_router.h"

namespace ravelin {
namespace {

using framework::RunsOn;

TEST(CommandTableTest, HoldsTheEightCommandsOnceOnTheirThreads) {
  std::map<std::string, RunsOn> rows;
  for (const framework::CommandRow& row : commandTable()) {
    EXPECT_TRUE(rows.emplace(std::string(row.name), row.runsOn).second) << row.name;
    EXPECT_NE(row.body, nullptr) << row.name;
  }
  const std::map<std::string, RunsOn> expected = {
      {"take_pending", RunsOn::Main},
      // The page's account of its session, so that it survives its web process.
      {"intake_session", RunsOn::Main},
      {"update_status", RunsOn::Main},
      {"pick_files", RunsOn::Blocking},
      {"check_updates", RunsOn::Blocking},
      {"prepare_update", RunsOn::Blocking},
      // Looks up the window "main" before its task starts.
      {"start_update", RunsOn::Main},
      {"validate_invoice", RunsOn::Blocking},
  };
  EXPECT_EQ(rows, expected);
}

TEST(CommandTableTest, FindsOnlyTheExactName) {
  const auto table = commandTable();
  ASSERT_NE(framework::findCommand(table, "pick_files"), nullptr);
  EXPECT_EQ(framework::findCommand(table, "pick_files")->name, "pick_files");
  for (const char* name : {"Pick_Files", "pick_files ", "pick_file", "pick_filesx", ""}) {
    EXPECT_EQ(framework::findCommand(table, name), nullptr) << name;
  }
}

}  // namespace
}  // namespace ravelin
