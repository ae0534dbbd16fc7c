// SPDX-License-Identifier: GPL-2.0-or-later
// wifi_scan against the simulated driver: the captured real scan buffers,
// described access points and hand-made event streams; the read buffer's
// growth, the waits and retries, and every failure with its message.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

using testsupport::Capture;

namespace {

// Reading the address through unsigned char matters: with a plain signed char, a byte such as 0x82
// would be widened to a negative int and print as ffffff82. The 18 bytes hold 17 characters and
// the terminator.
std::string mac_text(const T_WIFI_INFO &r) {
    char b[18];
    const unsigned char *m = reinterpret_cast<const unsigned char *>(r.ap_mac_addr);
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

// Compares the whole record byte for byte, so a single stray byte in any field makes it false. The
// tests use it to show that an entry was cleared and not written since.
bool all_zero(const T_WIFI_INFO &r) {
    static const T_WIFI_INFO zero = {};
    return memcmp(&r, &zero, sizeof r) == 0;
}

// Gives each access point of a test its own address, with n split over the last two bytes: 10 ends
// in 00:0a and 300 in 01:2c. Beyond 65535 the text would no longer fit and would be cut.
std::string bssid(int n) {
    char b[18];
    snprintf(b, sizeof b, "02:00:00:00:%02x:%02x", n / 256, n % 256);
    return b;
}

// Raw events for hand-made streams.
std::string addr_event(const std::string &mac6) {
    // The length is given because the literal holds a zero byte, which would otherwise end the
    // string after one character. The six address bytes follow, and zeros fill the rest up to 16
    // bytes.
    std::string sa("\x01\x00", 2);
    sa += mac6;
    sa.resize(16, '\0');
    return sim::event(SIOCGIWAP, sa);
}

// The frequency is m times ten to the power e, in hertz: freq_event(2437, 6) is 2.437 GHz, channel
// 6. The remaining two of the eight bytes stay zero.
std::string freq_event(int32_t m, int16_t e) {
    std::string p(8, '\0');
    memcpy(&p[0], &m, 4);
    memcpy(&p[4], &e, 2);
    return sim::event(SIOCGIWFREQ, p);
}

// The level byte is the dBm value plus 256 when IW_QUAL_DBM is among the updated flags, so 200
// stands for -56 dBm.
std::string qual_event(uint8_t qual, uint8_t level, uint8_t noise, uint8_t updated) {
    std::string p;
    p.push_back(static_cast<char>(qual));
    p.push_back(static_cast<char>(level));
    p.push_back(static_cast<char>(noise));
    p.push_back(static_cast<char>(updated));
    return sim::event(IWEVQUAL, p);
}

// The explicit 22 is needed because the bytes include zeros; without it the string would stop
// after three bytes.
const std::string kRsnCcmpPsk("\x30\x14\x01\x00\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x02\x00\x00",
                              22);

// Each test gets a simulated wlan0 that is up and has no access points. A test fills wlan0_->aps,
// or wlan0_->scan.raw for a ready-made stream, calls scan(), and then checks list_, n_ and the
// counters that the simulation kept in wlan0_->scan.
class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        wlan0_ = &sim::add("wlan0");
        // A fatal failure here makes gtest skip the test body, so no test scans an interface that
        // did not come up.
        ASSERT_EQ(testsupport::sh("ip link set wlan0 up"), 0);
        // wifi_scan takes its interface from this global and not from an argument.
        // InterfaceDownOrMissing overwrites it, so it has to be set again for each test.
        strcpy(g_wifi_dev, "wlan0");
    }
    void TearDown() override { sim::reset(); }

    // One scan; the result, with the list and count it handed out.
    int scan() {
        list_ = reinterpret_cast<T_WIFI_INFO *>(&list_); // must be overwritten
        // No tested outcome produces this count, so a test can tell a count that was written from
        // one left alone. NoSocketLeavesTheCountUntouched expects exactly this value afterwards.
        n_ = 12345;
        return wifi_scan(&list_, &n_);
    }

    // Borrowed from the simulation, which sim::reset() clears; a test that resets in its body has
    // to work with the interface it adds afterwards.
    sim::Iface *wlan0_ = nullptr;
    T_WIFI_INFO *list_ = nullptr;
    // The number of records on success. The failures in these tests return -1 from wifi_scan, and
    // the count tells them apart: 0 for nothing found, -1 when scanning cannot be done, -2 for a
    // failed read, WIFI_SCAN_TIMED_OUT when results never came.
    int n_ = 0;
};

