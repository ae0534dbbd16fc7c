/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The two WEP scenarios: join through the library's own key and ESSID
 * commands (no daemon), check the link with iw, and prove the key by
 * traffic: open-system WEP associates even with a wrong key, so only a
 * ping through the peer AP shows that the right key was stored. */
#include "e2e.h"

/* How often the kernel has logged that the radio's authentication with
 * bssid timed out. */
static int auth_timeouts(const char *bssid)
{
    char out[64];
    e2e_sh(out, sizeof out, "dmesg | grep -c 'authentication with %s timed out'", bssid);
    return atoi(out);
}

static int wep_scenario(const char *name, const char *ssid, T_WIFI_SECURITY mode, const char *key,
                        const char *local_addr)
{
    const struct e2e_ap *ap;
    struct e2e_link link;
    T_WIFI_INFO st;
    const char *text;
    long mark;
    int rc, timeouts;

    e2e_begin(name);
    ap = e2e_ap_by_ssid(ssid);
    REQUIRE(ap != NULL && ap->address[0], "no %s with an address in the layout", ssid);
    e2e_init_library();

    mark = e2e_output_mark();
    timeouts = auth_timeouts(ap->bssid);
    rc = e2e_connect(ssid, mode, key);
    if (rc != 0 && auth_timeouts(ap->bssid) > timeouts) {
        /* Under emulation the peer's hostapd, which answers authentication
         * in user space, can miss all three of mac80211's 100 ms auth
         * retries (shared-key authentication takes two round trips); the
         * kernel then gives up. One more attempt, told in the log. */
        e2e_note("the kernel's authentication with %s timed out; one more attempt", ap->bssid);
        mark = e2e_output_mark();
        rc = e2e_connect(ssid, mode, key);
    }
    REQUIRE(rc == 0, "wifi_connect_ap returned %d", rc);
    text = e2e_output_since(mark);
    CHECK(strstr(text, "[WiFi] WEP successful...") != NULL, "no \"[WiFi] WEP successful...\" line");
    CHECK(strstr(text, "connection successful!") != NULL, "no \"connection successful!\" line");
    CHECK(e2e_count_processes("wpa_supplicant") == 0, "a supplicant runs on the WEP path");

    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(link.bssid, ap->bssid) == 0, "iw shows %s, not %s's %s", link.bssid, ssid, ap->bssid);
    REQUIRE(wifi_get_status(&st) == 0, "wifi_get_status failed");
    CHECK(st.isConnect == 1 && strcmp(st.ssid, ssid) == 0 && strcmp(e2e_mac(st.ap_mac_addr), ap->bssid) == 0,
          "status: isConnect %d ssid \"%s\" bssid %s", st.isConnect, st.ssid, e2e_mac(st.ap_mac_addr));

    CHECK(e2e_sh(NULL, 0, "ip addr add %s/24 dev wlan0", local_addr) == 0, "cannot add %s", local_addr);
    CHECK(e2e_sh(NULL, 0, "busybox ping -c 3 -w 10 %s", ap->address) == 0,
          "no traffic through %s with the stored key (ping %s)", ssid, ap->address);
    return e2e_end();
}
