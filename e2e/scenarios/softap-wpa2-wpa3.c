/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WPA2/WPA3 transition soft AP (WIFI_SECURITY_WPA2_WPA3): the real hostapd
 * on wlan0 offers PSK and SAE with optional management frame protection;
 * one peer station joins with WPA-PSK (no protection), a second one at the
 * same time with SAE (protected), and both answer ping. */
#include "softap.h"

int main(void)
{
    T_WIFI_INFO ap;
    char ifname[2][16], status[8192];
    const char *conf;

    e2e_begin("softap-wpa2-wpa3");
    e2e_init_library();
    softap_fill(&ap, "e2e-transition-ap", "transition-softap-1", 6);
    wifi_set_security_mode(&ap, WIFI_SECURITY_WPA2_WPA3);
    softap_bring_up(&ap, 0);
    conf = e2e_read_file("/tmp/hostapd.conf");
    CHECK(conf && strstr(conf, "wpa_key_mgmt=WPA-PSK SAE\n") && strstr(conf, "ieee80211w=1\n"),
          "hostapd.conf lacks wpa_key_mgmt=WPA-PSK SAE or ieee80211w=1");

    peer_join_as(0, "e2e-transition-ap", "transition-softap-1", "psk", "WPA2-PSK", 0, ifname[0], status);
    peer_join_as(1, "e2e-transition-ap", "transition-softap-1", "sae", "SAE", 1, ifname[1], status);
    /* The first station is still there and still answers. */
    CHECK(e2e_sh(NULL, 0, "busybox ping -c 2 -w 10 192.168.61.10") == 0,
          "the PSK station %s stopped answering once the SAE station joined", ifname[0]);
    return e2e_end();
}
