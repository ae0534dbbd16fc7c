// SPDX-License-Identifier: GPL-2.0-or-later
// The address, gateway and DNS query: real interfaces and routes of the
// test's network namespace (so /proc/net/route is the kernel's own), and
// /etc/resolv.conf replaced inside the test's mount namespace.
#include <gtest/gtest.h>

#include "support/support.h"
#include "wifi_api.h"

#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>

#include <string>

using testsupport::Capture;
using testsupport::make_link;
using testsupport::read_file;
using testsupport::remove_link;
using testsupport::sh;
using testsupport::write_file;

namespace {

unsigned int addr(const char *dotted) {
    struct in_addr a;
    EXPECT_EQ(1, inet_pton(AF_INET, dotted, &a)) << dotted;
    return a.s_addr;
}

std::string text(unsigned int a) {
    struct in_addr in;
    in.s_addr = a;
    return inet_ntoa(in);
}

// /etc/resolv.conf of this mount namespace is /tmp/resolv.conf, whose
// content a test writes in place.
class ResolvConf {
public:
    ResolvConf() {
        EXPECT_TRUE(write_file(path, ""));
        EXPECT_EQ(0, sh("mount --bind /tmp/resolv.conf /etc/resolv.conf"));
    }
    ~ResolvConf() { sh("umount /etc/resolv.conf"); }
    void set(const std::string &content) { EXPECT_TRUE(write_file(path, content)); }
    const std::string path = "/tmp/resolv.conf";
};

class IpInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_link("wlan0"));
        ASSERT_EQ(0, sh("ip link set wlan0 address 02:00:00:00:00:05 && ip link set wlan0 up && "
                        "ip addr add 192.168.1.20/24 dev wlan0"));
        strcpy(g_wifi_dev, "wlan0");
    }
    void TearDown() override { remove_link("wlan0"); }
    ResolvConf resolv_;
};

} // namespace

TEST_F(IpInfoTest, FullRecordOfTheWirelessInterface) {
    ASSERT_EQ(0, sh("ip route add default via 192.168.1.1 dev wlan0"));
    resolv_.set("# written by the test\nsearch example.org\nnameserver 192.168.1.53\nnameserver 192.168.1.54\n");
    T_IP_INFO ip;
    memset(&ip, 0x33, sizeof ip);
    Capture cap;
    int rc = wifi_get_ip_info(&ip);
    cap.stop();
    EXPECT_EQ(0, rc);
    EXPECT_EQ("", cap.out() + cap.err());
    EXPECT_EQ("192.168.1.20", text(ip.ip_addr));
    EXPECT_EQ("255.255.255.0", text(ip.netmask));
    EXPECT_EQ("192.168.1.1", text(ip.gateway));
    EXPECT_EQ("192.168.1.53", text(ip.primaryDNS));
    EXPECT_EQ("192.168.1.54", text(ip.backupDNS));
    EXPECT_EQ(0, memcmp(ip.mac_addr, "\x02\x00\x00\x00\x00\x05\x00", 7)) << "byte 6 cleared";

    T_IP_INFO named;
    EXPECT_EQ(0, get_ip_info("wlan0", &named));
    EXPECT_EQ(0, memcmp(&ip, &named, sizeof ip));

    unsigned int a = 0;
    EXPECT_EQ(0, get_ip_addr("wlan0", &a));
    EXPECT_EQ(addr("192.168.1.20"), a);
}

