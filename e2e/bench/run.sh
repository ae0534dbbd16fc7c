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
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export E2E_BUILD=${E2E_BUILD:-$repo/build-demo/e2e}
# The session is one command: three kinds of round of about 10-15 s each
# under TCG, a minute per round is ample.
export E2E_DEMO_TIMEOUT=${E2E_DEMO_TIMEOUT:-$((rounds * 60 + 60))}
export E2E_VM_TIMEOUT=${E2E_VM_TIMEOUT:-$((E2E_DEMO_TIMEOUT + 120 > 600 ? E2E_DEMO_TIMEOUT + 120 : 600))}
. "$repo/e2e/lib/host.sh"

[ "$(id -u)" = 0 ] || { echo "$0: needs root (packages, 9p export of /)" >&2; exit 2; }
mkdir -p "$E2E_BUILD"
exec 9>"$E2E_BUILD/.lock"
flock -n 9 || { e2e_log "waiting for another run in $E2E_BUILD"; flock 9; }
e2e_setup || { echo "bench: set-up failed" >&2; exit 1; }

bin=$E2E_BUILD/bench
mkdir -p "$bin"
pc=$(find "$E2E_STAGE" -name wifi_api.pc | head -n 1)
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
# pkg-config's flags are split into words on purpose.
# shellcheck disable=SC2046
cc -std=c99 -O2 -Wall -Wextra -Werror $(pkg-config --cflags wifi_api) "$here/connect_time.c" \
  -o "$bin/connect_time" $(pkg-config --libs wifi_api) -Wl,-rpath,"$(pkg-config --variable=libdir wifi_api)" \
  || { echo "bench: connect_time.c did not build" >&2; exit 1; }

# The session run in the VM: the passphrase comes from the peers' own list
# of access points, through standard input.
session=$bin/session.txt
cat >"$session" <<EOF
# connect_time: wifi_connect_ap, wifi_connect and wpa_supplicant alone, $rounds rounds of each
awk -F'|' '\$1 == "hwsim-wpa2" { print \$6 }' /run/e2e/aps \\
  | $bin/connect_time -n $rounds -l /e2e-results/library.log hwsim-wpa2
EOF

out=$E2E_BUILD/results/bench-$(date +%Y%m%d-%H%M%S)
t0=$(date +%s)
e2e_boot_vm bench station "$out" demo "$session"
rc=$?
[ -f "$out/transcript.txt" ] && cat "$out/transcript.txt"
e2e_log "bench: $(( $(date +%s) - t0 )) s of wall time for the VM (qemu status $rc); logs in $out"
[ $rc = 0 ] && [ -f "$out/transcript.txt" ] && grep -q '^benchmark wall time' "$out/transcript.txt" \
  && ! grep -q '^\[exit ' "$out/transcript.txt"
