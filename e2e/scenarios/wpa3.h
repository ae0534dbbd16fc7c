/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Shared steps of the WPA3 station scenarios: one join of wlan0 to a peer
 * access point of the station layout with a given security value, checked
 * against the access point's own account (its hostapd: the station
 * authorized, the key management suite it used, protected management
 * frames), the kernel's (iw: the link, the MFP flag of the AP's station
 * entry) and traffic (a ping to the peer's address over static addresses);
 * then the disconnect. */
#include "e2e.h"

struct join_case {
    const char *ssid;      /* the layout's access point */
    T_WIFI_SECURITY mode;  /* the record's security */
    const char *key_mgmt;  /* the key_mgmt line the library's supplicant file holds */
    const char *akm;       /* the AKM suite the access point reports */
    int mfp;               /* 1 when management frames must be protected */
    const char *local;     /* wlan0's static address for the ping, prefix 24 */
};

static const char *station_mac(void)
{
    static char mac[18];
    const char *t = e2e_read_file("/sys/class/net/wlan0/address");
    snprintf(mac, sizeof mac, "%.17s", t ? t : "");
    return mac;
}

/* One join, its checks, and the disconnect; 0 when the join returned 0. */
static int join_case_run(const struct join_case *c)
{
    const struct e2e_ap *found = e2e_ap_by_ssid(c->ssid);
    struct e2e_ap ap;
    struct e2e_link link;
    T_WIFI_INFO st;
    char akm[32], want[96];
    const char *conf, *text;
    long mark;
    int rc, mfp = 0, authorized, i;

    REQUIRE(found != NULL, "no %s in the layout", c->ssid);
    ap = *found;
    e2e_note("---- %s with security %d: expect %s, MFP %s", ap.ssid, (int)c->mode, c->akm, c->mfp ? "yes" : "no");
    mark = e2e_output_mark();
    rc = e2e_connect(ap.ssid, c->mode, ap.secret);
    text = e2e_output_since(mark);
    CHECK(rc == 0, "%s, security %d: wifi_connect_ap returned %d", ap.ssid, (int)c->mode, rc);
    CHECK(strstr(text, "wpa connected success") != NULL, "%s: no \"wpa connected success\" line", ap.ssid);
    if (rc != 0)
        return rc;

    /* The network block of the library's supplicant file (its lines only:
     * the passphrase is not copied into the log). */
    conf = e2e_read_file("/tmp/wpa_supplicant.conf");
    snprintf(want, sizeof want, "key_mgmt=%s\n", c->key_mgmt);
    CHECK(conf && strstr(conf, want), "%s: the supplicant file lacks \"%s\"", ap.ssid, c->key_mgmt);
    e2e_sh(NULL, 0, "grep -v -e psk= -e password= /tmp/wpa_supplicant.conf");

    /* The access point's own account. */
    authorized = e2e_peer_ap_station(ap.bssid, station_mac(), akm, &mfp);
    CHECK(authorized == 1, "%s: the access point's hostapd lists wlan0 %s", ap.ssid,
          authorized == 0 ? "without [AUTHORIZED]" : "not at all");
    CHECK(strcmp(akm, c->akm) == 0, "%s: the access point reports AKM suite \"%s\", expected %s", ap.ssid, akm,
          c->akm);
    CHECK(mfp == c->mfp, "%s: the access point shows [MFP] %s, expected %s", ap.ssid, mfp ? "set" : "not set",
          c->mfp ? "set" : "not set");

    /* The kernel's account. */
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "%s: iw does not show wlan0 connected", ap.ssid);
    CHECK(strcmp(link.bssid, ap.bssid) == 0, "%s: iw's BSSID %s is not the peer's %s", ap.ssid, link.bssid,
          ap.bssid);
    text = e2e_iw_station_mfp("wlan0", ap.bssid);
    CHECK(strcmp(text, c->mfp ? "yes" : "no") == 0, "%s: iw's station entry says MFP \"%s\"", ap.ssid, text);
    REQUIRE(wifi_get_status(&st) == 0, "wifi_get_status failed");
    CHECK(st.isConnect == 1 && strcmp(st.ssid, ap.ssid) == 0, "%s: status isConnect %d ssid \"%s\"", ap.ssid,
          st.isConnect, st.ssid);
    CHECK(wifi_check_associated() == 1, "%s: wifi_check_associated does not say associated", ap.ssid);

    /* Traffic: the keys the handshake set carry a ping both ways. */
    CHECK(e2e_sh(NULL, 0, "ip addr add %s/24 dev wlan0 && busybox ping -c 3 -w 10 %s", c->local, ap.address) == 0,
          "%s: no ping reply from the peer %s", ap.ssid, ap.address);
    e2e_sh(NULL, 0, "ip addr flush dev wlan0");

    rc = wifi_disconnect();
    CHECK(rc == 0, "wifi_disconnect returned %d", rc);
    CHECK(e2e_wait_link(0, 5.0), "%s: iw still shows wlan0 connected after wifi_disconnect", ap.ssid);
    for (i = 0; i < 30 && e2e_count_processes("wpa_supplicant") > 0; i++)
        usleep(100000);
    CHECK(e2e_count_processes("wpa_supplicant") == 0, "wpa_supplicant still runs after wifi_disconnect");
    return 0;
}