// ---- the captured real scans -----------------------------------------------

struct WantCell {
    const char *ssid, *bssid;
    int channel;
    // In GHz, and it has to agree with the channel beside it: channel 6 is 2.437, and in this band
    // each channel up to 13 adds 0.005.
    double freq;
    T_WIFI_SECURITY security;
};

struct ScanCapture {
    // Also serves as the suffix of the test's name, so it may hold just letters, digits and
    // underscores, and no two captures may share it.
    const char *state; // scan-<state>.bin
    // Compared with the list index by index, so the order has to be that of the cells in the
    // captured buffer.
    std::vector<WantCell> cells;
};

// gtest finds this by argument-dependent lookup and uses it to show the parameter; without it a
// failure would print the struct as raw bytes.
void PrintTo(const ScanCapture &c, std::ostream *os) { *os << c.state; }

// The five access points of the first captures, in the kernel's order.
const std::vector<WantCell> kFirstCaptureCells = {
    {"hwsim-open", "02:00:00:00:01:00", 1, 2.412, WIFI_SECURITY_OPEN},
    {"hwsim-wep", "02:00:00:00:04:00", 3, 2.422, WIFI_SECURITY_WEP_PSK},
    {"hwsim-wpa2", "02:00:00:00:02:00", 6, 2.437, WIFI_SECURITY_WPA},
    {"", "02:00:00:00:05:00", 9, 2.452, WIFI_SECURITY_WPA}, // hidden
    {"hwsim-mixed", "02:00:00:00:03:00", 11, 2.462, WIFI_SECURITY_WPA},
};

// The first two entries copy kFirstCaptureCells during static initialization, which runs in order
// of definition within a source file. Moving this array above that vector would copy it before it
// is built.
const ScanCapture kCaptures[] = {
    {"unassociated", kFirstCaptureCells},
    {"associated", kFirstCaptureCells},
    // The station layout of the real-radio suite with its WPA3 peers: the
    // transition AP's RSN element lists PSK then SAE (and scans as WPA,
    // joinable with a passphrase), the WPA3-only AP lists SAE alone with
    // both protection bits set.
    {"wpa3",
     {
         {"hwsim-open", "02:00:00:00:01:00", 1, 2.412, WIFI_SECURITY_OPEN},
         {"hwsim-transition", "02:00:00:00:08:00", 2, 2.417, WIFI_SECURITY_WPA},
         {"hwsim-wep", "02:00:00:00:04:00", 3, 2.422, WIFI_SECURITY_WEP_PSK},
         {"hwsim-wpa3", "02:00:00:00:07:00", 4, 2.427, WIFI_SECURITY_WPA3},
         {"hwsim-wpa2", "02:00:00:00:02:00", 6, 2.437, WIFI_SECURITY_WPA},
         {"hwsim-wep-shared", "02:00:00:00:05:00", 8, 2.447, WIFI_SECURITY_WEP_PSK},
         {"", "02:00:00:00:06:00", 9, 2.452, WIFI_SECURITY_WPA}, // hidden
         {"hwsim-wpa", "02:00:00:00:03:00", 11, 2.462, WIFI_SECURITY_WPA},
     }},
};

// Joins the simulated interface of Scan with a capture as parameter, so each capture runs as a
// test of its own with a fresh wlan0.
class ScanFixture : public Scan, public ::testing::WithParamInterface<ScanCapture> {};

