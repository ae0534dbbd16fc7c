/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A cancel in the middle leaves nothing behind, on a real radio. A scan of
 * wifi_scan_start is cancelled while it runs (before its SCAN_DONE): no
 * SCAN_DONE follows, and the process holds the descriptors it held before
 * (the event descriptor's own set aside). After a WPA2 join to hwsim-wpa2,
 * wifi_dhcp_start is stopped before its lease (DHCP_BOUND not yet come):
 * no udhcpc, no lease channel in /run/wifi_api, the same descriptors, and
 * no DHCP event after it. (The connect's cancel is connect-async's.) */
#include "connect.h"

#include <dirent.h>

/* The process's open descriptors. */
static int open_fds(void)
{
    DIR *d = opendir("/proc/self/fd");
    struct dirent *e;
    int n = 0;
    if (d == NULL)
        return -1;
    while ((e = readdir(d)) != NULL)
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n - 1; /* the directory's own */
}

/* Whether an event of that type comes within secs. */
static int event_within(int type, double secs)
{
    int from = nseen;
    return events_wait(type, from, secs) >= 0;
}

int main(void)
{
    T_WIFI_CONNECT_RESULT r;
    char before[4096], after[4096];
    double took;
    int fds, rc, n, from;

    e2e_begin("cancel-midway");
    e2e_init_library();
    REQUIRE(wifi_event_fd() >= 0, "wifi_event_fd failed: %s", strerror(errno));
    events_drain();

    /* The scan: cancelled right after its start (a scan on a real radio
     * takes seconds). */
    fds = open_fds();
    e2e_sh(before, sizeof before, "ls -A %s", CONNECT_CTRL_DIR);
    rc = wifi_scan_start();
    REQUIRE(rc == 0, "wifi_scan_start returned %d: %s", rc, strerror(errno));
    events_pump(0.05);
    CHECK(events_wait(WIFI_EVENT_SCAN_DONE, 0, 0) < 0, "the scan was over before its cancel");
    CHECK(wifi_scan_cancel() == 0, "wifi_scan_cancel failed: %s", strerror(errno));
    CHECK(!event_within(WIFI_EVENT_SCAN_DONE, 3.0), "a SCAN_DONE came after the cancel");
    e2e_sh(after, sizeof after, "ls -A %s", CONNECT_CTRL_DIR);
    CHECK(open_fds() == fds, "%d descriptors after the scan's cancel, %d before", open_fds(), fds);
    CHECK(strcmp(before, after) == 0, "in %s after the scan's cancel: %s; before: %s", CONNECT_CTRL_DIR, after,
          before);
    CHECK(wifi_scan_start() == 0, "no scan can start after the cancel: %s", strerror(errno));
    CHECK(event_within(WIFI_EVENT_SCAN_DONE, 30.0), "the scan after the cancel did not end");

    /* DHCP: stopped before its lease. */
    rc = connect_call("hwsim-wpa2", WIFI_SECURITY_WPA, "correct-horse-battery", 20000, &r, &took);
    REQUIRE(rc == 0, "the WPA2 join failed: %s", reason_name(r.reason));
    events_drain();
    fds = open_fds();
    e2e_sh(before, sizeof before, "ls -A %s", CONNECT_CTRL_DIR);
    rc = wifi_dhcp_start();
    REQUIRE(rc == 0, "wifi_dhcp_start returned %d: %s", rc, strerror(errno));
    from = nseen;
    events_pump(0.05);
    CHECK(events_wait(WIFI_EVENT_DHCP_BOUND, from, 0) < 0, "a lease before the stop");
    CHECK(e2e_count_processes("udhcpc") == 1, "%d udhcpc after wifi_dhcp_start", e2e_count_processes("udhcpc"));
    CHECK(wifi_dhcp_stop() == 0, "wifi_dhcp_stop failed: %s", strerror(errno));
    n = e2e_count_processes("udhcpc");
    CHECK(n == 0, "%d udhcpc after wifi_dhcp_stop in the middle", n);
    e2e_sh(after, sizeof after, "ls -A %s", CONNECT_CTRL_DIR);
    CHECK(strcmp(before, after) == 0, "in %s after the stop: %s; before the start: %s", CONNECT_CTRL_DIR, after,
          before);
    CHECK(open_fds() == fds, "%d descriptors after wifi_dhcp_stop, %d before the start", open_fds(), fds);
    {
        int i, from = nseen;
        T_WIFI_LEASE l;
        events_pump(3.0);
        for (i = from; i < nseen; i++)
            CHECK(seen[i].ev.type < WIFI_EVENT_DHCP_BOUND || seen[i].ev.type > WIFI_EVENT_DHCP_LOST,
                  "a DHCP event (%s) after the stop", event_name(seen[i].ev.type));
        CHECK(wifi_dhcp_lease(&l) == -1, "a lease after the stop");
    }
    wifi_disconnect();
    return e2e_end();
}
