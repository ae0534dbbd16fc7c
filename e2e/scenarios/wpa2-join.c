/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WPA2-PSK join on a real radio: wifi_connect_ap returns 0 once the real
 * wpa_supplicant has completed the handshake with the peer's hostapd; the
 * link status agrees with iw; the supplicant's file is private. */
#include "e2e.h"

/* Joins hwsim-wpa2 once with the layout's own secret, then compares several accounts of that one
   link: the library's printed lines, the access point's station list, iw's view and the library's
   status record. The output mark is taken before the join, so the search for the success line
   covers only what this join printed. The link and status are both read under REQUIRE before the
   field-by-field checks, because those compare one record against the other. */
int main(void)
{
    const struct e2e_ap *ap;
    struct e2e_link link;
    T_WIFI_INFO st;
    char out[8192], want[64];
    long mark;

    e2e_begin("wpa2-join");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();

    mark = e2e_output_mark();
    REQUIRE(e2e_connect(ap->ssid, WIFI_SECURITY_WPA, ap->secret) == 0, "wifi_connect_ap did not return 0");
    CHECK(strstr(e2e_output_since(mark), "wpa connected success") != NULL, "no \"wpa connected success\" line");
    CHECK(e2e_file_mode("/tmp/wpa_supplicant.conf") == 0600, "/tmp/wpa_supplicant.conf has mode %o",
          e2e_file_mode("/tmp/wpa_supplicant.conf"));

    /* The access point's own account: wlan0 authorized (handshake done). */
    e2e_sh(out, sizeof out, "hostapd_cli -p /run/e2e/peer/hostapd -i wlan2 all_sta");
    snprintf(want, sizeof want, "02:00:00:00:00:00");
    CHECK(strstr(out, want) && strstr(out, "[AUTHORIZED]"), "hostapd does not list wlan0 as authorized");

    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    REQUIRE(wifi_get_status(&st) == 0, "wifi_get_status failed");
    e2e_note("status: isConnect %d ssid \"%s\" bssid %s channel %d freq %.4f signal %d dBm %d bars",
             st.isConnect, st.ssid, e2e_mac(st.ap_mac_addr), st.channel, st.freq, st.signal_value,
             st.signal_level);
    CHECK(st.isConnect == 1, "isConnect is %d", st.isConnect);
    CHECK(strcmp(st.ssid, link.ssid) == 0, "ssid \"%s\", iw says \"%s\"", st.ssid, link.ssid);
    CHECK(strcmp(e2e_mac(st.ap_mac_addr), link.bssid) == 0, "BSSID %s, iw says %s", e2e_mac(st.ap_mac_addr),
          link.bssid);
    CHECK(strcmp(link.bssid, ap->bssid) == 0, "iw's BSSID %s is not the peer's %s", link.bssid, ap->bssid);
    /* The frequency is a fraction in GHz, so 2.437 times 1000 may come out slightly below 2437;
       adding 0.5 before the cast makes it round to 2437 instead of truncating to 2436. */
    CHECK((int)(st.freq * 1000 + 0.5) == link.freq_mhz, "freq %.4f GHz, iw says %d MHz", st.freq, link.freq_mhz);
    CHECK(st.channel == ap->channel, "channel %d, the peer runs %d", st.channel, ap->channel);
    e2e_sh(out, sizeof out, "iw dev wlan0 link | sed -n 's/^\\tsignal: \\(-[0-9]*\\) dBm/\\1/p'");
    /* atoi gives 0 for text without a number, so the first test keeps a missing signal line from
       matching a signal_value of 0. */
    CHECK(atoi(out) != 0 && st.signal_value == atoi(out), "signal %d dBm, iw says %s", st.signal_value, out);
    CHECK(st.signal_level == 4, "%d bars at %d dBm", st.signal_level, st.signal_value);
    CHECK(wifi_check_associated() == 1, "wifi_check_associated does not say associated");
    return e2e_end();
}
