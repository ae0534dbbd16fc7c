// SPDX-License-Identifier: GPL-2.0-or-later
// The DHCP client on the event loop: wifi_dhcp_start with the udhcpc
// stand-in (playing the captured real client, and staying after its lease as
// the real one does) running the shipped wifi_api.script against a real
// interface and a resolv.conf of the test's own mount namespace; the lease
// channel in /run/wifi_api; the one client shared with wifi_dhcp_client_start;
// the renewal after a rejoin that the supplicant stand-in reports.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::Capture;
using testsupport::read_file;
using testsupport::sh;
using testsupport::sh_out;

namespace {

const std::string kScriptDir = std::string(WIFI_TEST_SOURCE_DIR) + "/share/udhcpc";
const std::string kArgs = "/tmp/udhcpc.args";
const std::string kEvents = "/tmp/udhcpc.events";
const char kConnected[] = "<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]";

std::string text(unsigned int a) {
    struct in_addr in;
    in.s_addr = a;
    return inet_ntoa(in);
}

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The library's own files in its directory: lease channels and client
// sockets.
std::string own_files() {
    return sh_out("cd /run/wifi_api 2>/dev/null && ls -A | grep -E '^\\.(dhcp|client)-' || true");
}

class DhcpAsync : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        ASSERT_TRUE(testsupport::make_link("wlan0"));
        strcpy(g_wifi_dev, "wlan0");
        testsupport::use_standins();
        setenv("STANDIN_UDHCPC_SCRIPT", (kScriptDir + "/default.script").c_str(), 1);
        setenv("STANDIN_UDHCPC_S_SCRIPT", (kScriptDir + "/wifi_api.script").c_str(), 1);
        setenv("STANDIN_UDHCPC_ARGS", kArgs.c_str(), 1);
        setenv("STANDIN_UDHCPC_MODE", "serve", 1);
        setenv("STANDIN_EVENTS", kEvents.c_str(), 1);
        unlink(kArgs.c_str());
        unlink(kEvents.c_str());
        ASSERT_TRUE(testsupport::write_file("/tmp/resolv.conf", "nameserver 10.255.0.1\n"));
        ASSERT_EQ(0, sh("mount --bind /tmp/resolv.conf /etc/resolv.conf"));
    }

    void TearDown() override {
        Capture quiet;
        wifi_api_deinit();
        wifi_dhcp_client_stop();
        testsupport::kill_named("udhcpc");
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
        quiet.stop();
        unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
        sh("umount /etc/resolv.conf");
        testsupport::remove_link("wlan0");
        sim::reset();
    }

    // Events until one of type `until` came (included), or up to wait_ms
    // without it.
    static std::vector<int> events_until(int until, int wait_ms = 5000) {
        std::vector<int> got;
        int fd = wifi_event_fd();
        EXPECT_GE(fd, 0);
        const long long end = now_ms() + wait_ms;
        for (;;) {
            T_WIFI_EVENT ev;
            while (wifi_event_read(&ev) == 0) {
                got.push_back(ev.type);
                if (ev.type == until) {
                    return got;
                }
            }
            const long long left = end - now_ms();
            if (left <= 0) {
                return got;
            }
            struct pollfd p = {fd, POLLIN, 0};
            (void)poll(&p, 1, static_cast<int>(left));
        }
    }

    static bool has(const std::vector<int> &v, int type) {
        for (int t : v) {
            if (t == type) {
                return true;
            }
        }
        return false;
    }

    // The clients once their number has settled: a client of the blocking
    // road goes to the background after its lease, and for a moment both
    // the process that ends and the one that goes on are there.
    static std::vector<pid_t> clients(size_t want) {
        std::vector<pid_t> c = testsupport::pids_named("udhcpc");
        for (int i = 0; i < 200 && c.size() != want; i++) {
            usleep(10 * 1000);
            c = testsupport::pids_named("udhcpc");
        }
        return c;
    }

    static pid_t the_client() {
        std::vector<pid_t> c = clients(1);
        EXPECT_EQ(1u, c.size()) << "one client";
        return c.empty() ? -1 : c[0];
    }
};

