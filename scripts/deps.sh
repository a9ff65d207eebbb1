#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need,
# when they are missing and we run as root. Quiet when everything is there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl g++-multilib
  nlohmann-json3-dev libcli11-dev
  clang libclang-rt-14-dev
  libcurl4-openssl-dev
)
# The web server of the xamhost get test.
packages+=(python3)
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
apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
  apt-get update >/dev/null
  apt-get install -y --no-install-recommends "${missing[@]}"
}
