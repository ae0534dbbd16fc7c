/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Shared steps of the 802.1X scenarios (layout eap): the settings for the
 * peers' EAP server from the certificates the layout made, one
 * wifi_connect_eap call with its result logged, and the checks of a join
 * against the access point's own account (its hostapd: the station
 * authorized, its AKM suite, protected management frames) and the
 * kernel's (iw: the link, the MFP flag). */
#include "connect.h"

#include <arpa/inet.h>
#include <dirent.h>

/* Where the layout keeps the certificates and keys (e2e_eap_pki). */
#define EAP_DIR "/run/e2e/eap"
/* alice's password on the peers' EAP server, and the encrypted key's. */
#define EAP_PASSWORD "alice-password-1"
#define EAP_KEY_PASSWORD "key-secret-1"
/* The server's name in its certificate. */
#define EAP_SERVER "radius.wifi-e2e.test"

static const char *eap_reason_name(T_WIFI_REASON r)
{
    static const char *const names[] = {"NONE",          "WRONG_KEY",        "NOT_FOUND", "REJECTED",
                                        "TIMEOUT",       "NO_SUPPLICANT",    "INVALID_ARGUMENT",
                                        "FAILED",        "AUTH_FAILED",      "SERVER_UNTRUSTED"};
    return (unsigned)r < sizeof names / sizeof names[0] ? names[r] : "?";
}

/* Settings that join the peers' server: TLS as device-1, PEAP or TTLS as
 * alice; the server checked against the network's CA and its name. */
static void eap_settings(T_WIFI_EAP *e, T_WIFI_EAP_METHOD method)
{
    memset(e, 0, sizeof *e);
    e->method = method;
    snprintf(e->ca_cert, sizeof e->ca_cert, "%s/ca.pem", EAP_DIR);
    snprintf(e->domain_suffix_match, sizeof e->domain_suffix_match, "wifi-e2e.test");
    if (method == WIFI_EAP_TLS) {
        snprintf(e->identity, sizeof e->identity, "device-1");
        snprintf(e->client_cert, sizeof e->client_cert, "%s/client.pem", EAP_DIR);
        snprintf(e->private_key, sizeof e->private_key, "%s/client.key", EAP_DIR);
    } else {
        snprintf(e->identity, sizeof e->identity, "alice");
        snprintf(e->anonymous_identity, sizeof e->anonymous_identity, "anonymous");
        snprintf(e->password, sizeof e->password, "%s", EAP_PASSWORD);
    }
}

/* wifi_connect_eap with the result logged; *took: the call's time measured
 * here, in seconds. */
static int eap_call(const char *ssid, const T_WIFI_EAP *e, int timeout_ms, T_WIFI_CONNECT_RESULT *r, double *took)
{
    T_WIFI_INFO ap;
    double t0;
    int rc;
    memset(&ap, 0, sizeof ap);
    wifi_set_ssid(&ap, ssid);
    wifi_set_security_mode(&ap, WIFI_SECURITY_ENTERPRISE);
    memset(r, 0x5a, sizeof *r); /* every field must be set by the call */
    t0 = e2e_now();
    rc = wifi_connect_eap(&ap, e, timeout_ms, r);
    *took = e2e_now() - t0;
    e2e_note("wifi_connect_eap(%s, method %d phase2 %d, %d ms) returned %d after %.2f s: reason %s bssid %s "
             "freq %d key_mgmt \"%.15s\" elapsed_ms %d",
             ssid, (int)e->method, e->phase2, timeout_ms, rc, *took, eap_reason_name(r->reason), e2e_mac(r->bssid),
             r->freq_mhz, r->key_mgmt, r->elapsed_ms);
    CHECK(r->bssid[6] == '\0' && memchr(r->key_mgmt, '\0', sizeof r->key_mgmt) != NULL,
          "bssid or key_mgmt not terminated");
    return rc;
}

static const char *eap_station_mac(void)
{
    static char mac[18];
    const char *t = e2e_read_file("/sys/class/net/wlan0/address");
    snprintf(mac, sizeof mac, "%.17s", t ? t : "");
    return mac;
}

/* The ieee80211w of the network the library's supplicant holds now (read
 * from it: a supplicant kept from an earlier join was told the network over
 * its control socket, not through its file), or -1; the file's lines
 * without the secrets into the log. */
static int eap_conf_pmf(void)
{
    char out[4096], *line, *save = NULL;
    int id = -1;
    e2e_sh(NULL, 0, "grep -v -e password= -e private_key_passwd= %s/wpa_supplicant.conf", CONNECT_CTRL_DIR);
    if (e2e_sh(out, sizeof out, "wpa_cli -p %s -i wlan0 list_networks", CONNECT_CTRL_DIR) != 0)
        return -1;
    /* "network id / ssid / bssid / flags", then one line per network: the
     * one in use is [CURRENT]. */
    for (line = strtok_r(out, "\n", &save); line != NULL; line = strtok_r(NULL, "\n", &save))
        if (line[0] >= '0' && line[0] <= '9' && (id < 0 || strstr(line, "[CURRENT]")))
            id = atoi(line);
    if (id < 0 || e2e_sh(out, sizeof out, "wpa_cli -p %s -i wlan0 get_network %d ieee80211w", CONNECT_CTRL_DIR, id) != 0)
        return -1;
    return out[0] >= '0' && out[0] <= '9' ? atoi(out) : -1;
}

/* A join of wlan0 to that peer access point, as the peer and the kernel
 * see it: authorized with that AKM suite, protected management frames as
 * mfp says, the link to the peer's BSSID. */
static void eap_check_joined(const char *ssid, const char *akm_want, int mfp_want)
{
    const struct e2e_ap *ap = e2e_ap_by_ssid(ssid);
    struct e2e_link link;
    char akm[32];
    const char *iw_mfp;
    int mfp = 0, authorized;

    REQUIRE(ap != NULL, "no %s in the layout", ssid);
    authorized = e2e_peer_ap_station(ap->bssid, eap_station_mac(), akm, &mfp);
    CHECK(authorized == 1, "%s: the access point's hostapd lists wlan0 %s", ssid,
          authorized == 0 ? "without [AUTHORIZED]" : "not at all");
    CHECK(strcmp(akm, akm_want) == 0, "%s: the access point reports AKM suite \"%s\", expected %s", ssid, akm, akm_want);
    CHECK(mfp == mfp_want, "%s: the access point shows [MFP] %s", ssid, mfp ? "set" : "not set");
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "%s: iw does not show wlan0 connected", ssid);
    CHECK(strcmp(link.bssid, ap->bssid) == 0, "%s: iw's BSSID %s is not the peer's %s", ssid, link.bssid, ap->bssid);
    iw_mfp = e2e_iw_station_mfp("wlan0", ap->bssid);
    CHECK(strcmp(iw_mfp, mfp_want ? "yes" : "no") == 0, "%s: iw's station entry says MFP \"%s\"", ssid, iw_mfp);
}
