#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Loop-block benchmark on real (virtual) radios: boots the real-radio VM
# with the demo layout's peers (hwsim-wpa2 with its DHCP server on channel
# 6, peer station wlan2) and runs e2e/bench/loop_block.c there: one poll
# loop with a 10 ms timer while the library scans, connects, takes a lease,
# starts the soft AP, sees the peer station join, lists it and goes back to
# station mode, all through its asynchronous calls. Prints, per phase, the
# longest gap between ticks and the start call's own time; nothing is
# asserted on the times.
#
#   e2e/bench/loop.sh              (as root, prefix sudo if you are not)
#
# Build folder E2E_BUILD (default build-demo/e2e), as e2e/bench/run.sh;
# WIFI_API_BACKEND passes through to the library; LOOP_STRACE=1 runs the
# program under strace -T -tt (its trace in the VM's results folder, as
# strace.txt) to see which system call held the loop.
set -uo pipefail
export E2E_DEMO_TIMEOUT=${E2E_DEMO_TIMEOUT:-400}
export E2E_VM_TIMEOUT=${E2E_VM_TIMEOUT:-600}
# shellcheck source=e2e/bench/common.sh
. "$(dirname "$0")/common.sh"
bench_prepare loop_block

backend=${WIFI_API_BACKEND:+WIFI_API_BACKEND=$WIFI_API_BACKEND }
[ "${LOOP_STRACE:-0}" = 1 ] && backend="${backend}strace -T -tt --seccomp-bpf -e trace=${LOOP_STRACE_SET:-all} -o /e2e-results/strace.txt "
session=$bin/loop-session.txt
{
  echo "# loop_block: hwsim-wpa2, soft AP joined by wlan2"
  echo "$backend$bin/loop_block -l /e2e-results/library.log \$E2E_PEERCTL wlan2 hwsim-wpa2 correct-horse-battery"
} >"$session"

bench_run_session loop "$session" demo && grep -q '^backend ' "$bench_transcript"