TEST_P(ScanFixture, DecodesEveryCellOfTheRealKernelsBuffer) {
    const ScanCapture &want = GetParam();
    ASSERT_TRUE(sim::load_scan_fixture("wlan0", want.state));
    Capture cap;
    ASSERT_EQ(scan(), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    // Fatal on purpose: the loop below indexes list_ by the expected cells, and a wrong count
    // would make it compare unrelated or empty records.
    ASSERT_EQ(n_, static_cast<int>(want.cells.size()));
    ASSERT_NE(list_, nullptr);

    for (size_t i = 0; i < want.cells.size(); i++) {
        const WantCell &w = want.cells[i];
        SCOPED_TRACE(w.bssid);
        const T_WIFI_INFO &r = list_[i];
        EXPECT_STREQ(r.ssid, w.ssid);
        EXPECT_EQ(mac_text(r), w.bssid);
        // The field is longer than the six address bytes; the byte after them has to stay zero.
        EXPECT_EQ(r.ap_mac_addr[6], 0);
        EXPECT_EQ(r.channel, w.channel);
        EXPECT_DOUBLE_EQ(r.freq, w.freq);
        // -30 dBm with the noise marked invalid: the bars come from the signal.
        EXPECT_EQ(r.signal_value, -30);
        EXPECT_EQ(r.signal_level, 4);
        EXPECT_EQ(r.security_mode, w.security);
        // This holds for the associated capture too: the scan reports what is in the air and fills
        // in neither the connection flag nor the password.
        EXPECT_EQ(r.isConnect, 0);
        EXPECT_STREQ(r.password, "");
    }
    // The entry after the last record is cleared, for example list_[8] after the eight cells of
    // the wpa3 capture.
    EXPECT_TRUE(all_zero(list_[want.cells.size()]));
    // Each result (1946 and 3100 bytes) fits the first 4096-byte buffer.
    EXPECT_EQ(wlan0_->scan.triggers, 1);
    EXPECT_EQ(wlan0_->scan.read_lengths, std::vector<uint16_t>({4096}));
}

INSTANTIATE_TEST_SUITE_P(Captures, ScanFixture, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<ScanCapture> &info) { return std::string(info.param.state); });

// ---- the list and its limits ----------------------------------------------

TEST_F(Scan, SeventyAccessPointsGiveSixtyThreeCompleteRecords) {
    for (int i = 1; i <= 70; i++) {
        sim::AccessPoint ap;
        ap.bssid = bssid(i);
        ap.essid = "ap-" + std::to_string(i);
        // Channels run from 1 to 13 and wrap: access point 14 is on channel 1 again, and number 63
        // is on 1 + 62 % 13 = 11.
        ap.channel = 1 + (i - 1) % 13;
        ap.security = sim::Security::Wpa2Psk;
        ap.qual.level = static_cast<uint8_t>(256 - 40 - i); // -41 ... -110 dBm
        wlan0_->aps.push_back(ap);
    }
    ASSERT_EQ(scan(), 0);
    // Access points 64 to 70 are dropped without an error, as the scan still returns 0.
    ASSERT_EQ(n_, 63);
    for (int i = 1; i <= 63; i++) {
        SCOPED_TRACE(i);
        const T_WIFI_INFO &r = list_[i - 1];
        EXPECT_EQ(std::string(r.ssid), "ap-" + std::to_string(i));
        EXPECT_EQ(mac_text(r), bssid(i));
        EXPECT_EQ(r.channel, 1 + (i - 1) % 13);
        EXPECT_EQ(r.signal_value, -40 - i);
        // A limit applied one event too early would leave record 63 without its security mode,
        // though its name and address would look right.
        EXPECT_EQ(r.security_mode, WIFI_SECURITY_WPA); // the element event is the cell's last
    }
    // The 64th access point went nowhere: the entry after the last record is
    // never written.
    EXPECT_TRUE(all_zero(list_[63]));
}

TEST_F(Scan, EachScanClearsTheList) {
    for (int i = 1; i <= 5; i++) {
        sim::AccessPoint ap;
        ap.bssid = bssid(i);
        ap.essid = "first-" + std::to_string(i);
        ap.security = sim::Security::Wpa2Psk;
        wlan0_->aps.push_back(ap);
    }
    ASSERT_EQ(scan(), 0);
    ASSERT_EQ(n_, 5);
    // Both scans hand out the same storage, so a caller that needs the earlier records has to copy
    // them before it scans again.
    T_WIFI_INFO *first = list_;

    wlan0_->aps.resize(2);
    wlan0_->aps[0].essid = "second";
    ASSERT_EQ(scan(), 0);
    ASSERT_EQ(n_, 2);
    EXPECT_EQ(list_, first); // the same list, overwritten
    EXPECT_STREQ(list_[0].ssid, "second");
    // These entries held first-3 to first-5 after the first scan; without the clearing they would
    // still show up behind the two new records.
    for (int i = 2; i < 5; i++) {
        EXPECT_TRUE(all_zero(list_[i])) << i;
    }
}

