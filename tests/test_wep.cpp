// SPDX-License-Identifier: GPL-2.0-or-later
// WEP networks: the key checks and the four key slots that reach the
// driver through the wireless configuration command, before the ESSID; and
// what a WEP join leaves in the driver, cleared by the next connect.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

using testsupport::network;

namespace {

// The join's own requests of one kind: those after the clearing of the
// ESSID road that every connect sends first.
std::vector<sim::Request> sets_of(unsigned long request) { return testsupport::sets_after_clearing(request); }

class Wep : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        iface_ = &sim::add("wlan0");
        testsupport::use_standins();
    }
    void TearDown() override { sim::reset(); }

    int connect(const T_WIFI_INFO &w, std::string *out) {
        sim::clear_requests();
        testsupport::Capture cap;
        int r = wifi_connect_ap(&w);
        *out = cap.out();
        return r;
    }

    sim::Iface *iface_ = nullptr;
};

TEST_F(Wep, KeyFormsReachAllFourSlotsThenTheEssid) {
    struct Case {
        const char *what;
        std::string key;
        T_WIFI_SECURITY mode;
        std::string bytes; // what the slots must hold
    };
    const Case cases[] = {
        {"10 hex digits, upper case, open", "0A1B2C3D4E", WIFI_SECURITY_WEP_PSK, std::string("\x0a\x1b\x2c\x3d\x4e", 5)},
        {"5 characters, shared key", "k3y!5", WIFI_SECURITY_WEP_SHARED, "k3y!5"},
        {"13 characters, open", "thirteen-char", WIFI_SECURITY_WEP_PSK, "thirteen-char"},
        {"26 hex digits, shared key", "00112233445566778899AaBbCc", WIFI_SECURITY_WEP_SHARED,
         std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc", 13)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        iface_ = &sim::add("wlan0");
        sim::AccessPoint ap;
        ap.essid = "wep-net";
        ap.channel = 3;
        ap.security = sim::Security::Wep;
        ap.wep_key = c.bytes;
        ap.shared_key = c.mode == WIFI_SECURITY_WEP_SHARED;
        iface_->aps.push_back(ap);

        std::string out;
        EXPECT_EQ(0, connect(network("wep-net", c.mode, c.key), &out)) << out;
        EXPECT_NE(std::string::npos, out.find("[WiFi] WEP successful...\n")) << out;
        EXPECT_NE(std::string::npos, out.find("connection successful!\n")) << out;

        std::vector<sim::Request> keys = sets_of(SIOCSIWENCODE);
        ASSERT_EQ(4u, keys.size());
        const int want_mode = c.mode == WIFI_SECURITY_WEP_SHARED ? IW_ENCODE_RESTRICTED : IW_ENCODE_OPEN;
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(i + 1, keys[i].flags() & IW_ENCODE_INDEX) << "slots 1 to 4 in order";
            EXPECT_EQ(want_mode, keys[i].flags() & (IW_ENCODE_OPEN | IW_ENCODE_RESTRICTED));
            EXPECT_EQ(c.bytes, keys[i].data);
            EXPECT_EQ(c.bytes, iface_->keys[i]);
        }
        // The keys come before the ESSID.
        const std::vector<sim::Request> &all = sim::requests();
        size_t last_key = 0, essid_at = 0;
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i].is_set && all[i].request == SIOCSIWENCODE) {
                last_key = i;
            }
            if (all[i].is_set && all[i].request == SIOCSIWESSID) {
                essid_at = i;
            }
        }
        EXPECT_GT(essid_at, last_key);
        EXPECT_EQ("wep-net", iface_->essid);
    }
}

