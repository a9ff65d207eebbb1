#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that a job needs, when they are missing and we
# run as root; as another user it names the missing ones. Quiet when
# everything is there.
#   scripts/deps.sh [run|test|bench] [extra packages...]
#   run:   building the shipped code (with xamhost's manual page, made by
#          help2man) and running xamhost and the demo, whose web server is a
#          python3 script (the default)
#   test:  also the test suite: GoogleTest, the ILP32 layout check, the fuzz
#          build (clang), the web server of the xamhost tests, the real
#          servers of the peers tests (nginx, tinyproxy, Apache httpd with
#          apache2-utils' htpasswd) and util-linux's script for the
#          pseudo-terminal of the progress display (bsdutils)
#   bench: also Google Benchmark and libcurl, the benchmarks' peer, and for
#          bench/report nginx (its loopback server), curl, strace and GNU time
set -euo pipefail

job=run
case "${1:-}" in
  run | test | bench) job=$1; shift ;;
esac

packages=(
  cmake ninja-build g++ pkg-config
  libssl-dev openssl libxml2-dev
  nlohmann-json3-dev libcli11-dev
  python3 help2man
)
if [ "$job" = test ] || [ "$job" = bench ]; then
  packages+=(googletest libgtest-dev libgmock-dev g++-multilib clang libclang-rt-14-dev
    nginx tinyproxy apache2 apache2-utils bsdutils)
fi
if [ "$job" = bench ]; then
  packages+=(libbenchmark-dev libcurl4-openssl-dev nginx-light curl strace time)
fi
# Extra packages a caller asks for (for example the TLS or web-server peers).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "run this script as root, or install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "deps.sh: installing ${missing[*]}" >&2
apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
  apt-get update >/dev/null
  apt-get install -y --no-install-recommends "${missing[@]}"
}
