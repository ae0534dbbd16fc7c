/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for wpa_supplicant in the tests. It takes the real command line
 * (-B -i IFACE -D DRIVER -c FILE, and -P PIDFILE, -f LOGFILE, -t, -d, -q
 * accepted and ignored), records its arguments (STANDIN_WPA_SUPPLICANT_ARGS,
 * default /tmp/standin-wpa_supplicant.args) and copies the configuration
 * (STANDIN_WPA_SUPPLICANT_CONF_COPY).
 *
 * Like the real program it checks first and daemonizes after: an unreadable
 * configuration or a missing interface ends it with status 255 and a
 * message on stderr, before any fork. Then it brings the interface up (the
 * real one does too). With -B it forks, and the parent exits 0 once the
 * child runs (detached from the caller's terminal and pipes). The child stays
 * until SIGTERM and exits 0 then.
 *
 * The simulated driver of the test process finds it through /proc by
 * command name and -i, reads the -c file and associates when it matches an
 * access point of the scenario.
 *
 * STANDIN_WPA_SUPPLICANT_FAIL=N: exit with status N at once (a supplicant
 * that cannot start). STANDIN_WPA_SUPPLICANT_NO_SAE: a supplicant built
 * without SAE: a key_mgmt line naming SAE is refused as the real one refuses
 * a word it does not know (its lines on standard output, exit status 255,
 * before any fork), whatever other words the line holds. STANDIN_WPA_SUPPLICANT_IGNORE_TERM: carry on after
 * SIGTERM until killed.
 *
 * STANDIN_WPA_SUPPLICANT_MODE (standin_record.h), after the arguments are
 * recorded: fail (a driver error, status 255), silent (stays in the
 * foreground: -B never returns), flood (then as usual), ignoreterm (as
 * STANDIN_WPA_SUPPLICANT_IGNORE_TERM), closeout (closes its output and stays
 * in the foreground).
 *
 * A configuration with ctrl_interface=DIR gives it the real program's
 * control socket, with scripted events (wpa_supplicant_ctrl.h). */
#include "standin_record.h"
#include "wpa_supplicant_ctrl.h"

#include <errno.h>
#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

static int bring_up(const char *ifname) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
    int rc = ioctl(fd, SIOCGIFFLAGS, &ifr);
    if (rc == 0 && !(ifr.ifr_flags & IFF_UP)) {
        ifr.ifr_flags |= IFF_UP;
        rc = ioctl(fd, SIOCSIFFLAGS, &ifr);
    }
    int saved = errno;
    close(fd);
    errno = saved;
    return rc;
}

int main(int argc, char **argv) {
    standin_init(argv);
    standin_record_args("STANDIN_WPA_SUPPLICANT_ARGS", "/tmp/standin-wpa_supplicant.args", argc, argv);
    const char *mode = "STANDIN_WPA_SUPPLICANT_MODE";
    if (standin_mode_is(mode, "fail")) {
        fprintf(stderr, "nl80211: Could not set interface 'wlan0' UP\nwlan0: Failed to initialize driver interface\n");
        return 255;
    }
    standin_common_modes(mode);
    if (standin_mode_is(mode, "ignoreterm")) {
        setenv("STANDIN_WPA_SUPPLICANT_IGNORE_TERM", "1", 1);
    }
    const char *fail = getenv("STANDIN_WPA_SUPPLICANT_FAIL");
    if (fail != NULL && *fail != '\0') {
        return atoi(fail);
    }

    int background = 0;
    const char *ifname = NULL, *conf = NULL;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] != '-' || a[1] == '\0') {
            fprintf(stderr, "wpa_supplicant: unexpected argument %s\n", a);
            return 255;
        }
        char opt = a[1];
        const char *value = NULL;
        if (strchr("iDcPfCbopg", opt) != NULL) {
            value = a[2] != '\0' ? a + 2 : (i + 1 < argc ? argv[++i] : NULL);
            if (value == NULL) {
                fprintf(stderr, "wpa_supplicant: option -%c needs a value\n", opt);
                return 255;
            }
        }
        if (opt == 'B') {
            background = 1;
        } else if (opt == 'i') {
            ifname = value;
        } else if (opt == 'c') {
            conf = value;
        }
    }
    if (ifname == NULL || conf == NULL) {
        fprintf(stderr, "usage: wpa_supplicant -i IFACE -c FILE [-B] [-D DRIVER]\n");
        return 255;
    }
    FILE *f = fopen(conf, "r");
    if (f == NULL) {
        fprintf(stderr, "Failed to open config file '%s', error: %s\n", conf, strerror(errno));
        fprintf(stderr, "Failed to read or parse configuration '%s'.\n", conf);
        return 255;
    }
    fclose(f);
    standin_copy_conf("STANDIN_WPA_SUPPLICANT_CONF_COPY", conf);
    char key_mgmt[256];
    int line = standin_flag("STANDIN_WPA_SUPPLICANT_NO_SAE") ? standin_sae_line(conf, "key_mgmt", key_mgmt, sizeof key_mgmt)
                                                             : 0;
    if (line != 0) {
        printf("Successfully initialized wpa_supplicant\n");
        printf("Line %d: invalid key_mgmt 'SAE'\n", line);
        if (strcmp(key_mgmt, "SAE") == 0) {
            printf("Line %d: no key_mgmt values configured.\n", line);
        }
        printf("Line %d: failed to parse key_mgmt '%s'.\n", line, key_mgmt);
        printf("Failed to read or parse configuration '%s'.\n", conf);
        return 255;
    }
    if (bring_up(ifname) != 0) {
        fprintf(stderr, "Could not set interface %s flags (UP): %s\n", ifname, strerror(errno));
        fprintf(stderr, "%s: Failed to initialize driver interface\n", ifname);
        return 255;
    }

    standin_catch_term("STANDIN_WPA_SUPPLICANT_IGNORE_TERM");

    char ctrl_dir[256];
    int ctrl_fd = -1;
    if (ctrl_read_conf(conf, ctrl_dir, sizeof ctrl_dir)) {
        ctrl_read_script();
        ctrl_fd = ctrl_open(ctrl_dir, ifname);
        if (ctrl_fd < 0) {
            fprintf(stderr, "Failed to initialize control interface '%s'.\n", ctrl_dir);
            return 255;
        }
    }
    const long start_ms = ctrl_now_ms();

    if (background) {
        int ready[2];
        if (pipe(ready) != 0) {
            return 255;
        }
        pid_t pid = fork();
        if (pid < 0) {
            return 255;
        }
        if (pid > 0) {
            /* The parent returns once the daemon runs. */
            char c;
            close(ready[1]);
            ssize_t n = read(ready[0], &c, 1);
            return n == 1 ? 0 : 255;
        }
        close(ready[0]);
        setsid();
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            close(null);
        }
        standin_event("start");
        ssize_t n = write(ready[1], "r", 1);
        (void)n;
        close(ready[1]);
    } else {
        standin_event("start");
    }
    alarm(300); /* never outlive a test run */
    if (ctrl_fd >= 0) {
        return ctrl_run(ctrl_fd, start_ms);
    }
    standin_wait_term();
    return 0;
}
