// SPDX-License-Identifier: GPL-2.0-or-later
// The scan operation in every state, against the simulated driver (whose
// scans take time when a test says so: a running scan answers EAGAIN to
// reads and EBUSY to triggers, as cfg80211's does) and the supplicant
// stand-in with its control socket: the supplicant's road while it is
// associated, busy or refusing, a running scan of the radio waited for, the
// time limits with their codes and lines, and the asynchronous scan on the
// event descriptor, which is the same operation.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::Capture;

namespace {

constexpr char kConf[] = "/tmp/scanflow-supplicant.conf";
constexpr char kCtrlLog[] = "/tmp/scanflow-ctrl.log";

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

sim::AccessPoint ap(int n, const std::string &essid, int channel) {
    sim::AccessPoint a;
    char b[18];
    snprintf(b, sizeof b, "02:00:00:00:%02x:00", n);
    a.bssid = b;
    a.essid = essid;
    a.channel = channel;
    a.security = sim::Security::Wpa2Psk;
    a.passphrase = "8charsok";
    return a;
}

// The files in /run/wifi_api (the supplicant's socket, client sockets).
std::vector<std::string> ctrl_dir_entries() {
    std::vector<std::string> out;
    DIR *d = opendir("/run/wifi_api");
    if (d == nullptr) {
        return out;
    }
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            out.push_back(e->d_name);
        }
    }
    closedir(d);
    return out;
}

class ScanFlow : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        w_ = &sim::add("wlan0");
        ASSERT_EQ(testsupport::sh("ip link set wlan0 up"), 0);
        strcpy(g_wifi_dev, "wlan0");
        w_->aps = {ap(1, "home", 6), ap(2, "office", 1), ap(3, "cafe", 11)};
        testsupport::use_standins();
        unlink(kCtrlLog);
    }
    void TearDown() override {
        wifi_api_deinit();
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
        unsetenv("STANDIN_WPA_SUPPLICANT_SCAN_REPLY");
        unsetenv("STANDIN_WPA_SUPPLICANT_CTRL_LOG");
        sim::reset();
    }

    // A supplicant of the library's kind (its control socket in
    // /run/wifi_api) associated with "home", replying to SCAN as `reply`
    // says (the stand-in's STANDIN_WPA_SUPPLICANT_SCAN_REPLY).
    void start_supplicant(const char *reply) {
        setenv("STANDIN_WPA_SUPPLICANT_SCAN_REPLY", reply, 1);
        setenv("STANDIN_WPA_SUPPLICANT_CTRL_LOG", kCtrlLog, 1);
        ASSERT_EQ(0, testsupport::sh("mkdir -p -m 0700 /run/wifi_api"));
        ASSERT_TRUE(testsupport::write_file(kConf, "ctrl_interface=/run/wifi_api\n"
                                                   "network={\n ssid=\"home\"\n key_mgmt=WPA-PSK\n"
                                                   " psk=\"8charsok\"\n}\n"));
        ASSERT_EQ(0, testsupport::sh(std::string("wpa_supplicant -B -i wlan0 -c ") + kConf));
        for (int i = 0; i < 100 && wifi_check_associated() != 1; i++) {
            usleep(20000);
        }
        ASSERT_EQ(1, wifi_check_associated());
    }

    // The commands the supplicant got, one a line.
    static std::string commands() { return testsupport::read_file(kCtrlLog); }

    int scan() {
        list_ = nullptr;
        n_ = 12345;
        return wifi_scan(&list_, &n_);
    }

    // The names of the list, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; list_ != nullptr && i < n_; i++) {
            out.push_back(list_[i].ssid);
        }
        return out;
    }

    // Reads the event descriptor until SCAN_DONE or wait_ms; the other
    // events are passed over. false when none came.
    static bool scan_done(T_WIFI_EVENT *done, int wait_ms) {
        int fd = wifi_event_fd();
        const long long end = now_ms() + wait_ms;
        for (;;) {
            T_WIFI_EVENT ev;
            while (wifi_event_read(&ev) == 0) {
                if (ev.type == WIFI_EVENT_SCAN_DONE) {
                    *done = ev;
                    return true;
                }
            }
            long long left = end - now_ms();
            if (left <= 0) {
                return false;
            }
            struct pollfd p = {fd, POLLIN, 0};
            (void)poll(&p, 1, static_cast<int>(left));
        }
    }

    sim::Iface *w_ = nullptr;
    T_WIFI_INFO *list_ = nullptr;
    int n_ = 0;
};

