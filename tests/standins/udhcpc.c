/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for the DHCP client udhcpc in the tests. It records its argument
 * vector (STANDIN_UDHCPC_ARGS, default /tmp/standin-udhcpc.args; events in
 * STANDIN_EVENTS, see standin_record.h) and plays the real client's part as
 * captured in tests/fixtures/hwsim-6.1/udhcpc-*: its own messages on
 * standard error, only its script's output on standard output.
 *
 * STANDIN_UDHCPC_MODE chooses the part:
 *   lease      (default) "started", the script with "deconfig", a discover,
 *              the select and lease lines, then the script with "bound" and
 *              the captured lease environment (for the -i interface); then
 *              it exits 0. STANDIN_UDHCPC_DELAY_MS delays the lease.
 *   noserver   "started", "deconfig", ten "udhcpc: broadcasting discover"
 *              lines STANDIN_UDHCPC_INTERVAL_MS apart (default 200), a pause
 *              of STANDIN_UDHCPC_PAUSE_MS (default 2000), the script with
 *              "leasefail", and then more such rounds, as the real client
 *              retries, until SIGTERM.
 *   oldwording as noserver, but older builds' "Sending discover..." lines on
 *              standard output.
 *   fail       "started", then exits 1 without a lease.
 *   silent     prints nothing and stays until SIGTERM.
 *   leasesilent the lease of "lease" without running the script (a lease
 *              that no line reports: a stock script, or the shipped one in
 *              the wrong folder), then stays with its output open until
 *              SIGTERM.
 *   ignoreterm as leasesilent, but SIGTERM is ignored (SIGKILL ends it).
 *   flood      a flood of lines (standin_record.h), then as lease.
 *   closeout   "started", then closes its output and stays until SIGTERM.
 *   serve      as lease, but it goes on after the lease, as the real client
 *              does: without -f in the background (the started process
 *              exits 0, a child of a new session goes on with its output on
 *              /dev/null), with -f as the same process. SIGUSR1 (renew)
 *              runs the script with "renew" and the lease, SIGUSR2 (release)
 *              with "deconfig"; events "renew" and "release". SIGTERM ends
 *              it.
 * The script: without -s the client's default one, STANDIN_UDHCPC_SCRIPT
 * (none is run when unset); with -s, STANDIN_UDHCPC_S_SCRIPT in place of
 * the installed path that -s names (the tests give the source tree's), or
 * that path itself when unset. It is started as the real client starts it
 * (executed directly, with the client's environment), or with the shell
 * named by STANDIN_UDHCPC_SHELL when that is set. */
#include "standin_record.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

static void say(int fd, const char *text) {
    size_t len = strlen(text);
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; /* a closed pipe: the real client carries on too */
        }
        text += n;
        len -= (size_t)n;
    }
}

static void on_sigterm(int sig) {
    (void)sig;
    standin_event("sigterm");
    say(2, "udhcpc: received SIGTERM\n");
    _exit(0);
}

static void sleep_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

static long env_ms(const char *name, long fallback) {
    const char *v = getenv(name);
    return (v != NULL && *v != '\0') ? strtol(v, NULL, 10) : fallback;
}

static const char *iface = "eth0";

/* The lease of the captured run (udhcpc-script-env.txt). */
static const char *const lease_env[][2] = {
    {"broadcast", "192.168.50.255"}, {"dns", "192.168.50.53 192.168.50.54"},
    {"ip", "192.168.50.18"},         {"lease", "3600"},
    {"mask", "24"},                  {"opt53", "05"},
    {"opt58", "00000708"},           {"opt59", "00000c4e"},
    {"router", "192.168.50.1"},      {"serverid", "192.168.50.1"},
    {"siaddr", "192.168.50.1"},      {"subnet", "255.255.255.0"},
};

static const char *script_arg;

static volatile sig_atomic_t got_usr1;
static volatile sig_atomic_t got_usr2;

static void on_usr(int sig) {
    if (sig == SIGUSR1) {
        got_usr1 = 1;
    } else {
        got_usr2 = 1;
    }
}

static void run_script(const char *event, int with_lease) {
    const char *script = getenv(script_arg != NULL ? "STANDIN_UDHCPC_S_SCRIPT" : "STANDIN_UDHCPC_SCRIPT");
    if (script == NULL || *script == '\0') {
        script = script_arg;
    }
    if (script == NULL || *script == '\0') {
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        return;
    }
    if (pid == 0) {
        setenv("interface", iface, 1);
        for (size_t i = 0; i < sizeof lease_env / sizeof lease_env[0]; ++i) {
            if (with_lease) {
                setenv(lease_env[i][0], lease_env[i][1], 1);
            } else {
                unsetenv(lease_env[i][0]);
            }
        }
        const char *shell = getenv("STANDIN_UDHCPC_SHELL");
        if (shell != NULL && *shell != '\0') {
            execl(shell, shell, script, event, (char *)NULL);
        } else {
            execl(script, script, event, (char *)NULL);
        }
        _exit(127);
    }
    while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
    }
}