TEST_F(Scan, EventsBeforeTheFirstAddressGoToTheScratchEntry) {
    // Each of these events would leave a visible trace in the first record if it were stored
    // there: a signal of -56 dBm, the name ghost, and a security mode other than open.
    std::string before = qual_event(60, 200, 0, IW_QUAL_DBM | IW_QUAL_LEVEL_UPDATED) +
                         sim::point_event(SIOCGIWESSID, "ghost", 1) +
                         sim::point_event(SIOCGIWENCODE, "", IW_ENCODE_ENABLED) +
                         sim::point_event(IWEVGENIE, kRsnCcmpPsk) + freq_event(2412, 6);
    wlan0_->scan.raw = before + addr_event(std::string("\x02\x00\x00\x00\x0a\x00", 6)) + freq_event(2437, 6);
    ASSERT_EQ(scan(), 0);
    ASSERT_EQ(n_, 1);
    const T_WIFI_INFO &r = list_[0];
    EXPECT_EQ(mac_text(r), "02:00:00:00:0a:00");
    EXPECT_EQ(r.channel, 6);
    EXPECT_STREQ(r.ssid, "");
    EXPECT_EQ(r.signal_value, 0);
    EXPECT_EQ(r.signal_level, 0);
    EXPECT_EQ(r.security_mode, WIFI_SECURITY_OPEN);

    // Only such events: nothing found.
    wlan0_->scan.raw = before;
    // With no address event there is no record, so the outcome is the same as for an empty buffer:
    // -1, no list and a count of 0.
    EXPECT_EQ(scan(), -1);
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(n_, 0);
}

// Finding nothing returns -1 like a failure, but the count is 0 and nothing is printed. A caller
// has to look at the count to tell the two apart.
TEST_F(Scan, EmptyResultIsNoAccessPoint) {
    Capture cap;
    EXPECT_EQ(scan(), -1);
    cap.stop();
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(n_, 0);
    EXPECT_EQ(cap.err(), "");
}

TEST_F(Scan, MalformedEventEndsDecodingKeepingEarlierRecords) {
    std::vector<sim::AccessPoint> aps(3);
    for (int i = 0; i < 3; i++) {
        aps[i].bssid = bssid(i + 1);
        aps[i].essid = "ap-" + std::to_string(i + 1);
    }
    const std::string two = sim::build_scan_stream({aps[0], aps[1]});
    // A complete cell placed behind the bad event in the first case. Once an event's length is
    // unusable the start of the next one is unknown, so this cell must not become a third record.
    const std::string third = sim::build_scan_stream({aps[2]});
    // An element event whose length runs past the end of the stream: its
    // payload, an RSN element, lies partly outside the bytes the driver
    // returned, so it must not reach the second record.
    const std::string past_end =
        std::string("\x38\x00\x05\x8c\0\0\0\0\x28\x00\0\0\0\0\0\0", 16) + kRsnCcmpPsk; // 40 of 22 bytes
    struct Case {
        const char *name;
        std::string tail;
    } cases[] = {
        {"event length 4, no payload", std::string("\x04\x00\x15\x8b", 4) + third},
        {"event length past the stream", past_end},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wlan0_->scan.raw = two + c.tail;
        // A damaged tail is not reported as an error; the scan succeeds with the records decoded
        // before it.
        ASSERT_EQ(scan(), 0);
        ASSERT_EQ(n_, 2);
        EXPECT_STREQ(list_[0].ssid, "ap-1");
        EXPECT_STREQ(list_[1].ssid, "ap-2");
        EXPECT_EQ(list_[1].channel, 1);
        // The second cell is open, so any other mode here would mean that the element cut off by
        // the end of the stream had been applied to it.
        EXPECT_EQ(list_[1].security_mode, WIFI_SECURITY_OPEN);
        EXPECT_TRUE(all_zero(list_[2]));
    }
}

// ---- the fields of a record ------------------------------------------------

TEST_F(Scan, NetworkNames) {
    struct Case {
        std::string essid;
        bool hidden;
        uint16_t flags;
        std::string want;
    } cases[] = {
        {"plain", false, 1, "plain"},
        {"secret", false, 0, ""},                 // flags 0: hidden, the bytes are not shown
        {"", true, 1, ""},                        // hidden as the real kernel sends it
        {std::string(32, 'n'), false, 1, std::string(32, 'n')},
        {std::string(33, 'x'), false, 1, std::string(32, 'x')}, // cut to what the record holds
    };
    int i = 0;
    for (const Case &c : cases) {
        sim::AccessPoint ap;
        ap.bssid = bssid(++i);
        ap.essid = c.essid;
        ap.hidden = c.hidden;
        ap.essid_flags = c.flags;
        wlan0_->aps.push_back(ap);
    }
    ASSERT_EQ(scan(), 0);
    // One record per row of the table and in the same order, which lets the loop below use one
    // index for both. A new row needs this number raised.
    ASSERT_EQ(n_, 5);
    for (int k = 0; k < n_; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::string(list_[k].ssid), cases[k].want);
        // The field has room for 32 characters and a terminator; the 33-character name is the row
        // that would overwrite it.
        EXPECT_EQ(list_[k].ssid[32], '\0');
    }
}

