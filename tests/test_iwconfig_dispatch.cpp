// SPDX-License-Identifier: GPL-2.0-or-later
// The dispatcher of the wireless configuration command: the argument cases
// of iwconfig_main, the lookup of command words by prefix, the usage text
// and the error reports on standard error.
#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
    int rc;
    std::string out, err;
};

// iwconfig_main over a vector built from `args` (argv[0] included), with
// output captured.
Outcome run_argv(const std::vector<std::string> &args) {
    testsupport::Capture cap;
    int rc = testsupport::call_main(iwconfig_main, args);
    cap.stop();
    return {rc, cap.out(), cap.err()};
}

Outcome iwconfig(const std::vector<std::string> &words) {
    std::vector<std::string> args = {"iwconfig", "wlan0"};
    args.insert(args.end(), words.begin(), words.end());
    return run_argv(args);
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        w_ = &sim::add("wlan0");
        sim::clear_requests();
    }
    void TearDown() override { sim::reset(); }
    sim::Iface *w_ = nullptr;
};

const char kUsage[] =
    "Usage: iwconfig [interface]\n"
    "                interface essid {NNN|any|on|off}\n"
    "                interface mode {managed|ad-hoc|master|...}\n"
    "                interface freq N.NNN[k|M|G]\n"
    "                interface channel N\n"
    "                interface bit {N[k|M|G]|auto|fixed}\n"
    "                interface rate {N[k|M|G]|auto|fixed}\n"
    "                interface enc {NNNN-NNNN|off}\n"
    "                interface key {NNNN-NNNN|off}\n"
    "                interface power {period N|timeout N|saving N|off}\n"
    "                interface nickname NNN\n"
    "                interface nwid {NN|on|off}\n"
    "                interface ap {N|off|auto}\n"
    "                interface txpower {NmW|NdBm|off|auto}\n"
    "                interface sens N\n"
    "                interface retry {limit N|lifetime N}\n"
    "                interface rts {N|auto|fixed|off}\n"
    "                interface frag {N|auto|fixed|off}\n"
    "                interface modulation {11g|11a|CCK|OFDMg|...}\n"
    "                interface commit \n"
    "       Check man pages for more details.\n";

TEST_F(Dispatch, HelpPrintsTheUsageOnStandardError) {
    for (const char *opt : {"-h", "--help"}) {
        Outcome r = run_argv({"iwconfig", opt});
        EXPECT_EQ(r.rc, 0) << opt;
        EXPECT_EQ(r.err, kUsage) << opt;
        EXPECT_EQ(r.out, "") << opt;
    }
    // Options are exact: "-H" is an interface name.
    Outcome r = run_argv({"iwconfig", "-H"});
    EXPECT_EQ(r.rc, -ENODEV);
}

TEST_F(Dispatch, VersionReportsTheLibraryVersions) {
    for (const char *opt : {"-v", "--version"}) {
        Outcome r = run_argv({"iwconfig", opt});
        EXPECT_EQ(r.rc, 0) << opt;
        EXPECT_NE(r.out.find("iwconfig  Wireless-Tools version 30"), std::string::npos) << r.out;
    }
}

// "--" lets an interface name that looks like an option follow; alone it is
// itself the interface name.
TEST_F(Dispatch, DoubleDashBeforeTheInterface) {
    Outcome r = run_argv({"iwconfig", "--", "-h"});
    EXPECT_EQ(r.rc, -ENODEV);
    EXPECT_EQ(r.err, "-h        No such device\n\n");

    r = run_argv({"iwconfig", "--"});
    EXPECT_EQ(r.rc, -ENODEV);
    EXPECT_EQ(r.err, "--        No such device\n\n");

    r = run_argv({"iwconfig", "--", "wlan0", "mode", "man"});
    EXPECT_EQ(r.rc, 0) << r.err;
    ASSERT_NE(sim::last_set(SIOCSIWMODE), nullptr);
    EXPECT_EQ(sim::last_set(SIOCSIWMODE)->mode(), IW_MODE_INFRA);
}

