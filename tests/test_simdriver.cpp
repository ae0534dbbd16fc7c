// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated wireless driver, held against the real kernel's answers
// (fixtures/hwsim-6.1) through libiw's own routines: the status requests in
// every captured state, range data, /proc/net/wireless, the scan stream and
// its retry behaviours, the settings, and the association model.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::sh;

// Two hex digits make one byte, so "0a1b" gives the bytes 0x0a and 0x1b. A last odd digit is
// dropped and an empty input gives an empty string, which is how an absent field passes through. A
// pair that does not begin with a number makes std::stoi throw.
std::string unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Picks the value out of a " key=value" pair. The leading space is part of the search, so asking
// for "flags" does not hit "in_flags=", and a key in the first column is not found. The value ends
// at the next space or at the end of the line. An absent key and an empty value both come back as
// an empty string.
std::string field(const std::string &line, const std::string &key) {
    size_t pos = line.find(" " + key + "=");
    if (pos == std::string::npos) {
        return std::string();
    }
    // Skips the space before the key and the '=' after it, hence the 2.
    size_t start = pos + key.size() + 2;
    size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The result is compared as text with the errno= field of the captures, so the listed errors
// return their symbolic names. An errno outside the list gives the strerror sentence instead.
std::string errno_name(int err) {
    switch (err) {
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case EINVAL: return "EINVAL";
    case ENODEV: return "ENODEV";
    case E2BIG: return "E2BIG";
    default: return strerror(err);
    }
}

void sleep_s(double s) {
    // Splits the time because tv_nsec has to stay below one second: 0.4 becomes 0 s and about
    // 400000000 ns. A signal can end the sleep early, since the remaining time is not asked for.
    timespec ts{static_cast<time_t>(s), static_cast<long>((s - static_cast<double>(static_cast<time_t>(s))) * 1e9)};
    nanosleep(&ts, nullptr);
}

// The hwsim scenario of the captures.
sim::AccessPoint hwsim_ap(const std::string &essid, const std::string &bssid, int channel, sim::Security sec,
                          const std::string &secret = "") {
    sim::AccessPoint ap;
    ap.essid = essid;
    ap.bssid = bssid;
    ap.channel = channel;
    ap.security = sec;
    // One secret argument serves both kinds of network: WEP takes it as raw key bytes, the others
    // as a passphrase. For an open network it stays empty.
    if (sec == sim::Security::Wep) {
        ap.wep_key = secret;
    } else {
        ap.passphrase = secret;
    }
    return ap;
}

// The order matters: the capture comparison pairs the nth cell of the recorded scan with the nth
// entry here, so entries cannot be moved or inserted without breaking it.
std::vector<sim::AccessPoint> hwsim_scenario() {
    sim::AccessPoint hidden =
        hwsim_ap("hwsim-hidden", "02:00:00:00:05:00", 9, sim::Security::Wpa2Psk, "hidden-passphrase-1");
    hidden.hidden = true;
    return {hwsim_ap("hwsim-open", "02:00:00:00:01:00", 1, sim::Security::Open),
            hwsim_ap("hwsim-wep", "02:00:00:00:04:00", 3, sim::Security::Wep, unhex("0a1b2c3d4e")),
            hwsim_ap("hwsim-wpa2", "02:00:00:00:02:00", 6, sim::Security::Wpa2Psk, "correct-horse-battery"),
            hidden,
            hwsim_ap("hwsim-mixed", "02:00:00:00:03:00", 11, sim::Security::WpaWpa2Psk, "mixed-passphrase-1")};
}

// Base of the tests here: gives each test a freshly reset simulator and its own libiw socket in
// fd_, plus thin wrappers that send requests the way a libiw client does. The wrappers return the
// raw result and leave errno readable, so that refusals can be checked as closely as successes.
class SimDriver : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        fd_ = iw_sockets_open();
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        // Daemons go first, then their exit statuses, then the simulator state. The model reacts
        // to running wpa_supplicant and hostapd processes, so one left alive would leak into the
        // next test.
        testsupport::kill_named("wpa_supplicant");
        testsupport::kill_named("hostapd");
        testsupport::reap_children();
        close(fd_);
        sim::reset();
    }

    // Declares wlan0 and hands back the model object itself, so a test can change its fields
    // between requests. With up set to false the link is left as sim::add made it, which the
    // "down" state and the supplicant tests rely on.
    sim::Iface &wlan(bool up = true) {
        sim::Iface &w = sim::add("wlan0");
        if (up) {
            EXPECT_EQ(0, sh("ip link set wlan0 up"));
        }
        return w;
    }

    int get(unsigned long req, iwreq *wrq, const char *ifname = "wlan0") {
        // Cleared first so that a non-zero errno after the call belongs to this request.
        // iw_get_ext writes the interface name into the request, which is why callers only fill in
        // the union.
        errno = 0;
        return iw_get_ext(fd_, ifname, static_cast<int>(req), wrq);
    }
    int set(unsigned long req, iwreq *wrq, const char *ifname = "wlan0") {
        errno = 0;
        return iw_set_ext(fd_, ifname, static_cast<int>(req), wrq);
    }
    // Sends a buffer with its length and flags. A length of -1 means the size of the string; an
    // explicit one states the length on the wire, as the ESSID cases do, where a counted NUL
    // matters.
    int set_point(unsigned long req, const std::string &bytes, uint16_t flags, int length = -1) {
        iwreq wrq{};
        // The cast is needed because iwreq holds a plain void pointer even for data that is only
        // sent.
        wrq.u.data.pointer = const_cast<char *>(bytes.data());
        wrq.u.data.length = static_cast<uint16_t>(length >= 0 ? length : static_cast<int>(bytes.size()));
        wrq.u.data.flags = flags;
        return set(req, &wrq);
    }
    // A GET of a point request with a buffer of `in_length`; the bytes returned.
    int get_point(unsigned long req, uint16_t in_length, std::string *out, uint16_t *flags = nullptr,
                  uint16_t in_flags = 0) {
        // The buffer has 16 bytes more than the driver is told about, and is filled with 0x5a so
        // that bytes the driver reports but did not write show up in comparisons and do not pass
        // for NULs.
        std::vector<char> buf(in_length + 16, '\x5a');
        iwreq wrq{};
        wrq.u.data.pointer = buf.data();
        wrq.u.data.length = in_length;
        wrq.u.data.flags = in_flags;
        int rc = get(req, &wrq);
        // Kept aside because the string assignment below may allocate and disturb errno; it is put
        // back before returning.
        int err = errno;
        if (rc == 0) {
            // Uses the length the driver wrote back, not the size offered. When the request fails,
            // out and flags keep what the caller had in them.
            out->assign(buf.data(), wrq.u.data.length);
            if (flags != nullptr) {
                *flags = wrq.u.data.flags;
            }
        }
        errno = err;
        return rc;
    }
    short iff_flags(const char *ifname = "wlan0") {
        ifreq ifr{};
        // The structure starts zeroed and one byte is held back, so the name stays terminated even
        // if it is cut.
        strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
        EXPECT_EQ(0, ioctl(fd_, SIOCGIFFLAGS, &ifr));
        return ifr.ifr_flags;
    }
    // IFF_RUNNING is how the tests see that a link really works; a reported access point address
    // alone is not enough, as the wrong passphrase test shows.
    bool running() { return (iff_flags() & IFF_RUNNING) != 0; }
    std::string ap_mac() {
        iwreq wrq{};
        if (get(SIOCGIWAP, &wrq) != 0) {
            // A refused request gives a word that cannot equal any address, so comparisons fail
            // visibly. An interface without association is a different case: the request succeeds
            // and gives 00:00:00:00:00:00.
            return "error";
        }
        char buf[32];
        iw_ether_ntop(reinterpret_cast<const ether_addr *>(wrq.u.ap_addr.sa_data), buf);
        return buf;
    }

    int fd_ = -1;
};

// ---------------------------------------------------------------------------
// Every request of the status captures, asked the way the capture program
// asked it, answers as the real kernel did: by the model in the same state,
// and by the replay of the file.

