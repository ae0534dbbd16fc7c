/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Scan entries on a real radio: wifi_scan_ex gives every peer access point
 * of the station layout with what its hostapd configuration says (key
 * management, ciphers, protected management frames, the security that
 * joins it: open, WEP, WPA, WPA2, WPA2/WPA3 transition, WPA3-only, WPA2-
 * and WPA3-Enterprise; WPS on the open one, 802.11n (20 MHz) on the
 * WPA3-Enterprise one, the hidden one hidden), and every BSS of the
 * kernel's own scan results agrees with iw's decode of its elements (RSN
 * and WPA ciphers and suites, MFP bits, WPS, HT capabilities and
 * operation, last seen). The list is strongest first and each entry's
 * record is the one wifi_scan gives. */
#include "e2e.h"

#define MAX_BSS 64

/* What iw's `scan dump` says of one BSS. */
struct iw_bss {
    char bssid[18];
    int freq;
    int privacy;
    unsigned akm, pairwise, group;
    int pmf;       /* 2 MFP-required, 1 MFP-capable, 0 */
    int wps;       /* a "WPS:" block */
    int ht;        /* an "HT capabilities:" or "HT operation:" block */
    int ht40;      /* HT operation: an offset above or below, any width */
    int last_seen; /* "last seen: N ms ago", -1 when not given */
};

static const struct {
    const char *name;
    unsigned bit;
} akm_names[] = {
    {"PSK", WIFI_AKM_PSK}, {"PSK/SHA-256", WIFI_AKM_PSK_SHA256}, {"FT/PSK", WIFI_AKM_FT_PSK},
    {"SAE", WIFI_AKM_SAE}, {"FT/SAE", WIFI_AKM_FT_SAE}, {"IEEE 802.1X", WIFI_AKM_8021X},
    {"IEEE 802.1X/SHA-256", WIFI_AKM_8021X_SHA256}, {"FT/IEEE 802.1X", WIFI_AKM_FT_8021X},
    {"IEEE 802.1X/SUITE-B-192", WIFI_AKM_SUITE_B_192}, {"OWE", WIFI_AKM_OWE},
};
static const struct {
    const char *name;
    unsigned bit;
} cipher_names[] = {
    {"WEP-40", WIFI_CIPHER_WEP}, {"WEP-104", WIFI_CIPHER_WEP}, {"TKIP", WIFI_CIPHER_TKIP},
    {"CCMP", WIFI_CIPHER_CCMP}, {"GCMP", WIFI_CIPHER_GCMP}, {"CCMP-256", WIFI_CIPHER_CCMP_256},
    {"GCMP-256", WIFI_CIPHER_GCMP_256},
};

/* The bits of a list of iw's names; iw separates names by spaces, and some
 * names hold one ("IEEE 802.1X"), so the longest name at each place wins. */
static unsigned names_to_bits(const char *list, int akm)
{
    unsigned bits = 0;
    const char *p = list;
    size_t count = akm ? sizeof akm_names / sizeof akm_names[0] : sizeof cipher_names / sizeof cipher_names[0];
    while (*p) {
        size_t best = 0, i;
        unsigned bit = 0;
        while (*p == ' ')
            p++;
        for (i = 0; i < count; i++) {
            const char *name = akm ? akm_names[i].name : cipher_names[i].name;
            size_t n = strlen(name);
            if (strncmp(p, name, n) == 0 && (p[n] == '\0' || p[n] == ' ') && n > best) {
                best = n;
                bit = akm ? akm_names[i].bit : cipher_names[i].bit;
            }
        }
        if (best == 0) {
            while (*p && *p != ' ')
                p++; /* a name this check does not know */
            continue;
        }
        bits |= bit;
        p += best;
    }
    return bits;
}

