// SPDX-License-Identifier: GPL-2.0-or-later
// The nl80211 message parsers on replies captured from the real kernel
// (tests/fixtures/hwsim-6.1/nl80211-*.bin, Linux 6.1, mac80211_hwsim, the
// e2e station layout) and on damaged copies of them, and the frequency to
// channel rule of the nl80211 records.
#include <gtest/gtest.h>

#include "nl80211_msg.h"
#include "wifi_api_internal.h"
#include "support/support.h"

#include <errno.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The generic netlink family number nl80211 had in the capture run (it is
// given out at boot; every captured message carries it).
constexpr int kFamily = 32;
// wlan0's interface index in the capture run.
constexpr uint32_t kIfindex = 2;

// A capture file: its bytes, kept in an aligned block as a received datagram.
struct Capture {
    std::vector<uint32_t> words;
    size_t size = 0;
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(words.data()); }
    // Offsets of the messages, walked by their own lengths.
    std::vector<size_t> messages() const {
        std::vector<size_t> out;
        size_t off = 0;
        while (off + sizeof(nlmsghdr) <= size) {
            nlmsghdr h;
            memcpy(&h, data() + off, sizeof h);
            out.push_back(off);
            off += NLMSG_ALIGN(h.nlmsg_len);
        }
        return out;
    }
};

Capture load(const std::string &name) {
    std::string bytes = testsupport::read_file(testsupport::fixture(name));
    Capture c;
    c.size = bytes.size();
    c.words.assign((bytes.size() + 3) / 4, 0);
    memcpy(c.words.data(), bytes.data(), bytes.size());
    return c;
}

std::string mac(const unsigned char *b) {
    char s[18];
    snprintf(s, sizeof s, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return s;
}

// The first SSID element of an element buffer, as bytes.
std::string ssid_element(const unsigned char *ies, size_t len) {
    if (len < 2 || ies[0] != 0 || ies[1] + 2u > len) {
        return "<no SSID element first>";
    }
    return std::string(reinterpret_cast<const char *>(ies + 2), ies[1]);
}

// The access points of the e2e station layout (e2e/guest/peers.sh), with
// the key management, pairwise cipher and join security of their entries.
struct Ap {
    const char *ssid; // "" for the hidden one, whose beacons carry no name
    uint32_t freq;
    bool privacy;
    unsigned akm, pairwise;
    T_WIFI_SECURITY join;
};
const std::map<std::string, Ap> kLayout = {
    {"02:00:00:00:01:00", {"hwsim-open", 2412, false, 0, 0, WIFI_SECURITY_OPEN}},
    {"02:00:00:00:02:00", {"hwsim-wpa2", 2437, true, WIFI_AKM_PSK, WIFI_CIPHER_CCMP, WIFI_SECURITY_WPA}},
    {"02:00:00:00:03:00", {"hwsim-wpa", 2462, true, WIFI_AKM_PSK, WIFI_CIPHER_TKIP, WIFI_SECURITY_WPA}},
    {"02:00:00:00:04:00", {"hwsim-wep", 2422, true, 0, WIFI_CIPHER_WEP, WIFI_SECURITY_WEP_PSK}},
    {"02:00:00:00:05:00", {"hwsim-wep-shared", 2447, true, 0, WIFI_CIPHER_WEP, WIFI_SECURITY_WEP_PSK}},
    {"02:00:00:00:06:00", {"", 2452, true, WIFI_AKM_PSK, WIFI_CIPHER_CCMP, WIFI_SECURITY_WPA}},
};

} // namespace

TEST(Nl80211Msg, InterfaceInEachState) {
    for (const char *state : {"unassociated", "associated"}) {
        SCOPED_TRACE(state);
        Capture c = load(std::string("nl80211-iface-") + state + ".bin");
        ASSERT_EQ(1u, c.messages().size());
        NlIface iface;
        ASSERT_TRUE(nl80211_parse_iface(c.data(), c.size, kFamily, &iface));
        EXPECT_EQ(kIfindex, iface.ifindex);
        EXPECT_STREQ("wlan0", iface.name);
        ASSERT_TRUE(iface.has_type);
        EXPECT_EQ(static_cast<uint32_t>(NL80211_IFTYPE_STATION), iface.iftype);
        // Not any other kind of message.
        NlBss bss;
        NlStation sta;
        uint32_t idx = 99;
        EXPECT_FALSE(nl80211_parse_bss(c.data(), c.size, kFamily, &bss));
        EXPECT_FALSE(nl80211_parse_station(c.data(), c.size, kFamily, &sta));
        EXPECT_EQ(NlScanEvent::Other, nl80211_parse_scan_event(c.data(), c.size, kFamily, &idx));
        // Another family's message of the same shape is not nl80211's.
        EXPECT_FALSE(nl80211_parse_iface(c.data(), c.size, kFamily + 1, &iface));
    }
}

