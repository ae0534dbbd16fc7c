#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The two radio backends side by side on real (virtual) radios, in one VM
# run: scan time (e2e/bench/scan_time.c: wifi_scan against `iw dev wlan0
# scan`) and connect time (e2e/bench/connect_time.c: wifi_connect_ap and
# wifi_connect on the WPA2 network hwsim-wpa2 against wpa_supplicant
# alone), each once with
# WIFI_API_BACKEND=wext and once with =nl80211, in the station layout.
#
#   sudo e2e/bench/backends.sh [ROUNDS]      (default 5 rounds of each kind)
#
# Build folder E2E_BUILD (default build-demo/e2e), as e2e/bench/run.sh.
# Nothing is asserted on the times.
set -uo pipefail
rounds=${1:-5}
case $rounds in ''|*[!0-9]*) echo "usage: $0 [ROUNDS]" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export E2E_BUILD=${E2E_BUILD:-$repo/build-demo/e2e}
# Each command of the session: a minute per round is ample (connect_time's
# three kinds of round take about 30 s under TCG).
export E2E_DEMO_TIMEOUT=${E2E_DEMO_TIMEOUT:-$((rounds * 60 + 60))}
export E2E_VM_TIMEOUT=${E2E_VM_TIMEOUT:-900}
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
for p in scan_time connect_time; do
  # pkg-config's flags are split into words on purpose.
  # shellcheck disable=SC2046
  cc -std=c99 -O2 -Wall -Wextra -Werror $(pkg-config --cflags wifi_api) "$here/$p.c" \
    -o "$bin/$p" $(pkg-config --libs wifi_api) -Wl,-rpath,"$(pkg-config --variable=libdir wifi_api)" \
    || { echo "bench: $p.c did not build" >&2; exit 1; }
done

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

out=$E2E_BUILD/results/backends-$(date +%Y%m%d-%H%M%S)
t0=$(date +%s)
e2e_boot_vm bench station "$out" demo "$session"
rc=$?
[ -f "$out/transcript.txt" ] && cat "$out/transcript.txt"
e2e_log "bench: $(( $(date +%s) - t0 )) s of wall time for the VM (qemu status $rc); logs in $out"
[ $rc = 0 ] && [ -f "$out/transcript.txt" ] && ! grep -q '^\[exit ' "$out/transcript.txt"
