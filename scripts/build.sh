#!/usr/bin/env bash
# Configures (once) and builds one preset: scripts/build.sh [default|asan|tsan|bench|fuzz]
set -euo pipefail
preset=${1:-default}
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "build/$preset/CMakeCache.txt" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" -j "$jobs"
