# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=dash
# Peers of the test VM: the virtual radios, the network namespace "peer"
# that holds every radio but wlan0, the access points and DHCP server that
# live there, and the reset of wlan0 between scenarios. Sourced by main.sh.
#
# The peers' daemons run under other command names (links named peer-*, and
# "busybox udhcpc"), so that the library's stops, which find wpa_supplicant,
# hostapd, dnsmasq and udhcpc by name, never stop a peer.
#
# Every access point of a layout is listed in /run/e2e/aps, one per line:
#   ssid|bssid|channel|freq_mhz|security|secret|peer_address|hidden
# with security one of open, wpa2, wpa, wep-open, wep-shared, wpa3 (SAE only,
# management frame protection required), wpa2-wpa3 (transition: PSK and
# SAE, protection optional), wpa2-eap (802.1X) and wpa3-eap (802.1X-SHA256,
# protection required). The 802.1X ones of the eap layout have hostapd's own
# EAP server (e2e_eap_pki); elsewhere they beacon for the scan only: their
# authentication server is a RADIUS address where nothing answers.
# Scenarios read that file as the peers' own account of what they run.

P=/run/e2e/peer

e2e_radios() { # count [module option...]
  local count=$1 i=0 n=0
  shift
  modprobe -a ccm gcm ctr cmac michael_mic 2>/dev/null
  modprobe mac80211_hwsim radios="$count" "$@" || return 1
  while [ $i -lt 50 ]; do
    n=$(ls -d /sys/class/net/wlan* 2>/dev/null | wc -l)
    [ "$n" -ge "$count" ] && break
    sleep 0.1; i=$((i + 1))
  done
  [ "$n" -ge "$count" ] || { echo "only $n of $count radios appeared"; return 1; }
  mkdir -p "$P/hostapd" "$P/wpa" /run/e2e/bin
  for d in hostapd wpa_supplicant dnsmasq; do
    ln -sf "$(command -v $d)" "/run/e2e/bin/peer-$d"
  done
  : >/run/e2e/aps
  ip netns add peer
  ip netns exec peer ip link set lo up
}

e2e_peer_radio() { # N: move wlanN's radio into the peer namespace
  local phy
  phy=$(cat "/sys/class/net/wlan$1/phy80211/name") || return 1
  iw phy "$phy" set netns name peer
}

inpeer() { ip netns exec peer "$@"; }

# e2e_peer_ap N SSID CHANNEL SECURITY [SECRET] [hidden]: writes wlanN's
# hostapd configuration and lists the AP; e2e_start_aps starts them all.
e2e_peer_ap() {
  local n=$1 ssid=$2 ch=$3 sec=$4 secret=${5:-} hidden=${6:-} conf=$P/hostapd-wlan$1.conf bssid
  {
    echo "interface=wlan$n"
    echo "driver=nl80211"
    echo "ctrl_interface=$P/hostapd"
    echo "hw_mode=g"
    echo "channel=$ch"
    echo "beacon_int=20"
    echo "ssid=$ssid"
    case $sec in
      open) ;;
      wpa2) printf 'wpa=2\nwpa_key_mgmt=WPA-PSK\nrsn_pairwise=CCMP\nwpa_passphrase=%s\n' "$secret" ;;
      wpa) printf 'wpa=1\nwpa_key_mgmt=WPA-PSK\nwpa_pairwise=TKIP\nwpa_passphrase=%s\n' "$secret" ;;
      wep-open) printf 'auth_algs=1\nwep_default_key=0\nwep_key0=%s\n' "$secret" ;;
      wep-shared) printf 'auth_algs=2\nwep_default_key=0\nwep_key0="%s"\n' "$secret" ;;
      wpa3) printf 'wpa=2\nwpa_key_mgmt=SAE\nrsn_pairwise=CCMP\nieee80211w=2\nsae_password=%s\n' "$secret" ;;
      wpa2-wpa3) printf 'wpa=2\nwpa_key_mgmt=WPA-PSK SAE\nrsn_pairwise=CCMP\nieee80211w=1\nwpa_passphrase=%s\n' "$secret" ;;
      wpa2-eap|wpa3-eap)
        if [ -s "$E2E_EAP/eap_user" ]; then
          # hostapd's own EAP server with the certificates of e2e_eap_pki.
          printf 'wpa=2\nrsn_pairwise=CCMP\nieee8021x=1\neap_server=1\neap_user_file=%s\n' "$E2E_EAP/eap_user"
          printf 'ca_cert=%s\nserver_cert=%s\nprivate_key=%s\n' "$E2E_EAP/ca.pem" "$E2E_EAP/server.pem" "$E2E_EAP/server.key"
        else
          printf 'ieee8021x=1\nwpa=2\nrsn_pairwise=CCMP\nown_ip_addr=127.0.0.1\n'
          printf 'auth_server_addr=127.0.0.1\nauth_server_port=1812\nauth_server_shared_secret=scan-only\n'
        fi
        if [ "$sec" = wpa2-eap ]; then echo "wpa_key_mgmt=WPA-EAP"; else printf 'wpa_key_mgmt=WPA-EAP-SHA256\nieee80211w=2\n'; fi ;;
    esac
    [ "$hidden" = hidden ] && echo "ignore_broadcast_ssid=1"
  } >"$conf"
  bssid=$(inpeer cat "/sys/class/net/wlan$n/address")
  echo "$ssid|$bssid|$ch|$((2407 + 5 * ch))|$sec|$secret||$hidden" >>/run/e2e/aps
}

