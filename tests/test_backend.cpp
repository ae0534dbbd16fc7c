// SPDX-License-Identifier: GPL-2.0-or-later
// Choosing the radio backend (WIFI_API_BACKEND, wifi_api_backend()) and what
// happens on an interface whose driver offers nl80211 only. The simulated
// driver is the Wireless Extensions layer: its no_wext mode refuses every
// wireless request with EOPNOTSUPP, as such a driver does, and the test
// namespaces have no nl80211, so the nl80211 backend finds nothing to drive
// here. What nl80211 itself answers is proven on real radios (e2e, run with
// WIFI_API_BACKEND=nl80211) and by the message parsers' tests.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

using testsupport::Capture;

namespace {

class Backend : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        unsetenv("WIFI_API_BACKEND");
        strcpy(g_wifi_dev, "wlan0");
        wifi_api_deinit();
    }
    void TearDown() override {
        wifi_api_deinit();
        unsetenv("WIFI_API_BACKEND");
        // A failed discovery forgets the choice again.
        sim::reset();
        Capture cap;
        wifi_api_init();
        sim::reset();
        testsupport::remove_link("wlan1");
    }

    // Wireless requests of the interface in the log since the last clear.
    static int wext_requests(const char *ifname) {
        int n = 0;
        for (const sim::Request &r : sim::requests()) {
            n += r.ifname == ifname ? 1 : 0;
        }
        return n;
    }
};

} // namespace

