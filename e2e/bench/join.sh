#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Join-time benchmark on real (virtual) radios: boots the real-radio VM with
# the station layout's peers and runs e2e/bench/join_time.c there: the
# supplicant alone (fresh, default and with scan_freq), wifi_connect right
# after wifi_scan with and without the library's supplicant running, the
# switch from one network to another, and the move to the next known network
# after the access point in use ends; A is hwsim-wpa2 (channel 6, peer
# radio wlan2), B hwsim-transition (channel 2, joined with WPA-PSK). Medians
# and spread of ROUNDS rounds; nothing is asserted on the times.
#
#   e2e/bench/join.sh [ROUNDS]      (as root, prefix sudo if you are not;
#                                    default 5 rounds of each kind)
#
# Build folder E2E_BUILD (default build-demo/e2e), as e2e/bench/run.sh;
# WIFI_API_BACKEND passes through to the library.
set -uo pipefail
rounds=${1:-5}
case $rounds in ''|*[!0-9]*) echo "usage: $0 [ROUNDS]" >&2; exit 2 ;; esac
# A round is six kinds of about 1-15 s each under TCG: two minutes is ample.
export E2E_DEMO_TIMEOUT=${E2E_DEMO_TIMEOUT:-$((rounds * 120 + 60))}
export E2E_VM_TIMEOUT=${E2E_VM_TIMEOUT:-$((E2E_DEMO_TIMEOUT + 120 > 600 ? E2E_DEMO_TIMEOUT + 120 : 600))}
# shellcheck source=e2e/bench/common.sh
. "$(dirname "$0")/common.sh"
bench_prepare join_time

backend=${WIFI_API_BACKEND:+WIFI_API_BACKEND=$WIFI_API_BACKEND }
session=$bin/join-session.txt
{
  echo "# join_time: $rounds rounds; A hwsim-wpa2, B hwsim-transition"
  echo "awk -F'|' '\$1 == \"hwsim-wpa2\" { print \$6 } \$1 == \"hwsim-transition\" { b = \$6 } END { print b }' /run/e2e/aps \\"
  echo "  | $backend$bin/join_time -n $rounds -l /e2e-results/library.log -d \$E2E_PEERCTL wlan2 hwsim-wpa2 hwsim-transition"
} >"$session"

bench_run_session join "$session" && grep -q '^benchmark wall time' "$bench_transcript"
