// SPDX-License-Identifier: GPL-2.0-or-later
// Security of scanned access points from their WPA and RSN elements: a table
// of element buffers (raw IWEVGENIE payloads and "wpa_ie="/"rsn_ie=" driver
// texts) against the mode the scan reports. The element parser is internal,
// so every row goes through the real path: the simulated driver serves one
// scan cell per row, libiw decodes the stream and the library parses the
// elements. Before its element each cell's encoding event says WEP with
// shared key, a mode the parser never gives, so a row that must change
// nothing shows WIFI_SECURITY_WEP_SHARED.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// "30 02 01 00" -> bytes (spaces ignored).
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

std::string to_hex(const std::string &bytes, bool upper = false) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, upper ? "%02X" : "%02x", c);
        out += b;
    }
    return out;
}

std::string genie(const std::string &bytes) { return sim::point_event(IWEVGENIE, bytes); }
std::string text(const std::string &t) { return sim::point_event(IWEVCUSTOM, t); }

const std::string kRsnCcmpPsk = hex("30 14 0100 000fac04 0100 000fac04 0100 000fac02 0000");
const std::string kRsnSae = hex("30 14 0100 000fac04 0100 000fac04 0100 000fac08 0000");
const std::string kWpaPsk = hex("dd 16 0050f2 01 0100 0050f202 0100 0050f202 0100 0050f202");
const std::string kWmm = hex("dd 07 0050f2 02 00 01 00");

// The element buffers of the captured real cells (SSID element first).
const std::string kCellOpen = hex("000a687773696d2d6f70656e010882848b960c1218240301012a010432043048606c3b0251007f08"
                                  "0400400200000040");
const std::string kCellWep = hex("0009687773696d2d776570010882848b960c1218240301032a010432043048606c3b0251007f0804"
                                 "00400200000040");
const std::string kCellWpa2 = hex("000a687773696d2d77706132010882848b960c1218240301062a010432043048606c30140100000f"
                                  "ac040100000fac040100000fac0200003b0251007f080400400200000040");
const std::string kCellHidden = hex("0000010882848b960c1218240301090504010200002a010432043048606c30140100000fac040100"
                                    "000fac040100000fac0200003b0251007f080400400200000040");
const std::string kCellMixed = hex("000b687773696d2d6d69786564010882848b960c12182403010b2a010432043048606c3018010000"
                                   "0fac020200000fac04000fac020100000fac0200003b0251007f080400400200000040dd1a0050f2"
                                   "0101000050f20202000050f2040050f20201000050f202");

constexpr T_WIFI_SECURITY UNCHANGED = WIFI_SECURITY_WEP_SHARED;

struct Row {
    const char *name;
    std::string events; // the cell's element events
    T_WIFI_SECURITY expected;
};

