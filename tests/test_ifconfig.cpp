// SPDX-License-Identifier: GPL-2.0-or-later
// The interface command against real tap interfaces in the test's own
// network namespace: what the kernel holds afterwards is read back with the
// interface ioctls, so these tests see what reached the kernel.
#include <gtest/gtest.h>

#include "support/support.h"
#include "wifi_api.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::Capture;
using testsupport::make_link;
using testsupport::remove_link;
using testsupport::sh;
using testsupport::sh_out;

namespace {

struct Result {
    int rc;
    std::string out, err;
};

// ifconfig_main on {"ifconfig", words..., NULL}, its output captured.
Result run(const std::vector<std::string> &words) {
    std::vector<std::string> store = {"ifconfig"};
    store.insert(store.end(), words.begin(), words.end());
    Capture cap;
    int rc = testsupport::call_main(ifconfig_main, store);
    cap.stop();
    return {rc, cap.out(), cap.err()};
}

// What the kernel reports for the interface, through a socket of our own.
bool query(const std::string &ifname, unsigned long req, struct ifreq *ifr) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    memset(ifr, 0, sizeof *ifr);
    strncpy(ifr->ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    ifr->ifr_addr.sa_family = AF_INET;
    bool ok = ioctl(fd, req, ifr) == 0;
    close(fd);
    return ok;
}

unsigned flags_of(const std::string &ifname) {
    struct ifreq ifr;
    EXPECT_TRUE(query(ifname, SIOCGIFFLAGS, &ifr)) << ifname;
    return static_cast<unsigned short>(ifr.ifr_flags);
}

int mtu_of(const std::string &ifname) {
    struct ifreq ifr;
    EXPECT_TRUE(query(ifname, SIOCGIFMTU, &ifr));
    return ifr.ifr_mtu;
}

int qlen_of(const std::string &ifname) {
    struct ifreq ifr;
    EXPECT_TRUE(query(ifname, SIOCGIFTXQLEN, &ifr));
    return ifr.ifr_qlen;
}

// Dotted text of an address request's answer; "" when the kernel refuses
// (no address, for instance).
std::string addr_of(const std::string &ifname, unsigned long req = SIOCGIFADDR) {
    struct ifreq ifr;
    if (!query(ifname, req, &ifr)) {
        return "";
    }
    struct sockaddr_in sin;
    memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    return inet_ntoa(sin.sin_addr);
}

int open_fds() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

class IfconfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(make_link("tap0")); }
    void TearDown() override { remove_link("tap0"); }
};

} // namespace

TEST(IfconfigRefusal, TooFewWordsRefusedBeforeAnythingIsOpened) {
    char prog[] = "ifconfig", ifn[] = "tap0";
    char *none[] = {nullptr};
    char *one[] = {prog, nullptr};
    char *two[] = {prog, ifn, nullptr};
    struct {
        int argc;
        char **argv;
    } cases[] = {{0, none}, {1, one}, {2, two}};
    int fds = open_fds();
    for (auto &c : cases) {
        Capture cap;
        int rc = ifconfig_main(c.argc, c.argv);
        cap.stop();
        EXPECT_EQ(-1, rc) << c.argc;
        EXPECT_EQ("ifconfig was not compiled with interface status display support.", cap.out()) << c.argc;
        EXPECT_EQ("", cap.err());
    }
    EXPECT_EQ(fds, open_fds());
}

