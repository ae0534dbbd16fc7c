// SPDX-License-Identifier: GPL-2.0-or-later
// The element decoder of scan entries (elements.cpp, compiled into this
// suite): a table of raw element buffers against the entry fields they give
// (key management and cipher bits, protection, width, standards, WPS, a
// hidden name) and the security that joins the network. Each row runs the
// way both backends run an access point: the record's security from the
// privacy bit and iw_store_gen_ie, then elements_decode and elements_finish.
#include <gtest/gtest.h>

#include "wifi_api_internal.h"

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

T_WIFI_SCAN_ENTRY decode(const std::string &ies, bool privacy) {
    T_WIFI_SCAN_ENTRY e;
    memset(&e, 0, sizeof e);
    e.info.security_mode = privacy ? WIFI_SECURITY_WEP_PSK : WIFI_SECURITY_OPEN;
    const auto *b = reinterpret_cast<const unsigned char *>(ies.data());
    iw_store_gen_ie(&e.info, b, static_cast<int>(ies.size()));
    elements_decode(&e, b, ies.size());
    elements_finish(&e);
    return e;
}

// Security elements.
const std::string kRsnPsk = hex("30 14 0100 000fac04 0100 000fac04 0100 000fac02 0000");
const std::string kWpaPsk = hex("dd 16 0050f2 01 0100 0050f202 0100 0050f202 0100 0050f202");
// RSN with one pairwise suite (CCMP, group CCMP), the given key management
// suites (types, hexadecimal) and capabilities.
std::string rsn(const std::vector<const char *> &akms, const char *caps = "0000", const char *cipher = "04") {
    std::string body = "0100 000fac" + std::string(cipher) + " 0100 000fac" + cipher;
    char count[8];
    snprintf(count, sizeof count, " %02zx00", akms.size());
    body += count;
    for (const char *a : akms) {
        body += std::string(" 000fac") + a;
    }
    body += std::string(" ") + caps;
    std::string bytes = hex(body);
    return std::string(1, '\x30') + std::string(1, static_cast<char>(bytes.size())) + bytes;
}

// Elements of a hwsim beacon before the security ones (SSID, rates, DS).
const std::string kHead = hex("00 04 74657374 01 08 82848b960c121824 03 01 06");
// HT capabilities (26 bytes of body, as hostapd sends them).
const std::string kHtCap = hex("2d 1a 2c01 03 ffff0000000000000000000000000000 0000 00000000 00");
// HT operation: primary channel, then the byte with the secondary channel
// offset (bits 0-1) and the any-width bit (2).
std::string ht_oper(const char *info) { return hex(std::string("3d 16 06 ") + info + " 0000 0000 00000000000000000000000000000000"); }
const std::string kVhtCap = hex("bf 0c 32008003 faff0000 faff0000");
// VHT operation: width, centre segments 0 and 1, basic MCS set.
std::string vht_oper(const char *w_s0_s1) { return hex(std::string("c0 05 ") + w_s0_s1 + " fcff"); }
const std::string kHeCap = hex("ff 1a 23 01 0820000000 0000000000 fafffaff 00000000000000000000");
const std::string kEhtCap = hex("ff 08 6c 0000 00000000 00");
const std::string kWps = hex("dd 0e 0050f204 104a0001 10 10440001 02");

struct Want {
    unsigned akm, pairwise, group;
    int pmf, width;
    unsigned standards;
    int wps, hidden;
    T_WIFI_SECURITY join;
};

struct Row {
    const char *name;
    std::string ies;
    bool privacy;
    Want want;
};

constexpr unsigned PSK = WIFI_AKM_PSK, SAE = WIFI_AKM_SAE, EAP = WIFI_AKM_8021X;
constexpr unsigned CCMP = WIFI_CIPHER_CCMP, TKIP = WIFI_CIPHER_TKIP, WEP = WIFI_CIPHER_WEP;

