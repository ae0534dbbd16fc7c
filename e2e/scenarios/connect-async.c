/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The asynchronous connect on a real radio, in an application's poll loop
 * with a 10 ms tick: wifi_connect_start returns at once, the verdict comes
 * as WIFI_EVENT_CONNECT_DONE with the access point iw shows, and
 * wifi_connect_result gives the whole result (the start's own time and the
 * longest gap between ticks are logged, not asserted). A cancel, right
 * after the start and while the supplicant joins, leaves no process, no
 * socket and no file behind, and no verdict follows. */
#include "connect.h"

#include <dirent.h>

/* Runs the loop for up to secs: 1 when CONNECT_DONE came (into *done). */
static int loop(double secs, T_WIFI_EVENT *done, double *longest)
{
    int fd = wifi_event_fd();
    double t0 = e2e_now(), last = t0;
    T_WIFI_EVENT ev;
    struct pollfd p;
    *longest = 0;
    while (e2e_now() - t0 < secs) {
        double now;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        (void)poll(&p, 1, 10);
        while (wifi_event_read(&ev) == 0) {
            if (ev.type == WIFI_EVENT_CONNECT_DONE) {
                *done = ev;
                return 1;
            }
        }
        now = e2e_now();
        if (now - last > *longest)
            *longest = now - last;
        last = now;
    }
    return 0;
}

/* Names in the library's socket directory, one a line, into out. */
static void ctrl_dir(char *out, size_t size)
{
    e2e_sh(out, size, "ls -A %s", CONNECT_CTRL_DIR);
}

/* Whether the lines of text hold the line word. */
static int has_line(const char *text, const char *word)
{
    size_t n = strlen(word);
    const char *p = text;
    while ((p = strstr(p, word)) != NULL) {
        if ((p == text || p[-1] == '\n') && (p[n] == '\n' || p[n] == '\0'))
            return 1;
        p += n;
    }
    return 0;
}

/* Whether every line of a is a line of b. */
static int subset(const char *a, const char *b)
{
    char line[256];
    while (*a != '\0') {
        size_t n = strcspn(a, "\n");
        snprintf(line, sizeof line, "%.*s", (int)n, a);
        if (n > 0 && !has_line(b, line))
            return 0;
        a += n + (a[n] == '\n');
    }
    return 1;
}

int main(void)
{
    const struct e2e_ap *wpa2, *wpa3;
    struct e2e_link link;
    T_WIFI_CONNECT_RESULT r;
    T_WIFI_INFO net;
    T_WIFI_EVENT done;
    char out[4096], before[4096];
    double t0, took, longest;
    int rc, joined, i, k;

    e2e_begin("connect-async");
    wpa2 = e2e_ap_by_ssid("hwsim-wpa2");
    wpa3 = e2e_ap_by_ssid("hwsim-wpa3");
    REQUIRE(wpa2 != NULL && wpa3 != NULL, "no hwsim-wpa2 or hwsim-wpa3 in the layout");
    e2e_init_library();
    REQUIRE(wifi_event_fd() >= 0, "no event descriptor");

    connect_fill(&net, wpa2->ssid, WIFI_SECURITY_WPA, wpa2->secret);
    t0 = e2e_now();
    rc = wifi_connect_start(&net, 1, 40000);
    took = e2e_now() - t0;
    e2e_note("wifi_connect_start returned %d after %.1f ms", rc, took * 1000.0);
    REQUIRE(rc == 0, "wifi_connect_start failed: %s", strerror(errno));
    CHECK(wifi_connect_start(&net, 1, 40000) == -1 && errno == EBUSY, "a second start was not refused with EBUSY");
    REQUIRE(loop(60.0, &done, &longest), "no WIFI_EVENT_CONNECT_DONE within 60 s");
    e2e_note("CONNECT_DONE reason %d bssid %s freq %d; longest gap between ticks %.1f ms", done.reason_code,
             e2e_mac(done.bssid), done.freq_mhz, longest * 1000.0);
    REQUIRE(done.reason_code == WIFI_REASON_NONE, "the connect ended with reason %d", done.reason_code);
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(e2e_mac(done.bssid), link.bssid) == 0 && strcmp(link.bssid, wpa2->bssid) == 0 &&
              done.freq_mhz == link.freq_mhz,
          "the event names %s on %d MHz, iw %s on %d", e2e_mac(done.bssid), done.freq_mhz, link.bssid,
          link.freq_mhz);
    CHECK(wifi_connect_result(&r, &joined) == 0 && r.reason == WIFI_REASON_NONE && joined == 0 &&
              strcmp(e2e_mac(r.bssid), link.bssid) == 0,
          "wifi_connect_result: reason %s joined %d bssid %s", reason_name(r.reason), joined, e2e_mac(r.bssid));

    /* Cancels, with no supplicant of ours running: right after the start,
     * and while the new supplicant joins. */
    for (k = 0; k < 2; k++) {
        CHECK(wifi_disconnect() == 0, "wifi_disconnect failed");
        for (i = 0; i < 30 && e2e_count_processes("wpa_supplicant") > 0; i++)
            usleep(100000);
        connect_fill(&net, wpa3->ssid, WIFI_SECURITY_WPA3, wpa3->secret);
        /* The earlier join's file goes first, so that a file after the
         * cancel can only be this start's. What is there before (the event
         * descriptor's own client socket stays while the descriptor is
         * open). */
        unlink(CONNECT_CTRL_DIR "/wpa_supplicant.conf");
        ctrl_dir(before, sizeof before);
        REQUIRE(wifi_connect_start(&net, 1, 40000) == 0, "wifi_connect_start failed: %s", strerror(errno));
        /* The second cancel comes while the new supplicant runs: the
         * machine's steps (the stops, the interface) take a varying time. */
        for (i = 0; k == 1 && i < 200 && e2e_count_processes("wpa_supplicant") == 0; i++)
            (void)loop(0.05, &done, &longest);
        CHECK(k == 0 || e2e_count_processes("wpa_supplicant") > 0, "no supplicant was started within 10 s");
        t0 = e2e_now();
        CHECK(wifi_connect_cancel() == 0, "wifi_connect_cancel failed");
        e2e_note("cancel %d took %.1f ms", k, (e2e_now() - t0) * 1000.0);
        CHECK(e2e_count_processes("wpa_supplicant") == 0, "a supplicant runs after the cancel (%d)", k);
        ctrl_dir(out, sizeof out);
        CHECK(subset(out, before) && !has_line(out, "wlan0"), "in %s after the cancel (%d): %s; before the start: %s",
              CONNECT_CTRL_DIR, k, out, before);
        CHECK(k == 0 || !has_line(out, "wpa_supplicant.conf"), "the file of the started supplicant stays");
        CHECK(!loop(2.0, &done, &longest), "a CONNECT_DONE came after the cancel (%d)", k);
        CHECK(wifi_connect_result(&r, NULL) == -1 && errno == ENODATA, "a result after the cancel (%d)", k);
    }
    return e2e_end();
}
