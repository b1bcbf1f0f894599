#pragma once
// The shared test corpus for host tests, found by CMake by the rule of every test
// layer. A test that reads it starts with RAVELIN_NEEDS_CORPUS(), takes its folder
// from corpusDir() and is skipped when there is none (CI never gets that far).
#include <gtest/gtest.h>

#include "corpus_dir.h"

#define RAVELIN_NEEDS_CORPUS()                                                            \
  do {                                                                                    \
    if (ravelin::corpusDir().empty()) {                                                   \
      GTEST_SKIP() << "needs the shared test corpus (RAVELIN_CORPUS or shared/testdata)"; \
    }                                                                                     \
  } while (false)
