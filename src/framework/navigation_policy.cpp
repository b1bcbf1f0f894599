/*
 * Decides by plain, case-sensitive prefix checks which URLs a page may open.
 */
#include "framework/navigation_policy.h"

namespace ravelin::framework {

bool onLocalOrigin(std::string_view localOrigin, std::string_view url) {
  return url.starts_with(localOrigin) &&
         (url.size() == localOrigin.size() || url[localOrigin.size()] == '/');
}

bool navigationAllowed(std::string_view localOrigin, std::string_view url) {
  return onLocalOrigin(localOrigin, url) || url.starts_with("blob:") || url.starts_with("data:") ||
         url == "about:blank";
}

}  // namespace ravelin::framework
