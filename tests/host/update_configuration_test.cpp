// The running program and its built-in update configuration: the version the
// program reports is one the update contract takes, and the configuration is
// accepted for it.
#include <gtest/gtest.h>

#include "main/app_config.h"
#include "updates/contract.h"

namespace ravelin {
namespace {

TEST(UpdateConfiguration, IsAcceptedForTheProgramsOwnVersion) {
  auto version = updates::parseVersion(kVersion);
  ASSERT_TRUE(version.ok());
  auto config = updates::loadUpdateConfig();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_TRUE(updates::configAccepted(*config, updates::kArchitecture, kVersion));
  EXPECT_TRUE(updates::installationAllowed(*config, kVersion, /*portable=*/false));
}

}  // namespace
}  // namespace ravelin
