/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A whole session with the log hook set and descriptors 1 and 2 being
 * pipes: a join (the real wpa_supplicant -B), then the soft AP with its DHCP
 * server (hostapd, ifconfig, dnsmasq), the access point started with
 * softap_start_async in a poll loop; a peer station joins and leaves, the
 * event descriptor says so with the station's address (hostapd's control
 * interface), softap_stations lists it; the access point stops. Nothing
 * reaches the two pipes: every line of the library and of the daemons
 * reaches the hook, the daemons' as WIFI_LOG_DAEMON. The scenario's own
 * notes go to the log file through a copy of its descriptor. */
#include "softap.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>

#define MAX_LINES 4000

static int s_levels[MAX_LINES];
static char *s_lines[MAX_LINES];
static int s_count;
static FILE *s_log;

static void hook(int level, const char *line, void *ctx)
{
    (void)ctx;
    fprintf(s_log, "[hook %d %.3f] %s\n", level, e2e_now(), line);
    if (s_count < MAX_LINES) {
        s_levels[s_count] = level;
        s_lines[s_count] = strdup(line);
        s_count++;
    }
}

/* The first hook line of that level holding text, or -1. */
static int hook_line(int level, const char *text)
{
    int i;
    for (i = 0; i < s_count; i++)
        if (s_levels[i] == level && s_lines[i] != NULL && strstr(s_lines[i], text) != NULL)
            return i;
    return -1;
}

/* Waits up to timeout s for an event of that kind from the station mac
 * (xx:xx:... text); 1 when it came. */
static int wait_station_event(int fd, T_WIFI_EVENT_TYPE type, const char *mac, double timeout)
{
    double end = e2e_now() + timeout;
    while (e2e_now() < end) {
        T_WIFI_EVENT ev;
        struct pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        (void)poll(&p, 1, 200);
        while (wifi_event_read(&ev) == 0) {
            e2e_note("event %d %s", (int)ev.type, e2e_mac(ev.bssid));
            if (ev.type == type && strcmp(e2e_mac(ev.bssid), mac) == 0)
                return 1;
        }
    }
    return 0;
}

/* softap_start_async in a poll loop with a 10 ms tick, as an application's
 * loop runs it: the outcome from the descriptor, the access point up (iw),
 * and the longest gap between two ticks noted. */
static void start_in_loop(int fd, const T_WIFI_INFO *ap)
{
    int peers = e2e_count_processes("peer-hostapd");
    double t0 = e2e_now(), last, longest = 0, now, returned;
    int rc = softap_start_async(ap), result = -100;
    returned = e2e_now() - t0;
    REQUIRE(rc == 0, "softap_start_async returned %d", rc);
    last = e2e_now();
    while (result == -100 && e2e_now() - t0 < 30.0) {
        T_WIFI_EVENT ev;
        struct pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        (void)poll(&p, 1, 10);
        while (wifi_event_read(&ev) == 0)
            if (ev.type == WIFI_EVENT_AP_START_DONE)
                result = ev.reason_code;
        now = e2e_now();
        if (now - last > longest)
            longest = now - last;
        last = now;
    }
    e2e_note("softap_start_async returned after %.1f ms; AP_START_DONE %d after %.1f s; longest gap between "
             "ticks %.1f ms",
             returned * 1000, result, e2e_now() - t0, longest * 1000);
    REQUIRE(result == 0, "AP_START_DONE gave %d", result);
    CHECK(e2e_count_processes("peer-hostapd") == peers, "a peer's hostapd was stopped by the library");
    REQUIRE(e2e_wait_ap(ap->ssid, ap->channel, 20.0), "wlan0 is not an access point \"%s\" on channel %d", ap->ssid,
            ap->channel);
    CHECK(e2e_file_mode("/tmp/hostapd.conf") == 0600, "/tmp/hostapd.conf has mode %o", e2e_file_mode("/tmp/hostapd.conf"));
}

/* Everything the pipe holds (non-blocking), into buf. */
static size_t pipe_text(int fd, char *buf, size_t size)
{
    size_t len = 0;
    ssize_t n;
    while (len < size - 1 && (n = read(fd, buf + len, size - 1 - len)) > 0)
        len += (size_t)n;
    buf[len] = '\0';
    return len;
}

