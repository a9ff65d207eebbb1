#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One fuzz target for as long as you ask, outside CTest's time limit:
#   scripts/fuzz.sh TARGET SECONDS     (TARGET: a name of fuzz/*.cmake, e.g. url_parse_fuzz)
# Builds the fuzz preset (clang), then runs the target with the command its
# CTest test runs, with SECONDS for the test's TGW_FUZZ_SECONDS; nothing of
# the build's settings changes, so the CI runs stay as short as before. The
# working corpus grows in build/fuzz/fuzz/TARGET.corpus, where a finding is
# written as crash-*, leak-* or timeout-*. Exits as the fuzzer does: 0 when
# it ran out its time without a finding.
set -euo pipefail
if [ $# -ne 2 ] || ! [[ $2 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2
  exit 2
fi
target=$1 seconds=$2
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh fuzz >&2
# The test's command as CTest knows it, from the one definition in
# fuzz/CMakeLists.txt, with the time put in.
command=$(cd build/fuzz && ctest -R "^${target}\$" --show-only=json-v1 |
  python3 -c '
import json, shlex, sys, re
tests = json.load(sys.stdin)["tests"]
if len(tests) != 1:
    sys.exit("scripts/fuzz.sh: no fuzz target named " + sys.argv[1])
words = [re.sub(r"-max_total_time=[0-9]+", "-max_total_time=" + sys.argv[2], w)
         for w in tests[0]["command"]]
print(" ".join(shlex.quote(w) for w in words))
' "$target" "$seconds") || {
  echo "scripts/fuzz.sh: the targets are: $(cd build/fuzz && ctest -N -L fuzz |
    sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')" >&2
  exit 2
}
echo "fuzz.sh: running $target for $seconds s" >&2
eval "exec $command"
