/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * join_time: how fast wifi_connect joins from what the library already
 * knows, against the same wpa_supplicant alone. Runs on a real (virtual)
 * radio in the test VM, with two WPA2 networks A and B in range.
 *
 *   join_time [-n ROUNDS] [-l LIBRARY_LOG] [-d PEERCTL IFACE] SSID_A SSID_B
 *             < two lines: A's passphrase, B's passphrase
 *
 * Each round runs these kinds in turn, every link-up timed by the same
 * monitor process as connect_time's (access point address and IFF_RUNNING,
 * polled every 5 ms, independently of the library):
 *   alone        wpa_supplicant -B fresh (interface cycled, no supplicant),
 *                a default network block for A: it scans every channel
 *   alone+freq   the same with scan_freq set to A's frequency
 *   scan, fresh  wifi_scan, then wifi_connect(A) with no supplicant running
 *   scan, kept   wifi_connect(B) first (not timed), wifi_scan, then
 *                wifi_connect(A): the library's supplicant runs
 *   switch       right after, wifi_connect(B): from one network to another
 *   move         (with -d) wifi_connect_any({A, B}) (not timed), then A's
 *                access point is taken down (PEERCTL ap-down IFACE); timed
 *                from its end to the link up on B, with no library call
 * The floor is the radio's own association time, from the supplicant
 * alone's log: from "Trying to associate" to CTRL-EVENT-CONNECTED.
 *
 * The library's lines go to LIBRARY_LOG; the table to standard output,
 * with the median and the spread (lowest-highest) of each kind. This is a
 * benchmark: it measures and prints, it does not judge the times. Exit
 * status 1 when a round failed to connect (its row says so and the medians
 * leave it out), 2 on a usage or set-up error.
 */
#define _GNU_SOURCE
#include "bench_link.h"

#include <wifi_api.h>

#define ALONE_CONF "/tmp/join_time-supplicant.conf"
#define ALONE_LOG "/tmp/join_time-supplicant.log"
#define LINK_WAIT_S 30.0

enum kind { K_ALONE, K_ALONE_FREQ, K_SCAN_FRESH, K_SCAN_KEPT, K_SWITCH, K_MOVE, K_COUNT };
static const char *const kind_title[K_COUNT] = {"alone",       "alone+freq", "scan, fresh",
                                                "scan, kept",  "switch",     "move"};

struct round {
    int ok;
    double link; /* link up, seconds from the start of the timed part */
    double ret;  /* the call returned (library kinds); -1 otherwise */
};

static double g_floor[MAX_ROUNDS * 2];
static int g_floor_n;

/* The radio's association time in the supplicant's log (written with -t):
 * the last "Trying to associate" before the first CTRL-EVENT-CONNECTED. */
static void read_floor(void)
{
    FILE *f = fopen(ALONE_LOG, "r");
    char line[512];
    double trying = -1;

    if (f == NULL) {
        return;
    }
    while (fgets(line, sizeof line, f) != NULL) {
        double t = strtod(line, NULL);
        if (strstr(line, "Trying to associate") != NULL) {
            trying = t;
        } else if (strstr(line, "CTRL-EVENT-CONNECTED") != NULL && trying > 0) {
            if (g_floor_n < (int)(sizeof g_floor / sizeof g_floor[0])) {
                g_floor[g_floor_n++] = t - trying;
            }
            break;
        }
    }
    fclose(f);
}

