/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Open network join on a real radio, through the supplicant with
 * key_mgmt=NONE: 0, and the link that iw shows is the peer's. */
#include "e2e.h"

int main(void)
{
    const struct e2e_ap *ap;
    struct e2e_link link;
    T_WIFI_INFO st;
    const char *conf;

    e2e_begin("open-join");
    ap = e2e_ap_by_ssid("hwsim-open");
    REQUIRE(ap != NULL, "no hwsim-open in the layout");
    e2e_init_library();

    /* A password given for an open network is ignored. */
    REQUIRE(e2e_connect(ap->ssid, WIFI_SECURITY_OPEN, "ignored-password") == 0, "wifi_connect_ap did not return 0");
    conf = e2e_read_file("/tmp/wpa_supplicant.conf");
    CHECK(conf && strstr(conf, "key_mgmt=NONE") && !strstr(conf, "psk="),
          "the supplicant's file is not an open network's: %s", conf ? conf : "(none)");
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(link.bssid, ap->bssid) == 0 && strcmp(link.ssid, ap->ssid) == 0,
          "iw shows %s \"%s\", not the open AP %s", link.bssid, link.ssid, ap->bssid);
    REQUIRE(wifi_get_status(&st) == 0, "wifi_get_status failed");
    CHECK(st.isConnect == 1 && strcmp(st.ssid, ap->ssid) == 0 && strcmp(e2e_mac(st.ap_mac_addr), ap->bssid) == 0,
          "status: isConnect %d ssid \"%s\" bssid %s", st.isConnect, st.ssid, e2e_mac(st.ap_mac_addr));
    CHECK(st.channel == ap->channel, "channel %d, the peer runs %d", st.channel, ap->channel);
    return e2e_end();
}
