#!/usr/bin/env bash
# The host's C++: clang-format in check mode over every C++ file of the
# repository, then clang-tidy (the checks of .clang-tidy, findings are errors)
# over the host sources with the compile commands of the build folder given.
set -euo pipefail
build=${1:?usage: tools/check-host-sources.sh BUILD_DIR}
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "clang-format: every C++ file is formatted"
git ls-files -z -- 'src/*.cpp' |
  xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>/dev/null
echo "clang-tidy: no findings in src/"
