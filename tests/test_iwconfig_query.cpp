// SPDX-License-Identifier: GPL-2.0-or-later
// The wireless information query, iwconfig_get_info: what it asks the
// driver under each access mask, what it keeps of the answers, and that one
// refused optional request never fails the query.
#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <cstddef>
#include <vector>

namespace {

// Runs iwconfig_get_info against a simulated wlan0 and checks three things: the return code, the
// requests the driver saw and the contents of the filled record. A test first shapes the driver,
// by loading recorded answers, overriding one answer or refusing requests, then calls query() with
// an access mask and inspects info_. The fixture owns the socket and the record that the tests
// share. Since the record starts as garbage, a zero found after the call proves that the query
// wrote it. In these tests a driver's refusal shows only as a has_ flag of 0, while an interface
// that is missing or has no wireless extensions makes the call itself fail.
class Query : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        sim::add("wlan0");
        skfd_ = iw_sockets_open();
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_GE(skfd_, 0);
        // Garbage first, so that the query is seen to clear the record.
        memset(&info_, 0xA5, sizeof info_);
    }
    void TearDown() override {
        close(skfd_);
        sim::reset();
    }
    // Empties the request log before the call, so that sent(), sim::last and sim::count see this
    // one query and nothing from the setup or an earlier loop turn.
    int query(const char *ifname, unsigned int mask) {
        sim::clear_requests();
        return iwconfig_get_info(skfd_, const_cast<char *>(ifname), &info_, mask);
    }
    // The wireless requests sent, in order.
    static std::vector<unsigned long> sent() {
        std::vector<unsigned long> out;
        for (const sim::Request &r : sim::requests()) {
            out.push_back(r.request);
        }
        return out;
    }
    // Looks at raw bytes, so padding and fields that no test names count too; one leftover 0xA5
    // anywhere makes it false.
    bool all_zero() const {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&info_);
        for (size_t i = 0; i < sizeof info_; i++) {
            if (p[i] != 0) {
                return false;
            }
        }
        return true;
    }
    // The fields this query never fills.
    void expect_never_filled() const {
        EXPECT_EQ(info_.b.has_nwid, 0);
        EXPECT_EQ(info_.b.has_key, 0);
        EXPECT_EQ(info_.b.key_size, 0);
        EXPECT_EQ(info_.has_sens, 0);
        EXPECT_EQ(info_.has_nickname, 0);
        EXPECT_EQ(info_.has_retry, 0);
        EXPECT_EQ(info_.has_auth_key_mgmt, 0);
        EXPECT_EQ(info_.has_auth_cipher_pairwise, 0);
        EXPECT_EQ(info_.has_auth_cipher_group, 0);
    }

    int skfd_ = -1;
    wireless_info info_;
};

// Same address, name and channel as the recorded "associated" answers, but built by hand for tests
// that need an association without loading that recording.
sim::AccessPoint wpa2_ap() {
    sim::AccessPoint ap;
    ap.bssid = "02:00:00:00:02:00";
    ap.essid = "hwsim-wpa2";
    ap.channel = 6;
    ap.security = sim::Security::Wpa2Psk;
    return ap;
}

// The record must be cleared on the failing path as well, so a caller that ignores the error finds
// zeros and not old data.
TEST_F(Query, MissingInterfaceIsNoDeviceAndLeavesTheRecordZero) {
    EXPECT_EQ(query("nosuch0", IWGET_ALL), -ENODEV);
    EXPECT_TRUE(all_zero());
}

TEST_F(Query, InterfacesWithoutWirelessExtensionsAreNotSupported) {
    ASSERT_TRUE(testsupport::make_link("eth1"));
    for (const char *name : {"lo", "eth1"}) {
        // The previous turn left the record zero. Without fresh garbage the second name would pass
        // all_zero() even if the query had not touched the record.
        memset(&info_, 0xA5, sizeof info_);
        EXPECT_EQ(query(name, IWGET_ALL), -EOPNOTSUPP) << name;
        EXPECT_TRUE(all_zero()) << name;
    }
}

