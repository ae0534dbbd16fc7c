/* SPDX-License-Identifier: GPL-2.0-or-later */
/* 802.1X joins on real radios against hostapd's own EAP server: EAP-TLS
 * with the device's certificate, PEAP-MSCHAPv2 and TTLS-PAP with identity
 * and password, each checking the server against the network's CA and its
 * name, on the WPA2-Enterprise network (AKM 00-0f-ac-1, no protected
 * management frames); DHCP after the join; then the WPA3-Enterprise network
 * (802.1X-SHA256 alone, protected management frames required): AKM
 * 00-0f-ac-5 with MFP, first with ieee80211w=1 (nothing known of the
 * network yet), then, with the supplicant of that join running and its scan
 * showing SHA-256 alone, with ieee80211w=2. An encrypted device key with its
 * password joins too. */
#include "eap.h"

static const struct row {
    const char *what;
    const char *ssid;
    T_WIFI_EAP_METHOD method;
    int phase2;
    int encrypted_key;
    const char *key_mgmt; /* the result's key management */
    const char *akm;      /* the AKM suite the access point reports */
    int mfp;
    int pmf_line;         /* the network's ieee80211w in the supplicant */
    int fresh;            /* wifi_disconnect before: no supplicant of ours to ask */
} rows[] = {
    {"EAP-TLS", "hwsim-eap", WIFI_EAP_TLS, WIFI_PHASE2_NONE, 0, "WPA-EAP", "00-0f-ac-1", 0, 1, 0},
    {"PEAP-MSCHAPv2", "hwsim-eap", WIFI_EAP_PEAP, WIFI_PHASE2_NONE, 0, "WPA-EAP", "00-0f-ac-1", 0, 1, 0},
    {"TTLS-PAP", "hwsim-eap", WIFI_EAP_TTLS, WIFI_PHASE2_PAP, 0, "WPA-EAP", "00-0f-ac-1", 0, 1, 0},
    {"EAP-TLS, encrypted key", "hwsim-eap", WIFI_EAP_TLS, WIFI_PHASE2_NONE, 1, "WPA-EAP", "00-0f-ac-1", 0, 1, 0},
    {"WPA3-Enterprise, PEAP", "hwsim-eap3", WIFI_EAP_PEAP, WIFI_PHASE2_MSCHAPV2, 0, "WPA-EAP-SHA256", "00-0f-ac-5", 1, 1, 1},
    {"WPA3-Enterprise again, TTLS", "hwsim-eap3", WIFI_EAP_TTLS, WIFI_PHASE2_NONE, 0, "WPA-EAP-SHA256", "00-0f-ac-5", 1, 2, 0},
};

int main(void)
{
    size_t i;
    T_IP_INFO ip;
    char out[4096];
    int rc;

    e2e_begin("eap-join");
    e2e_init_library();
    for (i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const struct row *w = &rows[i];
        T_WIFI_EAP e;
        T_WIFI_CONNECT_RESULT r;
        const char *text;
        double took;
        long mark;

        e2e_note("---- %s on %s", w->what, w->ssid);
        if (w->fresh) {
            CHECK(wifi_disconnect() == 0, "wifi_disconnect failed");
        }
        eap_settings(&e, w->method);
        e.phase2 = w->phase2;
        if (w->encrypted_key) {
            snprintf(e.private_key, sizeof e.private_key, "%s/client-enc.key", EAP_DIR);
            snprintf(e.private_key_password, sizeof e.private_key_password, "%s", EAP_KEY_PASSWORD);
        }
        mark = e2e_output_mark();
        rc = eap_call(w->ssid, &e, 40000, &r, &took);
        text = e2e_output_since(mark);
        CHECK(rc == 0 && r.reason == WIFI_REASON_NONE, "%s: wifi_connect_eap returned %d, reason %s", w->what, rc,
              eap_reason_name(r.reason));
        CHECK(strstr(text, "[WiFi API]wifi_connect_eap: connected\n") != NULL, "%s: no connected line", w->what);
        CHECK(strstr(text, EAP_PASSWORD) == NULL && strstr(text, EAP_KEY_PASSWORD) == NULL,
              "%s: a password in the library's output", w->what);
        CHECK(strcmp(r.key_mgmt, w->key_mgmt) == 0, "%s: key_mgmt \"%s\", expected %s", w->what, r.key_mgmt,
              w->key_mgmt);
        CHECK(e2e_file_mode(CONNECT_CTRL_DIR "/wpa_supplicant.conf") == 0600, "%s: the supplicant file is not 0600",
              w->what);
        CHECK(eap_conf_pmf() == w->pmf_line, "%s: the supplicant's ieee80211w is not %d", w->what, w->pmf_line);
        if (rc != 0)
            continue;
        eap_check_joined(w->ssid, w->akm, w->mfp);
        if (i == 0) {
            /* An address over the 802.1X link, from the peer's dnsmasq. */
            rc = wifi_dhcp_client_start(&ip);
            CHECK(rc == 0, "DHCP after the EAP-TLS join returned %d", rc);
            CHECK((ntohl(ip.ip_addr) & 0xffffff00u) == 0xc0a83700u, "DHCP gave %s, not 192.168.55.x",
                  e2e_ip(ip.ip_addr));
            CHECK(e2e_sh(out, sizeof out, "busybox ping -c 3 -w 10 192.168.55.1") == 0,
                  "no ping reply from the peer over the 802.1X link");
            wifi_dhcp_client_stop();
            e2e_sh(NULL, 0, "ip addr flush dev wlan0");
        }
    }
    /* The last join's supplicant stays, as after every successful join;
     * wifi_disconnect ends it. */
    rc = wifi_disconnect();
    CHECK(rc == 0, "wifi_disconnect returned %d", rc);
    CHECK(e2e_wait_link(0, 5.0), "iw still shows wlan0 connected after wifi_disconnect");
    return e2e_end();
}
