// SPDX-License-Identifier: GPL-2.0-or-later
// The interface information reader: the library's display_interfaces against
// real interfaces of the test's network namespace, and the reader's own list
// and parsers through a copy of its source compiled into this test (the
// list, its order and the counters are internal state that no call shows).
#include <gtest/gtest.h>

#include "support/support.h"
#include "wifi_api_internal.h"

// Everything the reader's source includes, so that its copy below adds only
// its own code to the namespace.
#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

namespace reader {
#include "interface.cpp"
} // namespace reader

using testsupport::Capture;
using testsupport::make_link;
using testsupport::remove_link;
using testsupport::sh;
using testsupport::sh_out;

namespace {

std::vector<unsigned char> bytes(unsigned int v) {
    const auto *p = reinterpret_cast<const unsigned char *>(&v);
    return {p[0], p[1], p[2], p[3]};
}

std::vector<unsigned char> mac(const T_IP_INFO &ip) {
    return {ip.mac_addr, ip.mac_addr + 7};
}

// The names in the reader copy's list, front to back; checks the links.
std::vector<std::string> list_names() {
    std::vector<std::string> names;
    const reader::interface *prev = nullptr;
    for (const reader::interface *p = reader::int_list; p != nullptr; p = p->next) {
        EXPECT_EQ(prev, p->prev) << p->name;
        names.push_back(p->name);
        prev = p;
    }
    EXPECT_EQ(prev, reader::int_last);
    return names;
}

// Empties the copy's list, so a test starts from a process that has not
// called the reader yet.
void reset_list() {
    for (reader::interface *p = reader::int_list; p != nullptr;) {
        reader::interface *next = p->next;
        free(p);
        p = next;
    }
    reader::int_list = reader::int_last = nullptr;
}

const reader::interface *record(const std::string &name) {
    for (const reader::interface *p = reader::int_list; p != nullptr; p = p->next) {
        if (name == p->name) {
            return p;
        }
    }
    return nullptr;
}

// Hides /proc/net of this process behind an empty file system, in which a
// test may put a "dev" of its own.
class HiddenProcNet {
public:
    HiddenProcNet() : dir_("/proc/" + std::to_string(getpid()) + "/net") {
        EXPECT_EQ(0, sh("mount -t tmpfs wifi-test-procnet " + dir_));
    }
    ~HiddenProcNet() { sh("umount " + dir_); }
    std::string dev() const { return dir_ + "/dev"; }

private:
    std::string dir_;
};

class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_link("tap0"));
        ASSERT_EQ(0, sh("ip link set tap0 address 02:11:22:33:44:55 && ip link set tap0 up"));
    }
    void TearDown() override { remove_link("tap0"); }
};

} // namespace

TEST_F(InterfaceTest, AddressNetmaskAndMacOfAnInterface) {
    ASSERT_EQ(0, sh("ip addr add 192.168.1.20/24 dev tap0"));
    T_IP_INFO ip;
    memset(&ip, 0x5a, sizeof ip);
    Capture cap;
    int rc = display_interfaces("tap0", &ip);
    cap.stop();
    EXPECT_EQ(0, rc);
    EXPECT_EQ("", cap.out() + cap.err());
    EXPECT_EQ((std::vector<unsigned char>{192, 168, 1, 20}), bytes(ip.ip_addr));
    EXPECT_EQ((std::vector<unsigned char>{255, 255, 255, 0}), bytes(ip.netmask));
    EXPECT_EQ((std::vector<unsigned char>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x5a}), mac(ip))
        << "six MAC bytes, the seventh untouched";
    EXPECT_EQ(0x5a5a5a5au, ip.gateway);
    EXPECT_EQ(0x5a5a5a5au, ip.primaryDNS);
    EXPECT_EQ(0x5a5a5a5au, ip.backupDNS);

    // Once the address is gone, address and netmask are left as they were.
    ASSERT_EQ(0, sh("ip addr flush dev tap0"));
    memset(&ip, 0, sizeof ip);
    EXPECT_EQ(0, display_interfaces("tap0", &ip));
    EXPECT_EQ(0u, ip.ip_addr);
    EXPECT_EQ(0u, ip.netmask);
    EXPECT_EQ(0x55, static_cast<unsigned char>(ip.mac_addr[5])) << "MAC still filled";
}

TEST_F(InterfaceTest, HardwareTypeDecidesWhetherTheMacIsReported) {
    T_IP_INFO ip;
    memset(&ip, 0xaa, sizeof ip);
    EXPECT_EQ(0, display_interfaces("lo", &ip));
    EXPECT_EQ((std::vector<unsigned char>{127, 0, 0, 1}), bytes(ip.ip_addr));
    EXPECT_EQ((std::vector<unsigned char>{255, 0, 0, 0}), bytes(ip.netmask));
    EXPECT_EQ(std::vector<unsigned char>(7, 0xaa), mac(ip)) << "loopback reports no MAC";

    // A tun device has no link-layer type of the table: its hardware bytes
    // (all zero) are reported like an Ethernet address.
    ASSERT_EQ(0, sh("ip tuntap add dev tun0 mode tun"));
    memset(&ip, 0xaa, sizeof ip);
    EXPECT_EQ(0, display_interfaces("tun0", &ip));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0xaa}), mac(ip));
    EXPECT_EQ(0xaaaaaaaau, ip.ip_addr) << "no address: untouched";
    remove_link("tun0");
}