const std::vector<std::string> kAll = {"home", "office", "cafe"};

// ---- with the library's supplicant running -----------------------------------

// Associated, the library's own trigger would run longer than any bound
// (duration_ms: as on the real radio, where it got EAGAIN for 15 s); the
// supplicant scans instead and its results are read. A supplicant that
// cannot do it hands the scan to the radio's road.
TEST_F(ScanFlow, WhileTheSupplicantRuns) {
    struct Case {
        const char *reply;   // the stand-in's answer to SCAN
        int kernel_busy_ms;  // the supplicant's own scan holds the radio this long
        int own_scan_ms;     // how long a scan the library triggers runs
        bool radio_road;     // the library triggers (after the supplicant could not)
    } cases[] = {
        {"OK 300", 0, 60000, false},
        {"FAIL-BUSY 400", 400, 60000, false}, // its own scan runs: waited for
        {"FAIL-BUSY 1500", 1500, 60000, false}, // and asked again each second
        {"FAILED", 300, 0, true},              // its trigger refused: the radio's running scan waited for
        {"FAIL", 0, 0, true},
        {"SILENT", 0, 0, true},                // no reply within a second
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        TearDown();
        SetUp();
        start_supplicant(c.reply);
        w_->scan.duration_ms = c.own_scan_ms;
        if (c.kernel_busy_ms > 0) {
            w_->scan.busy_for(c.kernel_busy_ms);
        }
        w_->reset_scan_counters();
        Capture cap;
        int rc = scan();
        cap.stop();
        ASSERT_EQ(0, rc) << n_ << " " << cap.err() << commands();
        EXPECT_EQ("", cap.err());
        EXPECT_EQ(kAll, names());
        EXPECT_EQ(1, wifi_check_associated()) << "the link stays up";
        std::string cmds = commands();
        EXPECT_EQ(0u, cmds.find("ATTACH\nSCAN\n")) << cmds;
        if (c.radio_road) {
            EXPECT_GE(w_->scan.triggers, 1);
        } else {
            EXPECT_EQ(0, w_->scan.triggers);
        }
        // The operation's client socket is gone; the supplicant's stays.
        EXPECT_EQ(std::vector<std::string>{"wlan0"}, ctrl_dir_entries());
    }
}

// The automatic channel while associated: the scan goes through the
// supplicant and the free channel is taken, where the failed scan used to
// give channel 1 silently, which an access point here uses.
TEST_F(ScanFlow, AutomaticChannelWhileAssociated) {
    start_supplicant("OK 200");
    w_->scan.duration_ms = 60000;
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    Capture cap;
    softap_set_channel(&ap, 0);
    cap.stop();
    EXPECT_EQ(2, ap.channel); // 1, 6 and 11 are taken
    EXPECT_EQ("Scanning the better channel...\nThe better channel is 2\n", cap.out());
    EXPECT_EQ(1, wifi_check_associated());
}

// ---- the radio's road ----------------------------------------------------------

// A scan someone else started holds the radio (EBUSY on the trigger): its end
// is waited for and its results read, where the trigger used to fail at once
// with "doesn't support scanning". A scan right after the library's own
// works as well.
TEST_F(ScanFlow, ARunningScanOfTheRadioIsWaitedFor) {
    w_->scan.busy_for(500);
    Capture cap;
    int rc = scan();
    cap.stop();
    ASSERT_EQ(0, rc) << cap.err();
    EXPECT_EQ("", cap.err());
    EXPECT_EQ(kAll, names());

    w_->scan.duration_ms = 400;
    ASSERT_EQ(0, scan());
    EXPECT_EQ(3, n_);
    ASSERT_EQ(0, scan()) << "the second scan right after the first";
    EXPECT_EQ(3, n_);
}