/* The supplicant alone on a file of its own for A, timed to the link. */
static int alone_round(const char *ifname, const T_WIFI_INFO *a, int freq_mhz, struct round *r)
{
    struct monitor m;
    sigset_t block, old;
    double t0, t_supp = -1, t_link = -1;
    pid_t pid;
    int status = -1;
    FILE *f = fopen(ALONE_CONF, "w");

    if (f == NULL) {
        fprintf(g_out, "cannot write %s: %s\n", ALONE_CONF, strerror(errno));
        return -1;
    }
    fchmod(fileno(f), 0600);
    fprintf(f, "network={\n\tssid=\"%s\"\n\tkey_mgmt=WPA-PSK\n\tpsk=\"%s\"\n", a->ssid, a->password);
    if (freq_mhz > 0) {
        fprintf(f, "\tscan_freq=%d\n", freq_mhz);
    }
    fprintf(f, "}\n");
    fclose(f);
    unlink(ALONE_LOG);

    if (monitor_start(&m, ifname) != 0) {
        return -1;
    }
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &old);
    t0 = now();
    pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, NULL);
        execlp("wpa_supplicant", "wpa_supplicant", "-B", "-t", "-f", ALONE_LOG, "-i", ifname, "-Dnl80211", "-c",
               ALONE_CONF, (char *)NULL);
        _exit(127);
    }
    if (pid > 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &old, NULL);
    if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        monitor_collect(&m, t0 + LINK_WAIT_S, &t_supp, &t_link);
    } else {
        fprintf(g_out, "wpa_supplicant -B did not start (status %d)\n", status);
    }
    monitor_stop(&m);
    r->ok = t_link >= 0;
    r->link = t_link >= 0 ? t_link - t0 : -1;
    r->ret = -1;
    read_floor();
    return 0;
}

/* One timed wifi_connect (or, for the move, nothing but the wait). */
static int library_round(const char *ifname, const T_WIFI_INFO *ap, const unsigned char *avoid, struct round *r)
{
    struct monitor m;
    T_WIFI_CONNECT_RESULT res;
    double t0, t_ret, t_supp = -1, t_link = -1;
    int rc;

    if (monitor_start_avoiding(&m, ifname, avoid) != 0) {
        return -1;
    }
    t0 = now();
    rc = wifi_connect(ap, 30000, &res);
    t_ret = now();
    printf("==== wifi_connect(%s): %d, reason %d, elapsed_ms %d\n", ap->ssid, rc, (int)res.reason, res.elapsed_ms);
    fflush(stdout);
    monitor_collect(&m, now() + (rc == 0 ? 2.0 : 0.2), &t_supp, &t_link);
    monitor_stop(&m);
    r->ok = rc == 0 && t_link >= 0;
    r->link = t_link >= 0 ? t_link - t0 : -1;
    r->ret = t_ret - t0;
    return 0;
}