TEST_F(InterfaceTest, MissingInterfaceAndNullName) {
    T_IP_INFO ip;
    memset(&ip, 0x11, sizeof ip);
    Capture cap;
    int rc = display_interfaces("nosuch0", &ip);
    int rc_null = display_interfaces(nullptr, &ip);
    cap.stop();
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(-1, rc_null);
    EXPECT_EQ("nosuch0: error fetching interface information: Device not found\n", cap.out());
    EXPECT_EQ("", cap.err());
    T_IP_INFO untouched;
    memset(&untouched, 0x11, sizeof untouched);
    EXPECT_EQ(0, memcmp(&ip, &untouched, sizeof ip));
}

TEST_F(InterfaceTest, MediaLineForInterfacesThatSelectTheirPort) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strcpy(ifr.ifr_name, "tap0");
    ASSERT_EQ(0, ioctl(fd, SIOCGIFFLAGS, &ifr));
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_PORTSEL | IFF_AUTOMEDIA);
    int set = ioctl(fd, SIOCSIFFLAGS, &ifr);
    close(fd);
    if (set != 0) {
        GTEST_SKIP() << "this kernel does not keep IFF_PORTSEL";
    }
    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);
    Capture cap;
    EXPECT_EQ(0, display_interfaces("tap0", &ip));
    cap.stop();
    EXPECT_EQ("Media:unknown(auto)", cap.out());
}

TEST_F(InterfaceTest, NoSocketReportsAndFails) {
    Capture cap;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // No descriptor left for a socket.
        struct rlimit rl = {3, 3};
        setrlimit(RLIMIT_NOFILE, &rl);
        T_IP_INFO ip;
        int rc = display_interfaces("tap0", &ip);
        fflush(nullptr);
        _exit(rc == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    cap.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ("No usable address families found.", cap.out());
    EXPECT_EQ("socket: Too many open files\n", cap.err());
}

TEST_F(InterfaceTest, WithoutProcNetDevTheNameIsFetchedAllTheSame) {
    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);
    {
        HiddenProcNet hidden;
        Capture cap;
        int rc = display_interfaces("tap0", &ip);
        cap.stop();
        // tap0 has no address, so the kernel's list does not name it.
        EXPECT_EQ(0, rc);
        EXPECT_EQ("Warning: cannot open /proc/net/dev. Limited output.", cap.out());
    }
    EXPECT_EQ(0x44, static_cast<unsigned char>(ip.mac_addr[4]));
}

TEST_F(InterfaceTest, ReadErrorOnProcNetDevFails) {
    HiddenProcNet hidden;
    ASSERT_EQ(0, sh("mkdir " + hidden.dev()));
    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);
    Capture cap;
    int rc = display_interfaces("tap0", &ip);
    cap.stop();
    EXPECT_EQ(-1, rc);
    EXPECT_EQ("/proc/net/dev: Is a directory\n", cap.err());
    EXPECT_EQ(0, ip.mac_addr[0]) << "nothing fetched";
}

// ---- the reader's own list and parsers ----------------------------------

TEST(ReaderOrder, NstrcmpOrdersEmbeddedNumbersByValue) {
    struct Case {
        const char *a, *b;
        int sign; // of nstrcmp(a, b)
    } cases[] = {
        {"eth2", "eth10", -1}, {"eth10", "eth2", 1},  {"wlan0", "wlan00", -1}, {"wlan00", "wlan0", 1},
        {"a01", "a1", -1},     {"a1", "a01", -1},     {"wlan0", "wlan0", 0},   {"", "", 0},
        {"eth0", "wlan0", -1}, {"wlan1", "eth0", 1},  {"eth9", "eth9a", -1},   {"lo", "eth0", 1},
        {"x99999999999999", "x100000000000000", -1},
    };
    for (const Case &c : cases) {
        int r = reader::nstrcmp(c.a, c.b);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
    }
}

