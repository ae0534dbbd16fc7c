#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Cross builds for the ARM devices, from a fresh Debian 12 machine: installs
# the cross compilers, the target's libraries (multiarch) and qemu's user-mode
# emulators, builds the library, wifictl and the test suites for armhf and
# arm64 (warnings as errors), and runs the suites through CTest under qemu
# (qemu-arm, qemu-aarch64; no binfmt_misc). Must run as root: each test
# program gets namespaces of its own, and the packages are installed.
#
# usage: scripts/cross-test.sh [ARCH...]     ARCH: armhf, arm64 (default both)
# Build trees: build/armhf, build/arm64 (WIFI_API_CROSS_BUILD_DIR=DIR: DIR/ARCH).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(armhf arm64)

# shellcheck source=scripts/deps.sh
. scripts/deps.sh

triplet() {
  case $1 in
    armhf) echo arm-linux-gnueabihf ;;
    arm64) echo aarch64-linux-gnu ;;
    *) echo "cross-test.sh: unknown architecture $1 (armhf, arm64)" >&2; return 1 ;;
  esac
}

# The target's packages come from Debian's archive for that architecture.
packages=(qemu-user binutils)
for a in "${arches[@]}"; do
  t=$(triplet "$a")
  # (grep -q on a pipe could end dpkg with SIGPIPE, which pipefail counts)
  if ! grep -qx "$a" <<<"$(dpkg --print-foreign-architectures)"; then
    echo "== adding the $a architecture to dpkg"
    dpkg --add-architecture "$a"
    apt-get update -qq
  fi
  # The C and C++ runtimes of the target (libc6, libstdc++6) are the ones
  # the emulated programs run with (see cmake/toolchain-debian-cross.cmake).
  packages+=("g++-$t" "libc6:$a" "libstdc++6:$a" "libiw-dev:$a" "libnl-3-dev:$a" "libnl-genl-3-dev:$a" "libgtest-dev:$a" "libbenchmark-dev:$a")
done
install_packages $WIFI_API_BUILD_PACKAGES $WIFI_API_TEST_PACKAGES "${packages[@]}"

echo "== test cases left out under emulation (tests/emulation-exclusions.txt):"
grep -E '^[A-Za-z_]' tests/emulation-exclusions.txt | sed 's/^/   /'

status=0
for a in "${arches[@]}"; do
  dir=${WIFI_API_CROSS_BUILD_DIR:-build}/$a
  start=$SECONDS
  echo "== $a: configure and build"
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$a.cmake" -DWIFI_API_WERROR=ON >/dev/null
  if ! cmake --build "$dir" -j"$jobs"; then
    echo "== $a: build failed"
    status=1
    continue
  fi
  built=$SECONDS
  echo "== $a: tests under $(grep -m1 -o 'WIFI_TEST_EMULATOR=[^";]*' "$dir/tests/CTestTestfile.cmake" | cut -d= -f2)"
  if ! ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900; then status=1; fi
  scripts/figures.sh size "$dir"
  echo "== $a: build $((built - start)) s, tests $((SECONDS - built)) s"
done
exit $status
