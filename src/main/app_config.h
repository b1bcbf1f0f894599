#pragma once
// The application configuration, fixed at build time: identity, package
// information, the one window, the page policy and the page's capability.
#include <string_view>

#include "framework/assets.h"
#include "framework/context.h"
#include "framework/result.h"
#include "main/application_id.h"
#include "main/version.h"

namespace ravelin {

inline constexpr std::string_view kProductName = "Ravelin";
inline constexpr std::string_view kAuthors = "Larkmoor";
inline constexpr std::string_view kDescription = "Local VKZ electronic invoice viewer";
inline constexpr std::string_view kUrlScheme = "ravelin";
inline constexpr std::string_view kMainWindow = "main";

// The policy line of the pages, byte for byte as config/content-security-policy.txt.
std::string_view contentSecurityPolicy();

framework::WindowConfig mainWindowConfig();
framework::Capability pageCapability();

// Parses the version once; the only way it fails is a version that is not a
// semantic version.
framework::Result<framework::Context> buildAppContext(framework::AssetTable assets);

}  // namespace ravelin
