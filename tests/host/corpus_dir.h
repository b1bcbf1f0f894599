#pragma once
// The shared test corpus folder that CMake found (RAVELIN_TESTDATA_DIR), or empty
// without one. RAVELIN_CORPUS=none hides it at run time too, so that a build made
// with the corpus runs its tests as a fresh clone would.
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace ravelin {

inline std::filesystem::path corpusDir() {
  const char* named = std::getenv("RAVELIN_CORPUS");  // NOLINT(concurrency-mt-unsafe)
  if (named != nullptr && std::string_view(named) == "none") {
    return {};
  }
  return RAVELIN_TESTDATA_DIR;
}

}  // namespace ravelin