std::vector<Row> rows() {
    return {
        // RSN elements cut short: a bare element still says WPA.
        {"rsn version only", genie(hex("30 02 0100")), WIFI_SECURITY_WPA},
        {"rsn ends after the group cipher", genie(hex("30 06 0100 000fac04")), WIFI_SECURITY_WPA},
        {"rsn ends inside the pairwise count", genie(hex("30 07 0100 000fac04 01")), WIFI_SECURITY_WPA},
        {"rsn too short for a version", genie(hex("30 01 01")), UNCHANGED},
        {"rsn ccmp, psk", genie(kRsnCcmpPsk), WIFI_SECURITY_WPA},
        {"rsn akm 802.1x", genie(hex("30 14 0100 000fac04 0100 000fac04 0100 000fac01 0000")), WIFI_SECURITY_WPA},
        {"rsn akm sae only", genie(kRsnSae), WIFI_SECURITY_WPA3},
        {"rsn akm ft-sae only", genie(hex("30 14 0100 000fac04 0100 000fac04 0100 000fac09 0000")),
         WIFI_SECURITY_WPA3},
        {"rsn akm sae with extended key only", genie(hex("30 14 0100 000fac04 0100 000fac04 0100 000fac18 0000")),
         WIFI_SECURITY_WPA3},
        {"rsn akm owe (18) only", genie(hex("30 14 0100 000fac04 0100 000fac04 0100 000fac12 0000")),
         WIFI_SECURITY_UNKNOWN},
        // The whole key management list decides, in whatever order: PSK
        // anywhere, then the SAE family, then 802.1X.
        {"akm psk then sae (transition)", genie(hex("30 18 0100 000fac04 0100 000fac04 0200 000fac02 000fac08 0000")),
         WIFI_SECURITY_WPA},
        {"akm sae then psk", genie(hex("30 18 0100 000fac04 0100 000fac04 0200 000fac08 000fac02 0000")),
         WIFI_SECURITY_WPA},
        {"akm psk then owe", genie(hex("30 18 0100 000fac04 0100 000fac04 0200 000fac02 000fac12 0000")),
         WIFI_SECURITY_WPA},
        {"akm 802.1x then sae", genie(hex("30 18 0100 000fac04 0100 000fac04 0200 000fac01 000fac08 0000")),
         WIFI_SECURITY_WPA3},
        {"akm sae then 802.1x", genie(hex("30 18 0100 000fac04 0100 000fac04 0200 000fac08 000fac01 0000")),
         WIFI_SECURITY_WPA3},
        {"akm 802.1x then owe", genie(hex("30 18 0100 000fac04 0100 000fac04 0200 000fac01 000fac12 0000")),
         WIFI_SECURITY_WPA},
        {"akm sae-ext, ft-sae, psk-sha256", genie(hex("30 1c 0100 000fac04 0100 000fac04 0300 000fac18 000fac09 000fac06 0000")),
         WIFI_SECURITY_WPA3},
        // As the virtual radios' hostapd sends them: WPA3-only with both
        // protected-management-frame bits, transition with the capable bit.
        {"wpa3-only, mfp required", genie(hex("30 14 0100 000fac04 0100 000fac04 0100 000fac08 c000")),
         WIFI_SECURITY_WPA3},
        {"transition, mfp capable", genie(hex("30 18 0100 000fac04 0100 000fac04 0200 000fac02 000fac08 8000")),
         WIFI_SECURITY_WPA},
        // A suite of another organisation is none of these, whatever its type.
        {"akm of the wpa oui, type psk, inside rsn", genie(hex("30 14 0100 000fac04 0100 000fac04 0100 0050f202 0000")),
         WIFI_SECURITY_UNKNOWN},
        {"akm sae then a vendor suite", genie(hex("30 18 0100 000fac04 0100 000fac04 0200 000fac08 00904c02 0000")),
         WIFI_SECURITY_WPA3},
        // An empty key management list leaves the pairwise suites deciding.
        {"akm count 0", genie(hex("30 0e 0100 000fac04 0100 000fac05 0000")), WIFI_SECURITY_WEP_PSK},
        // The key management list overrides the pairwise suites.
        {"pairwise wep-104, akm sae", genie(hex("30 14 0100 000fac04 0100 000fac05 0100 000fac08 0000")),
         WIFI_SECURITY_WPA3},
        // Without a key management list the last pairwise suite decides.
        {"pairwise wep-104, no akm count", genie(hex("30 0c 0100 000fac05 0100 000fac05")), WIFI_SECURITY_WEP_PSK},
        {"pairwise wep-40, no akm count", genie(hex("30 0c 0100 000fac01 0100 000fac01")), WIFI_SECURITY_WEP_PSK},
        {"pairwise tkip, no akm count", genie(hex("30 0c 0100 000fac02 0100 000fac02")), WIFI_SECURITY_WPA},
        {"pairwise 'use group' type 0", genie(hex("30 0c 0100 000fac04 0100 000fac00")), WIFI_SECURITY_UNKNOWN},
        {"pairwise type 6", genie(hex("30 0c 0100 000fac04 0100 000fac06")), WIFI_SECURITY_UNKNOWN},
        {"pairwise ccmp then wep-104", genie(hex("30 10 0100 000fac04 0200 000fac04 000fac05")),
         WIFI_SECURITY_WEP_PSK},
        {"pairwise suite with the wpa oui inside rsn", genie(hex("30 0c 0100 000fac04 0100 0050f204")),
         WIFI_SECURITY_UNKNOWN},
        // Counts that run past the element.
        {"pairwise count 3 with room for 2", genie(hex("30 10 0100 000fac04 0300 000fac04 000fac04")), UNCHANGED},
        {"akm count 2 with room for 1", genie(hex("30 12 0100 000fac04 0100 000fac05 0200 000fac02")),
         WIFI_SECURITY_WEP_PSK},
        // The length byte claims more than the buffer holds: read as far as
        // the buffer goes (the pairwise suite, then a cut key management list).
        {"length byte past the buffer", genie(hex("30 14 0100 000fac04 0100 000fac05 0100 000f")),
         WIFI_SECURITY_WEP_PSK},
        // An element that runs past the buffer ends the walk: the bytes inside
        // it are not taken for an element.
        {"ssid element past the buffer hiding rsn bytes", genie(hex("00 30 30 02 01 00")), UNCHANGED},
        {"one-byte buffer", genie(hex("30")), UNCHANGED},
        {"empty buffer", genie(""), UNCHANGED},
        // Vendor-specific elements: only 00:50:f2 type 1 is WPA.
        {"wpa psk", genie(kWpaPsk), WIFI_SECURITY_WPA},
        // The WPA element keeps its own rule: its last key management suite
        // decides, and only types 1 and 2 are WPA.
        {"wpa element, akm psk then type 8",
         genie(hex("dd 1a 0050f2 01 0100 0050f202 0100 0050f202 0200 0050f202 0050f208")), WIFI_SECURITY_UNKNOWN},
        {"wpa element too short for oui and type", genie(hex("dd 05 0050f2 01 01")), UNCHANGED},
        {"vendor 00:50:f2 type 2 (wmm)", genie(kWmm), UNCHANGED},
        {"vendor element of another oui", genie(hex("dd 08 001018 01 0100 0000")), UNCHANGED},
        // Every element of the buffer is read; WPA and RSN apply in order.
        {"ssid element first, then rsn", genie(hex("00 04 74657374") + kRsnCcmpPsk), WIFI_SECURITY_WPA},
        {"wmm element, then rsn", genie(kWmm + kRsnCcmpPsk), WIFI_SECURITY_WPA},
        {"rsn (sae) then wpa (psk)", genie(kRsnSae + kWpaPsk), WIFI_SECURITY_WPA},
        {"wpa (psk) then rsn (sae)", genie(kWpaPsk + kRsnSae), WIFI_SECURITY_WPA3},
        // Two element events of one access point: the later one decides.
        {"two element events", genie(kRsnCcmpPsk) + genie(kRsnSae), WIFI_SECURITY_WPA3},
        {"two element events, sae first", genie(kRsnSae) + genie(kRsnCcmpPsk), WIFI_SECURITY_WPA},
        // The captured real cells.
        {"real cell: open", genie(kCellOpen), UNCHANGED},
        {"real cell: wep", genie(kCellWep), UNCHANGED},
        {"real cell: wpa2", genie(kCellWpa2), WIFI_SECURITY_WPA},
        {"real cell: hidden wpa2", genie(kCellHidden), WIFI_SECURITY_WPA},
        {"real cell: wpa/wpa2 mixed", genie(kCellMixed), WIFI_SECURITY_WPA},
        // Driver texts: the hexadecimal after the prefix is the element.
        {"wpa_ie text", text("wpa_ie=" + to_hex(kWpaPsk)), WIFI_SECURITY_WPA},
        {"rsn_ie text in upper case", text("rsn_ie=" + to_hex(kRsnCcmpPsk, true)), WIFI_SECURITY_WPA},
        {"rsn_ie text decoded, not just matched", text("rsn_ie=" + to_hex(kRsnSae)), WIFI_SECURITY_WPA3},
        {"rsn_ie text with a trailing odd digit", text("rsn_ie=" + to_hex(kRsnCcmpPsk) + "3"), WIFI_SECURITY_WPA},
        {"wpa_ie= and one character", text("wpa_ie=3"), UNCHANGED},
        {"wpa_ie= and one byte", text("wpa_ie=30"), UNCHANGED},
        {"other driver text", text("xyz_ie=" + to_hex(kRsnCcmpPsk)), UNCHANGED},
    };
}

