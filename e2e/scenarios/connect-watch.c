/* SPDX-License-Identifier: GPL-2.0-or-later */
/* wifictl on the new road, in the VM: `wifictl connect` joins hwsim-wpa2
 * through wifi_connect (passphrase on standard input), and `wifictl watch
 * --json`, a process of its own that did not start the supplicant, prints
 * one JSON line per event while the peer AP goes away and comes back: the
 * same events as the library's descriptor gives (disconnected with reason
 * 3, link down; connected, link up). Its output goes into a file (the
 * supplicant keeps a pipe open for ever); SIGINT ends it. */
#include "connect.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#define WATCH_OUT "/tmp/connect-watch.json"

static char wifictl[512];

/* The line of the watch's output holding every one of the words, or NULL. */
static const char *line_with(const char *text, const char *a, const char *b)
{
    static char line[1024];
    const char *p = text;
    while (*p) {
        size_t n = strcspn(p, "\n");
        snprintf(line, sizeof line, "%.*s", (int)(n < sizeof line ? n : sizeof line - 1), p);
        if (strstr(line, a) && (!b || strstr(line, b)))
            return line;
        p += n + (p[n] == '\n');
    }
    return NULL;
}

/* Waits at most timeout seconds for a line with both words. */
static const char *watch_wait(const char *a, const char *b, double timeout)
{
    double end = e2e_now() + timeout;
    for (;;) {
        const char *t = e2e_read_file(WATCH_OUT), *l = t ? line_with(t, a, b) : NULL;
        if (l || e2e_now() > end)
            return l;
        usleep(100000);
    }
}

/* 1 when process pid holds an epoll descriptor. */
static int has_epoll(pid_t pid)
{
    char dir[64], path[400], target[128];
    struct dirent *e;
    DIR *d;
    int found = 0;
    snprintf(dir, sizeof dir, "/proc/%d/fd", (int)pid);
    if ((d = opendir(dir)) == NULL)
        return 0;
    while (!found && (e = readdir(d)) != NULL) {
        ssize_t n;
        snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
        n = readlink(path, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            found = strstr(target, "eventpoll") != NULL;
        }
    }
    closedir(d);
    return found;
}