struct StatusCase {
    // Also the middle of the fixture name: "ap-nosta" is checked against status-ap-nosta.txt.
    const char *state;
    // True answers from the loaded capture, false lets the model compute the answers in the same
    // state. Both are held to the same file.
    bool replay;
};

// SimDriver already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class StatusAgainstKernel : public SimDriver, public ::testing::WithParamInterface<StatusCase> {};

// Puts wlan0 into the named state, then goes through the capture line by line, sends the request
// each line names and compares result, errno and returned bytes. Empty lines and '#' lines are
// skipped.
TEST_P(StatusAgainstKernel, EveryRequestAnswersAsCaptured) {
    const StatusCase &c = GetParam();
    std::string state = c.state;
    // Every state but "down" has the link up.
    sim::Iface &w = wlan(state != "down");
    if (c.replay) {
        ASSERT_TRUE(sim::load_status_fixture("wlan0", state));
    } else if (state == "associated") {
        // The access point is handed to the model directly, so no supplicant and no passphrase
        // take part. The "down" and "unassociated" states need nothing beyond the link state.
        w.associate_now(hwsim_ap("hwsim-wpa2", "02:00:00:00:02:00", 6, sim::Security::Wpa2Psk));
    } else if (state == "ap" || state == "ap-nosta") {
        w.ap_mode = true;
    }
    std::istringstream in(testsupport::read_file(testsupport::fixture("status-" + state + ".txt")));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        SCOPED_TRACE(line.substr(0, 60));
        // Ends the name at a space or an opening parenthesis, so a request written with an
        // argument in parentheses still matches the table.
        std::string name = line.substr(0, line.find_first_of(" ("));
        std::string raw = unhex(field(line, "raw_u"));
        // A line without a ret field counts as a refusal, and its errno field is then compared.
        bool ok = field(line, "ret") == "0";
        // This is an ordinary interface request that uses ifreq and not iwreq, so it goes through
        // iff_flags() and not through the wireless table.
        if (name == "SIOCGIFFLAGS") {
            EXPECT_EQ(std::stoi(field(line, "flags"), nullptr, 16), iff_flags());
            checked++;
            continue;
        }
        static const std::pair<const char *, unsigned long> kNames[] = {
            {"SIOCGIWNAME", SIOCGIWNAME},   {"SIOCGIWESSID", SIOCGIWESSID}, {"SIOCGIWAP", SIOCGIWAP},
            {"SIOCGIWFREQ", SIOCGIWFREQ},   {"SIOCGIWMODE", SIOCGIWMODE},   {"SIOCGIWRATE", SIOCGIWRATE},
            {"SIOCGIWTXPOW", SIOCGIWTXPOW}, {"SIOCGIWRTS", SIOCGIWRTS},     {"SIOCGIWFRAG", SIOCGIWFRAG},
            {"SIOCGIWPOWER", SIOCGIWPOWER}, {"SIOCGIWENCODE", SIOCGIWENCODE}, {"SIOCGIWSTATS", SIOCGIWSTATS},
            {"SIOCGIWRETRY", SIOCGIWRETRY}, {"SIOCGIWSENS", SIOCGIWSENS},   {"SIOCGIWNICKN", SIOCGIWNICKN},
            {"SIOCGIWGENIE", SIOCGIWGENIE}, {"SIOCGIWAUTH", SIOCGIWAUTH},
        };
        unsigned long req = 0;
        for (const auto &n : kNames) {
            if (name == n.first) {
                req = n.second;
            }
        }
        // A name missing from the table leaves req at 0 and stops the test here, so a request
        // added to a capture cannot be skipped unnoticed.
        ASSERT_NE(0u, req) << name;
        std::string in_length = field(line, "in_length");
        int rc;
        // An in_length field marks the requests that pass a buffer. SIOCGIWSTATS passes one too
        // but is recorded without that field, so it gets 32 bytes, the size of struct
        // iw_statistics.
        if (req == SIOCGIWSTATS || !in_length.empty()) {
            uint16_t len = static_cast<uint16_t>(req == SIOCGIWSTATS ? 32 : std::stoi(in_length));
            uint16_t in_flags = static_cast<uint16_t>(line.find("in_flags=1") != std::string::npos ? 1 : 0);
            std::string data;
            uint16_t flags = 0;
            rc = get_point(req, len, &data, &flags, in_flags);
            // Contents are compared only when both the capture and this call succeeded; a
            // disagreement between the two is reported by the check on rc further down.
            if (ok && rc == 0) {
                if (req == SIOCGIWSTATS) {
                    EXPECT_EQ(unhex(field(line, "bytes")), data);
                } else {
                    uint16_t length = 0, out_flags = 0;
                    // For buffer requests raw_u is read as starting at the length, with no pointer
                    // before it. On a little-endian host "0b000100" gives length 11 and flags 1.
                    memcpy(&length, raw.data(), 2);
                    memcpy(&out_flags, raw.data() + 2, 2);
                    EXPECT_EQ(length, data.size());
                    EXPECT_EQ(out_flags, flags);
                    EXPECT_EQ(unhex(field(line, "data")), data);
                }
            }
        } else {
            iwreq wrq{};
            if (req == SIOCGIWAUTH && raw.size() == 16) {
                memcpy(&wrq.u, raw.data(), 16);   // the parameter index asked for
            }
            rc = get(req, &wrq);
            if (ok && rc == 0) {
                // The address request has its 16 bytes recorded under sockaddr=, the other value
                // requests under raw_u=.
                std::string expect = req == SIOCGIWAP ? unhex(field(line, "sockaddr")) : raw;
                // Compares the whole 16-byte union, so bytes a request does not use have to match
                // the kernel's as well.
                EXPECT_EQ(expect, std::string(reinterpret_cast<const char *>(&wrq.u), 16));
            }
        }
        EXPECT_EQ(ok ? 0 : -1, rc);
        if (!ok) {
            // Works after either branch, because get_point restores the errno of its request.
            EXPECT_EQ(field(line, "errno"), errno_name(errno));
        }
        checked++;
    }
    // Keeps a nearly empty or cut fixture from passing merely because there was little to compare.
    EXPECT_GE(checked, 20);
}

