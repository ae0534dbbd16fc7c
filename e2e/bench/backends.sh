#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The two radio backends side by side on real (virtual) radios, in one VM
# run: scan time (e2e/bench/scan_time.c: wifi_scan against `iw dev wlan0
# scan`) and connect time (e2e/bench/connect_time.c: wifi_connect_ap and
# wifi_connect on the WPA2 network hwsim-wpa2 against wpa_supplicant
# alone), each once with
# WIFI_API_BACKEND=wext and once with =nl80211, in the station layout.
#
#   e2e/bench/backends.sh [ROUNDS]      (as root, prefix sudo if you are not;
#                                        default 5 rounds of each kind)
#
# Build folder E2E_BUILD (default build-demo/e2e), as e2e/bench/run.sh.
# Nothing is asserted on the times.
set -uo pipefail
rounds=${1:-5}
case $rounds in ''|*[!0-9]*) echo "usage: $0 [ROUNDS]" >&2; exit 2 ;; esac
# Each command of the session: a minute per round is ample (connect_time's
# three kinds of round take about 30 s under TCG).
export E2E_DEMO_TIMEOUT=${E2E_DEMO_TIMEOUT:-$((rounds * 60 + 60))}
export E2E_VM_TIMEOUT=${E2E_VM_TIMEOUT:-900}
# shellcheck source=e2e/bench/common.sh
. "$(dirname "$0")/common.sh"
bench_prepare scan_time connect_time

session=$bin/backends-session.txt
{
  echo "# the two radio backends side by side, $rounds rounds of each kind"
  echo "ip link set wlan0 up"
  for b in wext nl80211; do
    echo "WIFI_API_BACKEND=$b $bin/scan_time -n $rounds -l /e2e-results/scan-$b.log"
  done
  for b in wext nl80211; do
    echo "awk -F'|' '\$1 == \"hwsim-wpa2\" { print \$6 }' /run/e2e/aps \\"
    echo "  | WIFI_API_BACKEND=$b $bin/connect_time -n $rounds -l /e2e-results/connect-$b.log hwsim-wpa2"
  done
} >"$session"

bench_run_session backends "$session"