TEST_F(IpInfoTest, GatewayOfTheInterfaceOwnDefaultRouteOnly) {
    ASSERT_TRUE(make_link("wlan01"));
    ASSERT_TRUE(make_link("eth0"));
    ASSERT_EQ(0, sh("ip link set wlan01 up && ip addr add 10.1.1.2/24 dev wlan01 && "
                    "ip link set eth0 up && ip addr add 10.2.2.2/24 dev eth0 && "
                    "ip route add default via 10.2.2.1 dev eth0 metric 50 && "
                    "ip route add default via 192.168.1.1 dev wlan0 metric 100 && "
                    "ip route add default via 10.1.1.1 dev wlan01 metric 200 && "
                    "ip route add 10.9.0.0/16 via 192.168.1.9 dev wlan0"));
    // The other interfaces' default routes come before and after wlan0's.
    std::string table = read_file("/proc/net/route");
    ASSERT_LT(table.find("eth0\t00000000"), table.find("wlan0\t00000000")) << table;
    ASSERT_LT(table.find("wlan0\t00000000"), table.find("wlan01\t00000000")) << table;

    T_IP_INFO ip;
    ASSERT_EQ(0, wifi_get_ip_info(&ip));
    EXPECT_EQ("192.168.1.1", text(ip.gateway));

    // With two default routes of the interface the later line's gateway wins.
    ASSERT_EQ(0, sh("ip route add default via 192.168.1.254 dev wlan0 metric 300"));
    table = read_file("/proc/net/route");
    ASSERT_LT(table.find("0101A8C0"), table.find("FE01A8C0")) << table;
    ASSERT_EQ(0, wifi_get_ip_info(&ip));
    EXPECT_EQ("192.168.1.254", text(ip.gateway));

    // No default route of its own: 0.
    ASSERT_EQ(0, sh("ip route del default dev wlan0 metric 100 && ip route del default dev wlan0 metric 300"));
    ASSERT_EQ(0, wifi_get_ip_info(&ip));
    EXPECT_EQ(0u, ip.gateway);
    remove_link("wlan01");
    remove_link("eth0");
}

TEST_F(IpInfoTest, NameServersOfResolvConf) {
    struct Case {
        const char *file, *primary, *backup;
    } cases[] = {
        {"nameserver 1.1.1.1\nnameserver 8.8.8.8\nnameserver 9.9.9.9\n", "1.1.1.1", "8.8.8.8"},
        {"nameserver 1.1.1.1\nnameserver 8.8.4.4", "1.1.1.1", "8.8.4.4"}, // no final newline
        {"nameserver 2001:4860:4860::8888\nnameserver 8.8.8.8\n", "8.8.8.8", "0.0.0.0"},
        {"nameserver ::1\nnameserver 8.8.8.8\nnameserver 9.9.9.9\n", "8.8.8.8", "9.9.9.9"},
        {"nameserver 1.2.3.4\r\nnameserver 5.6.7.8\r\n", "1.2.3.4", "5.6.7.8"},
        {"nameserver 1.2.3.4 # office\nnameserver 5.6.7.8;backup\n", "1.2.3.4", "5.6.7.8"},
        {"nameserver\t \t9.9.9.9   \n", "9.9.9.9", "0.0.0.0"},
        {"nameserver4.4.4.4\n", "4.4.4.4", "0.0.0.0"}, // no blank needed after the word
        {" nameserver 1.1.1.1\nNameserver 2.2.2.2\n#nameserver 3.3.3.3\n", "0.0.0.0", "0.0.0.0"},
        {"nameserver 256.1.1.1\nnameserver 1.2.3\nnameserver\nnameserver 7.7.7.7\n", "7.7.7.7", "0.0.0.0"},
        {"nameserver 1234567890123456\nnameserver 01.02.03.004\n", "1.2.3.4", "0.0.0.0"},
        {"domain lan\nsearch lan\noptions ndots:2\n", "0.0.0.0", "0.0.0.0"},
        {"", "0.0.0.0", "0.0.0.0"},
    };
    for (const Case &c : cases) {
        resolv_.set(c.file);
        T_IP_INFO ip;
        ASSERT_EQ(0, get_ip_info("wlan0", &ip));
        EXPECT_EQ(c.primary, text(ip.primaryDNS)) << c.file;
        EXPECT_EQ(c.backup, text(ip.backupDNS)) << c.file;
    }
}

