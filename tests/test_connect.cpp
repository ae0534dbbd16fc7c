// SPDX-License-Identifier: GPL-2.0-or-later
// Connect: the argument checks, the stops that clear the ground, and the
// join by ESSID for the modes that use no supplicant, with the network's
// name reaching the driver byte for byte.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

using testsupport::network;

namespace {

const char *kDaemons[] = {"dnsmasq", "hostapd", "udhcpc", "wpa_supplicant"};

class Connect : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        iface_ = &sim::add("wlan0");
        testsupport::use_standins();
        ASSERT_EQ(0, testsupport::sh("ip addr add 10.7.7.7/24 dev wlan0 && ip link set wlan0 up"));
    }
    void TearDown() override {
        for (const char *d : kDaemons) {
            testsupport::kill_named(d);
        }
        testsupport::reap_children();
        sim::reset();
    }

    // Processes under the daemons' names, ended at once by SIGTERM.
    void start_daemons() {
        for (const char *d : kDaemons) {
            ASSERT_GT(testsupport::spawn_named(testsupport::standin("namedproc"), d, {"linger=0"}), 0) << d;
        }
    }

    void add_open_ap(const std::string &essid) {
        sim::AccessPoint ap;
        ap.essid = essid;
        ap.security = sim::Security::Open;
        iface_->aps.push_back(ap);
    }

    int connect(const T_WIFI_INFO &w, std::string *out, std::string *err = nullptr) {
        sim::clear_requests();
        testsupport::Capture cap;
        int r = wifi_connect_ap(&w);
        *out = cap.out();
        if (err != nullptr) {
            *err = cap.err();
        }
        return r;
    }

    bool has_address() { return testsupport::sh_out("ip -4 -o addr show dev wlan0").find("10.7.7.7") != std::string::npos; }

    sim::Iface *iface_ = nullptr;
};

TEST_F(Connect, RefusedArgumentsStopNothingAndLeaveTheInterfaceAlone) {
    struct Case {
        std::string ssid;
        int mode;
        const char *pwd;
        const char *message;
    };
    const Case cases[] = {
        {"", WIFI_SECURITY_OPEN, "", "Error: wifi_connect_ap: the ssid is null\n"},
        {"", WIFI_SECURITY_WPA, "long-enough", "Error: wifi_connect_ap: the ssid is null\n"},
        {"home", WIFI_SECURITY_WPA, "1234567",
         "Error: wifi_connect_ap: password length(7) < 8. the password is too short for WPA/WPA2.\n"},
        {"home", WIFI_SECURITY_WPA, "",
         "Error: wifi_connect_ap: password length(0) < 8. the password is too short for WPA/WPA2.\n"},
        {"home", WIFI_SECURITY_WPA3, "1234567",
         "Error: wifi_connect_ap: password length(7) < 8. the password is too short for WPA3.\n"},
        {"home", WIFI_SECURITY_WPA3, "",
         "Error: wifi_connect_ap: password length(0) < 8. the password is too short for WPA3.\n"},
        {"home", WIFI_SECURITY_WPA2_WPA3, "1234567",
         "Error: wifi_connect_ap: password length(7) < 8. the password is too short for WPA2/WPA3.\n"},
    };
    start_daemons();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        std::string out;
        EXPECT_EQ(-1, connect(network(c.ssid, c.mode, c.pwd), &out));
        EXPECT_EQ(c.message, out);
        for (const char *d : kDaemons) {
            EXPECT_EQ(1u, testsupport::pids_named(d).size()) << d << " must still run";
        }
        EXPECT_TRUE(has_address());
        EXPECT_TRUE(sim::set_requests().empty());
    }
}

// The stops run in order and the interface is cycled before the key is
// looked at; a key of the wrong length then ends the call.
TEST_F(Connect, StopsEverythingFirstThenRefusesAWrongLengthWepKey) {
    start_daemons();
    std::string out;
    EXPECT_EQ(-1, connect(network("wep-net", WIFI_SECURITY_WEP_SHARED, "abcdefgh"), &out));
    size_t at = 0;
    for (const char *line : {"kill dnsmasq. pid = ", "kill hostapd. pid = ", "dhcp stop\n", "wpa_supplicant_stop\n",
                             "[WiFi]Error: Key Length error\n"}) {
        size_t f = out.find(line, at);
        ASSERT_NE(std::string::npos, f) << line << " in order in:\n" << out;
        at = f;
    }
    testsupport::reap_children();
    for (const char *d : kDaemons) {
        EXPECT_TRUE(testsupport::pids_named(d).empty()) << d;
    }
    EXPECT_FALSE(has_address()) << "the disconnect sets 0.0.0.0";
    EXPECT_NE(std::string::npos, testsupport::sh_out("ip -o link show dev wlan0").find(",UP"));
    EXPECT_TRUE(testsupport::sets_after_clearing().empty()) << "nothing but the disconnect's clearing";
}

