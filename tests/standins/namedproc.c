/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A process that runs under whatever command name it was started with
 * (argv[0], as /proc/<pid>/cmdline shows it), for the daemon-stop tests.
 *
 * usage (through execv, argv[0] chosen by the caller):
 *   NAME [term|ignore|linger=MS]
 *     term      (default) SIGTERM ends it at once
 *     ignore    SIGTERM is ignored; only SIGKILL ends it
 *     linger=MS on SIGTERM it exits MS milliseconds later (status 0)
 *
 * When descriptor 3 is open it writes one byte to it and closes it once its
 * signal handling is in place, so the starter knows the name is visible and
 * the disposition is set before it sends anything. */
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t terminated = 0;

static void on_term(int sig) {
    (void)sig;
    terminated = 1;
}

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "term";
    long linger_ms = -1;
    sigset_t term, none;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);

    if (strcmp(mode, "ignore") == 0) {
        signal(SIGTERM, SIG_IGN);
    } else if (strncmp(mode, "linger=", 7) == 0) {
        linger_ms = strtol(mode + 7, NULL, 10);
        /* Blocked until the wait below, so that a SIGTERM arriving right
         * after the ready byte is not lost before the process sleeps. (In
         * the other modes it stays unblocked: a pending, blocked SIGTERM
         * would not decide how the process ends.) */
        sigprocmask(SIG_BLOCK, &term, NULL);
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_term;
        sigaction(SIGTERM, &sa, NULL);
    } else {
        signal(SIGTERM, SIG_DFL);
    }

    if (write(3, "R", 1) == 1) {
        close(3);
    }

    while (!terminated) {
        sigsuspend(&none);
    }
    struct timespec ts = {linger_ms / 1000, (linger_ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
    return 0;
}
