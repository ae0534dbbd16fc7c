/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A wrong password on the WPA3-only network of a real radio: the SAE
 * exchange is rejected (the supplicant sees an authentication reject), no
 * association follows, and wifi_connect_ap returns -1 within its wait with
 * the supplicant stopped and no link. */
#include "e2e.h"

int main(void)
{
    const struct e2e_ap *ap;
    const char *text;
    char akm[32], mac[18];
    double t0, took;
    long mark;
    int rc, i, mfp;

    e2e_begin("wpa3-wrong-psk");
    ap = e2e_ap_by_ssid("hwsim-wpa3");
    REQUIRE(ap != NULL, "no hwsim-wpa3 in the layout");
    e2e_init_library();

    mark = e2e_output_mark();
    t0 = e2e_now();
    rc = e2e_connect(ap->ssid, WIFI_SECURITY_WPA3, "wrong-sae-password");
    took = e2e_now() - t0;
    text = e2e_output_since(mark);
    CHECK(rc == -1, "wifi_connect_ap returned %d with a wrong password", rc);
    CHECK(strstr(text, "wpa connected success") == NULL, "the library printed \"wpa connected success\"");
    CHECK(strstr(text, "wpa connected fail") != NULL, "no \"wpa connected fail\" line");
    /* The association wait is 13 s; the supplicant's stop follows (the call
     * returned after 14.5-14.8 s here). A second wait or a hang is a fault. */
    CHECK(took < 18.0, "returned after %.1f s, beyond the 13 s wait and the stop", took);

    for (i = 0; i < 30 && e2e_count_processes("wpa_supplicant") > 0; i++)
        usleep(100000);
    CHECK(e2e_count_processes("wpa_supplicant") == 0, "wpa_supplicant still runs after the failure");
    CHECK(e2e_wait_link(0, 5.0), "iw shows wlan0 connected after the failure");
    CHECK(wifi_check_associated() == 0, "wifi_check_associated says associated");

    /* The access point never authorized wlan0. */
    text = e2e_read_file("/sys/class/net/wlan0/address");
    snprintf(mac, sizeof mac, "%.17s", text ? text : "");
    CHECK(e2e_peer_ap_station(ap->bssid, mac, akm, &mfp) != 1, "the access point lists wlan0 as authorized");
    e2e_sh(NULL, 0, "grep -a -E 'SAE|AUTH|auth' /run/e2e/peer/hostapd-wlan*.log | tail -n 20");
    return e2e_end();
}