INSTANTIATE_TEST_SUITE_P(States, StatusAgainstKernel,
                         ::testing::Values(StatusCase{"down", false}, StatusCase{"unassociated", false},
                                           StatusCase{"associated", false}, StatusCase{"ap", false},
                                           StatusCase{"down", true}, StatusCase{"associated", true},
                                           StatusCase{"ap-nosta", true}),
                         [](const ::testing::TestParamInfo<StatusCase> &i) {
                             // The prefix keeps the names unique, since "down" and "associated"
                             // each run both ways.
                             std::string n = std::string(i.param.replay ? "replay_" : "model_") + i.param.state;
                             for (char &ch : n) {
                                 // GoogleTest accepts only letters, digits and underscores in
                                 // these names, so "replay_ap-nosta" becomes "replay_ap_nosta".
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return n;
                         });

// libiw's own readers on the replayed associated state give the values of
// the fixtures README.
TEST_F(SimDriver, LibiwReadsTheReplayedStateAsTheReadmeTables) {
    wlan();
    ASSERT_TRUE(sim::load_status_fixture("wlan0", "associated"));

    EXPECT_EQ(22, iw_get_kernel_we_version());
    iwrange range;
    ASSERT_GE(iw_get_range_info(fd_, "wlan0", &range), 0);
    EXPECT_EQ(22, range.we_version_compiled);
    EXPECT_EQ(21, range.we_version_source);
    EXPECT_EQ(32, range.num_frequency);
    // Frequencies are a mantissa and a power of ten: 2412 with exponent 6 is 2412 MHz, and i is
    // the channel number. Entry 13 is channel 14, the end of the 2.4 GHz list, and entry 14 starts
    // the 5 GHz channels.
    EXPECT_EQ(2412, range.freq[0].m);
    EXPECT_EQ(6, range.freq[0].e);
    EXPECT_EQ(1, range.freq[0].i);
    EXPECT_EQ(14, range.freq[13].i);
    EXPECT_EQ(2484, range.freq[13].m);
    EXPECT_EQ(5180, range.freq[14].m);
    EXPECT_EQ(70, range.max_qual.qual);
    // Levels in dBm are stored in an unsigned byte, so 146 stands for 146 - 256 = -110 dBm.
    EXPECT_EQ(146, range.max_qual.level);
    EXPECT_EQ(0, range.num_bitrates);
    EXPECT_EQ(0, range.txpower_capa);
    EXPECT_EQ(0, range.pm_capa);
    EXPECT_EQ(0x1000, range.retry_capa);
    EXPECT_EQ(2347, range.max_rts);
    EXPECT_EQ(256, range.min_frag);
    EXPECT_EQ(2, range.num_encoding_sizes);
    EXPECT_EQ(13, range.encoding_size[1]);
    EXPECT_EQ(0x0f, range.enc_capa);

    iwstats stats;
    ASSERT_GE(iw_get_stats(fd_, "wlan0", &stats, &range, 1), 0);
    EXPECT_EQ(70, stats.qual.qual);
    // 226 - 256 = -30 dBm, the same -30 that appears in the /proc line at the end of this test.
    EXPECT_EQ(226, stats.qual.level);
    // 0x4b is 0x40 + 0x08 + 0x02 + 0x01: noise invalid, values in dBm, level updated and quality
    // updated.
    EXPECT_EQ(0x4b, stats.qual.updated);
    EXPECT_EQ(5u, stats.discard.misc);

    std::string essid;
    uint16_t flags = 0;
    // A buffer length of 33 makes the driver count the trailing NUL, so the ten characters of the
    // name come back as 11 bytes.
    ASSERT_EQ(0, get_point(SIOCGIWESSID, 33, &essid, &flags));
    EXPECT_EQ(std::string("hwsim-wpa2\0", 11), essid);
    EXPECT_EQ(1, flags);
    EXPECT_EQ("02:00:00:00:02:00", ap_mac());
    EXPECT_TRUE(running());

    // Through /proc/net/wireless (libiw's path for old drivers): the
    // captured line with its values.
    range.we_version_compiled = 11;
    // With a compiled version of 11 or less iw_get_stats reads the proc file and sends no
    // SIOCGIWSTATS. Clearing the structure makes sure the values below come from this second read.
    memset(&stats, 0, sizeof stats);
    ASSERT_GE(iw_get_stats(fd_, "wlan0", &stats, &range, 1), 0);
    EXPECT_EQ(70, stats.qual.qual);
    EXPECT_EQ(226, stats.qual.level);
    // The noise column is 0 - 256: the dBm offset is applied to a noise byte of 0, although that
    // reading is marked invalid.
    EXPECT_NE(std::string::npos, sim::proc_wireless_text().find(" wlan0: 0000   70.  -30.  -256"));
}

TEST_F(SimDriver, ProcNetWirelessFollowsTheModelAndTheKernelVersion) {
    sim::Iface &w = wlan();
    std::string header = testsupport::read_file(testsupport::fixture("proc-net-wireless-unassociated.txt"));
    EXPECT_EQ(header, testsupport::read_file("/proc/net/wireless")) << "through fopen";
    w.associate_now(hwsim_ap("hwsim-wpa2", "02:00:00:00:02:00", 6, sim::Security::Wpa2Psk));
    EXPECT_EQ(testsupport::read_file(testsupport::fixture("proc-net-wireless-associated.txt")),
              testsupport::read_file("/proc/net/wireless"));
    sim::set_kernel_we_version(20);
    // libiw takes this version from the header of /proc/net/wireless, so the changed number has to
    // show up in the simulated file.
    EXPECT_EQ(20, iw_get_kernel_we_version());
    // The interface was associated just before, so this also shows that access point mode takes
    // the line away whatever the association state.
    w.ap_mode = true;
    EXPECT_EQ(std::string::npos, sim::proc_wireless_text().find("wlan0:")) << "no line in AP mode";
}

// ---------------------------------------------------------------------------
// Interfaces, refusals and fixed answers.

TEST_F(SimDriver, UndeclaredAndMissingInterfacesKeepTheKernelsAnswers) {
    // A link that exists but is not declared wireless. Its errno, and that of a name that does not
    // exist, are recorded before wlan0 is declared and compared afterwards, so the test does not
    // depend on which values the host kernel gives.
    ASSERT_TRUE(testsupport::make_link("eth7"));
    iwreq wrq{};
    EXPECT_NE(0, get(SIOCGIWNAME, &wrq, "eth7"));
    int tap_errno = errno;
    EXPECT_NE(0, get(SIOCGIWNAME, &wrq, "nosuch0"));
    int missing_errno = errno;
    // Declaring a wireless interface changes neither.
    wlan();
    EXPECT_NE(0, get(SIOCGIWNAME, &wrq, "eth7"));
    EXPECT_EQ(tap_errno, errno);
    EXPECT_NE(0, get(SIOCGIWNAME, &wrq, "nosuch0"));
    EXPECT_EQ(missing_errno, errno);
    // The simulator counted no request for eth7, which shows that it passed the call on and did
    // not answer it itself.
    EXPECT_EQ(0, sim::count(SIOCGIWNAME, "eth7"));
    // A declared name whose link is gone answers ENODEV, as the kernel does.
    sim::add("wlan1");
    testsupport::remove_link("wlan1");
    EXPECT_NE(0, get(SIOCGIWNAME, &wrq, "wlan1"));
    EXPECT_EQ(ENODEV, errno);
    testsupport::remove_link("eth7");
}

TEST_F(SimDriver, RefusalsAndFixedAnswers) {
    sim::Iface &w = wlan();
    iwreq wrq{};
    // The nth call only.
    w.refuse(SIOCGIWMODE, EBUSY, 2);
    // The last argument of refuse was 2, so of these three calls the first succeeds, the second
    // fails with EBUSY and the third succeeds again.
    EXPECT_EQ(0, get(SIOCGIWMODE, &wrq));
    EXPECT_NE(0, get(SIOCGIWMODE, &wrq));
    EXPECT_EQ(EBUSY, errno);
    EXPECT_EQ(0, get(SIOCGIWMODE, &wrq));
    // Every call, SETs included; the refused SET is logged but changes nothing.
    w.refuse(SIOCSIWMODE, EPERM);
    wrq.u.mode = IW_MODE_ADHOC;
    EXPECT_NE(0, set(SIOCSIWMODE, &wrq));
    EXPECT_EQ(EPERM, errno);
    // A refused SET still enters the log, with the error it got in err, so a test can tell a
    // setting that was tried and refused from one that was not sent.
    ASSERT_NE(nullptr, sim::last_set(SIOCSIWMODE));
    EXPECT_EQ(EPERM, sim::last_set(SIOCSIWMODE)->err);
    EXPECT_EQ(IW_MODE_INFRA, w.mode);
    // The hwsim refusals, lifted.
    EXPECT_NE(0, set_point(SIOCSIWNICKN, "node", 0));
    EXPECT_EQ(EOPNOTSUPP, errno);
    // The SET and the GET are refused separately, so both have to be lifted before the name can be
    // written and read back.
    w.accept(SIOCSIWNICKN);
    w.accept(SIOCGIWNICKN);
    EXPECT_EQ(0, set_point(SIOCSIWNICKN, "node", 0));
    std::string nick;
    ASSERT_EQ(0, get_point(SIOCGIWNICKN, 34, &nick));
    EXPECT_EQ("node", nick);
    // A mode above 6, an ESSID flag word with an index, a range refused.
    w.mode = 9;
    // The mode was written straight into the model, because a SIOCSIWMODE request with a value
    // above 6 is refused. This is how a test gets an answer that libiw may not know.
    ASSERT_EQ(0, get(SIOCGIWMODE, &wrq));
    EXPECT_EQ(9u, wrq.u.mode);
    w.answer_point(SIOCGIWESSID, 0x0003, "net");
    std::string essid;
    uint16_t flags = 0;
    // answer_point replaces the model's reply for this request: both the text and the flag word
    // come back just as given.
    ASSERT_EQ(0, get_point(SIOCGIWESSID, 34, &essid, &flags));
    EXPECT_EQ("net", essid);
    EXPECT_EQ(0x0003, flags);
    // A non-zero value here makes the range request fail with that errno, and iw_get_range_info
    // reports it as a negative result.
    w.range_errno = EOPNOTSUPP;
    iwrange range;
    EXPECT_LT(iw_get_range_info(fd_, "wlan0", &range), 0);
}

// ---------------------------------------------------------------------------
// Settings: what reached the driver, and what a later GET reads back.

TEST_F(SimDriver, EssidLengthFollowsTheKernelsNulRule) {
    sim::Iface &w = wlan();
    struct Case {
        std::string sent;
        int length;            // as sent
        // Null stands for 32 times 'x', filled in at the comparison below, as the long rows share
        // that result.
        const char *stored;
        int err;
    } cases[] = {
        {"home", 4, "home", 0},                             // WE 21+: no NUL
        {std::string("home\0", 5), 5, "home", 0},           // older: NUL counted
        {std::string(32, 'x'), 32, nullptr, 0},             // longest
        {std::string(32, 'x') + "y", 33, nullptr, 0},       // 33: the last byte is taken as the NUL
        {std::string(34, 'x'), 34, nullptr, EFAULT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // Flags 1 switches the ESSID on. An accepted length of 33 loses its last byte whatever it
        // is, so the 'y' goes and 32 characters are stored. A length of 34 is refused with EFAULT.
        int rc = set_point(SIOCSIWESSID, c.sent, 1, c.length);
        EXPECT_EQ(c.err == 0 ? 0 : -1, rc);
        if (c.err != 0) {
            EXPECT_EQ(c.err, errno);
            continue;
        }
        const sim::Request *r = sim::last_set(SIOCSIWESSID, "wlan0");
        ASSERT_NE(nullptr, r);
        // The log keeps length and bytes as they were sent, NUL included; only the ESSID stored in
        // the model is stripped.
        EXPECT_EQ(c.length, r->length());
        EXPECT_EQ(c.sent.substr(0, static_cast<size_t>(c.length)), r->data);
        EXPECT_EQ(c.stored != nullptr ? std::string(c.stored) : std::string(32, 'x'), w.essid);
    }
    // Read back: in_length 33 counts the NUL, any other length does not.
    set_point(SIOCSIWESSID, "home", 1);
    std::string essid;
    uint16_t flags = 0;
    ASSERT_EQ(0, get_point(SIOCGIWESSID, 33, &essid, &flags));
    EXPECT_EQ(std::string("home\0", 5), essid);
    EXPECT_EQ(1, flags);
    ASSERT_EQ(0, get_point(SIOCGIWESSID, 34, &essid, &flags));
    EXPECT_EQ("home", essid);
    // Three bytes are too few for the four of "home", and the driver refuses with E2BIG and does
    // not cut the name.
    EXPECT_NE(0, get_point(SIOCGIWESSID, 3, &essid));
    EXPECT_EQ(E2BIG, errno);
    // Flags 0 ("any"/"off") clears it.
    set_point(SIOCSIWESSID, "home", 0);
    ASSERT_EQ(0, get_point(SIOCGIWESSID, 34, &essid, &flags));
    EXPECT_EQ("", essid);
    EXPECT_EQ(0, flags);
}

TEST_F(SimDriver, WepKeySlotsModesAndIndex) {
    sim::Iface &w = wlan();
    std::string key40 = unhex("0a1b2c3d4e"), key104 = unhex("00112233445566778899aabbcc");
    // The low bits of the flags hold the slot, counted from 1, while keys[] and key_index count
    // from 0: slot 2 is keys[1] and key_index 1.
    EXPECT_EQ(0, set_point(SIOCSIWENCODE, key104, 2));                            // slot 2
    EXPECT_EQ(0, set_point(SIOCSIWENCODE, key40, 1 | IW_ENCODE_RESTRICTED));      // slot 1, shared key
    const sim::Request *r = sim::last_set(SIOCSIWENCODE);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(5, r->length());
    EXPECT_EQ(1 | IW_ENCODE_RESTRICTED, r->flags());
    EXPECT_EQ(key40, r->data);
    EXPECT_EQ(key104, w.keys[1]);
    // Slot 1 was stored later but does not take over, so the index still points at slot 2.
    EXPECT_EQ(1, w.key_index) << "the first key stored becomes the current one";
    EXPECT_TRUE(w.restricted);
    // With IW_ENCODE_NOKEY and no bytes the request only chooses the slot and the mode. The key in
    // the slot stays, as the next read shows by returning key40.
    EXPECT_EQ(0, set_point(SIOCSIWENCODE, "", 1 | IW_ENCODE_NOKEY | IW_ENCODE_OPEN));  // choose slot 1
    EXPECT_EQ(0, w.key_index);
    EXPECT_FALSE(w.restricted);

    std::string key;
    uint16_t flags = 0;
    // No slot is given in the input flags, so the current key is returned, and the reply's flags
    // name its slot.
    ASSERT_EQ(0, get_point(SIOCGIWENCODE, 64, &key, &flags));
    EXPECT_EQ(key40, key);
    EXPECT_EQ(1 | IW_ENCODE_OPEN, flags);
    // Asking for slot 3, which holds nothing, is not an error: the answer is an empty key with the
    // disabled flag and the slot number.
    ASSERT_EQ(0, get_point(SIOCGIWENCODE, 64, &key, &flags, 3));
    EXPECT_EQ(3 | IW_ENCODE_DISABLED, flags);
    EXPECT_EQ("", key);
    // Wrong sizes and indexes are refused; DISABLED removes the key.
    EXPECT_NE(0, set_point(SIOCSIWENCODE, "abcdefgh", 1));
    EXPECT_EQ(EINVAL, errno);
    // The slots run from 1 to 4, so 5 is refused even though the key length is right.
    EXPECT_NE(0, set_point(SIOCSIWENCODE, key40, 5));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(0, set_point(SIOCSIWENCODE, "", 1 | IW_ENCODE_DISABLED));
    EXPECT_EQ("", w.keys[0]);
    // Slot 1 is the current slot here, and once its key is gone encryption is off, although the
    // key in slot 2 was not removed.
    EXPECT_FALSE(w.encryption);
}

TEST_F(SimDriver, ValueSettingsAsACfg80211Driver) {
    sim::Iface &w = wlan();
    iwreq wrq{};
    // Channel number and Hz both read back in MHz, flags kept.
    wrq.u.freq = iw_freq{11, 0, 0, IW_FREQ_FIXED};
    ASSERT_EQ(0, set(SIOCSIWFREQ, &wrq));
    // The log shows the channel number as the client sent it; the conversion to 2462 MHz is seen
    // only in the GET.
    EXPECT_EQ(11, sim::last_set(SIOCSIWFREQ)->freq().m);
    EXPECT_EQ(0, sim::last_set(SIOCSIWFREQ)->freq().e);
    ASSERT_EQ(0, get(SIOCGIWFREQ, &wrq));
    EXPECT_EQ(2462, wrq.u.freq.m);
    EXPECT_EQ(6, wrq.u.freq.e);
    EXPECT_EQ(IW_FREQ_FIXED, wrq.u.freq.flags);
    // iw_float2freq picks its own mantissa and exponent, so the value read back is compared as a
    // number of Hz and not field by field.
    iw_float2freq(2.437e9, &wrq.u.freq);
    ASSERT_EQ(0, set(SIOCSIWFREQ, &wrq));
    ASSERT_EQ(0, get(SIOCGIWFREQ, &wrq));
    EXPECT_DOUBLE_EQ(2.437e9, iw_freq2float(&wrq.u.freq));
    // "auto" (m -1, e 0) clears it; an exponent above 6 is refused.
    wrq.u.freq = iw_freq{-1, 0, 0, 0};
    ASSERT_EQ(0, set(SIOCSIWFREQ, &wrq));
    EXPECT_NE(0, get(SIOCGIWFREQ, &wrq));
    EXPECT_EQ(EINVAL, errno);
    wrq.u.freq = iw_freq{2, 9, 0, 0};
    EXPECT_NE(0, set(SIOCSIWFREQ, &wrq));
    EXPECT_EQ(EINVAL, errno);

    struct Param {
        unsigned long set, get;
        // The two differ where the driver adjusts a value: a fragmentation threshold of 1001 comes
        // back as the even 1000, and RTS sent as disabled with value 0 comes back as -1 with fixed
        // set. For a row with an error, read is not looked at.
        iw_param sent, read;
        int err;
    } params[] = {
        {SIOCSIWRTS, SIOCGIWRTS, {500, 1, 0, 0}, {500, 1, 0, 0}, 0},
        {SIOCSIWRTS, SIOCGIWRTS, {0, 0, 1, 0}, {-1, 1, 1, 0}, 0},
        {SIOCSIWFRAG, SIOCGIWFRAG, {1001, 1, 0, 0}, {1000, 1, 0, 0}, 0},
        {SIOCSIWFRAG, SIOCGIWFRAG, {100, 1, 0, 0}, {-1, 1, 1, 0}, EINVAL},
        {SIOCSIWTXPOW, SIOCGIWTXPOW, {15, 1, 0, IW_TXPOW_DBM}, {15, 1, 0, IW_TXPOW_DBM}, 0},
        {SIOCSIWPOWER, SIOCGIWPOWER, {500000, 0, 0, IW_POWER_PERIOD}, {500000, 0, 0, IW_POWER_PERIOD}, 0},
        {SIOCSIWRETRY, SIOCGIWRETRY, {4, 0, 0, IW_RETRY_LIMIT}, {4, 0, 0, IW_RETRY_LIMIT}, 0},
        {SIOCSIWRATE, SIOCGIWRATE, {11000000, 1, 0, 0}, {11000000, 1, 0, 0}, 0},
    };
    for (const Param &p : params) {
        SCOPED_TRACE(p.set);
        wrq.u.param = p.sent;
        EXPECT_EQ(p.err == 0 ? 0 : -1, set(p.set, &wrq));
        // The log is checked for the refused row too: the 100 sent as fragmentation threshold
        // reached the driver and was recorded with EINVAL.
        const sim::Request *r = sim::last_set(p.set);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(p.sent.value, r->param().value);
        EXPECT_EQ(p.sent.fixed, r->param().fixed);
        EXPECT_EQ(p.sent.disabled, r->param().disabled);
        EXPECT_EQ(p.sent.flags, r->param().flags);
        if (p.err != 0) {
            EXPECT_EQ(p.err, r->err);
            continue;
        }
        // The same structure carried the SET, so without clearing it a GET that wrote nothing
        // would seem to read the value back.
        memset(&wrq, 0, sizeof wrq);
        ASSERT_EQ(0, get(p.get, &wrq));
        EXPECT_EQ(p.read.value, wrq.u.param.value);
        EXPECT_EQ(p.read.fixed, wrq.u.param.fixed);
        EXPECT_EQ(p.read.disabled, wrq.u.param.disabled);
        EXPECT_EQ(p.read.flags, wrq.u.param.flags);
    }
    // Mode, and the AP address (family 1).
    wrq.u.mode = IW_MODE_ADHOC;
    ASSERT_EQ(0, set(SIOCSIWMODE, &wrq));
    ASSERT_EQ(0, get(SIOCGIWMODE, &wrq));
    EXPECT_EQ(static_cast<uint32_t>(IW_MODE_ADHOC), wrq.u.mode);
    EXPECT_EQ(static_cast<uint32_t>(IW_MODE_ADHOC), w.mode);
    // Modes end at 6, monitor, so 7 is the first value refused.
    wrq.u.mode = 7;
    EXPECT_NE(0, set(SIOCSIWMODE, &wrq));
    EXPECT_EQ(EINVAL, errno);
    memset(&wrq, 0, sizeof wrq);
    wrq.u.ap_addr.sa_family = ARPHRD_ETHER;
    // The address contains zero bytes, so it is copied and compared with an explicit length of 6,
    // not as a C string.
    memcpy(wrq.u.ap_addr.sa_data, "\x02\x00\x00\x00\x02\x00", 6);
    ASSERT_EQ(0, set(SIOCSIWAP, &wrq));
    EXPECT_EQ(0, memcmp(sim::last_set(SIOCSIWAP)->addr().sa_data, "\x02\x00\x00\x00\x02\x00", 6));
    // The log keeps GETs and SETs in order.
    sim::clear_requests();
    get(SIOCGIWNAME, &wrq);
    set(SIOCSIWCOMMIT, &wrq);
    ASSERT_EQ(2u, sim::requests().size());
    EXPECT_FALSE(sim::requests()[0].is_set);
    EXPECT_TRUE(sim::requests()[1].is_set);
    EXPECT_EQ(1u, sim::set_requests().size());
    // last_set looks only among the SETs, so a GET that is in the log still gives null.
    EXPECT_EQ(nullptr, sim::last_set(SIOCGIWNAME));
}

// ---------------------------------------------------------------------------
// Scan streams.

struct Decoded {
    uint16_t cmd;
    uint16_t len;
    // For events with a buffer the pointer in here refers to the copy of the stream inside
    // decode() and is invalid once that returns. Use data for the contents; the length and flags
    // in here stay good.
    iw_event ev;
    std::string data;   // point events
};

// Runs a stream through libiw's own decoder and collects the events. The stream is taken by value
// because it is lengthened before decoding.
std::vector<Decoded> decode(std::string stream, int we_version = 22) {
    std::vector<Decoded> out;
    stream.resize(stream.size() + 64, '\0');   // room for the decoder's fixed-size copies
    stream_descr sd;
    iw_event ev;
    // The end given to libiw leaves out the 64 added bytes, so the padding is not read as events.
    iw_init_event_stream(&sd, &stream[0], static_cast<int>(stream.size() - 64));
    // Both the end of the stream and an event libiw rejects stop the loop. A damaged stream
    // therefore gives a shorter list and no error, so callers also check the number or order of
    // events.
    while (iw_extract_event_stream(&sd, &ev, we_version) > 0) {
        Decoded d{ev.cmd, ev.len, ev, std::string()};
        // Only these events carry a buffer; in the others the same union bytes hold a frequency, a
        // rate or an address and must not be followed as a pointer.
        if ((ev.cmd == SIOCGIWESSID || ev.cmd == IWEVCUSTOM || ev.cmd == IWEVGENIE || ev.cmd == SIOCGIWENCODE) &&
            ev.u.data.pointer != nullptr) {
            d.data.assign(static_cast<const char *>(ev.u.data.pointer), ev.u.data.length);
        }
        out.push_back(d);
    }
    return out;
}

// The raw (cmd, len) walk of a stream, as the fixtures' decode lists it.
std::vector<std::pair<uint16_t, uint16_t>> walk(const std::string &s) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    size_t off = 0;
    while (off + 4 <= s.size()) {
        // The length counts the 4-byte header, so an event of length 8 at offset 0 puts the next
        // one at offset 8.
        uint16_t len, cmd;
        memcpy(&len, s.data() + off, 2);
        memcpy(&cmd, s.data() + off + 2, 2);
        // A length below the header size would move the walk by too little or, at 0, not at all,
        // so it ends here.
        if (len < 4) {
            break;
        }
        out.emplace_back(cmd, len);
        off += len;
    }
    return out;
}

TEST_F(SimDriver, DescribedHwsimScanHasTheCapturedLayoutAndElements) {
    std::string real = testsupport::read_file(testsupport::fixture("scan-unassociated.bin"));
    std::vector<sim::AccessPoint> aps = hwsim_scenario();
    // The custom texts of the capture, cell by cell, so that lengths compare.
    std::vector<Decoded> real_events = decode(real);
    size_t cell = 0;
    for (const Decoded &d : real_events) {
        if (d.cmd == SIOCGIWAP) {
            // Each address event opens a cell, so cell - 1 is the access point that the following
            // custom texts belong to. The texts are cleared first so that only the captured ones
            // remain.
            cell++;
            aps[cell - 1].custom.clear();
        } else if (d.cmd == IWEVCUSTOM) {
            aps[cell - 1].custom.push_back(d.data);
        }
    }
    ASSERT_EQ(5u, cell);
    std::string built = sim::build_scan_stream(aps);
    // Compares the raw headers before any decoding, since libiw turns each event into its own
    // structure and could hide a difference in layout.
    EXPECT_EQ(walk(real), walk(built)) << "same events with the same lengths";

    std::vector<Decoded> mine = decode(built);
    ASSERT_EQ(110u, real_events.size());
    ASSERT_EQ(real_events.size(), mine.size());
    for (size_t i = 0; i < mine.size(); i++) {
        SCOPED_TRACE(i);
        const iw_event &r = real_events[i].ev, &m = mine[i].ev;
        ASSERT_EQ(r.cmd, m.cmd);
        switch (m.cmd) {
        case SIOCGIWAP:
            EXPECT_EQ(0, memcmp(r.u.ap_addr.sa_data, m.u.ap_addr.sa_data, 6));
            EXPECT_EQ(r.u.ap_addr.sa_family, m.u.ap_addr.sa_family);
            break;
        case SIOCGIWFREQ:
            EXPECT_EQ(r.u.freq.m, m.u.freq.m);
            EXPECT_EQ(r.u.freq.e, m.u.freq.e);
            break;
        case IWEVQUAL:
            EXPECT_EQ(0, memcmp(&r.u.qual, &m.u.qual, sizeof r.u.qual));
            break;
        case SIOCGIWRATE:
            EXPECT_EQ(r.u.bitrate.value, m.u.bitrate.value);
            break;
        case SIOCGIWMODE:
            EXPECT_EQ(r.u.mode, m.u.mode);
            break;
        default:   // ESSID, ENCODE, custom texts, elements   // ESSID, ENCODE, custom texts
            // The pointers in the two events differ by nature, so the copied contents are
            // compared, together with flags and length.
            EXPECT_EQ(real_events[i].data, mine[i].data);
            EXPECT_EQ(r.u.data.flags, m.u.data.flags);
            EXPECT_EQ(r.u.data.length, m.u.data.length);
        }
    }
}

TEST_F(SimDriver, ScanCellVariantsDecodeThroughLibiw) {
    sim::AccessPoint hidden;
    hidden.bssid = "02:00:00:00:09:00";
    hidden.essid = "secret";
    // The name is set but must not appear: further down the ESSID event has length 0 with flags 1,
    // and the SSID element is empty too.
    hidden.hidden = true;
    hidden.freq_mhz = 5180;
    hidden.channel = 0;
    hidden.freq_events = sim::FreqEvents::FreqOnly;
    hidden.security = sim::Security::Wpa2Psk;
    sim::AccessPoint old;
    old.bssid = "02:00:00:00:0a:00";
    old.essid = "legacy";
    old.channel = 3;
    old.freq_events = sim::FreqEvents::ChannelOnly;
    old.security = sim::Security::WpaPsk;
    // This style puts the WPA element out as hex text in a custom event. That is why the second
    // cell still has one IWEVCUSTOM although its own custom list is empty, and no IWEVGENIE.
    old.ie_style = sim::IeStyle::CustomText;
    old.custom.clear();
    old.rates = {54000000};
    // These events are appended after the rest of the cell. The four bytes are a little-endian 1,
    // read back as mode 1 from the last event.
    old.extra_events = sim::event(SIOCGIWMODE, std::string("\x01\x00\x00\x00", 4));

    std::vector<Decoded> ev = decode(sim::build_scan_stream({hidden, old}));
    std::vector<uint16_t> cmds;
    for (const Decoded &d : ev) {
        cmds.push_back(d.cmd);
    }
    // The hidden cell takes indexes 0 to 20 and the older style cell 21 to 29; the checks below
    // address events by these numbers, so a change of order or rate count moves them all.
    std::vector<uint16_t> expect = {SIOCGIWAP,   SIOCGIWFREQ,  IWEVQUAL,   SIOCGIWENCODE, SIOCGIWESSID,
                                    SIOCGIWRATE, SIOCGIWRATE,  SIOCGIWRATE, SIOCGIWRATE,  SIOCGIWRATE,
                                    SIOCGIWRATE, SIOCGIWRATE,  SIOCGIWRATE, SIOCGIWRATE,  SIOCGIWRATE,
                                    SIOCGIWRATE, SIOCGIWRATE,  SIOCGIWMODE, IWEVCUSTOM,   IWEVCUSTOM,
                                    IWEVGENIE,   // end of the hidden cell
                                    SIOCGIWAP,   SIOCGIWFREQ,  IWEVQUAL,   SIOCGIWENCODE, SIOCGIWESSID,
                                    SIOCGIWRATE, SIOCGIWMODE,  IWEVCUSTOM,  SIOCGIWMODE};
    ASSERT_EQ(expect, cmds);
    EXPECT_EQ(5180, ev[1].ev.u.freq.m);
    EXPECT_EQ(6, ev[1].ev.u.freq.e);
    EXPECT_EQ(0, ev[4].ev.u.essid.length) << "hidden";
    EXPECT_EQ(1, ev[4].ev.u.essid.flags);
    EXPECT_EQ(IW_ENCODE_ENABLED | IW_ENCODE_NOKEY, ev[3].ev.u.data.flags);
    std::string genie = ev[20].data;
    EXPECT_EQ(std::string("\x00\x00", 2), genie.substr(0, 2)) << "SSID element first, empty when hidden";
    EXPECT_NE(std::string::npos, genie.find(sim::AccessPoint(hidden).rsn_element()));
    // With only the channel event the number comes through as 3 with exponent 0, against 5180 with
    // exponent 6 for the cell that gives a frequency.
    EXPECT_EQ(3, ev[22].ev.u.freq.m);
    EXPECT_EQ(0, ev[22].ev.u.freq.e);
    EXPECT_EQ("legacy", ev[25].data);
    EXPECT_EQ(54000000, ev[26].ev.u.bitrate.value);
    EXPECT_EQ("wpa_ie=dd160050f20101000050f20201000050f20201000050f202", ev[28].data);
    EXPECT_EQ(1u, ev[29].ev.u.mode);
}

TEST_F(SimDriver, ScanReadsRetryAsTheKernelAnswers) {
    sim::Iface &w = wlan();
    w.aps = hwsim_scenario();
    w.scan.eagain_reads = 2;
    const size_t size = sim::build_scan_stream(w.aps).size();
    // Makes sure that each of the lengths 256, 512 and 1024 tried below is too small.
    ASSERT_GT(size, 1024u);
    std::vector<char> buf(4096);
    // Returns the length the driver left in the request and puts the error, or 0, into err, since
    // both are part of the behaviour under test.
    auto read = [&](uint16_t len, int *err) {
        iwreq wrq{};
        wrq.u.data.pointer = buf.data();
        wrq.u.data.length = len;
        int rc = get(SIOCGIWSCAN, &wrq);
        *err = rc == 0 ? 0 : errno;
        return wrq.u.data.length;
    };
    iwreq trig{};
    ASSERT_EQ(0, set(SIOCSIWSCAN, &trig));
    int err = 0;
    // The first two reads answer EAGAIN whatever the buffer size, because eagain_reads is 2; the
    // size is judged only from the third read on.
    EXPECT_EQ(256, read(256, &err));
    EXPECT_EQ(EAGAIN, err);
    read(256, &err);
    EXPECT_EQ(EAGAIN, err);
    std::vector<int> errs;
    for (uint16_t len : {256, 512, 1024}) {
        EXPECT_EQ(len, read(len, &err)) << "E2BIG leaves the length unchanged";
        errs.push_back(err);
    }
    EXPECT_EQ(std::vector<int>(3, E2BIG), errs);
    EXPECT_EQ(static_cast<uint16_t>(size), read(static_cast<uint16_t>(size), &err));
    EXPECT_EQ(E2BIG, err) << "a buffer of exactly the result size is too small";
    EXPECT_EQ(size, read(static_cast<uint16_t>(size + 1), &err));
    EXPECT_EQ(0, err);
    EXPECT_EQ(1, w.scan.triggers);
    // Two EAGAIN, three buffers that are too small, one of exactly the result size and one a byte
    // larger make seven.
    EXPECT_EQ(7, w.scan.reads);
    EXPECT_EQ((std::vector<uint16_t>{256, 256, 256, 512, 1024, static_cast<uint16_t>(size),
                                     static_cast<uint16_t>(size + 1)}),
              w.scan.read_lengths);

    // The size hint mode, a refused trigger, EAGAIN for ever, and a down interface.
    w.scan.size_hint = true;
    // In this mode E2BIG writes the needed size into the length, and a buffer of exactly that size
    // is then accepted, unlike in the default mode above.
    EXPECT_EQ(size, read(256, &err));
    EXPECT_EQ(E2BIG, err);
    EXPECT_EQ(size, read(static_cast<uint16_t>(size), &err));
    EXPECT_EQ(0, err);
    w.scan.trigger_errno = EPERM;
    EXPECT_NE(0, set(SIOCSIWSCAN, &trig));
    EXPECT_EQ(EPERM, errno);
    w.scan.eagain_reads = -1;
    read(4096, &err);
    EXPECT_EQ(EAGAIN, err);
    // Drops the refused trigger and the endless EAGAIN together, so the error below comes from the
    // link being down.
    w.scan = sim::ScanBehaviour();
    ASSERT_EQ(0, sh("ip link set wlan0 down"));
    EXPECT_NE(0, set(SIOCSIWSCAN, &trig));
    EXPECT_EQ(ENETDOWN, errno);
    // Access point mode refuses the trigger.
    ASSERT_EQ(0, sh("ip link set wlan0 up"));
    w.ap_mode = true;
    EXPECT_NE(0, set(SIOCSIWSCAN, &trig));
    EXPECT_EQ(EOPNOTSUPP, errno);
}

TEST_F(SimDriver, ScanFixtureReplaysTheCapturedBuffer) {
    sim::Iface &w = wlan();
    ASSERT_TRUE(sim::load_scan_fixture("wlan0", "associated"));
    std::vector<char> buf(2048);
    iwreq wrq{};
    wrq.u.data.pointer = buf.data();
    wrq.u.data.length = 2048;
    // The read succeeds without a trigger before it: a loaded capture is ready at once.
    ASSERT_EQ(0, get(SIOCGIWSCAN, &wrq));
    ASSERT_EQ(1946, wrq.u.data.length);
    std::string got(buf.data(), 1946);
    EXPECT_EQ(testsupport::read_file(testsupport::fixture("scan-associated.bin")), got);
    EXPECT_EQ(110u, decode(got).size());
    EXPECT_FALSE(sim::load_scan_fixture("wlan0", "nosuch"));
    // Replayed reads are counted like modelled ones, and the failed load just above leaves the
    // count alone.
    EXPECT_EQ(1, w.scan.reads);
}

// ---------------------------------------------------------------------------
// Association.

class SimAssociation : public SimDriver {
protected:
    void SetUp() override {
        // Has to run first: it resets the simulator, which would drop an interface declared before
        // it, and opens the socket.
        SimDriver::SetUp();
        testsupport::use_standins();
        sim::Iface &w = wlan(false);   // the supplicant brings it up
        w.aps = hwsim_scenario();
    }
    // Writes the configuration over the one from the previous call and starts the daemon with -B,
    // so the result is the exit status of the launching process. It is 0 whenever the daemon
    // starts, also when no network matches.
    int supplicant(const std::string &conf) {
        EXPECT_TRUE(testsupport::write_file("/tmp/sim-wpa.conf", conf));
        return sh("wpa_supplicant -B -i wlan0 -Dnl80211 -c /tmp/sim-wpa.conf");
    }
    // Asks each supplicant to end and waits up to 200 times 10 ms, about 2 s, for it to be gone,
    // so that a check right after sees the state without it.
    void stop_supplicant() {
        for (pid_t pid : testsupport::pids_named("wpa_supplicant")) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 200 && kill(pid, 0) == 0; i++) {
                // An exited process that nobody has reaped still answers kill(pid, 0), so without
                // this the loop would wait its full time.
                testsupport::reap_children();
                usleep(10000);
            }
        }
    }
};

