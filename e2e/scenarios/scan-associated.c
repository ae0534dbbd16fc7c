/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Scanning while associated, on a real radio. First an idle scan (its time
 * is the figure to compare with). Then wifi_connect joins hwsim-wpa2 and,
 * with the link up, wifi_scan runs through the library's supplicant: every
 * peer AP comes back, iw shows the link to the same AP throughout and the
 * event descriptor shows no loss. A second scan right after works as well
 * (the radio's own scan of the first is over), then the asynchronous scan
 * from a poll loop, and the automatic channel, which must take a channel
 * that no peer uses (1: the peers are on 4, 6 and 11) where the failed scan
 * used to give channel 1 silently whatever was there. */
#include "scan.h"

static const char *const kAps[] = {"hwsim-wpa2", "hwsim-full", "hwsim-wpa3", NULL};

int main(void)
{
    const struct e2e_ap *ap;
    T_WIFI_CONNECT_RESULT r;
    T_WIFI_INFO *list, soft;
    T_WIFI_SCAN_ENTRY *entries;
    struct e2e_link link;
    double took, t_idle;
    int n, rc, from, count, chosen;

    e2e_begin("scan-associated");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();

    rc = scan_call("idle", &list, &n, &t_idle);
    REQUIRE(rc == 0, "the idle scan failed with %d", n);
    scan_expect(list, n, kAps);

    REQUIRE(wifi_event_fd() >= 0, "wifi_event_fd failed: %s", strerror(errno));
    events_drain();
    rc = connect_call(ap->ssid, WIFI_SECURITY_WPA, ap->secret, 30000, &r, &took);
    REQUIRE(rc == 0, "wifi_connect returned %d (reason %s)", rc, reason_name(r.reason));
    REQUIRE(e2e_wait_link(1, 5.0), "iw does not show wlan0 connected");
    events_drain();
    from = nseen;

    rc = scan_call("associated", &list, &n, &took);
    CHECK(rc == 0, "the scan while associated failed with %d", n);
    scan_expect(list, n, kAps);
    e2e_note("scan times: idle %.2f s, associated %.2f s", t_idle, took);
    CHECK(e2e_iw_link(&link) == 0 && link.connected && strcmp(link.bssid, ap->bssid) == 0,
          "iw does not show the link to %s after the scan", ap->bssid);

    rc = scan_call("right after", &list, &n, &took);
    CHECK(rc == 0, "the second scan right after the first failed with %d", n);
    scan_expect(list, n, kAps);

    count = scan_async(40.0, &took);
    CHECK(count >= 3, "the asynchronous scan gave %d", count);
    CHECK(wifi_scan_results(&entries, &n) == 0 && n == count && entries != NULL,
          "wifi_scan_results gave %d entries for SCAN_DONE's %d", n, count);

    memset(&soft, 0, sizeof soft);
    softap_set_channel(&soft, 0);
    e2e_note("softap_set_channel(0) took channel %d", soft.channel);
    CHECK(soft.channel == 1, "the automatic channel is %d: the peers use 4, 6 and 11", soft.channel);
    /* The same choice with its result: 1 is also what a failed scan would
     * fall back to, so only the call that says so tells a choice from a
     * failure. */
    memset(&soft, 0, sizeof soft);
    chosen = softap_choose_channel(&soft, 2);
    CHECK(chosen == 1 && soft.channel == 1, "softap_choose_channel gave %d (channel %d): the peers use 4, 6 and 11",
          chosen, soft.channel);

    events_pump(0.5);
    CHECK(!scan_link_lost(from), "the event descriptor shows a loss during the scans");
    CHECK(e2e_iw_link(&link) == 0 && link.connected && strcmp(link.bssid, ap->bssid) == 0,
          "iw does not show the link to %s after the scans", ap->bssid);
    CHECK(wlan0_running() == 1, "wlan0 does not run after the scans");
    wifi_disconnect();
    return e2e_end();
}
