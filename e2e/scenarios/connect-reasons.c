/* SPDX-License-Identifier: GPL-2.0-or-later */
/* wifi_connect's reasons from the real daemons, one row per way a join
 * fails: a wrong WPA2 passphrase (the supplicant disables the network with
 * reason WRONG_KEY after the 4-way handshake fails), a wrong SAE password
 * (the WPA3 AP refuses the authentication), an SSID nobody serves
 * (NETWORK-NOT-FOUND after the first scan), an access point that refuses
 * every station (hostapd with max_num_sta=0 answers the authentication with
 * status 17), and a time-out shorter than any join. Each verdict comes from
 * the supplicant's event, so before the time-out; no row joins, and every
 * field of the result is set. */
#include "connect.h"

static const struct row {
    const char *what;
    const char *ssid;
    T_WIFI_SECURITY mode;
    const char *secret; /* NULL: the layout's own */
    int timeout_ms;
    T_WIFI_REASON reason;
    int status_code;
    int names_ap;        /* the result names the access point (its BSSID and frequency) */
    const char *peer_if; /* the peer AP's interface (hostapd's control socket), NULL: none */
} rows[] = {
    {"wrong WPA2 passphrase", "hwsim-wpa2", WIFI_SECURITY_WPA, "wrong-passphrase-xx", 40000, WIFI_REASON_WRONG_KEY, 0, 0, "wlan1"},
    {"SSID nobody serves", "hwsim-absent", WIFI_SECURITY_WPA, "absent-passphrase", 40000, WIFI_REASON_NOT_FOUND, 0, 0, NULL},
    {"access point full", "hwsim-full", WIFI_SECURITY_WPA, NULL, 40000, WIFI_REASON_REJECTED, 17, 1, "wlan2"},
    /* SAE refuses a wrong password at the authentication: the AP answers
     * status 1 (unspecified failure). */
    {"wrong SAE password", "hwsim-wpa3", WIFI_SECURITY_WPA3, "wrong-sae-password", 40000, WIFI_REASON_WRONG_KEY, 1, 1, "wlan3"},
    {"time-out shorter than a join", "hwsim-wpa2", WIFI_SECURITY_WPA, NULL, 1500, WIFI_REASON_TIMEOUT, 0, 0, "wlan1"},
};

int main(void)
{
    size_t i;

    e2e_begin("connect-reasons");
    e2e_init_library();
    for (i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const struct row *w = &rows[i];
        const struct e2e_ap *ap = e2e_ap_by_ssid(w->ssid);
        struct e2e_ap peer;
        T_WIFI_CONNECT_RESULT r;
        char out[8192];
        const char *text;
        double took;
        long mark;
        int rc, n;

        if (ap)
            peer = *ap;
        else
            memset(&peer, 0, sizeof peer);
        e2e_note("row %zu: %s", i + 1, w->what);
        mark = e2e_output_mark();
        rc = connect_call(w->ssid, w->mode, w->secret ? w->secret : peer.secret, w->timeout_ms, &r, &took);
        text = e2e_output_since(mark);
        CHECK(rc == -1, "%s: wifi_connect returned %d", w->what, rc);
        CHECK(r.reason == w->reason, "%s: reason %s, not %s", w->what, reason_name(r.reason), reason_name(w->reason));
        CHECK(r.status_code == w->status_code, "%s: status_code %d, not %d", w->what, r.status_code, w->status_code);
        CHECK(r.key_mgmt[0] == '\0' && r.exit_status == 0, "%s: key_mgmt \"%s\", exit_status %d", w->what,
              r.key_mgmt, r.exit_status);
        if (w->reason == WIFI_REASON_TIMEOUT) {
            CHECK(r.elapsed_ms >= w->timeout_ms, "%s: ended after %d ms, before its %d ms", w->what, r.elapsed_ms,
                  w->timeout_ms);
        } else {
            CHECK(r.elapsed_ms < w->timeout_ms, "%s: no verdict before the %d ms ran out", w->what, w->timeout_ms);
        }
        /* At most the time-out after the stops (a few seconds). */
        CHECK(took < w->timeout_ms / 1000.0 + 6.0, "%s: the call blocked %.1f s", w->what, took);
        if (w->names_ap) {
            /* The refusal line carries no frequency: 0 (unknown) or the AP's. */
            CHECK(strcmp(e2e_mac(r.bssid), peer.bssid) == 0 && (r.freq_mhz == 0 || r.freq_mhz == peer.freq_mhz),
                  "%s: result names %s on %d MHz, the peer is %s on %d", w->what, e2e_mac(r.bssid), r.freq_mhz,
                  peer.bssid, peer.freq_mhz);
        } else if (w->reason == WIFI_REASON_NOT_FOUND) {
            CHECK(memcmp(r.bssid, "\0\0\0\0\0\0", 6) == 0 && r.freq_mhz == 0,
                  "%s: result names %s on %d MHz", w->what, e2e_mac(r.bssid), r.freq_mhz);
        }
        CHECK(strstr(text, "wpa connected success") == NULL, "%s: the library printed success", w->what);
        if (w->secret)
            CHECK(strstr(text, w->secret) == NULL, "%s: the passphrase shows in the library's output", w->what);
        if (w->peer_if) {
            e2e_sh(out, sizeof out, "hostapd_cli -p /run/e2e/peer/hostapd -i %s all_sta", w->peer_if);
            CHECK(strstr(out, "[AUTHORIZED]") == NULL, "%s: the access point lists an authorized station", w->what);
        }
        /* A failed call leaves no supplicant retrying. */
        for (n = 0; n < 30 && e2e_count_processes("wpa_supplicant") > 0; n++)
            usleep(100000);
        CHECK(e2e_count_processes("wpa_supplicant") == 0, "%s: a supplicant still runs after the call", w->what);
    }
    return e2e_end();
}
