// SPDX-License-Identifier: GPL-2.0-or-later
// The display of the wireless configuration command: the block printed for
// one interface, on the real kernel's answers and on edge cases of the
// driver's state.
#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int rc;
    std::string out, err;
};

Outcome display(const char *ifname = "wlan0") {
    std::string prog = "iwconfig", name = ifname;
    char *argv[] = {&prog[0], &name[0], nullptr};
    testsupport::Capture cap;
    int rc = iwconfig_main(2, argv);
    cap.stop();
    return {rc, cap.out(), cap.err()};
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// Compares line by line, so that a difference names its line.
void expect_block(const std::string &actual, const std::string &expected) {
    std::vector<std::string> a = lines(actual), e = lines(expected);
    for (size_t i = 0; i < std::max(a.size(), e.size()); i++) {
        EXPECT_EQ(i < a.size() ? a[i] : "<none>", i < e.size() ? e[i] : "<none>") << "line " << i + 1;
    }
    EXPECT_EQ(actual, expected);
}

// The real kernel's answers while associated with "hwsim-wpa2".
const char kAssociated[] =
    "wlan0     IEEE 802.11  ESSID:\"hwsim-wpa2\"  \n"
    "          Mode:Managed  Frequency:2.437 GHz  Access Point: 02:00:00:00:02:00   \n"
    "          Bit Rate:24 Mb/s   Tx-Power=20 dBm   \n"
    "          RTS thr:off   Fragment thr:off\n"
    "          Power Management:off\n"
    "          Link Quality=70/70  Signal level=-30 dBm  \n"
    "          Rx invalid nwid:0  Rx invalid crypt:0  Rx invalid frag:0\n"
    "          Tx excessive retries:0  Invalid misc:5   Missed beacon:0\n"
    "\n";

class Display : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        w_ = &sim::add("wlan0");
        ASSERT_TRUE(sim::load_status_fixture("wlan0", "associated"));
    }
    void TearDown() override { sim::reset(); }

    void answer_essid(uint16_t flags, const std::string &bytes) {
        w_->answer_point(SIOCGIWESSID, flags, bytes);
    }
    void answer_mode(unsigned int mode) {
        iwreq_data u{};
        u.mode = mode;
        w_->answer(SIOCGIWMODE, u);
    }
    void answer_freq(int m, int e, int flags = 0) {
        iwreq_data u{};
        u.freq.m = m;
        u.freq.e = static_cast<__s16>(e);
        u.freq.flags = static_cast<__u8>(flags);
        w_->answer(SIOCGIWFREQ, u);
    }
    // The first line of the block (the interface, protocol and ESSID).
    std::string first_line() {
        Outcome r = display();
        EXPECT_EQ(r.rc, 0) << r.err;
        return lines(r.out).empty() ? "" : lines(r.out)[0];
    }

    sim::Iface *w_ = nullptr;
};

// The kernel counts the ESSID's terminating NUL in the length (11 for
// "hwsim-wpa2"); the display does not show that NUL.
TEST_F(Display, RealAssociatedStation) {
    Outcome r = display();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    expect_block(r.out, kAssociated);
}

TEST_F(Display, EssidForms) {
    struct Case {
        uint16_t flags;
        std::string bytes;
        const char *shown;
    };
    const Case cases[] = {
        {0, std::string("\0", 1), "ESSID:off/any  "},
        {0, "stale", "ESSID:off/any  "},
        {3, "net", "ESSID:\"net\" [3]  "},
        {1, "net", "ESSID:\"net\"  "},
        {1, "a\x01" "b\xE9", "ESSID:\"a\\x01b\\xE9\"  "},
        // only one trailing NUL is the kernel's; any other is part of the name
        {1, std::string("ab\0\0", 4), "ESSID:\"ab\\x00\"  "},
        {1, std::string("a\0b", 3), "ESSID:\"a\\x00b\"  "},
        {1, "", "ESSID:\"\"  "},
    };
    for (const Case &c : cases) {
        answer_essid(c.flags, c.bytes);
        EXPECT_EQ(first_line(), std::string("wlan0     IEEE 802.11  ") + c.shown)
            << "flags " << c.flags;
    }
}

// Without an ESSID the mode and frequency follow the protocol name, and the
// access point's weight starts the second line.
TEST_F(Display, NoEssid) {
    w_->refuse(SIOCGIWESSID, EOPNOTSUPP);
    Outcome r = display();
    ASSERT_EQ(r.rc, 0);
    std::vector<std::string> l = lines(r.out);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "wlan0     IEEE 802.11  Mode:Managed  Frequency:2.437 GHz  ");
    EXPECT_EQ(l[1], "          Access Point: 02:00:00:00:02:00   Bit Rate:24 Mb/s   Tx-Power=20 dBm   ");
    EXPECT_EQ(l[2], "          RTS thr:off   Fragment thr:off");
}

