#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the SDK from the build tree into a scratch prefix, then builds and
# runs a C99 program against it through pkg-config, and a CMake project
# through find_package(wifi_api).
# usage: check_sdk.sh BUILD_DIR SDK_TEST_DIR WORK_DIR
# A cross build sets CC (the target's compiler), CMAKE_TOOLCHAIN_FILE and
# WIFI_TEST_EMULATOR (put in front of the programs built here).
set -eu
build=$1 here=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cc=${CC:-cc}
run=${WIFI_TEST_EMULATOR:-}
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/$($cc -dumpmachine)/pkgconfig"
libdir=$(pkg-config --variable=libdir wifi_api)
# shellcheck disable=SC2046
$cc -std=c99 -Wall -Wextra -Werror -pedantic-errors -o "$work/sdk_c" "$here/sdk_check.c" $(pkg-config --cflags --libs wifi_api)
LD_LIBRARY_PATH=$libdir $run "$work/sdk_c"
# The README's event loop example, as it is printed there: built and linked
# (it needs a radio to run).
awk '/^<!-- example: event_loop.c -->$/ {on = 1; next} on && /^```c$/ {code = 1; next} code && /^```$/ {exit} code' \
  "$here/../../README.md" >"$work/event_loop.c"
[ -s "$work/event_loop.c" ] || { echo "check_sdk: no event loop example in README.md" >&2; exit 1; }
# shellcheck disable=SC2046
$cc -std=c99 -Wall -Wextra -Werror -pedantic-errors -o "$work/event_loop" "$work/event_loop.c" $(pkg-config --cflags --libs wifi_api)
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH=$libdir $run "$work/consumer/consumer"
echo "installed SDK: C99 program through pkg-config and CMake consumer through find_package both built and ran; the README's event loop built"