TEST_F(IpInfoTest, MissingRouteTableAndResolvConf) {
    resolv_.set("nameserver 1.1.1.1\n");
    const std::string procnet = "/proc/" + std::to_string(getpid()) + "/net";
    ASSERT_EQ(0, sh("mount -t tmpfs wifi-test-procnet " + procnet));
    T_IP_INFO ip;
    Capture cap;
    int rc = wifi_get_ip_info(&ip);
    cap.stop();
    sh("umount " + procnet);
    EXPECT_EQ(0, rc);
    // The interface is still found through the kernel's own list.
    EXPECT_EQ("Warning: cannot open /proc/net/dev. Limited output.[WiFi]Error: cannot open /proc/net/route",
              cap.out());
    EXPECT_EQ("192.168.1.20", text(ip.ip_addr));
    EXPECT_EQ(0u, ip.gateway);
    EXPECT_EQ("1.1.1.1", text(ip.primaryDNS));

    // No /etc/resolv.conf at all.
    ASSERT_EQ(0, sh("mount -t tmpfs wifi-test-etc /etc"));
    Capture cap2;
    rc = wifi_get_ip_info(&ip);
    cap2.stop();
    sh("umount /etc");
    EXPECT_EQ(0, rc);
    EXPECT_EQ("[WiFi] Error: cannot open /etc/resolv.conf", cap2.out());
    EXPECT_EQ(0u, ip.primaryDNS);
    EXPECT_EQ(0u, ip.backupDNS);
    EXPECT_EQ("192.168.1.20", text(ip.ip_addr));
}

TEST_F(IpInfoTest, MissingInterfaceGivesAnEmptyRecord) {
    resolv_.set("nameserver 1.1.1.1\n");
    strcpy(g_wifi_dev, "nosuch0");
    T_IP_INFO ip;
    memset(&ip, 0x44, sizeof ip);
    Capture cap;
    int rc = wifi_get_ip_info(&ip);
    int rc_named = get_ip_info("nosuch1", &ip);
    unsigned int a = 0x44444444;
    int rc_addr = get_ip_addr("nosuch2", &a);
    cap.stop();
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(-1, rc_named);
    EXPECT_EQ(-1, rc_addr);
    EXPECT_EQ(0u, a);
    T_IP_INFO zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, memcmp(&zero, &ip, sizeof ip)) << "route and DNS not read";
    EXPECT_EQ("nosuch0: error fetching interface information: Device not found\n"
              "nosuch1: error fetching interface information: Device not found\n"
              "nosuch2: error fetching interface information: Device not found\n",
              cap.out());

    // An interface without an address: 0 stored, the query succeeds.
    ASSERT_EQ(0, sh("ip addr flush dev wlan0"));
    a = 0x44444444;
    EXPECT_EQ(0, get_ip_addr("wlan0", &a));
    EXPECT_EQ(0u, a);
}

TEST(IpInfoPrint, SixLines) {
    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);
    Capture cap;
    print_ip_info(&ip);
    ip.ip_addr = addr("192.168.50.18");
    ip.netmask = addr("255.255.255.0");
    ip.gateway = addr("192.168.50.1");
    ip.primaryDNS = addr("192.168.50.53");
    ip.backupDNS = addr("192.168.50.54");
    memcpy(ip.mac_addr, "\x02\xab\x00\xcd\xef\x7f", 6);
    print_ip_info(&ip);
    cap.stop();
    EXPECT_EQ("ip_addr = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = 0.0.0.0\nprimaryDNS = 0.0.0.0\n"
              "backupDNS = 0.0.0.0\nmac_addr = 00:00:00:00:00:00\n"
              "ip_addr = 192.168.50.18\nnetmask = 255.255.255.0\ngateway = 192.168.50.1\n"
              "primaryDNS = 192.168.50.53\nbackupDNS = 192.168.50.54\nmac_addr = 02:AB:00:CD:EF:7F\n",
              cap.out());
}
