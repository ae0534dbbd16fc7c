#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build/fuzz and runs each one for a bounded
# time from its seed corpus. Exits non-zero when a target crashes or fails to
# build; prints the executions each target reached.
#   FUZZ_SECONDS   seconds per target (default 20: nine targets, about three minutes)
#   FUZZ_TARGETS   targets to run (default: all fuzz_*.cpp)
#   FUZZ_OUT       build and output folder (default build/fuzz)
# The command engine targets (iwconfig, ifconfig) carry the simulated
# wireless driver of the test suites and run in namespaces of their own
# (tests/run_isolated.sh, as root), with only the output folder writable.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# shellcheck source=scripts/deps.sh
. scripts/deps.sh
install_packages clang libclang-rt-14-dev libiw-dev libnl-3-dev libnl-genl-3-dev

seconds=${FUZZ_SECONDS:-20}
out=${FUZZ_OUT:-$root/build/fuzz}
cxx=${FUZZ_CXX:-clang++}
mkdir -p "$out/obj" "$out/artifacts"

common=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti
        -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -D_GNU_SOURCE -DWIFI_API_BUILDING -I"$root/lib/wifi_api" -I/usr/include/libnl3
        -DFUZZ_RANGE_FILE="\"$root/tests/fixtures/hwsim-6.1/range.bin\"")

# The library sources, compiled once with coverage instrumentation; the
# targets call the library's internal decoding functions directly.
echo "== fuzz: building the library sources"
objs=()
for src in "$root"/lib/wifi_api/*.cpp; do
  obj=$out/obj/$(basename "${src%.cpp}").o
  "$cxx" "${common[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"
  objs+=("$obj")
done

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for src in "$root"/fuzz/fuzz_*.cpp; do
    name=$(basename "${src%.cpp}"); targets+=("${name#fuzz_}")
  done
fi

# The simulated wireless driver and the test helpers, for the targets that
# need them: sanitized, without coverage (only the library's is counted).
sim_objs=()
build_sim() {
  [ ${#sim_objs[@]} -eq 0 ] || return 0
  echo "== fuzz: building the simulated wireless driver"
  for src in "$root"/tests/sim/*.cpp "$root"/tests/support/support.cpp; do
    obj=$out/obj/test-$(basename "${src%.cpp}").o
    "$cxx" "${common[@]}" -I"$root/tests" -DWIFI_TEST_FIXTURES="\"$root/tests/fixtures/hwsim-6.1\"" \
      -DWIFI_TEST_STANDINS="\"$root/build/tests/standins\"" -DWIFI_TEST_SOURCE_DIR="\"$root\"" -c "$src" -o "$obj"
    sim_objs+=("$obj")
  done
}

status=0
for t in "${targets[@]}"; do
  echo "== fuzz: $t (${seconds}s)"
  extra=() runner=() opts=()
  case $t in
    iwconfig|ifconfig)
      build_sim
      extra=(-I"$root/tests" "${sim_objs[@]}" -ldl)
      # The output folder stays writable inside the namespaces.
      runner=("$root/tests/run_isolated.sh" /bin/sh -c \
        'mount --bind "$0" "$0" && mount -o remount,bind,rw "$0" "$0" && exec "$@"' "$out")
      # The engines print a lot; libFuzzer and the sanitizers keep their own
      # standard error.
      opts=(-close_fd_mask=3) ;;
  esac
  "$cxx" "${common[@]}" -fsanitize=fuzzer "$root/fuzz/fuzz_$t.cpp" "${objs[@]}" "${extra[@]}" -liw -lnl-genl-3 -lnl-3 -o "$out/fuzz_$t"
  work=$out/corpus/$t
  mkdir -p "$work"
  log=$out/$t.log
  set +e
  "${runner[@]}" "$out/fuzz_$t" "${opts[@]}" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/artifacts/$t-" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  if [ $rc -ne 0 ]; then
    echo "fuzz $t: FAILED (exit $rc) after ${execs:-?} executions; log $log, inputs in $out/artifacts"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20 || true
    status=1
  else
    echo "fuzz $t: ok, ${execs:-?} executions in ${seconds}s, ${cov:-cov: ?}"
  fi
done
exit $status