// Every access point of the layout, once, with its address, frequency,
// signal, privacy bit and elements beginning with its SSID element; the one
// in use marked associated only in the associated dump.
TEST(Nl80211Msg, ScanDumpInEachState) {
    for (const char *state : {"unassociated", "associated"}) {
        SCOPED_TRACE(state);
        const bool associated = std::string(state) == "associated";
        Capture c = load(std::string("nl80211-scan-dump-") + state + ".bin");
        std::map<std::string, int> seen;
        for (size_t off : c.messages()) {
            NlBss bss;
            ASSERT_TRUE(nl80211_parse_bss(c.data() + off, c.size - off, kFamily, &bss)) << off;
            const std::string addr = mac(bss.bssid);
            SCOPED_TRACE(addr);
            auto it = kLayout.find(addr);
            ASSERT_NE(kLayout.end(), it);
            seen[addr]++;
            EXPECT_EQ(kIfindex, bss.ifindex);
            EXPECT_EQ(it->second.freq, bss.freq_mhz);
            ASSERT_TRUE(bss.has_signal);
            EXPECT_EQ(-3000, bss.signal_mbm) << "hwsim reports -30 dBm";
            EXPECT_EQ(it->second.privacy, (bss.capability & 0x0010) != 0);
            ASSERT_NE(nullptr, bss.ies);
            EXPECT_GE(bss.ies, c.data() + off);
            EXPECT_LE(bss.ies + bss.ies_len, c.data() + c.size);
            std::string name = ssid_element(bss.ies, bss.ies_len);
            if (it->second.ssid[0] == '\0') {
                EXPECT_EQ(std::string::npos, name.find_first_not_of('\0')) << "hidden: no name bytes";
            } else {
                EXPECT_EQ(it->second.ssid, name);
            }
            const bool in_use = associated && addr == "02:00:00:00:02:00";
            EXPECT_EQ(in_use, bss.has_status && bss.status == NL80211_BSS_STATUS_ASSOCIATED);
            // The age of the entry: the kernel keeps a BSS 30 s at most.
            ASSERT_TRUE(bss.has_seen_ms_ago);
            EXPECT_LT(bss.seen_ms_ago, 30000u);
            // The entry the nl80211 backend makes of these elements.
            T_WIFI_SCAN_ENTRY e;
            memset(&e, 0, sizeof e);
            e.info.security_mode = (bss.capability & 0x0010) != 0 ? WIFI_SECURITY_WEP_PSK : WIFI_SECURITY_OPEN;
            iw_store_gen_ie(&e.info, bss.ies, static_cast<int>(bss.ies_len));
            elements_decode(&e, bss.ies, bss.ies_len);
            elements_finish(&e);
            EXPECT_EQ(it->second.akm, e.akm);
            EXPECT_EQ(it->second.pairwise, e.pairwise);
            EXPECT_EQ(it->second.join, e.join_security);
            EXPECT_EQ(it->second.ssid[0] == '\0' ? 1 : 0, e.hidden);
        }
        EXPECT_EQ(kLayout.size(), seen.size());
        for (const auto &s : seen) {
            EXPECT_EQ(1, s.second) << s.first;
        }
    }
}