std::vector<Row> rows() {
    return {
        // What the real cells of the virtual radios carry.
        {"open", kHead, false, {0, 0, 0, 0, 20, 0, 0, 0, WIFI_SECURITY_OPEN}},
        {"wep: privacy bit, no element", kHead, true, {0, WEP, WEP, 0, 20, 0, 0, 0, WIFI_SECURITY_WEP_PSK}},
        {"wpa2-psk", kHead + kRsnPsk, true, {PSK, CCMP, CCMP, 0, 20, 0, 0, 0, WIFI_SECURITY_WPA}},
        {"transition: psk, sae, mfp capable", kHead + rsn({"02", "08"}, "8000"), true,
         {PSK | SAE, CCMP, CCMP, 1, 20, 0, 0, 0, WIFI_SECURITY_WPA2_WPA3}},
        {"wpa3: sae, mfp required", kHead + rsn({"08"}, "c000"), true,
         {SAE, CCMP, CCMP, 2, 20, 0, 0, 0, WIFI_SECURITY_WPA3}},
        {"wpa element, tkip", kHead + kWpaPsk, true, {PSK, TKIP, TKIP, 0, 20, 0, 0, 0, WIFI_SECURITY_WPA}},
        {"wpa and rsn elements (mixed)",
         kHead + hex("30 18 0100 000fac02 0200 000fac04 000fac02 0100 000fac02 0000") +
             hex("dd 1a 0050f2 01 0100 0050f202 0200 0050f204 0050f202 0100 0050f202"),
         true, {PSK, CCMP | TKIP, TKIP, 0, 20, 0, 0, 0, WIFI_SECURITY_WPA}},
        // Key management: what each list joins as.
        {"802.1x", rsn({"01"}), true, {EAP, CCMP, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_ENTERPRISE}},
        {"802.1x-sha256, mfp required", rsn({"05"}, "c000"), true,
         {WIFI_AKM_8021X_SHA256, CCMP, CCMP, 2, 20, 0, 0, -1, WIFI_SECURITY_ENTERPRISE}},
        {"802.1x and ft-802.1x", rsn({"01", "03"}), true,
         {EAP | WIFI_AKM_FT_8021X, CCMP, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_ENTERPRISE}},
        {"psk beside 802.1x joins with the passphrase", rsn({"01", "02"}), true,
         {EAP | PSK, CCMP, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_WPA}},
        {"sae beside 802.1x", rsn({"08", "05"}, "c000"), true,
         {SAE | WIFI_AKM_8021X_SHA256, CCMP, CCMP, 2, 20, 0, 0, -1, WIFI_SECURITY_WPA3}},
        {"psk with protection required: only the transition block joins", rsn({"02"}, "c000"), true,
         {PSK, CCMP, CCMP, 2, 20, 0, 0, -1, WIFI_SECURITY_WPA2_WPA3}},
        {"ft-psk beside psk", rsn({"02", "04"}), true,
         {PSK | WIFI_AKM_FT_PSK, CCMP, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_WPA}},
        {"psk-sha256 alone", rsn({"06"}, "8000"), true,
         {WIFI_AKM_PSK_SHA256, CCMP, CCMP, 1, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"ft-sae alone", rsn({"09"}, "c000"), true, {WIFI_AKM_FT_SAE, CCMP, CCMP, 2, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"sae with extended key, and its ft form", rsn({"18", "19"}, "c000"), true,
         {WIFI_AKM_SAE_EXT, CCMP, CCMP, 2, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"suite b 192, gcmp-256", rsn({"0c"}, "c000", "09"), true,
         {WIFI_AKM_SUITE_B_192, WIFI_CIPHER_GCMP_256, WIFI_CIPHER_GCMP_256, 2, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"owe", rsn({"12"}, "c000"), true, {WIFI_AKM_OWE, CCMP, CCMP, 2, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"psk over gcmp only", rsn({"02"}, "0000", "08"), true,
         {PSK, WIFI_CIPHER_GCMP, WIFI_CIPHER_GCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"ccmp-256", rsn({"02"}, "0000", "0a"), true,
         {PSK, WIFI_CIPHER_CCMP_256, WIFI_CIPHER_CCMP_256, 0, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"suites of another organisation count as none", hex("30 14 0100 000fac04 0100 0050f204 0100 0050f202 0000"),
         true, {0, 0, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"empty key management list", hex("30 0e 0100 000fac04 0100 000fac04 0000"), true,
         {0, CCMP, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        // An element that stops early: the standard's defaults for what is
        // missing; a list that runs past the element ends the reading.
        {"rsn version only: ccmp, ccmp, 802.1x", hex("30 02 0100"), true,
         {EAP, CCMP, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_ENTERPRISE}},
        {"rsn ends after a tkip group", hex("30 06 0100 000fac02"), true,
         {EAP, CCMP, TKIP, 0, 20, 0, 0, -1, WIFI_SECURITY_ENTERPRISE}},
        {"wpa element version only: tkip, tkip, 802.1x", hex("dd 06 0050f201 0100"), true,
         {EAP, TKIP, TKIP, 0, 20, 0, 0, -1, WIFI_SECURITY_ENTERPRISE}},
        {"rsn without capabilities", hex("30 12 0100 000fac04 0100 000fac04 0100 000fac02"), true,
         {PSK, CCMP, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_WPA}},
        {"pairwise count past the element", hex("30 0c 0100 000fac04 0200 000fac04"), true,
         {0, 0, CCMP, 0, 20, 0, 0, -1, WIFI_SECURITY_UNKNOWN}},
        {"rsn too short for a version", hex("30 01 01"), true, {0, WEP, WEP, 0, 20, 0, 0, -1, WIFI_SECURITY_WEP_PSK}},
        // Width and standards.
        {"ht, 20 MHz", kHtCap + ht_oper("00"), false, {0, 0, 0, 0, 20, WIFI_STD_N, 0, -1, WIFI_SECURITY_OPEN}},
        {"ht40 above", kHtCap + ht_oper("05"), false, {0, 0, 0, 0, 40, WIFI_STD_N, 0, -1, WIFI_SECURITY_OPEN}},
        {"ht40 below", ht_oper("07"), false, {0, 0, 0, 0, 40, WIFI_STD_N, 0, -1, WIFI_SECURITY_OPEN}},
        {"ht: offset without the any-width bit", ht_oper("01"), false,
         {0, 0, 0, 0, 20, WIFI_STD_N, 0, -1, WIFI_SECURITY_OPEN}},
        {"ht: any width with no offset", ht_oper("04"), false, {0, 0, 0, 0, 20, WIFI_STD_N, 0, -1, WIFI_SECURITY_OPEN}},
        {"ht capabilities alone", kHtCap, false, {0, 0, 0, 0, 20, WIFI_STD_N, 0, -1, WIFI_SECURITY_OPEN}},
        {"vht 80", kHtCap + ht_oper("05") + kVhtCap + vht_oper("01 2a 00"), false,
         {0, 0, 0, 0, 80, WIFI_STD_N | WIFI_STD_AC, 0, -1, WIFI_SECURITY_OPEN}},
        {"vht 160 (segment 1 eight channels away)", vht_oper("01 2a 32"), false,
         {0, 0, 0, 0, 160, WIFI_STD_AC, 0, -1, WIFI_SECURITY_OPEN}},
        {"vht 80+80 (segments far apart)", vht_oper("01 2a 9b"), false,
         {0, 0, 0, 0, 160, WIFI_STD_AC, 0, -1, WIFI_SECURITY_OPEN}},
        {"vht 80 (segment 1 four channels away)", vht_oper("01 2a 2e"), false,
         {0, 0, 0, 0, 80, WIFI_STD_AC, 0, -1, WIFI_SECURITY_OPEN}},
        {"vht old-style 160", vht_oper("02 32 00"), false, {0, 0, 0, 0, 160, WIFI_STD_AC, 0, -1, WIFI_SECURITY_OPEN}},
        {"vht 20/40 leaves ht's 40", ht_oper("05") + vht_oper("00 00 00"), false,
         {0, 0, 0, 0, 40, WIFI_STD_N | WIFI_STD_AC, 0, -1, WIFI_SECURITY_OPEN}},
        {"vht operation too short", hex("c0 02 0100"), false, {0, 0, 0, 0, 20, WIFI_STD_AC, 0, -1, WIFI_SECURITY_OPEN}},
        {"he capabilities", kHeCap, false, {0, 0, 0, 0, 20, WIFI_STD_AX, 0, -1, WIFI_SECURITY_OPEN}},
        {"he operation, 6 GHz information 160", hex("ff 0c 24 000002 00 fcff 05 03 0f 17 00"), false,
         {0, 0, 0, 0, 160, WIFI_STD_AX, 0, -1, WIFI_SECURITY_OPEN}},
        {"he operation, vht information 80", hex("ff 0a 24 004000 00 fcff 01 2a 00"), false,
         {0, 0, 0, 0, 80, WIFI_STD_AX, 0, -1, WIFI_SECURITY_OPEN}},
        {"he operation, vht, co-hosted and 6 GHz (40)", hex("ff 10 24 00c002 00 fcff 00 00 00 01 05 01 03 00 00"), false,
         {0, 0, 0, 0, 40, WIFI_STD_AX, 0, -1, WIFI_SECURITY_OPEN}},
        {"he operation cut before its 6 GHz information", hex("ff 09 24 000002 00 fcff 05 03"), false,
         {0, 0, 0, 0, 20, WIFI_STD_AX, 0, -1, WIFI_SECURITY_OPEN}},
        {"eht capabilities", kEhtCap, false, {0, 0, 0, 0, 20, WIFI_STD_BE, 0, -1, WIFI_SECURITY_OPEN}},
        {"eht operation 320", kHeCap + hex("ff 09 6a 01 00000000 04 1f 3f"), false,
         {0, 0, 0, 0, 320, WIFI_STD_AX | WIFI_STD_BE, 0, -1, WIFI_SECURITY_OPEN}},
        {"eht operation without its information", hex("ff 06 6a 00 00000000"), false,
         {0, 0, 0, 0, 20, WIFI_STD_BE, 0, -1, WIFI_SECURITY_OPEN}},
        {"extension element without an identifier", hex("ff 00"), false, {0, 0, 0, 0, 20, 0, 0, -1, WIFI_SECURITY_OPEN}},
        // WPS and other vendor elements.
        {"wps", kHead + kWps, false, {0, 0, 0, 0, 20, 0, 1, 0, WIFI_SECURITY_OPEN}},
        {"wmm is not wps", hex("dd 07 0050f2 02 00 01 00"), false, {0, 0, 0, 0, 20, 0, 0, -1, WIFI_SECURITY_OPEN}},
        {"type 4 of another organisation", hex("dd 05 001018 04 00"), false, {0, 0, 0, 0, 20, 0, 0, -1, WIFI_SECURITY_OPEN}},
        {"wps element cut by the buffer", hex("dd 0e 0050f204 1044"), false, {0, 0, 0, 0, 20, 0, 0, -1, WIFI_SECURITY_OPEN}},
        // Hidden names: the first SSID element decides.
        {"empty name", hex("00 00 03 01 06"), false, {0, 0, 0, 0, 20, 0, 0, 1, WIFI_SECURITY_OPEN}},
        {"name of zero bytes", hex("00 04 00000000"), false, {0, 0, 0, 0, 20, 0, 0, 1, WIFI_SECURITY_OPEN}},
        {"a name, then an empty ssid element", hex("00 01 41 00 00"), false, {0, 0, 0, 0, 20, 0, 0, 0, WIFI_SECURITY_OPEN}},
        // The walk: only whole elements are read; one cut by the buffer ends it.
        {"element cut by the buffer hides the bytes inside it", hex("00 30 3d 16 06 05"), false,
         {0, 0, 0, 0, 20, 0, 0, -1, WIFI_SECURITY_OPEN}},
        {"empty buffer", "", false, {0, 0, 0, 0, 20, 0, 0, -1, WIFI_SECURITY_OPEN}},
    };
}

TEST(Elements, EntryFieldsOfEachElementBuffer) {
    for (const Row &r : rows()) {
        SCOPED_TRACE(r.name);
        T_WIFI_SCAN_ENTRY e = decode(r.ies, r.privacy);
        EXPECT_EQ(e.akm, r.want.akm);
        EXPECT_EQ(e.pairwise, r.want.pairwise);
        EXPECT_EQ(e.group, r.want.group);
        EXPECT_EQ(e.pmf, r.want.pmf);
        EXPECT_EQ(e.width_mhz, r.want.width);
        EXPECT_EQ(e.standards, r.want.standards);
        EXPECT_EQ(e.wps, r.want.wps);
        // -1: no SSID element in the buffer, so no word on hiding.
        EXPECT_EQ(e.hidden, r.want.hidden < 0 ? 0 : r.want.hidden);
        EXPECT_EQ(e.join_security, r.want.join);
    }
}

// Several buffers of one access point (the driver-text style sends the WPA
// and RSN elements apart): their bits add up, the widest width and the
// strongest protection stay.
TEST(Elements, BuffersOfOneAccessPointAddUp) {
    T_WIFI_SCAN_ENTRY e;
    memset(&e, 0, sizeof e);
    e.info.security_mode = WIFI_SECURITY_WPA;
    const std::string parts[] = {kWpaPsk, rsn({"08"}, "c000"), rsn({"02"}, "8000"), vht_oper("01 2a 00"), ht_oper("05")};
    for (const std::string &p : parts) {
        elements_decode(&e, reinterpret_cast<const unsigned char *>(p.data()), p.size());
    }
    elements_finish(&e);
    EXPECT_EQ(e.akm, PSK | SAE);
    EXPECT_EQ(e.pairwise, TKIP | CCMP);
    EXPECT_EQ(e.group, TKIP | CCMP);
    EXPECT_EQ(e.pmf, 2);
    EXPECT_EQ(e.width_mhz, 80);
    EXPECT_EQ(e.join_security, WIFI_SECURITY_WPA2_WPA3);
}

// A driver that says shared-key WEP keeps it as the join value; a record of
// a mode no element gives (unknown) joins as nothing.
TEST(Elements, JoinSecurityWithoutElementsFollowsTheRecord) {
    struct Case {
        T_WIFI_SECURITY mode, join;
    } cases[] = {
        {WIFI_SECURITY_OPEN, WIFI_SECURITY_OPEN},
        {WIFI_SECURITY_WEP_PSK, WIFI_SECURITY_WEP_PSK},
        {WIFI_SECURITY_WEP_SHARED, WIFI_SECURITY_WEP_SHARED},
        {WIFI_SECURITY_UNKNOWN, WIFI_SECURITY_UNKNOWN},
    };
    for (const Case &c : cases) {
        T_WIFI_SCAN_ENTRY e;
        memset(&e, 0, sizeof e);
        e.info.security_mode = c.mode;
        elements_finish(&e);
        EXPECT_EQ(e.join_security, c.join) << c.mode;
    }
}

} // namespace
