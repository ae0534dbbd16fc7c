// SPDX-License-Identifier: GPL-2.0-or-later
// The DHCP client: wifi_dhcp_client_start with the udhcpc stand-in (which
// plays the captured real client) running the shipped event script against
// a real interface, route table and a resolv.conf of the test's own mount
// namespace; and the script on its own.
#include <gtest/gtest.h>

#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"
#include "wifi_api_internal.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

using testsupport::Capture;
using testsupport::make_link;
using testsupport::read_file;
using testsupport::remove_link;
using testsupport::sh;
using testsupport::sh_out;
using testsupport::write_file;

namespace {

const std::string kScript = std::string(WIFI_TEST_SOURCE_DIR) + "/share/udhcpc/default.script";
const std::string kArgs = "/tmp/udhcpc.args";
const std::string kEvents = "/tmp/udhcpc.events";

volatile sig_atomic_t g_sigchld = 0;

// As the library's own handler does: reap whatever ended. Installed without
// SA_RESTART, so a blocking read returns EINTR when a child ends.
void reap(int) {
    int saved = errno;
    g_sigchld = g_sigchld + 1;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

std::string text(unsigned int a) {
    struct in_addr in;
    in.s_addr = a;
    return inet_ntoa(in);
}

int count_of(const std::string &haystack, const std::string &needle) {
    int n = 0;
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) {
        ++n;
    }
    return n;
}

int discovers() { return count_of(read_file(kEvents), " discover "); }

bool client_running() {
    return sh("for f in /proc/[0-9]*/cmdline; do tr '\\0' ' ' <$f; echo; done | grep -q '^udhcpc '") == 0;
}

class DhcpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = reap;
        sigaction(SIGCHLD, &sa, nullptr);
        testsupport::use_standins();
        path_ = getenv("PATH");
    }

    void SetUp() override {
        ASSERT_TRUE(make_link("wlan0"));
        ASSERT_EQ(0, sh("ip link set wlan0 address 02:00:00:00:00:01"));
        strcpy(g_wifi_dev, "wlan0");
        setenv("PATH", path_.c_str(), 1);
        setenv("STANDIN_UDHCPC_SCRIPT", kScript.c_str(), 1);
        setenv("STANDIN_UDHCPC_ARGS", kArgs.c_str(), 1);
        setenv("STANDIN_EVENTS", kEvents.c_str(), 1);
        for (const char *v : {"STANDIN_UDHCPC_MODE", "STANDIN_UDHCPC_SHELL", "STANDIN_UDHCPC_DELAY_MS",
                              "STANDIN_UDHCPC_INTERVAL_MS", "STANDIN_UDHCPC_PAUSE_MS"}) {
            unsetenv(v);
        }
        unlink(kArgs.c_str());
        unlink(kEvents.c_str());
        ASSERT_TRUE(write_file("/tmp/resolv.conf", "nameserver 10.255.0.1\n"));
        ASSERT_EQ(0, sh("mount --bind /tmp/resolv.conf /etc/resolv.conf"));
    }

    void TearDown() override {
        Capture quiet;
        wifi_dhcp_client_stop();
        quiet.stop();
        sh("umount /etc/resolv.conf");
        remove_link("wlan0");
    }

    // The call, its output captured. A call that waits for ever ends the
    // test program (SIGALRM) instead of the suite's time limit.
    int start(T_IP_INFO *ip, std::string *out = nullptr) {
        Capture cap;
        alarm(60);
        int rc = wifi_dhcp_client_start(ip);
        alarm(0);
        cap.stop();
        if (out != nullptr) {
            *out = cap.out();
        }
        return rc;
    }

    static std::string path_;
};

std::string DhcpClientTest::path_;

} // namespace

