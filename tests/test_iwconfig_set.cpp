// SPDX-License-Identifier: GPL-2.0-or-later
// The setting handlers of the wireless configuration command, run through
// iwconfig_main: what reached the driver (the simulated driver records every
// SET request with its decoded fields), how many words each handler took and
// which words it refused.
//
// The number of words a handler consumed shows in the command that follows
// it: every case ends in "commit", which takes no word. When the handler
// took exactly its words, "commit" runs (one SIOCSIWCOMMIT); a word left
// over reaches the dispatcher as an unknown command (-1) instead.
#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// rc is what iwconfig_main returned: 0 when the words ran through, -1 for a command the dispatcher
// does not know, or an IWCMD_ code from a handler that refused.
struct Outcome {
    int rc;
    std::string out, err;
};

// iwconfig_main("iwconfig", "wlan0", words...), its output captured.
Outcome iwconfig(const std::vector<std::string> &words, const char *ifname = "wlan0") {
    // The program name and the interface take argv[0] and argv[1], so the words under test begin
    // at argv[2], as on a real command line.
    std::vector<std::string> store = {"iwconfig", ifname};
    store.insert(store.end(), words.begin(), words.end());
    testsupport::Capture cap;
    int rc = testsupport::call_main(iwconfig_main, store);
    // The capture covers the call alone and ends before its texts are read, so messages from later
    // failed expectations are not swallowed.
    cap.stop();
    return {rc, cap.out(), cap.err()};
}

// The list is taken by value: the caller's own words stay without "commit", and apply() can still
// print them as the test wrote them.
std::vector<std::string> plus_commit(std::vector<std::string> words) {
    words.push_back("commit");
    return words;
}

// Joins the words with one blank between them for failure messages. The separator is empty only
// while s is, so {"rate", "54M"} gives "rate 54M" without a leading blank.
std::string words_text(const std::vector<std::string> &words) {
    std::string s;
    for (const std::string &w : words) {
        s += (s.empty() ? "" : " ") + w;
    }
    return s;
}

// Gives each test a newly reset simulated driver with the one interface wlan0. Range data and
// answers that a test changes through w_ carry over from one case of its table to the next, so a
// test that needs a clean start per case must restore them itself.
class Set : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the add, as it discards earlier interfaces. w_ points at an
        // object the simulator owns, so it is good only until the next reset.
        sim::reset();
        w_ = &sim::add("wlan0");
        sim::clear_requests();
    }
    void TearDown() override { sim::reset(); }

    // Runs words + "commit" and expects every word consumed.
    const sim::Request *apply(const std::vector<std::string> &words, unsigned long request) {
        // The commit count and the last request are read from the record of this run alone, hence
        // the clearing first. Use the returned pointer before the next apply() or refused(), which
        // clear the record again.
        sim::clear_requests();
        Outcome r = iwconfig(plus_commit(words));
        EXPECT_EQ(r.rc, 0) << words_text(words) << "\n" << r.err;
        EXPECT_EQ(sim::count(SIOCSIWCOMMIT), 1) << words_text(words) << ": words left over";
        const sim::Request *req = sim::last_set(request);
        // ASSERT_ macros need a function that returns void, so a missing request is only noted
        // here and the null pointer goes back to the caller, who has to check it before reading
        // fields.
        EXPECT_NE(req, nullptr) << words_text(words);
        return req;
    }
    // Runs words and expects a refusal with code rc and no setting request.
    void refused(const std::vector<std::string> &words, unsigned long request, int rc,
                 const std::string &quoted = "") {
        sim::clear_requests();
        // The words run without an added "commit": a refusal is judged by its return code and by
        // what was sent, not by the words left over.
        Outcome r = iwconfig(words);
        EXPECT_EQ(r.rc, rc) << words_text(words);
        const sim::Request *sent = sim::last_set(request);
        // IWCMD_SET_FAILED is the one refusal that comes from the driver, so the request must have
        // been sent and have failed with -1. With other codes the handler stopped earlier, and no
        // request of this kind may be on record.
        if (rc == IWCMD_SET_FAILED) {
            EXPECT_TRUE(sent != nullptr && sent->ret == -1) << words_text(words);
        } else {
            EXPECT_EQ(sent, nullptr) << words_text(words) << ": sent anyway";
        }
        // The quotation marks belong to the search text, so the message has to name the whole
        // word: looking for "x" with its quotes does not match some other word that contains an x.
        // An empty string skips the check.
        if (!quoted.empty()) {
            EXPECT_NE(r.err.find("\"" + quoted + "\""), std::string::npos)
                << words_text(words) << "\n" << r.err;
        }
    }

    sim::Iface *w_ = nullptr;
};


// Appends b to a copy of a, so a table can hold just the arguments: {"essid"} and {"net", "[3]"}
// become essid net [3].
std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The fields of an iw_param request.
struct Param {
    // In the order of the tables' braces: {54000000, 1, 0, 0} is a value of 54000000, fixed, not
    // disabled, no flags.
    int value, fixed, disabled, flags;
};

void expect_param(const sim::Request *r, const Param &p) {
    // A failed ASSERT leaves this helper only, not the test that called it, so the remaining cases
    // of a table still run after a missing request.
    ASSERT_NE(r, nullptr);
    // The four fields are compared one by one, including those expected to be 0, so a stray flag
    // or a fixed mark left set shows as well as a wrong value.
    EXPECT_EQ(r->param().value, p.value);
    EXPECT_EQ(r->param().fixed, p.fixed);
    EXPECT_EQ(r->param().disabled, p.disabled);
    EXPECT_EQ(r->param().flags, p.flags);
}

