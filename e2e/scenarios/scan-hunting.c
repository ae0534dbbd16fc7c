/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Scanning while the library's supplicant hunts for a lost network, on a
 * real radio: wifi_connect joins hwsim-wpa2, its peer AP goes down, and
 * while the supplicant scans again and again for it, wifi_scan (which used
 * to fail at once with "busy", then 15 s later) gives the other peer APs.
 * The AP comes back and the supplicant, undisturbed, joins it again. */
#include "scan.h"

static const char *const kLeft[] = {"hwsim-full", "hwsim-wpa3", NULL};

int main(void)
{
    const struct e2e_ap *ap;
    T_WIFI_CONNECT_RESULT r;
    T_WIFI_INFO *list;
    char out[4096];
    double took;
    int n, rc, from, count;

    e2e_begin("scan-hunting");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();
    REQUIRE(wifi_event_fd() >= 0, "wifi_event_fd failed: %s", strerror(errno));
    rc = connect_call(ap->ssid, WIFI_SECURITY_WPA, ap->secret, 30000, &r, &took);
    REQUIRE(rc == 0, "wifi_connect returned %d (reason %s)", rc, reason_name(r.reason));
    events_drain();
    from = nseen;

    REQUIRE(e2e_sh(out, sizeof out, "%s ap-down wlan1", e2e_peerctl()) == 0, "the peer AP did not stop");
    REQUIRE(events_wait(WIFI_EVENT_DISCONNECTED, from, 15.0) >= 0, "no DISCONNECTED after the AP's end");
    events_wait(WIFI_EVENT_RECONNECTING, from, 5.0);
    supplicant_status(out, sizeof out);

    rc = scan_call("hunting", &list, &n, &took);
    CHECK(rc == 0, "the scan while the supplicant hunts failed with %d", n);
    scan_expect(list, n, kLeft);
    rc = scan_call("hunting, again", &list, &n, &took);
    CHECK(rc == 0, "the second scan while hunting failed with %d", n);
    count = scan_async(40.0, &took);
    CHECK(count >= 2, "the asynchronous scan while hunting gave %d", count);
    CHECK(e2e_count_processes("wpa_supplicant") == 1, "the supplicant did not stay");

    from = nseen;
    REQUIRE(e2e_sh(out, sizeof out, "%s ap-up wlan1", e2e_peerctl()) == 0, "the peer AP did not come back");
    CHECK(events_wait(WIFI_EVENT_CONNECTED, from, 60.0) >= 0, "no CONNECTED within 60 s of the AP's return");
    CHECK(e2e_wait_link(1, 5.0), "iw does not show wlan0 connected again");
    wifi_disconnect();
    return e2e_end();
}
