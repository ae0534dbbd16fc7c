/* Stand-in for hostapd in the tests: records its arguments (and copies the
 * configuration it was given when STANDIN_HOSTAPD_CONF_COPY names a file),
 * then stays in the foreground until SIGTERM, as "hostapd FILE" does.
 * With STANDIN_HOSTAPD_IGNORE_TERM set it carries on after SIGTERM (an access
 * point daemon that cannot be stopped) until it is killed. */
#include "standin_record.h"

#include <signal.h>

static volatile sig_atomic_t s_term;
static int s_ignore_term;

static void on_term(int sig) {
    (void)sig;
    standin_event("term");
    if (!s_ignore_term) {
        s_term = 1;
    }
}

int main(int argc, char **argv) {
    s_ignore_term = standin_flag("STANDIN_HOSTAPD_IGNORE_TERM");
    standin_init(argv);

    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, NULL);

    if (argc > 1) {
        standin_copy_conf("STANDIN_HOSTAPD_CONF_COPY", argv[argc - 1]);
    }
    /* Recorded after the copy: a test that sees the line sees the copy too. */
    standin_record_args("STANDIN_HOSTAPD_ARGS", "/tmp/standin-hostapd.args", argc, argv);
    standin_event("start");
    alarm(300); /* never outlive a test run */
    while (!s_term) {
        sigsuspend(&old);
    }
    return 0;
}
