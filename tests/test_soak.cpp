// SPDX-License-Identifier: GPL-2.0-or-later
// Leaks under load: every exported operation, alone and interleaved with
// the others, repeated on the simulated wireless driver with the stand-in
// daemons; the process's open descriptors (/proc/self/fd), its heap in use
// and the zombies and daemons of its PID namespace must be the same after
// the repetitions as after a warm-up round (the interface reader keeps one
// record per interface name for good: the warm-up meets every name).
//
// The quick operations run 1000 times, alone and interleaved; the DHCP
// client start (the stand-in client answers at once, its event script takes
// about 20 ms) 250 times. The ones with fixed waits (the one-second pause of
// every disconnect, which connect and the access point start run too, the
// DHCP server start's pause, the access point stop's one-second check) run
// 5 times alone and 8 times in a station and access point cycle, each in a
// scenario where it succeeds at once: association at the first poll,
// stand-ins that answer at once, scans read at once. The counts before and
// after go to standard output.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count of heap in use (declared here: GCC
// ships the runtime but not its interface headers).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <functional>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

using testsupport::sh;

using testsupport::network;

namespace {

constexpr int kFastRounds = 1000;
// The DHCP client start runs the stand-in client and the shipped event
// script (about 20 ms a round).
constexpr int kDhcpRounds = 250;
// Each round of these waits a second or more.
constexpr int kSlowRounds = 5;
constexpr int kCycles = 8;

const char *const kDaemons[] = {"wpa_supplicant", "hostapd", "dnsmasq", "udhcpc"};
const char kResolv[] = "/tmp/soak-resolv.conf";
const unsigned char kAddr[4] = {192, 168, 50, 18};

// ---- what is counted ---------------------------------------------------------

// Bytes of heap in use: the sanitizer allocator's count in a sanitized
// build (it replaces malloc), glibc's otherwise (mallinfo2: the chunks in
// use, plus the large ones it maps on their own).
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
#endif
}

#if !defined(__SANITIZE_ADDRESS__)
// glibc counts the freed chunks it keeps in its per-thread cache as in use,
// so the count would wander with the order of frees. The program therefore
// runs without that cache: it starts itself again, before main, with the
// cache size 0 (a tunable that only takes effect at start-up).
__attribute__((constructor)) void run_without_malloc_cache() {
    const char kTunable[] = "glibc.malloc.tcache_count=0";
    const char *old = getenv("GLIBC_TUNABLES");
    if (old != nullptr && strstr(old, kTunable) != nullptr) {
        return;
    }
    std::string value = old != nullptr && *old != '\0' ? std::string(old) + ":" + kTunable : kTunable;
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    std::string cmdline = testsupport::read_file("/proc/self/cmdline");
    std::vector<char *> argv;
    for (size_t at = 0; at < cmdline.size(); at = cmdline.find('\0', at) + 1) {
        argv.push_back(&cmdline[at]);
    }
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    perror("test_soak: cannot start again without the malloc cache");
    _exit(1);
}
#endif

struct Counts {
    size_t heap = 0;
    int fds = 0;
    int zombies = 0;
    int daemons = 0;
};

Counts measure() {
    Counts c;
    c.heap = heap_in_use(); // first: what follows allocates and frees
    c.fds = testsupport::open_descriptors();
    testsupport::ProcessCounts p = testsupport::count_processes({std::begin(kDaemons), std::end(kDaemons)});
    c.zombies = p.zombies;
    c.daemons = p.named;
    return c;
}