// One row of a table: the full command with its arguments, and the request it must produce.
struct ParamCase {
    std::vector<std::string> words;
    Param expected;
};

// ---- essid -------------------------------------------------------------------

std::string escaped_b32() {
    // Builds the escape as text, four characters (backslash, x, 4, 2) for one byte 'B'. The
    // handler has to decode it, so the word is four times as long as the name it stands for.
    std::string s;
    for (int i = 0; i < 32; i++) {
        s += "\\x42";
    }
    return s;
}

TEST_F(Set, EssidWords) {
    struct Case {
        std::vector<std::string> words;
        std::string essid;
        int flags;
    };
    // Without an index the flags are 1 for on and 0 for off; an index in brackets takes the place
    // of the 1, so [0x10] gives 16. After "--" or "-" the next word is a name even if it reads
    // like a keyword, and keeps its case. The name with a zero byte is built with its length of 3,
    // as a plain C string would end after the "a".
    const Case cases[] = {
        {{"hwsim-wpa2"}, "hwsim-wpa2", 1},
        {{std::string(32, 'x')}, std::string(32, 'x'), 1},
        {{std::string(31, 'x') + "\\x41"}, std::string(31, 'x') + "A", 1},
        {{escaped_b32()}, std::string(32, 'B'), 1},   // 128 characters, 32 bytes
        {{"a\\x00b"}, std::string("a\0b", 3), 1},
        {{"off"}, "", 0},
        {{"ANY"}, "", 0},
        {{"--", "off"}, "off", 1},
        {{"-", "any"}, "any", 1},
        {{"--", "On"}, "On", 1},
        {{"--", "--"}, "--", 1},
        {{"net", "[3]"}, "net", 3},
        {{"net", "[254]"}, "net", 254},
        {{"--", "on", "[0x10]"}, "on", 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(words_text(c.words));
        const sim::Request *r = apply(cat({"essid"}, c.words), SIOCSIWESSID);
        // apply() has already reported the failure; going on to the next row keeps the other cases
        // in the run.
        if (r == nullptr) {
            continue;
        }
        EXPECT_EQ(r->flags(), c.flags);
        EXPECT_EQ(r->length(), c.essid.size());   // kernel WE 22: no NUL counted
        EXPECT_EQ(r->data, c.essid);
    }
}

TEST_F(Set, EssidRefusals) {
    // The limit of 32 counts decoded bytes, not characters typed. 32 letters and one escape make
    // 33 bytes, and so do 32 escapes and a "B", whereas the 128 characters of escapes alone are
    // accepted in EssidWords.
    refused({"essid", std::string(33, 'x')}, SIOCSIWESSID, IWCMD_ARG_TOO_BIG);
    refused({"essid", std::string(32, 'x') + "\\x41"}, SIOCSIWESSID, IWCMD_ARG_TOO_BIG);
    refused({"essid", escaped_b32() + "B"}, SIOCSIWESSID, IWCMD_ARG_TOO_BIG);
    refused({"essid", std::string(300, 'x')}, SIOCSIWESSID, IWCMD_ARG_TOO_BIG);
    // "--" only announces a name, so on its own it leaves the handler without an argument.
    refused({"essid", "--"}, SIOCSIWESSID, IWCMD_TOO_FEW_ARGS);
    // "on" has to read the current ESSID before it can send it back; when that read fails, no set
    // request may follow.
    w_->refuse(SIOCGIWESSID, EOPNOTSUPP);
    refused({"essid", "on"}, SIOCSIWESSID, IWCMD_GET_FAILED);
}

// An index word outside 1-254 is not the ESSID's: the ESSID is set, and the
// word reaches the dispatcher as a command it does not know.
TEST_F(Set, EssidIndexOutOfRangeIsLeftToTheDispatcher) {
    for (const char *word : {"[0]", "[255]"}) {
        sim::clear_requests();
        // Called directly instead of through apply(), because a word is meant to be left over here
        // and the result is -1, not 0.
        Outcome r = iwconfig({"essid", "net", word});
        EXPECT_EQ(r.rc, -1) << word;
        const sim::Request *req = sim::last_set(SIOCSIWESSID);
        ASSERT_NE(req, nullptr) << word;
        // The flags are the plain "on" value: the rejected index had no influence on the request.
        // The request was sent before the dispatcher met the word, so the error does not undo the
        // setting.
        EXPECT_EQ(req->flags(), 1);
        EXPECT_EQ(req->data, "net");
        EXPECT_EQ(r.err, std::string("iwconfig: unknown command \"") + word + "\"\n");
    }
}

// "on" sends back what the driver returned, with its length, turned on.
TEST_F(Set, EssidOnResendsTheCurrentEssid) {
    // The driver reports the ESSID as off (flags 0) with four bytes, the last a zero. Measuring
    // the name as a C string would give 3; the expected 4 shows that the reported length is
    // carried over.
    w_->answer_point(SIOCGIWESSID, 0, std::string("abc\0", 4));
    const sim::Request *r = apply({"essid", "on"}, SIOCSIWESSID);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags(), 1);
    EXPECT_EQ(r->length(), 4);
    EXPECT_EQ(r->data, std::string("abc\0", 4));
}