# The 802.1X peers' certificates, made at set-up with openssl (EC P-256
# keys, quick under emulation), in $E2E_EAP:
#   ca.pem                 the CA of the network (signs server and client)
#   server.pem/.key        the EAP server, CN and DNS name radius.wifi-e2e.test
#   client.pem/.key        a device, CN device-1, signed by ca.pem
#   client-enc.key         the same key encrypted with the password "key-secret-1"
#   other-ca.pem           another CA, unrelated to ca.pem
#   other-client.pem/.key  a device, CN device-2, signed by other-ca.pem
# and the EAP server's users (eap_user): device-1 and device-2 by EAP-TLS,
# the others by PEAP or TTLS outside and, inside, alice with the password
# "alice-password-1" (MSCHAPv2, PAP, GTC).
E2E_EAP=/run/e2e/eap
e2e_eap_pki() {
  local d=$E2E_EAP days=30
  mkdir -p "$d" && chmod 700 "$d" || return 1
  pki_ec() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
  pki_ca() { # NAME CN
    pki_ec "$d/$1.key" &&
      openssl req -x509 -new -key "$d/$1.key" -subj "/O=wifi-e2e/CN=$2" -days $days -sha256 \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out "$d/$1.pem"
  }
  pki_leaf() { # NAME CN CA EXTENSIONS
    pki_ec "$d/$1.key" &&
      openssl req -new -key "$d/$1.key" -subj "/O=wifi-e2e/CN=$2" -out "$d/$1.csr" &&
      printf '%s\n' "$4" >"$d/$1.ext" &&
      openssl x509 -req -in "$d/$1.csr" -CA "$d/$3.pem" -CAkey "$d/$3.key" -CAcreateserial -days $days -sha256 \
        -extfile "$d/$1.ext" -out "$d/$1.pem" 2>/dev/null
  }
  pki_ca ca "wifi-e2e CA" || return 1
  pki_ca other-ca "wifi-e2e other CA" || return 1
  pki_leaf server radius.wifi-e2e.test ca "subjectAltName=DNS:radius.wifi-e2e.test
extendedKeyUsage=serverAuth" || return 1
  pki_leaf client device-1 ca "extendedKeyUsage=clientAuth" || return 1
  pki_leaf other-client device-2 other-ca "extendedKeyUsage=clientAuth" || return 1
  openssl pkey -in "$d/client.key" -aes256 -passout pass:key-secret-1 -out "$d/client-enc.key" || return 1
  cat >"$d/eap_user" <<'USERS'
"device-1" TLS
"device-2" TLS
* PEAP,TTLS
"alice" MSCHAPV2,TTLS-PAP,TTLS-MSCHAPV2,GTC "alice-password-1" [2]
USERS
  chmod 600 "$d"/*.key "$d/eap_user"
  openssl x509 -in "$d/server.pem" -noout -subject -issuer
}

# e2e_peer_ap_line N LINE...: more lines for wlanN's hostapd configuration
# (after e2e_peer_ap), such as max_num_sta=0 for an AP that refuses.
e2e_peer_ap_line() {
  local n=$1
  shift
  printf '%s\n' "$@" >>"$P/hostapd-wlan$n.conf"
}

# e2e_ap_launch IFACE: starts that peer AP's hostapd (-B returns once its
# interface is set up); e2e_ap_wait IFACE waits until it reports ENABLED.
e2e_ap_launch() {
  inpeer /run/e2e/bin/peer-hostapd -B -t -f "$P/hostapd-$1.log" -P "$P/hostapd-$1.pid" "$P/hostapd-$1.conf"
}
e2e_ap_wait() {
  local i=0
  until hostapd_cli -p "$P/hostapd" -i "$1" status 2>/dev/null | grep -q '^state=ENABLED'; do
    i=$((i + 1))
    if [ $i -gt 300 ]; then echo "AP $1 never came up:"; cat "$P/hostapd-$1.log"; return 1; fi
    sleep 0.1
  done
}

# Starts every configured peer AP at once and waits until each reports
# ENABLED.
e2e_start_aps() {
  local f n rc=0
  for f in "$P"/hostapd-wlan*.conf; do
    n=${f##*/hostapd-}; n=${n%.conf}
    e2e_ap_launch "$n" &
  done
  wait
  for f in "$P"/hostapd-wlan*.conf; do
    n=${f##*/hostapd-}; n=${n%.conf}
    e2e_ap_wait "$n" || rc=1
  done
  return $rc
}