TEST_F(Query, EmptyMaskReadsOnlyTheNameAndTheRange) {
    ASSERT_EQ(query("wlan0", 0), 0);
    // Comparing whole vectors fixes the order and the number of requests, so an extra or repeated
    // one fails too.
    EXPECT_EQ(sent(), (std::vector<unsigned long>{SIOCGIWNAME, SIOCGIWRANGE}));
    EXPECT_STREQ(info_.b.name, "IEEE 802.11");
    EXPECT_EQ(info_.has_range, 1);
    EXPECT_EQ(info_.range.we_version_compiled, 22);
    // One sum covers ten flags: a single flag set to 1 makes it nonzero.
    EXPECT_EQ(info_.b.has_essid + info_.b.has_mode + info_.b.has_freq + info_.has_ap_addr +
                  info_.has_bitrate + info_.has_txpower + info_.has_rts + info_.has_frag +
                  info_.has_power + info_.has_stats,
              0);
    expect_never_filled();
}

// The real kernel's answers while associated, through the whole query.
TEST_F(Query, RealAssociatedAnswers) {
    ASSERT_TRUE(sim::load_status_fixture("wlan0", "associated"));
    ASSERT_EQ(query("wlan0", IWGET_ALL), 0);

    // The order of the requests: basic part, range, then the optional ones.
    EXPECT_EQ(sent(), (std::vector<unsigned long>{SIOCGIWNAME, SIOCGIWFREQ, SIOCGIWESSID,
                                                  SIOCGIWMODE, SIOCGIWRANGE, SIOCGIWAP,
                                                  SIOCGIWRATE, SIOCGIWPOWER, SIOCGIWSTATS,
                                                  SIOCGIWTXPOW, SIOCGIWRTS, SIOCGIWFRAG}));
    const sim::Request *essid_req = sim::last(SIOCGIWESSID);
    ASSERT_NE(essid_req, nullptr);
    EXPECT_EQ(essid_req->length(), IW_ESSID_MAX_SIZE + 2);
    EXPECT_EQ(essid_req->flags(), 0);
    const sim::Request *power_req = sim::last(SIOCGIWPOWER);
    ASSERT_NE(power_req, nullptr);
    EXPECT_EQ(power_req->param().flags, 0) << "the power query asks for no particular type";

    EXPECT_STREQ(info_.b.name, "IEEE 802.11");
    EXPECT_EQ(info_.b.has_freq, 1);
    EXPECT_DOUBLE_EQ(info_.b.freq, 2.437e9);
    EXPECT_EQ(info_.b.freq_flags, 0);
    EXPECT_EQ(info_.b.has_essid, 1);
    EXPECT_EQ(info_.b.essid_on, 1);
    // The kernel counts the terminating NUL; the record keeps its length.
    EXPECT_EQ(info_.b.essid_len, 11);
    // Both strings need the explicit length 11: ten characters plus the NUL. Built from a plain C
    // string, each would stop at 10 and the NUL would go unchecked.
    EXPECT_EQ(std::string(info_.b.essid, 11), std::string("hwsim-wpa2\0", 11));
    EXPECT_EQ(info_.b.has_mode, 1);
    EXPECT_EQ(info_.b.mode, IW_MODE_INFRA);
    EXPECT_EQ(info_.has_ap_addr, 1);
    EXPECT_EQ(info_.ap_addr.sa_family, ARPHRD_ETHER);
    EXPECT_EQ(std::string(info_.ap_addr.sa_data, 6), std::string("\x02\0\0\0\x02\0", 6));
    EXPECT_EQ(info_.has_bitrate, 1);
    EXPECT_EQ(info_.bitrate.value, 24000000);
    EXPECT_EQ(info_.bitrate.fixed, 0);
    EXPECT_EQ(info_.has_txpower, 1);
    EXPECT_EQ(info_.txpower.value, 20);
    EXPECT_EQ(info_.txpower.fixed, 1);
    EXPECT_EQ(info_.has_rts, 1);
    EXPECT_EQ(info_.rts.disabled, 1);
    EXPECT_EQ(info_.has_frag, 1);
    EXPECT_EQ(info_.frag.disabled, 1);
    EXPECT_EQ(info_.has_power, 1);
    EXPECT_EQ(info_.power.disabled, 1);
    EXPECT_EQ(info_.has_stats, 1);
    EXPECT_EQ(info_.stats.qual.qual, 70);
    // The level is held as an unsigned byte: 226 - 256 = -30, the -30 dBm that the display test
    // expects from the same recording.
    EXPECT_EQ(info_.stats.qual.level, 226);
    EXPECT_EQ(info_.stats.qual.updated, 0x4b);
    EXPECT_EQ(info_.stats.discard.misc, 5u);
    EXPECT_EQ(info_.has_range, 1);
    expect_never_filled();
}

