/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Scanning on a real radio: every peer access point (open, WPA2 with an RSN
 * element, WPA with a WPA element, WEP open-system, WEP shared-key, a hidden
 * WPA2 network, a WPA3-only and a WPA2/WPA3 transition network, WPA2- and
 * WPA3-Enterprise, on ten channels) comes back from wifi_scan with its SSID, BSSID, channel,
 * frequency and security, and the list agrees with the kernel's own scan
 * results as iw reports them, the security with the key management suites
 * of iw's RSN decode. */
#include "e2e.h"

struct iw_bss {
    char bssid[18];
    int freq;
    char ssid[33];
    int rsn, wpa, privacy;
    char rsn_akm[128]; /* iw's "Authentication suites:" of the RSN element */
};

/* 1 when the space-separated list holds that suite name. */
static int has_suite(const char *list, const char *name)
{
    size_t n = strlen(name);
    const char *p = list;
    while ((p = strstr(p, name)) != NULL) {
        if ((p == list || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' '))
            return 1;
        p += n;
    }
    return 0;
}

/* Parses `iw dev wlan0 scan dump`: one block per BSS. */
static int parse_iw_scan(const char *text, struct iw_bss *bss, int max)
{
    int n = -1, in_rsn = 0;
    const char *line = text;
    while (line && *line) {
        const char *end = strchr(line, '\n');
        char l[512];
        size_t len = end ? (size_t)(end - line) : strlen(line);
        if (len >= sizeof l)
            len = sizeof l - 1;
        memcpy(l, line, len);
        l[len] = '\0';
        if (strncmp(l, "BSS ", 4) == 0 && n + 1 < max) {
            n++;
            memset(&bss[n], 0, sizeof bss[n]);
            snprintf(bss[n].bssid, sizeof bss[n].bssid, "%.17s", l + 4);
            in_rsn = 0;
        } else if (n >= 0) {
            if (strncmp(l, "\tfreq: ", 7) == 0)
                bss[n].freq = atoi(l + 7);
            else if (strncmp(l, "\tSSID: ", 7) == 0)
                snprintf(bss[n].ssid, sizeof bss[n].ssid, "%.32s", l + 7);
            else if (strncmp(l, "\tRSN:", 5) == 0)
                bss[n].rsn = in_rsn = 1;
            else if (strncmp(l, "\tWPA:", 5) == 0)
                bss[n].wpa = 1;
            if (l[0] == '\t' && l[1] != '\t' && strncmp(l, "\tRSN:", 5) != 0)
                in_rsn = 0;
            if (in_rsn && strstr(l, "* Authentication suites: "))
                snprintf(bss[n].rsn_akm, sizeof bss[n].rsn_akm, "%s",
                         strstr(l, "* Authentication suites: ") + 25);
            else if (strncmp(l, "\tcapability:", 12) == 0 && strstr(l, "Privacy"))
                bss[n].privacy = 1;
        }
        line = end ? end + 1 : NULL;
    }
    return n + 1;
}

static T_WIFI_SECURITY expected_security(const char *kind)
{
    if (strcmp(kind, "open") == 0)
        return WIFI_SECURITY_OPEN;
    /* A transition network can be joined with a passphrase: WPA. */
    if (strcmp(kind, "wpa2") == 0 || strcmp(kind, "wpa") == 0 || strcmp(kind, "wpa2-wpa3") == 0)
        return WIFI_SECURITY_WPA;
    if (strcmp(kind, "wpa3") == 0)
        return WIFI_SECURITY_WPA3;
    /* 802.1X scans as WPA; 802.1X-SHA256 alone is no mode the record has. */
    if (strcmp(kind, "wpa2-eap") == 0)
        return WIFI_SECURITY_WPA;
    if (strcmp(kind, "wpa3-eap") == 0)
        return WIFI_SECURITY_UNKNOWN;
    /* The encoding flags tell WEP from open, but not shared-key from
     * open-system: both WEP networks scan as WEP_PSK. */
    return WIFI_SECURITY_WEP_PSK;
}

static const T_WIFI_INFO *find(const T_WIFI_INFO *list, int n, const char *bssid)
{
    int i;
    for (i = 0; i < n; i++)
        if (strcmp(e2e_mac(list[i].ap_mac_addr), bssid) == 0)
            return &list[i];
    return NULL;
}

