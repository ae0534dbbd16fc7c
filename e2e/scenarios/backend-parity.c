/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The two radio backends give the same records on a real radio. One child
 * process with WIFI_API_BACKEND=wext and one with =nl80211 each start the
 * library and scan (unassociated: scans while associated share the radio
 * with the supplicant's own and take too long under TCG); the scan records
 * of every access point of the layout (taken by BSSID: SSID, channel,
 * frequency, signal in dBm and bars, security) must be equal byte for byte,
 * and so must their scan entries of wifi_scan_ex (key management, ciphers,
 * protection, width, standards, WPS, hidden, the join security), all but
 * the age, which each scan of its own refreshes: both are checked to be
 * within the 30 s after which cfg80211 drops a BSS.
 * Then, associated with hwsim-wpa2, two more children read the link status:
 * equal byte for byte too. The backend is chosen once per process, so each
 * reading is a process of its own; they run one after the other. */
#include "e2e.h"

#include <sys/wait.h>

#define MAX_APS 63

struct reading {
    int init_rc;
    char backend[16];
    int status_rc;
    T_WIFI_INFO status;
    int scan_rc;
    int n;
    T_WIFI_INFO list[MAX_APS];
    int scan_ex_rc;
    int n_ex;
    T_WIFI_SCAN_ENTRY entries[MAX_APS];
};

static int has_all(const T_WIFI_INFO *list, int n, const struct e2e_ap *aps, int naps)
{
    int i, j;
    for (i = 0; i < naps; i++) {
        for (j = 0; j < n; j++)
            if (strcmp(e2e_mac(list[j].ap_mac_addr), aps[i].bssid) == 0)
                break;
        if (j == n)
            return 0;
    }
    return 1;
}

/* A reading by a child process that uses backend; 0, or -1 when the child
 * could not run or report. */
static int read_with(const char *backend, int scan, const struct e2e_ap *aps, int naps, struct reading *r)
{
    int fds[2];
    pid_t pid;
    size_t got = 0;
    int st;
    if (pipe(fds) != 0)
        return -1;
    fflush(NULL);
    pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        static struct reading me;
        T_WIFI_INFO *list = NULL;
        int attempt;
        close(fds[0]);
        memset(&me, 0, sizeof me);
        setenv("WIFI_API_BACKEND", backend, 1);
        /* The parent's start-up is inherited: discovery runs again. */
        wifi_api_deinit();
        me.init_rc = wifi_api_init();
        snprintf(me.backend, sizeof me.backend, "%s", wifi_api_backend());
        me.status_rc = wifi_get_status(&me.status);
        /* A scan dwells only some tens of ms per channel: up to six scans,
         * 2 s apart, until every access point of the layout is in one. */
        for (attempt = 0; scan && attempt < 6; attempt++) {
            if (attempt > 0)
                sleep(2);
            me.scan_rc = wifi_scan(&list, &me.n);
            if (me.scan_rc == 0 && list != NULL && has_all(list, me.n, aps, naps))
                break;
        }
        if (me.scan_rc == 0 && list != NULL) {
            if (me.n > MAX_APS)
                me.n = MAX_APS;
            memcpy(me.list, list, (size_t)me.n * sizeof *list);
        }
        for (attempt = 0; scan && attempt < 6; attempt++) {
            T_WIFI_SCAN_ENTRY *entries = NULL;
            int k;
            if (attempt > 0)
                sleep(2);
            me.scan_ex_rc = wifi_scan_ex(&entries, &me.n_ex);
            if (me.scan_ex_rc != 0 || entries == NULL)
                continue;
            if (me.n_ex > MAX_APS)
                me.n_ex = MAX_APS;
            memcpy(me.entries, entries, (size_t)me.n_ex * sizeof *entries);
            for (k = 0; k < naps; k++) {
                int m;
                for (m = 0; m < me.n_ex; m++)
                    if (strcmp(e2e_mac(me.entries[m].info.ap_mac_addr), aps[k].bssid) == 0)
                        break;
                if (m == me.n_ex)
                    break;
            }
            if (k == naps)
                break;
        }
        fflush(NULL);
        if (write(fds[1], &me, sizeof me) != (ssize_t)sizeof me)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    while (got < sizeof *r) {
        ssize_t k = read(fds[0], (char *)r + got, sizeof *r - got);
        if (k <= 0)
            break;
        got += (size_t)k;
    }
    close(fds[0]);
    waitpid(pid, &st, 0);
    return got == sizeof *r ? 0 : -1;
}

static const T_WIFI_INFO *find(const struct reading *r, const char *bssid)
{
    int i;
    for (i = 0; i < r->n; i++)
        if (strcmp(e2e_mac(r->list[i].ap_mac_addr), bssid) == 0)
            return &r->list[i];
    return NULL;
}

static const T_WIFI_SCAN_ENTRY *find_entry(const struct reading *r, const char *bssid)
{
    int i;
    for (i = 0; i < r->n_ex; i++)
        if (strcmp(e2e_mac(r->entries[i].info.ap_mac_addr), bssid) == 0)
            return &r->entries[i];
    return NULL;
}

static void show_entry(const char *what, const T_WIFI_SCAN_ENTRY *e)
{
    e2e_note("%s: %s %d MHz akm 0x%x pairwise 0x%x group 0x%x pmf %d width %d standards 0x%x wps %d hidden %d "
             "age %d ms join %d",
             what, e2e_mac(e->info.ap_mac_addr), e->freq_mhz, e->akm, e->pairwise, e->group, e->pmf, e->width_mhz,
             e->standards, e->wps, e->hidden, e->age_ms, (int)e->join_security);
}

static void show(const char *what, const T_WIFI_INFO *w)
{
    e2e_note("%s: isConnect %d %s \"%s\" channel %d freq %.6f signal %d dBm %d bars security %d", what,
             w->isConnect, e2e_mac(w->ap_mac_addr), w->ssid, w->channel, w->freq, w->signal_value,
             w->signal_level, (int)w->security_mode);
}

int main(void)
{
    struct e2e_ap aps[16];
    static struct reading wext, nl;
    const struct e2e_ap *wpa2;
    int naps, i;

    e2e_begin("backend-parity");
    naps = e2e_layout_aps(aps, 16);
    REQUIRE(naps >= 6, "the layout lists %d access points", naps);
    wpa2 = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(wpa2 != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();

    double t0 = e2e_now(), span;
    REQUIRE(read_with("wext", 1, aps, naps, &wext) == 0, "the wext scan did not report");
    REQUIRE(read_with("nl80211", 1, aps, naps, &nl) == 0, "the nl80211 scan did not report");
    span = e2e_now() - t0;
    CHECK(wext.init_rc == 0 && strcmp(wext.backend, "wext") == 0, "wext: init %d, backend %s", wext.init_rc,
          wext.backend);
    CHECK(nl.init_rc == 0 && strcmp(nl.backend, "nl80211") == 0, "nl80211: init %d, backend %s", nl.init_rc,
          nl.backend);
    CHECK(wext.scan_rc == 0 && nl.scan_rc == 0, "wifi_scan: wext %d (%d APs), nl80211 %d (%d APs)", wext.scan_rc,
          wext.n, nl.scan_rc, nl.n);
    for (i = 0; i < naps; i++) {
        const T_WIFI_INFO *a = find(&wext, aps[i].bssid), *b = find(&nl, aps[i].bssid);
        CHECK(a != NULL && b != NULL, "%s: in the wext scan %s, in the nl80211 scan %s", aps[i].ssid,
              a ? "yes" : "no", b ? "yes" : "no");
        if (a == NULL || b == NULL)
            continue;
        show("scan, wext", a);
        show("scan, nl80211", b);
        CHECK(memcmp(a, b, sizeof *a) == 0, "%s: the scan records differ", aps[i].ssid);
    }
    CHECK(wext.scan_ex_rc == 0 && nl.scan_ex_rc == 0, "wifi_scan_ex: wext %d (%d APs), nl80211 %d (%d APs)",
          wext.scan_ex_rc, wext.n_ex, nl.scan_ex_rc, nl.n_ex);
    for (i = 0; i < naps; i++) {
        const T_WIFI_SCAN_ENTRY *a = find_entry(&wext, aps[i].bssid), *b = find_entry(&nl, aps[i].bssid);
        T_WIFI_SCAN_ENTRY x, y;
        CHECK(a != NULL && b != NULL, "%s: in the wext entries %s, in the nl80211 entries %s", aps[i].ssid,
              a ? "yes" : "no", b ? "yes" : "no");
        if (a == NULL || b == NULL)
            continue;
        show_entry("entry, wext", a);
        show_entry("entry, nl80211", b);
        /* cfg80211 drops a BSS not heard for 30 s from its results. */
        CHECK(a->age_ms >= 0 && b->age_ms >= 0 && a->age_ms <= 31000 && b->age_ms <= 31000,
              "%s: ages %d ms (wext) and %d ms (nl80211), the readings took %.1f s", aps[i].ssid, a->age_ms,
              b->age_ms, span);
        x = *a;
        y = *b;
        x.age_ms = y.age_ms = 0;
        CHECK(memcmp(&x, &y, sizeof x) == 0, "%s: the scan entries differ", aps[i].ssid);
    }

    REQUIRE(e2e_connect("hwsim-wpa2", WIFI_SECURITY_WPA, wpa2->secret) == 0, "wifi_connect_ap failed");
    REQUIRE(read_with("wext", 0, aps, naps, &wext) == 0, "the wext status did not report");
    REQUIRE(read_with("nl80211", 0, aps, naps, &nl) == 0, "the nl80211 status did not report");
    REQUIRE(e2e_wait_link(1, 1.0) == 1, "the link went down during the readings");
    show("status, wext", &wext.status);
    show("status, nl80211", &nl.status);
    CHECK(wext.status_rc == 0 && nl.status_rc == 0, "wifi_get_status: wext %d, nl80211 %d", wext.status_rc,
          nl.status_rc);
    CHECK(wext.status.isConnect == 1 && strcmp(wext.status.ssid, "hwsim-wpa2") == 0 &&
              strcmp(e2e_mac(wext.status.ap_mac_addr), wpa2->bssid) == 0 && wext.status.channel == wpa2->channel,
          "the wext status is not the link to hwsim-wpa2");
    CHECK(memcmp(&wext.status, &nl.status, sizeof wext.status) == 0, "the link status records differ");
    return e2e_end();
}
