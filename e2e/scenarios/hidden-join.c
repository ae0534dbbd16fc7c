/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Joining a hidden WPA2 network by its name: the access point sends no SSID
 * in its beacons, so the supplicant must probe for it (scan_ssid=1 in the
 * library's file). */
#include "e2e.h"

int main(void)
{
    const struct e2e_ap *ap;
    struct e2e_link link;
    T_WIFI_INFO st;

    e2e_begin("hidden-join");
    ap = e2e_ap_by_ssid("hwsim-hidden");
    REQUIRE(ap != NULL && ap->hidden, "no hidden hwsim-hidden in the layout");
    e2e_init_library();
    REQUIRE(e2e_connect(ap->ssid, WIFI_SECURITY_WPA, ap->secret) == 0, "wifi_connect_ap did not return 0");
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(link.bssid, ap->bssid) == 0 && strcmp(link.ssid, ap->ssid) == 0, "iw shows %s \"%s\"",
          link.bssid, link.ssid);
    REQUIRE(wifi_get_status(&st) == 0, "wifi_get_status failed");
    CHECK(st.isConnect == 1 && strcmp(st.ssid, ap->ssid) == 0 && st.channel == ap->channel,
          "status: isConnect %d ssid \"%s\" channel %d", st.isConnect, st.ssid, st.channel);
    return e2e_end();
}