// Start, the lease and its record, a loss, a new lease and its renewal,
// the refusal of a second start, and the stop that leaves nothing.
TEST_F(DhcpAsync, LeaseEventsAndStop) {
    const long long before = now_ms();
    ASSERT_EQ(0, wifi_dhcp_start());
    errno = 0;
    EXPECT_EQ(-1, wifi_dhcp_start()) << "one client of this kind";
    EXPECT_EQ(EBUSY, errno);

    std::vector<int> got = events_until(WIFI_EVENT_DHCP_BOUND);
    ASSERT_EQ(std::vector<int>{WIFI_EVENT_DHCP_BOUND}, got) << "the deconfig at the start is no event";
    T_WIFI_LEASE l;
    ASSERT_EQ(0, wifi_dhcp_lease(&l));
    EXPECT_EQ("192.168.50.18", text(l.ip_addr));
    EXPECT_EQ("255.255.255.0", text(l.netmask));
    EXPECT_EQ("192.168.50.1", text(l.gateway));
    EXPECT_EQ("192.168.50.53", text(l.primaryDNS));
    EXPECT_EQ("192.168.50.54", text(l.backupDNS));
    EXPECT_EQ(3600, l.lease_s);
    EXPECT_GE(l.obtained_ms, before);
    EXPECT_LE(l.obtained_ms, now_ms());
    // Applied by the default script beside it.
    EXPECT_NE(std::string::npos, sh_out("ip -4 -o addr show dev wlan0").find("inet 192.168.50.18/24"));
    EXPECT_EQ("nameserver 192.168.50.53\nnameserver 192.168.50.54\n", read_file("/tmp/resolv.conf"));

    const std::string args = read_file(kArgs);
    EXPECT_EQ(0u, args.find("udhcpc -i wlan0 -t 10 -f -s /")) << args;
    EXPECT_NE(std::string::npos, args.find("/wifi_api.script\n")) << args;
    // The channel: a FIFO of this process in the directory of mode 0700.
    struct stat st;
    ASSERT_EQ(0, stat("/run/wifi_api", &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    const std::string fifo = "/run/wifi_api/.dhcp-" + std::to_string(getpid());
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    // Released (deconfig): lost; then a new lease, then its renewal.
    const pid_t client = the_client();
    ASSERT_EQ(0, kill(client, SIGUSR2));
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_DHCP_LOST}, events_until(WIFI_EVENT_DHCP_LOST));
    errno = 0;
    EXPECT_EQ(-1, wifi_dhcp_lease(&l));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(0u, l.ip_addr);
    ASSERT_EQ(0, kill(client, SIGUSR1));
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_DHCP_BOUND}, events_until(WIFI_EVENT_DHCP_BOUND))
        << "a renew without a lease held is a new lease";
    ASSERT_EQ(0, kill(client, SIGUSR1));
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_DHCP_RENEWED}, events_until(WIFI_EVENT_DHCP_RENEWED));
    ASSERT_EQ(0, wifi_dhcp_lease(&l));
    EXPECT_EQ("192.168.50.18", text(l.ip_addr));

    ASSERT_EQ(0, wifi_dhcp_stop());
    EXPECT_TRUE(testsupport::pids_named("udhcpc").empty()) << "the stop waits until the client has gone";
    EXPECT_EQ("", own_files()) << "the FIFO is removed";
    EXPECT_EQ(-1, wifi_dhcp_lease(&l));
    EXPECT_TRUE(events_until(0, 300).empty()) << "the stop is no event";
    EXPECT_EQ(0, wifi_dhcp_stop()) << "nothing to stop is no error";

    // wifi_api_deinit stops it too.
    ASSERT_EQ(0, wifi_dhcp_start());
    ASSERT_TRUE(has(events_until(WIFI_EVENT_DHCP_BOUND), WIFI_EVENT_DHCP_BOUND));
    wifi_api_deinit();
    EXPECT_TRUE(testsupport::gone_within("udhcpc", 100));
    EXPECT_EQ("", own_files());
}

