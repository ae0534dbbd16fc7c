// SPDX-License-Identifier: GPL-2.0-or-later
// The event descriptor: link events from the kernel's own link messages (a
// real veth pair in the test's network namespace: its carrier, and so
// IFF_RUNNING, follows the peer), the supplicant's events after a
// wifi_connect (the stand-in plays them), and the descriptor's own rules:
// never blocking, close-on-exec, the same number until wifi_api_deinit.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <string>
#include <vector>

using testsupport::network;

namespace {

const char kConnected[] = "<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]";

std::string raw_bssid() { return std::string("\x02\x00\x00\x00\x02\x00", 6); }

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
    }
    void TearDown() override {
        wifi_api_deinit();
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
        unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
        sim::reset();
        testsupport::sh("ip link del wlan0 2>/dev/null");
        testsupport::sh("ip link del flood0 2>/dev/null");
    }

    // The client socket files of this process in the library's directory.
    static std::string own_client_files() {
        return testsupport::sh_out("cd /run/wifi_api 2>/dev/null && ls -A | grep '^\\.client-" +
                                   std::to_string(getpid()) + "-' || true");
    }

    static void add_wpa2_ap() {
        sim::Iface &w = sim::add("wlan0");
        sim::AccessPoint ap;
        ap.bssid = "02:00:00:00:02:00";
        ap.essid = "home";
        ap.channel = 6;
        ap.security = sim::Security::Wpa2Psk;
        ap.passphrase = "8charsok";
        w.aps.push_back(ap);
    }

    // wifi_connect in a child process (another application), which ends
    // once it returns; its supplicant runs on.
    static void connect_elsewhere(const T_WIFI_INFO &net) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            wifi_api_deinit(); // the parent's descriptor is not the child's
            T_WIFI_CONNECT_RESULT r;
            int rc = wifi_connect(&net, 5000, &r);
            fflush(nullptr);
            _exit(rc == 0 ? 0 : 1);
        }
        int st = 0;
        testsupport::Capture cap;
        ASSERT_EQ(pid, waitpid(pid, &st, 0));
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }

    static bool running(const std::string &ifname) {
        return testsupport::sh("ip link show " + ifname + " | grep -q LOWER_UP") == 0;
    }
    static bool wait_running(const std::string &ifname, bool want) {
        for (int i = 0; i < 300; i++) {
            if (running(ifname) == want) {
                return true;
            }
            usleep(10 * 1000);
        }
        return false;
    }

    // Every event that comes within wait_ms of the last one (the first
    // within first_ms), until `want` of them came.
    static std::vector<T_WIFI_EVENT> collect(size_t want, int first_ms = 3000) {
        std::vector<T_WIFI_EVENT> got;
        int fd = wifi_event_fd();
        EXPECT_GE(fd, 0);
        while (got.size() < want) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, first_ms) <= 0) {
                break;
            }
            T_WIFI_EVENT ev;
            while (wifi_event_read(&ev) == 0) {
                got.push_back(ev);
            }
            EXPECT_EQ(EAGAIN, errno);
        }
        return got;
    }

    static std::vector<int> types(const std::vector<T_WIFI_EVENT> &evs) {
        std::vector<int> t;
        for (const T_WIFI_EVENT &e : evs) {
            t.push_back(e.type);
        }
        return t;
    }
};

TEST_F(Events, DescriptorRules) {
    int fd = wifi_event_fd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd, wifi_event_fd()) << "the same descriptor on every call";
    EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);

    // Nothing pending: at once -1 with EAGAIN.
    T_WIFI_EVENT ev;
    errno = 0;
    EXPECT_EQ(-1, wifi_event_read(&ev));
    EXPECT_EQ(EAGAIN, errno);
    struct pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 0)) << "not readable when nothing is pending";

    wifi_api_deinit();
    errno = 0;
    EXPECT_EQ(-1, fcntl(fd, F_GETFD)) << "deinit closed it";
    EXPECT_EQ(EBADF, errno);
    // Opened again on the next call.
    EXPECT_GE(wifi_event_fd(), 0);
}

