// SPDX-License-Identifier: GPL-2.0-or-later
// Every call that starts an outside program, held to its time bound (as
// wifi_api.h gives it) against each program misbehaving: missing from PATH,
// exiting at once with an error, printing nothing and staying, flooding its
// output, ignoring SIGTERM, closing its output and staying. Each row: the
// call returns within its bound with the result it gives today for that
// program (or, where the program never ends, the result of giving up on
// it), leaves no zombie and no descriptor behind, and a program the call
// gave up on at a deadline is gone; a program the call leaves running as it
// always has (a daemon that came up, one that ignores SIGTERM, a DHCP client
// that closed its output) is still there.
//
// On the simulated wireless driver with the stand-in programs in their
// hostile parts (STANDIN_<PROGRAM>_MODE, tests/standins/standin_record.h),
// in the test's own namespaces. The DHCP client's bound is shortened from
// its 60 s (this test compiles ip.cpp in). The rows are one parameterised
// case each; CTest runs the table in shards of its own, in parallel.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"
#include "wifi_api_internal.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

using testsupport::Capture;
using testsupport::sh;

namespace {

const char *const kPrograms[] = {"wpa_supplicant", "udhcpc", "hostapd", "dnsmasq", "ifconfig"};

// The DHCP client's bound in this test, in place of its 60 s.
constexpr int kDhcpWaitMs = 3000;

// The calls' bounds in seconds, as wifi_api.h gives them; the DHCP client's
// with the shortened wait.
constexpr double kConnectBound = 32;             // 3 + 5 + 1 + 10 + 13
// 12 s of stops + max(timeout_ms, 20 s) + 6 s, whatever timeout_ms is.
constexpr double kConnectWithReasonBound = 38;
constexpr double kDhcpBound = kDhcpWaitMs / 1000.0 + 2;
constexpr double kDhcpStartStopBound = 2; // wifi_dhcp_start at once, wifi_dhcp_stop 1 + 1
constexpr double kApStartBound = 15;             // 3 + 5 + 1 + 5 + 1
constexpr double kApRestartBound = 5 + kApStartBound;
constexpr double kServerStartBound = 18;         // 3 + (5 + 2) + 1 + (5 + 2)
constexpr double kServerRestartBound = 3 + kServerStartBound;
// What a loaded machine, the sanitizers or emulation may add.
constexpr double kMargin = 10;

unsigned int address(const char *dotted) { return inet_addr(dotted); }

int connect_home() {
    T_WIFI_INFO w = testsupport::network("home", WIFI_SECURITY_WPA, "correct-horse");
    return wifi_connect_ap(&w);
}

int connect_elsewhere() {
    T_WIFI_INFO w = testsupport::network("elsewhere", WIFI_SECURITY_WPA, "correct-horse");
    return wifi_connect_ap(&w);
}

int connect_with_reason() {
    T_WIFI_INFO w = testsupport::network("home", WIFI_SECURITY_WPA, "correct-horse");
    T_WIFI_CONNECT_RESULT r;
    return wifi_connect(&w, 0, &r);
}

// A time limit shorter than a supplicant's start.
int connect_with_reason_short() {
    T_WIFI_INFO w = testsupport::network("home", WIFI_SECURITY_WPA, "correct-horse");
    T_WIFI_CONNECT_RESULT r;
    return wifi_connect(&w, 1000, &r);
}

// The supplicant kept from a join, then frozen: it answers nothing more.
int join_then_freeze() {
    if (connect_with_reason() != 0) {
        return -1;
    }
    for (pid_t pid : testsupport::pids_named("wpa_supplicant")) {
        kill(pid, SIGSTOP);
    }
    // The event descriptor it attached goes: the descriptors are counted
    // from here.
    wifi_api_deinit();
    return wifi_api_init();
}

int dhcp_client() {
    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);
    return wifi_dhcp_client_start(&ip);
}

