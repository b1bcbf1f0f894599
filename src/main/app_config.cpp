#include "main/app_config.h"

#include <string>

#include "main/content_security_policy.h"

namespace ravelin {

std::string_view contentSecurityPolicy() {
  return kContentSecurityPolicy;
}

framework::WindowConfig mainWindowConfig() {
  framework::WindowConfig window;
  window.label = std::string(kMainWindow);
  window.page = "index.html";
  window.title = std::string(kProductName);
  // Installed into the icon theme under the application id.
  window.iconName = std::string(kApplicationIdentifier);
  window.width = 1440;
  window.height = 960;
  window.minWidth = 700;
  window.minHeight = 600;
  // Files dropped from outside reach the host, as a launch's do: the web view
  // would hand the page their addresses only. Drags inside the page stay its.
  window.dragDropEnabled = true;
  return window;
}

// Names its window by the same kMainWindow that mainWindowConfig uses as label; the two must stay
// equal for the capability to refer to that window.
framework::Capability pageCapability() {
  return framework::Capability{
      "main-capability", {std::string(kMainWindow)}, {"event.listen", "event.unlisten"}};
}

framework::Result<framework::Context> buildAppContext(framework::AssetTable assets) {
  auto version = framework::parseSemanticVersion(kVersion);
  if (!version) {
    return framework::fail("application configuration: " + version.error().message);
  }
  framework::Context context;
  context.identity = {std::string(kProductName), std::move(version).value(),
                      std::string(kApplicationIdentifier)};
  context.package = {std::string(kProductName),
                     std::string(kVersion),
                     {std::string(kAuthors)},
                     std::string(kDescription)};
  context.windows = {mainWindowConfig()};
  context.scheme = std::string(kUrlScheme);
  context.contentSecurityPolicy = std::string(kContentSecurityPolicy);
  context.capability = pageCapability();
  context.assets = assets;
  return context;
}

}  // namespace ravelin