// Kernels up to Wireless Extension 20 count the NUL after the name.
TEST_F(Set, EssidAndNicknameLengthFollowTheKernelVersion) {
    // The nickname request has to be accepted explicitly before it can succeed on this driver.
    w_->accept(SIOCSIWNICKN);
    for (int we : {20, 22}) {
        sim::set_kernel_we_version(we);
        SCOPED_TRACE(we);
        // Up to version 20 one more byte is counted: "net" is 4 instead of 3, "nick" 5 instead of
        // 4, and the empty name sent by "off" still has length 1 instead of 0.
        const bool nul = we <= 20;
        const sim::Request *r = apply({"essid", "net"}, SIOCSIWESSID);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->length(), nul ? 4 : 3);
        EXPECT_EQ(r->data, nul ? std::string("net\0", 4) : std::string("net"));
        r = apply({"essid", "off"}, SIOCSIWESSID);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->length(), nul ? 1 : 0);
        r = apply({"nickname", "nick"}, SIOCSIWNICKN);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->length(), nul ? 5 : 4);
        EXPECT_EQ(r->data, nul ? std::string("nick\0", 5) : std::string("nick"));
    }
}

// ---- mode, freq, rate -----------------------------------------------------------

TEST_F(Set, ModeWords) {
    // Three letters of a mode name are enough and case does not matter; a decimal or hexadecimal
    // number is taken as the mode itself.
    const std::pair<const char *, unsigned int> cases[] = {
        {"man", IW_MODE_INFRA}, {"Ad-Hoc", IW_MODE_ADHOC}, {"MASTER", IW_MODE_MASTER},
        {"auto", IW_MODE_AUTO}, {"rep", IW_MODE_REPEAT},   {"sec", IW_MODE_SECOND},
        {"mon", IW_MODE_MONITOR}, {"3", 3},                {"0x6", 6},
    };
    for (const auto &c : cases) {
        const sim::Request *r = apply({"mode", c.first}, SIOCSIWMODE);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->mode(), c.second) << c.first;
    }
    // Two letters are too few, even for "ad"; "ma" would fit both Managed and Master. 7 is one
    // above 0x6, the highest number accepted in the table, and -1 lies below the range.
    for (const char *word : {"ad", "ma", "7", "-1", "bogus"}) {
        refused({"mode", word}, SIOCSIWMODE, IWCMD_BAD_ARG, word);
    }
}

TEST_F(Set, FrequencyWords) {
    // The same frequency can be written with different mantissas and exponents, so the expected
    // pair comes from the library's own conversion instead of being spelled out.
    iw_freq f2412;
    iw_float2freq(2.412e9, &f2412);
    iw_freq f5g;
    iw_float2freq(5e9, &f5g);
    struct Case {
        std::vector<std::string> words;
        int m, e, flags;
    };
    // A small plain number is a channel and travels as m = 6, e = 0. "auto" after a frequency
    // keeps the frequency and drops the fixed flag, and a "fixed" after that sets it again. "auto"
    // alone has no frequency to send and uses m = -1.
    const Case cases[] = {
        {{"freq", "2.412G"}, f2412.m, f2412.e, IW_FREQ_FIXED},
        {{"freq", "2412M"}, f2412.m, f2412.e, IW_FREQ_FIXED},
        {{"freq", "2412000k"}, f2412.m, f2412.e, IW_FREQ_FIXED},
        {{"channel", "6"}, 6, 0, IW_FREQ_FIXED},
        {{"freq", "5g"}, 5, 0, IW_FREQ_FIXED},   // units are case-sensitive: channel 5
        {{"freq", "5G", "auto"}, f5g.m, f5g.e, IW_FREQ_AUTO},
        {{"freq", "5G", "fixed"}, f5g.m, f5g.e, IW_FREQ_FIXED},
        {{"freq", "5G", "auto", "fixed"}, f5g.m, f5g.e, IW_FREQ_FIXED},
        {{"freq", "auto"}, -1, 0, IW_FREQ_AUTO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(words_text(c.words));
        const sim::Request *r = apply(c.words, SIOCSIWFREQ);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->freq().m, c.m);
        EXPECT_EQ(r->freq().e, c.e);
        EXPECT_EQ(r->freq().flags, c.flags);
    }
    // Converts the expected pair back. Without this, an error in iw_float2freq could appear in
    // both the request and the expectation and go unnoticed.
    EXPECT_DOUBLE_EQ(iw_freq2float(&f2412), 2.412e9);

    // "fixed" sends the current frequency back, fixed.
    iwreq_data u{};
    // 2437 times 10 to the 6th is 2.437 GHz. The answer carries no fixed flag, so the one in the
    // request has to come from the handler.
    u.freq.m = 2437;
    u.freq.e = 6;
    w_->answer(SIOCGIWFREQ, u);
    const sim::Request *r = apply({"freq", "fixed"}, SIOCSIWFREQ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->freq().m, 2437);
    EXPECT_EQ(r->freq().e, 6);
    EXPECT_EQ(r->freq().flags, IW_FREQ_FIXED);

    refused({"freq", "abc"}, SIOCSIWFREQ, IWCMD_BAD_ARG, "abc");
    // The C library's number parser reads "inf" as a valid floating-point value, so a successful
    // parse is not enough to accept a frequency.
    refused({"freq", "inf"}, SIOCSIWFREQ, IWCMD_BAD_ARG, "inf");
    // From here the current frequency cannot be read. The case that relies on reading it stands
    // above this line.
    w_->refuse(SIOCGIWFREQ, EINVAL);
    refused({"channel", "fixed"}, SIOCSIWFREQ, IWCMD_GET_FAILED);
}