// Modes without keys join by ESSID alone.
TEST_F(Connect, UnknownModeJoinsByEssid) {
    add_open_ap("plain");
    std::string out;
    EXPECT_EQ(0, connect(network("plain", WIFI_SECURITY_UNKNOWN, "ignored-pw"), &out)) << out;
    EXPECT_NE(std::string::npos, out.find("connection successful!\n")) << out;
    EXPECT_TRUE(testsupport::sets_after_clearing(SIOCSIWENCODE).empty());
    EXPECT_EQ("plain", iface_->essid);
    EXPECT_EQ(std::string::npos, out.find("wpa_encryption")) << "no supplicant on this path";
}

TEST_F(Connect, NoAnswerOnTheEssidPathTimesOutAfterFiveSeconds) {
    std::string out;
    EXPECT_EQ(-1, connect(network("ghost-net", 7, ""), &out));
    size_t t = out.find("[WiFi API] time out!!!\n");
    ASSERT_NE(std::string::npos, t) << out;
    EXPECT_NE(std::string::npos, out.find("wifi_connect_ap: connect ap(ghost-net) fail!\n", t)) << out;
    EXPECT_TRUE(testsupport::sets_after_clearing(SIOCSIWENCODE).empty()) << "mode 7 stores no key";
    const sim::Request *essid = sim::last_set(SIOCSIWESSID, "wlan0");
    ASSERT_NE(nullptr, essid);
    EXPECT_EQ("ghost-net", essid->data);
    EXPECT_EQ("ghost-net", iface_->essid) << "the ESSID stays set";
}

TEST_F(Connect, EssidCommandFailureShowsItsCode) {
    iface_->refuse(SIOCSIWESSID, EPERM);
    std::string out, err;
    EXPECT_EQ(-1, connect(network("plain", WIFI_SECURITY_UNKNOWN, ""), &out, &err));
    EXPECT_NE(std::string::npos, out.find("wifi_connect_ap: set essid error! iwconfig return -6\n")) << out;
    EXPECT_NE(std::string::npos, err.find("SET failed")) << err;
    EXPECT_EQ(std::string::npos, out.find("time out")) << out;
}