// The key command's open/restricted word does not choose the authentication
// on cfg80211 drivers (the kernel tries open system, then shared key): both
// modes join either kind of WEP network with the right key, an open-system
// network associates even with a wrong key (only traffic would fail), and a
// shared-key network never does with a wrong key. The word still reaches
// the driver as the mode asks.
TEST_F(Wep, TheKeyModeDoesNotChooseTheAuthentication) {
    const std::string right = "abcde", wrong = "zzzzz";
    struct Case {
        const char *what;
        T_WIFI_SECURITY mode;
        bool shared_ap;
        std::string key;
        int expected;
    };
    const Case cases[] = {
        {"open word, shared-key network, right key", WIFI_SECURITY_WEP_PSK, true, right, 0},
        {"restricted word, open-system network, right key", WIFI_SECURITY_WEP_SHARED, false, right, 0},
        {"open word, open-system network, wrong key", WIFI_SECURITY_WEP_PSK, false, wrong, 0},
        {"open word, shared-key network, wrong key", WIFI_SECURITY_WEP_PSK, true, wrong, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        iface_ = &sim::add("wlan0");
        sim::AccessPoint ap;
        ap.essid = "wep-net";
        ap.security = sim::Security::Wep;
        ap.wep_key = right;
        ap.shared_key = c.shared_ap;
        iface_->aps.push_back(ap);

        std::string out;
        EXPECT_EQ(c.expected, connect(network("wep-net", c.mode, c.key), &out)) << out;
        const char *verdict = c.expected == 0 ? "connection successful!\n" : "wifi_connect_ap: connect ap(wep-net) fail!\n";
        EXPECT_NE(std::string::npos, out.find(verdict)) << out;
        std::vector<sim::Request> keys = sets_of(SIOCSIWENCODE);
        ASSERT_EQ(4u, keys.size());
        const int word = c.mode == WIFI_SECURITY_WEP_SHARED ? IW_ENCODE_RESTRICTED : IW_ENCODE_OPEN;
        for (const sim::Request &k : keys) {
            EXPECT_EQ(word, k.flags() & (IW_ENCODE_OPEN | IW_ENCODE_RESTRICTED));
            EXPECT_EQ(c.key, k.data);
        }
    }
}

// A refused key: nothing reaches the driver, no ESSID is set.
TEST_F(Wep, RefusedKeysReachNoSlot) {
    const std::string hex_msg = "[WiFi]Error: HEX characters is invalid.(HEX is 0-9, a-f, A-F)\n";
    const std::string len_msg = "[WiFi]Error: Key Length error\n";
    struct Case {
        std::string key;
        T_WIFI_SECURITY mode;
        std::string message;
    };
    const Case cases[] = {
        {"0a1b2c3d4g", WIFI_SECURITY_WEP_PSK, hex_msg},                    // a letter after f
        {"plain-text-thirteen", WIFI_SECURITY_WEP_SHARED, len_msg},        // 19 characters
        {"ten-chars!", WIFI_SECURITY_WEP_PSK, hex_msg},                    // 10 is always hexadecimal
        {"abcdefgh", WIFI_SECURITY_WEP_SHARED, len_msg},
        {"", WIFI_SECURITY_WEP_PSK, len_msg},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        std::string out;
        EXPECT_EQ(-1, connect(network("wep-net", c.mode, c.key), &out));
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
        EXPECT_TRUE(sets_of(SIOCSIWENCODE).empty());
        EXPECT_TRUE(sets_of(SIOCSIWESSID).empty());
        EXPECT_EQ(std::string::npos, out.find("WEP successful")) << out;
    }
}

TEST_F(Wep, RefusedThirdSlotKeepsTheFirstTwo) {
    // The clearing of the ESSID road sends the first four key requests.
    iface_->refuse(SIOCSIWENCODE, EINVAL, 4 + 3);
    std::string out;
    EXPECT_EQ(-1, connect(network("wep-net", WIFI_SECURITY_WEP_PSK, "0a1b2c3d4e"), &out));
    EXPECT_NE(std::string::npos, out.find("[WiFi]Error: store WEP key fail!\n")) << out;
    const std::string key("\x0a\x1b\x2c\x3d\x4e", 5);
    EXPECT_EQ(key, iface_->keys[0]);
    EXPECT_EQ(key, iface_->keys[1]);
    EXPECT_EQ("", iface_->keys[2]);
    EXPECT_EQ("", iface_->keys[3]);
    EXPECT_EQ(3u, sets_of(SIOCSIWENCODE).size()) << "no slot after the refused one";
    EXPECT_TRUE(sets_of(SIOCSIWESSID).empty());
}

} // namespace
