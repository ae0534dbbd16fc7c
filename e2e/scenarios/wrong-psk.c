/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A wrong WPA2 passphrase on a real radio: the station associates again and
 * again while the 4-way handshake fails, so the access point address alone
 * would look like success. wifi_connect_ap must time out with -1, stop the
 * supplicant, and never report success. */
#include "e2e.h"

int main(void)
{
    const struct e2e_ap *ap;
    const char *text;
    char out[8192];
    double t0, took;
    long mark;
    int rc, i;

    e2e_begin("wrong-psk");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();

    mark = e2e_output_mark();
    t0 = e2e_now();
    rc = e2e_connect(ap->ssid, WIFI_SECURITY_WPA, "wrong-passphrase-xx");
    took = e2e_now() - t0;
    text = e2e_output_since(mark);
    CHECK(rc == -1, "wifi_connect_ap returned %d with a wrong passphrase", rc);
    CHECK(strstr(text, "wpa connected success") == NULL, "the library printed \"wpa connected success\"");
    CHECK(strstr(text, "[WiFi API] time out!!!") != NULL, "no time-out line");
    CHECK(strstr(text, "wpa connected fail") != NULL, "no \"wpa connected fail\" line");
    CHECK(took > 12.0, "returned after %.1f s, before the 13 s wait ran out", took);

    /* The stop sends SIGTERM and does not wait: give it 3 s to go. */
    for (i = 0; i < 30 && e2e_count_processes("wpa_supplicant") > 0; i++)
        usleep(100000);
    CHECK(e2e_count_processes("wpa_supplicant") == 0, "wpa_supplicant still runs after the time-out");
    CHECK(e2e_wait_link(0, 5.0), "iw still shows wlan0 connected after the supplicant stopped");
    CHECK(wifi_check_associated() == 0, "wifi_check_associated says associated");
    /* The failed join leaves the interface up without an address. */
    CHECK(e2e_ip_link_up("wlan0") == 1, "wlan0 is down after the failed join");

    e2e_sh(out, sizeof out, "hostapd_cli -p /run/e2e/peer/hostapd -i wlan2 all_sta");
    CHECK(strstr(out, "[AUTHORIZED]") == NULL, "hostapd lists an authorized station");
    return e2e_end();
}