# e2e_ap_down IFACE: ends that peer AP's hostapd (SIGTERM: it deauthenticates
# its stations first) and waits for its exit; marks it down, so that the
# reset before the next scenario brings it back. e2e_ap_up IFACE: starts it
# again with the same configuration and waits until it is ENABLED.
e2e_ap_down() {
  local pid i=0
  pid=$(cat "$P/hostapd-$1.pid" 2>/dev/null) || { echo "no hostapd pid file for $1"; return 1; }
  : >"$P/ap-down-$1"
  kill "$pid" || return 1
  while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 50 ]; then echo "hostapd of $1 ($pid) still runs 5 s after SIGTERM"; return 1; fi
    sleep 0.1
  done
}
e2e_ap_up() {
  e2e_ap_launch "$1" || return 1
  e2e_ap_wait "$1" || return 1
  rm -f "$P/ap-down-$1"
}

# e2e_peer_addr N ADDRESS/PREFIX: the peer AP's own address, added to its
# line of /run/e2e/aps.
e2e_peer_addr() {
  local n=$1 addr=$2 bssid
  inpeer ip addr add "$addr" dev "wlan$n" || return 1
  bssid=$(inpeer cat "/sys/class/net/wlan$n/address")
  awk -F'|' -v OFS='|' -v b="$bssid" -v a="${addr%/*}" '$2 == b { $7 = a } { print }' /run/e2e/aps >/run/e2e/aps.new
  mv /run/e2e/aps.new /run/e2e/aps
}

# e2e_peer_dhcp N FIRST LAST ROUTER DNS1 DNS2: dnsmasq as the AP's DHCP server.
e2e_peer_dhcp() {
  inpeer /run/e2e/bin/peer-dnsmasq --conf-file=/dev/null --interface="wlan$1" --bind-interfaces --port=0 \
    --dhcp-range="$2,$3,255.255.255.0,1h" --dhcp-option="option:router,$4" \
    --dhcp-option="option:dns-server,$5,$6" --no-ping --log-dhcp \
    --dhcp-leasefile="$P/dnsmasq-wlan$1.leases" --pid-file="$P/dnsmasq-wlan$1.pid" \
    --log-facility="$P/dnsmasq-wlan$1.log"
}