TEST_F(DhcpClientTest, LeaseIsAppliedAndReported) {
    // The shipped script under the system's sh, and under busybox's shell
    // and tools as on the device.
    struct Variant {
        const char *name;
        bool busybox;
    } variants[] = {{"sh", false}, {"busybox", true}};
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        if (v.busybox) {
            std::string bb = sh_out("command -v busybox");
            ASSERT_FALSE(bb.empty()) << "busybox is needed";
            bb.erase(bb.find_last_not_of('\n') + 1);
            ASSERT_EQ(0, sh("mkdir -p /tmp/bb && for t in sh cat chmod dirname grep mktemp mv readlink rm; do "
                            "ln -sf " + bb + " /tmp/bb/$t; done && ln -sf \"$(command -v ip)\" /tmp/bb/ip"));
            setenv("STANDIN_UDHCPC_SHELL", "/tmp/bb/sh", 1);
            setenv("PATH", (std::string(WIFI_TEST_STANDINS) + ":/tmp/bb").c_str(), 1);
        }
        // An address from before, which the lease replaces.
        ASSERT_EQ(0, sh("ip addr add 10.0.0.9/8 dev wlan0"));

        T_IP_INFO ip;
        memset(&ip, 0x5a, sizeof ip);
        std::string out;
        int rc = start(&ip, &out);
        setenv("PATH", path_.c_str(), 1);
        EXPECT_EQ(0, rc) << out;
        EXPECT_EQ("", out);
        EXPECT_EQ("udhcpc -i wlan0 -t 10\n", read_file(kArgs));

        EXPECT_EQ("192.168.50.18", text(ip.ip_addr));
        EXPECT_EQ("255.255.255.0", text(ip.netmask));
        EXPECT_EQ("192.168.50.1", text(ip.gateway));
        EXPECT_EQ("192.168.50.53", text(ip.primaryDNS));
        EXPECT_EQ("192.168.50.54", text(ip.backupDNS));
        EXPECT_EQ(0, memcmp(ip.mac_addr, "\x02\x00\x00\x00\x00\x01\x00", 7));

        std::string addrs = sh_out("ip -4 -o addr show dev wlan0");
        EXPECT_NE(std::string::npos, addrs.find("inet 192.168.50.18/24 brd 192.168.50.255 ")) << addrs;
        EXPECT_EQ(std::string::npos, addrs.find("10.0.0.9")) << addrs;
        EXPECT_NE(std::string::npos, sh_out("ip -4 route show default").find("default via 192.168.50.1 dev wlan0"));
        EXPECT_EQ("nameserver 192.168.50.53\nnameserver 192.168.50.54\n", read_file("/tmp/resolv.conf"));

        unsetenv("STANDIN_UDHCPC_SHELL");
        unlink(kArgs.c_str());
        ASSERT_EQ(0, sh("ip addr flush dev wlan0 && ip route flush dev wlan0"));
    }
}

TEST_F(DhcpClientTest, NoServerGivesUpRightAfterTheTenthDiscover) {
    setenv("STANDIN_UDHCPC_MODE", "noserver", 1);
    setenv("STANDIN_UDHCPC_INTERVAL_MS", "50", 1);
    setenv("STANDIN_UDHCPC_PAUSE_MS", "1500", 1);
    T_IP_INFO ip;
    memset(&ip, 0x77, sizeof ip);
    std::string out;
    EXPECT_EQ(-1, start(&ip, &out));
    // The eleventh discover comes only after the pause that follows the
    // tenth, so the call did not wait for more.
    EXPECT_EQ(10, discovers());
    EXPECT_EQ("", out);
    T_IP_INFO untouched;
    memset(&untouched, 0x77, sizeof untouched);
    EXPECT_EQ(0, memcmp(&untouched, &ip, sizeof ip));

    // The client is left alone: it keeps retrying, although nobody reads
    // its messages any more.
    for (int i = 0; i < 100 && discovers() <= 11; ++i) {
        usleep(100 * 1000);
    }
    EXPECT_GT(discovers(), 11);
    EXPECT_TRUE(client_running());
}

TEST_F(DhcpClientTest, OlderClientWordingOnStandardOutput) {
    setenv("STANDIN_UDHCPC_MODE", "oldwording", 1);
    setenv("STANDIN_UDHCPC_INTERVAL_MS", "20", 1);
    T_IP_INFO ip;
    EXPECT_EQ(-1, start(&ip));
    EXPECT_EQ(10, discovers());
}

TEST_F(DhcpClientTest, ClientThatCannotStartOrEndsWithoutLease) {
    T_IP_INFO ip;
    memset(&ip, 0x77, sizeof ip);
    std::string out;

    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(-1, start(&ip, &out));
    setenv("PATH", path_.c_str(), 1);
    EXPECT_EQ("[WiFi]Error: udhcpc error\n", out);

    setenv("STANDIN_UDHCPC_MODE", "fail", 1);
    EXPECT_EQ(-1, start(&ip, &out));
    EXPECT_EQ("", out);

    // A lease without the script that reports it: the output ends.
    unsetenv("STANDIN_UDHCPC_MODE");
    unsetenv("STANDIN_UDHCPC_SCRIPT");
    EXPECT_EQ(-1, start(&ip, &out));
    EXPECT_EQ(0x77777777u, ip.ip_addr) << "record untouched on failure";
}