TEST_F(Set, BitRateWords) {
    // Rates are in bits per second, so 5.5M becomes 5500000. A rate is fixed unless "auto" follows
    // it; "auto" alone sends -1, not fixed. "unicast" and "broadcast" each add a flag and may be
    // combined.
    const ParamCase cases[] = {
        {{"rate", "54M"}, {54000000, 1, 0, 0}},
        {{"bit", "5.5M"}, {5500000, 1, 0, 0}},
        {{"rate", "1000k", "auto"}, {1000000, 0, 0, 0}},
        {{"rate", "54M", "unicast"}, {54000000, 1, 0, IW_BITRATE_UNICAST}},
        {{"rate", "11M", "broadcast"}, {11000000, 1, 0, IW_BITRATE_BROADCAST}},
        {{"rate", "11M", "auto", "fixed", "unicast", "broadcast"},
         {11000000, 1, 0, IW_BITRATE_UNICAST | IW_BITRATE_BROADCAST}},
        {{"rate", "auto"}, {-1, 0, 0, 0}},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(words_text(c.words));
        expect_param(apply(c.words, SIOCSIWRATE), c.expected);
    }

    iwreq_data u{};
    // The answer leaves the fixed mark at 0, so the 1 expected below is the handler's doing.
    u.bitrate.value = 24000000;
    w_->answer(SIOCGIWRATE, u);
    expect_param(apply({"rate", "fixed"}, SIOCSIWRATE), {24000000, 1, 0, 0});

    refused({"rate", "fast"}, SIOCSIWRATE, IWCMD_BAD_ARG, "fast");
    // The value field is a signed 32-bit integer with 2147483647 as its maximum; 3G is 3000000000
    // and must be refused, not wrapped to a negative rate.
    refused({"rate", "3G"}, SIOCSIWRATE, IWCMD_BAD_ARG, "3G");   // beyond 32 bits
}