# Station scenarios: wlan0 against open (announcing WPS), WPA2 (with DHCP),
# WPA, WEP open-system, WEP shared-key and hidden WPA2 access points on
# channels 1, 6, 11, 3, 8 and 9, a WPA3-only access point (SAE, channel 4,
# at 192.168.53.1), a WPA2/WPA3 transition one (channel 2, at
# 192.168.54.1), and two 802.1X ones for the scan: WPA2-Enterprise
# (channel 5) and WPA3-Enterprise (channel 7, 802.11n at 20 MHz: at 40 MHz
# its width would hang on hostapd's coexistence scan of the overlapping
# BSSs, which start at the same time, and this hostapd has no noscan).
e2e_layout_station() {
  e2e_radios 11 || return 1
  for n in 1 2 3 4 5 6 7 8 9 10; do e2e_peer_radio $n || return 1; done
  e2e_peer_ap 1 hwsim-open 1 open || return 1
  e2e_peer_ap_line 1 wps_state=2 eap_server=1 || return 1
  e2e_peer_ap 2 hwsim-wpa2 6 wpa2 correct-horse-battery || return 1
  e2e_peer_ap 3 hwsim-wpa 11 wpa wpa-only-passphrase || return 1
  e2e_peer_ap 4 hwsim-wep 3 wep-open 0a1b2c3d4e || return 1
  e2e_peer_ap 5 hwsim-wep-shared 8 wep-shared wep-shared-13 || return 1
  e2e_peer_ap 6 hwsim-hidden 9 wpa2 hidden-passphrase-1 hidden || return 1
  e2e_peer_ap 7 hwsim-wpa3 4 wpa3 sae-only-passphrase || return 1
  e2e_peer_ap 8 hwsim-transition 2 wpa2-wpa3 transition-passphrase || return 1
  e2e_peer_ap 9 hwsim-eap 5 wpa2-eap || return 1
  e2e_peer_ap 10 hwsim-eap3 7 wpa3-eap || return 1
  e2e_peer_ap_line 10 ieee80211n=1 || return 1
  e2e_start_aps || return 1
  e2e_peer_addr 2 192.168.50.1/24 || return 1
  e2e_peer_dhcp 2 192.168.50.10 192.168.50.50 192.168.50.1 192.168.50.53 192.168.50.54 || return 1
  e2e_peer_addr 4 192.168.51.1/24 || return 1
  e2e_peer_addr 5 192.168.52.1/24 || return 1
  e2e_peer_addr 7 192.168.53.1/24 || return 1
  e2e_peer_addr 8 192.168.54.1/24 || return 1
  cat /run/e2e/aps
}

# Soft AP scenarios: wlan0 is the access point under test; wlan1 is a peer
# station, wlan5 a second one (the second line of /run/e2e/peer-station);
# open peer APs on channels 1, 6 and 11 occupy the channels the automatic
# choice must avoid.
e2e_layout_softap() {
  e2e_radios 6 || return 1
  for n in 1 2 3 4 5; do e2e_peer_radio $n || return 1; done
  e2e_peer_ap 2 peer-ch1 1 open || return 1
  e2e_peer_ap 3 peer-ch6 6 open || return 1
  e2e_peer_ap 4 peer-ch11 11 open || return 1
  e2e_start_aps || return 1
  echo "wlan1|$(inpeer cat /sys/class/net/wlan1/address)" >/run/e2e/peer-station
  echo "wlan5|$(inpeer cat /sys/class/net/wlan5/address)" >>/run/e2e/peer-station
  cat /run/e2e/aps /run/e2e/peer-station
}

# e2e_country CC: the regulatory domain of the whole VM (cfg80211 reads the
# database of the wireless-regdb package from the host's /lib/firmware).
# Under the built-in world domain the 5 GHz channels are no-IR and hostapd
# cannot start there. Waits until the kernel reports the country.
e2e_country() {
  local i=0
  iw reg set "$1" || return 1
  until iw reg get | grep -q "^country $1:"; do
    i=$((i + 1))
    if [ $i -gt 50 ]; then echo "the regulatory domain did not become $1:"; iw reg get; return 1; fi
    sleep 0.1
  done
  iw reg get | sed -n "/^country $1:/,/^\$/p"
}

