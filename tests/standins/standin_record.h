/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Shared by the hostapd, dnsmasq and ifconfig stand-ins: how they record
 * what they were given, so that tests assert what reached the program.
 *
 *  - The argument vector: one line per start, the arguments joined by single
 *    blanks, appended to the file named by the stand-in's own variable
 *    (STANDIN_HOSTAPD_ARGS, ...), default /tmp/standin-NAME.args.
 *  - Events, when STANDIN_EVENTS names a file: one line "ARGV0 EVENT MS" per
 *    start and per SIGTERM, MS the monotonic clock in milliseconds. One log
 *    for every stand-in, so a test sees the order across programs (and the
 *    names they were started under: argv[0] is what the daemon stops match).
 *  - The configuration file it was given, copied to the path named by the
 *    stand-in's *_CONF_COPY variable, so a test sees the file as it was when
 *    the program started.
 * Each record is one write() on an O_APPEND descriptor, so lines of processes
 * writing at once do not mix. */
#ifndef STANDIN_RECORD_H
#define STANDIN_RECORD_H

#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static inline void standin_append(const char *path, const char *text, size_t len) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    ssize_t n = write(fd, text, len);
    (void)n;
    close(fd);
}

static inline void standin_record_args(const char *env, const char *fallback, int argc, char **argv) {
    const char *path = getenv(env);
    char line[4096];
    size_t len = 0;
    for (int i = 0; i < argc && len < sizeof line - 2; ++i) {
        int n = snprintf(line + len, sizeof line - 1 - len, "%s%s", i ? " " : "", argv[i]);
        if (n < 0) {
            break;
        }
        len += (size_t)n;
        if (len > sizeof line - 2) {
            len = sizeof line - 2;
        }
    }
    line[len++] = '\n';
    standin_append(path && *path ? path : fallback, line, len);
}

/* The events log and the name this program runs under, taken once at the
 * start so that the SIGTERM handlers need nothing but system calls. */
static const char *standin_events_path;
static const char *standin_argv0 = "?";

static inline void standin_init(char **argv) {
    const char *path = getenv("STANDIN_EVENTS");
    standin_events_path = (path != NULL && *path != '\0') ? path : NULL;
    if (argv[0] != NULL) {
        standin_argv0 = argv[0];
    }
}

/* Async-signal-safe: called from the SIGTERM handlers as well. */
static inline void standin_event(const char *event) {
    const char *path = standin_events_path;
    const char *argv0 = standin_argv0;
    if (path == NULL) {
        return;
    }
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long long ms = (unsigned long long)ts.tv_sec * 1000u + (unsigned long long)ts.tv_nsec / 1000000u;
    char digits[24];
    int nd = 0;
    do {
        digits[nd++] = (char)('0' + ms % 10);
        ms /= 10;
    } while (ms != 0 && nd < (int)sizeof digits);
    char line[256];
    size_t len = 0;
    for (const char *p = argv0; *p && len < 200; ++p) {
        line[len++] = *p;
    }
    line[len++] = ' ';
    for (const char *p = event; *p && len < 240; ++p) {
        line[len++] = *p;
    }
    line[len++] = ' ';
    while (nd > 0) {
        line[len++] = digits[--nd];
    }
    line[len++] = '\n';
    standin_append(path, line, len);
}

/* Copies the file at src to the path named by env, if set. */
static inline void standin_copy_conf(const char *env, const char *src) {
    const char *dst = getenv(env);
    if (dst == NULL || *dst == '\0' || src == NULL) {
        return;
    }
    int in = open(src, O_RDONLY | O_CLOEXEC);
    int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in >= 0 && out >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(in, buf, sizeof buf)) > 0) {
            if (write(out, buf, (size_t)n) != n) {
                break;
            }
        }
    }
    if (in >= 0) {
        close(in);
    }
    if (out >= 0) {
        close(out);
    }
}

static inline int standin_flag(const char *env) {
    const char *v = getenv(env);
    return v != NULL && *v != '\0' && strcmp(v, "0") != 0;
}

/* A daemon built without SAE (the *_NO_SAE variables): the number of the
 * first line of the file at path that sets key (such as "key_mgmt", after
 * optional blanks, then "=") to a list of words holding SAE, with that list
 * in value (at most size bytes); 0 when there is none. */
