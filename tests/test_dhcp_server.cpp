// SPDX-License-Identifier: GPL-2.0-or-later
// The access point's DHCP server: the address pool derived from the local
// address, /tmp/dnsmasq.conf line by line, the address command and dnsmasq
// started without a shell, one second apart, and the restart. The stand-ins
// record what they were given; the address really reaches the tap interface.
#include <gtest/gtest.h>

#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

using testsupport::Capture;
using testsupport::kill_named;
using testsupport::pids_named;
using testsupport::read_file;
using testsupport::sh;
using testsupport::sh_out;

namespace {

const char kConf[] = "/tmp/dnsmasq.conf";
const char kDnsmasqArgs[] = "/tmp/standin-dnsmasq.args";
const char kIfconfigArgs[] = "/tmp/standin-ifconfig.args";
const char kSeen[] = "/tmp/dnsmasq.conf.seen";
const char kEvents[] = "/tmp/events.log";

// Gives the address in network byte order, the form in which the tests hand it to the softap
// functions.
unsigned int addr(const char *dotted) {
    in_addr a;
    EXPECT_EQ(1, inet_pton(AF_INET, dotted, &a)) << dotted;
    return a.s_addr;
}

struct Event {
    std::string name, what;
    long long ms;
};

// Reads whitespace-separated triples of name, word and milliseconds, in the order they were
// logged, and stops at the first incomplete one.
std::vector<Event> events() {
    std::vector<Event> out;
    std::istringstream in(read_file(kEvents));
    Event e;
    while (in >> e.name >> e.what >> e.ms) {
        out.push_back(e);
    }
    return out;
}

// lstat does not follow links, so even a dangling symbolic link counts as existing.
bool exists(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// A dnsmasq started the way a system would start it: it puts itself in the
// background; the pid of the process left running.
pid_t running_dnsmasq(bool ignore_term) {
    // The separate argument file keeps this launch out of kDnsmasqArgs, whose absence later proves
    // that the code under test started nothing.
    std::string cmd = std::string("STANDIN_DNSMASQ_ARGS=/tmp/sentinel.args ") +
                      (ignore_term ? "STANDIN_DNSMASQ_IGNORE_TERM=1 " : "") + "dnsmasq -C /tmp/old.conf";
    if (sh(cmd) != 0) {
        return -1;
    }
    std::vector<pid_t> pids = pids_named("dnsmasq");
    // Exactly one process must match; a leftover server from elsewhere gives -1 instead of an
    // ambiguous pid.
    return pids.size() == 1 ? pids[0] : -1;
}

class DhcpServer : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::use_standins();
        // The link is made only when missing, and TearDown leaves it in place, so later tests
        // reuse it.
        if (sh("ip link show wlan0 >/dev/null 2>&1") != 0) {
            ASSERT_TRUE(testsupport::make_link("wlan0"));
        }
        strcpy(g_wifi_dev, "wlan0");
        setenv("STANDIN_EVENTS", kEvents, 1);
        setenv("STANDIN_DNSMASQ_CONF_COPY", kSeen, 1);
        clear();
    }
    void TearDown() override {
        kill_named("dnsmasq");
        strcpy(g_wifi_dev, "wlan0");
    }
    // unlink does not remove a directory, so a test that puts one at kConf has to remove it
    // itself.
    static void clear() {
        for (const char *f : {kConf, kDnsmasqArgs, kIfconfigArgs, kSeen, kEvents}) {
            unlink(f);
        }
    }
};

TEST_F(DhcpServer, PoolLiesOnTheSideOfTheLastOctetWithMoreRoom) {
    struct Case {
        const char *local, *first, *last;
    };
    // The pool is the longer run of host numbers beside the local one. For 200 there are 199 below
    // (1 to 199) and 54 above (201 to 254). The tipping point is between 127, with 126 below and
    // 127 above, and 128, with 127 below and 126 above. The octets 0 and 255 lie outside 1 to 254,
    // so the whole range is offered.
    const Case cases[] = {
        {"192.168.1.1", "192.168.1.2", "192.168.1.254"},
        {"10.0.0.200", "10.0.0.1", "10.0.0.199"},
        {"10.1.2.127", "10.1.2.128", "10.1.2.254"},
        {"10.1.2.128", "10.1.2.1", "10.1.2.127"},
        {"172.16.5.0", "172.16.5.1", "172.16.5.254"},
        {"172.16.5.255", "172.16.5.1", "172.16.5.254"},
    };
    for (const Case &c : cases) {
        // Each start leaves a server in the background; without this the count of one at the end
        // of the loop body would fail from the second case on.
        kill_named("dnsmasq");
        clear();
        Capture cap;
        int rc = softap_dhcp_server_start(addr(c.local));
        cap.stop();
        EXPECT_EQ(0, rc) << c.local;
        const std::string file = std::string("resolv-file=/etc/resolv.conf\n"
                                             "strict-order\n"
                                             "no-hosts\n"
                                             "interface=wlan0\n"
                                             "listen-address=") +
                                 c.local + ",127.0.0.1\ndhcp-range=" + c.first + "," + c.last + ",12h\n\n";
        EXPECT_EQ(file, read_file(kConf)) << c.local;
        // The two commands, printed in this order, and what the programs got:
        // each word one argument, no shell between.
        EXPECT_EQ(std::string("ifconfig wlan0 ") + c.local + "\ndnsmasq -C /tmp/dnsmasq.conf\n", cap.out());
        EXPECT_EQ(std::string("ifconfig wlan0 ") + c.local + "\n", read_file(kIfconfigArgs));
        EXPECT_EQ("dnsmasq -C /tmp/dnsmasq.conf\n", read_file(kDnsmasqArgs));
        EXPECT_EQ(file, read_file(kSeen)) << "dnsmasq found the file complete";
        EXPECT_EQ(1u, pids_named("dnsmasq").size()) << "the server runs in the background";
    }
}

