/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Shared steps of the scan-in-every-state scenarios: a blocking scan with
 * its time and result logged, the layout's access points looked up in it,
 * and the asynchronous scan run from a poll loop as an application runs it. */
#include "connect.h"

/* wifi_scan with its result and time logged; the count (or the failed
 * scan's code, negative) in *n. */
static int scan_call(const char *what, T_WIFI_INFO **list, int *n, double *took)
{
    double t0 = e2e_now();
    int rc;
    *list = NULL;
    *n = 12345;
    rc = wifi_scan(list, n);
    *took = e2e_now() - t0;
    e2e_note("wifi_scan (%s) returned %d with %d records after %.2f s", what, rc, *n, *took);
    return rc;
}

/* The record of that SSID in a scan list, or NULL. */
static const T_WIFI_INFO *scan_find(const T_WIFI_INFO *list, int n, const char *ssid)
{
    int i;
    for (i = 0; list != NULL && i < n; i++)
        if (strcmp(list[i].ssid, ssid) == 0)
            return &list[i];
    return NULL;
}

/* Checks that every AP of the layout named in want (NULL-terminated) is in
 * the list on its channel with its BSSID. */
static void scan_expect(const T_WIFI_INFO *list, int n, const char *const *want)
{
    for (; *want != NULL; want++) {
        const struct e2e_ap *ap = e2e_ap_by_ssid(*want);
        const T_WIFI_INFO *r = scan_find(list, n, *want);
        if (ap == NULL) {
            CHECK(0, "no %s in the layout", *want);
            continue;
        }
        CHECK(r != NULL, "%s is not in the scan", *want);
        if (r != NULL)
            CHECK(r->channel == ap->channel && strcmp(e2e_mac(r->ap_mac_addr), ap->bssid) == 0,
                  "%s scanned on channel %d as %s; the peer runs it on %d as %s", *want, r->channel,
                  e2e_mac(r->ap_mac_addr), ap->channel, ap->bssid);
    }
}

/* wifi_scan_start, then the event descriptor in a poll loop until
 * SCAN_DONE (other events are kept in seen[]); the longest time the loop
 * spent inside one library call is logged. The reason code, or -1000 when
 * no SCAN_DONE came within timeout seconds. */
static int scan_async(double timeout, double *took)
{
    double t0 = e2e_now(), end = t0 + timeout, longest = 0.0, c0;
    int fd = wifi_event_fd(), rc;
    c0 = e2e_now();
    rc = wifi_scan_start();
    longest = e2e_now() - c0;
    e2e_note("wifi_scan_start returned %d after %.3f s", rc, longest);
    if (rc != 0)
        return -1000;
    CHECK(wifi_scan_start() == -1 && errno == EBUSY, "a second wifi_scan_start was not refused with EBUSY");
    while (e2e_now() < end) {
        struct pollfd p;
        T_WIFI_EVENT ev;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        (void)poll(&p, 1, 100);
        for (;;) {
            double c = e2e_now(), spent;
            int r = wifi_event_read(&ev);
            spent = e2e_now() - c;
            if (spent > longest)
                longest = spent;
            if (r != 0)
                break;
            e2e_note("event %d reason_code %d", (int)ev.type, ev.reason_code);
            if (ev.type == WIFI_EVENT_SCAN_DONE) {
                *took = e2e_now() - t0;
                e2e_note("SCAN_DONE with %d after %.2f s; the longest library call of the loop took %.3f s",
                         ev.reason_code, *took, longest);
                return ev.reason_code;
            }
            if (nseen < (int)(sizeof seen / sizeof seen[0])) {
                seen[nseen].ev = ev;
                seen[nseen].t = e2e_now();
                nseen++;
            }
        }
    }
    return -1000;
}

/* Whether a link loss shows among the events from index from on. */
static int scan_link_lost(int from)
{
    int i;
    for (i = from; i < nseen; i++)
        if (seen[i].ev.type == WIFI_EVENT_DISCONNECTED || seen[i].ev.type == WIFI_EVENT_LINK_DOWN)
            return 1;
    return 0;
}
