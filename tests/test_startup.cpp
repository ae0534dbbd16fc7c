// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up without any wireless interface, the record setters, and the
// interface-name parser of /proc/net/dev lines.
#include <gtest/gtest.h>

#include "wifi_api.h"

#include <string.h>

#include <string>

TEST(Records, DefaultInterfaceIsWlan0) { EXPECT_STREQ(g_wifi_dev, "wlan0"); }

TEST(Records, SettersWriteOnlyTheirOwnFieldAndStayTerminated) {
    T_WIFI_INFO ap;
    memset(&ap, 0x5a, sizeof ap);
    std::string ssid32(32, 's'), pwd63(63, 'p');
    wifi_set_security_mode(&ap, WIFI_SECURITY_WEP_SHARED);
    wifi_set_ssid(&ap, ssid32.c_str());
    wifi_set_password(&ap, pwd63.c_str());
    EXPECT_EQ(ssid32, ap.ssid);
    EXPECT_EQ(pwd63, ap.password);
    EXPECT_EQ(WIFI_SECURITY_WEP_SHARED, ap.security_mode);
    EXPECT_EQ(0x5a, ap.isConnect);
    EXPECT_EQ(0x5a, ap.ap_mac_addr[0]);

    // Longer strings are cut at the field, never written past it.
    std::string longer(100, 'x');
    wifi_set_ssid(&ap, longer.c_str());
    wifi_set_password(&ap, longer.c_str());
    EXPECT_EQ(std::string(32, 'x'), ap.ssid);
    EXPECT_EQ(std::string(63, 'x'), ap.password);
    EXPECT_EQ(0x5a, ap.ap_mac_addr[0]) << "byte after ssid untouched";

    // A mode outside the enumeration is stored as passed.
    wifi_set_security_mode(&ap, static_cast<T_WIFI_SECURITY>(7));
    EXPECT_EQ(7, static_cast<int>(ap.security_mode));
    EXPECT_EQ(std::string(63, 'x'), ap.password);
}

TEST(IfnameParser, Cases) {
    struct Case {
        const char *line;
        int nsize;
        const char *name; // nullptr: no name
        long colon_at;
    };
    const std::string n16(16, 'a'), n17(17, 'b');
    const std::string l16 = n16 + ": 1 2", l17 = n17 + ": 1 2";
    const Case cases[] = {
        {"  wlan0: 1 2 3 4", 17, "wlan0", 7},
        {"no colon here", 17, nullptr, 0},
        {l16.c_str(), 17, n16.c_str(), 16},
        {l17.c_str(), 17, nullptr, 0},
        {"eth0:1: 5 6", 17, "eth0:1", 6},
        {":rest", 17, "", 0},
        {"\t\v\f\r wlan1:0", 17, "wlan1", 10},
    };
    for (const Case &c : cases) {
        std::string buf = c.line;
        char name[17];
        memset(name, 'z', sizeof name);
        char *r = iwconfig_get_ifname(name, c.nsize, &buf[0]);
        if (c.name == nullptr) {
            EXPECT_EQ(nullptr, r) << c.line;
        } else {
            ASSERT_NE(nullptr, r) << c.line;
            EXPECT_STREQ(c.name, name) << c.line;
            EXPECT_EQ(c.colon_at, r - &buf[0]) << c.line;
            EXPECT_EQ(':', *r);
        }
    }
}

TEST(Startup, NoWirelessInterfaceLeavesStateAsItWas) {
    // This namespace has only its loopback, which has no wireless extensions.
    strcpy(g_wifi_dev, "keepme");
    testing::internal::CaptureStdout();
    int rc = wifi_api_init();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, rc);
    EXPECT_EQ("init_wifi_api\nError: not found wifi dev\n", out);
    EXPECT_STREQ("keepme", g_wifi_dev);
    // The flag stayed 0: a later call tries the discovery again.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, wifi_api_init());
    EXPECT_EQ("init_wifi_api\nError: not found wifi dev\n", testing::internal::GetCapturedStdout());
    strcpy(g_wifi_dev, "wlan0");
}