TEST_F(Scan, FrequencyAndChannel) {
    struct Case {
        int channel, mhz;
        sim::FreqEvents events;
        // Negative values are codes, not channels: -1 when just a bare channel number was sent, -2
        // when the frequency is missing from the driver's list.
        int want_channel;
        double want_freq;
    } cases[] = {
        // A bare channel number that no later frequency event replaces.
        {6, 0, sim::FreqEvents::ChannelOnly, -1, 6 / 1e9},
        // The real kernel's pair: the frequency event overwrites the channel one.
        {11, 0, sim::FreqEvents::Both, 11, 2.462},
        {0, 2484, sim::FreqEvents::FreqOnly, 14, 2.484},
        {0, 5180, sim::FreqEvents::FreqOnly, 36, 5.18},
        {0, 5700, sim::FreqEvents::FreqOnly, -2, 5.7}, // not in the driver's list
    };
    int i = 0;
    for (const Case &c : cases) {
        sim::AccessPoint ap;
        ap.bssid = bssid(++i);
        ap.channel = c.channel;
        ap.freq_mhz = c.mhz;
        ap.freq_events = c.events;
        wlan0_->aps.push_back(ap);
    }
    ASSERT_EQ(scan(), 0);
    ASSERT_EQ(n_, 5);
    for (int k = 0; k < n_; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(list_[k].channel, cases[k].want_channel);
        // The comparison is relative to the size of the numbers, so the bare channel's 6 / 1e9 is
        // checked properly and a plain zero would not pass for it.
        EXPECT_DOUBLE_EQ(list_[k].freq, cases[k].want_freq);
    }
}

TEST_F(Scan, EncodingEventAndElements) {
    // The order of the two events is what these strings test. A later encoding event marked
    // disabled or restricted replaces the mode found from the element, while a plain enabled one
    // leaves WPA in place.
    const std::string wpa_then_open =
        sim::point_event(IWEVGENIE, kRsnCcmpPsk) + sim::point_event(SIOCGIWENCODE, "", IW_ENCODE_DISABLED);
    const std::string wpa_then_on =
        sim::point_event(IWEVGENIE, kRsnCcmpPsk) + sim::point_event(SIOCGIWENCODE, "", IW_ENCODE_ENABLED);
    const std::string wpa_then_restricted =
        sim::point_event(IWEVGENIE, kRsnCcmpPsk) + sim::point_event(SIOCGIWENCODE, "", IW_ENCODE_RESTRICTED);
    // An element that yields no known mode must not count as WPA: the cell stays WEP, as its
    // encoding events say.
    const std::string unknown_then_on = sim::point_event(IWEVGENIE, std::string("\x30\x0c\x01\x00\x00\x0f\xac\x04"
                                                                                "\x01\x00\x00\x0f\xac\x06",
                                                                                14)) +
                                        sim::point_event(SIOCGIWENCODE, "", IW_ENCODE_ENABLED);
    struct Case {
        const char *name;
        int flags;          // the cell's own encoding event
        std::string after;  // events after it
        T_WIFI_SECURITY want;
    } cases[] = {
        {"disabled", IW_ENCODE_DISABLED, "", WIFI_SECURITY_OPEN},
        {"enabled, no element", IW_ENCODE_ENABLED | IW_ENCODE_NOKEY, "", WIFI_SECURITY_WEP_PSK},
        {"restricted", IW_ENCODE_RESTRICTED, "", WIFI_SECURITY_WEP_SHARED},
        {"open", IW_ENCODE_OPEN, "", WIFI_SECURITY_WEP_PSK},
        {"restricted and open", IW_ENCODE_RESTRICTED | IW_ENCODE_OPEN, "", WIFI_SECURITY_WEP_PSK},
        {"disabled after a wpa element", IW_ENCODE_ENABLED, wpa_then_open, WIFI_SECURITY_OPEN},
        {"enabled after a wpa element", IW_ENCODE_ENABLED, wpa_then_on, WIFI_SECURITY_WPA},
        {"restricted after a wpa element", IW_ENCODE_ENABLED, wpa_then_restricted, WIFI_SECURITY_WEP_SHARED},
        {"enabled after an unknown element", IW_ENCODE_ENABLED, unknown_then_on, WIFI_SECURITY_WEP_PSK},
    };
    int i = 0;
    for (const Case &c : cases) {
        sim::AccessPoint ap;
        ap.bssid = bssid(++i);
        ap.encode_flags = c.flags;
        // Keeps the simulation from adding elements of its own, so the mode comes from the
        // encoding flags and the events in c.after alone.
        ap.ie_style = sim::IeStyle::None;
        ap.extra_events = c.after;
        wlan0_->aps.push_back(ap);
    }
    ASSERT_EQ(scan(), 0);
    ASSERT_EQ(n_, static_cast<int>(sizeof cases / sizeof cases[0]));
    for (int k = 0; k < n_; k++) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(list_[k].security_mode, cases[k].want);
    }
}

