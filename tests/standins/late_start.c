/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Interpreter for the tests: a program that the process table cannot list
 * by its name for a moment after its start, as a program looks while the
 * kernel is still loading it. A script named after a daemon, first on PATH,
 * names this program on its "#!" line; the kernel then starts it as
 * "late_start SCRIPT ARGS...", a command line that does not begin with the
 * daemon's name. It waits STANDIN_LATE_MS milliseconds (default 50) and then
 * becomes the program STANDIN_LATE_TARGET as "NAME ARGS...", NAME the
 * script's own name. */
#define _GNU_SOURCE 1
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "late_start: run me from a script's #! line\n");
        return 127;
    }
    const char *ms = getenv("STANDIN_LATE_MS");
    long wait_ms = ms != NULL ? strtol(ms, NULL, 10) : 50;
    struct timespec ts = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);

    const char *target = getenv("STANDIN_LATE_TARGET");
    if (target == NULL) {
        return 127;
    }
    const char *slash = strrchr(argv[1], '/');
    argv[1] = (char *)(slash != NULL ? slash + 1 : argv[1]);
    execv(target, argv + 1);
    perror("late_start: exec");
    return 127;
}