static pid_t watch_start(void)
{
    pid_t pid;
    fflush(stdout);
    pid = fork();
    if (pid == 0) {
        /* The result (the JSON lines) on standard output; the library's
         * progress lines go to standard error. */
        int fd = open(WATCH_OUT, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int efd = open(WATCH_OUT ".err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || efd < 0)
            _exit(126);
        dup2(fd, 1);
        dup2(efd, 2);
        execl(wifictl, "wifictl", "watch", "--json", (char *)NULL);
        _exit(127);
    }
    return pid;
}

int main(void)
{
    const struct e2e_ap *ap;
    const char *stage = getenv("E2E_STAGE"), *l, *t;
    char out[8192], want[64];
    int status = -1, i, rc;
    double t_down, t_up;
    pid_t pid;

    e2e_begin("connect-watch");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    REQUIRE(stage != NULL, "no E2E_STAGE in the environment");
    snprintf(wifictl, sizeof wifictl, "%s/bin/wifictl", stage);
    REQUIRE(access(wifictl, X_OK) == 0, "no %s", wifictl);

    /* The refusing AP, in words and in JSON (passphrases through standard
     * input, from the peers' own list). */
    rc = e2e_sh(out, sizeof out, "umask 077; awk -F'|' '$1 == \"hwsim-full\" { print $6 }' /run/e2e/aps >/tmp/f.psk; "
                "%s connect hwsim-full --psk - </tmp/f.psk", wifictl);
    CHECK(rc == 1, "wifictl connect to the refusing AP exited with %d", rc);
    CHECK(strstr(out, "refused by the access point (status 17: too many stations)") != NULL,
          "wifictl connect does not say the AP refused with status 17");
    rc = e2e_sh(out, sizeof out, "umask 077; awk -F'|' '$1 == \"hwsim-wpa2\" { print $6 }' /run/e2e/aps >/tmp/w.psk; "
                "%s -q --json connect hwsim-wpa2 --psk - </tmp/w.psk", wifictl);
    REQUIRE(rc == 0, "wifictl connect exited with %d", rc);
    CHECK(strstr(out, ap->secret) == NULL, "wifictl connect printed the passphrase");
    snprintf(want, sizeof want, "\"bssid\":\"%s\"", ap->bssid);
    CHECK(strstr(out, "{\"connected\":true,") && strstr(out, "\"reason\":\"none\"") && strstr(out, want) &&
              strstr(out, "\"frequency_mhz\":2437") && strstr(out, "\"key_mgmt\":\"WPA-PSK\""),
          "wifictl --json connect does not report the join to %s on 2437 MHz with WPA-PSK", ap->bssid);
    CHECK(e2e_wait_link(1, 1.0), "iw does not show wlan0 connected after wifictl connect");

    pid = watch_start();
    REQUIRE(pid > 0, "cannot start wifictl watch");
    /* The watch attaches to the supplicant as it opens its event
     * descriptor (an epoll one): wait for that, then a moment more. */
    for (i = 0; i < 100 && !has_epoll(pid); i++)
        usleep(100000);
    CHECK(i < 100, "wifictl watch opened no event descriptor within 10 s");
    sleep(1);
    REQUIRE(waitpid(pid, &status, WNOHANG) == 0, "wifictl watch ended at once (status %d): %s", status,
            e2e_read_file(WATCH_OUT) ? e2e_read_file(WATCH_OUT) : "");

    snprintf(want, sizeof want, "\"%s\"", ap->bssid);
    t_down = e2e_now();
    REQUIRE(e2e_sh(NULL, 0, "%s ap-down wlan1", e2e_peerctl()) == 0, "the peer AP did not stop");
    l = watch_wait("\"disconnected\"", want, 15.0);
    CHECK(l != NULL, "no disconnected line naming %s within 15 s", ap->bssid);
    if (l)
        CHECK(strstr(l, "\"reason_code\":3") != NULL, "the disconnected line has no reason_code 3: %s", l);
    CHECK(watch_wait("\"link_down\"", NULL, 15.0) != NULL, "no link_down line within 15 s");
    e2e_note("loss shown after %.1f s", e2e_now() - t_down);

    t_up = e2e_now();
    REQUIRE(e2e_sh(NULL, 0, "%s ap-up wlan1", e2e_peerctl()) == 0, "the peer AP did not come back");
    l = watch_wait("\"connected\"", want, 60.0);
    CHECK(l != NULL, "no connected line naming %s within 60 s of the AP's return", ap->bssid);
    CHECK(watch_wait("\"link_up\"", NULL, 10.0) != NULL, "no link_up line");
    e2e_note("reconnection shown after %.1f s", e2e_now() - t_up);

    kill(pid, SIGINT);
    for (i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; i++)
        usleep(100000);
    CHECK(i < 50, "wifictl watch still runs 5 s after SIGINT");
    if (i >= 50) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    CHECK((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT),
          "wifictl watch ended with status %d after SIGINT", status);
    t = e2e_read_file(WATCH_OUT ".err");
    printf("wifictl watch's standard error:\n%s", t ? t : "(nothing)\n");
    t = e2e_read_file(WATCH_OUT);
    printf("wifictl watch --json wrote:\n%s", t ? t : "(nothing)\n");
    /* Every line one JSON object. */
    for (l = t; l && *l;) {
        size_t n = strcspn(l, "\n");
        CHECK(n >= 2 && l[0] == '{' && l[n - 1] == '}', "not a JSON line: %.*s", (int)n, l);
        l += n + (l[n] == '\n');
    }
    return e2e_end();
}