// The interface starts and stops running as its carrier comes and goes (the
// veth peer up or down), and when it is taken down itself. Other interfaces'
// changes are no events.
TEST_F(Events, LinkUpAndDownFromTheKernel) {
    ASSERT_EQ(0, testsupport::sh("ip link add wlan0 type veth peer name wpeer && ip link set wlan0 up"));
    ASSERT_EQ(0, testsupport::sh("ip link add other0 type veth peer name opeer"));
    ASSERT_GE(wifi_event_fd(), 0);
    T_WIFI_EVENT ev;
    EXPECT_EQ(-1, wifi_event_read(&ev)) << "the state at the start is no event";

    ASSERT_EQ(0, testsupport::sh("ip link set other0 up && ip link set opeer up"));
    ASSERT_EQ(0, testsupport::sh("ip link set wpeer up"));
    std::vector<T_WIFI_EVENT> got = collect(1);
    ASSERT_EQ(std::vector<int>{WIFI_EVENT_LINK_UP}, types(got));
    EXPECT_EQ(0, got[0].reason_code);
    EXPECT_EQ(std::string(6, '\0'), std::string(got[0].bssid, 6));

    ASSERT_EQ(0, testsupport::sh("ip link set wpeer down"));
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_LINK_DOWN}, types(collect(1)));

    ASSERT_EQ(0, testsupport::sh("ip link set wpeer up"));
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_LINK_UP}, types(collect(1)));
    // Taken down on our side.
    ASSERT_EQ(0, testsupport::sh("ip link set wlan0 down"));
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_LINK_DOWN}, types(collect(1)));
    // Address changes and the like while down: no event.
    ASSERT_EQ(0, testsupport::sh("ip link set wlan0 mtu 1400"));
    EXPECT_TRUE(collect(1, 200).empty());
}

// After wifi_connect the supplicant's socket stays attached behind the
// descriptor, whether the descriptor was opened before the connect or after
// it: the loss of the link with its reason, the new attempt and the new
// connection with its frequency.
TEST_F(Events, SupplicantEventsAfterConnect) {
    sim::Iface &w = sim::add("wlan0");
    sim::AccessPoint ap;
    ap.bssid = "02:00:00:00:02:00";
    ap.essid = "home";
    ap.channel = 6;
    ap.security = sim::Security::Wpa2Psk;
    ap.passphrase = "8charsok";
    w.aps.push_back(ap);
    testsupport::use_standins();
    setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
    ASSERT_TRUE(testsupport::write_file(
        "/tmp/script", std::string("10 ") + kConnected +
                           "\n"
                           "400 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=3 locally_generated=1\n"
                           "410 <3>CTRL-EVENT-SCAN-STARTED \n"
                           "420 <3>CTRL-EVENT-SCAN-STARTED \n"
                           "430 <3>SME: Trying to authenticate with 02:00:00:00:02:00 (SSID='home' freq=2412 MHz)\n"
                           "440 <3>Trying to associate with 02:00:00:00:02:00 (SSID='home' freq=2412 MHz)\n"
                           "450 <3>CTRL-EVENT-SUBNET-STATUS-UPDATE status=0\n"
                           "460 " +
                           kConnected + "\n" +
                           "470 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=4\n"));
    const T_WIFI_INFO net = network("home", WIFI_SECURITY_WPA, "8charsok");
    for (bool opened_before : {true, false}) {
        SCOPED_TRACE(opened_before ? "descriptor opened before the connect" : "opened after it");
        wifi_api_deinit();
        if (opened_before) {
            ASSERT_GE(wifi_event_fd(), 0);
        }
        T_WIFI_CONNECT_RESULT r;
        {
            testsupport::Capture cap;
            ASSERT_EQ(0, wifi_connect(&net, 5000, &r));
        }
        std::vector<T_WIFI_EVENT> got = collect(4);
        ASSERT_EQ((std::vector<int>{WIFI_EVENT_DISCONNECTED, WIFI_EVENT_RECONNECTING, WIFI_EVENT_CONNECTED,
                                    WIFI_EVENT_DISCONNECTED}),
                  types(got));
        EXPECT_EQ(3, got[0].reason_code);
        EXPECT_EQ(1, got[0].locally_generated);
        EXPECT_EQ(raw_bssid(), std::string(got[0].bssid, 6));
        EXPECT_EQ(raw_bssid(), std::string(got[2].bssid, 6));
        EXPECT_EQ(2412, got[2].freq_mhz) << "the frequency of the attempt that connected";
        EXPECT_EQ(4, got[3].reason_code);
        EXPECT_EQ(0, got[3].locally_generated);
    }

    // The supplicant ended: nothing more, and reading stays non-blocking.
    testsupport::kill_named("wpa_supplicant");
    T_WIFI_EVENT ev;
    EXPECT_EQ(-1, wifi_event_read(&ev));
    EXPECT_EQ(EAGAIN, errno);
}

