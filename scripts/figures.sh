#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Size and memory figures of the built library (reported, never asserted).
#
#   scripts/figures.sh size BUILD_DIR...  stripped size of libwifi_api.so of
#                                         each build (any architecture)
#   scripts/figures.sh rss BUILD_DIR      resident memory after wifi_api_init
#                                         and scans on the simulated driver
#                                         (a native build with tests; root)
#   scripts/figures.sh                    both, for build/test, and the sizes
#                                         of build/armhf and build/arm64 when
#                                         they exist
#
# The stripped size is that of `strip --strip-unneeded` (what a package
# ships: the dynamic symbols stay), with the target's own strip.
set -euo pipefail
cd "$(dirname "$0")/.."

size_of() { # build dir
  local lib machine strip tmp
  lib=$(find "$1/lib/wifi_api" -maxdepth 1 -name 'libwifi_api.so.*.*.*' -type f | head -n1)
  if [ -z "$lib" ]; then
    echo "figures: no libwifi_api.so in $1" >&2
    return 1
  fi
  machine=$(readelf -h "$lib" | sed -n 's/^ *Machine: *//p')
  case $machine in
    ARM) strip=arm-linux-gnueabihf-strip machine=armhf ;;
    AArch64) strip=aarch64-linux-gnu-strip machine=arm64 ;;
    *X86-64) strip=strip machine=x86-64 ;;
    *) strip=strip ;;
  esac
  tmp=$(mktemp)
  "$strip" --strip-unneeded -o "$tmp" "$lib"
  printf 'size: %-40s %-8s stripped %7d bytes (as built %7d)\n' "$lib" "$machine" \
    "$(stat -c %s "$tmp")" "$(stat -c %s "$lib")"
  rm -f "$tmp"
}

rss_of() { # build dir
  local probe
  probe=$(cd "$1" && pwd)/tests/footprint_probe
  if [ ! -x "$probe" ]; then
    echo "figures: $probe not built (a build with tests)" >&2
    return 1
  fi
  echo "rss: $probe"
  tests/run_isolated.sh "$probe" | sed 's/^/rss:   /'
}

case ${1:-} in
  size) shift; for d in "$@"; do size_of "$d"; done ;;
  rss) rss_of "$2" ;;
  "")
    size_of build/test
    for d in build/armhf build/arm64; do
      if [ -d "$d/lib/wifi_api" ]; then size_of "$d"; fi
    done
    rss_of build/test
    ;;
  *) echo "usage: figures.sh [size BUILD_DIR... | rss BUILD_DIR]" >&2; exit 2 ;;
esac