// The expected signal is the level byte minus 256: 201 gives -55. The bars change between
// neighbouring values, as -85 still has two and -86 has one. A level marked invalid gives 0 for
// both, whatever its byte holds.
TEST_F(Scan, SignalFromTheQualityEvent) {
    struct Case {
        iw_quality qual;
        int want_signal, want_level;
    } cases[] = {
        {{70, 201, 0, IW_QUAL_DBM | IW_QUAL_NOISE_INVALID}, -55, 4},
        {{70, 186, 0, IW_QUAL_DBM | IW_QUAL_NOISE_INVALID}, -70, 3},
        {{70, 171, 0, IW_QUAL_DBM | IW_QUAL_NOISE_INVALID}, -85, 2},
        {{70, 170, 0, IW_QUAL_DBM | IW_QUAL_NOISE_INVALID}, -86, 1},
        {{70, 200, 0, IW_QUAL_DBM | IW_QUAL_LEVEL_INVALID}, 0, 0},
    };
    int i = 0;
    for (const Case &c : cases) {
        sim::AccessPoint ap;
        ap.bssid = bssid(++i);
        ap.qual = c.qual;
        wlan0_->aps.push_back(ap);
    }
    ASSERT_EQ(scan(), 0);
    ASSERT_EQ(n_, 5);
    for (int k = 0; k < n_; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(list_[k].signal_value, cases[k].want_signal);
        EXPECT_EQ(list_[k].signal_level, cases[k].want_level);
    }
}

// ---- the read buffer ---------------------------------------------------------

std::vector<sim::AccessPoint> many_aps(int n) {
    // Names and addresses count from 1, so the record at index 29 is ap-30. The tests use the
    // number of access points to set the size of the result.
    std::vector<sim::AccessPoint> aps;
    for (int i = 1; i <= n; i++) {
        sim::AccessPoint ap;
        ap.bssid = bssid(i);
        ap.essid = "ap-" + std::to_string(i);
        aps.push_back(ap);
    }
    return aps;
}

TEST_F(Scan, BufferDoublesUpToTheLimitThenTheReadFails) {
    wlan0_->scan.raw = std::string(70000, '\0'); // more than any read can take
    Capture cap;
    EXPECT_EQ(scan(), -1);
    cap.stop();
    EXPECT_EQ(list_, nullptr);
    // The code for a failed read, as opposed to -1 for an interface that cannot scan. The zero
    // bytes are never decoded, since no read succeeds.
    EXPECT_EQ(n_, -2);
    // Doubling 32768 would give 65536, which does not fit the 16-bit length of the request, so the
    // last attempt asks for 65535. When that is too small as well, the scan gives up.
    EXPECT_EQ(wlan0_->scan.read_lengths, std::vector<uint16_t>({4096, 8192, 16384, 32768, 65535}));
    EXPECT_EQ(cap.err(), "wlan0     Failed to read scan data : Argument list too long\n\n");
}

