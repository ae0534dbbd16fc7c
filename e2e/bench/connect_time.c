/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * connect_time: how long the library's two connect calls take to join a
 * WPA2 network, wifi_connect_ap and wifi_connect, set against the time the
 * same wpa_supplicant alone takes to associate with the same access point,
 * started by hand with the same configuration file and the same command
 * line. Runs on a real (virtual) radio in the test VM.
 *
 *   connect_time [-n ROUNDS] [-l LIBRARY_LOG] SSID  < passphrase
 *
 * Each round runs the three kinds in turn: wifi_connect_ap, wifi_connect,
 * supplicant alone. Every kind starts from the same state: no wpa_supplicant
 * running, the interface cycled, up and unassociated for at least a second.
 *
 * A monitor process polls every 5 ms, independently of the library, for two
 * moments: a process named wpa_supplicant appears, and the link is up
 * (SIOCGIWAP gives a non-zero access point address and SIOCGIFFLAGS shows
 * IFF_RUNNING, which on WPA2 comes only after the 4-way handshake: the
 * success rule of both calls). Every kind is measured by the same monitor,
 * so the difference to the supplicant alone is each call's own share: its
 * daemon stops, pauses, configuration file and the time it takes to notice
 * the link.
 *
 * The library's own lines go to LIBRARY_LOG (default
 * /tmp/connect_time-library.log); the table goes to standard output. This
 * is a benchmark: it measures and prints, it does not judge the times. The
 * exit status is 1 when a round failed to connect (its row says so and the
 * medians leave it out), 2 on a usage or set-up error.
 */
#define _GNU_SOURCE
#include "bench_link.h"

#include <wifi_api.h>

#define SUPPLICANT_CONF "/tmp/wpa_supplicant.conf"
#define LINK_WAIT_S 30.0

/* ---- the three kinds of round ----------------------------------------------- */

enum kind { K_AP, K_CONNECT, K_ALONE, K_COUNT };
static const char *const kind_title[K_COUNT] = {"wifi_connect_ap", "wifi_connect", "supplicant alone"};

struct round {
    int ok;
    double supp; /* supplicant seen, seconds from the start */
    double link; /* link up, seconds from the start */
    double ret;  /* a call: it returned; alone: wpa_supplicant -B has put itself in the background */
    double wait; /* a call: link up until it returned; -1 for the supplicant alone */
};

static void fill_round(struct round *r, double t0, double t_supp, double t_link, double t_ret)
{
    r->supp = t_supp >= 0 ? t_supp - t0 : -1;
    r->link = t_link >= 0 ? t_link - t0 : -1;
    r->ret = t_ret >= 0 ? t_ret - t0 : -1;
    r->wait = -1;
}

/* One library call: wifi_connect_ap, or wifi_connect with a 30 s wait. */
static int library_round(const char *ifname, const T_WIFI_INFO *ap, enum kind kind, struct round *r)
{
    struct monitor m;
    T_WIFI_CONNECT_RESULT res;
    double t0, t_ret, t_supp = -1, t_link = -1;
    int rc;

    if (monitor_start(&m, ifname) != 0) {
        return -1;
    }
    printf("==== %s round\n", kind_title[kind]);
    fflush(stdout);
    t0 = now();
    rc = kind == K_AP ? wifi_connect_ap(ap) : wifi_connect(ap, 30000, &res);
    t_ret = now();
    if (kind == K_CONNECT) {
        printf("==== wifi_connect: %d, reason %d, elapsed_ms %d\n", rc, (int)res.reason, res.elapsed_ms);
    }
    fflush(stdout);
    monitor_collect(&m, now() + (rc == 0 ? 2.0 : 0.2), &t_supp, &t_link);
    monitor_stop(&m);
    fill_round(r, t0, t_supp, t_link, t_ret);
    r->ok = rc == 0 && t_link >= 0;
    if (r->ok) {
        r->wait = r->ret - r->link;
    }
    return 0;
}

/* The supplicant alone: wifi_connect_ap's command line, run directly, waited
 * for until it has put itself in the background (SIGCHLD blocked meanwhile,
 * as the library's starter does), then the link is awaited. */
static int alone_round(const char *ifname, struct round *r)
{
    struct monitor m;
    sigset_t block, old;
    double t0, t_bg = -1, t_supp = -1, t_link = -1;
    pid_t pid;
    int status = -1;

    if (monitor_start(&m, ifname) != 0) {
        return -1;
    }
    printf("==== supplicant alone\n");
    fflush(stdout);
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &old);
    t0 = now();
    pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, NULL);
        execlp("wpa_supplicant", "wpa_supplicant", "-B", "-i", ifname, "-Dnl80211", "-c", SUPPLICANT_CONF,
               (char *)NULL);
        _exit(127);
    }
    if (pid > 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        t_bg = now();
    }
    sigprocmask(SIG_SETMASK, &old, NULL);
    if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        monitor_collect(&m, t0 + LINK_WAIT_S, &t_supp, &t_link);
    } else {
        fprintf(g_out, "wpa_supplicant -B did not start (status %d)\n", status);
    }
    monitor_stop(&m);
    fill_round(r, t0, t_supp, t_link, t_bg);
    r->ok = t_link >= 0;
    return 0;
}

/* ---- figures ------------------------------------------------------------------- */

/* Median of the field at OFFSET over the successful rounds; -1 if none. */
static double median(const struct round *rs, int n, size_t offset)
{
    double v[MAX_ROUNDS];
    int k = 0, i;
    for (i = 0; i < n; i++) {
        if (rs[i].ok) {
            v[k++] = *(const double *)((const char *)&rs[i] + offset);
        }
    }
    if (k == 0) {
        return -1;
    }
    qsort(v, (size_t)k, sizeof v[0], cmp_double);
    return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2.0;
}

