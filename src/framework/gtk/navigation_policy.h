#pragma once
// The core's navigation policy on WebKit's decisions: the window stays on the
// local origin and never opens another; an https link the user clicked goes to
// the system's browser.
#include <webkit/webkit.h>

#include <string>

namespace ravelin::framework {

// The local origin is scheme://host. TRUE when the decision is refused here;
// FALSE leaves it to WebKit.
gboolean decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          const std::string& scheme, const std::string& host, GtkWindow* window);

}  // namespace ravelin::framework