// Daemons stopped in the last round, and programs that end on their own
// after the call has returned, may take a moment to go (and then to be
// reaped by the library's handler): the counts once they hold still for
// 100 ms (and, after the rounds, are back to `bound`), waiting up to 5 s and
// reaping nothing.
Counts settle(const Counts *bound) {
    Counts c = measure();
    for (int i = 0; i < 50; ++i) {
        struct timespec ts = {0, 100 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        Counts next = measure();
        bool still = next.zombies == c.zombies && next.daemons == c.daemons;
        c = next;
        if (still && (bound == nullptr || (c.zombies <= bound->zombies && c.daemons <= bound->daemons))) {
            break;
        }
    }
    return measure();
}

struct Row {
    std::string name;
    int rounds;
    Counts before, after;
    int unexpected;
    double seconds;
};

std::vector<Row> g_rows;

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One operation (or sequence): true when every result was the expected one.
using Op = std::function<bool()>;

// The simulated driver logs every request and scan read; emptied after
// every round (keeping their capacity), the logs do not count as growth.
void forget_driver_logs() {
    sim::clear_requests();
    if (sim::Iface *w = sim::find("wlan0")) {
        w->reset_scan_counters();
    }
}

// ---- the operations -------------------------------------------------------------

bool is_our_address(unsigned int a) { return memcmp(&a, kAddr, 4) == 0; }

void exec_echo() { execlp("echo", "echo", "soak", static_cast<char *>(nullptr)); }

// fgets again when the SIGCHLD of an ended child (the library's handler has
// no SA_RESTART) interrupts the read before anything arrived.
bool next_line(FILE *f, char *line, int size) {
    for (;;) {
        errno = 0;
        if (fgets(line, size, f) != nullptr) {
            return true;
        }
        if (!ferror(f) || errno != EINTR) {
            return false;
        }
        clearerr(f);
    }
}

// Each command vector has room for argc + 1 entries.
bool iwconfig(std::vector<std::string> words, int want) {
    return testsupport::call_main(iwconfig_main, std::move(words)) == want;
}

bool ifconfig(std::vector<std::string> words) { return testsupport::call_main(ifconfig_main, std::move(words)) == 0; }

struct Named {
    const char *name;
    Op op;
};

std::vector<Named> quick_operations() {
    return {
        {"wifi_api_deinit+init", [] {
             wifi_api_deinit();
             return wifi_api_init() == 0;
         }},
        {"wifi_get_status", [] {
             T_WIFI_INFO st;
             return wifi_get_status(&st) == 0 && st.isConnect == 1 && strcmp(st.ssid, "soak-wpa") == 0;
         }},
        {"wifi_check_associated", [] { return wifi_check_associated() == 1; }},
        {"wifi_scan", [] {
             T_WIFI_INFO *list = nullptr;
             int n = 0;
             return wifi_scan(&list, &n) == 0 && n == 3 && list != nullptr;
         }},
        {"wifi_set_ssid/security/password", [] {
             T_WIFI_INFO w = network("soak-wpa", WIFI_SECURITY_WPA, "soak-passphrase");
             return strcmp(w.password, "soak-passphrase") == 0;
         }},
        {"wifi_dhcp_client_stop", [] { return wifi_dhcp_client_stop() == 0; }},
        {"wifi_get_ip_info", [] {
             T_IP_INFO ip;
             return wifi_get_ip_info(&ip) == 0 && is_our_address(ip.ip_addr) && ip.primaryDNS != 0;
         }},
        {"get_ip_info", [] {
             T_IP_INFO ip;
             return get_ip_info("wlan0", &ip) == 0 && is_our_address(ip.ip_addr);
         }},
        {"get_ip_addr", [] {
             unsigned int a = 0;
             return get_ip_addr("wlan0", &a) == 0 && is_our_address(a);
         }},
        {"print_ip_info", [] {
             T_IP_INFO ip;
             memset(&ip, 0, sizeof ip);
             print_ip_info(&ip);
             return true;
         }},
        {"softap_set_ssid/password/channel", [] {
             T_WIFI_INFO ap;
             memset(&ap, 0, sizeof ap);
             softap_set_ssid(&ap, "soak-ap");
             softap_set_password(&ap, "soak-ap-passphrase");
             softap_set_channel(&ap, 6);
             softap_set_5G_channel(&ap, 149);
             softap_set_password(&ap, nullptr);
             return ap.channel == 149 && ap.security_mode == WIFI_SECURITY_OPEN;
         }},
        {"softap_set_channel(0) (scan)", [] {
             T_WIFI_INFO ap;
             memset(&ap, 0, sizeof ap);
             softap_set_channel(&ap, 0);
             int two = ap.channel;
             softap_set_5G_channel(&ap, 0);
             return two >= 1 && two <= 13 && ap.channel == 149;
         }},
        {"softap_stop (none running)", [] { return softap_stop() == 0; }},
        {"softap_dhcp_server_stop (none)", [] { return softap_dhcp_server_stop() == 0; }},
        {"iwconfig_main (display)", [] { return iwconfig({"iwconfig", "wlan0"}, 0); }},
        {"iwconfig_main (all interfaces)", [] { return iwconfig({"iwconfig"}, 0); }},
        {"iwconfig_main (settings)", [] {
             return iwconfig({"iwconfig", "wlan0", "key", "[1]", "s:abcde", "open", "rate", "54M", "rts", "off",
                              "txpower", "20dBm", "nickname", "soak"},
                             IWCMD_SET_FAILED); // the driver refuses a nickname, as hwsim does
         }},
        {"iwconfig_main (unknown word)", [] { return iwconfig({"iwconfig", "wlan0", "bogus"}, -1); }},
        {"iwconfig_get_info", [] {
             int skfd = iw_sockets_open();
             struct wireless_info info;
             char name[] = "wlan0";
             bool ok = skfd >= 0 && iwconfig_get_info(skfd, name, &info, IWGET_ALL) == 0;
             close(skfd);
             return ok;
         }},
        {"iwconfig_get_ifname", [] {
             char line[] = "  wlan0: 1234 5 0 0 0 0 0 0 5678 9 0 0 0 0 0 0\n";
             char name[17];
             return iwconfig_get_ifname(name, sizeof name, line) != nullptr && strcmp(name, "wlan0") == 0;
         }},
        {"ifconfig_main", [] {
             return ifconfig({"ifconfig", "wlan0", "up"}) && ifconfig({"ifconfig", "wlan0", "mtu", "1500"});
         }},
        {"display_interfaces", [] {
             T_IP_INFO ip;
             memset(&ip, 0, sizeof ip);
             return display_interfaces("wlan0", &ip) == 0 && is_our_address(ip.ip_addr);
         }},
        {"fork_redirect", [] {
             FILE *f = fork_redirect(exec_echo);
             if (f == nullptr) {
                 return false;
             }
             char line[32] = {0};
             bool ok = next_line(f, line, sizeof line) && strcmp(line, "soak\n") == 0;
             while (next_line(f, line, sizeof line)) {
             }
             fclose(f);
             return ok;
         }},
        {"select_sleep", [] {
             select_sleep(0, 0);
             return true;
         }},
        {"read_to_buf", [] {
             char buf[65];
             return read_to_buf(kResolv, buf, 64) > 0;
         }},
        {"ipaddr_to_string/IP_Addr_strtoint", [] {
             unsigned int a = 0;
             return IP_Addr_strtoint("192.168.50.18", &a) == 0 &&
                    strcmp(ipaddr_to_string(a), "192.168.50.18") == 0;
         }},
        {"safe_strncpy/bb_xstrdup", [] {
             char buf[17];
             safe_strncpy(buf, "wlan0-with-a-long-name", sizeof buf);
             char *d = bb_xstrdup(buf);
             bool ok = d != nullptr && strlen(d) == 16;
             free(d);
             return ok;
         }},
        {"bb_xfopen/bb_xopen3/bb_xsocket", [] {
             FILE *f = bb_xfopen(kResolv, "r");
             int fd = bb_xopen3(kResolv, O_RDONLY, 0);
             int s = bb_xsocket(AF_INET, SOCK_DGRAM, 0);
             bool ok = f != nullptr && fd >= 0 && s >= 0;
             if (f != nullptr) {
                 fclose(f);
             }
             close(fd);
             close(s);
             return ok;
         }},
    };
}

bool connect_to(const char *ssid, T_WIFI_SECURITY mode, const char *pwd) {
    T_WIFI_INFO w = network(ssid, mode, pwd);
    return wifi_connect_ap(&w) == 0;
}

bool dhcp_client() {
    T_IP_INFO ip;
    return wifi_dhcp_client_start(&ip) == 0 && is_our_address(ip.ip_addr);
}

T_WIFI_INFO access_point() {
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    softap_set_ssid(&ap, "soak-ap");
    softap_set_password(&ap, "soak-ap-passphrase");
    softap_set_channel(&ap, 6);
    return ap;
}

unsigned int local_address() {
    unsigned int a = 0;
    IP_Addr_strtoint("192.168.60.1", &a);
    return a;
}

std::vector<Named> slow_operations() {
    return {
        {"wifi_connect_ap (WPA2)", [] { return connect_to("soak-wpa", WIFI_SECURITY_WPA, "soak-passphrase"); }},
        {"wifi_connect_ap (open)", [] { return connect_to("soak-open", WIFI_SECURITY_OPEN, ""); }},
        {"wifi_connect_ap (WEP)", [] { return connect_to("soak-wep", WIFI_SECURITY_WEP_PSK, "abcde"); }},
        {"wifi_disconnect", [] { return wifi_disconnect() == 0; }},
        {"softap_start", [] {
             T_WIFI_INFO ap = access_point();
             return softap_start(&ap) == 0;
         }},
        {"softap_restart", [] {
             T_WIFI_INFO ap = access_point();
             return softap_restart(&ap) == 0;
         }},
        {"softap_dhcp_server_start", [] { return softap_dhcp_server_start(local_address()) == 0; }},
        {"softap_dhcp_server_restart", [] { return softap_dhcp_server_restart(local_address()) == 0; }},
    };
}

// Station and access point in turn: connect, lease, status, disconnect,
// a WEP join, the access point with its DHCP server, and every stop.
bool cycle() {
    bool ok = connect_to("soak-wpa", WIFI_SECURITY_WPA, "soak-passphrase");
    ok = dhcp_client() && ok;
    T_WIFI_INFO st;
    ok = wifi_get_status(&st) == 0 && st.isConnect == 1 && ok;
    ok = wifi_disconnect() == 0 && ok;
    ok = connect_to("soak-wep", WIFI_SECURITY_WEP_PSK, "abcde") && ok;
    T_WIFI_INFO ap = access_point();
    ok = softap_start(&ap) == 0 && ok;
    ok = softap_dhcp_server_start(local_address()) == 0 && ok;
    ok = softap_dhcp_server_stop() == 0 && ok;
    ok = softap_stop() == 0 && ok;
    ok = wifi_dhcp_client_stop() == 0 && ok;
    return ok;
}

// ---- the soak ----------------------------------------------------------------

class Soak : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        sim::Iface &w = sim::add("wlan0");
        sim::AccessPoint wpa;
        wpa.essid = "soak-wpa";
        wpa.bssid = "02:00:00:00:01:00";
        wpa.channel = 6;
        wpa.security = sim::Security::Wpa2Psk;
        wpa.passphrase = "soak-passphrase";
        sim::AccessPoint open;
        open.essid = "soak-open";
        open.bssid = "02:00:00:00:02:00";
        open.channel = 1;
        sim::AccessPoint wep;
        wep.essid = "soak-wep";
        wep.bssid = "02:00:00:00:03:00";
        wep.channel = 11;
        wep.security = sim::Security::Wep;
        wep.wep_key = "abcde";
        w.aps = {wpa, open, wep};
        // Someone else's scan is under way: the results are read at once,
        // without the first quarter-second wait.
        w.scan.trigger_errno = EPERM;

        testsupport::use_standins();
        for (const char *v : {"STANDIN_WPA_SUPPLICANT_ARGS", "STANDIN_HOSTAPD_ARGS", "STANDIN_DNSMASQ_ARGS",
                              "STANDIN_IFCONFIG_ARGS", "STANDIN_UDHCPC_ARGS"}) {
            setenv(v, "/dev/null", 1);
        }
        setenv("STANDIN_UDHCPC_SCRIPT", (std::string(WIFI_TEST_SOURCE_DIR) + "/share/udhcpc/default.script").c_str(),
               1);
        ASSERT_TRUE(testsupport::write_file(kResolv, "nameserver 10.255.0.1\n"));
        ASSERT_EQ(0, sh(std::string("mount --bind ") + kResolv + " /etc/resolv.conf"));
        ASSERT_EQ(0, sh("ip link set wlan0 up && ip addr add 192.168.50.18/24 dev wlan0"));

        testsupport::Capture quiet;
        ASSERT_EQ(0, wifi_api_init());
    }

    static void TearDownTestSuite() {
        {
            testsupport::Capture quiet;
            softap_dhcp_server_stop();
            softap_stop();
            wifi_dhcp_client_stop();
            wifi_disconnect();
        }
        sh("umount /etc/resolv.conf");
        sim::reset();
        printf("\n%-34s %6s %9s %19s %9s %9s %8s\n", "operation", "rounds", "fds", "heap (bytes)", "zombies",
               "daemons", "seconds");
        for (const Row &r : g_rows) {
            printf("%-34s %6d %4d->%-4d %9zu->%-9zu %4d->%-4d %4d->%-4d %8.1f\n", r.name.c_str(), r.rounds,
                   r.before.fds, r.after.fds, r.before.heap, r.after.heap, r.before.zombies, r.after.zombies,
                   r.before.daemons, r.after.daemons, r.seconds);
        }
        fflush(stdout);
    }

    void SetUp() override { forget_driver_logs(); }

    // One warm-up round, then the counts, `rounds` more rounds and the counts
    // again.
    void soak(const std::string &name, int rounds, const Op &op) {
        SCOPED_TRACE(name);
        Row row;
        row.name = name;
        row.rounds = rounds;
        row.unexpected = 0;
        {
            testsupport::Capture quiet;
            bool warm = op();
            forget_driver_logs();
            double t0 = now();
            row.before = settle(nullptr);
            for (int i = 0; i < rounds; ++i) {
                if (!op()) {
                    ++row.unexpected;
                }
                forget_driver_logs();
            }
            row.after = settle(&row.before);
            row.seconds = now() - t0;
            quiet.stop();
            EXPECT_TRUE(warm) << "the warm-up round failed:\n" << quiet.out() << quiet.err();
        }
        g_rows.push_back(row);
        EXPECT_EQ(0, row.unexpected) << "rounds with an unexpected result";
        EXPECT_EQ(row.before.fds, row.after.fds) << "open descriptors";
        EXPECT_EQ(row.before.heap, row.after.heap) << "heap bytes in use";
        EXPECT_EQ(row.before.zombies, row.after.zombies) << "unreaped children";
        EXPECT_EQ(row.before.daemons, row.after.daemons) << "daemons left running";
    }
};

} // namespace

TEST_F(Soak, QuickOperationsAloneAndInterleaved) {
    sim::Iface *w = sim::find("wlan0");
    ASSERT_NE(nullptr, w);
    w->associate_now(w->aps[0]);
    std::vector<Named> ops = quick_operations();
    for (const Named &n : ops) {
        soak(n.name, kFastRounds, n.op);
    }
    soak("all quick operations interleaved", kFastRounds, [&ops] {
        bool ok = true;
        for (const Named &n : ops) {
            ok = n.op() && ok;
        }
        return ok;
    });
    w->disassociate();
}

TEST_F(Soak, WaitingOperationsAloneAndInterleaved) {
    soak("wifi_dhcp_client_start", kDhcpRounds, dhcp_client);
    for (const Named &n : slow_operations()) {
        soak(n.name, kSlowRounds, n.op);
    }
    soak("station and access point cycle", kCycles, cycle);
}
