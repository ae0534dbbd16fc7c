/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Start-up on a real radio: wifi_api_init finds wlan0 among the interfaces
 * of /proc/net/dev and brings it up; the link status then shows no
 * association, as iw does. */
#include "e2e.h"

int main(void)
{
    T_WIFI_INFO st;
    struct e2e_link link;
    int rc;

    e2e_begin("startup");
    /* wlan0 starts down (as the harness leaves it), so "up" is the library's doing. */
    REQUIRE(e2e_ip_link_up("wlan0") == 0, "wlan0 is missing or already up before wifi_api_init");

    e2e_init_library();
    CHECK(e2e_ip_link_up("wlan0") == 1, "wlan0 is not up after wifi_api_init");

    /* A second init does nothing more. */
    long mark = e2e_output_mark();
    CHECK(wifi_api_init() == 0, "second wifi_api_init did not return 0");
    CHECK(strstr(e2e_output_since(mark), "Found Wi-Fi device") == NULL,
          "second wifi_api_init ran the discovery again");

    memset(&st, 0x55, sizeof st);
    rc = wifi_get_status(&st);
    CHECK(rc == 0, "wifi_get_status returned %d", rc);
    CHECK(st.isConnect == 0, "isConnect is %d while nothing is associated", st.isConnect);
    CHECK(st.ssid[0] == '\0', "ssid is \"%s\" while unassociated", st.ssid);
    CHECK(memcmp(st.ap_mac_addr, "\0\0\0\0\0\0", 6) == 0, "BSSID is %s while unassociated",
          e2e_mac(st.ap_mac_addr));
    CHECK(wifi_check_associated() == 0, "wifi_check_associated says associated");

    REQUIRE(e2e_iw_link(&link) == 0, "iw dev wlan0 link failed");
    CHECK(!link.connected, "iw reports wlan0 connected to %s", link.bssid);
    return e2e_end();
}