TEST_F(Dispatch, OneInterfaceIsDisplayed) {
    Outcome r = run_argv({"iwconfig", "wlan0"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.rfind("wlan0     IEEE 802.11  ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");

    r = run_argv({"iwconfig", "lo"});
    EXPECT_EQ(r.rc, -EOPNOTSUPP);
    EXPECT_EQ(r.err, "lo        no wireless extensions.\n\n");
    EXPECT_EQ(r.out, "");
}

// Without an interface every interface of the system is shown, whatever
// each one answers.
TEST_F(Dispatch, NoInterfaceListsEveryInterface) {
    ASSERT_TRUE(testsupport::make_link("eth3"));
    Outcome r = run_argv({"iwconfig"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("lo        no wireless extensions.\n\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("eth3      no wireless extensions.\n\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.rfind("wlan0     IEEE 802.11  ", 0), 0u) << r.out;
    testsupport::remove_link("eth3");
}

TEST_F(Dispatch, NullEntryStoredAfterTheWords) {
    std::string prog = "iwconfig", ifname = "wlan0";
    char sentinel[] = "not-read";
    char *argv[] = {&prog[0], &ifname[0], sentinel};
    testsupport::Capture cap;
    EXPECT_EQ(iwconfig_main(2, argv), 0);
    cap.stop();
    EXPECT_EQ(argv[2], nullptr);

    char *none[] = {nullptr};
    EXPECT_EQ(iwconfig_main(0, none), -1);
}

// Command words by prefix, any case: an exact word wins, aliases sharing a
// handler are no ambiguity. Each word is given without an argument, so the
// selected row shows in its too-few-arguments report.
TEST_F(Dispatch, CommandWordsByPrefix) {
    struct Case {
        const char *word;
        const char *selects;   // the row's "name (request)", or nullptr
        const char *problem;   // "ambiguous" / "unknown" when nothing is selected
    };
    const Case cases[] = {
        {"e", nullptr, "ambiguous"},
        {"es", "Set ESSID\" (8B1A)", nullptr},
        {"essid", "Set ESSID\" (8B1A)", nullptr},
        {"en", "Set Encode\" (8B2A)", nullptr},
        {"k", "Set Encode\" (8B2A)", nullptr},
        {"KEY", "Set Encode\" (8B2A)", nullptr},
        {"r", nullptr, "ambiguous"},
        {"ra", "Set Bit Rate\" (8B20)", nullptr},
        {"b", "Set Bit Rate\" (8B20)", nullptr},
        {"f", nullptr, "ambiguous"},
        {"fr", nullptr, "ambiguous"},
        {"fre", "Set Frequency\" (8B04)", nullptr},
        {"fra", "Set Fragmentation Threshold\" (8B24)", nullptr},
        {"ch", "Set Frequency\" (8B04)", nullptr},
        {"c", nullptr, "ambiguous"},
        {"m", nullptr, "ambiguous"},
        {"mod", nullptr, "ambiguous"},
        {"mode", "Set Mode\" (8B06)", nullptr},
        {"modu", "Set Modulation\" (8B2E)", nullptr},
        {"n", nullptr, "ambiguous"},
        {"ni", "Set Nickname\" (8B1C)", nullptr},
        {"nw", "Set NWID\" (8B02)", nullptr},
        {"a", "Set AP Address\" (8B14)", nullptr},
        {"p", "Set Power Management\" (8B2C)", nullptr},
        {"t", "Set Tx Power\" (8B26)", nullptr},
        {"s", "Set Sensitivity\" (8B08)", nullptr},
        {"re", "Set Retry Limit\" (8B28)", nullptr},
        {"rt", "Set RTS Threshold\" (8B22)", nullptr},
        {"", nullptr, "ambiguous"},
        {"essids", nullptr, "unknown"},
        {"x", nullptr, "unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("word \"") + c.word + "\"");
        Outcome r = iwconfig({c.word});
        if (c.selects != nullptr) {
            EXPECT_EQ(r.rc, IWCMD_TOO_FEW_ARGS);
            EXPECT_EQ(r.err, std::string("Error for wireless request \"") + c.selects +
                                 " :\n    too few arguments.\n");
        } else if (strcmp(c.problem, "ambiguous") == 0) {
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.err, std::string("iwconfig: command \"") + c.word + "\" is ambiguous\n");
        } else {
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.err, std::string("iwconfig: unknown command \"") + c.word + "\"\n");
        }
    }
    // "commit" needs no argument: a prefix of it runs it.
    Outcome r = iwconfig({"COM"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(sim::count(SIOCSIWCOMMIT), 1);
}

// Every code's report: the header with the request number (one more for a
// failed reading request) and the code's own line.
TEST_F(Dispatch, ErrorReports) {
    w_->refuse(SIOCSIWMODE, EPERM);
    w_->refuse(SIOCGIWESSID, EOPNOTSUPP);
    struct Case {
        std::vector<std::string> words;
        int rc;
        const char *err;
    };
    const Case cases[] = {
        {{"essid"}, IWCMD_TOO_FEW_ARGS,
         "Error for wireless request \"Set ESSID\" (8B1A) :\n    too few arguments.\n"},
        {{"channel", "six"}, IWCMD_BAD_ARG,
         "Error for wireless request \"Set Frequency\" (8B04) :\n    invalid argument \"six\".\n"},
        {{"essid", std::string(33, 'x')}, IWCMD_ARG_TOO_BIG,
         "Error for wireless request \"Set ESSID\" (8B1A) :\n    argument too big (max 32)\n"},
        {{"power", "min", "max", "5"}, IWCMD_ARG_CONFLICT,
         "Error for wireless request \"Set Power Management\" (8B2C) :\n"
         "    conflicting argument \"max\".\n"},
        {{"mode", "managed"}, IWCMD_SET_FAILED,
         "Error for wireless request \"Set Mode\" (8B06) :\n"
         "    SET failed on device wlan0 ; Operation not permitted.\n"},
        {{"essid", "on"}, IWCMD_GET_FAILED,
         "Error for wireless request \"Set ESSID\" (8B1B) :\n"
         "    GET failed on device wlan0 ; Operation not supported.\n"},
    };
    for (const Case &c : cases) {
        std::string text;
        for (const std::string &w : c.words) {
            text += w + " ";
        }
        SCOPED_TRACE(text);
        Outcome r = iwconfig(c.words);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// A failing command stops the run; the commands before it stay applied and
// the words after it are not read.
TEST_F(Dispatch, CommandsBeforeAFailureStayApplied) {
    Outcome r = iwconfig({"essid", "net", "mode", "bogus", "channel", "6"});
    EXPECT_EQ(r.rc, IWCMD_BAD_ARG);
    EXPECT_EQ(r.err, "Error for wireless request \"Set Mode\" (8B06) :\n"
                     "    invalid argument \"bogus\".\n");
    const sim::Request *essid = sim::last_set(SIOCSIWESSID);
    ASSERT_NE(essid, nullptr);
    EXPECT_EQ(essid->data, "net");
    EXPECT_EQ(w_->essid, "net");
    EXPECT_EQ(sim::last_set(SIOCSIWMODE), nullptr);
    EXPECT_EQ(sim::last_set(SIOCSIWFREQ), nullptr);

    // An unknown word likewise, after the ones before it ran.
    sim::clear_requests();
    r = iwconfig({"channel", "6", "bogus", "essid", "other"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_NE(sim::last_set(SIOCSIWFREQ), nullptr);
    EXPECT_EQ(sim::last_set(SIOCSIWESSID), nullptr);
}

} // namespace
