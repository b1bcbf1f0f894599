/*
 * Finds the running program's folder through Linux's `/proc/self/exe` link, so neither the working
 * directory nor argv[0] matters.
 */
#include "framework/resources.h"

#include <system_error>

namespace ravelin::framework {

Result<std::filesystem::path> resourceDirectory() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) {
    return fail("the executable's folder is unknown");
  }
  return executable.parent_path();
}

}  // namespace ravelin::framework
