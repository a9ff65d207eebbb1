#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# install_test.sh BUILD_DIR C_COMPILER CMAKE [SANITIZERS]: installs the build
# into a temporary prefix and builds tests/install/api_user.c against it with
# pkg-config and with find_package(tgwhttp); both programs must run.
set -euo pipefail
build=$1 cc=$2 cmake=$3 sanitize=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=()
[ -n "$sanitize" ] && flags=(-fsanitize="$sanitize")

echo "== install into $work/prefix"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
"$work/prefix/bin/xamhost" --version | grep -q "interface version" ||
  { echo "installed xamhost does not find its plug-in"; exit 1; }

echo "== manual page"
page=$(find "$work/prefix" -path '*/man1/xamhost.1')
[ -n "$page" ] || { echo "the manual page xamhost.1 is not installed"; exit 1; }
# It holds every command's help, as xamhost prints it.
for command in "plugin" "config check" "config write" "get" "stream" "check" "signon" "cred add"; do
  grep -q "^\.SS \"xamhost $command\"" "$page" ||
    { echo "the manual page lacks the command $command"; exit 1; }
done
grep -q -- "--no-progress" "$page" || { echo "the manual page lacks the common options"; exit 1; }
if command -v man >/dev/null; then
  man -l "$page" 2>/dev/null | grep -q "xamhost - load and drive the tgwhttp plug-in" ||
    { echo "man cannot show the installed page"; exit 1; }
fi

echo "== pkg-config"
export PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name tgwhttp.pc)")
[ "$(pkg-config --modversion tgwhttp)" != "" ]
# shellcheck disable=SC2046
"$cc" "${flags[@]}" -std=c99 -Wall -Wextra -Werror -o "$work/api_pc" "$here/api_user.c" \
  $(pkg-config --cflags --libs tgwhttp)
"$work/api_pc"

echo "== CMake package"
mkdir -p "$work/user"
cat >"$work/user/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(api_user C)
find_package(tgwhttp REQUIRED CONFIG)
add_executable(api_user $here/api_user.c)
target_compile_options(api_user PRIVATE -Wall -Wextra -Werror)
target_link_libraries(api_user PRIVATE tgwhttp::tgwhttp)
CMAKE
"$cmake" -S "$work/user" -B "$work/user/build" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_C_FLAGS="${flags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null
"$cmake" --build "$work/user/build" >/dev/null
"$work/user/build/api_user"
echo "install test passed"
