// SPDX-License-Identifier: GPL-2.0-or-later
// Link status: the wireless state of g_wifi_dev reduced to a T_WIFI_INFO,
// on the real kernel's replayed answers and on driver states made to show
// one rule at a time (signal bars, frequency units and channels, the
// association test).
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

class LinkStatus : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        fresh();
    }
    void TearDown() override {
        strcpy(g_wifi_dev, "wlan0");
        sim::reset();
    }

    // A new driver state for wlan0, the interface up (a link needs it).
    sim::Iface &fresh() {
        sim::reset();
        iface_ = &sim::add("wlan0");
        testsupport::sh("ip link set wlan0 up");
        return *iface_;
    }

    // The status read into a record that starts full of garbage, so that a
    // field the call forgot to clear shows.
    T_WIFI_INFO status(int *ret = nullptr) {
        T_WIFI_INFO w;
        memset(&w, 0x5a, sizeof w);
        int r = wifi_get_status(&w);
        if (ret != nullptr) {
            *ret = r;
        }
        return w;
    }

    static iwreq_data freq_answer(int m, int e) {
        iwreq_data u;
        memset(&u, 0, sizeof u);
        u.freq.m = m;
        u.freq.e = static_cast<__s16>(e);
        return u;
    }

    sim::Iface *iface_ = nullptr;
};

