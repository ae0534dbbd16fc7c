// SPDX-License-Identifier: GPL-2.0-or-later
// The daemon stops against real processes of the test's own PID namespace,
// started under the daemons' command names.
#include <gtest/gtest.h>

#include "support/support.h"
#include "wifi_api.h"
#include "wifi_api_internal.h"

#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A child process whose command line reads `name` (argv[0]) followed by
// `mode` (see standins/namedproc.c). The constructor returns once the name is
// visible and the child's SIGTERM disposition is set.
class Named {
public:
    explicit Named(const std::string &name, const char *mode = "term") {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 3);
            if (fds[0] != 3) {
                close(fds[0]);
            }
            if (fds[1] != 3) {
                close(fds[1]);
            }
            std::string prog = std::string(WIFI_TEST_STANDINS) + "/namedproc";
            char *argv[] = {const_cast<char *>(name.c_str()), const_cast<char *>(mode), nullptr};
            execv(prog.c_str(), argv);
            _exit(127);
        }
        close(fds[1]);
        char c = 0;
        ready_ = read(fds[0], &c, 1) == 1;
        close(fds[0]);
    }
    ~Named() { end(); }
    Named(const Named &) = delete;
    Named &operator=(const Named &) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    // Ends the process with SIGKILL and reports how it ended: SIGTERM when a
    // SIGTERM had been sent to it before (a fatal signal that was sent
    // first decides the exit), SIGKILL when it was still running untouched,
    // or 1000 + its exit status when it had already exited by itself.
    int end() {
        if (pid_ <= 0) {
            return how_;
        }
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        how_ = WIFSIGNALED(st) ? WTERMSIG(st) : 1000 + WEXITSTATUS(st);
        return how_;
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    int how_ = -1;
};

constexpr int kExitedWith0 = 1000;

std::string kill_line(const char *daemon, pid_t pid) {
    return std::string("kill ") + daemon + ". pid = " + std::to_string(pid) + "\n";
}

} // namespace

// Look-alikes of every daemon: none matches any rule, nothing is signalled,
// nothing printed, and the waiting stops do not sleep.
TEST(DaemonStop, LookAlikesAreLeftRunningSilentlyAndAtOnce) {
    Named cli("hostapd_cli");
    Named longer("hostapdx -B");
    Named full_path("/usr/sbin/wpa_supplicant");
    Named full_dhcp("/sbin/udhcpc");
    Named other("xdnsmasq");
    Named short_name("hostap");
    ASSERT_TRUE(cli.ready() && longer.ready() && full_path.ready() && full_dhcp.ready() && other.ready() &&
                short_name.ready());

    testsupport::Capture cap;
    double t0 = now();
    int rc[4] = {wpa_supplicant_stop(), wifi_dhcp_client_stop(), softap_stop(), softap_dhcp_server_stop()};
    double elapsed = now() - t0;
    cap.stop();

    for (int r : rc) {
        EXPECT_EQ(0, r);
    }
    EXPECT_EQ("", cap.out());
    EXPECT_EQ("", cap.err());
    EXPECT_LT(elapsed, 0.9) << "nothing was signalled, so nothing to wait for";
    for (Named *p : {&cli, &longer, &full_path, &full_dhcp, &other, &short_name}) {
        EXPECT_EQ(SIGKILL, p->end()) << "a look-alike was sent SIGTERM";
    }
}

// The exact rule of hostapd: the name, then the end of the command or a
// blank. A look-alike listed first is passed over and the scan goes on.
TEST(DaemonStop, SoftapStopPassesOverLookAlikeBeforeHostapd) {
    for (const char *name : {"hostapd", "hostapd /tmp/hostapd.conf"}) {
        SCOPED_TRACE(name);
        Named cli("hostapd_cli"); // started first: earlier in directory order
        Named real(name);
        ASSERT_TRUE(cli.ready() && real.ready());
        ASSERT_LT(cli.pid(), real.pid());

        testsupport::Capture cap;
        int rc = softap_stop();
        cap.stop();

        EXPECT_EQ(0, rc);
        EXPECT_EQ(kill_line("hostapd", real.pid()), cap.out());
        EXPECT_EQ(SIGTERM, real.end());
        EXPECT_EQ(SIGKILL, cli.end());
    }
}