TEST_F(IfconfigTest, WorkedSequences) {
    Result r = run({"tap0", "up"});
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("", r.out + r.err) << "silent on success";
    EXPECT_TRUE(flags_of("tap0") & IFF_UP);

    ASSERT_EQ(0, run({"tap0", "down"}).rc);
    r = run({"tap0", "10.0.0.2", "netmask", "255.255.255.0", "broadcast", "10.0.0.255"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("10.0.0.2", addr_of("tap0"));
    EXPECT_EQ("255.255.255.0", addr_of("tap0", SIOCGIFNETMASK));
    EXPECT_EQ("10.0.0.255", addr_of("tap0", SIOCGIFBRDADDR));
    EXPECT_TRUE(flags_of("tap0") & IFF_UP) << "an address word brings the interface up";

    // The take-down the library uses: address 0.0.0.0 (removes it), up, down.
    r = run({"tap0", "0.0.0.0", "down"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("", addr_of("tap0"));
    EXPECT_FALSE(flags_of("tap0") & IFF_UP);
}

TEST_F(IfconfigTest, FlagWordsAndTheirDashForms) {
    struct Case {
        const char *set_word, *clear_word;
        unsigned bit;
    } cases[] = {
        {"-arp", "arp", IFF_NOARP},
        {"-trailers", "trailers", IFF_NOTRAILERS},
        {"promisc", "-promisc", IFF_PROMISC},
        {"multicast", "-multicast", IFF_MULTICAST},
        {"allmulti", "-allmulti", IFF_ALLMULTI},
        {"dynamic", "-dynamic", IFF_DYNAMIC},
        {"up", "down", IFF_UP},
    };
    for (const Case &c : cases) {
        const std::vector<std::pair<const char *, bool>> steps = {
            {c.clear_word, false}, {c.set_word, true}, {c.clear_word, false}};
        for (auto &step : steps) {
            unsigned before = flags_of("tap0");
            Result r = run({"tap0", step.first});
            EXPECT_EQ(0, r.rc) << step.first << r.err;
            unsigned after = flags_of("tap0");
            EXPECT_EQ(step.second, (after & c.bit) != 0) << step.first;
            EXPECT_EQ(before & ~(c.bit | IFF_RUNNING), after & ~(c.bit | IFF_RUNNING))
                << step.first << ": no other flag changes";
        }
    }
}

TEST_F(IfconfigTest, NumericArgumentsParseAsStrtoulBaseZero) {
    struct Case {
        const char *opt, *arg;
        int want; // value read back
    } cases[] = {
        {"txqueuelen", "0x20", 32}, {"txqueuelen", "010", 8},   {"txqueuelen", "77", 77},
        {"mtu", "1280abc", 1280},   {"mtu", "0x5dc", 1500},     {"mtu", "01000", 512},
    };
    for (const Case &c : cases) {
        Result r = run({"tap0", c.opt, c.arg});
        EXPECT_EQ(0, r.rc) << c.opt << " " << c.arg << ": " << r.err;
        int got = std::string(c.opt) == "mtu" ? mtu_of("tap0") : qlen_of("tap0");
        EXPECT_EQ(c.want, got) << c.opt << " " << c.arg;
    }
    // A word without digits sends 0, which the kernel refuses as an MTU.
    Result r = run({"tap0", "mtu", "abc"});
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("SIOCSIFMTU: Invalid argument\n", r.err);
    EXPECT_EQ(512, mtu_of("tap0"));
}

TEST_F(IfconfigTest, KernelRefusalsArePrintedAndCountedOnePerStep) {
    // This kernel does not set metrics at all.
    Result r = run({"tap0", "metric", "0x10"});
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("SIOCSIFMETRIC: Operation not supported\n", r.err);
    EXPECT_EQ("", r.out);

    // No address yet: the netmask and broadcast requests are refused, and a
    // refused broadcast does not go on to its flag step.
    r = run({"tap0", "netmask", "255.255.255.0", "broadcast", "10.0.0.255", "up"});
    EXPECT_EQ(2, r.rc);
    EXPECT_EQ("SIOCSIFNETMASK: Cannot assign requested address\n"
              "SIOCSIFBRDADDR: Cannot assign requested address\n",
              r.err);
    EXPECT_TRUE(flags_of("tap0") & IFF_UP) << "later words still applied";

    // A missing interface: every step fails on its own; the address word's
    // failed request skips its flag step.
    r = run({"nosuch0", "mtu", "1400", "10.0.0.1", "up", "-up", "down"});
    EXPECT_EQ(5, r.rc);
    EXPECT_EQ("SIOCSIFMTU: No such device\n"
              "SIOCSIFADDR: No such device\n"
              "SIOCGIFFLAGS: No such device\n"
              "SIOCGIFFLAGS: No such device\n",
              r.err);
}

TEST_F(IfconfigTest, RefusedFlagWriteIsReported) {
    // Without privileges the flags can be read but not written.
    Capture cap;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setresuid(65534, 65534, 65534) != 0) {
            _exit(100);
        }
        char prog[] = "ifconfig", ifn[] = "tap0", up[] = "up", addr[] = "10.0.0.7";
        char *argv[] = {prog, ifn, addr, up, nullptr};
        int rc = ifconfig_main(4, argv);
        fflush(nullptr);
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    cap.stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(2, WEXITSTATUS(status));
    EXPECT_EQ("SIOCSIFADDR: Operation not permitted\nSIOCSIFFLAGS: Operation not permitted\n", cap.err());
    EXPECT_FALSE(flags_of("tap0") & IFF_UP);
}

TEST_F(IfconfigTest, FormsARowDoesNotAcceptFailOneStepAndConsumeNothing) {
    struct Case {
        std::vector<std::string> words;
        int rc;
    } cases[] = {
        {{"tap0", "-up"}, 1},
        {{"tap0", "-down"}, 1},
        {{"tap0", "-up", "-down", "-netmask"}, 3},
        // Not an argument option in its dash form, so it is not refused for
        // lacking an argument.
        {{"tap0", "-mtu"}, 1},
        // Matches no option: the whole word, dash and all, is a host name.
        {{"tap0", "-foo"}, 1},
        {{"tap0", "no-such-host.invalid"}, 1},
    };
    for (const Case &c : cases) {
        unsigned before = flags_of("tap0");
        Result r = run(c.words);
        EXPECT_EQ(c.rc, r.rc) << c.words.back();
        EXPECT_EQ("", r.out + r.err) << c.words.back();
        EXPECT_EQ(before, flags_of("tap0")) << c.words.back() << ": nothing sent";
        EXPECT_EQ("", addr_of("tap0"));
    }

    // -metric fails, and the 5 that follows is a word of its own: an
    // address (0.0.0.5), which also brings the interface up.
    Result r = run({"tap0", "-metric", "5"});
    EXPECT_EQ(1, r.rc) << r.err;
    EXPECT_EQ("0.0.0.5", addr_of("tap0"));
    EXPECT_TRUE(flags_of("tap0") & IFF_UP);
}

TEST_F(IfconfigTest, MissingArgumentAndSecondNetmaskRefuseWholeCall) {
    int fds = open_fds();
    Result r = run({"tap0", "mtu"});
    EXPECT_EQ(-1, r.rc);
    EXPECT_EQ("", r.out + r.err);

    // Steps before the refusal stay applied.
    r = run({"tap0", "up", "txqueuelen"});
    EXPECT_EQ(-1, r.rc);
    EXPECT_TRUE(flags_of("tap0") & IFF_UP);

    r = run({"tap0", "10.1.0.1", "netmask", "255.0.0.0", "netmask", "255.255.0.0", "mtu", "1400"});
    EXPECT_EQ(-1, r.rc);
    EXPECT_EQ("255.0.0.0", addr_of("tap0", SIOCGIFNETMASK));
    EXPECT_NE(1400, mtu_of("tap0")) << "nothing after the second netmask";
    EXPECT_EQ(fds, open_fds()) << "the socket is closed on every refusal";
}

TEST_F(IfconfigTest, AddressForms) {
    struct Case {
        const char *word, *addr;
    } cases[] = {
        {"10.0.0.2", "10.0.0.2"},
        {"0x0a000003", "10.0.0.3"}, // inet_aton's shortened and hexadecimal forms
        {"10.4", "10.0.0.4"},
        {"wifi-test-host", "10.9.8.7"}, // a host name, from the host table
    };
    // The host table of this mount namespace only.
    ASSERT_TRUE(testsupport::write_file("/tmp/hosts", "127.0.0.1 localhost\n10.9.8.7 wifi-test-host\n"));
    ASSERT_EQ(0, sh("mount --bind /tmp/hosts /etc/hosts"));
    for (const Case &c : cases) {
        Result r = run({"tap0", c.word});
        EXPECT_EQ(0, r.rc) << c.word << r.err;
        EXPECT_EQ(c.addr, addr_of("tap0")) << c.word;
    }
    // "default" is 0.0.0.0, which removes the address.
    ASSERT_EQ(0, run({"tap0", "10.0.0.2"}).rc);
    Result r = run({"tap0", "default"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("", addr_of("tap0"));
    sh("umount /etc/hosts");
}

TEST_F(IfconfigTest, BroadcastPointopointAndDstaddr) {
    // -broadcast clears a flag and takes no argument: the next word is the
    // interface address.
    Result r = run({"tap0", "-broadcast", "10.0.0.9"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("10.0.0.9", addr_of("tap0"));

    r = run({"tap0", "broadcast", "10.0.0.127"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("10.0.0.127", addr_of("tap0", SIOCGIFBRDADDR));
    EXPECT_TRUE(flags_of("tap0") & IFF_BROADCAST);

    r = run({"tap0", "pointopoint", "10.0.0.1"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("10.0.0.1", addr_of("tap0", SIOCGIFDSTADDR));

    r = run({"tap0", "dstaddr", "10.0.0.8", "-pointopoint"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ("10.0.0.8", addr_of("tap0", SIOCGIFDSTADDR));
}

TEST_F(IfconfigTest, AliasAddresses) {
    // An alias name gives the address its label; the kernel applies flag
    // writes to an alias only as "remove it when not up", so the interface's
    // own flags stay as they were in both forms.
    Result r = run({"tap0:1-", "10.0.0.5"});
    EXPECT_EQ(0, r.rc) << r.err;
    r = run({"tap0:1", "10.0.0.6"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_FALSE(flags_of("tap0") & IFF_UP);
    std::string addrs = sh_out("ip -o -4 addr show dev tap0");
    EXPECT_NE(std::string::npos, addrs.find("10.0.0.5/8 brd 10.255.255.255 scope global tap0:1-\\")) << addrs;
    EXPECT_NE(std::string::npos, addrs.find("10.0.0.6/8 brd 10.255.255.255 scope global secondary tap0:1\\")) << addrs;

    // The address 0.0.0.0 leaves an alias without an address of its own;
    // the kernel then refuses a flag write to it, which shows whether the
    // flag step ran: for tap0:1 it does, for tap0:1- it does not.
    r = run({"tap0:2", "0.0.0.0"});
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("SIOCSIFFLAGS: Cannot assign requested address\n", r.err);
    r = run({"tap0:2-", "0.0.0.0"});
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("", r.err);

    // "down" on the alias removes its address and leaves the other.
    r = run({"tap0:1", "down"});
    EXPECT_EQ(0, r.rc) << r.err;
    addrs = sh_out("ip -o -4 addr show dev tap0");
    EXPECT_EQ(std::string::npos, addrs.find("10.0.0.6")) << addrs;
    EXPECT_NE(std::string::npos, addrs.find("10.0.0.5")) << addrs;
}

TEST(IfconfigName, LongNameCutToFifteenCharacters) {
    ASSERT_TRUE(make_link("abcdefghijklmno"));
    Result r = run({"abcdefghijklmnopqrst", "mtu", "1300", "10.2.0.1", "up"});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_EQ(1300, mtu_of("abcdefghijklmno"));
    EXPECT_EQ("10.2.0.1", addr_of("abcdefghijklmno"));
    EXPECT_TRUE(flags_of("abcdefghijklmno") & IFF_UP);
    remove_link("abcdefghijklmno");
}

TEST(IfconfigHelpers, SafeStrncpy) {
    char buf[8];
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(buf, safe_strncpy(buf, "hello", 1));
    EXPECT_STREQ("", buf);
    EXPECT_EQ('z', buf[1]) << "nothing past size";

    memset(buf, 'z', sizeof buf);
    safe_strncpy(buf, "abcdefghijk", 6);
    EXPECT_STREQ("abcde", buf);
    EXPECT_EQ('z', buf[6]);

    memset(buf, 'z', sizeof buf);
    safe_strncpy(buf, "ab", sizeof buf);
    EXPECT_STREQ("ab", buf);
    for (size_t i = 2; i < sizeof buf; ++i) {
        EXPECT_EQ('\0', buf[i]) << "filled with NULs up to size: " << i;
    }
}

TEST(IfconfigHelpers, FileAndAllocationHelpersReportTheirFailures) {
    EXPECT_EQ(nullptr, bb_xstrdup(nullptr));
    char *copy = bb_xstrdup("wlan0");
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("wlan0", copy);
    free(copy);

    Capture cap;
    FILE *f = bb_xfopen("/nonexistent/dir/file", "r");
    int fd = bb_xopen3("/proc/not-a-file", O_RDONLY, 0);
    // Any cause prints the same line, here a read-only file system.
    int fd2 = bb_xopen3("/usr/wifi-test-new-file", O_WRONLY | O_CREAT, 0600);
    cap.stop();
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(-1, fd);
    EXPECT_EQ(-1, fd2);
    EXPECT_EQ("open /nonexistent/dir/file fail\n"
              "insmod: /proc/not-a-file: No such file or directory\n"
              "insmod: /usr/wifi-test-new-file: No such file or directory\n",
              cap.out());

    f = bb_xfopen("/proc/self/status", "r");
    ASSERT_NE(nullptr, f);
    fclose(f);
    fd = bb_xopen3("/tmp/xopen3-test", O_WRONLY | O_CREAT, 0640);
    ASSERT_GE(fd, 0);
    close(fd);

    int s = bb_xsocket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_GE(s, 0);
    close(s);
    EXPECT_EQ(-1, bb_xsocket(12345, SOCK_DGRAM, 0));
}