TEST_F(SimAssociation, SupplicantWithTheRightPassphraseAssociatesUntilItStops) {
    ASSERT_EQ(0, supplicant("ctrl_interface=/var/run/wpa_supplicant\nnetwork={\nssid=\"hwsim-wpa2\"\n"
                            "scan_ssid=1\nkey_mgmt=WPA-PSK\npsk=\"correct-horse-battery\"\n}\n"))
        << "-B returns once the daemon runs";
    ASSERT_EQ(1u, testsupport::pids_named("wpa_supplicant").size());
    EXPECT_NE(0, iff_flags() & IFF_UP) << "the supplicant brought the interface up";
    EXPECT_EQ("02:00:00:00:02:00", ap_mac());
    EXPECT_TRUE(running());
    std::string essid;
    ASSERT_EQ(0, get_point(SIOCGIWESSID, 34, &essid));
    EXPECT_EQ("hwsim-wpa2", essid);
    iwreq wrq{};
    ASSERT_EQ(0, get(SIOCGIWFREQ, &wrq));
    // The access point is described by channel 6, which the driver reports as 2437 MHz.
    EXPECT_EQ(2437, wrq.u.freq.m);
    EXPECT_NE(std::string::npos, testsupport::read_file("/proc/net/wireless").find("wlan0:"));
    stop_supplicant();
    EXPECT_EQ("00:00:00:00:00:00", ap_mac());
    EXPECT_FALSE(running());
}