// The later station layout (nl80211-scan-dump-enterprise.bin, Linux 6.12):
// the scan entries its elements give, and the age of each BSS, which the
// kernel gives as seen-ms-ago (iw's "last seen" of the same dump in
// nl80211-scan-dump-enterprise.iw.txt: 304 ms, the hidden one 7732 ms).
TEST(Nl80211Msg, EntriesOfTheEnterpriseLayoutDump) {
    struct Want {
        unsigned akm, pairwise, group;
        int pmf, wps;
        unsigned standards;
        int hidden;
        T_WIFI_SECURITY join;
    };
    constexpr unsigned CCMP = WIFI_CIPHER_CCMP, TKIP = WIFI_CIPHER_TKIP, WEP = WIFI_CIPHER_WEP;
    const std::map<std::string, Want> want = {
        {"02:00:00:00:01:00", {0, 0, 0, 0, 1, 0, 0, WIFI_SECURITY_OPEN}},
        {"02:00:00:00:02:00", {WIFI_AKM_PSK, CCMP, CCMP, 0, 0, 0, 0, WIFI_SECURITY_WPA}},
        {"02:00:00:00:03:00", {WIFI_AKM_PSK, TKIP, TKIP, 0, 0, 0, 0, WIFI_SECURITY_WPA}},
        {"02:00:00:00:04:00", {0, WEP, WEP, 0, 0, 0, 0, WIFI_SECURITY_WEP_PSK}},
        {"02:00:00:00:05:00", {0, WEP, WEP, 0, 0, 0, 0, WIFI_SECURITY_WEP_PSK}},
        {"02:00:00:00:06:00", {WIFI_AKM_PSK, CCMP, CCMP, 0, 0, 0, 1, WIFI_SECURITY_WPA}},
        {"02:00:00:00:07:00", {WIFI_AKM_SAE, CCMP, CCMP, 2, 0, 0, 0, WIFI_SECURITY_WPA3}},
        {"02:00:00:00:08:00", {WIFI_AKM_PSK | WIFI_AKM_SAE, CCMP, CCMP, 1, 0, 0, 0, WIFI_SECURITY_WPA2_WPA3}},
        {"02:00:00:00:09:00", {WIFI_AKM_8021X, CCMP, CCMP, 0, 0, 0, 0, WIFI_SECURITY_ENTERPRISE}},
        {"02:00:00:00:0a:00", {WIFI_AKM_8021X_SHA256, CCMP, CCMP, 2, 0, WIFI_STD_N, 0, WIFI_SECURITY_ENTERPRISE}},
    };
    Capture c = load("nl80211-scan-dump-enterprise.bin");
    // The family number of that boot (35), as its messages carry it.
    nlmsghdr first;
    ASSERT_GE(c.size, sizeof first);
    memcpy(&first, c.data(), sizeof first);
    const int family = first.nlmsg_type;
    std::map<std::string, uint32_t> age;
    for (size_t off : c.messages()) {
        NlBss bss;
        ASSERT_TRUE(nl80211_parse_bss(c.data() + off, c.size - off, family, &bss)) << off;
        const std::string addr = mac(bss.bssid);
        SCOPED_TRACE(addr);
        auto it = want.find(addr);
        ASSERT_NE(want.end(), it);
        ASSERT_TRUE(bss.has_seen_ms_ago);
        age[addr] = bss.seen_ms_ago;
        T_WIFI_SCAN_ENTRY e;
        memset(&e, 0, sizeof e);
        e.info.security_mode = (bss.capability & 0x0010) != 0 ? WIFI_SECURITY_WEP_PSK : WIFI_SECURITY_OPEN;
        iw_store_gen_ie(&e.info, bss.ies, static_cast<int>(bss.ies_len));
        elements_decode(&e, bss.ies, bss.ies_len);
        elements_finish(&e);
        const Want &w = it->second;
        EXPECT_EQ(w.akm, e.akm);
        EXPECT_EQ(w.pairwise, e.pairwise);
        EXPECT_EQ(w.group, e.group);
        EXPECT_EQ(w.pmf, e.pmf);
        EXPECT_EQ(w.wps, e.wps);
        EXPECT_EQ(w.standards, e.standards);
        EXPECT_EQ(20, e.width_mhz);
        EXPECT_EQ(w.hidden, e.hidden);
        EXPECT_EQ(w.join, e.join_security);
    }
    ASSERT_EQ(want.size(), age.size());
    // The hidden one is heard from its beacons only, seconds before the rest.
    for (const auto &a : age) {
        if (a.first == "02:00:00:00:06:00") {
            EXPECT_GT(a.second, 5000u);
        } else {
            EXPECT_LT(a.second, 1000u) << a.first;
        }
    }
}

TEST(Nl80211Msg, StationOfTheAccessPointInUse) {
    Capture c = load("nl80211-station-associated.bin");
    ASSERT_EQ(1u, c.messages().size());
    NlStation sta;
    ASSERT_TRUE(nl80211_parse_station(c.data(), c.size, kFamily, &sta));
    ASSERT_TRUE(sta.has_signal);
    EXPECT_EQ(-30, sta.signal_dbm) << "iw dev wlan0 link said -30 dBm";
}

