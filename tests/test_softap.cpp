// SPDX-License-Identifier: GPL-2.0-or-later
// The access point start: the record checks (made before anything is
// stopped), the order of the stops, /tmp/hostapd.conf line by line, hostapd
// started without a shell, the wait for it to come up, and the restart. Real
// processes stand in for the daemons (found and stopped by name in this
// test's own PID namespace), the interface is a real tap device that the
// simulated driver declares wireless, so that a hostapd on it that comes up
// puts it in access point mode with IFF_RUNNING at once.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using testsupport::Capture;
using testsupport::kill_named;
using testsupport::pids_named;
using testsupport::read_file;
using testsupport::sh;
using testsupport::sh_out;
using testsupport::spawn_named;
using testsupport::standin;

namespace {

const char kConf[] = "/tmp/hostapd.conf";
const char kArgs[] = "/tmp/standin-hostapd.args"; // what the hostapd the library starts was given
const char kSeen[] = "/tmp/hostapd.conf.seen";    // the file as that hostapd found it
const char kEvents[] = "/tmp/events.log";
const char kSentinelArgs[] = "/tmp/sentinel.args"; // processes the test starts itself

const char *const kDaemons[] = {"hostapd", "dnsmasq", "udhcpc", "wpa_supplicant"};

T_WIFI_INFO record(const std::string &ssid, const std::string &pwd, int channel,
                   T_WIFI_SECURITY mode = WIFI_SECURITY_OPEN) {
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    memcpy(ap.ssid, ssid.data(), std::min(ssid.size(), sizeof ap.ssid));
    memcpy(ap.password, pwd.data(), std::min(pwd.size(), sizeof ap.password));
    ap.channel = channel;
    ap.security_mode = mode;
    return ap;
}

// A process under a daemon's name (the hostapd stand-in, which notes its
// SIGTERM in the events log under that name).
pid_t sentinel(const std::string &name, bool ignore_term = false) {
    std::vector<std::string> env = {std::string("STANDIN_HOSTAPD_ARGS=") + kSentinelArgs};
    if (ignore_term) {
        env.push_back("STANDIN_HOSTAPD_IGNORE_TERM=1");
    }
    return spawn_named(standin("hostapd"), name, {"/tmp/sentinel.conf"}, env);
}

// "NAME EVENT" lines of the events log, in order.
std::vector<std::string> events() {
    std::vector<std::string> out;
    std::istringstream in(read_file(kEvents));
    std::string name, event, ms;
    while (in >> name >> event >> ms) {
        out.push_back(name + " " + event);
    }
    return out;
}

// Waits (up to 5 s) until a file has content; its content.
std::string wait_for_file(const std::string &path) {
    for (int i = 0; i < 500; ++i) {
        std::string s = read_file(path);
        if (!s.empty()) {
            return s;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return read_file(path);
}

bool exists(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

class SoftAp : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::use_standins();
        sim::reset();
        sim::add("wlan0");
        strcpy(g_wifi_dev, "wlan0");
        setenv("STANDIN_EVENTS", kEvents, 1);
        setenv("STANDIN_HOSTAPD_CONF_COPY", kSeen, 1);
        for (const char *f : {kConf, kArgs, kSeen, kEvents, kSentinelArgs}) {
            unlink(f);
        }
    }
    void TearDown() override {
        for (const char *d : kDaemons) {
            kill_named(d);
        }
        rmdir(kConf);
        unsetenv("STANDIN_HOSTAPD_FAIL");
        unsetenv("STANDIN_HOSTAPD_NO_SAE");
        strcpy(g_wifi_dev, "wlan0");
        sim::reset();
    }
};

TEST_F(SoftAp, RefusedRecordsStopNothingAndWriteNothing) {
    const std::string channel_msg = ") is invalid. 2.4G channel should be 1 - 13. 5G channel should be 36, 40, 44, "
                                    "48, 149, 153, 157, 161, 165\n";
    auto chan = [&](int c) { return "Error: softap_start: channel(" + std::to_string(c) + channel_msg; };
    struct Case {
        const char *what;
        T_WIFI_INFO ap;
        const char *ifname;
        std::string message; // empty: refused without a word
    };
    T_WIFI_INFO unterminated_ssid = record("", "", 6);
    memset(unterminated_ssid.ssid, 's', sizeof unterminated_ssid.ssid);
    T_WIFI_INFO unterminated_pwd = record("ap", "", 6);
    memset(unterminated_pwd.password, 'p', sizeof unterminated_pwd.password);
    const Case cases[] = {
        {"empty ssid", record("", "12345678", 6), "wlan0", "Error: softap_start: the ssid is null\n"},
        {"7-character passphrase", record("ap", "1234567", 6), "wlan0",
         "Error: softap_start: password length(7) < 8. the password is too short for WPA2.\n"},
        {"1-character passphrase", record("ap", "x", 6), "wlan0",
         "Error: softap_start: password length(1) < 8. the password is too short for WPA2.\n"},
        // WPA3 and WPA2/WPA3 need a passphrase: none is refused too.
        {"wpa3 without a passphrase", record("ap", "", 6, WIFI_SECURITY_WPA3), "wlan0",
         "Error: softap_start: password length(0) < 8. the password is too short for WPA3.\n"},
        {"wpa3, 7-character passphrase", record("ap", "1234567", 6, WIFI_SECURITY_WPA3), "wlan0",
         "Error: softap_start: password length(7) < 8. the password is too short for WPA3.\n"},
        {"wpa2/wpa3 without a passphrase", record("ap", "", 6, WIFI_SECURITY_WPA2_WPA3), "wlan0",
         "Error: softap_start: password length(0) < 8. the password is too short for WPA2/WPA3.\n"},
        {"wpa3, line feed in passphrase", record("ap", "12345678\nwpa=0", 6, WIFI_SECURITY_WPA3), "wlan0", ""},
        {"channel 14", record("ap", "", 14), "wlan0", chan(14)},
        {"channel 0", record("ap", "", 0), "wlan0", chan(0)},
        {"channel -1", record("ap", "", -1), "wlan0", chan(-1)},
        {"channel 52", record("ap", "", 52), "wlan0", chan(52)},
        {"channel 166", record("ap", "", 166), "wlan0", chan(166)},
        {"line feed in ssid", record("ap\nwpa=0", "", 6), "wlan0", ""},
        {"carriage return in ssid", record("ap\r", "", 6), "wlan0", ""},
        {"line feed in passphrase", record("ap", "12345678\nwpa=0", 6), "wlan0", ""},
        {"tab in passphrase", record("ap", "1234\t5678", 6), "wlan0", ""},
        {"ssid without its NUL", unterminated_ssid, "wlan0", ""},
        {"passphrase without its NUL", unterminated_pwd, "wlan0", ""},
        {"line feed in interface name", record("ap", "", 6), "wlan0\nctrl_interface=/tmp", ""},
    };

    // Something of every kind the start would stop is running.
    std::vector<pid_t> running;
    for (const char *d : kDaemons) {
        running.push_back(sentinel(d));
        ASSERT_GT(running.back(), 0) << d;
    }
    unlink(kEvents);

    for (const Case &c : cases) {
        memset(g_wifi_dev, 0, sizeof g_wifi_dev);
        strncpy(g_wifi_dev, c.ifname, sizeof g_wifi_dev - 1);
        Capture cap;
        int rc = softap_start(&c.ap);
        cap.stop();
        strcpy(g_wifi_dev, "wlan0");
        EXPECT_EQ(-1, rc) << c.what;
        EXPECT_EQ(c.message, cap.out()) << c.what;
        EXPECT_FALSE(exists(kConf)) << c.what;
        EXPECT_FALSE(exists(kArgs)) << c.what << ": hostapd started";
    }
    EXPECT_EQ(std::vector<std::string>{}, events()) << "a refused record signalled a daemon";
    for (size_t i = 0; i < running.size(); ++i) {
        EXPECT_EQ(std::vector<pid_t>{running[i]}, pids_named(kDaemons[i]));
    }
}

TEST_F(SoftAp, WritesTheConfigurationAndStartsHostapdWithoutAShell) {
    const std::string open6 = "interface=wlan0\n"
                              "driver=nl80211\n"
                              "ctrl_interface=/run/wifi_api/hostapd\n"
                              "\n"
                              "ssid=ap\n"
                              "channel=6\n"
                              "ieee80211n=1\n"
                              "hw_mode=g\n"
                              "ignore_broadcast_ssid=0\n"
                              "\n";
    const std::string ssid32(32, 'S'), pwd63(63, 'p');
    struct Case {
        T_WIFI_INFO ap;
        std::string file;
    };
    const Case cases[] = {
        {record("ap", "", 6), open6},
        {record("home net", "12345678", 13),
         "interface=wlan0\ndriver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=home net\nchannel=13\nieee80211n=1\nhw_mode=g\n"
         "ignore_broadcast_ssid=0\nwpa=2\nrsn_pairwise=CCMP\nwpa_passphrase=12345678\n\n"},
        {record("five", "", 36),
         "interface=wlan0\ndriver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=five\nchannel=36\nieee80211n=1\nhw_mode=a\n"
         "ignore_broadcast_ssid=0\n\n"},
        // The longest texts the fields hold; characters a shell would act on
        // are plain text here.
        {record(ssid32, pwd63, 165),
         "interface=wlan0\ndriver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=" + ssid32 + "\nchannel=165\nieee80211n=1\nhw_mode=a\n"
         "ignore_broadcast_ssid=0\nwpa=2\nrsn_pairwise=CCMP\nwpa_passphrase=" + pwd63 + "\n\n"},
        // The record's mode chooses the security for WPA3 and WPA2/WPA3
        // only; any other mode keeps the rule of the passphrase alone.
        {record("sae", "12345678", 6, WIFI_SECURITY_WPA3),
         "interface=wlan0\ndriver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=sae\nchannel=6\nieee80211n=1\nhw_mode=g\n"
         "ignore_broadcast_ssid=0\nwpa=2\nwpa_key_mgmt=SAE\nieee80211w=2\nrsn_pairwise=CCMP\n"
         "wpa_passphrase=12345678\n\n"},
        {record("mixed", pwd63, 149, WIFI_SECURITY_WPA2_WPA3),
         "interface=wlan0\ndriver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=mixed\nchannel=149\nieee80211n=1\nhw_mode=a\n"
         "ignore_broadcast_ssid=0\nwpa=2\nwpa_key_mgmt=WPA-PSK SAE\nieee80211w=1\nrsn_pairwise=CCMP\n"
         "wpa_passphrase=" + pwd63 + "\n\n"},
        {record("wep", "12345678", 6, WIFI_SECURITY_WEP_SHARED),
         "interface=wlan0\ndriver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=wep\nchannel=6\nieee80211n=1\nhw_mode=g\n"
         "ignore_broadcast_ssid=0\nwpa=2\nrsn_pairwise=CCMP\nwpa_passphrase=12345678\n\n"},
        {record("wpa", "", 6, WIFI_SECURITY_WPA),
         "interface=wlan0\ndriver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=wpa\nchannel=6\nieee80211n=1\nhw_mode=g\n"
         "ignore_broadcast_ssid=0\n\n"},
        {record("$(touch /tmp/owned);`x` &", "pass word;rm -rf x", 1),
         "interface=wlan0\ndriver=nl80211\nctrl_interface=/run/wifi_api/hostapd\n\nssid=$(touch /tmp/owned);`x` &\nchannel=1\nieee80211n=1\n"
         "hw_mode=g\nignore_broadcast_ssid=0\nwpa=2\nrsn_pairwise=CCMP\nwpa_passphrase=pass word;rm -rf x\n\n"},
    };
    for (const Case &c : cases) {
        const std::string what = c.ap.ssid + std::string(" channel ") + std::to_string(c.ap.channel);
        kill_named("hostapd");
        unlink(kArgs);
        unlink(kSeen);
        Capture cap;
        int rc = softap_start(&c.ap);
        cap.stop();
        EXPECT_EQ(0, rc) << what;
        EXPECT_EQ(c.file, read_file(kConf)) << what;
        struct stat st;
        ASSERT_EQ(0, stat(kConf, &st));
        EXPECT_EQ(0600u, st.st_mode & 0777u) << what << ": the file holds the passphrase";
        // The command is printed on its own line as the last line of the call.
        const std::string shown = "hostapd /tmp/hostapd.conf &\n";
        ASSERT_GE(cap.out().size(), shown.size());
        EXPECT_EQ(shown, cap.out().substr(cap.out().size() - shown.size())) << cap.out();
        EXPECT_TRUE(cap.out().size() == shown.size() || cap.out()[cap.out().size() - shown.size() - 1] == '\n');
        // hostapd itself got the path as its only argument, and found the file
        // complete when it started.
        EXPECT_EQ("hostapd /tmp/hostapd.conf\n", wait_for_file(kArgs)) << what;
        EXPECT_EQ(c.file, read_file(kSeen)) << what;
        EXPECT_EQ(1u, pids_named("hostapd").size()) << what;
    }
    EXPECT_FALSE(exists("/tmp/owned")) << "a shell ran the record's text";
}

// A hostapd that cannot set up the access point exits at once (on a channel
// the regulatory domain forbids, say): the start says so instead of
// reporting an access point, and leaves the reason to hostapd's own lines.
TEST_F(SoftAp, HostapdThatEndsAtOnceIsAFailure) {
    setenv("STANDIN_HOSTAPD_FAIL", "1", 1);
    T_WIFI_INFO ap = record("ap", "12345678", 13);
    Capture cap;
    int rc = softap_start(&ap);
    cap.stop();
    EXPECT_EQ(-1, rc);
    EXPECT_EQ("hostapd /tmp/hostapd.conf\n", read_file(kArgs)) << "hostapd was started";
    const std::string &out = cap.out();
    const std::string last = "softap_start: hostapd ended right after its start; its own output tells why\n";
    ASSERT_GE(out.size(), last.size()) << out;
    EXPECT_EQ(last, out.substr(out.size() - last.size())) << out;
    size_t command = out.find("hostapd /tmp/hostapd.conf &\n");
    size_t reason = out.find("Unable to setup interface.\n");
    ASSERT_NE(std::string::npos, command) << out;
    EXPECT_NE(std::string::npos, reason) << "hostapd's own lines come before the verdict:\n" << out;
    EXPECT_GT(reason, command);
    EXPECT_TRUE(pids_named("hostapd").empty());
}

// A hostapd built without SAE refuses a WPA3 or WPA2/WPA3 file at once
// ("invalid key_mgmt 'SAE'", status 1): the start says so after hostapd's own
// lines. The same hostapd takes a WPA2 file.
TEST_F(SoftAp, HostapdWithoutSaeIsReportedAtOnce) {
    setenv("STANDIN_HOSTAPD_NO_SAE", "1", 1);
    for (T_WIFI_SECURITY mode : {WIFI_SECURITY_WPA3, WIFI_SECURITY_WPA2_WPA3}) {
        SCOPED_TRACE(mode);
        unlink(kArgs);
        T_WIFI_INFO ap = record("ap", "12345678", 6, mode);
        Capture cap;
        int rc = softap_start(&ap);
        cap.stop();
        EXPECT_EQ(-1, rc);
        EXPECT_EQ("hostapd /tmp/hostapd.conf\n", read_file(kArgs)) << "hostapd was started";
        const std::string &out = cap.out();
        const std::string last = "softap_start: hostapd ended right after its start; its own output tells why\n"
                                 "softap_start: WPA3 needs a hostapd built with SAE: one without it refuses "
                                 "wpa_key_mgmt=SAE (invalid key_mgmt 'SAE')\n";
        ASSERT_GE(out.size(), last.size()) << out;
        EXPECT_EQ(last, out.substr(out.size() - last.size())) << out;
        EXPECT_NE(std::string::npos, out.find("Line 11: invalid key_mgmt 'SAE'\n")) << out;
        EXPECT_TRUE(pids_named("hostapd").empty());
    }
    T_WIFI_INFO wpa2 = record("ap", "12345678", 6, WIFI_SECURITY_WPA);
    Capture cap;
    EXPECT_EQ(0, softap_start(&wpa2));
    cap.stop();
    EXPECT_EQ(std::string::npos, cap.out().find("SAE")) << cap.out();
    EXPECT_EQ(1u, pids_named("hostapd").size());
}

// hostapd still runs when the wait ends but the interface is not running
// yet (a slow start): it is alive, so the start does not report a failure.
TEST_F(SoftAp, HostapdAliveAtTheEndOfTheWaitIsNotAFailure) {
    sim::find("wlan0")->ap_up_delay = 60;
    T_WIFI_INFO ap = record("ap", "", 6);
    Capture cap;
    int rc = softap_start(&ap);
    cap.stop();
    EXPECT_EQ(0, rc);
    EXPECT_EQ(std::string::npos, cap.out().find("softap_start:")) << cap.out();
    EXPECT_EQ(1u, pids_named("hostapd").size());
}

TEST_F(SoftAp, StopsTheDhcpServerTheAccessPointTheClientAndTheStationInOrder) {
    for (const char *d : {"wpa_supplicant", "udhcpc", "hostapd", "dnsmasq"}) {
        ASSERT_GT(sentinel(d), 0) << d;
    }
    ASSERT_EQ(0, sh("ip addr add 10.9.9.9/24 dev wlan0 && ip link set wlan0 up"));
    unlink(kEvents);

    T_WIFI_INFO ap = record("ap", "12345678", 11);
    Capture cap;
    int rc = softap_start(&ap);
    cap.stop();
    EXPECT_EQ(0, rc);
    wait_for_file(kArgs);

    // dnsmasq and hostapd are each waited for before the next stop; the DHCP
    // client and the supplicant get their SIGTERM one right after the other
    // without a wait, so which of the two notes it first is up to the
    // scheduler (on a loaded machine the supplicant often does). The order
    // the call sends them in is in its printed lines below.
    std::vector<std::string> seen = events();
    if (seen.size() == 5 && seen[2] == "wpa_supplicant term" && seen[3] == "udhcpc term") {
        std::swap(seen[2], seen[3]);
    }
    const std::vector<std::string> expected = {"dnsmasq term", "hostapd term", "udhcpc term", "wpa_supplicant term",
                                               "hostapd start"};
    EXPECT_EQ(expected, seen);
    // The same order in what the call printed, the command last.
    const std::string &out = cap.out();
    size_t at = 0;
    for (const char *line : {"kill dnsmasq. pid = ", "kill hostapd. pid = ", "dhcp stop\n", "wpa_supplicant_stop\n",
                             "hostapd /tmp/hostapd.conf &\n"}) {
        size_t found = out.find(line, at);
        ASSERT_NE(std::string::npos, found) << line << " in order in:\n" << out;
        at = found;
    }
    // The station association was taken down and the interface brought up
    // again, without its old address.
    EXPECT_EQ("", sh_out("ip -4 -o addr show dev wlan0"));
    EXPECT_NE(std::string::npos, sh_out("ip -o link show dev wlan0").find(",UP"));
}

TEST_F(SoftAp, RestartWithAnAccessPointThatWillNotStopStartsNothing) {
    pid_t stubborn = sentinel("hostapd", /*ignore_term=*/true);
    ASSERT_GT(stubborn, 0);
    pid_t server = sentinel("dnsmasq");
    ASSERT_GT(server, 0);

    T_WIFI_INFO ap = record("ap", "", 6);
    Capture cap;
    int rc = softap_restart(&ap);
    cap.stop();
    EXPECT_EQ(-1, rc);
    EXPECT_EQ("kill hostapd. pid = " + std::to_string(stubborn) + "\n", cap.out());
    EXPECT_FALSE(exists(kConf));
    EXPECT_FALSE(exists(kArgs));
    EXPECT_EQ(std::vector<pid_t>{stubborn}, pids_named("hostapd"));
    EXPECT_EQ(std::vector<pid_t>{server}, pids_named("dnsmasq")) << "nothing else was stopped";
}

TEST_F(SoftAp, RestartReplacesTheRunningAccessPoint) {
    pid_t old = sentinel("hostapd");
    ASSERT_GT(old, 0);
    unlink(kEvents);
    T_WIFI_INFO ap = record("ap", "", 6);
    Capture cap;
    int rc = softap_restart(&ap);
    cap.stop();
    EXPECT_EQ(0, rc);
    EXPECT_EQ("hostapd /tmp/hostapd.conf\n", wait_for_file(kArgs));
    std::vector<pid_t> now = pids_named("hostapd");
    ASSERT_EQ(1u, now.size());
    EXPECT_NE(old, now[0]);
    EXPECT_EQ((std::vector<std::string>{"hostapd term", "hostapd start"}), events());
}

TEST_F(SoftAp, FailuresAfterTheStopsAreReported) {
    T_WIFI_INFO ap = record("ap", "12345678", 6);

    // The configuration cannot be created: nothing is started.
    ASSERT_EQ(0, mkdir(kConf, 0700));
    {
        Capture cap;
        EXPECT_EQ(-1, softap_start(&ap));
        cap.stop();
        EXPECT_EQ("generate_hostapd_conf: create /tmp/hostapd.conf error\n", cap.out());
    }
    ASSERT_EQ(0, rmdir(kConf));
    EXPECT_FALSE(exists(kArgs));

    // No hostapd to start: the call says so instead of reporting success.
    const std::string path = getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    Capture cap;
    int rc = softap_start(&ap);
    cap.stop();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ("hostapd /tmp/hostapd.conf &\nsoftap_start: start hostapd error\n", cap.out());
    EXPECT_NE(std::string::npos, read_file(kConf).find("wpa_passphrase=12345678\n"));
}

// ---- hostapd's control interface: the stations and their events -----------

const char kScript[] = "/tmp/hostapd-script";

std::string mac_text(const char *raw) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(raw);
    char b[18];
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", u[0], u[1], u[2], u[3], u[4], u[5]);
    return b;
}

// The access point events (AP_STA_JOINED / AP_STA_LEFT) that the event
// descriptor gives within ms milliseconds, until `want` of them came, as
// "joined MAC" / "left MAC"; other kinds are passed over.
std::vector<std::string> ap_events(size_t want, int ms = 5000) {
    std::vector<std::string> got;
    const int fd = wifi_event_fd();
    for (int waited = 0; fd >= 0 && got.size() < want && waited < ms; waited += 20) {
        struct pollfd p = {fd, POLLIN, 0};
        (void)poll(&p, 1, 20);
        T_WIFI_EVENT ev;
        while (wifi_event_read(&ev) == 0) {
            if (ev.type == WIFI_EVENT_AP_STA_JOINED || ev.type == WIFI_EVENT_AP_STA_LEFT) {
                got.push_back(std::string(ev.type == WIFI_EVENT_AP_STA_JOINED ? "joined " : "left ") +
                              mac_text(ev.bssid));
            }
        }
    }
    return got;
}

void drain_events() {
    T_WIFI_EVENT ev;
    while (wifi_event_read(&ev) == 0) {
    }
}

std::string station_mac(const T_WIFI_STATION &st) { return mac_text(st.mac); }

class SoftApStations : public SoftAp {
protected:
    void SetUp() override {
        SoftAp::SetUp();
        setenv("STANDIN_HOSTAPD_SCRIPT", kScript, 1);
        unlink(kScript);
        drain_events();
    }
    void TearDown() override {
        unsetenv("STANDIN_HOSTAPD_SCRIPT");
        unsetenv("STANDIN_HOSTAPD_SIGNAL");
        unsetenv("STANDIN_HOSTAPD_MODE");
        unsetenv("STANDIN_DNSMASQ_MODE");
        unsetenv("STANDIN_FLOOD_BYTES");
        wifi_api_set_log(nullptr, nullptr);
        SoftAp::TearDown();
    }
    int start(const char *script) {
        EXPECT_TRUE(testsupport::write_file(kScript, script));
        T_WIFI_INFO ap = record("ap", "12345678", 6);
        Capture quiet;
        return softap_start(&ap);
    }
};

// Only hostapd's two station lines are events, with the station's address
// (any words after it, or before it, are passed over); lines that merely
// begin alike, and a line without an address, are not.
TEST_F(SoftApStations, StationLinesBecomeEventsAndTheListFollowsThem) {
    setenv("STANDIN_HOSTAPD_SIGNAL", "-38", 1);
    ASSERT_EQ(0, start("0 AP-STA-CONNECTED 02:00:00:00:01:00\n"
                       "10 AP-STA-POLL-OK 02:00:00:00:01:00\n"
                       "20 AP-STA-CONNECTED 02:00:00:00:02:0a auth_alg=open\n"
                       "30 AP-STA-POSSIBLE-PSK-MISMATCH 02:00:00:00:03:00\n"
                       "40 AP-STA-CONNECTED-X 02:00:00:00:04:00\n"
                       "50 AP-STA-CONNECTED not-a-mac\n"
                       "60 AP-STA-DISCONNECTED 02:00:00:00:01:00\n"
                       "70 AP-STA-CONNECTED wlan0 02:00:00:00:05:00\n"));
    const std::vector<std::string> want = {"joined 02:00:00:00:01:00", "joined 02:00:00:00:02:0a",
                                           "left 02:00:00:00:01:00", "joined 02:00:00:00:05:00"};
    EXPECT_EQ(want, ap_events(want.size()));
    EXPECT_TRUE(ap_events(1, 200).empty()) << "no other line is an event";

    // The list as hostapd has it now: the station that left is gone.
    T_WIFI_STATION list[4];
    memset(list, 0x55, sizeof list);
    ASSERT_EQ(2, softap_stations(list, 4));
    EXPECT_EQ("02:00:00:00:02:0a", station_mac(list[0]));
    EXPECT_EQ("02:00:00:00:05:00", station_mac(list[1]));
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ('\0', list[i].mac[6]);
        EXPECT_EQ(-38, list[i].signal_dbm);
        EXPECT_GE(list[i].connected_s, 0);
        EXPECT_LE(list[i].connected_s, 5);
    }
}

