#pragma once
// The application's resource folder: where the files that come with the
// program lie. On this platform the folder of the running executable.
#include <filesystem>

#include "framework/result.h"

namespace ravelin::framework {

Result<std::filesystem::path> resourceDirectory();

}  // namespace ravelin::framework
