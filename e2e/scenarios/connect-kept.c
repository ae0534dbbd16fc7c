/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The kept supplicant on a real radio. A join right after wifi_scan(), with
 * the scanned record, starts the library's supplicant; a second join, to
 * another network, is told to that same process over its control socket (no
 * new "wpa_supplicant -B", no interface cycle), and iw shows each link. Then
 * a network seen on channel 9 by a scan moves to channel 3 before the join:
 * the first attempt on the known channel finds nothing, and the join still
 * succeeds on the new channel. */
#include "connect.h"

/* The process id of the one wpa_supplicant, 0 when there is not exactly one. */
static long supplicant_pid(void)
{
    char out[256];
    long pid = 0;
    if (e2e_count_processes("wpa_supplicant") != 1)
        return 0;
    e2e_sh(out, sizeof out, "grep -lx wpa_supplicant /proc/[0-9]*/comm | cut -d/ -f3");
    sscanf(out, "%ld", &pid);
    return pid;
}

/* The scan's record of ssid into *rec, with the passphrase set: 0, or -1. */
static int scanned(const char *ssid, const char *secret, T_WIFI_INFO *rec)
{
    T_WIFI_INFO *list = NULL;
    int n = 0, i;
    if (wifi_scan(&list, &n) != 0)
        return -1;
    for (i = 0; i < n; i++) {
        if (strcmp(list[i].ssid, ssid) == 0) {
            *rec = list[i];
            wifi_set_password(rec, secret);
            return 0;
        }
    }
    return -1;
}

int main(void)
{
    const struct e2e_ap *wpa2, *wpa3, *moving;
    struct e2e_link link;
    T_WIFI_CONNECT_RESULT r;
    T_WIFI_INFO rec;
    const char *text;
    double t0;
    long mark, pid1, pid2;
    int rc;

    e2e_begin("connect-kept");
    wpa2 = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(wpa2 != NULL, "no hwsim-wpa2 in the layout");
    wpa3 = e2e_ap_by_ssid("hwsim-wpa3");
    REQUIRE(wpa3 != NULL, "no hwsim-wpa3 in the layout");
    e2e_init_library();
    REQUIRE(e2e_sh(NULL, 0, "ip link set wlan0 up") == 0, "wlan0 does not come up");

    /* A join right after a scan, with the scan's record. */
    REQUIRE(scanned(wpa2->ssid, wpa2->secret, &rec) == 0, "the scan did not see %s", wpa2->ssid);
    e2e_note("scanned %s on channel %d (%.3f GHz)", rec.ssid, rec.channel, rec.freq);
    t0 = e2e_now();
    rc = wifi_connect(&rec, 30000, &r);
    e2e_note("wifi_connect after the scan: %d, reason %d, %.2f s", rc, (int)r.reason, e2e_now() - t0);
    REQUIRE(rc == 0, "wifi_connect to %s returned %d (reason %s)", wpa2->ssid, rc, reason_name(r.reason));
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected && strcmp(link.bssid, wpa2->bssid) == 0,
            "iw does not show the link to %s (%s)", wpa2->ssid, link.bssid);
    pid1 = supplicant_pid();
    REQUIRE(pid1 > 0, "not one supplicant after the join");

    /* The next join goes to the same supplicant. */
    mark = e2e_output_mark();
    t0 = e2e_now();
    rc = connect_call(wpa3->ssid, WIFI_SECURITY_WPA3, wpa3->secret, 30000, &r, &t0);
    text = e2e_output_since(mark);
    REQUIRE(rc == 0, "the second join returned %d (reason %s)", rc, reason_name(r.reason));
    e2e_note("the switch to %s took %d ms", wpa3->ssid, r.elapsed_ms);
    pid2 = supplicant_pid();
    CHECK(pid2 == pid1, "the supplicant was %ld, is %ld after the second join", pid1, pid2);
    CHECK(strstr(text, "join through the running wpa_supplicant") != NULL, "no line of the kept supplicant: %s",
          text);
    CHECK(strstr(text, "wpa_supplicant -B") == NULL, "a new supplicant was started");
    CHECK(strstr(text, "ifconfig") == NULL, "the interface was cycled");
    CHECK(strstr(text, wpa3->secret) == NULL, "the passphrase shows in the library's output");
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(link.bssid, wpa3->bssid) == 0 && strcmp(e2e_mac(r.bssid), link.bssid) == 0,
          "iw shows %s, the result %s, %s is %s", link.bssid, e2e_mac(r.bssid), wpa3->ssid, wpa3->bssid);
    CHECK(strcmp(r.key_mgmt, "SAE") == 0, "key_mgmt \"%s\" on the WPA3 network", r.key_mgmt);

    /* A network that moved after the scan: seen on channel 9 by a scan
     * while associated (through the kept supplicant), now on 3. The kept
     * supplicant first scans channel 9 only, then every channel. */
    moving = e2e_ap_by_ssid("hwsim-moving");
    REQUIRE(moving != NULL, "no hwsim-moving in the layout");
    REQUIRE(scanned(moving->ssid, moving->secret, &rec) == 0 && rec.channel == 9, "the scan did not see %s on 9",
            moving->ssid);
    REQUIRE(e2e_sh(NULL, 0, "%s ap-down wlan5 && sed -i 's/^channel=9$/channel=3/' /run/e2e/peer/hostapd-wlan5.conf "
                            "&& %s ap-up wlan5",
                   e2e_peerctl(), e2e_peerctl()) == 0,
            "the peer AP did not move to channel 3");
    mark = e2e_output_mark();
    t0 = e2e_now();
    rc = wifi_connect(&rec, 40000, &r);
    e2e_note("wifi_connect with the record of channel 9: %d, reason %d, %.2f s", rc, (int)r.reason, e2e_now() - t0);
    REQUIRE(rc == 0, "the join of the moved network returned %d (reason %s)", rc, reason_name(r.reason));
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(link.bssid, moving->bssid) == 0 && link.freq_mhz == 2422 && r.freq_mhz == 2422,
          "iw shows %s on %d MHz (result %d), %s is on 2422 now", link.bssid, link.freq_mhz, r.freq_mhz,
          moving->bssid);
    CHECK(supplicant_pid() == pid1, "the supplicant changed for the moved network");
    return e2e_end();
}
