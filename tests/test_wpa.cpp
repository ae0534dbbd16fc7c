// SPDX-License-Identifier: GPL-2.0-or-later
// Open and WPA networks through the supplicant: the configuration file, the
// command line, the association wait and its timeout; and the disconnect.
// The stand-in wpa_supplicant daemonizes like the real one; the simulated
// driver associates once its configuration matches an access point.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

using testsupport::network;

namespace {

const char kConf[] = "/tmp/wpa_supplicant.conf";

const char kCommandLine[] =
    "[WiFi API]wpa_encryption: start wpa connect...\n"
    "wpa_supplicant -B -i wlan0 -Dnl80211 -c /tmp/wpa_supplicant.conf\n";

// Ends inside an open network block, so each caller must add the closing brace and the blank line
// after it.
std::string head() { return "\nupdate_config=1\nap_scan=1\n\nnetwork={\n"; }

// The SSID line comes in whole because its form varies: ssid="home" in quotes, or bare hex digits.
// Tests compare the result with the entire file, so the order of the keys and the trailing blank
// line count too.
std::string wpa_file(const std::string &ssid_line, const std::string &psk) {
    return head() + ssid_line + "\nscan_ssid=1\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=TKIP CCMP\n"
                                "group=TKIP CCMP\npsk=\"" +
           psk + "\"\n}\n\n";
}

std::string open_file(const std::string &ssid_line) {
    return head() + ssid_line + "\nscan_ssid=1\nkey_mgmt=NONE\n}\n\n";
}

// Each search starts where the previous match ended, so the parts must appear in the given order
// without overlapping. For "ab" then "b", the text "abb" gives 3 and the text "ab" gives npos. A
// hit returns the offset just past the last part, so callers compare only with npos.
size_t find_in_order(const std::string &text, std::initializer_list<const char *> parts) {
    size_t at = 0;
    for (const char *p : parts) {
        size_t f = text.find(p, at);
        if (f == std::string::npos) {
            return std::string::npos;
        }
        at = f + strlen(p);
    }
    return at;
}

class Wpa : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        iface_ = &sim::add("wlan0");
        testsupport::use_standins();
        // A file left by an earlier test would satisfy the content checks and defeat the check
        // that nothing was written.
        unlink(kConf);
    }
    // A supplicant outlives a successful connect, so it is killed here; otherwise the next test
    // would find it when it counts processes by name.
    void TearDown() override {
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
        sim::reset();
    }

    // The reference is to the copy stored in the interface, not to the local; adding another
    // access point may invalidate it.
    sim::AccessPoint &add_ap(const std::string &essid, sim::Security sec, const std::string &passphrase = "") {
        sim::AccessPoint ap;
        ap.bssid = "02:00:00:00:02:00";
        ap.essid = essid;
        ap.channel = 6;
        ap.security = sec;
        ap.passphrase = passphrase;
        iface_->aps.push_back(ap);
        return iface_->aps.back();
    }

    // Requests are cleared first so that sim::count covers this one call. The output is
    // overwritten, not appended, so a test that connects twice must check the first text before
    // the second call.
    int connect(const T_WIFI_INFO &w, std::string *out) {
        sim::clear_requests();
        testsupport::Capture cap;
        int r = wifi_connect_ap(&w);
        *out = cap.out();
        return r;
    }

    sim::Iface *iface_ = nullptr;
};

TEST_F(Wpa, WpaNetworkFileCommandAndSuccessAtTheFirstPoll) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    std::string out;
    ASSERT_EQ(0, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), &out)) << out;

    EXPECT_EQ(wpa_file("ssid=\"home\"", "8charsok"), testsupport::read_file(kConf));
    struct stat st;
    // lstat does not follow a symbolic link, so a link at this path would fail the regular file
    // check.
    ASSERT_EQ(0, lstat(kConf, &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the setuid, setgid and sticky bits as well, so a stray one of these fails the
    // comparison.
    EXPECT_EQ(0600u, st.st_mode & 07777u) << "the file holds the passphrase";

    EXPECT_NE(std::string::npos, find_in_order(out, {kCommandLine, "[WiFi API]wpa_encryption: wpa connected success\n"}))
        << out;
    EXPECT_EQ(std::string::npos, out.find("time out")) << out;
    // Associated at once: one status poll, no sleep before success.
    EXPECT_EQ(1, sim::count(SIOCGIWAP, "wlan0"));
    EXPECT_EQ(1u, testsupport::pids_named("wpa_supplicant").size()) << "the supplicant keeps running";
    EXPECT_EQ(1, wifi_check_associated());
}

TEST_F(Wpa, OpenNetworkIgnoresThePassword) {
    add_ap("cafe", sim::Security::Open);
    std::string out;
    ASSERT_EQ(0, connect(network("cafe", WIFI_SECURITY_OPEN, "not-used-here"), &out)) << out;
    // The exact comparison is what proves the password was ignored: a psk line anywhere would make
    // the texts differ.
    EXPECT_EQ(open_file("ssid=\"cafe\""), testsupport::read_file(kConf));
    EXPECT_NE(std::string::npos, find_in_order(out, {kCommandLine, "wpa connected success\n"})) << out;
}

TEST_F(Wpa, SsidWithAControlCharacterIsWrittenInHex) {
    add_ap("line\nfeed", sim::Security::Wpa2Psk, "passphrase");
    std::string out;
    EXPECT_EQ(0, connect(network("line\nfeed", WIFI_SECURITY_WPA, "passphrase"), &out)) << out;
    // Two hex digits per byte and no quotes: "line" is 6c696e65, the line feed 0a, "feed"
    // 66656564.
    EXPECT_EQ(wpa_file("ssid=6c696e650a66656564", "passphrase"), testsupport::read_file(kConf));
}

// A file that cannot be written ends the call before the supplicant runs.
TEST_F(Wpa, FileNotWrittenStartsNoSupplicant) {
    add_ap("home", sim::Security::Wpa2Psk, "pass\tword");
    std::string out;
    // A control character would break the passphrase line: refused.
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_WPA, "pass\tword"), &out));
    EXPECT_NE(std::string::npos, out.find("Error: generate_wpa_conf_file: the password holds a control character\n"))
        << out;
    EXPECT_NE(0, access(kConf, F_OK)) << "no file written";
    EXPECT_EQ(std::string::npos, out.find("start wpa connect")) << out;

    // The path taken by a directory: the create error line.
    ASSERT_EQ(0, mkdir(kConf, 0700));
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_OPEN, ""), &out));
    EXPECT_NE(std::string::npos, out.find("generate_wpa_conf_file: create /tmp/wpa_supplicant.conf error\n")) << out;
    // The unlink in SetUp cannot remove a directory, so one left here would make later tests fail
    // to write their file.
    rmdir(kConf);

    EXPECT_EQ(std::string::npos, out.find("start wpa connect")) << out;
    EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty());
}

