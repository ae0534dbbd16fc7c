/* The two WEP scenarios: join through the library's own key and ESSID
 * commands (no daemon), check the link with iw, and prove the key by
 * traffic: open-system WEP associates even with a wrong key, so only a
 * ping through the peer AP shows that the right key was stored. */
#include "e2e.h"

static int wep_scenario(const char *name, const char *ssid, T_WIFI_SECURITY mode, const char *key,
                        const char *local_addr)
{
    const struct e2e_ap *ap;
    struct e2e_link link;
    T_WIFI_INFO st;
    const char *text;
    long mark;

    e2e_begin(name);
    ap = e2e_ap_by_ssid(ssid);
    REQUIRE(ap != NULL && ap->address[0], "no %s with an address in the layout", ssid);
    e2e_init_library();

    mark = e2e_output_mark();
    REQUIRE(e2e_connect(ssid, mode, key) == 0, "wifi_connect_ap did not return 0");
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