TEST_F(DhcpClientTest, EndedChildDuringTheReadDoesNotEndIt) {
    setenv("STANDIN_UDHCPC_DELAY_MS", "1000", 1);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        usleep(200 * 1000);
        _exit(0);
    }
    int before = g_sigchld;
    T_IP_INFO ip;
    EXPECT_EQ(0, start(&ip));
    EXPECT_GT(g_sigchld, before) << "a SIGCHLD arrived";
    EXPECT_EQ("192.168.50.18", text(ip.ip_addr));
}

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A client that gets its lease but never prints the line that reports it and
// keeps its output open (a stock event script, or the shipped one in the
// wrong folder): the call ends at its bound (shortened here from its 60 s)
// with -1, and the client it started is stopped, with SIGKILL where SIGTERM
// does not end it.
TEST_F(DhcpClientTest, ClientSilentAfterItsLeaseIsStoppedAtTheBound) {
    const int shipped = dhcp_client_wait_ms;
    dhcp_client_wait_ms = 2000;
    for (const char *mode : {"leasesilent", "ignoreterm"}) {
        SCOPED_TRACE(mode);
        setenv("STANDIN_UDHCPC_MODE", mode, 1);
        T_IP_INFO ip;
        memset(&ip, 0x77, sizeof ip);
        std::string out;
        double t0 = now();
        int rc = start(&ip, &out);
        double elapsed = now() - t0;
        EXPECT_EQ(-1, rc);
        EXPECT_GE(elapsed, 2.0);
        EXPECT_LT(elapsed, 10.0) << "the stop took too long";
        EXPECT_EQ("[WiFi]Error: udhcpc gave no lease within 2 s; stopped\n", out);
        EXPECT_FALSE(client_running()) << "the client this call started still runs";
        EXPECT_EQ(0x77777777u, ip.ip_addr) << "record untouched on failure";
    }
    dhcp_client_wait_ms = shipped;
}

namespace {

unsigned long long status_bits(pid_t pid, const std::string &field) {
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find(field + ":\t");
    return at == std::string::npos ? ~0ULL : strtoull(status.c_str() + at + field.size() + 2, nullptr, 16);
}

} // namespace

// SIGTERM blocked in the caller (as with signalfd or sigwait) or ignored:
// the client starts with no blocked signal, so wifi_dhcp_client_stop ends
// it; only the SIGPIPE that its start routine ignores on purpose stays
// ignored.
TEST_F(DhcpClientTest, ClientStartsWithCleanSignalsAndEndsOnTheStop) {
    setenv("STANDIN_UDHCPC_MODE", "noserver", 1);
    setenv("STANDIN_UDHCPC_INTERVAL_MS", "20", 1);
    const unsigned long long term = 1ULL << (SIGTERM - 1), pipe = 1ULL << (SIGPIPE - 1);
    for (bool block : {true, false}) {
        SCOPED_TRACE(block ? "SIGTERM blocked" : "SIGTERM ignored");
        sigset_t set, old_mask;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        struct sigaction ign, old_term;
        memset(&ign, 0, sizeof ign);
        ign.sa_handler = SIG_IGN;
        if (block) {
            ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &set, &old_mask));
        } else {
            ASSERT_EQ(0, sigaction(SIGTERM, &ign, &old_term));
        }
        T_IP_INFO ip;
        int rc = start(&ip);
        if (block) {
            sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        } else {
            sigaction(SIGTERM, &old_term, nullptr);
        }
        EXPECT_EQ(-1, rc);
        std::vector<pid_t> clients = testsupport::pids_named("udhcpc");
        ASSERT_EQ(1u, clients.size());
        EXPECT_EQ(0ULL, status_bits(clients[0], "SigBlk"));
        EXPECT_EQ(pipe, status_bits(clients[0], "SigIgn") & (term | pipe));

        Capture quiet;
        EXPECT_EQ(0, wifi_dhcp_client_stop());
        quiet.stop();
        for (int i = 0; i < 300 && client_running(); ++i) {
            usleep(10 * 1000);
        }
        EXPECT_FALSE(client_running()) << "the client outlived wifi_dhcp_client_stop";
    }
}

// A second start, with the first client still running (it stays after its
// lease, as the real one does): the first is stopped before the second
// starts, so one client is left, and an earlier client of another program
// is not the library's to stop.
TEST_F(DhcpClientTest, SecondStartStopsTheFirstClient) {
    setenv("STANDIN_UDHCPC_MODE", "serve", 1);
    pid_t other = testsupport::spawn_named(testsupport::standin("udhcpc"), "udhcpc", {"-i", "eth9"},
                                           {"STANDIN_UDHCPC_MODE=silent", "STANDIN_UDHCPC_ARGS=/tmp/other.args"});
    ASSERT_GT(other, 0);
    // The count once it has settled: the client goes to the background
    // after its lease, and for a moment the process that ends is there too.
    auto settled = [](size_t want) {
        std::vector<pid_t> c = testsupport::pids_named("udhcpc");
        for (int i = 0; i < 200 && c.size() != want; i++) {
            usleep(10 * 1000);
            c = testsupport::pids_named("udhcpc");
        }
        return c;
    };
    T_IP_INFO ip;
    ASSERT_EQ(0, start(&ip));
    ASSERT_EQ(2u, settled(2).size());
    ASSERT_EQ(0, start(&ip));
    std::vector<pid_t> now = settled(2);
    ASSERT_EQ(2u, now.size()) << "the first client still runs beside the second";
    EXPECT_NE(now.end(), std::find(now.begin(), now.end(), other)) << "another program's client was stopped";
    const std::string events = read_file(kEvents);
    const size_t term = events.find(" sigterm ");
    ASSERT_NE(std::string::npos, term) << events;
    EXPECT_LT(term, events.rfind(" start ")) << "stopped before the second start:\n" << events;
    EXPECT_EQ("udhcpc -i wlan0 -t 10\nudhcpc -i wlan0 -t 10\n", read_file(kArgs));
}

