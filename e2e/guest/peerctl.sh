#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The peer station of the soft AP scenarios, and other peer-side look-ups,
# for the scenario programs (which run it through system(), output into a
# file). Runs in the VM's root namespace and acts in the namespace "peer".
#
#   peerctl.sh join IFACE SSID [PASSPHRASE [psk|sae]]
#                                            associate (real wpa_supplicant,
#                                            run as peer-wpa_supplicant) with
#                                            WPA-PSK (default) or SAE with
#                                            management frame protection;
#                                            0 once COMPLETED (30 s at most)
#   peerctl.sh leave IFACE                   stop that supplicant, drop the address
#   peerctl.sh dhcp IFACE                    one lease with busybox udhcpc; prints ip=...
#   peerctl.sh ping ADDRESS                  three pings from the peer namespace
#   peerctl.sh scan IFACE                    prints "BSSID FREQ SSID" per access point seen
#                                            (two tries of 15 s at most)
#   peerctl.sh leases                        the peer dnsmasq's lease files
#   peerctl.sh ap-down IFACE                 end that peer AP's hostapd (its
#                                            stations are deauthenticated)
#   peerctl.sh ap-up IFACE                   start it again; 0 once ENABLED
set -u
P=/run/e2e/peer
here=$(dirname "$(readlink -f "$0")")
inpeer() { ip netns exec peer "$@"; }
cmd=${1:-}
[ $# -gt 0 ] && shift

case $cmd in
  join)
    ifc=$1 ssid=$2 psk=${3:-} akm=${4:-psk}
    conf=$P/sta-$ifc.conf
    {
      echo "ctrl_interface=$P/wpa"
      echo "network={"
      echo "  ssid=\"$ssid\""
      if [ -z "$psk" ]; then
        echo "  key_mgmt=NONE"
      elif [ "$akm" = sae ]; then
        echo "  key_mgmt=SAE"; echo "  ieee80211w=2"; echo "  psk=\"$psk\""
      else
        echo "  key_mgmt=WPA-PSK"; echo "  psk=\"$psk\""
      fi
      echo "  scan_ssid=1"
      echo "}"
    } >"$conf"
    inpeer /run/e2e/bin/peer-wpa_supplicant -B -i "$ifc" -Dnl80211 -c "$conf" \
      -P "$P/sta-$ifc.pid" -f "$P/sta-$ifc.log" -t || exit 1
    i=0
    while [ $i -lt 300 ]; do
      st=$(wpa_cli -p "$P/wpa" -i "$ifc" status 2>/dev/null)
      case $st in *wpa_state=COMPLETED*) echo "$st"; exit 0 ;; esac
      sleep 0.1; i=$((i + 1))
    done
    echo "$st"
    echo "peer station $ifc did not complete within 30 s; its log:"
    tail -n 30 "$P/sta-$ifc.log"
    exit 1
    ;;
  leave)
    ifc=$1
    if [ -f "$P/sta-$ifc.pid" ]; then
      pid=$(cat "$P/sta-$ifc.pid")
      kill "$pid" 2>/dev/null
      i=0
      while [ $i -lt 30 ] && kill -0 "$pid" 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
      rm -f "$P/sta-$ifc.pid"
    fi
    inpeer ip addr flush dev "$ifc" 2>/dev/null
    rm -f "$P/lease-$ifc.env"
    exit 0
    ;;
  dhcp)
    ifc=$1
    rm -f "$P/lease-$ifc.env"
    inpeer busybox udhcpc -i "$ifc" -n -q -t 10 -T 1 -s "$here/peer-udhcpc.script" || exit 1
    cat "$P/lease-$ifc.env"
    ;;
  ping)
    inpeer busybox ping -c 3 -w 10 "$1"
    ;;
  scan)
    # A scan whose end never comes would hold the scenario until its own
    # time-out: each try is stopped after 15 s, the radio's scan aborted,
    # and tried once more; what the peer radio showed is kept in the output.
    ifc=$1
    inpeer ip link set "$ifc" up
    try=1
    until inpeer timeout -k 2 15 iw dev "$ifc" scan flush >"$P/scan-$ifc.txt" 2>&1; do
      rc=$?
      if [ $rc = 124 ] || [ $rc = 137 ]; then
        echo "peer scan on $ifc, try $try: no end of scan within 15 s"
      else
        echo "peer scan on $ifc, try $try: exit $rc: $(head -n 1 "$P/scan-$ifc.txt")"
      fi
      inpeer iw dev "$ifc" info | sed 's/^/  /'
      inpeer iw dev "$ifc" scan abort 2>&1 | sed 's/^/  scan abort: /'
      [ $try -lt 2 ] || exit 1
      try=$((try + 1))
      sleep 1
    done
    awk '
      /^BSS / { if (b != "") print b, f, s; b = substr($2, 1, 17); f = ""; s = "" }
      /^\tfreq:/ { f = $2 }
      /^\tSSID:/ { s = substr($0, index($0, ":") + 2) }
      END { if (b != "") print b, f, s }' "$P/scan-$ifc.txt"
    ;;
  leases)
    cat "$P"/dnsmasq-*.leases 2>/dev/null
    ;;
  ap-down|ap-up)
    . "$here/peers.sh"
    if [ "$cmd" = ap-down ]; then e2e_ap_down "$1"; else e2e_ap_up "$1"; fi
    ;;
  *)
    echo "usage: peerctl.sh join|leave|dhcp|ping|scan|leases|ap-down|ap-up ..." >&2
    exit 2
    ;;
esac