// The client of the event loop started, then stopped a moment later (as an
// application's loop goes on before it cancels: the client has set up its
// signals by then).
int dhcp_start_stop() {
    int rc = wifi_dhcp_start();
    if (rc != 0) {
        return rc;
    }
    struct timespec ts = {0, 300 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    return wifi_dhcp_stop();
}

T_WIFI_INFO access_point() {
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    softap_set_ssid(&ap, "devap");
    softap_set_password(&ap, "ap-passphrase-1");
    softap_set_channel(&ap, 6);
    return ap;
}

int ap_start() {
    T_WIFI_INFO ap = access_point();
    return softap_start(&ap);
}

int ap_restart() {
    T_WIFI_INFO ap = access_point();
    return softap_restart(&ap);
}

int server_start() { return softap_dhcp_server_start(address("192.168.60.1")); }

int server_restart() { return softap_dhcp_server_restart(address("192.168.60.1")); }

// What becomes of the hostile program once the call has returned.
enum class Left {
    Gone,    // never ran, ended, or was stopped by the call
    Running, // still running, as the call has always left it
};

struct Row {
    const char *program;
    const char *mode;       // "missing", or the stand-in's *_MODE part
    const char *call_name;
    int (*call)();
    int (*setup)();         // run first, with the program already hostile
    double bound;           // seconds
    int rc;
    Left left;
    const char *says;       // a text the call's output must hold, or nullptr
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.program << " " << r.mode << ": " << r.call_name; }

// clang-format off
const Row kRows[] = {
    // wpa_supplicant -B: waited for up to 10 s, then the 13 s association wait.
    {"wpa_supplicant", "missing", "wifi_connect_ap", connect_home, nullptr, kConnectBound, -1, Left::Gone,
     "run_program: wpa_supplicant: No such file or directory"},
    {"wpa_supplicant", "fail", "wifi_connect_ap", connect_home, nullptr, kConnectBound, -1, Left::Gone,
     "wlan0: Failed to initialize driver interface"},
    {"wpa_supplicant", "silent", "wifi_connect_ap", connect_home, nullptr, kConnectBound, -1, Left::Gone,
     "run_program: wpa_supplicant: still running after 10 s, stopped"},
    {"wpa_supplicant", "flood", "wifi_connect_ap", connect_home, nullptr, kConnectBound, 0, Left::Running,
     "wpa connected success"},
    {"wpa_supplicant", "ignoreterm", "wifi_connect_ap (not in range)", connect_elsewhere, nullptr, kConnectBound,
     -1, Left::Running, "wpa connected fail"},
    {"wpa_supplicant", "closeout", "wifi_connect_ap", connect_home, nullptr, kConnectBound, -1, Left::Gone,
     "run_program: wpa_supplicant: still running after 10 s, stopped"},

    // The same supplicant under wifi_connect (its control socket followed).
    {"wpa_supplicant", "missing", "wifi_connect", connect_with_reason, nullptr, kConnectWithReasonBound, -1,
     Left::Gone, "run_program: wpa_supplicant: No such file or directory"},
    {"wpa_supplicant", "fail", "wifi_connect", connect_with_reason, nullptr, kConnectWithReasonBound, -1,
     Left::Gone, "wlan0: Failed to initialize driver interface"},
    {"wpa_supplicant", "silent", "wifi_connect", connect_with_reason, nullptr, kConnectWithReasonBound, -1,
     Left::Gone, "run_program: wpa_supplicant: still running after 10 s, stopped"},
    {"wpa_supplicant", "flood", "wifi_connect", connect_with_reason, nullptr, kConnectWithReasonBound, 0,
     Left::Running, nullptr},
    {"wpa_supplicant", "closeout", "wifi_connect", connect_with_reason, nullptr, kConnectWithReasonBound, -1,
     Left::Gone, "run_program: wpa_supplicant: still running after 10 s, stopped"},
    // With a time limit shorter than the supplicant's start: the same bound.
    {"wpa_supplicant", "silent", "wifi_connect (1 s)", connect_with_reason_short, nullptr, kConnectWithReasonBound,
     -1, Left::Gone, "run_program: wpa_supplicant: still running after 10 s, stopped"},
    // The kept supplicant frozen: no answer to its reconfiguration, nor to
    // its end.
    {"wpa_supplicant", "frozen", "wifi_connect (kept, frozen)", connect_with_reason, join_then_freeze,
     kConnectWithReasonBound, -1, Left::Running, "a wpa_supplicant does not end"},

    // udhcpc: read through a pipe, up to the call's bound.
    {"udhcpc", "missing", "wifi_dhcp_client_start", dhcp_client, nullptr, kDhcpBound, -1, Left::Gone,
     "[WiFi]Error: udhcpc error"},
    {"udhcpc", "fail", "wifi_dhcp_client_start", dhcp_client, nullptr, kDhcpBound, -1, Left::Gone, nullptr},
    {"udhcpc", "silent", "wifi_dhcp_client_start", dhcp_client, nullptr, kDhcpBound, -1, Left::Gone,
     "[WiFi]Error: udhcpc gave no lease within 3 s; stopped"},
    {"udhcpc", "flood", "wifi_dhcp_client_start", dhcp_client, nullptr, kDhcpBound, 0, Left::Gone, nullptr},
    {"udhcpc", "ignoreterm", "wifi_dhcp_client_start", dhcp_client, nullptr, kDhcpBound, -1, Left::Gone,
     "[WiFi]Error: udhcpc gave no lease within 3 s; stopped"},
    {"udhcpc", "closeout", "wifi_dhcp_client_start", dhcp_client, nullptr, kDhcpBound, -1, Left::Running, nullptr},
    {"udhcpc", "ignoreterm", "wifi_dhcp_start, wifi_dhcp_stop", dhcp_start_stop, nullptr, kDhcpStartStopBound, 0,
     Left::Gone, nullptr},

    // hostapd: started in the background, then up to 5 s for it to come up.
    {"hostapd", "missing", "softap_start", ap_start, nullptr, kApStartBound, -1, Left::Gone,
     "softap_start: start hostapd error"},
    {"hostapd", "fail", "softap_start", ap_start, nullptr, kApStartBound, -1, Left::Gone,
     "hostapd ended right after its start"},
    {"hostapd", "silent", "softap_start", ap_start, nullptr, kApStartBound, 0, Left::Running, nullptr},
    {"hostapd", "flood", "softap_start", ap_start, nullptr, kApStartBound, 0, Left::Running, nullptr},
    {"hostapd", "ignoreterm", "softap_restart", ap_restart, ap_start, kApRestartBound, -1, Left::Running,
     "kill hostapd. pid = "},
    {"hostapd", "closeout", "softap_start", ap_start, nullptr, kApStartBound, 0, Left::Running, nullptr},

    // dnsmasq -C: waited for up to 5 s (it puts itself in the background).
    {"dnsmasq", "missing", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, -1, Left::Gone,
     "softap_dhcp_server_start: start dnsmasq error"},
    {"dnsmasq", "fail", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, 0, Left::Gone,
     "failed to create listening socket"},
    {"dnsmasq", "silent", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, -1, Left::Gone,
     "run_program: dnsmasq: still running after 5 s, stopped"},
    {"dnsmasq", "flood", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, 0, Left::Running,
     nullptr},
    {"dnsmasq", "ignoreterm", "softap_dhcp_server_restart", server_restart, server_start, kServerRestartBound, -1,
     Left::Running, "kill dnsmasq. pid = "},
    {"dnsmasq", "closeout", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, -1, Left::Gone,
     "run_program: dnsmasq: still running after 5 s, stopped"},

    // ifconfig ADDRESS (the system's program, in the DHCP server start):
    // waited for up to 5 s; its result decides nothing.
    {"ifconfig", "missing", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, 0, Left::Gone,
     "run_program: ifconfig: No such file or directory"},
    {"ifconfig", "fail", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, 0, Left::Gone,
     "SIOCSIFADDR: No such device"},
    {"ifconfig", "silent", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, 0, Left::Gone,
     "run_program: ifconfig: still running after 5 s, stopped"},
    {"ifconfig", "flood", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, 0, Left::Gone,
     nullptr},
    {"ifconfig", "ignoreterm", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, 0, Left::Gone,
     "run_program: ifconfig: still running after 5 s, stopped"},
    {"ifconfig", "closeout", "softap_dhcp_server_start", server_start, nullptr, kServerStartBound, 0, Left::Gone,
     "run_program: ifconfig: still running after 5 s, stopped"},
};
// clang-format on

std::string mode_variable(const std::string &program) {
    std::string var = "STANDIN_" + program + "_MODE";
    for (char &c : var) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return var;
}

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A folder with every stand-in but `missing`, to be the whole PATH: the
// system's own folders may hold the real programs.
std::string path_without(const std::string &missing) {
    const std::string dir = "/tmp/path-without-" + missing;
    mkdir(dir.c_str(), 0755);
    for (const char *p : kPrograms) {
        if (missing != p) {
            std::string link = dir + "/" + p;
            unlink(link.c_str());
            EXPECT_EQ(0, symlink(testsupport::standin(p).c_str(), link.c_str())) << link;
        }
    }
    return dir;
}

// Waits up to 2 s for `done` to hold; whether it did.
template <typename F>
bool within_2s(F done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) {
            return true;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return done();
}

// A row whose call never returns ends the test program with a line saying
// so, long after every bound (SIGUSR2 from a timer of its own: the calls
// take SIGALRM over).
void hung(int) {
    static const char msg[] = "test_hostile_programs: the call did not return: it hangs\n";
    ssize_t n = write(2, msg, sizeof msg - 1);
    (void)n;
    _exit(3);
}

class Watchdog {
public:
    explicit Watchdog(double seconds) {
        signal(SIGUSR2, hung);
        struct sigevent ev;
        memset(&ev, 0, sizeof ev);
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGUSR2;
        armed_ = timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
        struct itimerspec its = {{0, 0}, {static_cast<time_t>(seconds), 0}};
        armed_ = armed_ && timer_settime(timer_, 0, &its, nullptr) == 0;
    }
    ~Watchdog() {
        if (armed_) {
            timer_delete(timer_);
        }
        signal(SIGUSR2, SIG_DFL);
    }
    bool armed() const { return armed_; }

private:
    timer_t timer_{};
    bool armed_ = false;
};

class HostileProgram : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        sim::Iface &w = sim::add("wlan0");
        ASSERT_EQ(0, sh("ip link set wlan0 up && ip addr add 192.168.50.18/24 dev wlan0"));
        sim::AccessPoint ap;
        ap.essid = "home";
        ap.security = sim::Security::Wpa2Psk;
        ap.passphrase = "correct-horse";
        w.aps = {ap};
        testsupport::use_standins();
        for (const char *p : kPrograms) {
            std::string args = mode_variable(p);
            args.replace(args.size() - 4, 4, "ARGS");
            setenv(args.c_str(), "/dev/null", 1);
            unsetenv(mode_variable(p).c_str());
        }
        // wifi_connect's supplicant reports the join on its control socket.
        ASSERT_TRUE(testsupport::write_file(
            "/tmp/supplicant-events", "100 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:01:00 completed "
                                      "[id=0 id_str=]\n"));
        setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/supplicant-events", 1);
        setenv("STANDIN_UDHCPC_SCRIPT", (std::string(WIFI_TEST_SOURCE_DIR) + "/share/udhcpc/default.script").c_str(),
               1);
        ASSERT_TRUE(testsupport::write_file("/tmp/resolv.conf", "nameserver 10.255.0.1\n"));
        ASSERT_EQ(0, sh("mount --bind /tmp/resolv.conf /etc/resolv.conf"));
        dhcp_client_wait_ms = kDhcpWaitMs;
        Capture quiet;
        wifi_api_deinit();
        ASSERT_EQ(0, wifi_api_init());
    }

    void TearDown() override {
        for (const char *p : kPrograms) {
            unsetenv(mode_variable(p).c_str());
            testsupport::kill_named(p);
        }
        unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
        testsupport::reap_children();
        sh("umount /etc/resolv.conf");
        sim::reset();
    }
};

