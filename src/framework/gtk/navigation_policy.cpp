/*
 * Decides WebKit's navigation requests in two steps: first whether to refuse, then whether a
 * refused address should open in the system's browser instead. New windows are refused without
 * looking at their address, while other navigations are measured against the local origin by the
 * shared policy. Other kinds of decision are left to WebKit.
 */
#include "framework/gtk/navigation_policy.h"

#include <iostream>
#include <string_view>

#include "framework/gtk/glib_support.h"
#include "framework/navigation_policy.h"

namespace ravelin::framework {
namespace {

// An https address the user clicked goes to the system's browser; the window
// itself stays on the local page.
bool isOutsideLink(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // All three conditions are needed: a script that changes the location, or a redirect, must not
  // be able to start the browser without a click.
  return uri != nullptr && g_str_has_prefix(uri, "https://") &&
         webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_is_user_gesture(action);
}

void openInBrowser(GtkWindow* parent, const char* uri) {
  GRef<GdkAppLaunchContext> launch(
      gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent))));
  // The launch is asynchronous, so a slow browser start does not block the main loop; a failure is
  // only logged, because the navigation has been refused by then.
  g_app_info_launch_default_for_uri_async(
      uri, G_APP_LAUNCH_CONTEXT(launch.get()), nullptr,
      +[](GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          std::cerr << "no browser for the link: " << takeError(error) << '\n';
        }
      },
      nullptr);
}

}  // namespace

gboolean decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          const std::string& scheme, const std::string& host, GtkWindow* window) {
  bool refuse = false;
  WebKitNavigationAction* action = nullptr;
  guarded("navigation policy", [&] {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      return;
    }
    action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      refuse = true;
      return;
    }
    const std::string_view uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    refuse = !navigationAllowed(scheme + "://" + host, uri);
  });
  if (!refuse) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  guarded("outside link", [&] {
    // A refused address that is not a clicked https link, for instance a plain http one, is simply
    // dropped.
    if (action != nullptr && isOutsideLink(action)) {
      openInBrowser(window,
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    }
  });
  return TRUE;
}

}  // namespace ravelin::framework
