/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A busy area on a real radio: 270 peer access points (hostapd bss=
 * sections on three radios), more than the Wireless Extensions' 64 KB scan
 * result can carry (a loaded VM hears only part of them in one scan: the
 * scan is repeated until the kernel's table holds 125, which pass it).
 * wifi_scan succeeds with 63 records (the strongest; the
 * peers are all equally strong, so the first 63 the radio reported) and
 * wifi_scan_ex gives them all, as iw's own scan dump counts them. With the
 * Wireless Extensions backend the scenario first shows the limit itself: a
 * read of the kernel's results with the largest buffer (65,535 bytes) gets
 * E2BIG. */
#include "e2e.h"

#include <errno.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

/* SIOCGIWSCAN of the kernel's current results with the largest buffer: 0,
 * or the errno. */
static int wext_read_largest(void)
{
    static char buf[65535];
    struct iwreq wrq;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), rc, e;
    if (fd < 0)
        return errno;
    memset(&wrq, 0, sizeof wrq);
    strcpy(wrq.ifr_name, "wlan0");
    wrq.u.data.pointer = buf;
    wrq.u.data.length = sizeof buf;
    rc = ioctl(fd, SIOCGIWSCAN, &wrq);
    e = errno;
    close(fd);
    return rc == 0 ? 0 : e;
}

int main(void)
{
    struct e2e_ap aps[300];
    T_WIFI_INFO *list = NULL;
    T_WIFI_SCAN_ENTRY *entries = NULL;
    char out[65536];
    double t0, took;
    int n = 0, count = 0, naps, rc, iw_count = 0, i, known, tries;

    e2e_begin("scan-busy");
    naps = e2e_layout_aps(aps, 300);
    e2e_note("%d access points in the layout", naps);
    REQUIRE(naps >= 270, "the busy layout lists %d access points", naps);
    e2e_init_library();

    /* The probe responses of so many access points come from hostapd and
     * a channel's dwell is short: a loaded VM hears only some of them in
     * one scan. The kernel's table keeps what each scan heard (30 s), so
     * the scan is repeated, at most four times, until 125 are in it (their
     * result passes 64 KB). */
    for (tries = 1;; tries++) {
        t0 = e2e_now();
        rc = wifi_scan(&list, &n);
        took = e2e_now() - t0;
        e2e_note("wifi_scan returned %d with %d records after %.2f s (backend %s)", rc, n, took,
                 wifi_api_backend());
        REQUIRE(rc == 0, "wifi_scan failed with %d", n);
        e2e_sh(out, sizeof out, "iw dev wlan0 scan dump | grep -c '^BSS '");
        iw_count = atoi(out);
        if (iw_count >= 125 || tries == 4)
            break;
        e2e_note("the kernel's table holds %d access points: scanning again", iw_count);
    }
    REQUIRE(iw_count >= 125, "after %d scans the kernel's table holds %d access points", tries, iw_count);
    CHECK(n == 63, "wifi_scan gave %d records, not 63", n);
    known = 0;
    for (i = 0; i < n; i++) {
        int k;
        for (k = 0; k < naps; k++)
            if (strcmp(list[i].ssid, aps[k].ssid) == 0 && strcmp(e2e_mac(list[i].ap_mac_addr), aps[k].bssid) == 0 &&
                list[i].channel == aps[k].channel && list[i].security_mode == WIFI_SECURITY_WPA)
                break;
        known += k < naps;
    }
    CHECK(known == n, "%d of the %d records are peer access points as the layout lists them", known, n);

    if (strcmp(wifi_api_backend(), "wext") == 0) {
        int e = wext_read_largest();
        e2e_note("the Wireless Extensions read of 65,535 bytes: %s", e == 0 ? "fits" : strerror(e));
        CHECK(e == E2BIG, "the kernel's result fits 64 KB (%s): the layout is not busy enough",
              e == 0 ? "read" : strerror(e));
    }

    rc = wifi_scan_ex(&entries, &count);
    e2e_note("wifi_scan_ex returned %d with %d entries", rc, count);
    CHECK(rc == 0 && count > 63, "wifi_scan_ex gave %d entries: fewer than a busy area's", count);

    e2e_sh(out, sizeof out, "iw dev wlan0 scan dump | grep -c '^BSS '");
    iw_count = atoi(out);
    e2e_note("iw lists %d BSSs", iw_count);
    CHECK(count == iw_count, "wifi_scan_ex gave %d entries, iw lists %d", count, iw_count);

    return e2e_end();
}
