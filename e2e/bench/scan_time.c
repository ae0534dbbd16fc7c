/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * scan_time: how long wifi_scan takes on a real (virtual) radio, set against
 * the kernel's own scan as `iw dev IFNAME scan` runs it (trigger, the scan
 * group's notification, the dump), round by round. The radio backend is the
 * one wifi_api_init chooses (WIFI_API_BACKEND in the environment), so the
 * same program run with each backend gives the two side by side.
 *
 *   scan_time [-n ROUNDS] [-l LIBRARY_LOG]
 *
 * Rounds alternate: library, iw, library, ... each after half a second of
 * rest. The library's lines go to LIBRARY_LOG (default
 * /tmp/scan_time-library.log), iw's output to /dev/null; the table goes to
 * standard output. A benchmark: it measures and prints. Exit status 1 when a
 * round failed (its row says so and the medians leave it out), 2 on a usage
 * or set-up error.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <wifi_api.h>

#define MAX_ROUNDS 50

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int cmp(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *v, int n)
{
    if (n == 0)
        return -1.0;
    qsort(v, (size_t)n, sizeof *v, cmp);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

/* `iw dev IFNAME scan`, output discarded: its exit status, -1 if not run. */
static int run_iw_scan(const char *ifname)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execlp("iw", "iw", "dev", ifname, "scan", (char *)NULL);
        _exit(127);
    }
    int st;
    if (waitpid(pid, &st, 0) < 0)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int main(int argc, char **argv)
{
    int rounds = 5;
    const char *log = "/tmp/scan_time-library.log";
    int c;
    while ((c = getopt(argc, argv, "n:l:")) != -1) {
        if (c == 'n')
            rounds = atoi(optarg);
        else if (c == 'l')
            log = optarg;
        else
            return 2;
    }
    if (rounds < 1 || rounds > MAX_ROUNDS) {
        fprintf(stderr, "scan_time: 1 to %d rounds\n", MAX_ROUNDS);
        return 2;
    }
    /* The table on the original standard output, the library's lines in the log. */
    FILE *out = fdopen(dup(1), "w");
    int lf = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out == NULL || lf < 0) {
        fprintf(stderr, "scan_time: cannot set up the output\n");
        return 2;
    }
    fflush(stdout);
    dup2(lf, 1);
    dup2(lf, 2);
    if (wifi_api_init() != 0) {
        fprintf(out, "scan_time: wifi_api_init failed (see %s)\n", log);
        return 2;
    }
    char ifname[17];
    snprintf(ifname, sizeof ifname, "%s", g_wifi_dev);
    fprintf(out, "wifi_scan (backend %s) against iw dev %s scan (seconds per scan)\n\n", wifi_api_backend(), ifname);
    fprintf(out, " round | library    APs | iw alone\n");
    double lib[MAX_ROUNDS], alone[MAX_ROUNDS];
    int nl = 0, na = 0, failed = 0;
    for (int r = 1; r <= rounds; r++) {
        usleep(500000);
        T_WIFI_INFO *list = NULL;
        int n = 0;
        double t = now();
        int rc = wifi_scan(&list, &n);
        double dl = now() - t;
        fflush(stdout);
        usleep(500000);
        t = now();
        int irc = run_iw_scan(ifname);
        double da = now() - t;
        fprintf(out, " %5d | %7.2f%s %4d | %7.2f%s\n", r, dl, rc == 0 ? " " : "!", rc == 0 ? n : 0, da,
                irc == 0 ? " " : "!");
        if (rc == 0)
            lib[nl++] = dl;
        else
            failed = 1;
        if (irc == 0)
            alone[na++] = da;
        else
            failed = 1;
    }
    double ml = median(lib, nl), ma = median(alone, na);
    fprintf(out, "median | %7.2f      | %7.2f\n", ml, ma);
    fprintf(out, "(! = the scan failed, left out of the medians)\n");
    fprintf(out, "library's share (difference of medians): %.2f s\n", ml - ma);
    fclose(out);
    return failed;
}