TEST_F(SoftApStations, TheCountTheLimitAndTheRefusals) {
    T_WIFI_STATION list[3];
    errno = 0;
    EXPECT_EQ(-1, softap_stations(list, 3)) << "no access point runs";
    EXPECT_TRUE(errno == ENOENT || errno == ECONNREFUSED) << strerror(errno);

    ASSERT_EQ(0, start(""));
    EXPECT_EQ(0, softap_stations(list, 3)) << "none has joined (hostapd's empty reply)";
    softap_stop();

    ASSERT_EQ(0, start("0 AP-STA-CONNECTED 02:00:00:00:01:00\n"
                       "0 AP-STA-CONNECTED 02:00:00:00:02:00\n"
                       "0 AP-STA-CONNECTED 02:00:00:00:03:00\n"));
    ASSERT_EQ(3u, ap_events(3).size());
    memset(list, 0x55, sizeof list);
    EXPECT_EQ(3, softap_stations(list, 2)) << "the count, though only two fit";
    EXPECT_EQ("02:00:00:00:01:00", station_mac(list[0]));
    EXPECT_EQ("02:00:00:00:02:00", station_mac(list[1]));
    EXPECT_EQ(0, list[0].signal_dbm) << "hostapd gave no signal line";
    EXPECT_EQ(0x55555555u, list[2].reserved[0]) << "nothing written past max";
    EXPECT_EQ(3, softap_stations(nullptr, 0));
    errno = 0;
    EXPECT_EQ(-1, softap_stations(nullptr, 1));
    EXPECT_EQ(EINVAL, errno);
    errno = 0;
    EXPECT_EQ(-1, softap_stations(list, -1));
    EXPECT_EQ(EINVAL, errno);

    EXPECT_EQ(0, softap_stop());
    EXPECT_EQ(-1, softap_stations(list, 3)) << "hostapd has gone";
}

