// SPDX-License-Identifier: GPL-2.0-or-later
// wifi_scan_ex against the simulated driver: the entries of the captured
// real scan of the station layout, entries of described access points with
// the elements newer access points send, the order (strongest first, no
// cap) beside wifi_scan's strongest 63, the list's ownership and the
// failures, which are wifi_scan's.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using testsupport::Capture;

namespace {

std::string mac_text(const T_WIFI_INFO &r) {
    char b[18];
    const unsigned char *m = reinterpret_cast<const unsigned char *>(r.ap_mac_addr);
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

std::string bssid(int n) {
    char b[18];
    snprintf(b, sizeof b, "02:00:00:00:%02x:%02x", n / 256, n % 256);
    return b;
}

std::string hex(const std::string &text) {
    std::string out, digits;
    for (char c : text) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

bool all_zero(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

class ScanEntries : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        wlan0_ = &sim::add("wlan0");
        ASSERT_EQ(testsupport::sh("ip link set wlan0 up"), 0);
        strcpy(g_wifi_dev, "wlan0");
    }
    void TearDown() override { sim::reset(); }

    int scan_ex() {
        list_ = reinterpret_cast<T_WIFI_SCAN_ENTRY *>(&list_); // must be overwritten
        n_ = 12345;
        return wifi_scan_ex(&list_, &n_);
    }

    sim::Iface *wlan0_ = nullptr;
    T_WIFI_SCAN_ENTRY *list_ = nullptr;
    int n_ = 0;
};

constexpr unsigned PSK = WIFI_AKM_PSK, SAE = WIFI_AKM_SAE;
constexpr unsigned CCMP = WIFI_CIPHER_CCMP, TKIP = WIFI_CIPHER_TKIP, WEP = WIFI_CIPHER_WEP;

struct WantEntry {
    const char *bssid;
    int freq_mhz;
    unsigned akm, pairwise, group;
    int pmf, hidden, age_ms;
    unsigned standards;
    int wps;
    T_WIFI_SECURITY join;
};

struct EntryCapture {
    const char *state; // scan-<state>.bin
    std::vector<WantEntry> cells;
};

void PrintTo(const EntryCapture &c, std::ostream *os) { *os << c.state; }

constexpr unsigned EAP = WIFI_AKM_8021X, EAP256 = WIFI_AKM_8021X_SHA256, N = WIFI_STD_N;

// The station layout of the real-radio suite, as the real kernel's Wireless
// Extensions gave it: every cell at -30 dBm, so strongest first keeps the
// radio's order. The hidden cell was last heard some 7.5 s before the read
// (from its beacons only), the others some tens of ms. "enterprise" is the
// later layout, with WPS on hwsim-open and the 802.1X access points
// (hwsim-eap3 with 802.11n).
const EntryCapture kEntryCaptures[] = {
    {"wpa3",
     {
         {"02:00:00:00:01:00", 2412, 0, 0, 0, 0, 0, 48, 0, 0, WIFI_SECURITY_OPEN},
         {"02:00:00:00:08:00", 2417, PSK | SAE, CCMP, CCMP, 1, 0, 48, 0, 0, WIFI_SECURITY_WPA2_WPA3},
         {"02:00:00:00:04:00", 2422, 0, WEP, WEP, 0, 0, 48, 0, 0, WIFI_SECURITY_WEP_PSK},
         {"02:00:00:00:07:00", 2427, SAE, CCMP, CCMP, 2, 0, 48, 0, 0, WIFI_SECURITY_WPA3},
         {"02:00:00:00:02:00", 2437, PSK, CCMP, CCMP, 0, 0, 48, 0, 0, WIFI_SECURITY_WPA},
         {"02:00:00:00:05:00", 2447, 0, WEP, WEP, 0, 0, 48, 0, 0, WIFI_SECURITY_WEP_PSK},
         {"02:00:00:00:06:00", 2452, PSK, CCMP, CCMP, 0, 1, 7472, 0, 0, WIFI_SECURITY_WPA},
         {"02:00:00:00:03:00", 2462, PSK, TKIP, TKIP, 0, 0, 48, 0, 0, WIFI_SECURITY_WPA},
     }},
    {"enterprise",
     {
         {"02:00:00:00:01:00", 2412, 0, 0, 0, 0, 0, 40, 0, 1, WIFI_SECURITY_OPEN},
         {"02:00:00:00:08:00", 2417, PSK | SAE, CCMP, CCMP, 1, 0, 40, 0, 0, WIFI_SECURITY_WPA2_WPA3},
         {"02:00:00:00:04:00", 2422, 0, WEP, WEP, 0, 0, 36, 0, 0, WIFI_SECURITY_WEP_PSK},
         {"02:00:00:00:07:00", 2427, SAE, CCMP, CCMP, 2, 0, 36, 0, 0, WIFI_SECURITY_WPA3},
         {"02:00:00:00:09:00", 2432, EAP, CCMP, CCMP, 0, 0, 36, 0, 0, WIFI_SECURITY_ENTERPRISE},
         {"02:00:00:00:02:00", 2437, PSK, CCMP, CCMP, 0, 0, 36, 0, 0, WIFI_SECURITY_WPA},
         {"02:00:00:00:0a:00", 2442, EAP256, CCMP, CCMP, 2, 0, 36, N, 0, WIFI_SECURITY_ENTERPRISE},
         {"02:00:00:00:05:00", 2447, 0, WEP, WEP, 0, 0, 36, 0, 0, WIFI_SECURITY_WEP_PSK},
         {"02:00:00:00:06:00", 2452, PSK, CCMP, CCMP, 0, 1, 7472, 0, 0, WIFI_SECURITY_WPA},
         {"02:00:00:00:03:00", 2462, PSK, TKIP, TKIP, 0, 0, 36, 0, 0, WIFI_SECURITY_WPA},
     }},
};

class EntryFixture : public ScanEntries, public ::testing::WithParamInterface<EntryCapture> {};

TEST_P(EntryFixture, EntriesOfTheRealKernelsBuffer) {
    const EntryCapture &want = GetParam();
    const int n = static_cast<int>(want.cells.size());
    ASSERT_TRUE(sim::load_scan_fixture("wlan0", want.state));
    Capture cap;
    ASSERT_EQ(scan_ex(), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    ASSERT_EQ(n_, n);
    std::vector<T_WIFI_INFO> records(want.cells.size());
    for (int i = 0; i < n; i++) {
        records[i] = list_[i].info;
    }
    for (int i = 0; i < n; i++) {
        const WantEntry &w = want.cells[i];
        const T_WIFI_SCAN_ENTRY &e = list_[i];
        SCOPED_TRACE(w.bssid);
        EXPECT_EQ(mac_text(e.info), w.bssid);
        EXPECT_EQ(e.freq_mhz, w.freq_mhz);
        EXPECT_EQ(e.akm, w.akm);
        EXPECT_EQ(e.pairwise, w.pairwise);
        EXPECT_EQ(e.group, w.group);
        EXPECT_EQ(e.pmf, w.pmf);
        EXPECT_EQ(e.width_mhz, 20); // hw_mode=g, 802.11n at 20 MHz at most
        EXPECT_EQ(e.standards, w.standards);
        EXPECT_EQ(e.wps, w.wps);
        EXPECT_EQ(e.hidden, w.hidden);
        EXPECT_EQ(e.age_ms, w.age_ms);
        EXPECT_EQ(e.join_security, w.join);
        EXPECT_TRUE(all_zero(e.reserved, sizeof e.reserved));
    }

    T_WIFI_INFO *plain = nullptr;
    int count = 0;
    ASSERT_EQ(wifi_scan(&plain, &count), 0);
    ASSERT_EQ(count, n);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(memcmp(&plain[i], &records[i], sizeof(T_WIFI_INFO)), 0) << want.cells[i].bssid;
    }
}

INSTANTIATE_TEST_SUITE_P(Captures, EntryFixture, ::testing::ValuesIn(kEntryCaptures),
                         [](const ::testing::TestParamInfo<EntryCapture> &info) { return std::string(info.param.state); });

// Described access points with what newer ones announce, through both
// element styles of the stream: one element event (cfg80211), and the
// "wpa_ie="/"rsn_ie=" texts of older drivers with only a channel event.
TEST_F(ScanEntries, EntriesOfDescribedAccessPoints) {
    const std::string ht40 = hex("2d 1a 6e01 03 ffff0000000000000000000000000000 0000 00000000 00") +
                             hex("3d 16 24 05 0000 0000 00000000000000000000000000000000");
    const std::string vht80 = hex("bf 0c 32008003 faff0000 faff0000 c0 05 01 2a 00 fcff");
    const std::string he = hex("ff 1a 23 01 0820000000 0000000000 fafffaff 00000000000000000000");
    const std::string wps = hex("dd 0e 0050f204 104a0001 10 10440001 02");
    const std::string eap_sha256 = hex("30 14 0100 000fac04 0100 000fac04 0100 000fac05 c000");

    std::vector<sim::AccessPoint> aps(4);
    aps[0].bssid = bssid(1);
    aps[0].essid = "ax-80";
    aps[0].channel = 36;
    aps[0].security = sim::Security::Wpa2Psk;
    aps[0].extra_ies = ht40 + vht80 + he + wps;
    aps[0].qual.level = 256 - 60;
    aps[0].custom = {"tsf=0000000000000000", " Last beacon: 1234ms ago"};
    // WPA3-Enterprise: the RSN element in place of the one of its security.
    aps[1].bssid = bssid(2);
    aps[1].essid = "office";
    aps[1].channel = 11;
    aps[1].encode_flags = IW_ENCODE_ENABLED | IW_ENCODE_NOKEY;
    aps[1].extra_ies = eap_sha256;
    aps[1].qual.level = 256 - 40;
    // Driver texts, a channel event only, no age text.
    aps[2].bssid = bssid(3);
    aps[2].essid = "old-driver";
    aps[2].channel = 6;
    aps[2].security = sim::Security::WpaWpa2Psk;
    aps[2].ie_style = sim::IeStyle::CustomText;
    aps[2].freq_events = sim::FreqEvents::ChannelOnly;
    aps[2].custom = {};
    aps[2].qual.level = 256 - 50;
    // Hidden, open.
    aps[3].bssid = bssid(4);
    aps[3].hidden = true;
    aps[3].channel = 1;
    aps[3].qual.level = 256 - 70;
    wlan0_->aps = aps;

    ASSERT_EQ(scan_ex(), 0);
    ASSERT_EQ(n_, 4);
    // Strongest first: office (-40), old-driver (-50), ax-80 (-60), hidden (-70).
    const T_WIFI_SCAN_ENTRY &office = list_[0], &old = list_[1], &ax = list_[2], &hid = list_[3];
    EXPECT_STREQ(office.info.ssid, "office");
    EXPECT_EQ(office.akm, WIFI_AKM_8021X_SHA256);
    EXPECT_EQ(office.pmf, 2);
    EXPECT_EQ(office.join_security, WIFI_SECURITY_ENTERPRISE);
    EXPECT_EQ(office.info.security_mode, WIFI_SECURITY_UNKNOWN); // as wifi_scan has it for 802.1X-SHA256
    EXPECT_EQ(office.freq_mhz, 2462);

    EXPECT_STREQ(old.info.ssid, "old-driver");
    EXPECT_EQ(old.freq_mhz, 2437); // from the channel, by the driver's frequency list
    EXPECT_EQ(old.akm, PSK);
    EXPECT_EQ(old.pairwise, CCMP | TKIP);
    EXPECT_EQ(old.group, TKIP);
    EXPECT_EQ(old.age_ms, 0); // the driver gives no age
    EXPECT_EQ(old.join_security, WIFI_SECURITY_WPA);

    EXPECT_STREQ(ax.info.ssid, "ax-80");
    EXPECT_EQ(ax.freq_mhz, 5180);
    EXPECT_EQ(ax.width_mhz, 80);
    EXPECT_EQ(ax.standards, WIFI_STD_N | WIFI_STD_AC | WIFI_STD_AX);
    EXPECT_EQ(ax.wps, 1);
    EXPECT_EQ(ax.age_ms, 1234);
    EXPECT_EQ(ax.join_security, WIFI_SECURITY_WPA);

    EXPECT_STREQ(hid.info.ssid, "");
    EXPECT_EQ(hid.hidden, 1);
    EXPECT_EQ(hid.join_security, WIFI_SECURITY_OPEN);
    EXPECT_EQ(hid.width_mhz, 20);
}

// More access points than wifi_scan's 63: wifi_scan_ex has them all,
// strongest first (equals in the radio's order, unknown signal last);
// wifi_scan keeps the strongest 63 in the radio's order.
TEST_F(ScanEntries, EveryAccessPointStrongestFirstAndTheStrongest63ForWifiScan) {
    const int kAps = 80;
    std::vector<int> dbm(kAps + 1);
    for (int i = 1; i <= kAps; i++) {
        sim::AccessPoint ap;
        ap.bssid = bssid(i);
        ap.essid = "ap-" + std::to_string(i);
        // Levels spread over the list, some equal: -40 - (i * 37 % 50).
        dbm[i] = -40 - (i * 37 % 50);
        ap.qual.level = static_cast<uint8_t>(256 + dbm[i]);
        if (i == 2) {
            ap.qual.updated = IW_QUAL_DBM | IW_QUAL_LEVEL_INVALID; // no level known
            dbm[i] = 0;
        }
        wlan0_->aps.push_back(ap);
    }
    ASSERT_EQ(scan_ex(), 0);
    ASSERT_EQ(n_, kAps);

    // The expected order: by level, equals by position, unknown last.
    std::vector<int> order;
    for (int i = 1; i <= kAps; i++) {
        order.push_back(i);
    }
    auto key = [&](int i) { return dbm[i] == 0 ? -1000 : dbm[i]; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) > key(b); });
    for (int k = 0; k < kAps; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::string(list_[k].info.ssid), "ap-" + std::to_string(order[k]));
        EXPECT_EQ(list_[k].info.signal_value, dbm[order[k]]);
    }

    std::vector<bool> kept(kAps + 1, false);
    for (int k = 0; k < 63; k++) {
        kept[order[k]] = true;
    }
    T_WIFI_INFO *plain = nullptr;
    int count = 0;
    ASSERT_EQ(wifi_scan(&plain, &count), 0);
    ASSERT_EQ(count, 63);
    int r = 0;
    for (int i = 1; i <= kAps; i++) {
        if (kept[i]) {
            EXPECT_EQ(std::string(plain[r++].ssid), "ap-" + std::to_string(i));
        }
    }
    static const T_WIFI_INFO zero = {};
    EXPECT_EQ(memcmp(&plain[63], &zero, sizeof zero), 0);
}