TEST_F(Scan, BufferGrowsByDoublingOrToTheDriversSizeHint) {
    wlan0_->aps = many_aps(30);
    const size_t size = sim::build_scan_stream(wlan0_->aps).size();
    // The two bounds pin the case down: the result must not fit after one doubling and must fit
    // after two, or the expected read lengths below would be wrong.
    ASSERT_GT(size, 8192u);
    ASSERT_LT(size, 16384u);

    ASSERT_EQ(scan(), 0);
    EXPECT_EQ(n_, 30);
    EXPECT_EQ(wlan0_->scan.read_lengths, std::vector<uint16_t>({4096, 8192, 16384}));

    // Clears the three reads recorded by the first scan, so that read_lengths shows the second
    // scan alone.
    wlan0_->reset_scan_counters();
    wlan0_->scan.size_hint = true;
    ASSERT_EQ(scan(), 0);
    EXPECT_EQ(n_, 30);
    EXPECT_STREQ(list_[29].ssid, "ap-30");
    // With the hint the second read asks for exactly the size needed and skips the doubling; the
    // last record above shows that nothing was cut off.
    EXPECT_EQ(wlan0_->scan.read_lengths, std::vector<uint16_t>({4096, static_cast<uint16_t>(size)}));
}

TEST_F(Scan, OldWirelessExtensionsCannotGrowTheBuffer) {
    // The same 30 access points scan correctly in the test before. With this version a buffer that
    // is too small is final after one read, with the same message as at the upper limit.
    wlan0_->range.we_version_compiled = 16;
    wlan0_->aps = many_aps(30);
    Capture cap;
    EXPECT_EQ(scan(), -1);
    cap.stop();
    EXPECT_EQ(n_, -2);
    EXPECT_EQ(wlan0_->scan.read_lengths, std::vector<uint16_t>({4096}));
    EXPECT_EQ(cap.err(), "wlan0     Failed to read scan data : Argument list too long\n\n");
}

// ---- waits and retries ---------------------------------------------------------

TEST_F(Scan, RetriesWhileResultsAreNotReady) {
    wlan0_->aps = many_aps(2);
    wlan0_->scan.eagain_reads = 3;
    ASSERT_EQ(scan(), 0);
    EXPECT_EQ(n_, 2);
    EXPECT_EQ(wlan0_->scan.triggers, 1);
    // Three reads answered with EAGAIN and the one that succeeds; waiting must not trigger a new
    // scan.
    EXPECT_EQ(wlan0_->scan.reads, 4);
}

// A child that ends during the wait interrupts it (the library's SIGCHLD
// handler has no SA_RESTART); the wait resumes and the scan goes on.
void reap(int) {
    // The handler runs in the middle of the scan's wait, and its last waitpid may set errno.
    // Without saving it, the interrupted code could see that value in place of its own EINTR.
    int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

TEST_F(Scan, ChildExitDuringTheWaitDoesNotEndTheScan) {
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = reap;
    sa.sa_flags = 0; // no SA_RESTART
    ASSERT_EQ(sigaction(SIGCHLD, &sa, &old), 0);
    wlan0_->aps = many_aps(1);
    wlan0_->scan.eagain_reads = 1;
    // The handler is in place before the fork, so the child's end cannot slip by unnoticed. The
    // child ends after 50 ms, well inside the first wait of 250 ms.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(50000);
        // _exit leaves without running the parent's exit handlers or flushing the copied stdio
        // buffers, which would print the test output twice.
        _exit(0);
    }
    Capture cap;
    int rc = scan();
    cap.stop();
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(n_, 1);
    // One read that was not ready and one that succeeded: the interruption neither ended the scan
    // nor cost an extra read.
    EXPECT_EQ(wlan0_->scan.reads, 2);
    EXPECT_EQ(cap.err(), "");
}

// Results that never become ready: the wait ends at 25 s with its own code
// and line. The first read comes after the 250 ms first wait, then one every
// 100 ms; after EPERM on the trigger (a scan someone else started) the
// first read comes at once.
TEST_F(Scan, GivesUpWhenResultsNeverBecomeReady) {
    for (int trigger_errno : {0, EPERM}) {
        SCOPED_TRACE(trigger_errno);
        // Both passes use the same interface, so the counters have to start at zero for the single
        // trigger to be checked per pass.
        wlan0_->reset_scan_counters();
        wlan0_->scan.trigger_errno = trigger_errno;
        wlan0_->scan.eagain_reads = -1;
        Capture cap;
        EXPECT_EQ(scan(), -1);
        cap.stop();
        EXPECT_EQ(n_, WIFI_SCAN_TIMED_OUT);
        EXPECT_EQ(list_, nullptr);
        EXPECT_EQ(wlan0_->scan.triggers, 1);
        // At one read every 100 ms over roughly 24.75 s about 247 reads are expected; the low
        // bound leaves room for a slow machine.
        EXPECT_GT(wlan0_->scan.reads, 100) << "it kept reading";
        EXPECT_EQ(cap.err(), "wlan0     Scan timed out : no results within 25 s\n\n");
    }
}