// A frequency given as a channel number shows as that channel's frequency
// when the range data list it, as the channel otherwise.
TEST_F(Display, ChannelNumberAsFrequency) {
    answer_freq(6, 0);
    EXPECT_NE(display().out.find("Mode:Managed  Frequency:2.437 GHz  Access"), std::string::npos);

    answer_freq(200, 0, IW_FREQ_FIXED);   // not in the channel list
    EXPECT_NE(display().out.find("Mode:Managed  Channel=200  Access"), std::string::npos);

    answer_freq(6, 0);
    w_->range_errno = EOPNOTSUPP;   // no range data at all
    EXPECT_NE(display().out.find("Mode:Managed  Channel:6  Access"), std::string::npos);
}

TEST_F(Display, AdHocCell) {
    answer_mode(IW_MODE_ADHOC);
    EXPECT_NE(display().out.find("Mode:Ad-Hoc  Frequency:2.437 GHz  Cell: 02:00:00:00:02:00   "),
              std::string::npos);
    answer_mode(9);
    EXPECT_NE(display().out.find("Mode:Unknown/bug  Frequency:2.437 GHz  Access Point: "),
              std::string::npos);
}

TEST_F(Display, ThresholdsAndRateValues) {
    iwreq_data u{};
    u.param = {500, 1, 0, 0};
    w_->answer(SIOCGIWRTS, u);
    u.param = {2346, 0, 0, 0};
    w_->answer(SIOCGIWFRAG, u);
    u.param = {54000000, 1, 0, 0};
    w_->answer(SIOCGIWRATE, u);
    std::vector<std::string> l = lines(display().out);
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[2], "          Bit Rate=54 Mb/s   Tx-Power=20 dBm   ");
    EXPECT_EQ(l[3], "          RTS thr=500 B   Fragment thr:2346 B   ");
}

// Drivers built for Wireless Extension 11 or older, and interfaces without
// range data, get the one-line form of the counters (libiw then reads them
// from /proc/net/wireless).
TEST_F(Display, OldCounterForm) {
    auto expect_one_line = [](const std::string &out) {
        std::vector<std::string> l = lines(out);
        ASSERT_GE(l.size(), 3u);
        EXPECT_EQ(l[l.size() - 1], "");
        EXPECT_EQ(l[l.size() - 2].rfind("          Rx invalid nwid:0  invalid crypt:0  invalid misc:", 0), 0u)
            << l[l.size() - 2];
        EXPECT_EQ(l[l.size() - 3].rfind("          Link Quality", 0), 0u) << l[l.size() - 3];
        EXPECT_EQ(out.find("Tx excessive retries"), std::string::npos);
    };
    w_->range.we_version_compiled = 11;
    expect_one_line(display().out);

    w_->range.we_version_compiled = 22;
    w_->range_errno = EOPNOTSUPP;
    Outcome r = display();
    expect_one_line(r.out);
    EXPECT_EQ(r.out.find("Tx-Power"), std::string::npos) << "no transmit power without range";
}

// Without an answer to the power management query there is no power line,
// and the link line follows the last line break.
TEST_F(Display, NoPowerManagement) {
    w_->refuse(SIOCGIWPOWER, EOPNOTSUPP);
    Outcome r = display();
    EXPECT_NE(r.out.find("          RTS thr:off   Fragment thr:off\n          Link Quality="),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Power Management"), std::string::npos);

    // Power management on, with no details; with a period.
    w_->accept(SIOCGIWPOWER);
    iwreq_data u{};
    w_->answer(SIOCGIWPOWER, u);
    EXPECT_NE(display().out.find("\n          Power Management:on\n          Link "),
              std::string::npos);
    u.power.value = 500000;
    u.power.flags = IW_POWER_PERIOD;
    w_->answer(SIOCGIWPOWER, u);
    EXPECT_NE(display().out.find("\n          Power Management period:500ms  \n          Link "),
              std::string::npos);
}

TEST_F(Display, MissingInterface) {
    Outcome r = display("nosuch0");
    EXPECT_EQ(r.rc, -ENODEV);
    EXPECT_EQ(r.err, std::string("nosuch0   ") + strerror(ENODEV) + "\n\n");
    EXPECT_EQ(r.out, "");
}

} // namespace
