#pragma once
// Where the pages of an application may go, decided once for every backend:
// pages live on the local origin <scheme>://<host> and never leave it.
#include <string_view>

namespace ravelin::framework {

// A URL of the local origin: the origin itself, or the origin and a path.
[[nodiscard]] bool onLocalOrigin(std::string_view localOrigin, std::string_view url);

// Top-level and frame navigation: the local origin, and object and data URLs
// (downloads) and about:blank. Anything else would replace the application's
// page, and the session with it, e.g. a file dropped beside the drop zone.
[[nodiscard]] bool navigationAllowed(std::string_view localOrigin, std::string_view url);

}  // namespace ravelin::framework
