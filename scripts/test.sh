#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The whole test suite: the default build and the ASan+UBSan build run every
# test, the TSan build runs the concurrency tests (label tsan), and the fuzz
# build runs each fuzz target for a bounded time; the ci build compiles the
# shipped code with warnings as errors. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
status=0

run() { # run <preset> [ctest args...]
  local preset=$1; shift
  echo "=== $preset build ==="
  if ! scripts/build.sh "$preset"; then
    echo "=== $preset: build failed ==="
    status=1
    return
  fi
  echo "=== $preset tests ==="
  (cd "build/$preset" && ctest --output-on-failure -j "$jobs" "$@") || status=1
}

echo "=== ci build (shipped code, warnings as errors) ==="
scripts/build.sh ci || { echo "=== ci: build failed ==="; status=1; }
run default
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run asan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run tsan -L tsan
if [ -f fuzz/CMakeLists.txt ]; then
  run fuzz -L fuzz
fi

if [ $status -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
exit $status