TEST(DaemonStop, SoftapStopWaitsForHostapdToEnd) {
    Named hostapd("hostapd", "linger=1000");
    ASSERT_TRUE(hostapd.ready());

    testsupport::Capture cap;
    double t0 = now();
    int rc = softap_stop();
    double elapsed = now() - t0;
    cap.stop();

    EXPECT_EQ(0, rc);
    EXPECT_EQ(kill_line("hostapd", hostapd.pid()), cap.out());
    // It was still there at the first check and gone by a later one.
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 4.5);
    EXPECT_EQ(kExitedWith0, hostapd.end()) << "ended by itself after the SIGTERM";
}

TEST(DaemonStop, SoftapStopGivesUpOnHostapdIgnoringTerm) {
    Named hostapd("hostapd", "ignore");
    ASSERT_TRUE(hostapd.ready());

    testsupport::Capture cap;
    double t0 = now();
    int rc = softap_stop();
    double elapsed = now() - t0;
    cap.stop();

    EXPECT_EQ(-1, rc);
    EXPECT_EQ(kill_line("hostapd", hostapd.pid()), cap.out()) << "one signal, one line";
    EXPECT_GE(elapsed, 4.5) << "five checks one second apart";
    EXPECT_LT(elapsed, 10.0);
    EXPECT_EQ(SIGKILL, hostapd.end()) << "still running";
}

TEST(DaemonStop, DhcpServerStopGivesUpOnDnsmasqIgnoringTerm) {
    Named dnsmasq("dnsmasq", "ignore");
    ASSERT_TRUE(dnsmasq.ready());

    testsupport::Capture cap;
    double t0 = now();
    int rc = softap_dhcp_server_stop();
    double elapsed = now() - t0;
    cap.stop();

    EXPECT_EQ(-1, rc);
    EXPECT_EQ(kill_line("dnsmasq", dnsmasq.pid()), cap.out());
    EXPECT_GE(elapsed, 2.7) << "thirty checks 100 ms apart";
    EXPECT_LT(elapsed, 8.0);
}

// Only the first dnsmasq is signalled, but the wait looks for any dnsmasq:
// the second one keeps it going to the end.
TEST(DaemonStop, SecondDnsmasqKeepsTheWaitGoing) {
    Named first("dnsmasq");
    Named second("dnsmasq -C /tmp/dnsmasq.conf");
    ASSERT_TRUE(first.ready() && second.ready());
    ASSERT_LT(first.pid(), second.pid());

    testsupport::Capture cap;
    double t0 = now();
    int rc = softap_dhcp_server_stop();
    double elapsed = now() - t0;
    cap.stop();

    EXPECT_EQ(-1, rc);
    EXPECT_EQ(kill_line("dnsmasq", first.pid()), cap.out());
    EXPECT_GE(elapsed, 2.7);
    EXPECT_EQ(SIGTERM, first.end());
    EXPECT_EQ(SIGKILL, second.end());
}

TEST(DaemonStop, DhcpClientStopSignalsEveryUdhcpc) {
    Named a("udhcpc");
    Named b("udhcpc -i wlan0 -t 10");
    Named not_it("/sbin/udhcpc");
    ASSERT_TRUE(a.ready() && b.ready() && not_it.ready());

    testsupport::Capture cap;
    int rc = wifi_dhcp_client_stop();
    cap.stop();

    EXPECT_EQ(0, rc);
    EXPECT_EQ("dhcp stop\ndhcp stop\n", cap.out());
    EXPECT_EQ(SIGTERM, a.end());
    EXPECT_EQ(SIGTERM, b.end());
    EXPECT_EQ(SIGKILL, not_it.end());
}