// ---- the time limit: 25 s, with its own code and line ------------------------

struct Limit {
    const char *name;
    const char *reply;   // a supplicant's answer to SCAN; nullptr: no supplicant
    int kernel_busy_ms;  // someone else's scan holds the radio this long
    int own_scan_ms;     // the library's own trigger's scan
    int code;
    const char *line;
};

class ScanLimit : public ScanFlow, public ::testing::WithParamInterface<Limit> {};

TEST_P(ScanLimit, EndsWithItsCodeAndLine) {
    const Limit &c = GetParam();
    if (c.reply != nullptr) {
        start_supplicant(c.reply);
    }
    if (c.kernel_busy_ms > 0) {
        w_->scan.busy_for(c.kernel_busy_ms);
    }
    w_->scan.duration_ms = c.own_scan_ms;
    Capture cap;
    EXPECT_EQ(-1, scan());
    cap.stop();
    EXPECT_EQ(nullptr, list_);
    EXPECT_EQ(c.code, n_);
    EXPECT_EQ(c.line, cap.err());
    EXPECT_EQ("", cap.out());
}

const Limit kLimits[] = {
    {"OwnScanNeverEnds", nullptr, 0, 60000, WIFI_SCAN_TIMED_OUT, "wlan0     Scan timed out : no results within 25 s\n\n"},
    {"RadioBusyThroughout", nullptr, 60000, 0, WIFI_SCAN_BUSY,
     "wlan0     Scan busy : the radio's running scan did not end within 25 s\n\n"},
    {"SupplicantBusyThroughout", "FAIL-BUSY 60000", 60000, 0, WIFI_SCAN_BUSY,
     "wlan0     Scan busy : the supplicant's scan did not end within 25 s\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Bounds, ScanLimit, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<Limit> &i) { return std::string(i.param.name); });

// ---- the asynchronous scan -----------------------------------------------------

// wifi_scan_start returns at once; a second start is refused while it runs;
// its outcome comes as SCAN_DONE with the count, and the entries hold the
// records wifi_scan gives. Both roads.
TEST_F(ScanFlow, StartThenScanDoneThenResults) {
    for (bool with_supplicant : {false, true}) {
        SCOPED_TRACE(with_supplicant ? "supplicant" : "radio");
        TearDown();
        SetUp();
        if (with_supplicant) {
            start_supplicant("OK 300");
            w_->scan.duration_ms = 60000;
        } else {
            w_->scan.duration_ms = 300;
        }
        w_->reset_scan_counters();
        ASSERT_EQ(0, wifi_scan_start());
        errno = 0;
        EXPECT_EQ(-1, wifi_scan_start());
        EXPECT_EQ(EBUSY, errno);
        T_WIFI_SCAN_ENTRY *entries = nullptr;
        int count = -1;
        EXPECT_EQ(-1, wifi_scan_results(&entries, &count));
        EXPECT_EQ(EBUSY, errno);

        T_WIFI_EVENT done;
        ASSERT_TRUE(scan_done(&done, 5000));
        EXPECT_EQ(3, done.reason_code);
        ASSERT_EQ(0, wifi_scan_results(&entries, &count));
        ASSERT_EQ(3, count);
        ASSERT_NE(nullptr, entries);
        EXPECT_STREQ("home", entries[0].info.ssid);
        EXPECT_EQ(2437, entries[0].freq_mhz);
        EXPECT_EQ(6, entries[0].info.channel);
        EXPECT_EQ(WIFI_SECURITY_WPA, entries[0].join_security);
        EXPECT_EQ(std::string("\x02\x00\x00\x00\x01\x00", 6), std::string(entries[0].info.ap_mac_addr, 6));
        EXPECT_EQ(with_supplicant ? 0 : 1, w_->scan.triggers);

        // Done: a new one may start, and the blocking call gives the same.
        ASSERT_EQ(0, scan());
        EXPECT_EQ(0, memcmp(&entries[1].info, &list_[1], sizeof list_[1]));
    }
}

// A failure arrives as SCAN_DONE too, with the code wifi_scan gives, even
// when it is known at the start; the results are then refused.
TEST_F(ScanFlow, FailureArrivesAsScanDone) {
    w_->ap_mode = true;
    Capture cap;
    ASSERT_EQ(0, wifi_scan_start());
    T_WIFI_EVENT done;
    ASSERT_TRUE(scan_done(&done, 2000));
    cap.stop();
    EXPECT_EQ(WIFI_SCAN_FAILED, done.reason_code);
    EXPECT_EQ("wlan0     Interface doesn't support scanning : Operation not supported\n\n", cap.err());
    T_WIFI_SCAN_ENTRY *entries = nullptr;
    int count = 0;
    EXPECT_EQ(-1, wifi_scan_results(&entries, &count));
    EXPECT_EQ(ENODATA, errno);
}

// The blocking call made while the asynchronous scan runs runs that scan to
// its end: one scan of the radio, its result, and SCAN_DONE still posted.
TEST_F(ScanFlow, BlockingScanJoinsTheRunningOne) {
    w_->scan.duration_ms = 300;
    ASSERT_EQ(0, wifi_scan_start());
    ASSERT_EQ(0, scan());
    EXPECT_EQ(3, n_);
    EXPECT_EQ(1, w_->scan.triggers);
    T_WIFI_EVENT done;
    ASSERT_TRUE(scan_done(&done, 100));
    EXPECT_EQ(3, done.reason_code);
}

// A supplicant that goes away in the middle of its scan (no end event will
// come, and its socket never says so): the radio's road takes over.
TEST_F(ScanFlow, SupplicantGoneDuringItsScan) {
    start_supplicant("OK 60000");
    ASSERT_EQ(0, wifi_scan_start());
    T_WIFI_EVENT done;
    EXPECT_FALSE(scan_done(&done, 300));
    EXPECT_EQ(0, w_->scan.triggers);
    testsupport::kill_named("wpa_supplicant");
    ASSERT_TRUE(scan_done(&done, 5000));
    EXPECT_EQ(3, done.reason_code);
    EXPECT_EQ(1, w_->scan.triggers);
}

// A cancel leaves nothing of the scan behind (its client socket file, its
// sources in the descriptor) and no SCAN_DONE follows; a new scan starts.
TEST_F(ScanFlow, CancelLeavesNothingBehind) {
    start_supplicant("FAIL-BUSY 1500");
    int fd = wifi_event_fd();
    ASSERT_GE(fd, 0);
    const std::vector<std::string> before = ctrl_dir_entries();
    const int fds = testsupport::open_descriptors();
    ASSERT_EQ(0, wifi_scan_start());
    T_WIFI_EVENT ev;
    (void)wifi_event_read(&ev);
    EXPECT_EQ(before.size() + 1, ctrl_dir_entries().size()) << "the scan's own client socket";
    EXPECT_LT(fds, testsupport::open_descriptors()) << "its socket and timer";
    EXPECT_EQ(0, wifi_scan_cancel());
    EXPECT_EQ(before, ctrl_dir_entries());
    EXPECT_EQ(fds, testsupport::open_descriptors()) << "every descriptor of the scan closed";
    T_WIFI_EVENT done;
    EXPECT_FALSE(scan_done(&done, 2000));
    struct pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 0)) << "no source of the scan left readable";
    EXPECT_EQ(0, wifi_scan_cancel()) << "nothing to cancel";
    ASSERT_EQ(0, wifi_scan_start());
    ASSERT_TRUE(scan_done(&done, 3000));
    EXPECT_EQ(3, done.reason_code);
}

} // namespace