TEST(ReaderList, OneRecordPerNameInOrderAndReadingStopsAtTheWantedLine) {
    const char *names[] = {"wlan00", "eth10", "a01", "eth2", "a1", "wlan0"};
    for (const char *n : names) {
        ASSERT_TRUE(make_link(n)) << n;
    }
    reset_list();
    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);

    // lo is the first line: nothing after it is read.
    ASSERT_EQ(0, reader::display_interfaces("lo", &ip));
    EXPECT_EQ(std::vector<std::string>{"lo"}, list_names());

    // A name the kernel does not know: every line is read, and the name
    // still gets its record.
    Capture cap;
    EXPECT_EQ(-1, reader::display_interfaces("zz0", &ip));
    EXPECT_EQ(-1, reader::display_interfaces("zz0", &ip));
    cap.stop();
    std::vector<std::string> order = list_names();
    std::vector<std::string> want = {"a01", "a1", "eth2", "eth10", "lo", "wlan0", "wlan00", "zz0"};
    EXPECT_EQ(want, order) << "a01 came first in the file, so a1 follows it";

    // A long name has one record under its first 15 characters.
    ASSERT_TRUE(make_link("abcdefghijklmno"));
    EXPECT_EQ(0, reader::display_interfaces("abcdefghijklmnopqrst", &ip));
    EXPECT_EQ(0, reader::display_interfaces("abcdefghijklmnopqrst", &ip));
    EXPECT_EQ(0, reader::display_interfaces("abcdefghijklmno", &ip));
    order = list_names();
    EXPECT_EQ(want.size() + 1, order.size());
    EXPECT_EQ(1, std::count(order.begin(), order.end(), "abcdefghijklmno"));
    EXPECT_EQ(-1, reader::skfd) << "no socket between calls";
    EXPECT_EQ(-1, reader::aftypes[0].fd);

    reset_list();
    remove_link("abcdefghijklmno");
    for (const char *n : names) {
        remove_link(n);
    }
}

TEST(ReaderList, CountersOfEveryProcNetDevLayout) {
    // The header's second line tells the layout; the counters follow the
    // name in the file's column order.
    struct Case {
        const char *header2, *line;
        unsigned long long rx_bytes, rx_packets, tx_bytes, tx_packets;
        unsigned rx_errors, rx_multicast, rx_compressed, collisions, tx_carrier, tx_compressed;
    } cases[] = {
        {" face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
         "colls carrier compressed\n",
         "  tap0: 1000 10 1 2 3 4 5 6 2000 20 7 8 9 11 12 13\n", 1000, 10, 2000, 20, 1, 6, 5, 11, 12, 13},
        {" face |bytes    packets errs drop fifo frame|bytes    packets errs drop fifo colls carrier\n",
         "  tap0: 1000 10 1 2 3 4 2000 20 7 8 9 11 12\n", 1000, 10, 2000, 20, 1, 0, 0, 11, 12, 0},
        {" face |packets errs drop fifo frame|packets errs drop fifo colls carrier\n",
         "  tap0: 10 1 2 3 4 20 7 8 9 11 12\n", 0, 10, 0, 20, 1, 0, 0, 11, 12, 0},
    };
    ASSERT_TRUE(make_link("tap0"));
    for (const Case &c : cases) {
        reset_list();
        {
            HiddenProcNet hidden;
            ASSERT_TRUE(testsupport::write_file(hidden.dev(), std::string("Inter-|   Receive\n") + c.header2 +
                                                                  "    lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" +
                                                                  c.line));
            T_IP_INFO ip;
            EXPECT_EQ(0, reader::display_interfaces("tap0", &ip));
        }
        const reader::interface *r = record("tap0");
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(1, r->statistics_valid);
        const auto &s = r->stats;
        EXPECT_EQ(c.rx_bytes, s.rx_bytes) << c.line;
        EXPECT_EQ(c.rx_packets, s.rx_packets) << c.line;
        EXPECT_EQ(c.tx_bytes, s.tx_bytes) << c.line;
        EXPECT_EQ(c.tx_packets, s.tx_packets) << c.line;
        EXPECT_EQ(c.rx_errors, s.rx_errors) << c.line;
        EXPECT_EQ(c.rx_multicast, s.rx_multicast) << c.line;
        EXPECT_EQ(c.rx_compressed, s.rx_compressed) << c.line;
        EXPECT_EQ(c.collisions, s.collisions) << c.line;
        EXPECT_EQ(c.tx_carrier, s.tx_carrier_errors) << c.line;
        EXPECT_EQ(c.tx_compressed, s.tx_compressed) << c.line;
        EXPECT_EQ(0u, s.rx_crc_errors);
    }
    reset_list();
    remove_link("tap0");
}

TEST(ReaderList, LineNamesThatCannotBeUsed) {
    struct Case {
        const char *line, *name;
        long rest; // offset of the returned text in the line
    } cases[] = {
        {"  wlan0: 1 2", "wlan0", 8},
        {"abcdefghijklmno: 1", "abcdefghijklmno", 16},
        {"abcdefghijklmnop: 1", "", 1}, // 16 characters: too long
        {"no-colon 1 2", "", 1},
        {"eth0 : 1", "", 1}, // white space ends the name before the colon
        {":1 2", "", 1},
    };
    for (const Case &c : cases) {
        std::string line = c.line;
        char name[IFNAMSIZ];
        memset(name, 'z', sizeof name);
        char *rest = reader::get_name(name, &line[0]);
        EXPECT_STREQ(c.name, name) << c.line;
        EXPECT_EQ(c.rest, rest - &line[0]) << c.line;
    }
}