TEST_F(SimAssociation, SupplicantConfigurationsThatMatchAndThatDoNot) {
    struct Case {
        const char *network;
        bool associates;
    } cases[] = {
        {"ssid=\"hwsim-open\"\nkey_mgmt=NONE", true},
        {"ssid=687773696d2d6f70656e\nkey_mgmt=NONE", true},                      // hex form
        {"ssid=\"hwsim-hidden\"\nscan_ssid=1\nkey_mgmt=WPA-PSK\npsk=\"hidden-passphrase-1\"", true},
        {"ssid=\"hwsim-hidden\"\nkey_mgmt=WPA-PSK\npsk=\"hidden-passphrase-1\"", false},  // not probed
        {"ssid=\"hwsim-wpa2\"\nkey_mgmt=NONE", false},
        {"ssid=\"hwsim-open\"\nkey_mgmt=WPA-PSK\npsk=\"whatever-pass\"", false},
        {"ssid=\"nowhere\"\nkey_mgmt=NONE", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.network);
        // Starting succeeds in every row; whether the network matched shows only in the interface
        // state afterwards.
        ASSERT_EQ(0, supplicant(std::string("network={\n") + c.network + "\n}\n"));
        EXPECT_EQ(c.associates, running());
        EXPECT_EQ(c.associates, ap_mac() != "00:00:00:00:00:00");
        // Each row starts with no supplicant running, so an association from the row before cannot
        // count for this one.
        stop_supplicant();
    }
    EXPECT_EQ(255, sh("wpa_supplicant -B -i wlan0 -Dnl80211 -c /tmp/none.conf 2>/dev/null"))
        << "an unreadable configuration fails before the fork, as the real one";
    EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty());
}

