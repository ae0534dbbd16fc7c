#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Connect-time benchmark on real (virtual) radios: boots the real-radio VM
# with the station layout's peers and runs e2e/bench/connect_time.c there,
# which times wifi_connect_ap and wifi_connect on the WPA2 network
# hwsim-wpa2 against the same wpa_supplicant alone (same configuration,
# same command line), round by round, and prints a table with medians.
#
#   e2e/bench/run.sh [ROUNDS]      (as root, prefix sudo if you are not;
#                                   default 5 rounds of each kind)
#
# Uses the functions of e2e/lib/host.sh (packages, library build, kernel,
# initramfs, boot) with its own build folder, build-demo/e2e by default
# (E2E_BUILD). Nothing is asserted on the times: the exit status is non-zero
# only when the VM or a round failed. The session is stopped after
# E2E_DEMO_TIMEOUT seconds (default a minute per round and one more), the
# VM after E2E_VM_TIMEOUT seconds (default 600, or two minutes more than the
# session when that is longer).
set -uo pipefail
rounds=${1:-5}
case $rounds in ''|*[!0-9]*) echo "usage: $0 [ROUNDS]" >&2; exit 2 ;; esac
# The session is one command: three kinds of round of about 10-15 s each
# under TCG, a minute per round is ample.
export E2E_DEMO_TIMEOUT=${E2E_DEMO_TIMEOUT:-$((rounds * 60 + 60))}
export E2E_VM_TIMEOUT=${E2E_VM_TIMEOUT:-$((E2E_DEMO_TIMEOUT + 120 > 600 ? E2E_DEMO_TIMEOUT + 120 : 600))}
# shellcheck source=e2e/bench/common.sh
. "$(dirname "$0")/common.sh"
bench_prepare connect_time

# The session run in the VM: the passphrase comes from the peers' own list
# of access points, through standard input.
session=$bin/session.txt
cat >"$session" <<EOF
# connect_time: wifi_connect_ap, wifi_connect and wpa_supplicant alone, $rounds rounds of each
awk -F'|' '\$1 == "hwsim-wpa2" { print \$6 }' /run/e2e/aps \\
  | $bin/connect_time -n $rounds -l /e2e-results/library.log hwsim-wpa2
EOF

bench_run_session bench "$session" && grep -q '^benchmark wall time' "$bench_transcript"