// A wrong passphrase: the station associates again and again while the
// handshake fails, so the address shows now and then but the interface
// never runs. That is a failure, ended by the 13-second timeout.
TEST_F(Wpa, WrongPassphraseEndsInTheTimeoutNotInSuccess) {
    // The SSID matches and only the passphrase differs, so the failure comes from the handshake
    // and not from a missing network.
    add_ap("hwsim-wpa2", sim::Security::Wpa2Psk, "correct-horse-battery");
    std::string out;
    EXPECT_EQ(-1, connect(network("hwsim-wpa2", WIFI_SECURITY_WPA, "wrong-passphrase-xx"), &out));
    EXPECT_NE(std::string::npos, find_in_order(out, {kCommandLine, "[WiFi API] time out!!!\n", "wpa_supplicant_stop\n",
                                                     "[WiFi API]wpa_encryption: wpa connected fail\n"}))
        << out;
    EXPECT_EQ(std::string::npos, out.find("success")) << out;
    EXPECT_TRUE(testsupport::gone_within("wpa_supplicant")) << "the timeout stops the supplicant";
}

TEST_F(Wpa, AbsentNetworkEndsInTheTimeout) {
    // Both networks are open, which leaves the name as the only mismatch.
    add_ap("somewhere-else", sim::Security::Open);
    std::string out;
    EXPECT_EQ(-1, connect(network("nowhere", WIFI_SECURITY_OPEN, ""), &out));
    EXPECT_NE(std::string::npos,
              find_in_order(out, {"[WiFi API] time out!!!\n", "wpa_supplicant_stop\n", "wpa connected fail\n"}))
        << out;
    EXPECT_TRUE(testsupport::gone_within("wpa_supplicant"));
    EXPECT_EQ(0, wifi_check_associated());
}

TEST_F(Wpa, StatusUnreadableDuringTheWaitLeavesTheSupplicantRunning) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    // The access point and passphrase are good, so the refused status request alone makes this
    // connect fail.
    iface_->refuse(SIOCGIWNAME, EOPNOTSUPP);
    std::string out;
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), &out));
    EXPECT_NE(std::string::npos, find_in_order(out, {kCommandLine, "[WiFi API]wpa_encryption: get wifi status fail\n"}))
        << out;
    EXPECT_EQ(std::string::npos, out.find("time out")) << out;
    // Unlike the timeout, this failure returns without stopping the supplicant, so exactly one is
    // still there.
    EXPECT_EQ(1u, testsupport::pids_named("wpa_supplicant").size());
}

TEST_F(Wpa, DisconnectStopsTheSupplicantAndCyclesTheInterface) {
    // Gives the first disconnect an address to remove; without it the empty address listing below
    // would prove nothing.
    ASSERT_EQ(0, testsupport::sh("ip addr add 10.7.7.7/24 dev wlan0 && ip link set wlan0 up"));

    // Nothing running: nothing signalled; the address is gone, the interface up.
    {
        testsupport::Capture cap;
        EXPECT_EQ(0, wifi_disconnect());
        EXPECT_EQ(std::string::npos, cap.out().find("wpa_supplicant_stop")) << cap.out();
    }
    EXPECT_EQ("", testsupport::sh_out("ip -4 -o addr show dev wlan0"));
    // The comma ties the match to the interface flags, as in <BROADCAST,MULTICAST,UP,LOWER_UP>:
    // neither LOWER_UP nor "state UP" contains ",UP".
    EXPECT_NE(std::string::npos, testsupport::sh_out("ip -o link show dev wlan0").find(",UP"));

    // A running supplicant is stopped.
    pid_t pid = testsupport::spawn_named(testsupport::standin("namedproc"), "wpa_supplicant", {"linger=0"});
    ASSERT_GT(pid, 0);
    {
        testsupport::Capture cap;
        EXPECT_EQ(0, wifi_disconnect());
        EXPECT_NE(std::string::npos, cap.out().find("wpa_supplicant_stop\n")) << cap.out();
    }
    EXPECT_TRUE(testsupport::gone_within("wpa_supplicant"));

    // The result is that of bringing the interface up.
    strcpy(g_wifi_dev, "nosuch0");
    {
        testsupport::Capture cap;
        EXPECT_NE(0, wifi_disconnect());
    }
    // The device name is a global that outlives this test, so the nonexistent interface must not
    // stay in it.
    strcpy(g_wifi_dev, "wlan0");
}

} // namespace