int main(void)
{
    struct e2e_ap aps[16];
    struct iw_bss bss[64];
    static char dump[64 * 1024];
    T_WIFI_INFO *list = NULL;
    int naps, n = 0, rc = -1, attempt, i, missing = 0;

    e2e_begin("scan");
    naps = e2e_layout_aps(aps, 16);
    REQUIRE(naps >= 10, "the layout lists %d access points", naps);
    e2e_init_library();

    /* A scan dwells some tens of ms per channel; a second attempt covers a
     * beacon missed on a busy host. Both are reported. */
    for (attempt = 1; attempt <= 2; attempt++) {
        double t0 = e2e_now();
        rc = wifi_scan(&list, &n);
        e2e_note("wifi_scan attempt %d: %d, %d access points, %.1f s", attempt, rc, n, e2e_now() - t0);
        if (rc != 0)
            continue;
        for (missing = 0, i = 0; i < naps; i++)
            if (!find(list, n, aps[i].bssid))
                missing++;
        if (!missing)
            break;
        e2e_note("%d access point(s) missing from the library's list", missing);
    }
    REQUIRE(rc == 0 && list != NULL, "wifi_scan returned %d (list %p, apnum %d)", rc, (void *)list, n);

    for (i = 0; i < n; i++)
        e2e_note("record %d: %s \"%s\" channel %d freq %.3f security %d signal %d dBm %d bars", i + 1,
                 e2e_mac(list[i].ap_mac_addr), list[i].ssid, list[i].channel, list[i].freq,
                 (int)list[i].security_mode, list[i].signal_value, list[i].signal_level);

    for (i = 0; i < naps; i++) {
        const struct e2e_ap *a = &aps[i];
        const T_WIFI_INFO *r = find(list, n, a->bssid);
        CHECK(r != NULL, "%s (%s) is not in the scan list", a->ssid, a->bssid);
        if (!r)
            continue;
        CHECK(strcmp(r->ssid, a->hidden ? "" : a->ssid) == 0, "%s: ssid \"%s\", expected \"%s\"", a->bssid,
              r->ssid, a->hidden ? "" : a->ssid);
        CHECK(r->channel == a->channel, "%s: channel %d, expected %d", a->ssid, r->channel, a->channel);
        CHECK(r->freq > a->freq_mhz / 1000.0 - 1e-9 && r->freq < a->freq_mhz / 1000.0 + 1e-9,
              "%s: freq %.6f GHz, expected %.3f", a->ssid, r->freq, a->freq_mhz / 1000.0);
        CHECK(r->security_mode == expected_security(a->security), "%s (%s): security_mode %d, expected %d",
              a->ssid, a->security, (int)r->security_mode, (int)expected_security(a->security));
        CHECK(r->isConnect == 0 && r->password[0] == '\0', "%s: isConnect or password set in a scan record",
              a->ssid);
        /* hwsim reports -30 dBm with the noise marked invalid: 4 bars. */
        CHECK(r->signal_value < 0 && r->signal_value > -100, "%s: signal %d dBm", a->ssid, r->signal_value);
        CHECK(r->signal_level == 4, "%s: %d bars at %d dBm", a->ssid, r->signal_level, r->signal_value);
    }

    /* The kernel's scan results, read by iw from the same cache. */
    REQUIRE(e2e_sh(dump, sizeof dump, "iw dev wlan0 scan dump") == 0, "iw scan dump failed");
    int nb = parse_iw_scan(dump, bss, 64);
    CHECK(nb == n, "iw lists %d BSSs, the library %d", nb, n);
    for (i = 0; i < nb; i++) {
        const T_WIFI_INFO *r = find(list, n, bss[i].bssid);
        /* From iw's decode: PSK offered (WPA element, or PSK among the RSN
         * suites) is WPA; RSN with SAE and no PSK is WPA3; 802.1X alone WPA. */
        const char *akm = bss[i].rsn_akm;
        T_WIFI_SECURITY want = bss[i].wpa || has_suite(akm, "PSK") ? WIFI_SECURITY_WPA
                               : bss[i].rsn && (has_suite(akm, "SAE") || has_suite(akm, "FT/SAE"))
                                   ? WIFI_SECURITY_WPA3
                               : bss[i].rsn && has_suite(akm, "IEEE 802.1X") ? WIFI_SECURITY_WPA
                               : bss[i].rsn     ? WIFI_SECURITY_UNKNOWN
                               : bss[i].privacy ? WIFI_SECURITY_WEP_PSK
                                                : WIFI_SECURITY_OPEN;
        CHECK(r != NULL, "iw's %s is not in the library's list", bss[i].bssid);
        if (!r)
            continue;
        CHECK((int)(r->freq * 1000 + 0.5) == bss[i].freq, "%s: library %.3f GHz, iw %d MHz", bss[i].bssid,
              r->freq, bss[i].freq);
        /* iw shows a hidden SSID as empty (or as escaped NULs). */
        CHECK(strcmp(r->ssid, bss[i].ssid) == 0 || (r->ssid[0] == '\0' && strncmp(bss[i].ssid, "\\x00", 4) == 0),
              "%s: library ssid \"%s\", iw \"%s\"", bss[i].bssid, r->ssid, bss[i].ssid);
        CHECK(r->security_mode == want, "%s: library security %d, iw's elements say %d (RSN suites \"%s\")",
              bss[i].bssid, (int)r->security_mode, (int)want, bss[i].rsn_akm);
    }
    return e2e_end();
}
