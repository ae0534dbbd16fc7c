// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up with wireless interfaces present (served by the simulated
// driver): which interface is found, the interface brought up, repeated
// start-up, and the SIGCHLD handler reaping children that end together.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <net/if.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

using testsupport::Capture;

namespace {

short link_flags(const std::string &name) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    short flags = -1;
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
        flags = ifr.ifr_flags;
    }
    close(fd);
    return flags;
}

class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        wifi_api_deinit();
    }
    void TearDown() override {
        wifi_api_deinit();
        sim::reset();
        for (const char *n : {"eth0", "wlx1", "wlan0"}) {
            testsupport::remove_link(n);
        }
    }
};

} // namespace

TEST_F(Discovery, PassesOverLoopbackAndWiredAndBringsTheInterfaceUp) {
    // /proc/net/dev lists lo, then eth0 (wired, no wireless extensions), then wlan0.
    ASSERT_TRUE(testsupport::make_link("eth0"));
    sim::add("wlan0");
    strcpy(g_wifi_dev, "other");
    ASSERT_EQ(0, link_flags("wlan0") & IFF_UP);
    Capture cap;
    EXPECT_EQ(0, wifi_api_init());
    EXPECT_EQ("init_wifi_api\nFound Wi-Fi device: wlan0\n", cap.out());
    EXPECT_STREQ("wlan0", g_wifi_dev);
    EXPECT_NE(0, link_flags("wlan0") & IFF_UP) << "brought up through the interface command";
    EXPECT_EQ(0, link_flags("eth0") & IFF_UP) << "the wired interface is left alone";
}

// The loopback interface is never wireless: even one that a driver answered
// for is passed over, without a single wireless request.
TEST_F(Discovery, LoopbackGetsNoWirelessRequest) {
    sim::add("lo");
    sim::add("wlan0");
    sim::clear_requests();
    Capture cap;
    EXPECT_EQ(0, wifi_api_init());
    EXPECT_STREQ("wlan0", g_wifi_dev);
    for (const sim::Request &r : sim::requests()) {
        EXPECT_NE("lo", r.ifname) << "request " << std::hex << r.request;
    }
}

TEST_F(Discovery, FirstOfTwoWirelessInterfacesWins) {
    sim::add("wlx1");
    sim::add("wlan0");
    Capture cap;
    EXPECT_EQ(0, wifi_api_init());
    EXPECT_STREQ("wlx1", g_wifi_dev);
    EXPECT_NE(std::string::npos, cap.out().find("Found Wi-Fi device: wlx1\n"));
}

TEST_F(Discovery, SecondInitDoesNothingAndDeinitLetsInitDiscoverAgain) {
    sim::add("wlx1");
    {
        Capture cap;
        ASSERT_EQ(0, wifi_api_init());
    }
    ASSERT_STREQ("wlx1", g_wifi_dev);

    // A second call discovers nothing and leaves the interface as it is.
    testsupport::sh("ip link set wlx1 down");
    sim::add("wlan0");
    {
        Capture cap;
        EXPECT_EQ(0, wifi_api_init());
        EXPECT_EQ("init_wifi_api\n", cap.out());
    }
    EXPECT_STREQ("wlx1", g_wifi_dev);
    EXPECT_EQ(0, link_flags("wlx1") & IFF_UP);

    // After deinit the discovery runs again and may find another interface.
    wifi_api_deinit();
    sim::remove("wlx1");
    testsupport::remove_link("wlx1");
    {
        Capture cap;
        EXPECT_EQ(0, wifi_api_init());
        EXPECT_EQ("init_wifi_api\nFound Wi-Fi device: wlan0\n", cap.out());
    }
    EXPECT_STREQ("wlan0", g_wifi_dev);
    EXPECT_NE(0, link_flags("wlan0") & IFF_UP);
}

namespace {

bool is_zombie(pid_t pid) {
    std::string stat = testsupport::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool wait_until(bool (*cond)(pid_t), pid_t pid) {
    for (int i = 0; i < 500; i++) {
        if (cond(pid)) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

bool gone(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

} // namespace

TEST_F(Discovery, HandlerReapsEveryChildThatEndedNotOnlyTheOneItIsToldAbout) {
    sim::add("wlan0");
    {
        Capture cap;
        ASSERT_EQ(0, wifi_api_init());
    }
    // Two children end while SIGCHLD is blocked: when it is unblocked, one
    // signal arrives for the two of them.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &block, &old));
    pid_t a = fork();
    if (a == 0) {
        _exit(0);
    }
    pid_t b = fork();
    if (b == 0) {
        _exit(0);
    }
    ASSERT_TRUE(wait_until(is_zombie, a));
    ASSERT_TRUE(wait_until(is_zombie, b));
    ASSERT_EQ(0, sigprocmask(SIG_SETMASK, &old, nullptr));

    EXPECT_TRUE(wait_until(gone, a)) << "first child left a zombie";
    EXPECT_TRUE(wait_until(gone, b)) << "second child left a zombie";
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
}