// ---- the daemons' own output with the log hook set ---------------------------

using Lines = std::vector<std::pair<int, std::string>>;

void collect(int level, const char *line, void *ctx) { static_cast<Lines *>(ctx)->emplace_back(level, line); }

// The position of the first line with that level and text (the text found
// in it), or -1.
int line_at(const Lines &lines, int level, const std::string &text) {
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].first == level && lines[i].second.find(text) != std::string::npos) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A whole session: hostapd prints while it runs (read from the event
// descriptor) and as it ends, the DHCP server's programs print a lot while
// the call waits for them; nothing reaches descriptors 1 and 2, and every
// line arrives, the daemons' as DAEMON.
TEST_F(SoftApStations, WithTheHookTheDaemonsLinesReachItAndNothingTheStreams) {
    Lines lines;
    wifi_api_set_log(collect, &lines);
    setenv("STANDIN_DNSMASQ_MODE", "flood", 1);
    setenv("STANDIN_FLOOD_BYTES", "300000", 1);
    ASSERT_TRUE(testsupport::write_file(kScript, "0 PRINT wlan0: AP-ENABLED\n"
                                                 "0 AP-STA-CONNECTED 02:00:00:00:01:00\n"
                                                 "50 PRINT wlan0: AP-STA-CONNECTED 02:00:00:00:01:00\n"));
    T_WIFI_INFO ap = record("ap", "12345678", 6);
    Capture cap;
    ASSERT_EQ(0, softap_start(&ap));
    // hostapd's line comes through the event descriptor, between calls.
    for (int i = 0; i < 250 && line_at(lines, WIFI_LOG_DAEMON, "wlan0: AP-STA-CONNECTED") < 0; i++) {
        (void)ap_events(1, 20);
    }
    EXPECT_EQ(0, softap_dhcp_server_start(inet_addr("192.168.60.1")));
    EXPECT_EQ(0, softap_stop());
    cap.stop();
    wifi_api_set_log(nullptr, nullptr);

    EXPECT_EQ("", cap.out());
    EXPECT_EQ("", cap.err());
    EXPECT_GE(line_at(lines, WIFI_LOG_INFO, "hostapd /tmp/hostapd.conf &"), 0);
    EXPECT_GE(line_at(lines, WIFI_LOG_DAEMON, "wlan0: AP-ENABLED"), 0);
    EXPECT_GE(line_at(lines, WIFI_LOG_DAEMON, "wlan0: AP-STA-CONNECTED 02:00:00:00:01:00"), 0);
    // dnsmasq's flood, on both of its streams, the long line in pieces.
    EXPECT_GE(line_at(lines, WIFI_LOG_DAEMON, "on standard output"), 0);
    EXPECT_GE(line_at(lines, WIFI_LOG_DAEMON, "on standard error"), 0);
    EXPECT_GE(line_at(lines, WIFI_LOG_DAEMON, std::string(500, 'f')), 0);
    for (const auto &l : lines) {
        EXPECT_EQ(std::string::npos, l.second.find('\n'));
    }
}

// A hostapd that fails prints why as it ends: with the hook, those lines
// come (as DAEMON) before the call's verdict, as they do on standard output
// without it.
TEST_F(SoftApStations, AFailingHostapdsLinesComeBeforeTheVerdict) {
    setenv("STANDIN_HOSTAPD_FAIL", "1", 1);
    Lines lines;
    wifi_api_set_log(collect, &lines);
    T_WIFI_INFO ap = record("ap", "12345678", 13);
    Capture cap;
    EXPECT_EQ(-1, softap_start(&ap));
    cap.stop();
    wifi_api_set_log(nullptr, nullptr);
    EXPECT_EQ("", cap.out() + cap.err());
    const int reason = line_at(lines, WIFI_LOG_DAEMON, "Unable to setup interface.");
    const int verdict = line_at(lines, WIFI_LOG_INFO, "softap_start: hostapd ended right after its start");
    ASSERT_GE(reason, 0);
    EXPECT_LT(reason, verdict);
}

// Lines nobody reads fill the pipe; then hostapd's further writes are lost
// and hostapd goes on: it comes up while far more is still to be written
// than the pipe and the start's reading take.
TEST_F(SoftApStations, AFullPipeNeverHoldsHostapd) {
    setenv("STANDIN_HOSTAPD_MODE", "flood", 1);
    setenv("STANDIN_FLOOD_BYTES", "64000000", 1);
    Lines lines;
    wifi_api_set_log(collect, &lines);
    T_WIFI_INFO ap = record("ap", "", 6);
    Capture cap;
    EXPECT_EQ(0, softap_start(&ap));
    const std::vector<std::string> seen = events();
    EXPECT_EQ(0, softap_stop());
    cap.stop();
    wifi_api_set_log(nullptr, nullptr);
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), "hostapd start")) << "hostapd is still writing";
    EXPECT_GE(line_at(lines, WIFI_LOG_DAEMON, "flood line"), 0);
    EXPECT_EQ("", cap.out() + cap.err());
}

