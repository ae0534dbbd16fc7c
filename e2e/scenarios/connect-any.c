/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Known networks on a real radio. wifi_connect_any with an absent network
 * first joins the second. With two known networks in range it joins the
 * first; when that access point goes down the supplicant moves to the
 * second by itself, with no library call. A network of two access points
 * whose preferred one is full (status 17) is joined through the other. */
#include "connect.h"

int main(void)
{
    const struct e2e_ap *wpa2, *wpa3, *aps;
    struct e2e_ap all[16];
    struct e2e_link link;
    T_WIFI_CONNECT_RESULT r;
    T_WIFI_INFO nets[2];
    char ifname[16], open_bssid[18] = "";
    double t0, moved = -1;
    int rc, joined, n, i;

    e2e_begin("connect-any");
    wpa2 = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(wpa2 != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();

    /* The first is not in range: the second is joined. */
    connect_fill(&nets[0], "hwsim-absent", WIFI_SECURITY_WPA, "absent-passphrase");
    connect_fill(&nets[1], wpa2->ssid, WIFI_SECURITY_WPA, wpa2->secret);
    joined = 99;
    t0 = e2e_now();
    rc = wifi_connect_any(nets, 2, 40000, &r, &joined);
    e2e_note("wifi_connect_any(absent, %s): %d, joined %d, reason %s, %.2f s", wpa2->ssid, rc, joined,
             reason_name(r.reason), e2e_now() - t0);
    REQUIRE(rc == 0 && joined == 1, "returned %d with joined %d (reason %s)", rc, joined, reason_name(r.reason));
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected && strcmp(link.bssid, wpa2->bssid) == 0,
            "iw does not show the link to %s", wpa2->ssid);

    /* Both in range: the first; its AP goes down, the second follows. */
    wpa3 = e2e_ap_by_ssid("hwsim-wpa3");
    REQUIRE(wpa3 != NULL, "no hwsim-wpa3 in the layout");
    connect_fill(&nets[0], wpa3->ssid, WIFI_SECURITY_WPA3, wpa3->secret);
    rc = wifi_connect_any(nets, 2, 40000, &r, &joined);
    REQUIRE(rc == 0 && joined == 0, "returned %d with joined %d (reason %s)", rc, joined, reason_name(r.reason));
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected && strcmp(link.bssid, wpa3->bssid) == 0,
            "iw does not show the link to %s", wpa3->ssid);
    REQUIRE(e2e_peer_ifname(wpa3->bssid, ifname) == 0, "no peer interface for %s", wpa3->bssid);
    t0 = e2e_now();
    REQUIRE(e2e_sh(NULL, 0, "%s ap-down %s", e2e_peerctl(), ifname) == 0, "the peer AP did not stop");
    while (e2e_now() - t0 < 60.0) {
        if (e2e_iw_link(&link) == 0 && link.connected && strcmp(link.bssid, wpa2->bssid) == 0) {
            moved = e2e_now() - t0;
            break;
        }
        usleep(200000);
    }
    e2e_note("after the end of %s's AP, the link to %s came after %.2f s", wpa3->ssid, wpa2->ssid, moved);
    CHECK(moved >= 0, "no link to %s within 60 s of the end of %s's AP, with no library call", wpa2->ssid,
          wpa3->ssid);

    /* Two access points of one SSID, the one on channel 1 full. */
    n = e2e_layout_aps(all, 16);
    for (i = 0; i < n; i++) {
        if (strcmp(all[i].ssid, "hwsim-multi") == 0 && all[i].channel == 11)
            snprintf(open_bssid, sizeof open_bssid, "%s", all[i].bssid);
    }
    aps = e2e_ap_by_ssid("hwsim-multi");
    REQUIRE(aps != NULL && open_bssid[0] != '\0', "no hwsim-multi pair in the layout");
    rc = connect_call(aps->ssid, WIFI_SECURITY_WPA, aps->secret, 40000, &r, &t0);
    REQUIRE(rc == 0, "wifi_connect to the network with a full AP returned %d (reason %s, status %d)", rc,
            reason_name(r.reason), r.status_code);
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(link.bssid, open_bssid) == 0 && strcmp(e2e_mac(r.bssid), open_bssid) == 0,
          "iw shows %s, the result %s; the AP with room is %s", link.bssid, e2e_mac(r.bssid), open_bssid);
    return e2e_end();
}