TEST_F(SimAssociation, WrongPassphraseShowsTheAddressNowAndThenButNeverRuns) {
    sim::Iface &w = *sim::find("wlan0");
    // The address shows for 0.4 s and is gone for 0.4 s. The loop below lasts 24 times 0.05 s,
    // longer than one full 0.8 s cycle, so it meets both phases.
    w.wrong_psk_on = 0.4;
    w.wrong_psk_off = 0.4;
    ASSERT_EQ(0, supplicant("network={\nssid=\"hwsim-wpa2\"\nkey_mgmt=WPA-PSK\npsk=\"wrong-passphrase-xx\"\n}\n"));
    int on = 0, off = 0;
    for (int i = 0; i < 24; i++) {   // 1.2 s: both phases at least once
        std::string mac = ap_mac();
        (mac == "02:00:00:00:02:00" ? on : off)++;
        // The address may come and go, but the link must not be reported as running in either
        // phase.
        EXPECT_FALSE(running());
        sleep_s(0.05);
    }
    EXPECT_GT(on, 0);
    EXPECT_GT(off, 0);
}

TEST_F(SimAssociation, DelayCountsFromTheSupplicantsStart) {
    sim::Iface &w = *sim::find("wlan0");
    // Set before the supplicant starts, because its start is where the delay counts from. The 0.8
    // s sleep leaves 0.2 s to spare.
    w.assoc_delay = 0.6;
    ASSERT_EQ(0, supplicant("network={\nssid=\"hwsim-open\"\nkey_mgmt=NONE\n}\n"));
    EXPECT_FALSE(running());
    EXPECT_EQ("00:00:00:00:00:00", ap_mac());
    sleep_s(0.8);
    EXPECT_TRUE(running());
}

