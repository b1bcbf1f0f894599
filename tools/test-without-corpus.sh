#!/usr/bin/env bash
# Runs once more, with the shared test corpus hidden (RAVELIN_CORPUS=none), every
# test file that can read it (web/src/engine/testing/corpus-users.ts lists them per
# layer), so that a test reading the corpus without its guard fails here as it would
# in a fresh clone. `make test` runs it under CI, after the layers have built.
# Usage: tools/test-without-corpus.sh <CMake preset of the host build>
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
users=web/src/engine/testing/corpus-users.ts
export RAVELIN_CORPUS=none
unset RAVELIN_CORPUS_TALLY

echo "== test files that can read the corpus, with the corpus hidden"
node "$users" own-paths

# vitest_layer LAYER [CONFIG]: the layer's corpus users under vitest, if it has any
# (an empty file list would run the whole layer).
vitest_layer() {
  local files
  mapfile -t files < <(node "$users" "$1")
  [ ${#files[@]} -gt 0 ] || return 0
  (cd web && npx vitest run ${2:+-c "$2"} "${files[@]/#/../}")
}
# The host tests run beside the front-end layers; their output follows them.
host_log=$(mktemp)
ctest --preset "$preset" -R "$(node "$users" host)" >"$host_log" 2>&1 &
host=$!
# Should a layer fail, the host tests still end before the script does.
trap 'wait "$host" 2>/dev/null || true; rm -f "$host_log"' EXIT
vitest_layer unit
vitest_layer browser vitest.browser.config.ts
vitest_layer desktop vitest.desktop.config.ts
status=0
wait "$host" || status=$?
cat "$host_log"
exit "$status"