// A supplicant that another process's wifi_connect started: attached when
// the descriptor opens.
TEST_F(Events, SupplicantOfAnotherProcessIsAttached) {
    sim::Iface &w = sim::add("wlan0");
    sim::AccessPoint ap;
    ap.bssid = "02:00:00:00:02:00";
    ap.essid = "home";
    ap.security = sim::Security::Open;
    w.aps.push_back(ap);
    testsupport::use_standins();
    setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
    ASSERT_TRUE(testsupport::write_file("/tmp/script",
                                        std::string("10 ") + kConnected +
                                            "\n"
                                            "300 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=6\n"));
    const T_WIFI_INFO net = network("home", WIFI_SECURITY_OPEN, "");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        T_WIFI_CONNECT_RESULT r;
        int rc = wifi_connect(&net, 5000, &r);
        fflush(nullptr);
        _exit(rc == 0 ? 0 : 1);
    }
    int st = 0;
    {
        testsupport::Capture cap;
        ASSERT_EQ(pid, waitpid(pid, &st, 0));
    }
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    // The first process has ended; its supplicant runs on.
    std::vector<T_WIFI_EVENT> got = collect(1);
    ASSERT_EQ(std::vector<int>{WIFI_EVENT_DISCONNECTED}, types(got));
    EXPECT_EQ(6, got[0].reason_code);
}

// A burst of link messages of another interface overflows the socket
// while nobody reads it, and g_wifi_dev's carrier goes meanwhile: its own
// message is lost in the overflow. Once the socket is drained the state is
// asked for again, and the loss is reported; the return is read after it.
TEST_F(Events, LinkStateSurvivesAnOverflow) {
    ASSERT_EQ(0, testsupport::sh("ip link add wlan0 type veth peer name wpeer && ip link set wlan0 up && "
                                 "ip link set wpeer up && ip link add flood0 type veth peer name fpeer"));
    ASSERT_TRUE(wait_running("wlan0", true));
    ASSERT_GE(wifi_event_fd(), 0);
    T_WIFI_EVENT ev;
    ASSERT_EQ(-1, wifi_event_read(&ev)) << "running at the start: no event";
    {
        std::ofstream batch("/tmp/flood.batch");
        for (int i = 0; i < 4000; i++) {
            batch << "link set flood0 up\nlink set flood0 down\n";
        }
    }
    ASSERT_EQ(0, testsupport::sh("ip -batch /tmp/flood.batch && ip link set wpeer down"));
    ASSERT_TRUE(wait_running("wlan0", false));
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_LINK_DOWN}, types(collect(1)));

    ASSERT_EQ(0, testsupport::sh("ip link set wpeer up"));
    EXPECT_EQ(std::vector<int>{WIFI_EVENT_LINK_UP}, types(collect(1)));
    EXPECT_TRUE(collect(1, 200).empty());
}