// One scan's notifications: started, then the results, for wlan0. The
// results notification has the dump's command but no BSS: not an entry.
TEST(Nl80211Msg, ScanNotifications) {
    for (const char *state : {"unassociated", "associated"}) {
        SCOPED_TRACE(state);
        Capture c = load(std::string("nl80211-scan-events-") + state + ".bin");
        std::vector<size_t> msgs = c.messages();
        ASSERT_EQ(2u, msgs.size());
        const NlScanEvent want[] = {NlScanEvent::Started, NlScanEvent::Done};
        for (size_t i = 0; i < 2; i++) {
            uint32_t idx = 0;
            EXPECT_EQ(want[i], nl80211_parse_scan_event(c.data() + msgs[i], c.size - msgs[i], kFamily, &idx));
            EXPECT_EQ(kIfindex, idx);
            NlBss bss;
            EXPECT_FALSE(nl80211_parse_bss(c.data() + msgs[i], c.size - msgs[i], kFamily, &bss));
        }
    }
}

// One part of a radio's split description (NL80211_CMD_NEW_WIPHY) as the
// 6.12 kernel sends it for mac80211_hwsim: the radio's index, name and the
// generation, then, on a radio loaded with mlo=1, the flag of multi-link
// operation among the part's attributes.
static std::vector<uint32_t> wiphy_part(uint8_t cmd, bool mlo) {
    std::vector<unsigned char> b(NLMSG_HDRLEN + GENL_HDRLEN, 0);
    auto attr = [&b](uint16_t type, const void *data, uint16_t size) {
        nlattr a = {static_cast<uint16_t>(NLA_HDRLEN + size), type};
        const auto *p = reinterpret_cast<const unsigned char *>(&a);
        b.insert(b.end(), p, p + NLA_HDRLEN);
        const auto *d = static_cast<const unsigned char *>(data);
        b.insert(b.end(), d, d + size);
        b.resize(NLA_ALIGN(b.size()), 0);
    };
    const uint32_t index = 0, generation = 7;
    attr(NL80211_ATTR_WIPHY, &index, 4);
    attr(NL80211_ATTR_WIPHY_NAME, "phy0", 5);
    attr(NL80211_ATTR_GENERATION, &generation, 4);
    if (mlo) {
        attr(NL80211_ATTR_MLO_SUPPORT, nullptr, 0);
    }
    nlmsghdr h = {static_cast<uint32_t>(b.size()), kFamily, NLM_F_MULTI, 1, 0};
    memcpy(b.data(), &h, sizeof h);
    genlmsghdr g = {cmd, 1, 0};
    memcpy(b.data() + NLMSG_HDRLEN, &g, sizeof g);
    std::vector<uint32_t> words((b.size() + 3) / 4, 0);
    memcpy(words.data(), b.data(), b.size());
    return words;
}

