// SPDX-License-Identifier: GPL-2.0-or-later
// WPA3-Personal on the supplicant path: the network blocks of WPA3 (SAE
// only) and WPA2/WPA3 (transition), which access points each mode joins and
// with which key management, a wrong password, and a supplicant built
// without SAE. The simulated driver's access points require what hostapd
// requires on the real radio: an SAE-only one takes SAE with protected
// management frames, a transition one PSK or SAE, a WPA2-only one PSK and
// no station that insists on protected management frames.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

using testsupport::network;

namespace {

const char kConf[] = "/tmp/wpa_supplicant.conf";

const char kCommandLine[] =
    "[WiFi API]wpa_encryption: start wpa connect...\n"
    "wpa_supplicant -B -i wlan0 -Dnl80211 -c /tmp/wpa_supplicant.conf\n";

const char *security_name(sim::Security s) {
    switch (s) {
    case sim::Security::Wpa2Psk:
        return "wpa2-only";
    case sim::Security::Wpa2Wpa3:
        return "transition";
    case sim::Security::Wpa3Sae:
        return "sae-only";
    default:
        return "other";
    }
}

class Wpa3 : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        iface_ = &sim::add("wlan0");
        testsupport::use_standins();
        unlink(kConf);
    }
    void TearDown() override {
        unsetenv("STANDIN_WPA_SUPPLICANT_NO_SAE");
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
        sim::reset();
    }

    // The scenario holds this one access point.
    void only_ap(sim::Security sec, const std::string &passphrase) {
        sim::AccessPoint ap;
        ap.bssid = "02:00:00:00:03:00";
        ap.essid = "home";
        ap.channel = 6;
        ap.security = sec;
        ap.passphrase = passphrase;
        iface_->aps.assign(1, ap);
    }

    int connect(const T_WIFI_INFO &w, std::string *out) {
        testsupport::Capture cap;
        int r = wifi_connect_ap(&w);
        *out = cap.out();
        return r;
    }

    sim::Iface *iface_ = nullptr;
};