TEST_F(SimAssociation, EssidPathWithKeysAndModes) {
    sim::Iface &w = *sim::find("wlan0");
    // SetUp leaves the interface down for the supplicant to raise; this path has no supplicant, so
    // the test raises it.
    ASSERT_EQ(0, sh("ip link set wlan0 up"));
    sim::AccessPoint shared = hwsim_ap("hwsim-shared", "02:00:00:00:07:00", 4, sim::Security::Wep, "ABCDE");
    shared.shared_key = true;
    w.aps.push_back(shared);
    std::string key = unhex("0a1b2c3d4e");
    struct Case {
        const char *essid;
        uint16_t essid_flags;
        // The string "wrong" is five bytes long, a valid 40-bit key size, so the driver stores it
        // and the row tests the wrong key and not a refused length.
        std::string key;
        uint16_t key_flags;   // 0: no key
        bool associates;
    } cases[] = {
        {"hwsim-open", 1, "", 0, true},
        {"hwsim-open", 0, "", 0, false},              // "any"/off names no AP
        {"hwsim-wpa2", 1, "", 0, false},              // WPA needs the supplicant
        {"hwsim-wep", 1, "", 0, false},               // privacy without a key
        {"hwsim-wep", 1, key, 1, true},
        // The key mode does not choose the authentication (cfg80211
        // negotiates it): open system associates with any key in either
        // mode, shared key needs the right key in either mode.
        {"hwsim-wep", 1, "wrong", 1, true},
        {"hwsim-wep", 1, key, 1 | IW_ENCODE_RESTRICTED, true},
        {"hwsim-wep", 1, "wrong", 1 | IW_ENCODE_RESTRICTED, true},
        {"hwsim-shared", 1, "ABCDE", 1 | IW_ENCODE_RESTRICTED, true},
        {"hwsim-shared", 1, "wrong", 1 | IW_ENCODE_RESTRICTED, false},
        {"hwsim-shared", 1, "ABCDE", 1 | IW_ENCODE_OPEN, true},
        {"hwsim-shared", 1, "wrong", 1 | IW_ENCODE_OPEN, false},
        {"hwsim-open", 1, key, 1, false},             // privacy against an open AP
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.essid) + " key " + c.key);
        // Empties slot 1 and returns to open mode, so neither the key nor the restricted flag of
        // one row reaches the next.
        set_point(SIOCSIWENCODE, "", 1 | IW_ENCODE_DISABLED | IW_ENCODE_OPEN);
        if (c.key_flags != 0) {
            ASSERT_EQ(0, set_point(SIOCSIWENCODE, c.key, c.key_flags));
        }
        // Sent after the key, so the join is judged with the key of this row in place.
        ASSERT_EQ(0, set_point(SIOCSIWESSID, c.essid, c.essid_flags));
        EXPECT_EQ(c.associates, running());
        EXPECT_EQ(c.associates, w.associated());
    }
    // After a delay, counted from the last change; a down interface is not associated.
    w.assoc_delay = 0.5;
    // The last row left a key in slot 1, and a key set against an open network prevents the
    // association, so it has to go before the open network is tried.
    set_point(SIOCSIWENCODE, "", 1 | IW_ENCODE_DISABLED);
    set_point(SIOCSIWESSID, "hwsim-open", 1);
    EXPECT_FALSE(w.associated());
    sleep_s(0.6);
    EXPECT_TRUE(w.associated());
    EXPECT_EQ("02:00:00:00:01:00", ap_mac());
    ASSERT_EQ(0, sh("ip link set wlan0 down"));
    EXPECT_FALSE(w.associated());
}