// wifi_connect with no descriptor open leaves nothing attached: no client
// socket of this process stays in /run/wifi_api, and what the supplicant
// sends before the descriptor opens is never handed out as current. The
// monitor the descriptor attaches has its file while the descriptor is
// open, and wifi_api_deinit removes it.
TEST_F(Events, NothingAttachedWhileNoDescriptorIsOpen) {
    add_wpa2_ap();
    testsupport::use_standins();
    setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
    ASSERT_TRUE(testsupport::write_file(
        "/tmp/script", std::string("10 ") + kConnected +
                           "\n"
                           "100 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=3 locally_generated=1\n"
                           "110 <3>CTRL-EVENT-SCAN-STARTED \n"
                           "1500 " + kConnected + "\n"));
    wifi_api_deinit();
    const T_WIFI_INFO net = network("home", WIFI_SECURITY_WPA, "8charsok");
    T_WIFI_CONNECT_RESULT r;
    {
        testsupport::Capture cap;
        ASSERT_EQ(0, wifi_connect(&net, 5000, &r));
    }
    EXPECT_EQ("", own_client_files()) << "a client socket outlived the call";
    usleep(600 * 1000); // the loss and the scan reach nobody

    std::vector<T_WIFI_EVENT> got = collect(1);
    ASSERT_EQ(std::vector<int>{WIFI_EVENT_CONNECTED}, types(got)) << "only what came after the descriptor opened";
    EXPECT_EQ(raw_bssid(), std::string(got[0].bssid, 6));
    EXPECT_NE("", own_client_files()) << "the descriptor's monitor";
    wifi_api_deinit();
    EXPECT_EQ("", own_client_files()) << "deinit removes the monitor's socket file";
}

// Client socket files whose process is gone are cleared when a socket is
// made; those of live processes and the daemons' sockets stay.
TEST_F(Events, StaleClientFilesAreCleared) {
    ASSERT_EQ(0, testsupport::sh("rm -rf /run/wifi_api && mkdir -m 0700 /run/wifi_api"));
    pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    ASSERT_EQ(dead, waitpid(dead, nullptr, 0));
    pid_t live = fork();
    if (live == 0) {
        pause();
        _exit(0);
    }
    const std::string d = std::to_string(dead), l = std::to_string(live);
    const std::vector<std::string> stale = {".client-" + d + "-0", ".client-" + d + "-12", ".dhcp-" + d};
    const std::vector<std::string> kept = {".client-" + l + "-0", ".dhcp-" + l, "wlan0", ".client-x-0"};
    for (const std::string &f : stale) {
        ASSERT_TRUE(testsupport::write_file("/run/wifi_api/" + f, "x")) << f;
    }
    for (const std::string &f : kept) {
        ASSERT_TRUE(testsupport::write_file("/run/wifi_api/" + f, "x")) << f;
    }
    ASSERT_GE(wifi_event_fd(), 0);
    struct stat st;
    for (const std::string &f : stale) {
        EXPECT_NE(0, lstat(("/run/wifi_api/" + f).c_str(), &st)) << f;
    }
    for (const std::string &f : kept) {
        EXPECT_EQ(0, lstat(("/run/wifi_api/" + f).c_str(), &st)) << f;
    }
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    testsupport::sh("rm -rf /run/wifi_api");
}

// With the descriptor open, a supplicant that another process starts, and
// one that it starts again after the first has ended, are attached as soon
// as their sockets appear, with no link change. The new one joined before
// this process looked: its state (STATUS) differs from the loss last
// reported, and comes as CONNECTED.
TEST_F(Events, RestartedSupplicantIsAttachedAndReconciled) {
    add_wpa2_ap();
    testsupport::use_standins();
    setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
    ASSERT_TRUE(testsupport::write_file(
        "/tmp/script", std::string("10 ") + kConnected +
                           "\n"
                           "400 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=6\n"));
    ASSERT_GE(wifi_event_fd(), 0);
    const T_WIFI_INFO net = network("home", WIFI_SECURITY_WPA, "8charsok");
    connect_elsewhere(net);
    std::vector<T_WIFI_EVENT> got = collect(1);
    ASSERT_EQ(std::vector<int>{WIFI_EVENT_DISCONNECTED}, types(got));
    EXPECT_EQ(6, got[0].reason_code);

    // Ended, and started again by the other process; it joins at once.
    testsupport::kill_named("wpa_supplicant");
    ASSERT_TRUE(testsupport::write_file("/tmp/script", std::string("10 ") + kConnected + "\n"));
    connect_elsewhere(net);
    got = collect(1);
    ASSERT_EQ(std::vector<int>{WIFI_EVENT_CONNECTED}, types(got));
    EXPECT_EQ(raw_bssid(), std::string(got[0].bssid, 6));
    EXPECT_TRUE(collect(1, 300).empty());
}

} // namespace
