// SPDX-License-Identifier: GPL-2.0-or-later
// The access point record: its setters and the automatic channel choice,
// which scans through the simulated driver (access points described on given
// channels) and takes the least used channel of the band.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

using testsupport::Capture;

namespace {

// One access point per entry; a negative entry is an access point on the
// channel -entry whose scan cell carries only the channel number (the scan
// then cannot derive a channel and records -1).
std::vector<sim::AccessPoint> aps_on(const std::vector<int> &channels) {
    std::vector<sim::AccessPoint> aps;
    int n = 0;
    for (int ch : channels) {
        sim::AccessPoint ap;
        char bssid[32];
        snprintf(bssid, sizeof bssid, "02:00:00:00:%02x:00", ++n);
        ap.bssid = bssid;
        ap.essid = "ap-" + std::to_string(n);
        ap.channel = ch < 0 ? -ch : ch;
        if (ch < 0) {
            ap.freq_events = sim::FreqEvents::ChannelOnly;
        }
        aps.push_back(ap);
    }
    return aps;
}

std::vector<int> range_of(int from, int to) {
    std::vector<int> v;
    for (int c = from; c <= to; ++c) {
        v.push_back(c);
    }
    return v;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Channel : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        wlan0_ = &sim::add("wlan0");
        strcpy(g_wifi_dev, "wlan0");
        // A radio scans only while its interface is up (wifi_api_init brings
        // it up).
        ASSERT_EQ(0, testsupport::sh("ip link set wlan0 up"));
        // The real radio's range lists only its first 32 channels (up to 136);
        // this one also lists the upper 5 GHz band, so that scans can name
        // channels 149 to 165.
        const int upper[][2] = {{149, 5745}, {153, 5765}, {157, 5785}, {161, 5805}, {165, 5825}};
        iw_range &r = wlan0_->range;
        for (int i = 0; i < 5; ++i) {
            iw_freq &f = r.freq[r.num_frequency - 5 + i];
            f.i = upper[i][0];
            f.m = upper[i][1];
            f.e = 6;
        }
    }
    void TearDown() override {
        testsupport::kill_named("hostapd");
        sim::reset();
    }
    sim::Iface *wlan0_ = nullptr;
};

TEST_F(Channel, LeastUsedChannelOfTheBand) {
    const std::string scan2 = "Scanning the better channel...\n";
    const std::string scan5 = "Scanning the better 5G channel...\n";
    struct Case {
        const char *what;
        int band; // 2 or 5
        std::vector<int> channels;
        int expected;
        std::string output;
    };
    const Case cases[] = {
        {"nothing heard", 2, {}, 1, scan2 + "set softap channel to 1 by default\n"},
        {"1, 6 and 11", 2, {1, 6, 11}, 2, scan2 + "The better channel is 2\n"},
        {"every channel once", 2, range_of(1, 13), 1, scan2 + "The better channel is 1\n"},
        {"two on 3, one elsewhere", 2, range_of(1, 13) + std::vector<int>{3}, 1,
         scan2 + "The better channel is 1\n"},
        {"two on 1 and 2, one elsewhere", 2, range_of(1, 13) + std::vector<int>{1, 2}, 3,
         scan2 + "The better channel is 3\n"},
        {"7 and 13 free: the lower wins", 2, range_of(1, 6) + range_of(8, 12), 7,
         scan2 + "The better channel is 7\n"},
        {"only 14, 36 and a channel -1", 2, {14, 36, -6}, 1, scan2 + "The better channel is 1\n"},
        {"14, 36 and -1 do not count", 2, range_of(1, 12) + std::vector<int>{14, 14, 36, -13}, 13,
         scan2 + "The better channel is 13\n"},
        {"nothing heard", 5, {}, 149, scan5 + "set softap 5G channel to 149 by default\n"},
        {"149 and 153", 5, {149, 153}, 157, scan5 + "The better 5G channel is 157\n"},
        {"36 and 165 only", 5, {36, 165}, 149, scan5 + "The better 5G channel is 149\n"},
        {"149, 153 and 157", 5, {149, 153, 157}, 161, scan5 + "The better 5G channel is 161\n"},
        {"two on 149", 5, {149, 149, 153, 157, 161}, 153, scan5 + "The better 5G channel is 153\n"},
        {"2.4 GHz only", 5, {1, 6, 11}, 149, scan5 + "The better 5G channel is 149\n"},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.what) + (c.band == 2 ? " (2.4 GHz)" : " (5 GHz)");
        wlan0_->aps = aps_on(c.channels);
        T_WIFI_INFO ap;
        memset(&ap, 0, sizeof ap);
        Capture cap;
        if (c.band == 2) {
            softap_set_channel(&ap, 0);
        } else {
            softap_set_5G_channel(&ap, 0);
        }
        cap.stop();
        EXPECT_EQ(c.expected, ap.channel) << what;
        EXPECT_EQ(c.output, cap.out()) << what << "\n" << cap.err();

        // softap_choose_channel: the same choice and lines, and the channel
        // as its result.
        memset(&ap, 0, sizeof ap);
        Capture cap2;
        EXPECT_EQ(c.expected, softap_choose_channel(&ap, c.band)) << what;
        cap2.stop();
        EXPECT_EQ(c.expected, ap.channel) << what;
        EXPECT_EQ(c.output, cap2.out()) << what;
    }
}