int main(void)
{
    T_WIFI_INFO ap;
    T_WIFI_STATION list[8];
    int out_pipe[2], err_pipe[2], log_fd, fd, n, i, found;
    char text[4096], out[8192];
    size_t out_len, err_len;

    e2e_begin("softap-stations");
    /* The scenario's own output: a copy of descriptor 1 (the log file). */
    fflush(stdout);
    log_fd = dup(1);
    s_log = fdopen(log_fd, "w");
    REQUIRE(s_log != NULL, "no copy of the log descriptor");
    setvbuf(s_log, NULL, _IOLBF, 0);
    stdout = s_log;
    REQUIRE(pipe(out_pipe) == 0 && pipe(err_pipe) == 0, "pipe: %s", strerror(errno));
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[1], F_SETFL, O_NONBLOCK);
    REQUIRE(dup2(out_pipe[1], 1) == 1 && dup2(err_pipe[1], 2) == 2, "dup2: %s", strerror(errno));
    close(out_pipe[1]);
    close(err_pipe[1]);

    wifi_api_set_log(hook, NULL);
    REQUIRE(wifi_api_init() == 0, "wifi_api_init failed");
    CHECK(hook_line(WIFI_LOG_INFO, "Found Wi-Fi device: wlan0") >= 0, "no \"Found Wi-Fi device\" line to the hook");

    /* A join first: wpa_supplicant -B prints as it starts. */
    CHECK(e2e_connect("peer-ch6", WIFI_SECURITY_OPEN, "") == 0, "the join to peer-ch6 failed");

    fd = wifi_event_fd();
    REQUIRE(fd >= 0, "wifi_event_fd: %s", strerror(errno));
    softap_fill(&ap, "e2e-stations", "softap-passphrase-1", 6);
    start_in_loop(fd, &ap);
    {
        const char *conf = e2e_read_file("/tmp/hostapd.conf");
        CHECK(conf && strstr(conf, "driver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=e2e-stations\n"),
              "hostapd.conf: %s", conf ? conf : "(none)");
    }
    CHECK(softap_dhcp_server_start(inet_addr("192.168.60.1")) == 0, "softap_dhcp_server_start failed");
    n = softap_stations(list, 8);
    CHECK(n == 0, "softap_stations before any join gave %d", n);

    peer_join("e2e-stations", "softap-passphrase-1");
    CHECK(wait_station_event(fd, WIFI_EVENT_AP_STA_JOINED, peer_mac, 20.0), "no AP_STA_JOINED for %s", peer_mac);
    n = softap_stations(list, 8);
    found = 0;
    for (i = 0; i < n && i < 8; i++) {
        e2e_note("station %s signal %d dBm connected %d s", e2e_mac(list[i].mac), list[i].signal_dbm,
                 list[i].connected_s);
        if (strcmp(e2e_mac(list[i].mac), peer_mac) == 0 && list[i].connected_s >= 0 && list[i].connected_s < 60)
            found = 1;
    }
    CHECK(n == 1 && found, "softap_stations gave %d, the peer %s %s", n, peer_mac, found ? "listed" : "missing");
    e2e_sh(out, sizeof out, "iw dev wlan0 station dump");
    CHECK(strstr(out, peer_mac) != NULL, "iw does not list the peer %s", peer_mac);

    CHECK(e2e_sh(NULL, 0, "%s leave %s", e2e_peerctl(), peer_if) == 0, "the peer did not leave");
    CHECK(wait_station_event(fd, WIFI_EVENT_AP_STA_LEFT, peer_mac, 20.0), "no AP_STA_LEFT for %s", peer_mac);
    n = softap_stations(list, 8);
    CHECK(n == 0, "softap_stations after the leave gave %d", n);

    CHECK(softap_dhcp_server_stop() == 0, "softap_dhcp_server_stop failed");
    CHECK(softap_stop() == 0, "softap_stop failed");
    CHECK(softap_stations(list, 8) == -1, "softap_stations answers with no access point");
    wifi_api_deinit();

    /* Nothing reached descriptors 1 and 2. */
    fflush(NULL);
    out_len = pipe_text(out_pipe[0], text, sizeof text);
    CHECK(out_len == 0, "descriptor 1 got %lu bytes: %s", (unsigned long)out_len, text);
    err_len = pipe_text(err_pipe[0], text, sizeof text);
    CHECK(err_len == 0, "descriptor 2 got %lu bytes: %s", (unsigned long)err_len, text);

    /* The daemons' lines came as DAEMON, the library's own as INFO. */
    CHECK(hook_line(WIFI_LOG_INFO, "hostapd /tmp/hostapd.conf &") >= 0, "no hostapd command line to the hook");
    CHECK(hook_line(WIFI_LOG_DAEMON, "Successfully initialized wpa_supplicant") >= 0,
          "wpa_supplicant's start line did not reach the hook as DAEMON");
    CHECK(hook_line(WIFI_LOG_DAEMON, "AP-ENABLED") >= 0, "hostapd's AP-ENABLED did not reach the hook as DAEMON");
    CHECK(hook_line(WIFI_LOG_DAEMON, "AP-STA-CONNECTED") >= 0,
          "hostapd's AP-STA-CONNECTED line did not reach the hook as DAEMON");
    e2e_note("%d lines reached the hook", s_count);
    return e2e_end();
}
