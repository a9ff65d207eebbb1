#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job: builds what is missing and streams documents of the sample
# collection as a host streams them (xamhost stream): a web document from a
# small web server of the demo's own on loopback, a local file, and a cached
# copy of a web document. One line per step on stderr; the token lines of
# each stream (fields by name, chunk sizes, status) on stdout. The web
# server stops when the demo ends, and by itself after a minute at most.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "run.sh: checking the Debian packages of the build" >&2
scripts/deps.sh run
echo "run.sh: building the plug-in, the stand-ins and xamhost (build/default)" >&2
# The build's own progress lines show on stderr as they come.
if ! scripts/build.sh default >&2; then
  echo "run.sh: the build failed" >&2
  exit 1
fi
xamhost=build/default/out/xamhost

echo "run.sh: starting a web server on 127.0.0.1 for samples/webdocs/site" >&2
coproc WEB { exec python3 scripts/webserver.py samples/webdocs/site 60 2>/dev/null; }
web_pid=$WEB_PID
trap 'kill "$web_pid" 2>/dev/null || true' EXIT
read -r -t 10 port <&"${WEB[0]}" || { echo "run.sh: the web server did not start" >&2; exit 1; }
# The sample's proxy serves every host but those of its noProxy list, among
# them localhost: the document is addressed by that name.
echo "run.sh: streaming http://localhost:$port/report.html from it" >&2
"$xamhost" stream samples/webdocs "http://localhost:$port/report.html" --json
echo "run.sh: streaming a local file of samples/webdocs" >&2
"$xamhost" stream samples/webdocs webdocs/pages/welcome.html --json
# The index names the copy in "_Cache_Fn"; the public site is a secured
# repository, so a copy serves it only with flag bit 0.
echo "run.sh: streaming the cached copy of a web document" >&2
"$xamhost" stream samples/webdocs http://www.example.com/news/today.txt \
  --field "_Cache_Fn=$PWD/samples/webdocs/cache/copy-0001.txt" --flags 1 --json
echo "run.sh: stopping the web server" >&2
# Its standard input ends: it stops.
web_in=${WEB[1]}
exec {web_in}>&-
wait "$web_pid" 2>/dev/null || true
trap - EXIT