class SecurityElements : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        wlan0_ = &sim::add("wlan0");
        ASSERT_EQ(testsupport::sh("ip link set wlan0 up"), 0);
        strcpy(g_wifi_dev, "wlan0");
    }
    void TearDown() override { sim::reset(); }

    sim::Iface *wlan0_ = nullptr;
};

TEST_F(SecurityElements, ModeOfEachElementBuffer) {
    const std::vector<Row> table = rows();
    ASSERT_LE(table.size(), 63u);
    for (size_t i = 0; i < table.size(); i++) {
        sim::AccessPoint ap;
        char bssid[18];
        snprintf(bssid, sizeof bssid, "02:00:00:00:%02x:00", static_cast<unsigned>(i + 1) & 0xffu);
        ap.bssid = bssid;
        ap.essid = "row-" + std::to_string(i);
        ap.encode_flags = IW_ENCODE_ENABLED | IW_ENCODE_NOKEY | IW_ENCODE_RESTRICTED;
        ap.ie_style = sim::IeStyle::None;
        ap.custom = {};
        ap.extra_events = table[i].events;
        wlan0_->aps.push_back(ap);
    }

    T_WIFI_INFO *list = nullptr;
    int n = -1;
    ASSERT_EQ(wifi_scan(&list, &n), 0);
    ASSERT_EQ(n, static_cast<int>(table.size()));
    for (size_t i = 0; i < table.size(); i++) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(std::string(list[i].ssid), "row-" + std::to_string(i));
        EXPECT_EQ(list[i].security_mode, table[i].expected);
    }
}

// The sim's own driver-text style (elements sent as "wpa_ie="/"rsn_ie="
// texts instead of an element event) for each security of an access point.
TEST_F(SecurityElements, DriverTextStyleAccessPoints) {
    struct Case {
        sim::Security security;
        T_WIFI_SECURITY expected;
    } cases[] = {
        {sim::Security::Open, WIFI_SECURITY_OPEN},
        {sim::Security::Wep, WIFI_SECURITY_WEP_PSK},
        {sim::Security::WpaPsk, WIFI_SECURITY_WPA},
        {sim::Security::Wpa2Psk, WIFI_SECURITY_WPA},
        {sim::Security::WpaWpa2Psk, WIFI_SECURITY_WPA},
    };
    int i = 0;
    for (const Case &c : cases) {
        sim::AccessPoint ap;
        char bssid[18];
        snprintf(bssid, sizeof bssid, "02:00:00:00:%02x:00", ++i);
        ap.bssid = bssid;
        ap.security = c.security;
        ap.ie_style = sim::IeStyle::CustomText;
        wlan0_->aps.push_back(ap);
    }
    T_WIFI_INFO *list = nullptr;
    int n = -1;
    ASSERT_EQ(wifi_scan(&list, &n), 0);
    ASSERT_EQ(n, 5);
    for (int k = 0; k < n; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(list[k].security_mode, cases[k].expected);
    }
}

} // namespace