static int parse_iw_scan(const char *text, struct iw_bss *bss, int max)
{
    int n = -1, in_sec = 0, in_ht_oper = 0, offset = 0;
    const char *line = text;
    while (line && *line) {
        const char *end = strchr(line, '\n');
        char l[512];
        const char *v;
        size_t len = end ? (size_t)(end - line) : strlen(line);
        if (len >= sizeof l)
            len = sizeof l - 1;
        memcpy(l, line, len);
        l[len] = '\0';
        line = end ? end + 1 : NULL;
        if (strncmp(l, "BSS ", 4) == 0) {
            if (n + 1 >= max)
                break;
            n++;
            memset(&bss[n], 0, sizeof bss[n]);
            bss[n].last_seen = -1;
            snprintf(bss[n].bssid, sizeof bss[n].bssid, "%.17s", l + 4);
            in_sec = in_ht_oper = offset = 0;
            continue;
        }
        if (n < 0)
            continue;
        if (l[0] == '\t' && l[1] != '\t') {
            /* A new block: RSN and WPA carry their first item on this line. */
            in_sec = strncmp(l, "\tRSN:", 5) == 0 || strncmp(l, "\tWPA:", 5) == 0;
            in_ht_oper = strncmp(l, "\tHT operation:", 14) == 0;
            if (in_ht_oper || strncmp(l, "\tHT capabilities:", 17) == 0)
                bss[n].ht = 1;
            if (strncmp(l, "\tWPS:", 5) == 0)
                bss[n].wps = 1;
        }
        if (strncmp(l, "\tfreq: ", 7) == 0)
            bss[n].freq = atoi(l + 7);
        else if (strncmp(l, "\tcapability:", 12) == 0 && strstr(l, "Privacy"))
            bss[n].privacy = 1;
        else if ((v = strstr(l, "last seen: ")) != NULL && strstr(l, " ms ago"))
            bss[n].last_seen = atoi(v + 11);
        if (in_sec) {
            if ((v = strstr(l, "* Group cipher: ")) != NULL)
                bss[n].group |= names_to_bits(v + 16, 0);
            else if ((v = strstr(l, "* Pairwise ciphers: ")) != NULL)
                bss[n].pairwise |= names_to_bits(v + 20, 0);
            else if ((v = strstr(l, "* Authentication suites: ")) != NULL)
                bss[n].akm |= names_to_bits(v + 25, 1);
            else if (strstr(l, "* Capabilities: ")) {
                int pmf = strstr(l, "MFP-required") ? 2 : strstr(l, "MFP-capable") ? 1 : 0;
                if (pmf > bss[n].pmf)
                    bss[n].pmf = pmf;
            }
        }
        if (in_ht_oper) {
            if (strstr(l, "* secondary channel offset: above") || strstr(l, "* secondary channel offset: below"))
                offset = 1;
            if (strstr(l, "* STA channel width: any") && offset)
                bss[n].ht40 = 1;
        }
    }
    return n + 1;
}

/* What the peer's configuration gives (the security kind of the layout). */
struct want {
    unsigned akm, pairwise, group;
    int pmf;
    T_WIFI_SECURITY join;
};

static int want_of(const char *kind, struct want *w)
{
    static const struct {
        const char *kind;
        struct want w;
    } table[] = {
        {"open", {0, 0, 0, 0, WIFI_SECURITY_OPEN}},
        {"wpa2", {WIFI_AKM_PSK, WIFI_CIPHER_CCMP, WIFI_CIPHER_CCMP, 0, WIFI_SECURITY_WPA}},
        {"wpa", {WIFI_AKM_PSK, WIFI_CIPHER_TKIP, WIFI_CIPHER_TKIP, 0, WIFI_SECURITY_WPA}},
        {"wep-open", {0, WIFI_CIPHER_WEP, WIFI_CIPHER_WEP, 0, WIFI_SECURITY_WEP_PSK}},
        /* Shared-key WEP scans as WEP, as its record does. */
        {"wep-shared", {0, WIFI_CIPHER_WEP, WIFI_CIPHER_WEP, 0, WIFI_SECURITY_WEP_PSK}},
        {"wpa3", {WIFI_AKM_SAE, WIFI_CIPHER_CCMP, WIFI_CIPHER_CCMP, 2, WIFI_SECURITY_WPA3}},
        {"wpa2-wpa3",
         {WIFI_AKM_PSK | WIFI_AKM_SAE, WIFI_CIPHER_CCMP, WIFI_CIPHER_CCMP, 1, WIFI_SECURITY_WPA2_WPA3}},
        {"wpa2-eap", {WIFI_AKM_8021X, WIFI_CIPHER_CCMP, WIFI_CIPHER_CCMP, 0, WIFI_SECURITY_ENTERPRISE}},
        {"wpa3-eap", {WIFI_AKM_8021X_SHA256, WIFI_CIPHER_CCMP, WIFI_CIPHER_CCMP, 2, WIFI_SECURITY_ENTERPRISE}},
    };
    size_t i;
    for (i = 0; i < sizeof table / sizeof table[0]; i++)
        if (strcmp(table[i].kind, kind) == 0) {
            *w = table[i].w;
            return 0;
        }
    return -1;
}