# Soft AP scenarios on 5 GHz: the soft AP layout in the United States
# regulatory domain, where channels 36 and 149 allow an access point.
e2e_layout_softap5g() {
  modprobe cfg80211 || return 1
  e2e_country US || return 1
  e2e_layout_softap
}

# Demo: both roads in one VM. wlan1 is hwsim-wpa2 (channel 6, dnsmasq at
# 192.168.50.1 as in the station layout), wlan3 hwsim-open (channel 1),
# wlan4 hwsim-wpa3 (WPA3-only, channel 4, dnsmasq at 192.168.53.1), wlan2 a
# peer station for the access point that wlan0 becomes.
e2e_layout_demo() {
  e2e_radios 5 || return 1
  for n in 1 2 3 4; do e2e_peer_radio $n || return 1; done
  e2e_peer_ap 1 hwsim-wpa2 6 wpa2 correct-horse-battery || return 1
  e2e_peer_ap 3 hwsim-open 1 open || return 1
  e2e_peer_ap 4 hwsim-wpa3 4 wpa3 sae-only-passphrase || return 1
  e2e_start_aps || return 1
  e2e_peer_addr 1 192.168.50.1/24 || return 1
  e2e_peer_dhcp 1 192.168.50.10 192.168.50.50 192.168.50.1 192.168.50.53 192.168.50.54 || return 1
  e2e_peer_addr 4 192.168.53.1/24 || return 1
  e2e_peer_dhcp 4 192.168.53.10 192.168.53.50 192.168.53.1 192.168.53.53 192.168.53.54 || return 1
  echo "wlan2|$(inpeer cat /sys/class/net/wlan2/address)" >/run/e2e/peer-station
  cat /run/e2e/aps /run/e2e/peer-station
}

