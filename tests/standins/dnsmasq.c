/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for dnsmasq in the tests: records its arguments (and copies the
 * file given with -C when STANDIN_DNSMASQ_CONF_COPY names a file), then puts
 * itself in the background as the real one does: the started process exits 0
 * once a child, in a session of its own with its standard streams on
 * /dev/null, runs; the child stays until SIGTERM. With
 * STANDIN_DNSMASQ_IGNORE_TERM set the child carries on after SIGTERM (a
 * server that cannot be stopped) until it is killed.
 *
 * STANDIN_DNSMASQ_MODE (standin_record.h), after the arguments are recorded:
 * fail (a socket error, status 2), silent (stays in the foreground: never
 * puts itself in the background), flood (then as usual), ignoreterm (as
 * STANDIN_DNSMASQ_IGNORE_TERM), closeout (closes its output and stays in the
 * foreground). */
#include "standin_record.h"

#include <signal.h>

int main(int argc, char **argv) {
    standin_init(argv);

    if (standin_mode_is("STANDIN_DNSMASQ_MODE", "ignoreterm")) {
        setenv("STANDIN_DNSMASQ_IGNORE_TERM", "1", 1);
    }
    standin_catch_term("STANDIN_DNSMASQ_IGNORE_TERM");

    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-C") == 0) {
            standin_copy_conf("STANDIN_DNSMASQ_CONF_COPY", argv[i + 1]);
        }
    }
    /* Recorded after the copy: a test that sees the line sees the copy too. */
    standin_record_args("STANDIN_DNSMASQ_ARGS", "/tmp/standin-dnsmasq.args", argc, argv);

    const char *mode = "STANDIN_DNSMASQ_MODE";
    if (standin_mode_is(mode, "fail")) {
        fprintf(stderr, "dnsmasq: failed to create listening socket for 127.0.0.1: Address already in use\n");
        return 2;
    }
    standin_common_modes(mode);

    pid_t pid = fork();
    if (pid < 0) {
        return 1;
    }
    if (pid > 0) {
        return 0;
    }
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) {
            close(null);
        }
    }
    standin_event("start");
    alarm(300); /* never outlive a test run */
    standin_wait_term();
    return 0;
}