static int peerctl(const char *peerctl_path, const char *cmd, const char *iface)
{
    pid_t pid = fork();
    int status = -1;
    if (pid == 0) {
        execl(peerctl_path, peerctl_path, cmd, iface, (char *)NULL);
        _exit(127);
    }
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The move: joined to A through wifi_connect_any, A's access point ends; the
 * link is timed from its end to the link up on another access point. */
static int move_round(const char *ifname, const T_WIFI_INFO nets[2], const char *pc, const char *iface,
                      struct round *r)
{
    struct monitor m;
    T_WIFI_CONNECT_RESULT res;
    unsigned char a_bssid[6];
    double t0, t_supp = -1, t_link = -1;
    int joined = -1;

    r->ok = 0;
    r->link = r->ret = -1;
    if (wifi_connect_any(nets, 2, 30000, &res, &joined) != 0 || joined != 0) {
        fprintf(g_out, "move: wifi_connect_any joined %d (reason %d)\n", joined, (int)res.reason);
        return 0;
    }
    current_bssid(ifname, a_bssid);
    if (monitor_start_avoiding(&m, ifname, a_bssid) != 0) {
        return -1;
    }
    if (peerctl(pc, "ap-down", iface) != 0) {
        fprintf(g_out, "move: %s ap-down %s failed\n", pc, iface);
        monitor_stop(&m);
        return -1;
    }
    t0 = now();
    monitor_collect(&m, t0 + LINK_WAIT_S, &t_supp, &t_link);
    monitor_stop(&m);
    r->ok = t_link >= 0;
    r->link = t_link >= 0 ? t_link - t0 : -1;
    if (peerctl(pc, "ap-up", iface) != 0) {
        fprintf(g_out, "move: %s ap-up %s failed\n", pc, iface);
        return -1;
    }
    return 0;
}

/* ---- figures ------------------------------------------------------------------- */

struct stat3 {
    double median, low, high;
    int n;
};

static struct stat3 stats(const double *v_in, int n_in)
{
    double v[MAX_ROUNDS * 2];
    struct stat3 s = {-1, -1, -1, 0};
    int i, k = 0;
    for (i = 0; i < n_in; i++) {
        if (v_in[i] >= 0) {
            v[k++] = v_in[i];
        }
    }
    if (k == 0) {
        return s;
    }
    qsort(v, (size_t)k, sizeof v[0], cmp_double);
    s.median = k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2.0;
    s.low = v[0];
    s.high = v[k - 1];
    s.n = k;
    return s;
}

static void print_stat(const char *title, const char *what, struct stat3 s)
{
    if (s.n == 0) {
        fprintf(g_out, "%-12s %-10s %8s\n", title, what, "-");
        return;
    }
    fprintf(g_out, "%-12s %-10s %8.3f   %.3f-%.3f  (%d)\n", title, what, s.median, s.low, s.high, s.n);
}

static void print_table(struct round rs[K_COUNT][MAX_ROUNDS], int n, int kinds, double total)
{
    double v[MAX_ROUNDS];
    int k, i;

    fprintf(g_out, "\n%-12s %-10s %8s   %s\n", "kind", "time", "median", "spread (rounds)");
    for (k = 0; k < kinds; k++) {
        for (i = 0; i < n; i++) {
            v[i] = rs[k][i].ok ? rs[k][i].link : -1;
        }
        print_stat(kind_title[k], "link up", stats(v, n));
        if (k >= K_SCAN_FRESH && k <= K_SWITCH) {
            for (i = 0; i < n; i++) {
                v[i] = rs[k][i].ok ? rs[k][i].ret : -1;
            }
            print_stat(kind_title[k], "returned", stats(v, n));
        }
    }
    print_stat("floor", "associate", stats(g_floor, g_floor_n));
    fprintf(g_out, "(seconds; link up: access point address and IFF_RUNNING, from the start of the supplicant or\n"
                   " the call, for the move from the end of A's access point; floor: \"Trying to associate\" to\n"
                   " CTRL-EVENT-CONNECTED in the supplicant alone's log)\n");
    fprintf(g_out, "benchmark wall time: %.1f s\n", total);
}

static int usage(void)
{
    fprintf(stderr, "usage: join_time [-n ROUNDS] [-l LIBRARY_LOG] [-d PEERCTL IFACE] SSID_A SSID_B < passphrases\n");
    return 2;
}

static int read_line(char *buf, size_t size)
{
    if (fgets(buf, (int)size, stdin) == NULL) {
        return -1;
    }
    buf[strcspn(buf, "\r\n")] = '\0';
    return 0;
}

/* A's frequency in the library's own scan: the strongest entry of that name. */
static int scanned_freq(const char *ssid)
{
    T_WIFI_SCAN_ENTRY *list;
    int n = 0, i;
    if (wifi_scan_ex(&list, &n) != 0) {
        return 0;
    }
    for (i = 0; i < n; i++) {
        if (strcmp(list[i].info.ssid, ssid) == 0) {
            return list[i].freq_mhz;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *log_path = "/tmp/join_time-library.log", *pc = NULL, *pc_iface = NULL;
    static struct round rs[K_COUNT][MAX_ROUNDS];
    char pass[2][128];
    T_WIFI_INFO nets[2];
    int rounds = 5, opt, i, j, failed = 0, freq_a, kinds;
    double t_start = now();

    while ((opt = getopt(argc, argv, "n:l:d:")) != -1) {
        switch (opt) {
        case 'n':
            rounds = atoi(optarg);
            break;
        case 'l':
            log_path = optarg;
            break;
        case 'd':
            pc = optarg;
            if (optind >= argc) {
                return usage();
            }
            pc_iface = argv[optind++];
            break;
        default:
            return usage();
        }
    }
    if (optind + 2 != argc || rounds < 1 || rounds > MAX_ROUNDS || strlen(argv[optind]) > 32 ||
        strlen(argv[optind + 1]) > 32) {
        return usage();
    }
    if (read_line(pass[0], sizeof pass[0]) != 0 || read_line(pass[1], sizeof pass[1]) != 0) {
        fprintf(stderr, "join_time: two passphrases on standard input, one a line\n");
        return 2;
    }

    if (bench_open_output("join_time", log_path) != 0) {
        return 2;
    }
    if (g_sock < 0 || wifi_api_init() != 0) {
        fprintf(g_out, "join_time: no wireless interface (see %s)\n", log_path);
        return 2;
    }
    for (j = 0; j < 2; j++) {
        memset(&nets[j], 0, sizeof nets[j]);
        wifi_set_ssid(&nets[j], argv[optind + j]);
        wifi_set_security_mode(&nets[j], WIFI_SECURITY_WPA);
        wifi_set_password(&nets[j], pass[j]);
        memset(pass[j], 0, sizeof pass[j]);
    }
    if (reset_station(g_wifi_dev) != 0) {
        return 2;
    }
    freq_a = scanned_freq(nets[0].ssid);
    kinds = pc != NULL ? K_COUNT : K_MOVE;
    fprintf(g_out, "join_time: %d rounds on %s, A \"%s\" (%d MHz), B \"%s\"; library log %s\n", rounds, g_wifi_dev,
            nets[0].ssid, freq_a, nets[1].ssid, log_path);
    if (freq_a <= 0) {
        fprintf(g_out, "join_time: the scan did not show \"%s\"\n", nets[0].ssid);
        return 2;
    }

    for (i = 0; i < rounds; i++) {
        T_WIFI_INFO *list;
        T_WIFI_CONNECT_RESULT res;
        int n;

        if (reset_station(g_wifi_dev) != 0 || alone_round(g_wifi_dev, &nets[0], 0, &rs[K_ALONE][i]) != 0) {
            return 2;
        }
        if (reset_station(g_wifi_dev) != 0 || alone_round(g_wifi_dev, &nets[0], freq_a, &rs[K_ALONE_FREQ][i]) != 0) {
            return 2;
        }
        if (reset_station(g_wifi_dev) != 0) {
            return 2;
        }
        (void)wifi_scan(&list, &n);
        if (library_round(g_wifi_dev, &nets[0], NULL, &rs[K_SCAN_FRESH][i]) != 0) {
            return 2;
        }
        if (wifi_connect(&nets[1], 30000, &res) != 0) {
            fprintf(g_out, "round %d: wifi_connect(B) before the kept join failed (reason %d)\n", i + 1,
                    (int)res.reason);
        }
        (void)wifi_scan(&list, &n);
        {
            /* The link to B is up at the start: only one to A counts. */
            unsigned char b_bssid[6];
            current_bssid(g_wifi_dev, b_bssid);
            if (library_round(g_wifi_dev, &nets[0], b_bssid, &rs[K_SCAN_KEPT][i]) != 0) {
                return 2;
            }
        }
        {
            unsigned char a_bssid[6];
            current_bssid(g_wifi_dev, a_bssid);
            if (library_round(g_wifi_dev, &nets[1], a_bssid, &rs[K_SWITCH][i]) != 0) {
                return 2;
            }
        }
        if (pc != NULL) {
            (void)wifi_disconnect();
            if (move_round(g_wifi_dev, nets, pc, pc_iface, &rs[K_MOVE][i]) != 0) {
                return 2;
            }
        }
        fprintf(g_out, "round %d:", i + 1);
        for (j = 0; j < kinds; j++) {
            failed += !rs[j][i].ok;
            fprintf(g_out, " %s %.2f%s;", kind_title[j], rs[j][i].link, rs[j][i].ok ? "" : " (not connected)");
        }
        fprintf(g_out, "\n");
    }
    (void)wifi_disconnect();
    reset_station(g_wifi_dev);
    memset(nets, 0, sizeof nets);
    print_table(rs, rounds, kinds, now() - t_start);
    return failed ? 1 : 0;
}