# e2e_peer_ap_many N CHANNEL COUNT PREFIX SECRET: wlanN as COUNT WPA2
# access points on one channel (hostapd's bss= sections: one interface per
# BSS, the BSSIDs counted up from the radio's address), named PREFIX-N-K,
# all listed in /run/e2e/aps. Each carries a vendor element of 253 bytes,
# as real access points carry WMM, WPS and vendor elements of a few hundred
# bytes (hostapd's own elements alone come to about 280 bytes of scan
# result an access point): a scan under load hears only 60-85 % of them
# (their probe responses come from hostapd, and the channel's dwell is
# short), and 125 of them already pass 64 KB. A beacon a second: with this many BSSs the 20 TU
# of the other layouts would keep the VM's one CPU busy, and a scan finds
# them by their probe responses anyway.
e2e_peer_ap_many() {
  local n=$1 ch=$2 count=$3 prefix=$4 secret=$5 k=1 base last vendor
  vendor="ddfb001122$(printf '%0496d' 0)"
  e2e_peer_ap "$n" "$prefix-$n-0" "$ch" wpa2 "$secret" || return 1
  e2e_peer_ap_line "$n" beacon_int=1000 "vendor_elements=$vendor" || return 1
  base=$(inpeer cat "/sys/class/net/wlan$n/address")
  last=$((0x${base##*:}))
  while [ $k -lt "$count" ]; do
    printf 'bss=wlan%s_%s\nssid=%s-%s-%s\nwpa=2\nwpa_key_mgmt=WPA-PSK\nrsn_pairwise=CCMP\nwpa_passphrase=%s\nvendor_elements=%s\n' \
      "$n" "$k" "$prefix" "$n" "$k" "$secret" "$vendor" >>"$P/hostapd-wlan$n.conf"
    printf '%s-%s-%s|%s:%02x|%s|%s|wpa2|%s||\n' "$prefix" "$n" "$k" "${base%:*}" $((last + k)) "$ch" \
      $((2407 + 5 * ch)) "$secret" >>/run/e2e/aps
    k=$((k + 1))
  done
}

# A busy area: 270 WPA2 access points, 90 on each of three peer radios
# (channels 1, 6 and 11), so that the Wireless Extensions' scan result
# passes its 64 KB limit (about 530 bytes an access point with its vendor
# element).
e2e_layout_busy() {
  e2e_radios 4 || return 1
  for n in 1 2 3; do e2e_peer_radio $n || return 1; done
  e2e_peer_ap_many 1 1 90 busy crowded-passphrase || return 1
  e2e_peer_ap_many 2 6 90 busy crowded-passphrase || return 1
  e2e_peer_ap_many 3 11 90 busy crowded-passphrase || return 1
  e2e_start_aps || return 1
  wc -l </run/e2e/aps
}

# Connect scenarios: wlan0 against hwsim-wpa2 (channel 6, as in the station
# layout, no DHCP server), which scenarios take down and bring back
# (peerctl.sh ap-down/ap-up), hwsim-full (channel 11, WPA2), which refuses
# every station (max_num_sta=0: hostapd answers the authentication with
# status 17), and hwsim-wpa3 (channel 4, WPA3-only, as in the station
# layout).
e2e_layout_connect() {
  e2e_radios 4 || return 1
  for n in 1 2 3; do e2e_peer_radio $n || return 1; done
  e2e_peer_ap 1 hwsim-wpa2 6 wpa2 correct-horse-battery || return 1
  e2e_peer_ap 2 hwsim-full 11 wpa2 full-house-passphrase || return 1
  e2e_peer_ap_line 2 max_num_sta=0 || return 1
  e2e_peer_ap 3 hwsim-wpa3 4 wpa3 sae-only-passphrase || return 1
  e2e_start_aps || return 1
  cat /run/e2e/aps
}

# 802.1X scenarios: wlan0 against hwsim-eap (channel 6, WPA2-Enterprise:
# wpa_key_mgmt=WPA-EAP, dnsmasq at 192.168.55.1) and hwsim-eap3 (channel 11,
# WPA3-Enterprise: wpa_key_mgmt=WPA-EAP-SHA256 with ieee80211w=2), both
# with hostapd's own EAP server and the certificates of e2e_eap_pki. The
# secret of their lines in /run/e2e/aps is alice's password.
e2e_layout_eap() {
  e2e_eap_pki || return 1
  e2e_radios 3 || return 1
  for n in 1 2; do e2e_peer_radio $n || return 1; done
  e2e_peer_ap 1 hwsim-eap 6 wpa2-eap alice-password-1 || return 1
  e2e_peer_ap 2 hwsim-eap3 11 wpa3-eap alice-password-1 || return 1
  e2e_start_aps || return 1
  e2e_peer_addr 1 192.168.55.1/24 || return 1
  e2e_peer_dhcp 1 192.168.55.10 192.168.55.50 192.168.55.1 192.168.55.53 192.168.55.54 || return 1
  cat /run/e2e/aps
}

# Known networks and the kept supplicant: two networks to switch between, a
# network of two access points whose preferred one (channel 1) is full
# (max_num_sta=0: status 17), and one that the scenario moves to another
# channel after a scan.
e2e_layout_known() {
  e2e_radios 6 || return 1
  for n in 1 2 3 4 5; do e2e_peer_radio $n || return 1; done
  e2e_peer_ap 1 hwsim-wpa2 6 wpa2 correct-horse-battery || return 1
  e2e_peer_ap 2 hwsim-wpa3 4 wpa3 sae-only-passphrase || return 1
  e2e_peer_ap 3 hwsim-multi 1 wpa2 many-aps-passphrase || return 1
  e2e_peer_ap_line 3 max_num_sta=0 || return 1
  e2e_peer_ap 4 hwsim-multi 11 wpa2 many-aps-passphrase || return 1
  e2e_peer_ap 5 hwsim-moving 9 wpa2 moving-passphrase || return 1
  e2e_start_aps || return 1
  cat /run/e2e/aps
}

# Wi-Fi 7: every radio MLO-capable (mac80211_hwsim mlo=1, a 6.12 kernel's
# module; 6.1's has no such option and the layout fails), where cfg80211
# refuses every Wireless Extensions request. wlan0 against hwsim-wpa2
# (channel 6, the station layout's passphrase) and hwsim-open (channel 1).
e2e_layout_mlo() {
  e2e_radios 3 mlo=1 || return 1
  for n in 1 2; do e2e_peer_radio $n || return 1; done
  e2e_peer_ap 1 hwsim-wpa2 6 wpa2 correct-horse-battery || return 1
  e2e_peer_ap 2 hwsim-open 1 open || return 1
  e2e_start_aps || return 1
  iw phy "$(cat /sys/class/net/wlan0/phy80211/name)" info | grep -iE 'EHT|MLO|MLD' | sort -u | head -n 20
  cat /run/e2e/aps
}

# Stops what the library started (found by exact command name, in this VM
# only), and puts wlan0 back as after boot: no address, no route,
# disconnected, station mode, down. The peer station leaves too.
e2e_reset_station() {
  local pids i
  pids=$(grep -sHx -E 'wpa_supplicant|hostapd|dnsmasq|udhcpc' /proc/[0-9]*/comm | cut -d/ -f3)
  if [ -n "$pids" ]; then
    kill $pids 2>/dev/null
    i=0
    while [ $i -lt 30 ] && kill -0 $pids 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
    kill -9 $pids 2>/dev/null
  fi
  for f in "$P"/sta-*.pid; do
    [ -e "$f" ] || continue
    f=${f##*/sta-}
    "$E2E_PEERCTL" leave "${f%.pid}"
  done
  for f in "$P"/ap-down-*; do
    [ -e "$f" ] || continue
    e2e_ap_up "${f##*/ap-down-}" || echo "peer AP ${f##*/ap-down-} did not come back"
  done
  iw dev wlan0 disconnect 2>/dev/null
  ip addr flush dev wlan0
  ip route flush dev wlan0
  ip link set wlan0 down
  iw dev wlan0 set type managed 2>/dev/null
  rm -f /tmp/wpa_supplicant.conf /tmp/hostapd.conf /tmp/dnsmasq.conf /var/lib/misc/dnsmasq.leases
  [ -f /run/e2e/resolv.conf.orig ] || cp /etc/resolv.conf /run/e2e/resolv.conf.orig 2>/dev/null || : >/run/e2e/resolv.conf.orig
  cp /run/e2e/resolv.conf.orig /etc/resolv.conf
}

# e2e_run_demo SCRIPT TRANSCRIPT: runs SCRIPT's commands one by one as root
# in the VM (cwd /tmp; PATH has the installed library's bin folder and the
# scenario programs first, and "peer" runs peerctl.sh). Blank lines are skipped, "#" lines are copied as
# they are, a line ending in "\" continues on the next. Each command is
# written as "$ COMMAND", followed by its output and, when not 0, "[exit N]".
# Output goes to a file opened for appending, never a pipe: a daemon that a
# command leaves in the background keeps writing there, and what it writes
# later shows under the command during which it was written. A command is
# stopped after E2E_DEMO_TIMEOUT seconds.
e2e_run_demo() {
  local script=$1 out=$2 line cmd="" rc log=/run/e2e/demo.out size
  mkdir -p /run/e2e/demo-bin
  ln -sf "$E2E_PEERCTL" /run/e2e/demo-bin/peer
  export PATH="$E2E_STAGE/bin:$E2E_STAGE/sbin:$E2E_BIN:/run/e2e/demo-bin:$PATH"
  : >"$out"
  : >"$log"
  [ -r "$script" ] || { echo "demo script $script not readable" >>"$out"; return 1; }
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in *\\) cmd="$cmd${line%\\}"; continue ;; esac
    cmd="$cmd$line"
    case $cmd in
      "") ;;
      \#*) echo "$cmd" >>"$out" ;;
      *)
        echo "\$ $cmd" >>"$out"
        size=$(stat -c %s "$log")
        (cd /tmp && timeout -k 5 "${E2E_DEMO_TIMEOUT:-120}" sh -c "$cmd") </dev/null >>"$log" 2>&1
        rc=$?
        tail -c +$((size + 1)) "$log" >>"$out"
        [ $rc = 0 ] || echo "[exit $rc]" >>"$out"
        ;;
    esac
    cmd=""
  done <"$script"
}
