#!/usr/bin/env bash
# The main job: builds what is missing and shows what the host sees when it
# loads the plug-in (its attribute table).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh default >/dev/null
exec build/default/out/xamhost plugin "$@"
