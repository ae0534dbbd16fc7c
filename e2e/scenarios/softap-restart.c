/* SPDX-License-Identifier: GPL-2.0-or-later */
/* softap_restart with another SSID: the running hostapd is stopped, the new
 * network comes up on the same radio, and the peer station sees and joins
 * it. */
#include "softap.h"

int main(void)
{
    T_WIFI_INFO ap;
    char out[8192], bssid[32], want[96];
    int i, seen = 0;

    e2e_begin("softap-restart");
    e2e_init_library();
    softap_fill(&ap, "e2e-softap", "softap-passphrase-1", 6);
    softap_bring_up(&ap, 0);
    peer_join("e2e-softap", "softap-passphrase-1");
    e2e_sh(NULL, 0, "%s leave %s", e2e_peerctl(), peer_if);

    softap_set_ssid(&ap, "e2e-softap-2");
    softap_bring_up(&ap, 1);
    CHECK(e2e_count_processes("hostapd") == 1, "%d hostapd processes run after the restart",
          e2e_count_processes("hostapd"));

    REQUIRE(e2e_sh(bssid, sizeof bssid, "cat /sys/class/net/wlan0/address") == 0, "no MAC of wlan0");
    bssid[strcspn(bssid, "\n")] = '\0';
    snprintf(want, sizeof want, "%s 2437 e2e-softap-2\n", bssid);
    for (i = 0; i < 3 && !seen; i++) {
        e2e_sh(out, sizeof out, "%s scan %s", e2e_peerctl(), peer_if);
        seen = strstr(out, want) != NULL;
    }
    CHECK(seen, "the peer's scan does not show %s as e2e-softap-2 on 2437 MHz", bssid);
    peer_join("e2e-softap-2", "softap-passphrase-1");
    return e2e_end();
}