TEST_P(HostileProgram, HoldsItsBound) {
    const Row &row = GetParam();
    const std::string path = getenv("PATH");
    if (strcmp(row.mode, "missing") == 0) {
        setenv("PATH", path_without(row.program).c_str(), 1);
    } else {
        setenv(mode_variable(row.program).c_str(), row.mode, 1);
    }
    if (row.setup != nullptr) {
        Capture quiet;
        int rc = row.setup();
        quiet.stop();
        ASSERT_EQ(0, rc) << "the set-up call failed:\n" << quiet.out() << quiet.err();
        // An access point that came up has its control socket on the event
        // descriptor, which wifi_api_deinit closes at the end: the count
        // starts without them.
        wifi_api_deinit();
    }
    const int fds = testsupport::open_descriptors();

    Watchdog watchdog(2 * (row.bound + kMargin));
    ASSERT_TRUE(watchdog.armed());
    Capture cap;
    const double t0 = now();
    const int rc = row.call();
    const double elapsed = now() - t0;
    cap.stop();
    setenv("PATH", path.c_str(), 1);
    const std::string said = cap.out() + cap.err();

    EXPECT_EQ(row.rc, rc) << said.substr(0, 4000);
    EXPECT_LT(elapsed, row.bound + kMargin) << "the call's bound is " << row.bound << " s";
    if (row.says != nullptr) {
        EXPECT_NE(std::string::npos, said.find(row.says)) << said.substr(0, 4000);
    }
    if (row.left == Left::Gone) {
        EXPECT_TRUE(within_2s([&] { return testsupport::pids_named(row.program).empty(); }))
            << row.program << " still runs";
    } else {
        EXPECT_FALSE(testsupport::pids_named(row.program).empty()) << row.program << " is not running";
    }
    EXPECT_TRUE(within_2s([] { return testsupport::count_processes({}).zombies == 0; })) << "a zombie is left";
    // wifi_connect keeps the control socket of the supplicant it started,
    // for the events, until wifi_api_deinit closes it; nothing else stays.
    wifi_api_deinit();
    EXPECT_EQ(fds, testsupport::open_descriptors()) << "a descriptor is left open";
}

std::string row_name(const ::testing::TestParamInfo<Row> &info) {
    return std::string(info.param.program) + "_" + info.param.mode +
           (info.param.call == connect_with_reason ? "_wifi_connect" : "") +
           (info.param.call == connect_with_reason_short ? "_wifi_connect_short" : "") +
           (info.param.call == dhcp_start_stop ? "_wifi_dhcp_start_stop" : "");
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileProgram, ::testing::ValuesIn(kRows), row_name);

} // namespace
