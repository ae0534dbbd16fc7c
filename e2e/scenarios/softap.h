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