// Which interface and backend discovery takes, for each setting of the
// variable, with a Wireless Extensions interface and an nl80211-only one.
TEST_F(Backend, DiscoveryByChoice) {
    struct Case {
        const char *what;
        const char *env;      // nullptr: unset
        bool first_no_wext;   // wlan0 (listed first) refuses every wireless request
        int rc;
        const char *dev;      // g_wifi_dev after the call
        const char *backend;  // wifi_api_backend() after the call
        const char *out;
    };
    const Case cases[] = {
        {"auto, both answer", nullptr, false, 0, "wlan0", "wext", "init_wifi_api\nFound Wi-Fi device: wlan0\n"},
        {"auto passes over the nl80211-only one", nullptr, true, 0, "wlan1", "wext",
         "init_wifi_api\nFound Wi-Fi device: wlan1\n"},
        {"auto spelled out", "auto", true, 0, "wlan1", "wext", "init_wifi_api\nFound Wi-Fi device: wlan1\n"},
        {"an unknown word is auto", "WEXT", false, 0, "wlan0", "wext", "init_wifi_api\nFound Wi-Fi device: wlan0\n"},
        {"wext forced", "wext", true, 0, "wlan1", "wext", "init_wifi_api\nFound Wi-Fi device: wlan1\n"},
        {"nl80211 forced: no nl80211 here", "nl80211", false, -1, "wlan0", "nl80211",
         "init_wifi_api\nError: not found wifi dev\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        wifi_api_deinit();
        strcpy(g_wifi_dev, "wlan0");
        sim::add("wlan0").no_wext = c.first_no_wext;
        sim::add("wlan1");
        if (c.env != nullptr) {
            setenv("WIFI_API_BACKEND", c.env, 1);
        } else {
            unsetenv("WIFI_API_BACKEND");
        }
        sim::clear_requests();
        Capture cap;
        EXPECT_EQ(c.rc, wifi_api_init());
        cap.stop();
        EXPECT_EQ(c.out, cap.out());
        EXPECT_STREQ(c.dev, g_wifi_dev);
        EXPECT_STREQ(c.backend, wifi_api_backend());
        if (std::string(c.env == nullptr ? "" : c.env) == "nl80211") {
            EXPECT_EQ(0u, sim::requests().size()) << "nl80211 forced: no Wireless Extensions request at all";
        }
    }
}

// Auto on an nl80211-only interface alone: the Wireless Extensions are not
// taken (one name request, refused, and nothing else), discovery says it
// found nothing, and the backend stays the default.
TEST_F(Backend, AutoDoesNotTakeWextOnAnNl80211OnlyDriver) {
    sim::add("wlan0").no_wext = true;
    sim::clear_requests();
    Capture cap;
    EXPECT_EQ(-1, wifi_api_init());
    cap.stop();
    EXPECT_EQ("init_wifi_api\nError: not found wifi dev\n", cap.out());
    ASSERT_EQ(1, wext_requests("wlan0"));
    EXPECT_EQ(static_cast<unsigned long>(SIOCGIWNAME), sim::requests()[0].request);
    EXPECT_EQ(EOPNOTSUPP, sim::requests()[0].err);
    EXPECT_STREQ("wext", wifi_api_backend());
}

// With nl80211 chosen, the station and access point functions make no
// Wireless Extensions request, and each failure says so in its own words.
TEST_F(Backend, Nl80211ForcedMakesNoWextRequestAndFailsClearly) {
    sim::add("wlan0");
    setenv("WIFI_API_BACKEND", "nl80211", 1);
    testsupport::use_standins();
    sim::clear_requests();
    {
        T_WIFI_INFO st;
        memset(&st, 0x5a, sizeof st);
        Capture cap;
        EXPECT_EQ(-1, wifi_get_status(&st));
        EXPECT_EQ(0, st.isConnect) << "the record is cleared";
        EXPECT_EQ(0, wifi_check_associated());
        cap.stop();
        EXPECT_EQ("wifi_check_associated: wifi_status fail\n", cap.out());
    }
    {
        T_WIFI_INFO *list = reinterpret_cast<T_WIFI_INFO *>(1);
        int n = 12345;
        Capture cap;
        EXPECT_EQ(-1, wifi_scan(&list, &n));
        cap.stop();
        EXPECT_EQ(nullptr, list);
        EXPECT_EQ(-1, n);
        EXPECT_EQ("wlan0     Interface doesn't support scanning.\n\n", cap.err());
    }
    {
        T_WIFI_INFO ap;
        memset(&ap, 0, sizeof ap);
        wifi_set_ssid(&ap, "wep-net");
        wifi_set_security_mode(&ap, WIFI_SECURITY_WEP_PSK);
        wifi_set_password(&ap, "0a1b2c3d4e");
        Capture cap;
        EXPECT_EQ(-1, wifi_connect_ap(&ap));
        cap.stop();
        EXPECT_NE(std::string::npos, cap.out().find("[WiFi] WEP successful...\n")) << cap.out();
        EXPECT_NE(std::string::npos, cap.out().find("wifi_connect_ap: set essid error! iwconfig return -1\n"))
            << cap.out();
    }
    EXPECT_EQ(0, wext_requests("wlan0"));
}

// Without a descriptor left for its sockets the nl80211 scan makes no
// request and leaves the caller's count as it was, as the Wireless
// Extensions' scan does.
TEST_F(Backend, Nl80211ScanWithoutASocketLeavesTheCountUntouched) {
    sim::add("wlan0");
    setenv("WIFI_API_BACKEND", "nl80211", 1);
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest); // no descriptor left to open
    T_WIFI_INFO *list = reinterpret_cast<T_WIFI_INFO *>(1);
    int n = 12345;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &tight));
    int rc = wifi_scan(&list, &n);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(12345, n);
}

// The command engines stay Wireless Extensions: on an nl80211-only
// interface they print their error line and return a failure.
TEST_F(Backend, EnginesOnAnNl80211OnlyInterfaceFailWithTheirErrorLine) {
    sim::add("wlan0").no_wext = true;
    Capture cap;
    int rc = testsupport::call_main(iwconfig_main, {"iwconfig", "wlan0"});
    int rc_set = testsupport::call_main(iwconfig_main, {"iwconfig", "wlan0", "essid", "x"});
    cap.stop();
    EXPECT_NE(0, rc);
    EXPECT_NE(0, rc_set);
    EXPECT_EQ("", cap.out());
    EXPECT_EQ("wlan0     no wireless extensions.\n\n"
              "Error for wireless request \"Set ESSID\" (8B1A) :\n"
              "    SET failed on device wlan0 ; Operation not supported.\n",
              cap.err());
}
