#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Captures real nl80211 replies on the station layout into
# tests/fixtures/hwsim-6.1/nl80211-*.bin (see the README there): the
# interface, one scan's notifications and the scan dump, first unassociated,
# then joined to hwsim-wpa2 (with the station of the access point in use).
#
#   e2e/tools/capture-nl80211.sh      (as root)
#
# Builds e2e/tools/nl80211-capture.c against libnl on the host, boots one
# VM of the suite (the demo entry of e2e/lib/host.sh) and runs it there on
# wlan0. The parser tests (tests/test_nl80211_msg.cpp) name the layout's
# access points of the capture: a new capture on a changed layout needs
# their table brought up to date.
set -euo pipefail
# shellcheck source=e2e/lib/host.sh
. "$(dirname "$0")/../lib/host.sh"
fixtures=$E2E_REPO/tests/fixtures/hwsim-6.1
mkdir -p "$E2E_BUILD/tools"
exec 9>"$E2E_BUILD/.lock"
flock 9
e2e_setup
tool=$E2E_BUILD/tools/nl80211-capture
# pkg-config's flags are split into words on purpose.
# shellcheck disable=SC2046
cc -std=c99 -D_GNU_SOURCE -O2 -Wall -Wextra $(pkg-config --cflags libnl-genl-3.0) -o "$tool" \
  "$E2E_DIR/tools/nl80211-capture.c" $(pkg-config --libs libnl-genl-3.0)
session=$E2E_BUILD/tools/capture-nl80211-session.txt
cat >"$session" <<SESSION
uname -r
ip link set wlan0 up
$tool wlan0 /e2e-results unassociated
printf 'ctrl_interface=/run/capwpa\nnetwork={\n ssid="hwsim-wpa2"\n psk="%s"\n}\n' "\$(awk -F'|' '\$1 == "hwsim-wpa2" { print \$6 }' /run/e2e/aps)" > /tmp/cap.conf
wpa_supplicant -B -i wlan0 -Dnl80211 -c /tmp/cap.conf
sleep 10
wpa_cli -p /run/capwpa status
$tool wlan0 /e2e-results associated
iw dev wlan0 link
cat /run/e2e/aps
SESSION
out=$E2E_BUILD/results/capture-nl80211-$(date +%Y%m%d-%H%M%S)
e2e_boot_vm capture station "$out" demo "$session" || true
cat "$out/transcript.txt"
[ -s "$out/nl80211-scan-dump-associated.bin" ] || { echo "no capture (logs in $out)" >&2; exit 1; }
cp "$out"/nl80211-*.bin "$fixtures/"
ls -l "$fixtures"/nl80211-*.bin