// A radio is multi-link capable when any part of its description carries
// the flag; a part without it leaves the record as it was; another command
// or family, or a part cut short, is no part of a description.
TEST(Nl80211Msg, WiphyMultiLinkFlag) {
    struct Case {
        const char *what;
        uint8_t cmd;
        int family;
        bool flag;
        bool before; // the record's flag before the part
        size_t cut;  // bytes taken off the end
        bool ok;
        bool after;
    };
    const Case cases[] = {
        {"a part with the flag", NL80211_CMD_NEW_WIPHY, kFamily, true, false, 0, true, true},
        {"a part without it", NL80211_CMD_NEW_WIPHY, kFamily, false, false, 0, true, false},
        {"a later part without it keeps it", NL80211_CMD_NEW_WIPHY, kFamily, false, true, 0, true, true},
        {"an interface message", NL80211_CMD_NEW_INTERFACE, kFamily, true, false, 0, false, false},
        {"another family", NL80211_CMD_NEW_WIPHY, kFamily + 1, true, false, 0, false, false},
        {"cut short", NL80211_CMD_NEW_WIPHY, kFamily, true, false, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> m = wiphy_part(c.cmd, c.flag);
        size_t len = reinterpret_cast<const nlmsghdr *>(m.data())->nlmsg_len - c.cut;
        NlWiphy w;
        w.mlo = c.before;
        EXPECT_EQ(c.ok, nl80211_parse_wiphy(m.data(), len, c.family, &w));
        EXPECT_EQ(c.after, w.mlo);
    }
}

// Damaged copies of real messages: cut short anywhere, a length past the
// buffer, an attribute too short for its kind, a BSSID of 5 bytes. Each is
// refused whole, never read past (the sanitizer build checks that).
TEST(Nl80211Msg, DamagedMessagesAreRefused) {
    Capture iface = load("nl80211-iface-associated.bin");
    Capture dump = load("nl80211-scan-dump-associated.bin");
    Capture sta = load("nl80211-station-associated.bin");
    const size_t first_bss = NLMSG_ALIGN(reinterpret_cast<const nlmsghdr *>(dump.data())->nlmsg_len);

    // Cut short: a copy of exactly n bytes in a block of its own.
    for (size_t n = 0; n < first_bss; n++) {
        std::vector<unsigned char> cut(dump.data(), dump.data() + n);
        NlBss bss;
        EXPECT_FALSE(nl80211_parse_bss(cut.empty() ? nullptr : cut.data(), n, kFamily, &bss)) << n;
    }
    for (size_t n = 0; n < iface.size; n++) {
        std::vector<unsigned char> cut(iface.data(), iface.data() + n);
        NlIface out;
        EXPECT_FALSE(nl80211_parse_iface(cut.empty() ? nullptr : cut.data(), n, kFamily, &out)) << n;
    }
    for (size_t n = 0; n < sta.size; n++) {
        std::vector<unsigned char> cut(sta.data(), sta.data() + n);
        NlStation out;
        EXPECT_FALSE(nl80211_parse_station(cut.empty() ? nullptr : cut.data(), n, kFamily, &out)) << n;
    }

    // The message's length claims more than the buffer holds.
    {
        Capture c = iface;
        reinterpret_cast<nlmsghdr *>(c.words.data())->nlmsg_len += 4;
        NlIface out;
        EXPECT_FALSE(nl80211_parse_iface(c.data(), c.size, kFamily, &out));
    }

    // Finds the first attribute of a type at the top level of the message.
    auto top_attr = [](Capture &c, uint16_t type) -> nlattr * {
        auto *h = reinterpret_cast<nlmsghdr *>(c.words.data());
        size_t off = NLMSG_HDRLEN + GENL_HDRLEN;
        while (off + sizeof(nlattr) <= h->nlmsg_len) {
            auto *a = reinterpret_cast<nlattr *>(reinterpret_cast<unsigned char *>(h) + off);
            if ((a->nla_type & NLA_TYPE_MASK) == type) {
                return a;
            }
            off += NLA_ALIGN(a->nla_len);
        }
        return nullptr;
    };

    // The interface index, a 32-bit attribute, with a 2-byte payload.
    {
        Capture c = iface;
        nlattr *a = top_attr(c, NL80211_ATTR_IFINDEX);
        ASSERT_NE(nullptr, a);
        a->nla_len = NLA_HDRLEN + 2;
        NlIface out;
        EXPECT_FALSE(nl80211_parse_iface(c.data(), c.size, kFamily, &out));
    }
    // An attribute whose length runs past the message.
    {
        Capture c = iface;
        nlattr *a = top_attr(c, NL80211_ATTR_IFINDEX);
        ASSERT_NE(nullptr, a);
        a->nla_len = 0xFFF0;
        NlIface out;
        EXPECT_FALSE(nl80211_parse_iface(c.data(), c.size, kFamily, &out));
    }
    // The BSSID inside the BSS cut to 5 bytes (the rest of the nest kept
    // walkable by the attribute's alignment room).
    {
        Capture c = dump;
        c.size = first_bss;
        nlattr *bss = top_attr(c, NL80211_ATTR_BSS);
        ASSERT_NE(nullptr, bss);
        auto *a = reinterpret_cast<nlattr *>(reinterpret_cast<unsigned char *>(bss) + NLA_HDRLEN);
        size_t off = 0;
        while ((a->nla_type & NLA_TYPE_MASK) != NL80211_BSS_BSSID) {
            off += NLA_ALIGN(a->nla_len);
            ASSERT_LT(off + NLA_HDRLEN, static_cast<size_t>(bss->nla_len));
            a = reinterpret_cast<nlattr *>(reinterpret_cast<unsigned char *>(bss) + NLA_HDRLEN + off);
        }
        ASSERT_EQ(NLA_HDRLEN + 6, a->nla_len);
        a->nla_len = NLA_HDRLEN + 5;
        NlBss out;
        EXPECT_FALSE(nl80211_parse_bss(c.data(), c.size, kFamily, &out));
    }
}

// The end of a request: the acknowledgement and the end of a dump, the
// kernel's refusal, an error carried by the end of a dump, a dump whose
// messages say it was interrupted (the kernel's table changed while it was
// read), and messages too short for their kind.
std::vector<uint32_t> control_message(uint16_t type, uint16_t flags, const std::vector<int32_t> &payload) {
    std::vector<uint32_t> words(4 + payload.size(), 0);
    nlmsghdr h;
    memset(&h, 0, sizeof h);
    h.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + 4 * payload.size());
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    memcpy(words.data(), &h, sizeof h);
    if (!payload.empty()) {
        memcpy(words.data() + 4, payload.data(), 4 * payload.size());
    }
    return words;
}