// The qualifiers are taken once each in their order: "fixed" after
// "unicast" is left over, and is no command.
TEST_F(Set, BitRateQualifierOutOfOrderIsLeftOver) {
    Outcome r = iwconfig({"rate", "54M", "unicast", "fixed"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, "iwconfig: unknown command \"fixed\"\n");
    // The rate had already been sent with the qualifier that was in order, although the command as
    // a whole ends in an error.
    expect_param(sim::last_set(SIOCSIWRATE), {54000000, 1, 0, IW_BITRATE_UNICAST});
}

// ---- keys -----------------------------------------------------------------------

TEST_F(Set, KeyWords) {
    const std::string hex5("\x0a\x1b\x2c\x3d\x4e", 5);
    struct Case {
        std::vector<std::string> words;
        std::string key;
        int flags;
    };
    // Index, key and mode may come in different orders. The index goes into the low bits of the
    // flags and the mode is added to it, so [4] with "restricted" gives IW_ENCODE_RESTRICTED | 4.
    // Dashes between hex digits are skipped, of two keys the last one counts, and a request
    // without key bytes carries IW_ENCODE_NOKEY.
    const Case cases[] = {
        {{"key", "s:abcde"}, "abcde", 0},
        {{"key", "0a1b2c3d4e"}, hex5, 0},
        {{"key", "0a1b-2c3d-4e"}, hex5, 0},
        {{"key", "[1]", "0a1b2c3d4e", "open"}, hex5, IW_ENCODE_OPEN | 1},
        {{"key", "s:abcde", "open", "[1]"}, "abcde", IW_ENCODE_OPEN | 1},
        // the station's WEP form: index, key, mode
        {{"key", "[4]", "s:abcde", "restricted"}, "abcde", IW_ENCODE_RESTRICTED | 4},
        {{"enc", "restr", "s:abcde"}, "abcde", IW_ENCODE_RESTRICTED},
        {{"key", "s:11111", "s:22222"}, "22222", 0},
        {{"key", "off"}, "", IW_ENCODE_DISABLED | IW_ENCODE_NOKEY},
        {{"key", "[2]"}, "", IW_ENCODE_NOKEY | 2},
        {{"KEY", "Open"}, "", IW_ENCODE_OPEN | IW_ENCODE_NOKEY},
        {{"key", "temp", "s:abcde"}, "abcde", IW_ENCODE_TEMP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(words_text(c.words));
        const sim::Request *r = apply(c.words, SIOCSIWENCODE);
        ASSERT_NE(r, nullptr);
        // Length and bytes are both compared: a key is binary data, and the length tells the
        // driver its size.
        EXPECT_EQ(r->length(), c.key.size());
        EXPECT_EQ(r->data, c.key);
        EXPECT_EQ(r->flags(), c.flags);
    }
}

TEST_F(Set, KeyOnReenablesTheCurrentKey) {
    // The driver reports key 2 as disabled. "on" must clear that bit while keeping the index, so
    // the flags become 2, and must send the key bytes along.
    w_->answer_point(SIOCGIWENCODE, IW_ENCODE_DISABLED | 2, "abcde");
    const sim::Request *r = apply({"key", "on"}, SIOCSIWENCODE);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags(), 2);
    EXPECT_EQ(r->data, "abcde");

    w_->refuse(SIOCGIWENCODE, EOPNOTSUPP);
    refused({"key", "on"}, SIOCSIWENCODE, IWCMD_GET_FAILED);
}

TEST_F(Set, KeyRefusesWordsThatAreNoKey) {
    refused({"key", "xyz"}, SIOCSIWENCODE, IWCMD_BAD_ARG, "xyz");
    // Key indexes start at 1. Unlike the ESSID handler, which leaves "[0]" to the dispatcher (-1),
    // this one refuses the word itself and sends no request.
    refused({"key", "[0]"}, SIOCSIWENCODE, IWCMD_BAD_ARG, "[0]");
}

// ---- power ----------------------------------------------------------------------

TEST_F(Set, PowerWordsWithAbsoluteRange) {
    // Times are sent in microseconds, and a bare number means seconds: "2" gives 2000000, "300m"
    // gives 300000 and "500u" gives 500. A time without a type word is a period. Repeating "min"
    // does no harm. A reception mode such as "all" can stand alone, with value 0, or follow the
    // time.
    const ParamCase cases[] = {
        {{"power", "period", "2"}, {2000000, 0, 0, IW_POWER_PERIOD}},
        {{"power", "timeout", "300m", "unicast"},
         {300000, 0, 0, IW_POWER_TIMEOUT | IW_POWER_UNICAST_R}},
        {{"power", "500u"}, {500, 0, 0, IW_POWER_PERIOD}},
        {{"power", "all"}, {0, 0, 0, IW_POWER_ALL_R}},
        {{"power", "min", "min", "5"}, {5000000, 0, 0, IW_POWER_PERIOD | IW_POWER_MIN}},
        {{"power", "max", "period", "1.5"}, {1500000, 0, 0, IW_POWER_PERIOD | IW_POWER_MAX}},
        {{"power", "saving", "3", "force"}, {3000000, 0, 0, IW_POWER_SAVING | IW_POWER_FORCE_S}},
        {{"power", "2", "repeat"}, {2000000, 0, 0, IW_POWER_PERIOD | IW_POWER_REPEATER}},
        {{"power", "multic"}, {0, 0, 0, IW_POWER_MULTICAST_R}},
        {{"power", "off"}, {0, 0, 1, 0}},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(words_text(c.words));
        expect_param(apply(c.words, SIOCSIWPOWER), c.expected);
    }
}

// A parameter the range data mark relative (0x0004) is sent unscaled with
// the relative flag by drivers after Wireless Extension 20, scaled by a
// million without it by older ones; each type has its own range flags.
TEST_F(Set, PowerTimeUnitsUnderRelativeRange) {
    struct Case {
        // A pointer to a member lets each row choose which of the range's flag words is marked
        // relative.
        __u16 iw_range::*field;
        int we;
        std::vector<std::string> words;
        Param expected;
    };
    // Under a relative range the unit suffix has no effect either: "2m" is sent as 2 from version
    // 21 on and as 2000000 at version 20, not as the 2000 microseconds it would be on an absolute
    // range.
    const Case cases[] = {
        {&iw_range::pms_flags, 22, {"power", "saving", "3"}, {3, 0, 0, IW_POWER_SAVING | IW_POWER_RELATIVE}},
        {&iw_range::pms_flags, 20, {"power", "saving", "3"}, {3000000, 0, 0, IW_POWER_SAVING}},
        {&iw_range::pmp_flags, 21, {"power", "2m"}, {2, 0, 0, IW_POWER_PERIOD | IW_POWER_RELATIVE}},
        {&iw_range::pmp_flags, 20, {"power", "2m"}, {2000000, 0, 0, IW_POWER_PERIOD}},
        {&iw_range::pmt_flags, 22, {"power", "timeout", "2"}, {2, 0, 0, IW_POWER_TIMEOUT | IW_POWER_RELATIVE}},
        // the timeout's relative flag says nothing about the period
        {&iw_range::pmt_flags, 22, {"power", "period", "2"}, {2000000, 0, 0, IW_POWER_PERIOD}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(words_text(c.words) + " WE " + std::to_string(c.we));
        // The range is restored from the fixture for each row. Otherwise a relative mark from an
        // earlier row would remain: the last row expects an absolute period, which the mark on
        // pmp_flags set two rows earlier would spoil.
        std::string bytes = sim::range_fixture_bytes();
        memcpy(&w_->range, bytes.data(), std::min(bytes.size(), sizeof w_->range));
        // The saving flags lie beyond the real kernel's 568 bytes: this
        // driver returns the whole Wireless Extension 22 record.
        w_->range_len = sizeof(iw_range);
        // These two changes must follow the copy, which would overwrite them.
        w_->range.*c.field = IW_POWER_RELATIVE;
        w_->range.we_version_compiled = static_cast<__u8>(c.we);
        expect_param(apply(c.words, SIOCSIWPOWER), c.expected);
    }
    // Without range data nothing is relative.
    w_->range_errno = EOPNOTSUPP;
    // The range still has the timeout marked relative from the last row, so the scaled 2000000
    // follows from the failed range query alone.
    expect_param(apply({"power", "timeout", "2"}, SIOCSIWPOWER), {2000000, 0, 0, IW_POWER_TIMEOUT});
}

TEST_F(Set, PowerOnResendsTheCurrentSettingEnabled) {
    iwreq_data u{};
    // The current setting is half a second of period, disabled. Only the disabled mark may change
    // in the request that goes back.
    u.power.value = 500000;
    u.power.flags = IW_POWER_PERIOD;
    u.power.disabled = 1;
    w_->answer(SIOCGIWPOWER, u);
    expect_param(apply({"power", "on"}, SIOCSIWPOWER), {500000, 0, 0, IW_POWER_PERIOD});
    // The query that preceded the setting is examined as well: it has to go out with flags 0,
    // without asking for a particular type.
    const sim::Request *get = sim::last(SIOCGIWPOWER);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get->param().flags, 0);
}

TEST_F(Set, PowerRefusals) {
    // The message names the second of the two clashing words, the one that could not be combined
    // with what came before.
    refused({"power", "min", "max", "5"}, SIOCSIWPOWER, IWCMD_ARG_CONFLICT, "max");
    refused({"power", "period", "timeout", "2"}, SIOCSIWPOWER, IWCMD_ARG_CONFLICT, "timeout");
    refused({"power", "period"}, SIOCSIWPOWER, IWCMD_TOO_FEW_ARGS);
    // A modifier or a type word promises a time, so ending the command after one means too few
    // arguments, while an unknown word in the same place is a bad argument.
    refused({"power", "max"}, SIOCSIWPOWER, IWCMD_TOO_FEW_ARGS);
    refused({"power", "period", "bogus"}, SIOCSIWPOWER, IWCMD_BAD_ARG, "bogus");
    refused({"power", "bogus"}, SIOCSIWPOWER, IWCMD_BAD_ARG, "bogus");
}

// ---- txpower ----------------------------------------------------------------------

TEST_F(Set, TxPowerUnitsByDriverCapability) {
    struct Case {
        __u16 capa;
        std::vector<std::string> words;
        Param expected;
    };
    // The driver's capability decides the unit sent, and the handler converts: 100 mW is 10 *
    // log10(100) = 20 dBm, and 20 dBm is 100 mW the other way. On a relative scale the number
    // passes unchanged. "off" and "auto" send -1 and no unit flag.
    const Case cases[] = {
        {IW_TXPOW_DBM, {"txpower", "15"}, {15, 1, 0, IW_TXPOW_DBM}},
        {IW_TXPOW_DBM, {"txpower", "20dBm"}, {20, 1, 0, IW_TXPOW_DBM}},
        {IW_TXPOW_DBM, {"txpower", "100mW"}, {20, 1, 0, IW_TXPOW_DBM}},
        {IW_TXPOW_DBM, {"txpower", "10mW"}, {10, 1, 0, IW_TXPOW_DBM}},
        {IW_TXPOW_DBM, {"txpower", "15", "auto"}, {15, 0, 0, IW_TXPOW_DBM}},
        {IW_TXPOW_DBM, {"txpower", "15", "auto", "fixed"}, {15, 1, 0, IW_TXPOW_DBM}},
        {IW_TXPOW_MWATT, {"txpower", "20"}, {100, 1, 0, IW_TXPOW_MWATT}},
        {IW_TXPOW_MWATT, {"txpower", "50mW"}, {50, 1, 0, IW_TXPOW_MWATT}},
        {IW_TXPOW_RELATIVE, {"txpower", "5"}, {5, 1, 0, IW_TXPOW_RELATIVE}},
        {IW_TXPOW_DBM, {"txpower", "off"}, {-1, 1, 1, 0}},
        {IW_TXPOW_DBM, {"txpower", "auto"}, {-1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(words_text(c.words) + " capa " + std::to_string(c.capa));
        w_->range.txpower_capa = c.capa;
        expect_param(apply(c.words, SIOCSIWTXPOW), c.expected);
    }

    w_->range.txpower_capa = IW_TXPOW_RELATIVE;
    // A relative scale has no fixed relation to milliwatts, so a value with that unit cannot be
    // converted.
    refused({"txpower", "10mW"}, SIOCSIWTXPOW, IWCMD_BAD_ARG, "10mW");
    w_->range.txpower_capa = IW_TXPOW_DBM;
    refused({"txpower", "high"}, SIOCSIWTXPOW, IWCMD_BAD_ARG, "high");
    // No dBm value below 1 mW, no int of milliwatts above 93 dBm.
    refused({"txpower", "0mW"}, SIOCSIWTXPOW, IWCMD_BAD_ARG, "0mW");
    w_->range.txpower_capa = IW_TXPOW_MWATT;
    // 100 dBm would be 10 to the 10th milliwatts, above the 2147483647 an int holds; 93 dBm, about
    // 1995262315, still fits.
    refused({"txpower", "100"}, SIOCSIWTXPOW, IWCMD_BAD_ARG, "100");
}

TEST_F(Set, TxPowerOnAndFixedReadTheCurrentPower) {
    iwreq_data u{};
    // The power is reported as 17, disabled and not fixed. "on" clears the disabled mark and
    // leaves fixed at 0; "fixed" clears it too and sets fixed to 1.
    u.txpower.value = 17;
    u.txpower.fixed = 0;
    u.txpower.disabled = 1;
    w_->answer(SIOCGIWTXPOW, u);
    expect_param(apply({"txpower", "on"}, SIOCSIWTXPOW), {17, 0, 0, 0});
    expect_param(apply({"txpower", "fixed"}, SIOCSIWTXPOW), {17, 1, 0, 0});
}

// ---- retry, rts, frag, modulation ----------------------------------------------

TEST_F(Set, RetryWords) {
    // A limit is a count and loses its fraction, so "2.9" becomes 2. A lifetime is a time in
    // microseconds: "2" means two seconds, 2000000. Without a type word the number is a limit.
    const ParamCase cases[] = {
        {{"retry", "7"}, {7, 0, 0, IW_RETRY_LIMIT}},
        {{"retry", "2.9"}, {2, 0, 0, IW_RETRY_LIMIT}},
        {{"retry", "min", "limit", "3"}, {3, 0, 0, IW_RETRY_LIMIT | IW_RETRY_MIN}},
        {{"retry", "short", "4"}, {4, 0, 0, IW_RETRY_LIMIT | IW_RETRY_SHORT}},
        {{"retry", "lifetime", "300m"}, {300000, 0, 0, IW_RETRY_LIFETIME}},
        {{"retry", "lifetime", "2"}, {2000000, 0, 0, IW_RETRY_LIFETIME}},
        {{"retry", "LIFETIME", "500u"}, {500, 0, 0, IW_RETRY_LIFETIME}},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(words_text(c.words));
        expect_param(apply(c.words, SIOCSIWRETRY), c.expected);
    }
    // The lifetime follows the same rule as the power times: marked relative, "2" goes out as 2
    // with the relative flag at version 22, and as 2 * 1000000 without it at version 20.
    w_->range.r_time_flags = IW_RETRY_RELATIVE;
    w_->range.we_version_compiled = 22;
    expect_param(apply({"retry", "lifetime", "2"}, SIOCSIWRETRY),
                 {2, 0, 0, IW_RETRY_LIFETIME | IW_RETRY_RELATIVE});
    w_->range.we_version_compiled = 20;
    expect_param(apply({"retry", "lifetime", "2"}, SIOCSIWRETRY), {2000000, 0, 0, IW_RETRY_LIFETIME});

    // There are two separate groups, limit or lifetime and the modifiers such as long and short.
    // One word from each may be combined, as in "min limit 3", but not two different words from
    // the same group.
    refused({"retry", "limit", "lifetime", "3"}, SIOCSIWRETRY, IWCMD_ARG_CONFLICT, "lifetime");
    refused({"retry", "long", "short", "1"}, SIOCSIWRETRY, IWCMD_ARG_CONFLICT, "short");
    refused({"retry", "short"}, SIOCSIWRETRY, IWCMD_TOO_FEW_ARGS);
    refused({"retry", "max", "x"}, SIOCSIWRETRY, IWCMD_BAD_ARG, "x");
}

TEST_F(Set, RtsAndFragThresholds) {
    struct Case {
        std::vector<std::string> words;
        unsigned long request;
        Param expected;
    };
    // "off" and "auto" both send -1; what tells them apart is fixed and disabled, 1 and 1 for
    // "off" against 0 and 0 for "auto". Numbers may be hexadecimal: 0x100 is 256.
    const Case cases[] = {
        {{"rts", "off"}, SIOCSIWRTS, {-1, 1, 1, 0}},
        {{"rts", "500"}, SIOCSIWRTS, {500, 1, 0, 0}},
        {{"rts", "0x100"}, SIOCSIWRTS, {256, 1, 0, 0}},
        {{"rts", "auto"}, SIOCSIWRTS, {-1, 0, 0, 0}},
        {{"frag", "2346"}, SIOCSIWFRAG, {2346, 1, 0, 0}},
        {{"frag", "OFF"}, SIOCSIWFRAG, {-1, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(words_text(c.words));
        expect_param(apply(c.words, c.request), c.expected);
    }
    // "fixed" reads its own request's current value first.
    iwreq_data u{};
    // The two current values differ on purpose: a handler that read the other threshold would send
    // 1000 for rts or 2347 for frag.
    u.param.value = 2347;
    w_->answer(SIOCGIWRTS, u);
    u.param.value = 1000;
    w_->answer(SIOCGIWFRAG, u);
    expect_param(apply({"rts", "fixed"}, SIOCSIWRTS), {2347, 1, 0, 0});
    expect_param(apply({"frag", "fixed"}, SIOCSIWFRAG), {1000, 1, 0, 0});

    refused({"rts", "big"}, SIOCSIWRTS, IWCMD_BAD_ARG, "big");
    refused({"frag", "x"}, SIOCSIWFRAG, IWCMD_BAD_ARG, "x");
}

// Takes the mask from the library's table by its exact name, so the expectations follow the table
// and hold no bit values of their own.
unsigned int modulation(const char *name) {
    for (int i = 0; i < IW_SIZE_MODUL_LIST; i++) {
        if (strcmp(iw_modul_list[i].cmd, name) == 0) {
            return iw_modul_list[i].mask;
        }
    }
    // ASSERT_ macros cannot be used in a function with a return value. An unknown name is recorded
    // as a failure, and the mask 0 adds no bits to the combination being built.
    ADD_FAILURE() << "no modulation " << name;
    return 0;
}

TEST_F(Set, ModulationWords) {
    w_->accept(SIOCSIWMODUL);
    w_->accept(SIOCGIWMODUL);
    const int g_cck = static_cast<int>(modulation("11g") | modulation("CCK"));
    const int a_cck = static_cast<int>(modulation("11a") | modulation("CCK"));
    // Makes sure that CCK adds a bit to 11a. If it did not, the "11a cck" case would pass even
    // with the second word ignored.
    ASSERT_NE(a_cck, static_cast<int>(modulation("11a")));
    // Several names are combined into one mask, whatever their case. "fixed" sets the fixed mark,
    // and "auto" without a name sends an empty mask.
    const ParamCase cases[] = {
        {{"modulation", "11g", "CCK"}, {g_cck, 0, 0, 0}},
        {{"modulation", "11a", "cck"}, {a_cck, 0, 0, 0}},
        {{"modulation", "11a", "CCK", "fixed"}, {a_cck, 1, 0, 0}},
        {{"modulation", "CCK", "auto"}, {static_cast<int>(modulation("CCK")), 0, 0, 0}},
        {{"modulation", "auto"}, {0, 0, 0, 0}},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(words_text(c.words));
        expect_param(apply(c.words, SIOCSIWMODUL), c.expected);
    }
    iwreq_data u{};
    u.param.value = g_cck;
    w_->answer(SIOCGIWMODUL, u);
    expect_param(apply({"modulation", "fixed"}, SIOCSIWMODUL), {g_cck, 1, 0, 0});

    refused({"modulation", "foo"}, SIOCSIWMODUL, IWCMD_BAD_ARG, "foo");
}

// ---- commit, ap, nwid, sens, nickname ------------------------------------------

TEST_F(Set, CommitTakesNoWordSoAnotherCommandFollows) {
    // With "commit" both first and last, the count of 2 shows that the dispatcher went on after
    // the first one and that "mode" took exactly one word.
    Outcome r = iwconfig({"commit", "mode", "man", "commit"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(sim::count(SIOCSIWCOMMIT), 2);
    ASSERT_NE(sim::last_set(SIOCSIWMODE), nullptr);
    EXPECT_EQ(sim::last_set(SIOCSIWMODE)->mode(), IW_MODE_INFRA);

    w_->refuse(SIOCSIWCOMMIT, EOPNOTSUPP);
    EXPECT_EQ(iwconfig({"commit"}).rc, IWCMD_SET_FAILED);
}

TEST_F(Set, AccessPointAddress) {
    struct Case {
        const char *word;
        std::string bytes;
    };
    // The addresses are built with an explicit length of 6, since the bytes of the last one begin
    // with a zero that would end a plain C string at once. "auto" and "any" send six 0xFF bytes,
    // "off" six zero bytes.
    const Case cases[] = {
        {"auto", std::string(6, '\xFF')},
        {"any", std::string(6, '\xFF')},
        {"off", std::string(6, '\0')},
        {"00:11:22:aa:BB:cc", std::string("\x00\x11\x22\xaa\xbb\xcc", 6)},
    };
    for (const Case &c : cases) {
        const sim::Request *r = apply({"ap", c.word}, SIOCSIWAP);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->addr().sa_family, ARPHRD_ETHER) << c.word;
        EXPECT_EQ(std::string(r->addr().sa_data, 6), c.bytes) << c.word;
    }
    refused({"ap", "zz"}, SIOCSIWAP, IWCMD_BAD_ARG, "zz");
}

TEST_F(Set, NetworkIdSensitivityAndNickname) {
    // The real driver has none of the three: refused like any setting.
    refused({"nwid", "1A2B"}, SIOCSIWNWID, IWCMD_SET_FAILED);
    // SIOCGIWNWID is accepted along with the settings because "nwid on" reads the current id
    // before sending it.
    for (unsigned long r : {SIOCSIWNWID, SIOCGIWNWID, SIOCSIWSENS, SIOCSIWNICKN}) {
        w_->accept(r);
    }
    // The id is read as hexadecimal without a prefix, so "1A2B" is 6699. "off" and "any" send the
    // same request, value 0 and disabled.
    expect_param(apply({"nwid", "1A2B"}, SIOCSIWNWID), {0x1A2B, 1, 0, 0});
    expect_param(apply({"nwid", "off"}, SIOCSIWNWID), {0, 1, 1, 0});
    expect_param(apply({"nwid", "any"}, SIOCSIWNWID), {0, 1, 1, 0});
    iwreq_data u{};
    // The reported id is disabled and not marked fixed; the request must keep 0x55, clear the
    // disabled mark and set fixed.
    u.nwid.value = 0x55;
    u.nwid.disabled = 1;
    w_->answer(SIOCGIWNWID, u);
    expect_param(apply({"nwid", "on"}, SIOCSIWNWID), {0x55, 1, 0, 0});
    refused({"nwid", "zz"}, SIOCSIWNWID, IWCMD_BAD_ARG, "zz");

    // Sensitivity may be negative, as a threshold in dBm is. Here a hexadecimal number needs its
    // 0x, and fixed stays 0, unlike with the network id.
    expect_param(apply({"sens", "-80"}, SIOCSIWSENS), {-80, 0, 0, 0});
    expect_param(apply({"sens", "0x10"}, SIOCSIWSENS), {16, 0, 0, 0});
    refused({"sens", "x"}, SIOCSIWSENS, IWCMD_BAD_ARG, "x");

    // 32 bytes is the longest nickname that passes; one more is refused before a request is sent.
    const sim::Request *r = apply({"nickname", std::string(32, 'n')}, SIOCSIWNICKN);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->data, std::string(32, 'n'));
    refused({"nickname", std::string(33, 'n')}, SIOCSIWNICKN, IWCMD_ARG_TOO_BIG);
}

} // namespace