TEST(DaemonStop, SupplicantStopSignalsOnlyTheFirst) {
    Named first("wpa_supplicant");
    Named second("wpa_supplicant");
    ASSERT_TRUE(first.ready() && second.ready());
    ASSERT_LT(first.pid(), second.pid()) << "/proc lists processes by increasing id";

    testsupport::Capture cap;
    int rc = wpa_supplicant_stop();
    cap.stop();

    EXPECT_EQ(0, rc);
    EXPECT_EQ("wpa_supplicant_stop\n", cap.out());
    EXPECT_EQ(SIGTERM, first.end());
    EXPECT_EQ(SIGKILL, second.end());
}

// An application whose own command begins with a daemon's name (a DHCP tool
// called "udhcpc_tool", say) is never signalled by its own stop; the walk
// goes on to the real client.
TEST(DaemonStop, NeverSignalsTheCallingProcess) {
    Named real("udhcpc");
    ASSERT_TRUE(real.ready());

    testsupport::Capture cap;
    pid_t child = fork();
    if (child == 0) {
        // Rewrite this process's command line in place: the kernel reads it
        // from the argument area whose bounds /proc/self/stat gives (the
        // 48th and 49th fields).
        static const char title[] = "udhcpc_tool";
        char stat[1024] = {};
        if (read_to_buf("/proc/self/stat", stat, sizeof stat - 1) <= 0) {
            _exit(2);
        }
        const char *p = strrchr(stat, ')');
        unsigned long arg_start = 0, arg_end = 0;
        for (int field = 2; p != nullptr && field < 49; field++) {
            p = strchr(p + 1, ' ');
            if (p != nullptr && field == 47) {
                arg_start = strtoul(p + 1, nullptr, 10);
            } else if (p != nullptr && field == 48) {
                arg_end = strtoul(p + 1, nullptr, 10);
            }
        }
        if (arg_start == 0 || arg_end < arg_start + sizeof title) {
            // Not told (user-mode emulation), or the program was started by
            // a path shorter than the name.
            _exit(5);
        }
        char *args = reinterpret_cast<char *>(arg_start);
        memset(args, 0, arg_end - arg_start);
        memcpy(args, title, sizeof title);
        char cmd[64] = {};
        if (read_to_buf("/proc/self/cmdline", cmd, sizeof cmd - 1) <= 0 || strcmp(cmd, title) != 0) {
            _exit(3);
        }
        int rc = wifi_dhcp_client_stop();
        fflush(stdout);
        _exit(rc == 0 ? 0 : 4);
    }
    int st = 0;
    ASSERT_EQ(child, waitpid(child, &st, 0));
    cap.stop();

    ASSERT_TRUE(WIFEXITED(st)) << "the caller was signalled (signal " << WTERMSIG(st) << ")";
    if (WEXITSTATUS(st) == 5) {
        GTEST_SKIP() << "the test program's argument area cannot take the new name here";
    }
    ASSERT_EQ(0, WEXITSTATUS(st)) << "renaming the test child failed";
    EXPECT_EQ("dhcp stop\n", cap.out());
    EXPECT_EQ(SIGTERM, real.end());
}

// /proc cannot be read: every stop says so in its own words and gives -1.
TEST(DaemonStop, UnreadableProcTable) {
    testsupport::Capture cap;
    pid_t child = fork();
    if (child == 0) {
        // Own mount namespace; an inaccessible file system over /proc, and no
        // root privileges left to get past its mode.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/proc", "tmpfs", 0, "mode=000") != 0 ||
            setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        int rc[4] = {wpa_supplicant_stop(), wifi_dhcp_client_stop(), softap_stop(), softap_dhcp_server_stop()};
        fflush(stdout);
        for (int r : rc) {
            if (r != -1) {
                _exit(3);
            }
        }
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(child, waitpid(child, &st, 0));
    cap.stop();

    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_NE(2, WEXITSTATUS(st)) << "setting up the unreadable /proc failed";
    EXPECT_EQ(0, WEXITSTATUS(st)) << "a stop did not return -1";
    EXPECT_EQ("can not open /proc\n"
              "softap_stop: can not open /proc\n"
              "softap_dhcp_server_stop: can not open /proc\n",
              cap.out());
    EXPECT_EQ("open /proc: Permission denied\n", cap.err());
}