// The library keeps one client across both roads: each start stops the
// client an earlier one left. A client ended by someone else (the stop of
// every udhcpc) is a loss, after which a start is no longer refused.
TEST_F(DhcpAsync, OneClientOnBothRoads) {
    T_IP_INFO ip;
    {
        Capture cap;
        ASSERT_EQ(0, wifi_dhcp_client_start(&ip));
    }
    const pid_t blocking = the_client();
    ASSERT_EQ(0, wifi_dhcp_start());
    std::vector<pid_t> now = clients(1);
    ASSERT_EQ(1u, now.size()) << "the first client still runs";
    EXPECT_NE(blocking, now[0]);
    ASSERT_TRUE(has(events_until(WIFI_EVENT_DHCP_BOUND), WIFI_EVENT_DHCP_BOUND));

    {
        Capture cap;
        ASSERT_EQ(0, wifi_dhcp_client_start(&ip));
    }
    EXPECT_EQ(1u, clients(1).size());
    EXPECT_EQ("", own_files()) << "the channel of the stopped client is closed";
    T_WIFI_LEASE l;
    EXPECT_EQ(-1, wifi_dhcp_lease(&l));

    ASSERT_EQ(0, wifi_dhcp_start()) << "the client of the other road is no reason to refuse";
    EXPECT_EQ(1u, clients(1).size());
    ASSERT_TRUE(has(events_until(WIFI_EVENT_DHCP_BOUND), WIFI_EVENT_DHCP_BOUND));
    {
        Capture cap;
        EXPECT_EQ(0, wifi_dhcp_client_stop());
    }
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_DHCP_LOST}, events_until(WIFI_EVENT_DHCP_LOST));
    EXPECT_EQ("", own_files());
    EXPECT_EQ(-1, wifi_dhcp_lease(&l));
    ASSERT_EQ(0, wifi_dhcp_start());
    ASSERT_TRUE(has(events_until(WIFI_EVENT_DHCP_BOUND), WIFI_EVENT_DHCP_BOUND));
}

// A client that cannot be started: the start has returned by then, so the
// outcome is a loss with the line saying why, and nothing is left.
TEST_F(DhcpAsync, ClientThatCannotStart) {
    const std::string path = getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    int rc = wifi_dhcp_start();
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(0, rc);
    Capture cap;
    std::vector<int> got = events_until(WIFI_EVENT_DHCP_LOST);
    cap.stop();
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_DHCP_LOST}, got);
    EXPECT_EQ("[WiFi]Error: udhcpc error\n", cap.out());
    EXPECT_EQ("", own_files());
    T_WIFI_LEASE l;
    EXPECT_EQ(-1, wifi_dhcp_lease(&l));
}

// The supplicant loses the network and joins it again: the library asks
// the running client to renew by itself, and the renewal follows the new
// CONNECTED.
TEST_F(DhcpAsync, RejoinAsksTheClientToRenew) {
    sim::Iface &w = sim::add("wlan0");
    sim::AccessPoint ap;
    ap.bssid = "02:00:00:00:02:00";
    ap.essid = "home";
    ap.channel = 6;
    ap.security = sim::Security::Wpa2Psk;
    ap.passphrase = "8charsok";
    w.aps.push_back(ap);
    setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
    ASSERT_TRUE(testsupport::write_file(
        "/tmp/script", std::string("10 ") + kConnected +
                           "\n"
                           "1500 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=4\n"
                           "1600 <3>CTRL-EVENT-SCAN-STARTED \n"
                           "1800 " +
                           kConnected + "\n"));
    const T_WIFI_INFO net = testsupport::network("home", WIFI_SECURITY_WPA, "8charsok");
    T_WIFI_CONNECT_RESULT r;
    {
        Capture cap;
        ASSERT_EQ(0, wifi_connect(&net, 5000, &r));
    }
    ASSERT_EQ(0, wifi_dhcp_start());
    ASSERT_TRUE(has(events_until(WIFI_EVENT_DHCP_BOUND), WIFI_EVENT_DHCP_BOUND));
    EXPECT_EQ(std::string::npos, read_file(kEvents).find(" renew ")) << "no renewal before the loss";

    std::vector<int> got = events_until(WIFI_EVENT_DHCP_RENEWED);
    std::vector<int> supplicant;
    for (int t : got) {
        if (t == WIFI_EVENT_DISCONNECTED || t == WIFI_EVENT_CONNECTED || t == WIFI_EVENT_DHCP_RENEWED) {
            supplicant.push_back(t);
        }
    }
    EXPECT_EQ((std::vector<int>{WIFI_EVENT_DISCONNECTED, WIFI_EVENT_CONNECTED, WIFI_EVENT_DHCP_RENEWED}), supplicant);
    const std::string events = read_file(kEvents);
    EXPECT_EQ(events.find(" renew "), events.rfind(" renew ")) << "one renewal for one rejoin:\n" << events;
}

} // namespace
