/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A WEP join, failed or not, leaves nothing that breaks the WPA2 join after
 * it. The ESSID road stores its ESSID and keys in cfg80211 through the
 * wireless extensions, and cfg80211 joins that ESSID again at every
 * interface up, in competition with the supplicant; each connect therefore
 * starts by setting the ESSID off and removing the keys.
 *
 * Plain WPA2 joins first, for comparison: one with no scan before it, one
 * right after a scan (the supplicant then finds the network in the
 * kernel's fresh scan results). Then two rounds of a failed WEP join to a
 * network that is not in range, each followed by a WPA2 join to hwsim-wpa2
 * that must succeed (iw shows the link), then a successful WEP join to
 * hwsim-wep followed by a WPA2 join. Every join's time goes into the log; no
 * check is on a time. At the end a failed WEP join and wifi_disconnect: the
 * kernel must then report no ESSID and iw no link. */
#include "e2e.h"

#define WEP_KEY "0a1b2c3d4e"

/* The ESSID the kernel reports for wlan0 now ("" when none is set). */
static const char *kernel_essid(void)
{
    static T_WIFI_INFO st;
    if (wifi_get_status(&st) != 0)
        return "(status failed)";
    return st.ssid;
}

/* The ESSID a failed WEP join leaves in the kernel: the name itself through
 * the Wireless Extensions (cfg80211 stores it and reports it unassociated);
 * none through nl80211, whose connect request stores nothing once it has
 * failed. */
static const char *stored_after_failed_join(void)
{
    return strcmp(wifi_api_backend(), "wext") == 0 ? "no-such-network" : "";
}

/* A WPA2 join to hwsim-wpa2, checked with iw; its time in seconds. */
static double wpa2_join(const struct e2e_ap *ap, const char *after)
{
    struct e2e_link link;
    double t0 = e2e_now(), secs;
    long mark = e2e_output_mark();
    int rc = e2e_connect(ap->ssid, WIFI_SECURITY_WPA, ap->secret);

    secs = e2e_now() - t0;
    e2e_note("WPA2 join after %s: %d in %.1f s", after, rc, secs);
    CHECK(rc == 0, "the WPA2 join after %s returned %d after %.1f s", after, rc, secs);
    CHECK(strstr(e2e_output_since(mark), "wpa connected success") != NULL,
          "no \"wpa connected success\" line after %s", after);
    if (e2e_iw_link(&link) != 0 || !link.connected) {
        CHECK(0, "iw does not show wlan0 connected after the WPA2 join after %s", after);
    } else {
        CHECK(strcmp(link.bssid, ap->bssid) == 0 && strcmp(link.ssid, ap->ssid) == 0,
              "iw shows %s \"%s\", not hwsim-wpa2's %s, after %s", link.bssid, link.ssid, ap->bssid, after);
    }
    return secs;
}

int main(void)
{
    const struct e2e_ap *wpa2, *wep;
    struct e2e_ap wpa2_copy, wep_copy;
    double plain, scanned, after_failed[2], after_wep, t0;
    T_WIFI_INFO *list;
    int round, rc, count;
    long mark;

    e2e_begin("wep-then-wpa2");
    wpa2 = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(wpa2 != NULL, "no hwsim-wpa2 in the layout");
    wpa2_copy = *wpa2;
    wep = e2e_ap_by_ssid("hwsim-wep");
    REQUIRE(wep != NULL, "no hwsim-wep in the layout");
    wep_copy = *wep;
    REQUIRE(e2e_ap_by_ssid("no-such-network") == NULL, "the layout serves no-such-network");
    e2e_init_library();

    plain = wpa2_join(&wpa2_copy, "nothing");
    CHECK(wifi_disconnect() == 0, "wifi_disconnect after the plain join failed");
    t0 = e2e_now();
    rc = wifi_scan(&list, &count);
    e2e_note("wifi_scan: %d, %d access points in %.1f s", rc, count, e2e_now() - t0);
    CHECK(rc == 0 && count > 0, "wifi_scan returned %d with %d access points", rc, count);
    scanned = wpa2_join(&wpa2_copy, "a scan");

    for (round = 0; round < 2; round++) {
        mark = e2e_output_mark();
        rc = e2e_connect("no-such-network", WIFI_SECURITY_WEP_PSK, WEP_KEY);
        CHECK(rc == -1, "round %d: the WEP join to no-such-network returned %d", round + 1, rc);
        CHECK(strstr(e2e_output_since(mark), "connect ap(no-such-network) fail!") != NULL,
              "round %d: no \"connect ap(no-such-network) fail!\" line", round + 1);
        /* Through the Wireless Extensions the kernel keeps the ESSID the
         * failed join set: the condition the next connect must clear. */
        CHECK(strcmp(kernel_essid(), stored_after_failed_join()) == 0,
              "round %d: the kernel reports ESSID \"%s\" after the failed WEP join", round + 1, kernel_essid());
        after_failed[round] = wpa2_join(&wpa2_copy, round == 0 ? "failed WEP join 1" : "failed WEP join 2");
    }

    rc = e2e_connect(wep_copy.ssid, WIFI_SECURITY_WEP_PSK, "0A1B2C3D4E");
    if (rc != 0) {
        /* Under emulation the peer's hostapd can miss the kernel's
         * authentication retries (see wep.h); one more attempt. */
        e2e_note("the WEP join to %s failed; one more attempt", wep_copy.ssid);
        rc = e2e_connect(wep_copy.ssid, WIFI_SECURITY_WEP_PSK, "0A1B2C3D4E");
    }
    REQUIRE(rc == 0, "the WEP join to %s returned %d", wep_copy.ssid, rc);
    REQUIRE(e2e_wait_link(1, 1.0), "iw does not show wlan0 connected after the WEP join");
    after_wep = wpa2_join(&wpa2_copy, "a WEP join");

    /* wifi_disconnect alone clears what a failed WEP join left. */
    rc = e2e_connect("no-such-network", WIFI_SECURITY_WEP_PSK, WEP_KEY);
    CHECK(rc == -1, "the last WEP join to no-such-network returned %d", rc);
    CHECK(strcmp(kernel_essid(), stored_after_failed_join()) == 0,
          "the kernel reports ESSID \"%s\" after the failed WEP join", kernel_essid());
    rc = wifi_disconnect();
    CHECK(rc == 0, "wifi_disconnect returned %d", rc);
    CHECK(kernel_essid()[0] == '\0', "the kernel reports ESSID \"%s\" after wifi_disconnect", kernel_essid());
    CHECK(e2e_wait_link(0, 1.0), "iw shows wlan0 connected after wifi_disconnect");

    e2e_note("figures: WPA2 join %.1f s with no scan before, %.1f s right after a scan, %.1f s and %.1f s after "
             "a failed WEP join, %.1f s after a WEP join",
             plain, scanned, after_failed[0], after_failed[1], after_wep);
    return e2e_end();
}