TEST_F(Wpa3, NetworkBlocksOfBothModes) {
    struct Case {
        int mode;
        const char *ssid;
        std::string file;
    } cases[] = {
        {WIFI_SECURITY_WPA3, "home",
         "\nupdate_config=1\nap_scan=1\n\nnetwork={\nssid=\"home\"\nscan_ssid=1\nkey_mgmt=SAE\nieee80211w=2\n"
         "psk=\"correct horse\"\n}\n\n"},
        {WIFI_SECURITY_WPA2_WPA3, "home",
         "\nupdate_config=1\nap_scan=1\n\nnetwork={\nssid=\"home\"\nscan_ssid=1\nkey_mgmt=WPA-PSK SAE\n"
         "ieee80211w=1\npsk=\"correct horse\"\n}\n\n"},
        // The SSID rule is the same for every mode: hexadecimal with a
        // control character.
        {WIFI_SECURITY_WPA3, "ho\tme",
         "\nupdate_config=1\nap_scan=1\n\nnetwork={\nssid=686f096d65\nscan_ssid=1\nkey_mgmt=SAE\nieee80211w=2\n"
         "psk=\"correct horse\"\n}\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        only_ap(sim::Security::Wpa3Sae, "correct horse");
        iface_->aps[0].essid = c.ssid;
        std::string out;
        ASSERT_EQ(0, connect(network(c.ssid, c.mode, "correct horse"), &out)) << out;
        EXPECT_EQ(c.file, testsupport::read_file(kConf));
        struct stat st;
        ASSERT_EQ(0, lstat(kConf, &st));
        EXPECT_EQ(0600u, st.st_mode & 07777u) << "the file holds the passphrase";
        EXPECT_NE(std::string::npos, out.find(std::string(kCommandLine) + "[WiFi API]wpa_encryption: wpa connected success\n"))
            << out;
        EXPECT_EQ(std::string::npos, out.find("correct horse")) << "the passphrase is never printed";
    }
}

// Which access point each mode joins, and how. WPA2/WPA3 joins all three
// kinds and takes SAE where it is offered; WPA3 needs SAE; WPA (value 1)
// still joins a transition access point with PSK.
TEST_F(Wpa3, JoinsWhereTheAccessPointTakesTheMode) {
    struct Case {
        sim::Security ap;
        int mode;
        const char *joined_with;
    } cases[] = {
        {sim::Security::Wpa3Sae, WIFI_SECURITY_WPA3, "SAE"},
        {sim::Security::Wpa2Wpa3, WIFI_SECURITY_WPA3, "SAE"},
        {sim::Security::Wpa3Sae, WIFI_SECURITY_WPA2_WPA3, "SAE"},
        {sim::Security::Wpa2Wpa3, WIFI_SECURITY_WPA2_WPA3, "SAE"},
        {sim::Security::Wpa2Psk, WIFI_SECURITY_WPA2_WPA3, "WPA-PSK"},
        {sim::Security::Wpa2Wpa3, WIFI_SECURITY_WPA, "WPA-PSK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(security_name(c.ap)) + " with mode " + std::to_string(c.mode));
        only_ap(c.ap, "passphrase-9");
        std::string out;
        ASSERT_EQ(0, connect(network("home", c.mode, "passphrase-9"), &out)) << out;
        EXPECT_EQ(c.joined_with, iface_->joined_key_mgmt);
        EXPECT_EQ(1, wifi_check_associated());
        EXPECT_EQ(std::string::npos, out.find("time out")) << out;
        testsupport::kill_named("wpa_supplicant");
        ASSERT_TRUE(testsupport::gone_within("wpa_supplicant"));
    }
}

// Where the modes do not fit, and a wrong password: the same 13 s wait and
// its time out as WPA, the supplicant stopped, no link. SAE with a wrong
// password never associates at all (the access point rejects the
// authentication).
TEST_F(Wpa3, MismatchesAndAWrongPasswordEndInTheTimeout) {
    struct Case {
        sim::Security ap;
        int mode;
        const char *pwd;
    } cases[] = {
        {sim::Security::Wpa2Psk, WIFI_SECURITY_WPA3, "passphrase-9"},
        {sim::Security::Wpa3Sae, WIFI_SECURITY_WPA, "passphrase-9"},
        {sim::Security::Wpa3Sae, WIFI_SECURITY_WPA3, "not-the-password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(security_name(c.ap)) + " with mode " + std::to_string(c.mode) + ", " + c.pwd);
        only_ap(c.ap, "passphrase-9");
        std::string out;
        EXPECT_EQ(-1, connect(network("home", c.mode, c.pwd), &out));
        size_t cmd = out.find(kCommandLine);
        size_t timeout = out.find("[WiFi API] time out!!!\n");
        ASSERT_NE(std::string::npos, cmd) << out;
        ASSERT_NE(std::string::npos, timeout) << out;
        EXPECT_GT(timeout, cmd);
        EXPECT_NE(std::string::npos, out.find("[WiFi API]wpa_encryption: wpa connected fail\n", timeout)) << out;
        EXPECT_EQ(std::string::npos, out.find("success")) << out;
        EXPECT_TRUE(testsupport::gone_within("wpa_supplicant")) << "the timeout stops the supplicant";
        EXPECT_EQ(0, wifi_check_associated());
    }
}

// A passphrase that would break its line is refused before anything is
// written or started, for both modes, with the WPA text.
TEST_F(Wpa3, ControlCharacterInThePassphraseIsRefused) {
    for (int mode : {WIFI_SECURITY_WPA3, WIFI_SECURITY_WPA2_WPA3}) {
        SCOPED_TRACE(mode);
        std::string out;
        EXPECT_EQ(-1, connect(network("home", mode, "pass\nword-1"), &out));
        EXPECT_NE(std::string::npos,
                  out.find("Error: generate_wpa_conf_file: the password holds a control character\n"))
            << out;
        EXPECT_NE(0, access(kConf, F_OK)) << "no file written";
        EXPECT_EQ(std::string::npos, out.find("start wpa connect")) << out;
    }
}

// A supplicant built without SAE refuses the file (status 255, its own
// "invalid key_mgmt 'SAE'" line): for WPA3 and WPA2/WPA3 that is -1 at once
// with a line saying so, not a 13 s wait for a supplicant that never ran.
// WPA keeps its lines and joins with the same supplicant.
TEST_F(Wpa3, SupplicantWithoutSaeIsReportedAtOnce) {
    setenv("STANDIN_WPA_SUPPLICANT_NO_SAE", "1", 1);
    for (int mode : {WIFI_SECURITY_WPA3, WIFI_SECURITY_WPA2_WPA3}) {
        SCOPED_TRACE(mode);
        only_ap(sim::Security::Wpa2Wpa3, "passphrase-9");
        std::string out;
        EXPECT_EQ(-1, connect(network("home", mode, "passphrase-9"), &out));
        size_t own = out.find("invalid key_mgmt 'SAE'\n");
        size_t verdict = out.find("[WiFi API]wpa_encryption: wpa_supplicant did not start (exit status 255): its own "
                                  "lines above tell why; one built without SAE refuses key_mgmt=SAE (invalid "
                                  "key_mgmt 'SAE'), and WPA3 needs SAE\n"
                                  "[WiFi API]wpa_encryption: wpa connected fail\n");
        ASSERT_NE(std::string::npos, own) << out;
        ASSERT_NE(std::string::npos, verdict) << out;
        EXPECT_GT(verdict, own);
        EXPECT_EQ(std::string::npos, out.find("time out")) << out;
        EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty());
    }
    only_ap(sim::Security::Wpa2Wpa3, "passphrase-9");
    std::string out;
    EXPECT_EQ(0, connect(network("home", WIFI_SECURITY_WPA, "passphrase-9"), &out)) << out;
    EXPECT_EQ("WPA-PSK", iface_->joined_key_mgmt);
}

} // namespace
