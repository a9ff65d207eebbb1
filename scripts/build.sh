#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures (once) and builds one preset:
#   scripts/build.sh [default|asan|tsan|bench|fuzz|ci]
# The presets use Ninja. A build folder that was configured with another
# generator cannot switch in place, so it is configured afresh.
set -euo pipefail
preset=${1:-default}
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
dir="build/$preset"
if [ -f "$dir/CMakeCache.txt" ] &&
  ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
  echo "build.sh: $dir was configured with another generator; configuring it afresh for Ninja" >&2
  rm -rf "$dir"
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" -j "$jobs"
