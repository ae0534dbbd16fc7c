#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the seed corpora of the text and argument-vector fuzz targets
under fuzz/corpus/: dotted addresses (ip_addr), /proc/net/route tables
(route), resolv.conf files (resolv), /proc/net/dev lines (ifname), the
supplicant's and hostapd's control socket datagrams (ctrl_events,
hostapd_ctrl) and the
argument vectors of the two command engines (iwconfig, ifconfig; words
separated by NUL bytes, argv[0] first).

The route and dev lines follow what the 6.1 kernel prints (the route lines
padded to 127 characters); the rest are the forms the readers and the
engines document, plus a few malformed ones near their edges. The output is
deterministic: run it again after changing a case.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")


def write(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def argv(*words):
    return "\0".join(words)


ROUTE_HEADER = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT"


def route_line(iface, dest, gw, flags, mask):
    line = "%s\t%s\t%s\t%s\t0\t0\t0\t%s\t0\t0\t0" % (iface, dest, gw, flags, mask)
    return line.ljust(127) + "\n"


def main():
    # Supplicant control socket datagrams (first byte: 0 event line, 1
    # STATUS reply, 2 an SSID for the SCAN_RESULTS lookup): the lines the
    # real wpa_supplicant 2.10 sent, and some cut short.
    for i, line in enumerate([
            "<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:01:00 completed [id=0 id_str=]",
            "<3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:01:00 reason=3 locally_generated=1",
            "<3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:01:00 reason=15",
            '<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid="hwsim-wpa2" auth_failures=1 duration=10 reason=WRONG_KEY',
            "<3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:01:00 auth_type=3 auth_transaction=2 status_code=1",
            "<3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:01:00 auth_type=0 auth_transaction=2 status_code=17",
            "<3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:01:00 status_code=12",
            "<3>CTRL-EVENT-NETWORK-NOT-FOUND",
            "<3>CTRL-EVENT-SCAN-STARTED ",
            "<3>SME: Trying to authenticate with 02:00:00:00:01:00 (SSID='hwsim-wpa2' freq=2437 MHz)",
            "<3>Trying to associate with 02:00:00:00:01:00 (SSID='hwsim-wpa2' freq=2437 MHz)",
            "<3>CTRL-EVENT-TERMINATING",
            "<3>CTRL-EVENT-AUTH-REJ",
            '<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid="x\\" reason=WRONG_KEY" reason=CONN_FAILED',
            # 802.1X, as the supplicant 2.10 sent them against hostapd's EAP server.
            "<3>CTRL-EVENT-EAP-STARTED EAP authentication started",
            "<3>CTRL-EVENT-EAP-SUCCESS EAP authentication completed successfully",
            "<3>CTRL-EVENT-EAP-FAILURE EAP authentication failed",
            '<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid="hwsim-eap" auth_failures=1 duration=10 reason=AUTH_FAILED',
            "<3>CTRL-EVENT-EAP-TLS-CERT-ERROR reason=1 depth=1 subject='/O=wifi-e2e/CN=wifi-e2e CA' "
            "err='self-signed certificate in certificate chain'",
            "<3>CTRL-EVENT-EAP-TLS-CERT-ERROR reason=9 depth=0 subject='/O=wifi-e2e/CN=radius.wifi-e2e.test' "
            "err='Domain suffix mismatch'",
            "<3>CTRL-EVENT-EAP-TLS-CERT-ERROR reason=1 depth=0 subject='/CN=a' err=' reason=3 depth=2 err='x'",
    ]):
        write("ctrl_events", "event-%02d" % i, "\0" + line)
    write("ctrl_events", "status-completed",
          "\1bssid=02:00:00:00:01:00\nfreq=2437\nssid=hwsim-wpa2\nid=0\nmode=station\nwifi_generation=4\n"
          "pairwise_cipher=CCMP\ngroup_cipher=CCMP\nkey_mgmt=WPA2-PSK\nwpa_state=COMPLETED\n"
          "address=02:00:00:00:00:00\nuuid=5d5ba1e4-2bd5-5a70-9bd0-28a9b2fbd5ef\n")
    write("ctrl_events", "status-scanning", "\1wpa_state=SCANNING\naddress=02:00:00:00:00:00\n")
    write("ctrl_events", "status-eap",
          "\1bssid=02:00:00:00:01:00\nfreq=2437\nssid=hwsim-eap\nkey_mgmt=WPA2/IEEE 802.1X/EAP\n"
          "wpa_state=COMPLETED\nSupplicant PAE state=AUTHENTICATED\nEAP state=SUCCESS\n")
    write("ctrl_events", "status-eap-sha256",
          "\1bssid=02:00:00:00:02:00\nfreq=2462\nssid=hwsim-eap3\nkey_mgmt=WPA2-EAP-SHA256\npmf=2\n"
          "wpa_state=COMPLETED\n")
    write("ctrl_events", "ssid-escapes", "\2a \"b\\c\td\x01\xff")

    # hostapd's control socket: event lines (first byte even) and STA-FIRST /
    # STA-NEXT replies (odd), as hostapd 2.10 sends them on virtual radios.
    for i, line in enumerate([
            "<3>AP-STA-CONNECTED 02:00:00:00:01:00",
            "<3>AP-STA-DISCONNECTED 02:00:00:00:01:00",
            "<3>AP-STA-CONNECTED 02:00:00:00:01:00 auth_alg=open",
            "<3>AP-STA-CONNECTED wlan0 02:00:00:00:01:00",
            "<3>AP-STA-POLL-OK 02:00:00:00:01:00",
            "<3>AP-STA-CONNECTED 02:00:00:00:01",
            "<3>EAPOL-4WAY-HS-COMPLETED 02:00:00:00:01:00",
            "<3>CTRL-EVENT-TERMINATING",
            "AP-STA-DISCONNECTED 02:AB:cd:00:01:00",
    ]):
        write("hostapd_ctrl", "event-%02d" % i, "\0" + line)
    write("hostapd_ctrl", "sta-wpa2",
          "\1" "02:00:00:00:01:00\nflags=[AUTH][ASSOC][AUTHORIZED]\naid=1\ncapability=0x421\nlisten_interval=5\n"
          "supported_rates=82 84 8b 96 0c 12 18 24 30 48 60 6c\ntimeout_next=NULLFUNC POLL\n"
          "dot11RSNAStatsSTAAddress=02:00:00:00:01:00\ndot11RSNAStatsVersion=1\nrx_packets=14\ntx_packets=10\n"
          "rx_bytes=1582\ntx_bytes=1204\ninactive_msec=640\nsignal=-30\nrx_rate_info=10\ntx_rate_info=10\n"
          "connected_time=3\n")
    write("hostapd_ctrl", "sta-empty", "\1")
    write("hostapd_ctrl", "sta-fail", "\1FAIL\n")
    write("hostapd_ctrl", "sta-no-newline", "\1" "02:00:00:00:01:00")

    # Dotted addresses.
    for i, text in enumerate([
            "192.168.50.1", "0.0.0.0", "255.255.255.255", "010.001.000.255", "000000001.1.1.1",
            "1.2.3.256", "1.2.3", "1..2.3", "1.2.3.4.5", " 1.2.3.4", "1.2.3.4x", "1.2.3.", ".1.2.3",
            "99999999.1.1.1", "1.2.3.4\n", "-1.2.3.4"]):
        write("ip_addr", "addr-%02d" % i, text)

    # Route tables: the kernel's header and padded lines.
    header = ROUTE_HEADER.ljust(127) + "\n"
    write("route", "lo-default",
          header + route_line("lo", "00000000", "0132A8C0", "0003", "00000000")
          + route_line("lo", "0032A8C0", "00000000", "0001", "00FFFFFF"))
    write("route", "other-iface-first",
          header + route_line("eth0", "00000000", "010200C0", "0003", "00000000")
          + route_line("lo", "00000000", "FE01A8C0", "0003", "00000000"))
    write("route", "two-defaults",
          header + route_line("lo", "00000000", "0101A8C0", "0003", "00000000")
          + route_line("lo", "00000000", "0201A8C0", "0003", "00000000"))
    write("route", "no-newline-short-column",
          header + "lo\t00000000\t12\n" + "lo\t00000000\t0A000001")
    write("route", "prefix-names", header + route_line("lo0", "00000000", "0100000A", "0003", "00000000")
          + route_line("l", "00000000", "0200000A", "0003", "00000000"))
    write("route", "header-only", header)

    # resolv.conf files.
    write("resolv", "two-servers", "# generated\nsearch lan\nnameserver 192.168.50.53\nnameserver 192.168.50.54\n")
    write("resolv", "ipv6-first-crlf", "nameserver ::1\r\nnameserver 10.0.0.1 # local\r\nnameserver 10.0.0.2\r\n")
    write("resolv", "comments-tabs", "nameserver\t1.1.1.1;x\n; nameserver 2.2.2.2\nnameserver 9.9.9.9")
    write("resolv", "three-and-junk", "nameserver 1.2.3.4\nnameserver 300.1.1.1\nnameserver 5.6.7.8\n"
          "nameserver 9.9.9.9\noptions ndots:1\n")
    write("resolv", "long-line", "nameserver " + "1" * 600 + "\nnameserver 4.4.4.4\n")

    # /proc/net/dev lines, after a byte choosing the name buffer size.
    dev = [
        (18, "  wlan0: 1234 5 0 0 0 0 0 0 5678 9 0 0 0 0 0 0\n"),
        (18, "    lo:       0       0    0    0    0     0          0         0\n"),
        (18, "eth0:1: 0 0 0\n"),
        (17, "verylongname12345: 0 0"),
        (6, "  wlan0: 1"),
        (5, "  wlan0: 1"),
        (18, "no colon here\n"),
        (18, " \t\v\f\r:\n"),
        (0, "eth0: 1"),
    ]
    for i, (size, line) in enumerate(dev):
        write("ifname", "line-%02d" % i, bytes([size + 1]) + line.encode())

    # The wireless configuration command.
    iw = [
        argv("iwconfig"),
        argv("iwconfig", "wlan0"),
        argv("iwconfig", "eth0"),
        argv("iwconfig", "nosuch0"),
        argv("iwconfig", "-h"),
        argv("iwconfig", "--version"),
        argv("iwconfig", "--", "-x", "essid", "a"),
        argv("iwconfig", "wlan0", "essid", "open-net"),
        argv("iwconfig", "wlan0", "essid", "--", "any"),
        argv("iwconfig", "wlan0", "essid", "off"),
        argv("iwconfig", "wlan0", "essid", "a\\x5cb", "[2]"),
        argv("iwconfig", "wlan0", "key", "[1]", "s:abcde", "open"),
        argv("iwconfig", "wlan0", "key", "1234-5678-90", "restricted", "[2]"),
        argv("iwconfig", "wlan0", "key", "off"),
        argv("iwconfig", "wlan0", "enc", "on", "temporary"),
        argv("iwconfig", "wlan0", "mode", "managed", "channel", "6", "rate", "54M", "auto"),
        argv("iwconfig", "wlan0", "mode", "3"),
        argv("iwconfig", "wlan0", "freq", "2.437G", "fixed"),
        argv("iwconfig", "wlan0", "channel", "auto"),
        argv("iwconfig", "wlan0", "bit", "fixed", "unicast"),
        argv("iwconfig", "wlan0", "txpower", "20dBm", "rts", "off", "frag", "2346"),
        argv("iwconfig", "wlan0", "txpower", "30mW", "fixed"),
        argv("iwconfig", "wlan0", "power", "period", "1", "timeout", "300u", "all"),
        argv("iwconfig", "wlan0", "power", "min", "max", "1"),
        argv("iwconfig", "wlan0", "retry", "limit", "7", "ap", "02:00:00:00:01:00"),
        argv("iwconfig", "wlan0", "ap", "off"),
        argv("iwconfig", "wlan0", "nickname", "box", "nwid", "off", "sens", "-80"),
        argv("iwconfig", "wlan0", "modulation", "11g", "commit"),
        argv("iwconfig", "wlan0", "e", "x"),
        argv("iwconfig", "wlan0", "r", "1"),
        argv("iwconfig", "wlan0", "unknown", "1"),
        argv("iwconfig", "wlan0", "essid"),
    ]
    for i, words in enumerate(iw):
        write("iwconfig", "argv-%02d" % i, words)

    # The interface configuration command.
    ifc = [
        argv("ifconfig", "wlan0", "up"),
        argv("ifconfig", "wlan0", "0.0.0.0", "down"),
        argv("ifconfig", "eth0", "10.1.2.3", "netmask", "255.255.255.0", "broadcast", "10.1.2.255"),
        argv("ifconfig", "eth0", "mtu", "1400", "metric", "1", "txqueuelen", "500"),
        argv("ifconfig", "eth0", "-arp", "promisc", "-promisc", "allmulti", "-allmulti", "multicast",
             "dynamic", "trailers", "-trailers", "arp"),
        argv("ifconfig", "eth0", "pointopoint", "10.0.0.2", "dstaddr", "10.0.0.3", "-pointopoint"),
        argv("ifconfig", "eth0:1", "10.9.9.9"),
        argv("ifconfig", "eth0:1-", "10.9.9.8"),
        argv("ifconfig", "eth0", "localhost"),
        argv("ifconfig", "eth0", "default", "-broadcast"),
        argv("ifconfig", "eth0", "netmask", "255.0.0.0", "netmask", "255.0.0.0"),
        argv("ifconfig", "eth0", "mtu"),
        argv("ifconfig", "lo"),
        argv("ifconfig", "nosuch0", "up"),
        argv("ifconfig", "eth0", "-up", "-down", "-mtu", "1"),
        argv("ifconfig", "eth0", "0x0a000001", "mtu", "0x500"),
    ]
    for i, words in enumerate(ifc):
        write("ifconfig", "argv-%02d" % i, words)


if __name__ == "__main__":
    main()