// The list is the library's own: the same block after a second scan, with
// the new scan's entries; a later wifi_scan replaces them too.
TEST_F(ScanEntries, EachScanReplacesTheList) {
    for (int i = 1; i <= 3; i++) {
        sim::AccessPoint ap;
        ap.bssid = bssid(i);
        ap.essid = "first-" + std::to_string(i);
        wlan0_->aps.push_back(ap);
    }
    ASSERT_EQ(scan_ex(), 0);
    ASSERT_EQ(n_, 3);
    T_WIFI_SCAN_ENTRY *first = list_;

    wlan0_->aps.resize(1);
    wlan0_->aps[0].essid = "second";
    ASSERT_EQ(scan_ex(), 0);
    ASSERT_EQ(n_, 1);
    EXPECT_EQ(list_, first);
    EXPECT_STREQ(list_[0].info.ssid, "second");

    wlan0_->aps[0].essid = "third";
    T_WIFI_INFO *plain = nullptr;
    int count = 0;
    ASSERT_EQ(wifi_scan(&plain, &count), 0);
    EXPECT_STREQ(first[0].info.ssid, "third");
}

// The failures are wifi_scan's, with its messages and codes.
TEST_F(ScanEntries, FailuresAsWifiScan) {
    struct Case {
        const char *name;
        int trigger_errno, read_errno;
        int count;
    } cases[] = {
        {"nothing found", 0, 0, 0},
        {"trigger refused", EOPNOTSUPP, 0, -1},
        {"read refused", 0, EIO, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wlan0_->scan.trigger_errno = c.trigger_errno;
        wlan0_->scan.read_errno = c.read_errno;
        Capture cap_ex;
        EXPECT_EQ(scan_ex(), -1);
        cap_ex.stop();
        EXPECT_EQ(list_, nullptr);
        EXPECT_EQ(n_, c.count);

        T_WIFI_INFO *plain = reinterpret_cast<T_WIFI_INFO *>(&plain);
        int count = 12345;
        Capture cap;
        EXPECT_EQ(wifi_scan(&plain, &count), -1);
        cap.stop();
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(cap_ex.out(), cap.out());
        EXPECT_EQ(cap_ex.err(), cap.err());
    }
}

} // namespace
