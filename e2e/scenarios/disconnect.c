/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Disconnect on a real radio: after a join, wifi_disconnect stops the
 * supplicant and cycles the interface; iw then shows no link and the
 * interface is up without an address. */
#include "e2e.h"

int main(void)
{
    const struct e2e_ap *ap;
    T_WIFI_INFO st;
    char out[4096];
    int rc, i;

    e2e_begin("disconnect");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();
    REQUIRE(e2e_connect(ap->ssid, WIFI_SECURITY_WPA, ap->secret) == 0, "wifi_connect_ap did not return 0");
    REQUIRE(e2e_wait_link(1, 1.0), "iw does not show wlan0 connected after the join");
    e2e_sh(NULL, 0, "ip addr add 192.168.50.99/24 dev wlan0");

    rc = wifi_disconnect();
    CHECK(rc == 0, "wifi_disconnect returned %d", rc);
    CHECK(e2e_wait_link(0, 3.0), "iw still shows wlan0 connected after wifi_disconnect");
    for (i = 0; i < 30 && e2e_count_processes("wpa_supplicant") > 0; i++)
        usleep(100000);
    CHECK(e2e_count_processes("wpa_supplicant") == 0, "wpa_supplicant still runs");
    CHECK(e2e_ip_link_up("wlan0") == 1, "wlan0 is not up after wifi_disconnect");
    e2e_sh(out, sizeof out, "ip -o -4 addr show dev wlan0");
    CHECK(strstr(out, "inet ") == NULL, "wlan0 keeps an address: %s", out);
    REQUIRE(wifi_get_status(&st) == 0, "wifi_get_status failed");
    CHECK(st.isConnect == 0, "isConnect is %d after the disconnect", st.isConnect);
    return e2e_end();
}
