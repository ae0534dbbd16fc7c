#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Captures a real Wireless Extensions scan of the station layout (every peer
# access point of e2e/guest/peers.sh, WPA3-only and transition included)
# into tests/fixtures/hwsim-6.1/: scan-wpa3.bin (the exact result bytes),
# scan-wpa3.decode.txt (scan-capture's log and decode) and scan-wpa3.iw.txt
# (`iw dev wlan0 scan dump` of the same scan, the kernel's own decode).
#
#   sudo e2e/tools/capture-scan.sh [NAME]     (NAME default: wpa3)
#
# Builds e2e/tools/scan-capture.c against libiw on the host, boots one VM
# of the suite (the demo entry of e2e/lib/host.sh) and runs it there on
# wlan0, up and unassociated.
set -euo pipefail
name=${1:-wpa3}
# shellcheck source=e2e/lib/host.sh
. "$(dirname "$0")/../lib/host.sh"
fixtures=$E2E_REPO/tests/fixtures/hwsim-6.1
mkdir -p "$E2E_BUILD/tools"
exec 9>"$E2E_BUILD/.lock"
flock 9
e2e_setup
cc -std=c99 -D_GNU_SOURCE -O2 -Wall -Wextra -o "$E2E_BUILD/tools/scan-capture" "$E2E_DIR/tools/scan-capture.c" -liw
session=$E2E_BUILD/tools/capture-session.txt
cat >"$session" <<SESSION
ip link set wlan0 up
sleep 1
$E2E_BUILD/tools/scan-capture wlan0 /e2e-results/scan-$name.bin > /e2e-results/scan-$name.decode.txt
iw dev wlan0 scan dump > /e2e-results/scan-$name.iw.txt
cat /run/e2e/aps
SESSION
out=$E2E_BUILD/results/capture-$(date +%Y%m%d-%H%M%S)
e2e_boot_vm capture station "$out" demo "$session" || true
cat "$out/transcript.txt"
[ -s "$out/scan-$name.bin" ] || { echo "no capture (logs in $out)" >&2; exit 1; }
cp "$out/scan-$name.bin" "$out/scan-$name.decode.txt" "$out/scan-$name.iw.txt" "$fixtures/"
ls -l "$fixtures"/scan-"$name".*
