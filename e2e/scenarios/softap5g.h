/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Shared steps of the 5 GHz soft AP scenarios (layout softap5g: the VM in
 * the US regulatory domain): softap_set_5G_channel on one channel, the real
 * hostapd up there (iw shows the access point on that channel and
 * frequency), a peer station that joins on that frequency and answers
 * ping; then the access point stops. */
#include "softap.h"

struct channel_case {
    int channel, freq_mhz;
};

static void softap_5g_case(const struct channel_case *c, T_WIFI_SECURITY mode, const char *akm,
                           const char *want_key_mgmt, int want_mfp)
{
    T_WIFI_INFO ap;
    char ifname[16], status[8192], ssid[33], want[64], out[4096];
    const char *conf;
    int rc;

    snprintf(ssid, sizeof ssid, "e2e-5g-%d", c->channel);
    e2e_note("---- channel %d (%d MHz), security %d", c->channel, c->freq_mhz, (int)mode);
    softap_fill(&ap, ssid, "five-gigahertz-1", 1);
    softap_set_5G_channel(&ap, c->channel);
    CHECK(ap.channel == c->channel, "softap_set_5G_channel(%d) set channel %d", c->channel, ap.channel);
    if (mode != WIFI_SECURITY_WPA)
        wifi_set_security_mode(&ap, mode);
    softap_bring_up(&ap, 0);
    conf = e2e_read_file("/tmp/hostapd.conf");
    CHECK(conf && strstr(conf, "hw_mode=a\n"), "hostapd.conf lacks hw_mode=a");
    e2e_sh(out, sizeof out, "iw dev wlan0 info");
    snprintf(want, sizeof want, "\tchannel %d (%d MHz)", c->channel, c->freq_mhz);
    CHECK(strstr(out, want) != NULL, "iw does not show wlan0 on %d MHz", c->freq_mhz);

    peer_join_as(0, ssid, "five-gigahertz-1", akm, want_key_mgmt, want_mfp, ifname, status);
    snprintf(want, sizeof want, "\nfreq=%d\n", c->freq_mhz);
    CHECK(strstr(status, want) != NULL, "the peer station is not on %d MHz", c->freq_mhz);

    e2e_sh(NULL, 0, "%s leave %s; ip addr flush dev wlan0", e2e_peerctl(), ifname);
    rc = softap_stop();
    CHECK(rc == 0, "softap_stop returned %d", rc);
}