TEST_F(DhcpServer, TheInterfaceGetsItsAddressASecondBeforeTheServerStarts) {
    ASSERT_EQ(0, softap_dhcp_server_start(addr("192.168.1.1")));
    EXPECT_NE(std::string::npos, sh_out("ip -4 -o addr show dev wlan0").find(" inet 192.168.1.1/"));
    std::vector<Event> ev = events();
    // Fatal on a wrong count, because the lines below index both entries.
    ASSERT_EQ(2u, ev.size());
    EXPECT_EQ("ifconfig", ev[0].name);
    EXPECT_EQ("dnsmasq", ev[1].name);
    // About a second apart (only the lower side is a property of the code).
    EXPECT_GE(ev[1].ms - ev[0].ms, 500);
}

TEST_F(DhcpServer, RestartReplacesTheRunningServer) {
    pid_t old = running_dnsmasq(false);
    ASSERT_GT(old, 0);
    unlink(kEvents);
    Capture cap;
    int rc = softap_dhcp_server_restart(addr("10.0.0.1"));
    cap.stop();
    EXPECT_EQ(0, rc);
    EXPECT_EQ("kill dnsmasq. pid = " + std::to_string(old) +
                  "\nifconfig wlan0 10.0.0.1\ndnsmasq -C /tmp/dnsmasq.conf\n",
              cap.out());
    std::vector<pid_t> now = pids_named("dnsmasq");
    ASSERT_EQ(1u, now.size());
    EXPECT_NE(old, now[0]);
    // With a last octet of 1 nothing is free below, so the pool runs from 2 to 254.
    EXPECT_NE(std::string::npos, read_file(kConf).find("dhcp-range=10.0.0.2,10.0.0.254,12h\n"));
}

TEST_F(DhcpServer, RestartWithAServerThatWillNotStopStartsNothing) {
    pid_t stubborn = running_dnsmasq(true);
    ASSERT_GT(stubborn, 0);
    Capture cap;
    int rc = softap_dhcp_server_restart(addr("192.168.1.1"));
    cap.stop();
    EXPECT_EQ(-1, rc);
    // Output that ends after the kill line, together with the missing files below, shows that the
    // stop comes before any configuration or address change.
    EXPECT_EQ("kill dnsmasq. pid = " + std::to_string(stubborn) + "\n", cap.out());
    EXPECT_FALSE(exists(kConf));
    EXPECT_FALSE(exists(kIfconfigArgs));
    EXPECT_FALSE(exists(kDnsmasqArgs));
    EXPECT_EQ(std::vector<pid_t>{stubborn}, pids_named("dnsmasq"));
}

TEST_F(DhcpServer, AnInterfaceNameThatWouldChangeTheCommandIsRefusedBeforeTheStop) {
    pid_t server = running_dnsmasq(false);
    ASSERT_GT(server, 0);
    // The first name would read as an option to ifconfig; the second would end the interface= line
    // early and add a line of its own to the configuration.
    for (const char *name : {"-a", "wlan0\ndhcp-x"}) {
        strcpy(g_wifi_dev, name);
        Capture cap;
        int rc = softap_dhcp_server_start(addr("192.168.1.1"));
        cap.stop();
        // Restored before the checks, so the next round and later code see the usual name.
        strcpy(g_wifi_dev, "wlan0");
        EXPECT_EQ(-1, rc) << name;
        EXPECT_EQ("Error: softap_dhcp_server_start: the interface name is invalid\n", cap.out()) << name;
    }
    EXPECT_FALSE(exists(kConf));
    EXPECT_FALSE(exists(kIfconfigArgs));
    EXPECT_EQ(std::vector<pid_t>{server}, pids_named("dnsmasq"));
}

TEST_F(DhcpServer, FailuresAreReported) {
    // The configuration cannot be created: no address, no server.
    ASSERT_EQ(0, mkdir(kConf, 0700));
    {
        Capture cap;
        EXPECT_EQ(-1, softap_dhcp_server_start(addr("192.168.1.1")));
        cap.stop();
        EXPECT_EQ("generate_dnsmasq_conf: create /tmp/dnsmasq.conf error\nsoftap_dhcp_server_start: Fail!\n",
                  cap.out());
    }
    // A directory at that path makes opening it for writing fail even for root, which permission
    // bits would not. It has to go before the next part, which needs the file to be created.
    ASSERT_EQ(0, rmdir(kConf));
    EXPECT_FALSE(exists(kIfconfigArgs));
    EXPECT_FALSE(exists(kDnsmasqArgs));

    // No dnsmasq to start: said, not reported as success.
    const std::string path = getenv("PATH");
    // The old value was copied into a string first, since setenv may invalidate the pointer getenv
    // returned.
    setenv("PATH", "/nonexistent", 1);
    Capture cap;
    int rc = softap_dhcp_server_start(addr("192.168.1.1"));
    cap.stop();
    // PATH belongs to the whole process, so it is put back before anything else looks up a
    // program.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(-1, rc);
    // Both command lines are still printed; the error follows only once the launch of dnsmasq has
    // failed.
    EXPECT_EQ("ifconfig wlan0 192.168.1.1\ndnsmasq -C /tmp/dnsmasq.conf\nsoftap_dhcp_server_start: start dnsmasq "
              "error\n",
              cap.out());
}

} // namespace