// cfg80211 keeps an ESSID set through the requests and joins it again at
// every interface up: while one is stored the supplicant does not get
// through. One whose join never succeeded survives a down/up cycle; one
// joined is forgotten when the interface goes down (the connection ends).
TEST_F(SimAssociation, StoredEssidHoldsTheSupplicantOff) {
    sim::Iface &w = *sim::find("wlan0");
    // Takes the interface down and up through ioctls on the test's own socket. Only IFF_UP is
    // changed; the other flags are sent back as they were read.
    auto cycle = [this] {
        ifreq ifr{};
        strncpy(ifr.ifr_name, "wlan0", IFNAMSIZ - 1);
        ifr.ifr_flags = static_cast<short>(iff_flags() & ~IFF_UP);
        ASSERT_EQ(0, ioctl(fd_, SIOCSIFFLAGS, &ifr));
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        ASSERT_EQ(0, ioctl(fd_, SIOCSIFFLAGS, &ifr));
    };
    const std::string wpa2 = "network={\nssid=\"hwsim-wpa2\"\nkey_mgmt=WPA-PSK\npsk=\"correct-horse-battery\"\n}\n";
    ASSERT_EQ(0, sh("ip link set wlan0 up"));

    ASSERT_EQ(0, set_point(SIOCSIWESSID, "nowhere", 1));
    cycle();
    EXPECT_EQ("nowhere", w.essid) << "a join that never succeeded stays";
    // The one time the interface came up made the driver try the stored ESSID once more.
    EXPECT_EQ(1, w.essid_rejoins);
    ASSERT_EQ(0, supplicant(wpa2));
    EXPECT_FALSE(running());
    EXPECT_EQ("00:00:00:00:00:00", ap_mac());
    ASSERT_EQ(0, set_point(SIOCSIWESSID, "", 0));
    // The supplicant was not restarted: clearing the ESSID is enough for the daemon already
    // running to associate.
    EXPECT_TRUE(running()) << "ESSID off lets the same supplicant through";
    stop_supplicant();

    ASSERT_EQ(0, set_point(SIOCSIWESSID, "hwsim-open", 1));
    EXPECT_TRUE(running());
    cycle();
    EXPECT_EQ("", w.essid) << "the joined ESSID goes with its connection";
    EXPECT_EQ(0, w.essid_flags);
    // Still 1 after the second cycle, because the joined ESSID was forgotten at down and nothing
    // was left to join at up.
    EXPECT_EQ(1, w.essid_rejoins);
    ASSERT_EQ(0, supplicant(wpa2));
    EXPECT_TRUE(running());
}

TEST_F(SimAssociation, RunningHostapdPutsTheInterfaceInAccessPointMode) {
    ASSERT_EQ(0, sh("ip link set wlan0 up"));
    ASSERT_TRUE(testsupport::write_file("/tmp/sim-hostapd.conf", "interface=wlan0\nssid=soft\nchannel=6\n"));
    // The test does not set ap_mode; the running process named hostapd is what changes the answers
    // below, and they change back when it is killed.
    ASSERT_GT(testsupport::spawn_named(testsupport::standin("hostapd"), "hostapd", {"/tmp/sim-hostapd.conf"}), 0);
    iwreq wrq{};
    EXPECT_EQ(0, get(SIOCGIWNAME, &wrq));
    EXPECT_NE(0, get(SIOCGIWAP, &wrq));
    EXPECT_EQ(EOPNOTSUPP, errno);
    ASSERT_EQ(0, get(SIOCGIWMODE, &wrq));
    EXPECT_EQ(static_cast<uint32_t>(IW_MODE_MASTER), wrq.u.mode);
    EXPECT_TRUE(running());
    // Five bytes with flag 1 are valid both as an ESSID and as a 40-bit key for slot 1, so the
    // refusal can only come from the mode.
    for (unsigned long req : {SIOCSIWESSID, SIOCSIWENCODE}) {
        EXPECT_NE(0, set_point(req, "abcde", 1)) << "cfg80211 takes ESSID and keys in station mode only";
        EXPECT_EQ(EOPNOTSUPP, errno);
    }
    testsupport::kill_named("hostapd");
    EXPECT_FALSE(running());
    // The address request is refused in access point mode, so its success shows that the interface
    // is a station again.
    EXPECT_EQ(0, get(SIOCGIWAP, &wrq));
}

} // namespace
