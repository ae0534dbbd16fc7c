/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * What the join benchmarks share: the clock, an oracle of the link state
 * and of the process table that is independent of the library (its own
 * Wireless Extensions and interface requests), a monitor process that polls
 * them every POLL_MS, the common starting state of a round, and medians.
 * Included by one program each (static functions); the program defines
 * nothing of its own before it but the includes.
 */
#ifndef BENCH_LINK_H
#define BENCH_LINK_H

#include <net/if.h> /* before linux/wireless.h */

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/wireless.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_ROUNDS 50
#define POLL_MS 5

static FILE *g_out; /* the table: the original standard output */
static int g_sock = -1;

static inline double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static inline void pause_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* ---- the oracle: link state and the process table ------------------- */

/* The interface name into a request's 16-byte name field, NUL-terminated. */
static inline void put_name(char *field, const char *ifname)
{
    size_t n = strnlen(ifname, IFNAMSIZ - 1);
    memcpy(field, ifname, n);
    field[n] = '\0';
}

/* The link is up: an access point address (other than AVOID, when AVOID is
 * not all zero) and IFF_RUNNING. */
static inline int link_up_avoiding(const char *ifname, const unsigned char avoid[6])
{
    struct iwreq wrq;
    struct ifreq ifr;
    static const unsigned char zero[6];

    memset(&wrq, 0, sizeof wrq);
    put_name(wrq.ifr_name, ifname);
    if (ioctl(g_sock, SIOCGIWAP, &wrq) != 0 || memcmp(wrq.u.ap_addr.sa_data, zero, 6) == 0) {
        return 0;
    }
    if (memcmp(avoid, zero, 6) != 0 && memcmp(wrq.u.ap_addr.sa_data, avoid, 6) == 0) {
        return 0;
    }
    memset(&ifr, 0, sizeof ifr);
    put_name(ifr.ifr_name, ifname);
    if (ioctl(g_sock, SIOCGIFFLAGS, &ifr) != 0) {
        return 0;
    }
    return (ifr.ifr_flags & IFF_RUNNING) != 0;
}

static inline int link_up(const char *ifname)
{
    static const unsigned char any[6];
    return link_up_avoiding(ifname, any);
}

/* The access point address now into OUT (all zero when none). */
static inline void current_bssid(const char *ifname, unsigned char out[6])
{
    struct iwreq wrq;

    memset(&wrq, 0, sizeof wrq);
    memset(out, 0, 6);
    put_name(wrq.ifr_name, ifname);
    if (ioctl(g_sock, SIOCGIWAP, &wrq) == 0) {
        memcpy(out, wrq.u.ap_addr.sa_data, 6);
    }
}

static inline int associated(const char *ifname)
{
    struct iwreq wrq;
    static const unsigned char zero[6];

    memset(&wrq, 0, sizeof wrq);
    put_name(wrq.ifr_name, ifname);
    return ioctl(g_sock, SIOCGIWAP, &wrq) == 0 && memcmp(wrq.u.ap_addr.sa_data, zero, 6) != 0;
}

/* Calls fn(pid, arg) for every process whose command name is exactly NAME;
 * returns how many there were. */
static inline int for_each_named(const char *name, void (*fn)(pid_t, void *), void *arg)
{
    DIR *d = opendir("/proc");
    struct dirent *e;
    int n = 0;

    if (d == NULL) {
        return 0;
    }
    while ((e = readdir(d)) != NULL) {
        char path[300], comm[32];
        ssize_t len;
        int fd;

        if (e->d_name[0] < '1' || e->d_name[0] > '9') {
            continue;
        }
        snprintf(path, sizeof path, "/proc/%s/comm", e->d_name);
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        len = read(fd, comm, sizeof comm - 1);
        close(fd);
        if (len <= 0) {
            continue;
        }
        comm[len] = '\0';
        comm[strcspn(comm, "\n")] = '\0';
        if (strcmp(comm, name) == 0) {
            n++;
            if (fn != NULL) {
                fn((pid_t)atoi(e->d_name), arg);
            }
        }
    }
    closedir(d);
    return n;
}

static inline void term_pid(pid_t pid, void *arg)
{
    (void)arg;
    kill(pid, SIGTERM);
}

/* ---- the monitor process --------------------------------------------- */

struct event {
    char what; /* 's' supplicant seen, 'l' link up */
    double t;
};

struct monitor {
    pid_t pid;
    int ctl;    /* write end: closing it ends the monitor */
    int events; /* read end of the events */
};

/* Polls every POLL_MS until the control pipe closes; reports the first
 * moment a supplicant runs and the first moment the link is up. Never exits
 * before the parent closes the control pipe, so no SIGCHLD arrives during
 * the call being measured (it would cut the library's one-second sleeps
 * short). */
