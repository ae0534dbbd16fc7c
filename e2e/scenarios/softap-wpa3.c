/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WPA3 soft AP (WIFI_SECURITY_WPA3): the real hostapd on wlan0 runs SAE
 * only with protected management frames required; a peer station joins
 * with SAE, the access point's kernel entry for it has MFP set, and it
 * answers ping. */
#include "softap.h"

int main(void)
{
    T_WIFI_INFO ap;
    char ifname[16], status[8192];
    const char *conf;

    e2e_begin("softap-wpa3");
    e2e_init_library();
    softap_fill(&ap, "e2e-wpa3-ap", "sae-softap-pass-1", 6);
    wifi_set_security_mode(&ap, WIFI_SECURITY_WPA3);
    softap_bring_up(&ap, 0);
    conf = e2e_read_file("/tmp/hostapd.conf");
    CHECK(conf && strstr(conf, "wpa_key_mgmt=SAE\n") && strstr(conf, "ieee80211w=2\n"),
          "hostapd.conf lacks wpa_key_mgmt=SAE or ieee80211w=2");

    peer_join_as(0, "e2e-wpa3-ap", "sae-softap-pass-1", "sae", "SAE", 1, ifname, status);
    CHECK(strstr(status, "\nsae_group=") != NULL, "the peer station reports no SAE group");
    return e2e_end();
}