// A datagram socket for the direct queries of a test.
struct Socket {
    int fd = iw_sockets_open();
    ~Socket() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

bool all_zero(const T_WIFI_INFO &w) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&w);
    for (size_t i = 0; i < sizeof w; i++) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST_F(LinkStatus, AssociatedReplayOfTheRealKernel) {
    ASSERT_TRUE(sim::load_status_fixture("wlan0", "associated"));
    int ret = -9;
    T_WIFI_INFO w = status(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(1, w.isConnect);
    // The kernel counts the NUL in the ESSID length; it is not part of the name.
    EXPECT_STREQ("hwsim-wpa2", w.ssid);
    const unsigned char bssid[7] = {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(0, memcmp(bssid, w.ap_mac_addr, 7));
    EXPECT_EQ(6, w.channel);
    EXPECT_DOUBLE_EQ(2.437, w.freq);
    EXPECT_EQ(-30, w.signal_value);
    EXPECT_EQ(4, w.signal_level) << "level valid in dBm, noise invalid: bars from the signal";
    EXPECT_EQ(WIFI_SECURITY_OPEN, w.security_mode);
    EXPECT_EQ(std::string(), std::string(w.password, strnlen(w.password, sizeof w.password)));
    EXPECT_EQ(1, wifi_check_associated());
}

TEST_F(LinkStatus, UnassociatedReplayOfTheRealKernel) {
    ASSERT_TRUE(sim::load_status_fixture("wlan0", "unassociated"));
    int ret = -9;
    T_WIFI_INFO w = status(&ret);
    ASSERT_EQ(0, ret);
    // Zero address, ESSID of one zero byte, SIOCGIWFREQ and SIOCGIWSTATS refused.
    EXPECT_TRUE(all_zero(w));
    testsupport::Capture cap;
    EXPECT_EQ(0, wifi_check_associated());
    EXPECT_EQ("", cap.out()) << "not associated is not a failure";
}

TEST_F(LinkStatus, NoWirelessInterfaceGivesMinusOneAndAZeroRecord) {
    for (const char *name : {"nosuch0", "lo"}) {
        SCOPED_TRACE(name);
        strcpy(g_wifi_dev, name);
        int ret = 0;
        T_WIFI_INFO w = status(&ret);
        EXPECT_EQ(-1, ret);
        EXPECT_TRUE(all_zero(w));
        testsupport::Capture cap;
        EXPECT_EQ(0, wifi_check_associated());
        EXPECT_EQ("wifi_check_associated: wifi_status fail\n", cap.out());
    }
}

// The signal conversion, with the quality the driver reports while
// associated (SIOCGIWSTATS) and its range data.
TEST_F(LinkStatus, SignalInDbmAndBars) {
    const unsigned char DBM = IW_QUAL_DBM, NOISE_INV = IW_QUAL_NOISE_INVALID, LEVEL_INV = IW_QUAL_LEVEL_INVALID;
    struct Case {
        const char *what;
        unsigned char level, noise, updated, max_level;
        bool has_range;
        int signal, bars;
    };
    const Case cases[] = {
        {"-55 dBm", 201, 161, DBM, 146, true, -55, 4},
        {"-56 dBm", 200, 161, DBM, 146, true, -56, 3},
        {"-70 dBm", 186, 161, DBM, 146, true, -70, 3},
        {"-71 dBm", 185, 161, DBM, 146, true, -71, 2},
        {"-85 dBm", 171, 161, DBM, 146, true, -85, 2},
        {"-86 dBm", 170, 161, DBM, 146, true, -86, 1},
        {"noise invalid: bars from the signal", 200, 0, DBM | NOISE_INV, 146, true, -56, 3},
        {"level invalid", 200, 161, DBM | LEVEL_INV, 146, true, 0, 0},
        {"relative scale, at or below the maximum", 60, 0, 0, 100, true, 0, 0},
        {"relative scale, level 0", 0, 0, 0, 0, true, 0, 0},
        {"above the relative maximum: taken as dBm", 200, 0, NOISE_INV, 100, true, -56, 3},
        {"no range data", 200, 161, DBM, 146, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::Iface &ifc = fresh();
        sim::AccessPoint ap;
        ap.qual.qual = 50;
        ap.qual.level = c.level;
        ap.qual.noise = c.noise;
        ap.qual.updated = c.updated;
        ifc.range.max_qual.level = c.max_level;
        if (!c.has_range) {
            ifc.range_errno = EOPNOTSUPP;
        }
        ifc.associate_now(ap);

        // The quality does reach the query, so a zero result is the
        // conversion's own.
        {
            Socket skfd;
            struct wireless_info info;
            ASSERT_EQ(0, iwconfig_get_info(skfd.fd, g_wifi_dev, &info, IWGET_ALL));
            ASSERT_EQ(c.has_range ? 1 : 0, info.has_range);
            if (info.has_stats) {
                EXPECT_EQ(c.level, info.stats.qual.level);
            } else {
                ASSERT_FALSE(c.has_range) << "stats must be read when there is range data";
            }
        }
        int ret = -9;
        T_WIFI_INFO w = status(&ret);
        ASSERT_EQ(0, ret);
        EXPECT_EQ(c.signal, w.signal_value);
        EXPECT_EQ(c.bars, w.signal_level);
        EXPECT_EQ(1, w.isConnect);
    }
}

// Frequency units and the channel, from a frequency or from a channel
// number that the driver reports in its place. The range data (the real
// kernel's) list channels 1-14 and 36-136 with their frequencies.
TEST_F(LinkStatus, FrequencyAndChannel) {
    struct Case {
        const char *what;
        int m, e;
        bool has_range;
        int channel;
        double freq;
    };
    const Case cases[] = {
        {"2.437 GHz listed as channel 6", 2437, 6, true, 6, 2.437},
        {"5.18 GHz listed as channel 36", 518, 7, true, 36, 5.18},
        {"channel 6 reported as the frequency", 6, 0, true, 6, 2.437},
        {"channel 6 without range data", 6, 0, false, 6, 0.0},
        {"channel not in the list", 99, 0, true, 99, 0.0},
        {"frequency not in the list", 2500, 6, true, -2, 2.5},
        {"frequency without range data", 2437, 6, false, -1, 2.437},
        {"MHz range", 5, 6, true, -2, 5.0},
        {"kHz range", 500, 3, true, -2, 500.0},
        {"just above a channel number", 1500, 0, true, -2, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::Iface &ifc = fresh();
        if (!c.has_range) {
            ifc.range_errno = EOPNOTSUPP;
        }
        ifc.answer(SIOCGIWFREQ, freq_answer(c.m, c.e));
        int ret = -9;
        T_WIFI_INFO w = status(&ret);
        ASSERT_EQ(0, ret);
        EXPECT_EQ(c.channel, w.channel);
        EXPECT_DOUBLE_EQ(c.freq, w.freq);
    }
}

// The association test looks at the access point address alone; the
// ESSID reported as off gives no name even when the driver returns one.
TEST_F(LinkStatus, AssociatedExactlyWhenTheAddressHasANonZeroByte) {
    struct Case {
        unsigned char mac[6];
        int connected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 0, 1}, 1},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 1},
        {{0x02, 0, 0, 0, 0x04, 0}, 1},
    };
    for (const Case &c : cases) {
        iwreq_data u;
        memset(&u, 0, sizeof u);
        u.ap_addr.sa_family = 1;
        memcpy(u.ap_addr.sa_data, c.mac, 6);
        iface_->answer(SIOCGIWAP, u);
        int ret = -9;
        T_WIFI_INFO w = status(&ret);
        ASSERT_EQ(0, ret);
        EXPECT_EQ(c.connected, w.isConnect) << "last byte " << int(c.mac[5]);
        EXPECT_EQ(0, memcmp(c.mac, w.ap_mac_addr, 6));
        EXPECT_EQ(0, w.ap_mac_addr[6]);
        EXPECT_EQ(c.connected, wifi_check_associated());
    }
}

TEST_F(LinkStatus, EssidName) {
    // On: the name as a string, cut at 32 bytes.
    iface_->answer_point(SIOCGIWESSID, 1, "home-net");
    EXPECT_STREQ("home-net", status().ssid);
    iface_->answer_point(SIOCGIWESSID, 1, std::string(32, 'n'));
    EXPECT_EQ(std::string(32, 'n'), status().ssid);
    // Off (flags 0) while the driver still returns a name: no name.
    iface_->answer_point(SIOCGIWESSID, 0, "stale-name");
    EXPECT_STREQ("", status().ssid);
}

} // namespace