// EPERM on the trigger is not treated as a failure: the results already there are read and nothing
// is printed. Other refusals, such as those for access point mode or a downed interface, end the
// scan.
TEST_F(Scan, TriggerRefusedWithEpermReadsTheResultsAtOnce) {
    wlan0_->aps = many_aps(3);
    wlan0_->scan.trigger_errno = EPERM;
    Capture cap;
    ASSERT_EQ(scan(), 0);
    cap.stop();
    EXPECT_EQ(n_, 3);
    EXPECT_EQ(cap.err(), "");
}

// ---- failures ------------------------------------------------------------------

TEST_F(Scan, Failures) {
    struct Case {
        const char *name;
        void (*setup)(sim::Iface &);
        int code; // *apnum
        const char *message;
    } cases[] = {
        {"no range data", [](sim::Iface &w) { w.range_errno = EOPNOTSUPP; }, -1,
         "wlan0     Interface doesn't support scanning.\n\n"},
        {"wireless extensions 13", [](sim::Iface &w) { w.range.we_version_compiled = 13; }, -1,
         "wlan0     Interface doesn't support scanning.\n\n"},
        {"access point mode", [](sim::Iface &w) { w.ap_mode = true; }, -1,
         "wlan0     Interface doesn't support scanning : Operation not supported\n\n"},
        {"read error", [](sim::Iface &w) { w.scan.read_errno = EIO; }, -2,
         "wlan0     Failed to read scan data : Input/output error\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each setup changes the interface for good, so every case starts from a new one. The
        // reference w replaces wlan0_, which belongs to the state cleared here.
        sim::reset();
        sim::Iface &w = sim::add("wlan0");
        ASSERT_EQ(testsupport::sh("ip link set wlan0 up"), 0);
        // Access points are present in each case, so the failure comes from the setup and not from
        // an empty result.
        w.aps = many_aps(2);
        c.setup(w);
        Capture cap;
        EXPECT_EQ(scan(), -1);
        cap.stop();
        EXPECT_EQ(list_, nullptr);
        EXPECT_EQ(n_, c.code);
        EXPECT_EQ(cap.err(), c.message);
        EXPECT_EQ(cap.out(), "");
    }
}

TEST_F(Scan, InterfaceDownOrMissing) {
    ASSERT_EQ(testsupport::sh("ip link set wlan0 down"), 0);
    {
        Capture cap;
        EXPECT_EQ(scan(), -1);
        cap.stop();
        EXPECT_EQ(n_, -1);
        // A downed interface still passes the range check and is refused at the trigger, so the
        // message carries the system's error text. The missing interface below already fails the
        // range check, and its message has none.
        EXPECT_EQ(cap.err(), "wlan0     Interface doesn't support scanning : Network is down\n\n");
    }
    strcpy(g_wifi_dev, "nosuch0");
    Capture cap;
    EXPECT_EQ(scan(), -1);
    cap.stop();
    EXPECT_EQ(n_, -1);
    EXPECT_EQ(cap.err(), "nosuch0   Interface doesn't support scanning.\n\n");
}

// Without a socket nothing runs and *apnum is left as it was.
TEST_F(Scan, NoSocketLeavesTheCountUntouched) {
    wlan0_->aps = many_aps(2);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor. With 0, 1 and 2 open that is 3, and a limit of 3
    // then allows just 0 to 2, so opening a socket must fail.
    int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest); // no descriptor left to open
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int rc = scan();
    // Restored before the checks, so that neither they nor later tests run without free
    // descriptors. Only the soft limit was lowered, which is why it can be raised again.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(rc, -1);
    // The list pointer is cleared even on this path, while the count is not, so a caller must not
    // read the count after -1 unless it set it beforehand.
    EXPECT_EQ(list_, nullptr);
    EXPECT_EQ(n_, 12345);
    EXPECT_EQ(wlan0_->scan.triggers, 0);
}

} // namespace