// softap_choose_channel gives -1 with a line instead of a default, and leaves
// the record's channel as it was: a failed scan, a band it does not know.
TEST_F(Channel, ChooseChannelRefusesWithItsReason) {
    wlan0_->aps = aps_on({1, 6, 11});
    struct Case {
        int band;
        int trigger_errno;
        const char *output;
    } cases[] = {
        {2, EIO,
         "Scanning the better channel...\n"
         "Error: softap_choose_channel: the channel scan failed (the interface cannot scan): no channel chosen\n"},
        {5, EIO,
         "Scanning the better 5G channel...\n"
         "Error: softap_choose_channel: the channel scan failed (the interface cannot scan): no channel chosen\n"},
        {3, 0, "Error: softap_choose_channel: band 3 GHz: choose 2 or 5\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.band);
        wlan0_->scan.trigger_errno = c.trigger_errno;
        T_WIFI_INFO ap;
        memset(&ap, 0, sizeof ap);
        ap.channel = 44;
        Capture cap;
        EXPECT_EQ(-1, softap_choose_channel(&ap, c.band));
        cap.stop();
        EXPECT_EQ(44, ap.channel);
        EXPECT_EQ(c.output, cap.out());
    }
}

TEST_F(Channel, AFailedScanGivesTheDefaults) {
    wlan0_->aps = aps_on({1, 6, 11});
    wlan0_->scan.trigger_errno = EIO;
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    Capture cap;
    softap_set_channel(&ap, 0);
    int ch2 = ap.channel;
    softap_set_5G_channel(&ap, 0);
    cap.stop();
    EXPECT_EQ(1, ch2);
    EXPECT_EQ(149, ap.channel);
    EXPECT_EQ("Scanning the better channel...\n"
              "The channel scan failed (the interface cannot scan): set softap channel to 1 by default, which may be "
              "in use\n"
              "Scanning the better 5G channel...\n"
              "The channel scan failed (the interface cannot scan): set softap channel to 149 by default, which may "
              "be in use\n",
              cap.out());
}

// While the access point runs the interface is in access point mode, where
// the kernel refuses to scan: the choice stops hostapd first and then finds
// the free channel instead of falling back to the default.
TEST_F(Channel, ARunningAccessPointIsStoppedBeforeTheScan) {
    ASSERT_TRUE(testsupport::write_file("/tmp/running-hostapd.conf", "interface=wlan0\nssid=old\nchannel=6\n"));
    struct Case {
        int band;
        std::vector<int> channels;
        int expected;
        const char *scanning;
        const char *result;
    };
    const Case cases[] = {
        {2, {1, 6, 11}, 2, "Scanning the better channel...\n", "The better channel is 2\n"},
        {5, {149, 153}, 157, "Scanning the better 5G channel...\n", "The better 5G channel is 157\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.band);
        pid_t hostapd = testsupport::spawn_named(testsupport::standin("hostapd"), "hostapd",
                                                 {"/tmp/running-hostapd.conf"});
        ASSERT_GT(hostapd, 0);
        wlan0_->aps = aps_on(c.channels);
        wlan0_->reset_scan_counters();
        T_WIFI_INFO ap;
        memset(&ap, 0, sizeof ap);
        Capture cap;
        if (c.band == 2) {
            softap_set_channel(&ap, 0);
        } else {
            softap_set_5G_channel(&ap, 0);
        }
        cap.stop();
        EXPECT_EQ(c.expected, ap.channel);
        EXPECT_EQ(std::string(c.scanning) + "Scanning needs station mode: stopping the access point first\n" +
                      "kill hostapd. pid = " + std::to_string(hostapd) + "\n" + c.result,
                  cap.out())
            << cap.err();
        EXPECT_TRUE(testsupport::pids_named("hostapd").empty()) << "the access point was stopped";
        EXPECT_EQ(1, wlan0_->scan.triggers);
        testsupport::reap_children();
    }
}

TEST_F(Channel, ExplicitChannelsAreStoredUncheckedWithoutAScan) {
    for (int ch : {14, 52, -1, 6, 165}) {
        T_WIFI_INFO ap;
        memset(&ap, 0, sizeof ap);
        Capture cap;
        softap_set_channel(&ap, ch);
        int stored2 = ap.channel;
        softap_set_5G_channel(&ap, ch);
        cap.stop();
        EXPECT_EQ(ch, stored2);
        EXPECT_EQ(ch, ap.channel);
        EXPECT_EQ("", cap.out()) << ch;
    }
    EXPECT_EQ(0, wlan0_->scan.triggers);
}

TEST(SoftApSettings, PasswordDecidesTheSecurity) {
    T_WIFI_INFO ap;
    memset(&ap, 0x5a, sizeof ap);

    softap_set_password(&ap, "12345678");
    EXPECT_EQ(WIFI_SECURITY_WPA, ap.security_mode);
    EXPECT_STREQ("12345678", ap.password);

    // No passphrase: an open network, and no trace of the old one.
    softap_set_password(&ap, nullptr);
    EXPECT_EQ(WIFI_SECURITY_OPEN, ap.security_mode);
    const char zeros[sizeof ap.password] = {};
    EXPECT_EQ(0, memcmp(zeros, ap.password, sizeof ap.password));

    // An empty passphrase is marked WPA, but the start goes by the empty
    // field and writes an open network (see test_softap).
    softap_set_password(&ap, "");
    EXPECT_EQ(WIFI_SECURITY_WPA, ap.security_mode);
    EXPECT_STREQ("", ap.password);
    EXPECT_EQ(0x5a, static_cast<unsigned char>(ap.ssid[0])) << "only its own fields";
}

TEST(SoftApSettings, TextsAreCutAtTheirFields) {
    T_WIFI_INFO ap;
    memset(&ap, 0x5a, sizeof ap);
    const std::string ssid32(32, 's'), pwd63(63, 'p'), longer(100, 'x');

    softap_set_ssid(&ap, ssid32.c_str());
    softap_set_password(&ap, pwd63.c_str());
    EXPECT_EQ(ssid32, ap.ssid);
    EXPECT_EQ(pwd63, ap.password);

    softap_set_ssid(&ap, longer.c_str());
    softap_set_password(&ap, longer.c_str());
    EXPECT_EQ(std::string(32, 'x'), ap.ssid);
    EXPECT_EQ(std::string(63, 'x'), ap.password);
    EXPECT_EQ(0x5a, static_cast<unsigned char>(ap.ap_mac_addr[0])) << "nothing written past the ssid";
    EXPECT_EQ(0x5a, ap.isConnect);
}

} // namespace