TEST_F(Connect, StatusUnreadableDuringTheWait) {
    // Refuse the status query's first request once the ESSID command is
    // through: count what that command itself asks first.
    char prog[] = "iwconfig", cmd[] = "essid", dashes[] = "--", name[] = "plain";
    char *argv[] = {prog, g_wifi_dev, cmd, dashes, name, nullptr};
    sim::clear_requests();
    ASSERT_EQ(0, iwconfig_main(5, argv));
    const int asked_by_command = sim::count(SIOCGIWNAME, "wlan0");
    iface_->refuse(SIOCGIWNAME, EOPNOTSUPP, asked_by_command + 1);

    std::string out;
    EXPECT_EQ(-1, connect(network("plain", WIFI_SECURITY_UNKNOWN, ""), &out));
    EXPECT_NE(std::string::npos, out.find("wifi_connect_ap: get Wi-Fi status fail\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("time out")) << out;
}

// cfg80211 keeps an ESSID set through the wireless extensions and joins it
// again at every interface up, in competition with the supplicant (the
// simulated driver models it: no supplicant association while one is
// stored; a joined one goes when the interface goes down, a failed one
// stays). Each connect therefore starts with the ESSID off and the keys
// removed, before its down/up cycle, and a WEP join, failed or not, leaves
// nothing for the WPA2 join after it. Two rounds each.
TEST_F(Connect, AWepJoinLeavesNothingForTheNextWpaJoin) {
    sim::AccessPoint wpa2;
    wpa2.essid = "home-wpa2";
    wpa2.bssid = "02:00:00:00:02:00";
    wpa2.security = sim::Security::Wpa2Psk;
    wpa2.passphrase = "wpa2-passphrase";
    iface_->aps.push_back(wpa2);
    sim::AccessPoint wep;
    wep.essid = "home-wep";
    wep.bssid = "02:00:00:00:03:00";
    wep.security = sim::Security::Wep;
    wep.wep_key = std::string("\x0a\x1b\x2c\x3d\x4e", 5);
    iface_->aps.push_back(wep);

    struct Case {
        const char *wep_network;
        int wep_result;
        const char *wep_verdict;
    };
    const Case cases[] = {
        {"no-such-network", -1, "wifi_connect_ap: connect ap(no-such-network) fail!\n"},
        {"home-wep", 0, "connection successful!\n"},
    };
    for (const Case &c : cases) {
        for (int round = 1; round <= 2; round++) {
            SCOPED_TRACE(std::string(c.wep_network) + " round " + std::to_string(round));
            std::string out;
            EXPECT_EQ(c.wep_result, connect(network(c.wep_network, WIFI_SECURITY_WEP_PSK, "0a1b2c3d4e"), &out)) << out;
            EXPECT_NE(std::string::npos, out.find(c.wep_verdict)) << out;
            ASSERT_EQ(c.wep_network, iface_->essid) << "the WEP join leaves its ESSID in the driver";
            ASSERT_FALSE(iface_->keys[0].empty());

            const int rejoins = iface_->essid_rejoins;
            EXPECT_EQ(0, connect(network("home-wpa2", WIFI_SECURITY_WPA, "wpa2-passphrase"), &out)) << out;
            EXPECT_NE(std::string::npos, out.find("[WiFi API]wpa_encryption: wpa connected success\n")) << out;
            EXPECT_EQ(std::string::npos, out.find("time out")) << out;
            EXPECT_EQ(1, sim::count(SIOCGIWAP, "wlan0")) << "associated at the first poll";

            std::vector<sim::Request> sets = sim::set_requests();
            EXPECT_EQ(5, testsupport::essid_road_clearing_end(sets)) << "ESSID off, then slots 1 to 4 removed";
            EXPECT_EQ(5u, sets.size()) << "the supplicant road sends no other wireless setting";
            EXPECT_EQ(rejoins, iface_->essid_rejoins) << "cleared before the interface came up again";
            EXPECT_EQ("", iface_->essid);
            EXPECT_EQ(0, iface_->essid_flags);
            for (const std::string &k : iface_->keys) {
                EXPECT_EQ("", k);
            }
            EXPECT_FALSE(iface_->restricted);
        }
    }
}

// An interface that refuses the clearing (no wireless extensions there, or
// access point mode) gets the same disconnect: same result, same output,
// nothing on standard error, the interface up again.
TEST_F(Connect, RefusedClearingChangesNothingInTheDisconnect) {
    struct Run {
        int result;
        std::string out, err;
    };
    auto disconnect = [] {
        sim::clear_requests();
        testsupport::Capture cap;
        Run r;
        r.result = wifi_disconnect();
        cap.stop();
        r.out = cap.out();
        r.err = cap.err();
        return r;
    };
    const Run accepted = disconnect();
    for (unsigned long req : {SIOCSIWESSID, SIOCSIWENCODE}) {
        iface_->refuse(req, EOPNOTSUPP);
    }
    const Run refused = disconnect();
    EXPECT_EQ(0, accepted.result);
    EXPECT_EQ(accepted.result, refused.result);
    EXPECT_EQ(accepted.out, refused.out);
    EXPECT_EQ("", refused.err);
    const std::vector<sim::Request> sets = sim::set_requests();
    EXPECT_EQ(5, testsupport::essid_road_clearing_end(sets)) << "every request tried";
    for (const sim::Request &r : sets) {
        EXPECT_EQ(EOPNOTSUPP, r.err);
    }
    EXPECT_NE(std::string::npos, testsupport::sh_out("ip -o link show dev wlan0").find(",UP"));
}

// Names that the ESSID command would take as a keyword or an escape reach
// the driver as they are, and the network of that name is joined.
TEST_F(Connect, NamesReachTheDriverLiterally) {
    const std::string names[] = {"any", "On", "--", "a\\x41b", std::string(32, '\\')};
    for (const std::string &n : names) {
        SCOPED_TRACE(n);
        sim::reset();
        iface_ = &sim::add("wlan0");
        add_open_ap(n);
        std::string out;
        EXPECT_EQ(0, connect(network(n, WIFI_SECURITY_UNKNOWN, ""), &out)) << out;
        const sim::Request *essid = sim::last_set(SIOCSIWESSID, "wlan0");
        ASSERT_NE(nullptr, essid);
        EXPECT_EQ(n, essid->data);
        EXPECT_EQ(1, essid->flags()) << "a named network, not off/any";
    }
}

} // namespace