static const char *secs(char *buf, double v)
{
    if (v < 0) {
        return "-";
    }
    snprintf(buf, 16, "%.2f", v);
    return buf;
}

#define MED(rs, field) median(rs, n, offsetof(struct round, field))

static void print_table(struct round rs[K_COUNT][MAX_ROUNDS], int n, double total)
{
    char a[16], b[16], c[16];
    double alone_link = MED(rs[K_ALONE], link);
    int k, i;

    fprintf(g_out, "\nwifi_connect_ap, wifi_connect and wpa_supplicant alone (seconds from the start of each round)\n\n");
    fprintf(g_out, "%-16s %5s | %10s %10s %10s\n", "kind", "round", "supplicant", "link up", "returned");
    for (k = 0; k < K_COUNT; k++) {
        for (i = 0; i < n; i++) {
            const struct round *r = &rs[k][i];
            fprintf(g_out, "%-16s %5d | %10s %10s %10s%s\n", kind_title[k], i + 1, secs(a, r->supp), secs(b, r->link),
                    secs(c, r->ret), r->ok ? "" : " !");
        }
        fprintf(g_out, "%-16s %5s | %10s %10s %10s\n", kind_title[k], "median", secs(a, MED(rs[k], supp)),
                secs(b, MED(rs[k], link)), secs(c, MED(rs[k], ret)));
    }
    fprintf(g_out, "(supplicant: a process named wpa_supplicant runs; link up: access point address and IFF_RUNNING;\n"
                   " returned: the call returned, or for the supplicant alone wpa_supplicant -B put itself in the\n"
                   " background; ! = the round did not connect, left out of the medians)\n\n");

    fprintf(g_out, "median link-up time, supplicant alone:   %s s\n", secs(a, alone_link));
    for (k = K_AP; k <= K_CONNECT; k++) {
        double ret = MED(rs[k], ret);
        fprintf(g_out, "%s: median connect time %s s", kind_title[k], secs(a, ret));
        if (ret >= 0 && alone_link >= 0) {
            fprintf(g_out, ", share over the supplicant alone (difference of medians) %.2f s", ret - alone_link);
        }
        fprintf(g_out, "\n  before the supplicant runs: %s s; link up until the call returns: %s s\n",
                secs(a, MED(rs[k], supp)), secs(b, MED(rs[k], wait)));
    }
    fprintf(g_out, "benchmark wall time: %.1f s\n", total);
}

static int usage(void)
{
    fprintf(stderr, "usage: connect_time [-n ROUNDS] [-l LIBRARY_LOG] SSID  < passphrase\n");
    return 2;
}

int main(int argc, char **argv)
{
    const char *log_path = "/tmp/connect_time-library.log";
    static struct round rs[K_COUNT][MAX_ROUNDS];
    char pass[128];
    T_WIFI_INFO ap;
    int rounds = 5, opt, i, failed = 0;
    double t_start = now();

    while ((opt = getopt(argc, argv, "n:l:")) != -1) {
        switch (opt) {
        case 'n':
            rounds = atoi(optarg);
            break;
        case 'l':
            log_path = optarg;
            break;
        default:
            return usage();
        }
    }
    if (optind + 1 != argc || rounds < 1 || rounds > MAX_ROUNDS || strlen(argv[optind]) > 32) {
        return usage();
    }
    if (fgets(pass, sizeof pass, stdin) == NULL) {
        fprintf(stderr, "connect_time: no passphrase on standard input\n");
        return 2;
    }
    pass[strcspn(pass, "\r\n")] = '\0';

    if (bench_open_output("connect_time", log_path) != 0) {
        return 2;
    }
    if (g_sock < 0 || wifi_api_init() != 0) {
        fprintf(g_out, "connect_time: no wireless interface (see %s)\n", log_path);
        return 2;
    }
    memset(&ap, 0, sizeof ap);
    wifi_set_ssid(&ap, argv[optind]);
    wifi_set_security_mode(&ap, WIFI_SECURITY_WPA);
    wifi_set_password(&ap, pass);
    memset(pass, 0, sizeof pass);
    fprintf(g_out, "connect_time: %d rounds of each kind on %s, network \"%s\" (WPA2-PSK); library log %s\n", rounds,
            g_wifi_dev, ap.ssid, log_path);

    for (i = 0; i < rounds; i++) {
        int k;
        /* wifi_connect_ap writes the supplicant's file; the round alone
         * starts the supplicant on that same file. */
        for (k = 0; k < K_COUNT; k++) {
            if (reset_station(g_wifi_dev) != 0) {
                return 2;
            }
            if ((k == K_ALONE ? alone_round(g_wifi_dev, &rs[k][i]) : library_round(g_wifi_dev, &ap, k, &rs[k][i])) != 0) {
                return 2;
            }
            failed += !rs[k][i].ok;
        }
        fprintf(g_out, "round %d: wifi_connect_ap %.2f s%s, wifi_connect %.2f s%s, supplicant alone %.2f s%s\n", i + 1,
                rs[K_AP][i].ret, rs[K_AP][i].ok ? "" : " (not connected)", rs[K_CONNECT][i].ret,
                rs[K_CONNECT][i].ok ? "" : " (not connected)", rs[K_ALONE][i].link,
                rs[K_ALONE][i].ok ? "" : " (not connected)");
    }
    reset_station(g_wifi_dev);
    memset(&ap, 0, sizeof ap);
    print_table(rs, rounds, now() - t_start);
    return failed ? 1 : 0;
}