int main(int argc, char **argv) {
    standin_init(argv);
    standin_record_args("STANDIN_UDHCPC_ARGS", "/tmp/standin-udhcpc.args", argc, argv);
    standin_event("start");
    signal(SIGTERM, on_sigterm);
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-i") == 0) {
            iface = argv[i + 1];
        }
        if (strcmp(argv[i], "-s") == 0) {
            script_arg = argv[i + 1];
        }
    }
    int foreground = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-f") == 0) {
            foreground = 1;
        }
    }

    const char *mode = getenv("STANDIN_UDHCPC_MODE");
    if (mode == NULL || *mode == '\0') {
        mode = "lease";
    }
    if (strcmp(mode, "silent") == 0) {
        standin_stay();
    }
    if (strcmp(mode, "ignoreterm") == 0) {
        signal(SIGTERM, SIG_IGN);
    }
    if (strcmp(mode, "flood") == 0) {
        standin_flood();
        mode = "lease";
    }
    say(2, "udhcpc: started, v1.35.0\n");
    if (strcmp(mode, "fail") == 0) {
        return 1;
    }
    if (strcmp(mode, "closeout") == 0) {
        standin_close_output();
        standin_stay();
    }
    if (strcmp(mode, "leasesilent") == 0 || strcmp(mode, "ignoreterm") == 0) {
        say(2, "udhcpc: broadcasting discover\n");
        say(2, "udhcpc: broadcasting select for 192.168.50.18, server 192.168.50.1\n");
        say(2, "udhcpc: lease of 192.168.50.18 obtained from 192.168.50.1, lease time 3600\n");
        standin_stay();
    }
    run_script("deconfig", 0);

    if (strcmp(mode, "lease") == 0 || strcmp(mode, "serve") == 0) {
        say(2, "udhcpc: broadcasting discover\n");
        sleep_ms(env_ms("STANDIN_UDHCPC_DELAY_MS", 0));
        say(2, "udhcpc: broadcasting select for 192.168.50.18, server 192.168.50.1\n");
        say(2, "udhcpc: lease of 192.168.50.18 obtained from 192.168.50.1, lease time 3600\n");
        run_script("bound", 1);
        standin_event("bound");
        if (strcmp(mode, "lease") == 0) {
            return 0;
        }
        if (!foreground) {
            pid_t child = fork();
            if (child != 0) {
                return child > 0 ? 0 : 1;
            }
            setsid();
            int nul = open("/dev/null", O_RDWR);
            dup2(nul, 0);
            dup2(nul, 1);
            dup2(nul, 2);
            if (nul > 2) {
                close(nul);
            }
        }
        /* Blocked but while waiting, so that none comes between the look
         * at the flags and the wait. */
        sigset_t usr, old;
        sigemptyset(&usr);
        sigaddset(&usr, SIGUSR1);
        sigaddset(&usr, SIGUSR2);
        sigprocmask(SIG_BLOCK, &usr, &old);
        signal(SIGUSR1, on_usr);
        signal(SIGUSR2, on_usr);
        alarm(300); /* never outlive a test run */
        for (;;) {
            sigsuspend(&old);
            if (got_usr1) {
                got_usr1 = 0;
                standin_event("renew");
                say(2, "udhcpc: performing DHCP renew\n");
                run_script("renew", 1);
            }
            if (got_usr2) {
                got_usr2 = 0;
                standin_event("release");
                say(2, "udhcpc: unicasting a release\n");
                run_script("deconfig", 0);
            }
        }
    }

    int old = strcmp(mode, "oldwording") == 0;
    long interval = env_ms("STANDIN_UDHCPC_INTERVAL_MS", 200);
    for (int n = 1;; ++n) {
        /* Logged first, so a reader of the events that saw the line sees
         * its event too. */
        standin_event("discover");
        if (old) {
            say(1, "Sending discover...\n");
        } else {
            say(2, "udhcpc: broadcasting discover\n");
        }
        if (n % 10 == 0) {
            /* The real client waits about 3 s after a round of ten. */
            sleep_ms(env_ms("STANDIN_UDHCPC_PAUSE_MS", 2000));
            run_script("leasefail", 0);
        } else {
            sleep_ms(interval);
        }
    }
}