static inline int standin_sae_line(const char *path, const char *key, char *value, size_t size) {
    FILE *f = fopen(path, "r");
    if (f == NULL) {
        return 0;
    }
    char line[512];
    int number = 0, found = 0;
    size_t klen = strlen(key);
    while (found == 0 && fgets(line, sizeof line, f) != NULL) {
        number++;
        const char *p = line + strspn(line, " \t");
        if (strncmp(p, key, klen) != 0 || p[klen] != '=') {
            continue;
        }
        p += klen + 1;
        snprintf(value, size, "%.*s", (int)strcspn(p, "\r\n"), p);
        char words[512];
        snprintf(words, sizeof words, "%s", value);
        char *save = NULL;
        for (char *w = strtok_r(words, " \t", &save); w != NULL; w = strtok_r(NULL, " \t", &save)) {
            if (strcmp(w, "SAE") == 0) {
                found = number;
            }
        }
    }
    fclose(f);
    return found;
}

/* SIGTERM of the daemon stand-ins: standin_catch_term() blocks it and
 * installs the handler (a stand-in that ignores it, as the *_IGNORE_TERM
 * variable asks, logs the signal and carries on until it is killed), and
 * standin_wait_term() waits for it with the mask the program had before. */
#include <signal.h>

static volatile sig_atomic_t standin_term;
static int standin_ignore_term;
static sigset_t standin_old_mask;

static void standin_on_term(int sig) {
    (void)sig;
    standin_event("term");
    if (!standin_ignore_term) {
        standin_term = 1;
    }
}

static inline void standin_catch_term(const char *ignore_env) {
    standin_ignore_term = standin_flag(ignore_env);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &standin_old_mask);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = standin_on_term;
    sigaction(SIGTERM, &sa, NULL);
}

static inline void standin_wait_term(void) {
    while (!standin_term) {
        sigsuspend(&standin_old_mask);
    }
}

/* Hostile parts, for the tests that hold the library's calls to their time
 * bounds against outside programs that misbehave. A stand-in reads its own
 * *_MODE variable (STANDIN_WPA_SUPPLICANT_MODE, STANDIN_HOSTAPD_MODE, ...;
 * each stand-in says what each part means for it):
 *   fail        prints an error line on standard error and exits with an
 *               error at once
 *   silent      prints nothing and stays, SIGTERM at its default action
 *   flood       writes STANDIN_FLOOD_BYTES (default 1 MiB) of lines to
 *               standard output and error, one line of 8 KiB among them,
 *               then plays its ordinary part
 *   ignoreterm  ignores SIGTERM (SIGKILL ends it)
 *   closeout    closes its standard output and error and keeps running
 * Every part that stays ends after 300 s at the latest. */
static inline int standin_mode_is(const char *env, const char *mode) {
    const char *v = getenv(env);
    return v != NULL && strcmp(v, mode) == 0;
}

static inline void standin_write_all(int fd, const char *text, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n <= 0) {
            return; /* a closed pipe: carry on */
        }
        text += n;
        len -= (size_t)n;
    }
}

static inline void standin_flood(void) {
    const char *v = getenv("STANDIN_FLOOD_BYTES");
    long total = (v != NULL && *v != '\0') ? strtol(v, NULL, 10) : 1024L * 1024L;
    char line[8192 + 2];
    memset(line, 'f', sizeof line - 2);
    line[sizeof line - 2] = '\n';
    standin_write_all(1, line, sizeof line - 1);
    long written = (long)sizeof line - 1;
    for (long n = 0; written < total; ++n) {
        char text[128];
        int len = snprintf(text, sizeof text, "flood line %ld: nothing anyone waits for, %s\n", n,
                           n % 2 ? "on standard error" : "on standard output");
        standin_write_all(n % 2 ? 2 : 1, text, (size_t)len);
        written += len;
    }
}

/* Stays until a signal ends it (SIGTERM at whatever disposition it has). */
static inline void standin_stay(void) {
    alarm(300); /* never outlive a test run */
    for (;;) {
        pause();
    }
}

static inline void standin_close_output(void) {
    close(1);
    close(2);
}

/* The hostile modes every daemon stand-in takes the same way, chosen by the
 * environment variable `env`: "silent" (prints nothing and stays),
 * "closeout" (closes its standard output and error and stays) and "flood"
 * (floods its output, then carries on as usual). Other modes are the
 * program's own. */
static inline void standin_common_modes(const char *env) {
    if (standin_mode_is(env, "silent")) {
        standin_stay();
    }
    if (standin_mode_is(env, "closeout")) {
        standin_close_output();
        standin_stay();
    }
    if (standin_mode_is(env, "flood")) {
        standin_flood();
    }
}

#endif