// ---- the asynchronous start ---------------------------------------------------

// The outcome of softap_start_async from the event descriptor (polled as an
// application's loop does), or -100 when none came within ms.
int start_done(int ms = 20000) {
    const int fd = wifi_event_fd();
    for (int waited = 0; fd >= 0 && waited < ms; waited += 10) {
        struct pollfd p = {fd, POLLIN, 0};
        (void)poll(&p, 1, 10);
        T_WIFI_EVENT ev;
        while (wifi_event_read(&ev) == 0) {
            if (ev.type == WIFI_EVENT_AP_START_DONE) {
                return ev.reason_code;
            }
        }
    }
    return -100;
}

// The same refusals at once; then the call returns before anything it
// waits for (the stops, the one-second pause), refuses a second start, and
// the event descriptor drives the same steps as the blocking start, in the
// same order and with the same lines, to its outcome.
TEST_F(SoftApStations, AsyncStartReturnsAtOnceAndItsOutcomeIsAnEvent) {
    {
        T_WIFI_INFO bad = record("", "12345678", 6);
        Capture c;
        EXPECT_EQ(-1, softap_start_async(&bad));
        c.stop();
        EXPECT_EQ("Error: softap_start: the ssid is null\n", c.out());
    }
    for (const char *d : {"hostapd", "dnsmasq"}) {
        ASSERT_GT(sentinel(d), 0) << d;
    }
    unlink(kEvents);
    T_WIFI_INFO ap = record("ap", "12345678", 6);
    Capture cap;
    ASSERT_EQ(0, softap_start_async(&ap));
    EXPECT_FALSE(exists(kArgs)) << "hostapd was started before the call returned";
    errno = 0;
    EXPECT_EQ(-1, softap_start_async(&ap));
    EXPECT_EQ(EBUSY, errno);
    const int result = start_done();
    cap.stop();
    EXPECT_EQ(0, result);
    EXPECT_EQ("hostapd /tmp/hostapd.conf\n", read_file(kArgs));
    EXPECT_EQ(1u, pids_named("hostapd").size());
    EXPECT_EQ((std::vector<std::string>{"dnsmasq term", "hostapd term", "hostapd start"}), events());
    size_t at = 0;
    for (const char *line : {"kill dnsmasq. pid = ", "kill hostapd. pid = ", "hostapd /tmp/hostapd.conf &\n"}) {
        size_t found = cap.out().find(line, at);
        ASSERT_NE(std::string::npos, found) << line << " in order in:\n" << cap.out();
        at = found;
    }
    // Done: the next start is taken, and its stations' events come as with
    // the blocking start.
    ASSERT_TRUE(testsupport::write_file(kScript, "0 AP-STA-CONNECTED 02:00:00:00:01:00\n"));
    Capture quiet;
    ASSERT_EQ(0, softap_start_async(&ap));
    EXPECT_EQ(0, start_done());
    EXPECT_EQ(std::vector<std::string>{"joined 02:00:00:00:01:00"}, ap_events(1));
}

TEST_F(SoftApStations, AsyncStartOfAHostapdThatEndsReportsTheFailure) {
    setenv("STANDIN_HOSTAPD_FAIL", "1", 1);
    T_WIFI_INFO ap = record("ap", "12345678", 13);
    Capture cap;
    ASSERT_EQ(0, softap_start_async(&ap));
    const int result = start_done();
    cap.stop();
    EXPECT_EQ(-1, result);
    EXPECT_NE(std::string::npos, cap.out().find("softap_start: hostapd ended right after its start")) << cap.out();
    EXPECT_TRUE(pids_named("hostapd").empty());
}

} // namespace
