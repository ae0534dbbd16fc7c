/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Shared steps of the soft AP scenarios: start the library's access point
 * on wlan0 and wait until the kernel shows it; join it from the peer
 * station; check what the access point itself reports. */
#include "e2e.h"

static char peer_if[16], peer_mac[18];

static void softap_fill(T_WIFI_INFO *ap, const char *ssid, const char *pass, int channel)
{
    memset(ap, 0, sizeof *ap);
    softap_set_ssid(ap, ssid);
    softap_set_password(ap, pass);
    softap_set_channel(ap, channel);
}

/* softap_start (or softap_restart) and the AP visible in iw on the channel;
 * the peers' own hostapd processes must survive the library's stops. */
static int softap_bring_up(const T_WIFI_INFO *ap, int restart) __attribute__((unused));
static int softap_bring_up(const T_WIFI_INFO *ap, int restart)
{
    int peers = e2e_count_processes("peer-hostapd");
    double t0 = e2e_now();
    int rc = restart ? softap_restart(ap) : softap_start(ap);
    e2e_note("%s(\"%s\", channel %d) returned %d after %.1f s", restart ? "softap_restart" : "softap_start",
             ap->ssid, ap->channel, rc, e2e_now() - t0);
    REQUIRE(rc == 0, "%s returned %d", restart ? "softap_restart" : "softap_start", rc);
    CHECK(e2e_count_processes("peer-hostapd") == peers, "a peer's hostapd was stopped by the library");
    REQUIRE(e2e_wait_ap(ap->ssid, ap->channel, 20.0), "wlan0 is not an access point \"%s\" on channel %d",
            ap->ssid, ap->channel);
    e2e_note("access point up after %.1f s", e2e_now() - t0);
    CHECK(e2e_file_mode("/tmp/hostapd.conf") == 0600, "/tmp/hostapd.conf has mode %o",
          e2e_file_mode("/tmp/hostapd.conf"));
    return 0;
}

/* The peer station joins; the access point lists it. */
static void peer_join(const char *ssid, const char *pass) __attribute__((unused));
static void peer_join(const char *ssid, const char *pass)
{
    char out[8192];
    REQUIRE(e2e_peer_station(peer_if, peer_mac) == 0, "no peer station in the layout");
    REQUIRE(e2e_sh(out, sizeof out, "%s join %s '%s' '%s'", e2e_peerctl(), peer_if, ssid, pass ? pass : "") == 0,
            "the peer station did not complete with \"%s\"", ssid);
    CHECK(strstr(out, "wpa_state=COMPLETED") != NULL, "the peer station is not COMPLETED");
    e2e_sh(out, sizeof out, "iw dev wlan0 station dump");
    CHECK(strstr(out, peer_mac) != NULL, "the access point does not list the peer %s", peer_mac);
}

/* Peer station number index (0 or 1) joins with key management akm ("psk"
 * or "sae", the latter with management frame protection required); its
 * supplicant must report want_key_mgmt ("WPA2-PSK", "SAE") once COMPLETED,
 * the access point list it, with the MFP flag want_mfp, and it must answer
 * a ping on a subnet of its own (192.168.61+index.0/24, wlan0 at .1, the
 * station at .10). Fills ifname, mac and the supplicant's status (status, 8 KiB). */
static void peer_join_as(int index, const char *ssid, const char *pass, const char *akm,
                         const char *want_key_mgmt, int want_mfp, char ifname[16], char status[8192])
    __attribute__((unused));
static void peer_join_as(int index, const char *ssid, const char *pass, const char *akm,
                         const char *want_key_mgmt, int want_mfp, char ifname[16], char status[8192])
{
    char mac[18], want[64];
    const char *mfp;
    REQUIRE(e2e_peer_station_n(index, ifname, mac) == 0, "no peer station %d in the layout", index + 1);
    REQUIRE(e2e_sh(status, 8192, "%s join %s '%s' '%s' %s", e2e_peerctl(), ifname, ssid, pass, akm) == 0,
            "the peer station %s did not complete with \"%s\" (%s)", ifname, ssid, akm);
    snprintf(want, sizeof want, "\nkey_mgmt=%s\n", want_key_mgmt);
    CHECK(strstr(status, want) != NULL, "the peer station %s does not report key_mgmt=%s", ifname, want_key_mgmt);
    mfp = e2e_iw_station_mfp("wlan0", mac);
    CHECK(mfp[0] != '\0', "the access point does not list the peer %s", mac);
    CHECK(strcmp(mfp, want_mfp ? "yes" : "no") == 0, "the access point's entry of %s says MFP \"%s\", expected %s",
          mac, mfp, want_mfp ? "yes" : "no");
    CHECK(e2e_sh(NULL, 0,
                 "ip addr add 192.168.%d.1/24 dev wlan0 && ip netns exec peer ip addr add 192.168.%d.10/24 dev %s && "
                 "busybox ping -c 3 -w 10 192.168.%d.10",
                 61 + index, 61 + index, ifname, 61 + index) == 0,
          "the peer station %s does not answer ping", ifname);
}
