/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * loop_block: how long the library holds an application's poll loop. The
 * program a device's network manager would write: one poll loop with a
 * 10 ms timerfd beside wifi_event_fd(), and, while it ticks, the library's
 * asynchronous calls one after another:
 *   scan         wifi_scan_start until WIFI_EVENT_SCAN_DONE
 *   connect      wifi_connect_start(SSID) until WIFI_EVENT_CONNECT_DONE
 *   dhcp         wifi_dhcp_start until WIFI_EVENT_DHCP_BOUND
 *   softap       softap_start_async until WIFI_EVENT_AP_START_DONE
 *   station      the peer station joins the soft AP (PEERCTL join, started
 *                as a child, not waited for) until WIFI_EVENT_AP_STA_JOINED
 *   stations     softap_stations (a call that answers at once)
 *   back         wifi_connect_start(SSID) from access point mode (the access
 *                point's stop and the join) until WIFI_EVENT_CONNECT_DONE
 *   dhcp again   wifi_dhcp_start until WIFI_EVENT_DHCP_BOUND
 *
 *   loop_block [-l LIBRARY_LOG] PEERCTL PEER_IFACE SSID PASSPHRASE
 *
 * For each phase it prints the longest gap between two ticks (what the
 * application's loop felt), the start call's own time, the longest single
 * wifi_event_read() and the phase's duration, in milliseconds. The library's
 * lines go through the log hook to LIBRARY_LOG (default /dev/null), kept in
 * memory while the loop runs. This is a benchmark: it measures and prints,
 * it does not judge the times. Exit status 1 when an operation failed or
 * did not end within 60 s, 2 on a usage or set-up error.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <wifi_api.h>

extern char **environ;

#define TICK_MS 10
#define PHASE_LIMIT_S 60.0
#define SOFTAP_SSID "loop-block-ap"
#define SOFTAP_PASS "loop-block-pass"
#define SOFTAP_CHANNEL 11

enum { P_SCAN, P_CONNECT, P_DHCP, P_SOFTAP, P_STATION, P_STATIONS, P_BACK, P_DHCP2, P_COUNT };

static const char *const s_names[P_COUNT] = {
    "scan (wifi_scan_start)",        "connect (wifi_connect_start)", "dhcp (wifi_dhcp_start)",
    "softap (softap_start_async)",   "station joins (AP_STA_JOINED)", "softap_stations",
    "back (wifi_connect_start)",     "dhcp again (wifi_dhcp_start)",
};

typedef struct {
    double longest_gap, start_call, longest_read, duration;
    int ticks, outcome, done;
} Phase;

static Phase s_ph[P_COUNT];
static char *s_log_buf;
static size_t s_log_len, s_log_cap;

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* The log hook: each line kept in memory (no write while the loop runs). */
static void hook(int level, const char *line, void *ctx)
{
    size_t n = strlen(line) + 16;
    (void)ctx;
    if (s_log_len + n + 1 > s_log_cap) {
        size_t cap = s_log_cap ? s_log_cap * 2 : 65536;
        char *b;
        while (cap < s_log_len + n + 1)
            cap *= 2;
        b = realloc(s_log_buf, cap);
        if (b == NULL)
            return;
        s_log_buf = b;
        s_log_cap = cap;
    }
    s_log_len += (size_t)snprintf(s_log_buf + s_log_len, s_log_cap - s_log_len, "[%d] %s\n", level, line);
}

static pid_t spawn(char *const argv[])
{
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/tmp/loop_block-peer.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid, argv[0], &fa, NULL, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

static const char *mac_text(const char *m)
{
    static char t[18];
    const unsigned char *u = (const unsigned char *)m;
    snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", u[0], u[1], u[2], u[3], u[4], u[5]);
    return t;
}

int main(int argc, char **argv)
{
    const char *log_path = "/dev/null", *peerctl, *peer_if;
    T_WIFI_INFO net, ap;
    struct itimerspec its;
    struct pollfd pfd[2];
    int opt, tfd, efd, phase = 0, started = 0, failed = 0, i;
    double last_tick, phase_t0 = 0, t;
    pid_t peer = -1;

    while ((opt = getopt(argc, argv, "l:")) != -1) {
        if (opt == 'l')
            log_path = optarg;
        else
            return 2;
    }
    if (argc - optind != 4) {
        fprintf(stderr, "usage: %s [-l LIBRARY_LOG] PEERCTL PEER_IFACE SSID PASSPHRASE\n", argv[0]);
        return 2;
    }
    peerctl = argv[optind];
    peer_if = argv[optind + 1];
    memset(&net, 0, sizeof net);
    snprintf(net.ssid, sizeof net.ssid, "%s", argv[optind + 2]);
    snprintf(net.password, sizeof net.password, "%s", argv[optind + 3]);
    net.security_mode = WIFI_SECURITY_WPA;
    memset(&ap, 0, sizeof ap);
    snprintf(ap.ssid, sizeof ap.ssid, "%s", SOFTAP_SSID);
    snprintf(ap.password, sizeof ap.password, "%s", SOFTAP_PASS);
    ap.security_mode = WIFI_SECURITY_WPA;
    ap.channel = SOFTAP_CHANNEL;

    wifi_api_set_log(hook, NULL);
    t = now_ms();
    if (wifi_api_init() != 0) {
        fprintf(stderr, "loop_block: wifi_api_init failed\n");
        return 2;
    }
    printf("wifi_api_init (blocking, before the loop): %.1f ms\n", now_ms() - t);
    efd = wifi_event_fd();
    tfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (efd < 0 || tfd < 0) {
        fprintf(stderr, "loop_block: event descriptor %d, timerfd %d\n", efd, tfd);
        return 2;
    }
    memset(&its, 0, sizeof its);
    its.it_interval.tv_nsec = TICK_MS * 1000000L;
    its.it_value.tv_nsec = TICK_MS * 1000000L;
    timerfd_settime(tfd, 0, &its, NULL);
    pfd[0].fd = tfd;
    pfd[0].events = POLLIN;
    pfd[1].fd = efd;
    pfd[1].events = POLLIN;
    last_tick = now_ms();

    while (phase < P_COUNT) {
        Phase *p = &s_ph[phase];
        pfd[0].revents = pfd[1].revents = 0;
        if (poll(pfd, 2, 1000) < 0 && errno != EINTR)
            break;
        if (pfd[0].revents & POLLIN) {
            uint64_t n;
            t = now_ms();
            if (read(tfd, &n, sizeof n) == (ssize_t)sizeof n) {
                if (started && t - last_tick > p->longest_gap)
                    p->longest_gap = t - last_tick;
                p->ticks++;
                last_tick = t;
            }
        }
        if (pfd[1].revents & POLLIN) {
            for (;;) {
                T_WIFI_EVENT ev;
                int rc;
                t = now_ms();
                rc = wifi_event_read(&ev);
                t = now_ms() - t;
                if (t > p->longest_read)
                    p->longest_read = t;
                if (rc != 0)
                    break;
                if (!started)
                    continue;
                if ((phase == P_SCAN && ev.type == WIFI_EVENT_SCAN_DONE) ||
                    ((phase == P_CONNECT || phase == P_BACK) && ev.type == WIFI_EVENT_CONNECT_DONE) ||
                    (phase == P_SOFTAP && ev.type == WIFI_EVENT_AP_START_DONE)) {
                    p->outcome = ev.reason_code;
                    p->done = 1;
                } else if ((phase == P_DHCP || phase == P_DHCP2) && ev.type == WIFI_EVENT_DHCP_BOUND) {
                    p->done = 1;
                } else if ((phase == P_DHCP || phase == P_DHCP2) && ev.type == WIFI_EVENT_DHCP_LOST) {
                    p->outcome = -1;
                    p->done = 1;
                } else if (phase == P_STATION && ev.type == WIFI_EVENT_AP_STA_JOINED) {
                    printf("station %s joined\n", mac_text(ev.bssid));
                    p->done = 1;
                }
            }
        }
        if (!started) {
            int rc = 0;
            phase_t0 = now_ms();
            switch (phase) {
            case P_SCAN: rc = wifi_scan_start(); break;
            case P_CONNECT:
            case P_BACK: rc = wifi_connect_start(&net, 1, 20000); break;
            case P_DHCP:
            case P_DHCP2: rc = wifi_dhcp_start(); break;
            case P_SOFTAP: rc = softap_start_async(&ap); break;
            case P_STATION: {
                char *args[] = {(char *)peerctl, (char *)"join", (char *)peer_if, (char *)SOFTAP_SSID,
                                (char *)SOFTAP_PASS, NULL};
                peer = spawn(args);
                rc = peer > 0 ? 0 : -1;
                break;
            }
            case P_STATIONS: {
                T_WIFI_STATION list[8];
                rc = softap_stations(list, 8);
                p->outcome = rc;
                p->done = 1;
                rc = rc >= 1 ? 0 : -1;
                break;
            }
            }
            p->start_call = now_ms() - phase_t0;
            started = 1;
            if (rc != 0) {
                fprintf(stderr, "loop_block: %s: start refused (%s)\n", s_names[phase], strerror(errno));
                p->outcome = -1;
                p->done = 1;
            }
        }
        if (peer > 0 && waitpid(peer, NULL, WNOHANG) == peer)
            peer = 0;
        if (!p->done && now_ms() - phase_t0 > PHASE_LIMIT_S * 1e3) {
            p->outcome = -2;
            p->done = 1;
        }
        if (p->done) {
            /* The phase's last gap: up to the next tick, which the next
             * phase's start call would otherwise take. */
            p->duration = now_ms() - phase_t0;
            if (phase == P_STATIONS || phase == P_SCAN ? p->outcome < 1 : p->outcome != 0) {
                fprintf(stderr, "loop_block: %s failed (outcome %d)\n", s_names[phase], p->outcome);
                failed = 1;
                if (phase != P_STATION && phase != P_STATIONS)
                    break;
            }
            phase++;
            started = 0;
        }
    }
    if (peer > 0) {
        kill(peer, SIGTERM);
        waitpid(peer, NULL, 0);
    }
    {
        char *args[] = {(char *)peerctl, (char *)"leave", (char *)peer_if, NULL};
        pid_t pid = spawn(args);
        if (pid > 0)
            waitpid(pid, NULL, 0);
    }

    printf("backend %s, tick %d ms; times in ms\n", getenv("WIFI_API_BACKEND") ? getenv("WIFI_API_BACKEND") : "(default)",
           TICK_MS);
    printf("%-32s %12s %11s %13s %10s %6s %8s\n", "phase", "longest gap", "start call", "longest read",
           "duration", "ticks", "outcome");
    for (i = 0; i < P_COUNT; i++) {
        Phase *p = &s_ph[i];
        if (!p->done)
            printf("%-32s %12s\n", s_names[i], "not run");
        else
            printf("%-32s %12.1f %11.1f %13.1f %10.0f %6d %8d\n", s_names[i], p->longest_gap, p->start_call,
                   p->longest_read, p->duration, p->ticks, p->outcome);
    }
    fflush(stdout);
    wifi_disconnect();
    {
        FILE *f = fopen(log_path, "w");
        if (f != NULL) {
            if (s_log_buf != NULL)
                fwrite(s_log_buf, 1, s_log_len, f);
            fclose(f);
        }
    }
    return failed ? 1 : 0;
}
