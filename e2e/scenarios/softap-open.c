/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Open soft AP: no passphrase gives a network without WPA, which the peer
 * station joins with key_mgmt=NONE. */
#include "softap.h"

int main(void)
{
    T_WIFI_INFO ap;
    const char *conf;

    e2e_begin("softap-open");
    e2e_init_library();
    softap_fill(&ap, "e2e-open-ap", NULL, 11);
    CHECK(ap.security_mode == WIFI_SECURITY_OPEN, "security_mode %d for an AP without passphrase",
          (int)ap.security_mode);
    softap_bring_up(&ap, 0);
    conf = e2e_read_file("/tmp/hostapd.conf");
    CHECK(conf && !strstr(conf, "wpa=") && !strstr(conf, "wpa_passphrase"), "hostapd.conf of an open AP: %s",
          conf ? conf : "(none)");
    peer_join("e2e-open-ap", NULL);
    return e2e_end();
}