static inline void monitor_loop(const char *ifname, const unsigned char avoid[6], int ctl, int events)
{
    int seen_supplicant = 0, seen_link = 0;
    for (;;) {
        struct pollfd p = {ctl, POLLIN, 0};
        double t = now();
        if (!seen_supplicant && for_each_named("wpa_supplicant", NULL, NULL) > 0) {
            struct event ev = {'s', t};
            seen_supplicant = write(events, &ev, sizeof ev) == (ssize_t)sizeof ev;
        }
        if (!seen_link && link_up_avoiding(ifname, avoid)) {
            struct event ev = {'l', now()};
            seen_link = write(events, &ev, sizeof ev) == (ssize_t)sizeof ev;
        }
        if (poll(&p, 1, POLL_MS) != 0 && (p.revents & (POLLIN | POLLHUP)) != 0) {
            _exit(0);
        }
    }
}

/* AVOID: a link to that access point does not count (NULL: any counts). */
static inline int monitor_start_avoiding(struct monitor *m, const char *ifname, const unsigned char *avoid)
{
    static const unsigned char any[6];
    int ctl[2], ev[2];
    if (pipe2(ctl, O_CLOEXEC) != 0 || pipe2(ev, O_CLOEXEC) != 0) {
        return -1;
    }
    m->pid = fork();
    if (m->pid < 0) {
        return -1;
    }
    if (m->pid == 0) {
        close(ctl[1]);
        close(ev[0]);
        monitor_loop(ifname, avoid != NULL ? avoid : any, ctl[0], ev[1]);
    }
    close(ctl[0]);
    close(ev[1]);
    m->ctl = ctl[1];
    m->events = ev[0];
    return 0;
}

/* Reads the monitor's events until the link event came or the deadline
 * passed; keeps the first time of each kind. */
static inline int monitor_start(struct monitor *m, const char *ifname)
{
    return monitor_start_avoiding(m, ifname, NULL);
}

static inline void monitor_collect(struct monitor *m, double deadline, double *t_supp, double *t_link)
{
    while (*t_link < 0) {
        int left = (int)((deadline - now()) * 1000.0);
        struct pollfd p = {m->events, POLLIN, 0};
        struct event ev;
        if (left <= 0) {
            break;
        }
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0 || read(m->events, &ev, sizeof ev) != (ssize_t)sizeof ev) {
            break;
        }
        if (ev.what == 's' && *t_supp < 0) {
            *t_supp = ev.t;
        } else if (ev.what == 'l') {
            *t_link = ev.t;
        }
    }
}

static inline void monitor_stop(struct monitor *m)
{
    close(m->ctl);
    close(m->events);
    /* The library's SIGCHLD handler may reap it first: ECHILD is fine. */
    while (waitpid(m->pid, NULL, 0) < 0 && errno == EINTR) {
    }
}

/* ---- the common starting state ------------------------------------------- */

static inline int set_up_flag(const char *ifname, int up)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    put_name(ifr.ifr_name, ifname);
    if (ioctl(g_sock, SIOCGIFFLAGS, &ifr) != 0) {
        return -1;
    }
    if (up) {
        ifr.ifr_flags |= IFF_UP;
    } else {
        ifr.ifr_flags &= ~IFF_UP;
    }
    return ioctl(g_sock, SIOCSIFFLAGS, &ifr);
}

/* No supplicant, the interface cycled and up, unassociated, then a second
 * of rest. */
static inline int reset_station(const char *ifname)
{
    int i;
    for_each_named("wpa_supplicant", term_pid, NULL);
    for (i = 0; i < 500 && for_each_named("wpa_supplicant", NULL, NULL) > 0; i++) {
        pause_ms(10);
    }
    if (for_each_named("wpa_supplicant", NULL, NULL) > 0) {
        fprintf(g_out, "a wpa_supplicant did not end within 5 s of SIGTERM\n");
        return -1;
    }
    if (set_up_flag(ifname, 0) != 0 || set_up_flag(ifname, 1) != 0) {
        fprintf(g_out, "cannot cycle %s: %s\n", ifname, strerror(errno));
        return -1;
    }
    for (i = 0; i < 300 && associated(ifname); i++) {
        pause_ms(10);
    }
    pause_ms(1000);
    return 0;
}

static inline int cmp_double(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

/* The table keeps the original standard output (g_out); the library's lines
 * and the daemons' output go to the log at LOG_PATH. Then the oracle's
 * socket. 0, or -1 with a line on standard error naming PROG. */
static inline int bench_open_output(const char *prog, const char *log_path)
{
    int out_fd = dup(STDOUT_FILENO);
    int log_fd = open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out_fd < 0 || log_fd < 0 || (g_out = fdopen(out_fd, "w")) == NULL) {
        fprintf(stderr, "%s: cannot open %s: %s\n", prog, log_path, strerror(errno));
        return -1;
    }
    setvbuf(g_out, NULL, _IOLBF, 0);
    fcntl(out_fd, F_SETFD, FD_CLOEXEC);
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    close(log_fd);
    setvbuf(stdout, NULL, _IOLBF, 0);
    g_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return 0;
}

#endif /* BENCH_LINK_H */
