/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The 802.1X secrets stay out of every command line: a PEAP join (alice's
 * password) and an EAP-TLS join with an encrypted key (its password) run
 * in a child of this program under strace -f, which records the arguments
 * of every program started on the way (the supplicant, the interface
 * command, ...); meanwhile this program reads the command line of every
 * process of the VM (as ps does) again and again. Neither shows a secret;
 * the trace does show the supplicant's start, so it saw what was started.
 * The secrets are in the supplicant's file, of mode 0600, or went over its
 * control socket. */
#include "eap.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#define TRACE "/tmp/eap-secrets.exec.trace"
#define DONE "/tmp/eap-secrets.done"

/* The joins, in the traced child. */
static int joins(void)
{
    T_WIFI_EAP e;
    T_WIFI_CONNECT_RESULT r;
    double took;
    int rc, ok, fd;

    e2e_begin("eap-secrets (traced joins)");
    e2e_init_library();
    eap_settings(&e, WIFI_EAP_PEAP);
    rc = eap_call("hwsim-eap", &e, 40000, &r, &took);
    CHECK(rc == 0, "PEAP join returned %d (%s)", rc, eap_reason_name(r.reason));
    ok = rc == 0;
    eap_settings(&e, WIFI_EAP_TLS);
    snprintf(e.private_key, sizeof e.private_key, "%s/client-enc.key", EAP_DIR);
    snprintf(e.private_key_password, sizeof e.private_key_password, "%s", EAP_KEY_PASSWORD);
    rc = eap_call("hwsim-eap", &e, 40000, &r, &took);
    CHECK(rc == 0, "EAP-TLS join with an encrypted key returned %d (%s)", rc, eap_reason_name(r.reason));
    /* The marker tells the tracing parent that both joins are done. */
    fd = ok && rc == 0 ? open(DONE, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    if (fd >= 0)
        close(fd);
    return e2e_end();
}

/* Command lines of every process now that hold a secret: their count. */
static int command_lines_with_secrets(void)
{
    DIR *d = opendir("/proc");
    struct dirent *de;
    int hits = 0;
    if (!d)
        return 0;
    while ((de = readdir(d)) != NULL) {
        char path[64], buf[8192];
        ssize_t n, i;
        int fd;
        if (de->d_name[0] < '0' || de->d_name[0] > '9')
            continue;
        snprintf(path, sizeof path, "/proc/%s/cmdline", de->d_name);
        fd = open(path, O_RDONLY);
        if (fd < 0)
            continue;
        n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0)
            continue;
        for (i = 0; i < n; i++)
            if (buf[i] == '\0')
                buf[i] = ' ';
        buf[n] = '\0';
        if (strstr(buf, EAP_PASSWORD) || strstr(buf, EAP_KEY_PASSWORD)) {
            e2e_note("process %s: %s", de->d_name, buf);
            hits++;
        }
    }
    closedir(d);
    return hits;
}

int main(int argc, char **argv)
{
    pid_t pid;
    int status = 0, looks = 0, hits = 0, done = 0;
    double end;
    const char *trace, *conf;
    char self[4096];
    ssize_t n;

    if (argc > 1 && strcmp(argv[1], "--join") == 0)
        return joins();

    e2e_begin("eap-secrets");
    unlink(DONE);
    /* This program's own path: strace starts it for the joins. */
    n = readlink("/proc/self/exe", self, sizeof self - 1);
    REQUIRE(n > 0, "readlink /proc/self/exe: %s", strerror(errno));
    self[n] = '\0';
    pid = fork();
    REQUIRE(pid >= 0, "fork: %s", strerror(errno));
    if (pid == 0) {
        execlp("strace", "strace", "-I1", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-s", "4096", "-o", TRACE,
               self, "--join", (char *)NULL);
        _exit(127);
    }
    /* The traced joins take about 20 s; the supplicant stays after them,
     * so strace is ended once they are done: with -I1 it takes SIGINT (with
     * -o it would block it) and lets go of the supplicant. */
    end = e2e_now() + 100.0;
    while (e2e_now() < end) {
        hits += command_lines_with_secrets();
        looks++;
        if (access(DONE, F_OK) == 0) {
            done = 1;
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        usleep(100000);
    }
    if (pid > 0) {
        int k;
        kill(pid, SIGINT);
        for (k = 0; k < 50 && waitpid(pid, &status, WNOHANG) != pid; k++)
            usleep(100000);
        if (k == 50) {
            CHECK(0, "strace did not end at SIGINT");
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    CHECK(done, "the traced joins did not both succeed (strace status %d)", status);
    e2e_note("%d looks at every process's command line during the joins", looks);
    CHECK(hits == 0, "%d command lines held a secret", hits);
    CHECK(command_lines_with_secrets() == 0, "a command line holds a secret after the joins");

    trace = e2e_read_file(TRACE);
    REQUIRE(trace != NULL, "no trace %s", TRACE);
    e2e_sh(NULL, 0, "grep -c execve %s; grep -E 'execve\\(\"[^\"]*wpa_supplicant\"' %s | head -n 4", TRACE, TRACE);
    CHECK(strstr(trace, "wpa_supplicant\", [\"wpa_supplicant\", \"-B\"") != NULL,
          "the trace shows no start of the supplicant");
    CHECK(strstr(trace, EAP_PASSWORD) == NULL && strstr(trace, EAP_KEY_PASSWORD) == NULL,
          "a secret in the arguments of a program started");

    conf = e2e_read_file(CONNECT_CTRL_DIR "/wpa_supplicant.conf");
    /* The first join started the supplicant with its file; the second told
     * the kept supplicant the network over its control socket. */
    CHECK(conf && strstr(conf, "password=\"" EAP_PASSWORD "\""), "the password is not in the file");
    CHECK(e2e_file_mode(CONNECT_CTRL_DIR "/wpa_supplicant.conf") == 0600, "the supplicant file is not 0600");
    e2e_init_library();
    wifi_disconnect();
    return e2e_end();
}
