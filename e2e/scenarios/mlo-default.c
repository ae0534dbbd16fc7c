/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The default backend choice on a Wi-Fi 7 radio (mac80211_hwsim mlo=1 on a
 * 6.12 kernel), where cfg80211 answers no Wireless Extensions request: with
 * WIFI_API_BACKEND unset, discovery must pick nl80211, and scan, a WPA2 join
 * by wifi_connect_ap and by wifi_connect, the link status and the
 * disconnect must work there. The harness runs this layout's scenarios
 * under strace and fails one that makes a Wireless Extensions request. The
 * scenario clears WIFI_API_BACKEND itself: its subject is the default
 * choice, whatever backend the rest of the run forces. */
#include "e2e.h"

/* wifi_get_status against iw: associated with ap, the same BSSID, SSID and
 * frequency. */
static void status_matches(const struct e2e_ap *ap, const char *after)
{
    T_WIFI_INFO st;
    struct e2e_link link;
    memset(&st, 0x5a, sizeof st);
    CHECK(wifi_get_status(&st) == 0, "wifi_get_status failed after %s", after);
    CHECK(wifi_check_associated() == 1, "wifi_check_associated is not 1 after %s", after);
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected after %s", after);
    CHECK(strcmp(link.bssid, ap->bssid) == 0, "iw's BSSID %s is not the peer's %s", link.bssid, ap->bssid);
    CHECK(st.isConnect == 1, "the status record says isConnect %d after %s", st.isConnect, after);
    CHECK(strcmp(st.ssid, ap->ssid) == 0, "the status record's SSID \"%.32s\", the peer's \"%s\"", st.ssid, ap->ssid);
    CHECK(strcmp(e2e_mac(st.ap_mac_addr), link.bssid) == 0, "the status record's BSSID %s, iw says %s",
          e2e_mac(st.ap_mac_addr), link.bssid);
    CHECK(st.channel == ap->channel, "the status record's channel %d, the peer's %d", st.channel, ap->channel);
}

/* wifi_disconnect ends the supplicant and the link. */
static void leave(const char *after)
{
    T_WIFI_INFO st;
    int i;
    CHECK(wifi_disconnect() == 0, "wifi_disconnect failed after %s", after);
    for (i = 0; i < 30 && e2e_count_processes("wpa_supplicant") > 0; i++)
        usleep(100000);
    CHECK(e2e_count_processes("wpa_supplicant") == 0, "wpa_supplicant still runs after wifi_disconnect");
    CHECK(e2e_wait_link(0, 3.0), "iw still shows wlan0 connected after wifi_disconnect");
    CHECK(wifi_get_status(&st) == 0 && st.isConnect == 0 && wifi_check_associated() == 0,
          "the status still says associated after wifi_disconnect");
}

int main(void)
{
    const struct e2e_ap *wpa2, *open_ap;
    T_WIFI_INFO *list = NULL, ap;
    T_WIFI_CONNECT_RESULT r;
    struct e2e_link link;
    int n = 0, i, attempt, seen_wpa2 = 0, seen_open = 0, rc;

    e2e_begin("mlo-default");
    wpa2 = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(wpa2 != NULL, "no hwsim-wpa2 in the layout");
    open_ap = e2e_ap_by_ssid("hwsim-open");
    REQUIRE(open_ap != NULL, "no hwsim-open in the layout");
    unsetenv("WIFI_API_BACKEND");
    e2e_init_library();
    REQUIRE(strcmp(wifi_api_backend(), "nl80211") == 0, "the default choice gave \"%s\" on an MLO radio",
            wifi_api_backend());
    CHECK(strcmp(g_wifi_dev, "wlan0") == 0, "g_wifi_dev is \"%s\"", g_wifi_dev);

    /* A scan dwells some tens of ms per channel: up to three, until both
     * peers are in one. */
    for (attempt = 0; attempt < 3 && !(seen_wpa2 && seen_open); attempt++) {
        rc = wifi_scan(&list, &n);
        CHECK(rc == 0 && list != NULL && n > 0, "wifi_scan returned %d with %d records", rc, n);
        for (i = 0; rc == 0 && list != NULL && i < n; i++) {
            const struct e2e_ap *want = NULL;
            if (strcmp(e2e_mac(list[i].ap_mac_addr), wpa2->bssid) == 0)
                want = wpa2;
            else if (strcmp(e2e_mac(list[i].ap_mac_addr), open_ap->bssid) == 0)
                want = open_ap;
            if (want == NULL)
                continue;
            CHECK(strcmp(list[i].ssid, want->ssid) == 0 && list[i].channel == want->channel,
                  "scan record %s: \"%.32s\" on channel %d, the peer runs \"%s\" on %d", want->bssid,
                  list[i].ssid, list[i].channel, want->ssid, want->channel);
            CHECK(list[i].security_mode == (want == wpa2 ? WIFI_SECURITY_WPA : WIFI_SECURITY_OPEN),
                  "scan record %s has security %d", want->bssid, (int)list[i].security_mode);
            if (want == wpa2)
                seen_wpa2 = 1;
            else
                seen_open = 1;
        }
    }
    CHECK(seen_wpa2 && seen_open, "three scans did not show both peers (hwsim-wpa2 %d, hwsim-open %d)", seen_wpa2,
          seen_open);

    /* The supplicant road of wifi_connect_ap. */
    REQUIRE(e2e_connect(wpa2->ssid, WIFI_SECURITY_WPA, wpa2->secret) == 0, "wifi_connect_ap did not return 0");
    status_matches(wpa2, "wifi_connect_ap");
    leave("wifi_connect_ap");

    /* The event-driven wifi_connect. */
    memset(&ap, 0, sizeof ap);
    wifi_set_ssid(&ap, wpa2->ssid);
    wifi_set_security_mode(&ap, WIFI_SECURITY_WPA);
    wifi_set_password(&ap, wpa2->secret);
    memset(&r, 0x5a, sizeof r);
    rc = wifi_connect(&ap, 30000, &r);
    e2e_note("wifi_connect returned %d: reason %d bssid %s freq %d", rc, (int)r.reason, e2e_mac(r.bssid), r.freq_mhz);
    REQUIRE(rc == 0 && r.reason == WIFI_REASON_NONE, "wifi_connect returned %d, reason %d", rc, (int)r.reason);
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected after wifi_connect");
    CHECK(strcmp(e2e_mac(r.bssid), link.bssid) == 0 && r.freq_mhz == link.freq_mhz,
          "the result names %s on %d MHz, iw %s on %d", e2e_mac(r.bssid), r.freq_mhz, link.bssid, link.freq_mhz);
    status_matches(wpa2, "wifi_connect");
    leave("wifi_connect");
    return e2e_end();
}
