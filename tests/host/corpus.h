#pragma once
// The shared test corpus for host tests: RAVELIN_TESTDATA_DIR, found by CMake
// by the rule of every test layer. A test that reads it starts with
// RAVELIN_NEEDS_CORPUS() and is skipped when there is none (CI never gets that far).
#include <gtest/gtest.h>

#include <string_view>

#define RAVELIN_NEEDS_CORPUS()                                                            \
  do {                                                                                    \
    if (std::string_view(RAVELIN_TESTDATA_DIR).empty()) {                                 \
      GTEST_SKIP() << "needs the shared test corpus (RAVELIN_CORPUS or shared/testdata)"; \
    }                                                                                     \
  } while (false)
