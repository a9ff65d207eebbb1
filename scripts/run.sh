#!/usr/bin/env bash
# The main job: builds what is missing and shows what the host sees when it
# loads the plug-in (its attribute table). One line per step on stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "run.sh: checking the Debian packages of the build" >&2
scripts/deps.sh run
echo "run.sh: building the plug-in, the stand-ins and xamhost (build/default)" >&2
if ! log=$(scripts/build.sh default 2>&1); then
  echo "$log" >&2
  echo "run.sh: the build failed" >&2
  exit 1
fi
echo "run.sh: loading build/default/out/tgwhttp.so" >&2
exec build/default/out/xamhost plugin "$@"
