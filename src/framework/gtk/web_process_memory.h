#pragma once
// Web processes run under a hard memory cap: the host looks at their resident
// memory ten times a second and ends one past the cap (the window then recovers).
// WebKit's own memory pressure handling frees caches and collects garbage before.
#include <webkit/webkit.h>

namespace ravelin::framework {

// A new web context with that cap; its watch runs on the main loop from now on.
WebKitWebContext* memoryCappedWebContext();

}  // namespace ravelin::framework