// ---- the script on its own ---------------------------------------------

namespace {

int run_script(const std::string &event, const std::string &lease) {
    return sh("env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin interface=wlan0 " + lease + " " + kScript + " " + event +
              " >/tmp/script.out 2>&1");
}

} // namespace

TEST_F(DhcpClientTest, ScriptRenewKeepsTheSameAddressAndReplacesAnother) {
    const std::string lease = "ip=192.168.50.18 subnet=255.255.255.0 router='192.168.50.1 192.168.50.2' "
                              "dns=192.168.50.53 domain=lan";
    ASSERT_EQ(0, run_script("bound", lease));
    EXPECT_NE(std::string::npos, read_file("/tmp/script.out").find("dhcp_done_indicate"));
    EXPECT_EQ("search lan\nnameserver 192.168.50.53\n", read_file("/tmp/resolv.conf"));
    std::string routes = sh_out("ip -4 route show default dev wlan0");
    // One default route per router, the first preferred (metric 0 is not shown).
    EXPECT_EQ(0u, routes.find("default via 192.168.50.1 ")) << routes;
    EXPECT_NE(std::string::npos, routes.find("\ndefault via 192.168.50.2 metric 1 ")) << routes;

    // A route through the lease's network goes when its address goes.
    ASSERT_EQ(0, sh("ip route add 10.99.0.0/16 via 192.168.50.7 dev wlan0"));
    ASSERT_EQ(0, run_script("renew", lease));
    EXPECT_NE(std::string::npos, sh_out("ip -4 route").find("10.99.0.0/16")) << "same address kept";

    ASSERT_EQ(0, run_script("renew", "ip=192.168.60.5 mask=24 router=192.168.60.1"));
    std::string addrs = sh_out("ip -4 -o addr show dev wlan0");
    EXPECT_NE(std::string::npos, addrs.find("inet 192.168.60.5/24")) << addrs;
    EXPECT_EQ(std::string::npos, addrs.find("192.168.50.18")) << addrs;
    EXPECT_EQ("search lan\nnameserver 192.168.50.53\n", read_file("/tmp/resolv.conf")) << "no dns: kept";

    // leasefail and nak change nothing and report nothing.
    for (const char *event : {"leasefail", "nak"}) {
        ASSERT_EQ(0, run_script(event, ""));
        EXPECT_EQ("", read_file("/tmp/script.out")) << event;
    }
    EXPECT_NE(std::string::npos, sh_out("ip -4 -o addr show dev wlan0").find("192.168.60.5"));

    ASSERT_EQ(0, run_script("deconfig", ""));
    EXPECT_EQ("", sh_out("ip -4 -o addr show dev wlan0"));
    EXPECT_NE(std::string::npos, sh_out("ip -o link show wlan0").find(",UP"));
}

TEST_F(DhcpClientTest, ScriptWritesResolvConfThroughALinkAsAFileReplacedWhole) {
    // Read-only root file systems link /etc/resolv.conf to a writable place.
    ASSERT_EQ(0, sh("mkdir -p /tmp/run && echo 'nameserver 1.1.1.1' > /tmp/run/resolv.conf && "
                    "ln -sf /tmp/run/resolv.conf /tmp/resolv.link && ls -i /tmp/run/resolv.conf > /tmp/inode.before"));
    ASSERT_EQ(0, sh("env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin RESOLV_CONF=/tmp/resolv.link interface=wlan0 "
                    "ip=192.168.50.18 mask=24 'dns=192.168.50.53 192.168.50.54' " +
                    kScript + " bound >/dev/null"));
    EXPECT_EQ(0, sh("test -L /tmp/resolv.link")) << "the link stays a link";
    EXPECT_EQ("nameserver 192.168.50.53\nnameserver 192.168.50.54\n", read_file("/tmp/run/resolv.conf"));
    EXPECT_NE(read_file("/tmp/inode.before"), sh_out("ls -i /tmp/run/resolv.conf")) << "replaced, not rewritten";
    EXPECT_EQ("-rw-r--r--", sh_out("stat -c %A /tmp/run/resolv.conf").substr(0, 10));
    EXPECT_EQ("resolv.conf\n", sh_out("ls -A /tmp/run")) << "no temporary file left";
}