// Unassociated, the real kernel refuses the frequency, the rate and the
// statistics: the query still succeeds with what could be read.
TEST_F(Query, RealUnassociatedAnswers) {
    ASSERT_TRUE(sim::load_status_fixture("wlan0", "unassociated"));
    ASSERT_EQ(query("wlan0", IWGET_ALL), 0);
    EXPECT_EQ(info_.b.has_freq, 0);
    EXPECT_EQ(info_.b.freq, 0.0);
    EXPECT_EQ(info_.has_bitrate, 0);
    EXPECT_EQ(info_.has_stats, 0);
    EXPECT_EQ(info_.b.has_essid, 1);
    EXPECT_EQ(info_.b.essid_on, 0);
    // The flag says that the driver answered, not that there is an access point: here the answer
    // is an address of six zero bytes. has_essid with essid_on 0 works the same way.
    EXPECT_EQ(info_.has_ap_addr, 1);
    EXPECT_EQ(std::string(info_.ap_addr.sa_data, 6), std::string(6, '\0'));
}

TEST_F(Query, TransmitPowerNeedsRangeOfVersionTenOrLater) {
    struct Case {
        int range_errno;
        int we_version;
        bool asked;
    };
    // 9 and 10 sit on either side of the version limit. The first case has a version that would
    // do, but the refused range keeps the query from knowing it.
    for (const Case &c : {Case{EOPNOTSUPP, 22, false}, Case{0, 9, false}, Case{0, 10, true},
                          Case{0, 22, true}}) {
        sim::Iface &w = sim::add("wlan0");
        w.range_errno = c.range_errno;
        w.range.we_version_compiled = static_cast<__u8>(c.we_version);
        ASSERT_EQ(query("wlan0", IWGET_TXPOWER), 0);
        SCOPED_TRACE(testing::Message() << "range errno " << c.range_errno << " WE " << c.we_version);
        EXPECT_EQ(sim::count(SIOCGIWTXPOW), c.asked ? 1 : 0);
        EXPECT_EQ(info_.has_txpower, c.asked ? 1 : 0);
        // At version 9 the range is still read and kept; only the transmit power request is left
        // out.
        EXPECT_EQ(info_.has_range, c.range_errno == 0 ? 1 : 0);
    }
}

TEST_F(Query, ModesAboveSixBecomeUnknown) {
    // 6 and 7 are the boundary. 0xFFFFFFFF would be -1 as a signed int and slip under a plain
    // "greater than 6" test, so it checks that the comparison is unsigned.
    for (unsigned int mode : {0u, 6u, 7u, 200u, 0xFFFFFFFFu}) {
        iwreq_data u{};
        u.mode = mode;
        sim::add("wlan0").answer(SIOCGIWMODE, u);
        ASSERT_EQ(query("wlan0", IWGET_MODE), 0);
        EXPECT_EQ(info_.b.has_mode, 1);
        EXPECT_EQ(info_.b.mode, mode <= 6 ? static_cast<int>(mode) : 7) << mode;
    }
}

