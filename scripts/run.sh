#!/usr/bin/env bash
# The main job: builds what is missing and streams documents of the sample
# collection as a host streams them (xamhost stream): a local file, and a
# cached copy of a web document. One line per step on stderr; the token
# lines of each stream on stdout.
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
xamhost=build/default/out/xamhost
echo "run.sh: streaming a local file of samples/webdocs" >&2
"$xamhost" stream samples/webdocs webdocs/pages/welcome.html --json
# The index names the copy in "_Cache_Fn"; the public site is a secured
# repository, so a copy serves it only with flag bit 0.
echo "run.sh: streaming the cached copy of a web document" >&2
"$xamhost" stream samples/webdocs http://www.example.com/news/today.txt \
  --field "_Cache_Fn=$PWD/samples/webdocs/cache/copy-0001.txt" --flags 1 --json