TEST(Nl80211Msg, EndOfAReply) {
    const std::vector<int32_t> ack(5, 0); // nlmsgerr: error 0, then the request's header
    std::vector<int32_t> refused = ack;
    refused[0] = -EBUSY;
    struct Case {
        const char *name;
        std::vector<uint32_t> msg;
        NlReply kind;
        int error;
        bool interrupted;
    } cases[] = {
        {"end of a dump", control_message(NLMSG_DONE, NLM_F_MULTI, {0}), NlReply::Done, 0, false},
        {"end of a dump without its result (old kernels)", control_message(NLMSG_DONE, NLM_F_MULTI, {}),
         NlReply::Done, 0, false},
        {"end of a dump carrying an error", control_message(NLMSG_DONE, NLM_F_MULTI, {-ENOBUFS}), NlReply::Error,
         -ENOBUFS, false},
        {"end of an interrupted dump", control_message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, {0}),
         NlReply::Done, 0, true},
        {"acknowledgement", control_message(NLMSG_ERROR, 0, ack), NlReply::Done, 0, false},
        {"refusal", control_message(NLMSG_ERROR, 0, refused), NlReply::Error, -EBUSY, false},
        {"refusal cut before its header", control_message(NLMSG_ERROR, 0, {-EBUSY}), NlReply::Error, -EIO, false},
        {"a dump's entry, interrupted", control_message(kFamily, NLM_F_MULTI | NLM_F_DUMP_INTR, {0, 0}),
         NlReply::Data, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int error = 12345;
        bool interrupted = false;
        EXPECT_EQ(c.kind, nl80211_reply_kind(c.msg.data(), 4 * c.msg.size(), &error, &interrupted));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.interrupted, interrupted);
    }
    // A message whose length runs past the buffer, or shorter than a header.
    std::vector<uint32_t> done = control_message(NLMSG_DONE, 0, {0});
    int error = 0;
    bool interrupted = false;
    EXPECT_EQ(NlReply::Error, nl80211_reply_kind(done.data(), 4 * done.size() - 1, &error, &interrupted));
    EXPECT_EQ(-EIO, error);
    EXPECT_EQ(NlReply::Error, nl80211_reply_kind(done.data(), 8, &error, &interrupted));

    // Every entry of a captured dump is data, never interrupted.
    Capture dump = load("nl80211-scan-dump-associated.bin");
    for (size_t off : dump.messages()) {
        interrupted = false;
        EXPECT_EQ(NlReply::Data, nl80211_reply_kind(dump.data() + off, dump.size - off, &error, &interrupted)) << off;
        EXPECT_FALSE(interrupted);
    }
}

// Channel numbers of the three bands, each frequency back to its channel,
// and frequencies between channels or outside the bands refused.
TEST(Nl80211Msg, FrequencyToChannel) {
    for (int ch = 1; ch <= 13; ch++) {
        EXPECT_EQ(ch, nl80211_freq_to_channel(2407 + 5 * ch)) << ch;
    }
    EXPECT_EQ(14, nl80211_freq_to_channel(2484));
    for (int ch = 36; ch <= 177; ch += 4) {
        EXPECT_EQ(ch, nl80211_freq_to_channel(5000 + 5 * ch)) << ch;
    }
    for (int ch = 1; ch <= 233; ch += 4) {
        EXPECT_EQ(ch, nl80211_freq_to_channel(5950 + 5 * ch)) << "6 GHz " << ch;
    }
    EXPECT_EQ(2, nl80211_freq_to_channel(5935)) << "6 GHz channel 2";
    for (uint32_t mhz : {0u, 2400u, 2411u, 2413u, 2477u, 2483u, 5181u, 5000u, 7120u, 60480u}) {
        EXPECT_EQ(-1, nl80211_freq_to_channel(mhz)) << mhz;
    }
}