// Each optional request refused alone: the query still returns 0, only that
// part's flag stays 0 and its fields stay zero.
TEST_F(Query, EachRefusedOptionalRequestLeavesOnlyItsFlagZero) {
    // The flags live in two structs, and a pointer to member reaches only its own struct, so each
    // row sets one of the two pointers and leaves the other null.
    struct Part {
        unsigned long request;
        int wireless_info::*has;   // for the parts outside `b`
        int wireless_config::*has_b;
    };
    const Part parts[] = {
        {SIOCGIWESSID, nullptr, &wireless_config::has_essid},
        {SIOCGIWMODE, nullptr, &wireless_config::has_mode},
        {SIOCGIWFREQ, nullptr, &wireless_config::has_freq},
        {SIOCGIWAP, &wireless_info::has_ap_addr, nullptr},
        {SIOCGIWRATE, &wireless_info::has_bitrate, nullptr},
        {SIOCGIWTXPOW, &wireless_info::has_txpower, nullptr},
        {SIOCGIWRTS, &wireless_info::has_rts, nullptr},
        {SIOCGIWFRAG, &wireless_info::has_frag, nullptr},
        {SIOCGIWPOWER, &wireless_info::has_power, nullptr},
        {SIOCGIWSTATS, &wireless_info::has_stats, nullptr},
        {SIOCGIWRANGE, &wireless_info::has_range, nullptr},
    };
    // Reads the flag from info_ at the time of the call, so the same lambda serves after each new
    // query.
    auto flag = [this](const Part &p) { return p.has != nullptr ? info_.*p.has : info_.b.*p.has_b; };

    for (const Part &refused : parts) {
        // Drops the refusal of the previous turn; otherwise refusals would pile up and more than
        // one flag would be 0.
        sim::reset();
        sim::Iface &w = sim::add("wlan0");
        // An association is needed for the flags expected to be 1: with none, the frequency, rate
        // and statistics could be refused for that reason alone.
        w.associate_now(wpa2_ap());
        w.refuse(refused.request, EOPNOTSUPP);
        memset(&info_, 0xA5, sizeof info_);
        SCOPED_TRACE(testing::Message() << std::hex << "refused 0x" << refused.request);
        ASSERT_EQ(query("wlan0", IWGET_ALL), 0);
        EXPECT_STREQ(info_.b.name, "IEEE 802.11");
        for (const Part &p : parts) {
            // Rows are matched by address, which works because both loops take references into the
            // same array; a copy would never match. Refusing SIOCGIWRANGE turns off two flags,
            // range and transmit power, and the other nine stay 1.
            bool off = &p == &refused ||
                       // without range data the transmit power is not asked
                       (refused.request == SIOCGIWRANGE && p.request == SIOCGIWTXPOW);
            EXPECT_EQ(flag(p), off ? 0 : 1) << std::hex << "part 0x" << p.request;
        }
        expect_never_filled();
        if (refused.request == SIOCGIWESSID) {
            EXPECT_EQ(info_.b.essid_len, 0);
            EXPECT_EQ(info_.b.essid_on, 0);
            EXPECT_EQ(info_.b.essid[0], '\0');
        } else if (refused.request == SIOCGIWAP) {
            EXPECT_EQ(info_.ap_addr.sa_family, 0);
        } else if (refused.request == SIOCGIWRATE) {
            EXPECT_EQ(info_.bitrate.value, 0);
        } else if (refused.request == SIOCGIWFREQ) {
            EXPECT_EQ(info_.b.freq, 0.0);
        }
    }
}

TEST_F(Query, DriverRefusingEveryOptionalRequestStillAnswers) {
    sim::Iface &w = sim::add("wlan0");
    for (unsigned long r : {SIOCGIWESSID, SIOCGIWMODE, SIOCGIWFREQ, SIOCGIWAP, SIOCGIWRATE,
                            SIOCGIWTXPOW, SIOCGIWRTS, SIOCGIWFRAG, SIOCGIWPOWER, SIOCGIWSTATS,
                            SIOCGIWRANGE}) {
        w.refuse(r, EOPNOTSUPP);
    }
    ASSERT_EQ(query("wlan0", IWGET_ALL), 0);
    wireless_info expected;
    // memcmp also compares padding and the rest of the name buffer, so the expected record has to
    // be zeroed as a whole before the name is copied in.
    memset(&expected, 0, sizeof expected);
    strcpy(expected.b.name, "IEEE 802.11");
    EXPECT_EQ(memcmp(&info_, &expected, sizeof info_), 0) << "only the name is filled";
}

} // namespace