static const T_WIFI_SCAN_ENTRY *find(const T_WIFI_SCAN_ENTRY *list, int n, const char *bssid)
{
    int i;
    for (i = 0; i < n; i++)
        if (strcmp(e2e_mac(list[i].info.ap_mac_addr), bssid) == 0)
            return &list[i];
    return NULL;
}

static int all_zero(const unsigned int *p, size_t n)
{
    size_t i;
    for (i = 0; i < n; i++)
        if (p[i] != 0)
            return 0;
    return 1;
}

int main(void)
{
    struct e2e_ap aps[16];
    struct iw_bss bss[MAX_BSS];
    static char dump[128 * 1024];
    static T_WIFI_SCAN_ENTRY copy[MAX_BSS];
    T_WIFI_SCAN_ENTRY *list = NULL;
    T_WIFI_INFO *records = NULL;
    int naps, n = 0, nrec = 0, rc = -1, attempt, i, j, missing = 0, aged = 0;
    double t_scan;

    e2e_begin("scan-entries");
    naps = e2e_layout_aps(aps, 16);
    REQUIRE(naps >= 10, "the layout lists %d access points", naps);
    e2e_init_library();

    for (attempt = 1; attempt <= 3; attempt++) {
        double t0 = e2e_now();
        rc = wifi_scan_ex(&list, &n);
        e2e_note("wifi_scan_ex attempt %d: %d, %d access points, %.1f s", attempt, rc, n, e2e_now() - t0);
        if (rc != 0)
            continue;
        for (missing = 0, i = 0; i < naps; i++)
            if (!find(list, n, aps[i].bssid))
                missing++;
        if (!missing)
            break;
        e2e_note("%d access point(s) missing from the list", missing);
    }
    REQUIRE(rc == 0 && list != NULL && n > 0, "wifi_scan_ex returned %d (list %p, count %d)", rc, (void *)list, n);
    t_scan = e2e_now();
    if (n > MAX_BSS)
        n = MAX_BSS;
    memcpy(copy, list, (size_t)n * sizeof *list);

    for (i = 0; i < n; i++) {
        const T_WIFI_SCAN_ENTRY *e = &copy[i];
        e2e_note("entry %d: %s \"%s\" %d MHz %d dBm akm 0x%x pairwise 0x%x group 0x%x pmf %d width %d "
                 "standards 0x%x wps %d hidden %d age %d ms join %d",
                 i + 1, e2e_mac(e->info.ap_mac_addr), e->info.ssid, e->freq_mhz, e->info.signal_value, e->akm,
                 e->pairwise, e->group, e->pmf, e->width_mhz, e->standards, e->wps, e->hidden, e->age_ms,
                 (int)e->join_security);
        CHECK(i == 0 || copy[i - 1].info.signal_value >= e->info.signal_value || e->info.signal_value == 0,
              "entry %d (%d dBm) after one of %d dBm: not strongest first", i + 1, e->info.signal_value,
              copy[i - 1].info.signal_value);
        CHECK(all_zero(e->reserved, sizeof e->reserved / sizeof e->reserved[0]), "entry %d: reserved not 0", i + 1);
        aged += e->age_ms > 0;
    }
    CHECK(aged > 0, "no entry has an age");

    /* Against the peers' configuration. */
    for (i = 0; i < naps; i++) {
        const struct e2e_ap *a = &aps[i];
        const T_WIFI_SCAN_ENTRY *e = find(copy, n, a->bssid);
        struct want w;
        CHECK(e != NULL, "%s (%s) is not in the list", a->ssid, a->bssid);
        if (!e)
            continue;
        REQUIRE(want_of(a->security, &w) == 0, "%s: security kind %s unknown to this scenario", a->ssid,
                a->security);
        CHECK(e->freq_mhz == a->freq_mhz, "%s: %d MHz, the peer runs %d", a->ssid, e->freq_mhz, a->freq_mhz);
        CHECK(e->akm == w.akm && e->pairwise == w.pairwise && e->group == w.group,
              "%s (%s): akm 0x%x pairwise 0x%x group 0x%x, the peer's configuration gives 0x%x 0x%x 0x%x",
              a->ssid, a->security, e->akm, e->pairwise, e->group, w.akm, w.pairwise, w.group);
        CHECK(e->pmf == w.pmf, "%s: pmf %d, expected %d", a->ssid, e->pmf, w.pmf);
        CHECK(e->join_security == w.join, "%s (%s): join_security %d, expected %d", a->ssid, a->security,
              (int)e->join_security, (int)w.join);
        CHECK(e->hidden == a->hidden, "%s: hidden %d, the peer's %d", a->ssid, e->hidden, a->hidden);
        CHECK(strcmp(e->info.ssid, a->hidden ? "" : a->ssid) == 0, "%s: ssid \"%s\"", a->ssid, e->info.ssid);
        /* wps_state=2 on hwsim-open; 802.11n on hwsim-eap3; hw_mode=g alone elsewhere. */
        CHECK(e->wps == (strcmp(a->ssid, "hwsim-open") == 0), "%s: wps %d", a->ssid, e->wps);
        CHECK(e->width_mhz == 20 && e->standards == (strcmp(a->ssid, "hwsim-eap3") == 0 ? WIFI_STD_N : 0u),
              "%s: width %d, standards 0x%x", a->ssid, e->width_mhz, e->standards);
    }

    /* The records: wifi_scan's, the same BSSs with the same fields. */
    REQUIRE(wifi_scan(&records, &nrec) == 0, "wifi_scan failed after wifi_scan_ex");
    for (i = 0; i < n; i++) {
        for (j = 0; j < nrec; j++)
            if (memcmp(records[j].ap_mac_addr, copy[i].info.ap_mac_addr, 6) == 0)
                break;
        if (j == nrec) {
            e2e_note("%s is not in the second scan", e2e_mac(copy[i].info.ap_mac_addr));
            continue;
        }
        CHECK(memcmp(&records[j], &copy[i].info, sizeof records[j]) == 0,
              "%s: the entry's record differs from wifi_scan's", e2e_mac(copy[i].info.ap_mac_addr));
    }

    /* Against iw's decode of the same kernel cache (the first scan's
     * entries: the second scan refreshed the ages, hence the bound). */
    REQUIRE(e2e_sh(dump, sizeof dump, "iw dev wlan0 scan dump") == 0, "iw scan dump failed");
    int nb = parse_iw_scan(dump, bss, MAX_BSS);
    CHECK(nb == n, "iw lists %d BSSs, the library %d", nb, n);
    for (i = 0; i < nb; i++) {
        const T_WIFI_SCAN_ENTRY *e = find(copy, n, bss[i].bssid);
        unsigned pairwise = bss[i].pairwise, group = bss[i].group;
        CHECK(e != NULL, "iw's %s is not in the library's list", bss[i].bssid);
        if (!e)
            continue;
        if (bss[i].privacy && bss[i].akm == 0 && pairwise == 0 && group == 0)
            pairwise = group = WIFI_CIPHER_WEP; /* WEP: the privacy bit alone */
        CHECK(e->freq_mhz == bss[i].freq, "%s: %d MHz, iw %d", bss[i].bssid, e->freq_mhz, bss[i].freq);
        CHECK(e->akm == bss[i].akm, "%s: akm 0x%x, iw's suites 0x%x", bss[i].bssid, e->akm, bss[i].akm);
        CHECK(e->pairwise == pairwise && e->group == group, "%s: pairwise 0x%x group 0x%x, iw 0x%x 0x%x",
              bss[i].bssid, e->pairwise, e->group, pairwise, group);
        CHECK(e->pmf == bss[i].pmf, "%s: pmf %d, iw %d", bss[i].bssid, e->pmf, bss[i].pmf);
        CHECK(e->wps == bss[i].wps, "%s: wps %d, iw %d", bss[i].bssid, e->wps, bss[i].wps);
        CHECK(((e->standards & WIFI_STD_N) != 0) == bss[i].ht, "%s: standards 0x%x, iw's HT %d", bss[i].bssid,
              e->standards, bss[i].ht);
        CHECK((e->width_mhz == 40) == bss[i].ht40, "%s: width %d, iw's HT operation 40 MHz %d", bss[i].bssid,
              e->width_mhz, bss[i].ht40);
        /* iw's age cannot be older than ours plus the time since. */
        if (bss[i].last_seen >= 0)
            CHECK(bss[i].last_seen <= e->age_ms + (int)((e2e_now() - t_scan) * 1000) + 1000,
                  "%s: age %d ms at the scan, iw's last seen %d ms, %.1f s later", bss[i].bssid, e->age_ms,
                  bss[i].last_seen, e2e_now() - t_scan);
    }
    return e2e_end();
}
