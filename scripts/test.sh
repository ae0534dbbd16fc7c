#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The whole test suite, from a fresh Debian 12 machine: installs what is
# missing, builds the library and its tests (plain, then with AddressSanitizer
# and UndefinedBehaviorSanitizer, warnings as errors) and runs every suite.
# Must run as root: each test program gets namespaces of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

# shellcheck source=scripts/deps.sh
. scripts/deps.sh
install_packages $WIFI_API_BUILD_PACKAGES $WIFI_API_TEST_PACKAGES

status=0
run_suite() { # name, build dir, cmake args...
  local name=$1 dir=$2; shift 2
  echo "== $name: configure and build"
  cmake -S "$root" -B "$dir" -DWIFI_API_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $name: tests"
  if ! ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900; then status=1; fi
}

run_suite "suite" build/test
run_suite "sanitizers (ASan+UBSan)" build/asan -DWIFI_API_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

for extra in scripts/cross-test.sh scripts/package.sh fuzz/run.sh; do
  if [ -x "$extra" ]; then
    echo "== $extra"
    if ! "./$extra"; then status=1; fi
  fi
done

# The real-radio suite once with each radio backend forced, each run on both
# of Debian 12's kernels (6.1 and 6.12, their VMs in one pool, so that the
# cores stay busy); in the nl80211 run every scenario but the command
# engines' own also fails on any Wireless Extensions request of the library
# (counted with strace in the VM), and so does the default choice on the
# 6.12 Wi-Fi 7 radio (the mlo VM) in both runs.
if [ -x e2e/run.sh ]; then
  for backend in wext nl80211; do
    echo "== e2e/run.sh (WIFI_API_BACKEND=$backend, kernels 6.1 and 6.12)"
    if ! E2E_KERNEL="6.1 6.12" WIFI_API_BACKEND=$backend ./e2e/run.sh; then status=1; fi
  done
fi

if [ $status = 0 ]; then echo "== all suites passed"; else echo "== some suites failed"; fi
exit $status
