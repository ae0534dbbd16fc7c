// SPDX-License-Identifier: GPL-2.0-or-later
// The log hook: with it set, every line the library prints reaches it, with
// its level and without its newline, and nothing reaches descriptors 1 and
// 2; without it the output is exactly the standard streams' of before.
#include <gtest/gtest.h>

#include "support/support.h"
#include "wifi_api.h"

#include <string>
#include <utility>
#include <vector>

using testsupport::Capture;

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

void collect(int level, const char *line, void *ctx) { static_cast<Lines *>(ctx)->emplace_back(level, line); }

// A session of calls that print on both streams, in pieces and in lines:
// the command engine's usage (standard error), the address display
// (standard output, line by line) and a refused connect.
void printing_session() {
    char prog[] = "iwconfig", dev[] = "lo", word[] = "no-such-word";
    char *argv[] = {prog, dev, word, nullptr};
    (void)iwconfig_main(3, argv);
    T_IP_INFO ip = {};
    print_ip_info(&ip);
    T_WIFI_INFO ap = {};
    T_WIFI_CONNECT_RESULT r;
    (void)wifi_connect(&ap, 1000, &r);
    fflush(stdout);
    fflush(stderr);
}

} // namespace

TEST(LogHook, EveryLineReachesTheHookAndNothingTheStreams) {
    Capture plain;
    printing_session();
    plain.stop();

    Lines lines;
    wifi_api_set_log(collect, &lines);
    Capture hooked;
    printing_session();
    hooked.stop();
    wifi_api_set_log(nullptr, nullptr);

    EXPECT_EQ("", hooked.out());
    EXPECT_EQ("", hooked.err());
    // The same texts, line by line: standard output's lines in order, then
    // standard error's, as the hook saw them on each stream.
    std::string out_text, err_text;
    for (const auto &l : lines) {
        EXPECT_EQ(std::string::npos, l.second.find('\n'));
        (l.first == WIFI_LOG_ERROR && l.second.find("iwconfig") == 0 ? err_text : out_text) += l.second + "\n";
    }
    EXPECT_NE(std::string::npos, plain.out().find("ip_addr = 0.0.0.0\n"));
    EXPECT_NE(std::string::npos, out_text.find("ip_addr = 0.0.0.0\n"));
    EXPECT_NE(std::string::npos, out_text.find("Error: wifi_connect: the ssid is null\n"));
    EXPECT_NE(std::string::npos, err_text.find("iwconfig: unknown command \"no-such-word\"\n"));
    EXPECT_NE(std::string::npos, plain.err().find("iwconfig: unknown command \"no-such-word\"\n"));
    // Errors carry the error level, progress the info level.
    bool error_seen = false, info_seen = false;
    for (const auto &l : lines) {
        if (l.second == "Error: wifi_connect: the ssid is null") {
            error_seen = l.first == WIFI_LOG_ERROR;
        }
        if (l.second == "ip_addr = 0.0.0.0") {
            info_seen = l.first == WIFI_LOG_INFO;
        }
    }
    EXPECT_TRUE(error_seen);
    EXPECT_TRUE(info_seen);

    // NULL restores the streams exactly.
    Capture again;
    printing_session();
    again.stop();
    EXPECT_EQ(plain.out(), again.out());
    EXPECT_EQ(plain.err(), again.err());
}

TEST(LogHook, PiecesOfALineArriveAsOneLine) {
    // The interface display prints a line in pieces; the hook sees it whole.
    Lines lines;
    wifi_api_set_log(collect, &lines);
    Capture c;
    T_IP_INFO cfg;
    (void)display_interfaces("lo", &cfg);
    char prog[] = "iwconfig", dev[] = "lo";
    char *argv[] = {prog, dev, nullptr};
    (void)iwconfig_main(2, argv);
    c.stop();
    wifi_api_set_log(nullptr, nullptr);
    EXPECT_EQ("", c.out());
    EXPECT_EQ("", c.err());
    bool found = false;
    for (const auto &l : lines) {
        if (l.second.find("no wireless extensions.") != std::string::npos) {
            found = true;
        }
        EXPECT_EQ(std::string::npos, l.second.find('\n'));
    }
    EXPECT_TRUE(found);
}
