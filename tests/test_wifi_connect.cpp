// SPDX-License-Identifier: GPL-2.0-or-later
// wifi_connect: the supplicant road with its control socket (the stand-in
// wpa_supplicant speaks the real program's protocol and plays scripted
// event lines; the simulated driver's association model decides whether the
// interface runs), each reason from the lines that give it, the refusals
// before anything is stopped, the supplicant missing or ending, and the WEP
// road.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

using testsupport::network;

namespace {

const char kConf[] = "/run/wifi_api/wpa_supplicant.conf";
const char kBssid[] = "02:00:00:00:02:00";
const char kConnected[] = "<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]";

std::string raw_bssid() { return std::string("\x02\x00\x00\x00\x02\x00", 6); }

// "02:00:00:00:05:00" as 6 raw bytes.
std::string mac_bytes(const char *text) {
    std::string out;
    for (int i = 0; i < 6; i++) {
        out.push_back(static_cast<char>(strtol(std::string(text + 3 * i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

class WifiConnect : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        iface_ = &sim::add("wlan0");
        testsupport::use_standins();
        setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
        setenv("STANDIN_WPA_SUPPLICANT_SCAN", "/tmp/scan", 1);
        setenv("STANDIN_WPA_SUPPLICANT_CTRL_LOG", "/tmp/ctrl.log", 1);
        unlink("/tmp/script");
        unlink("/tmp/scan");
        unlink("/tmp/ctrl.log");
    }
    void TearDown() override {
        wifi_api_deinit();
        testsupport::kill_named("wpa_supplicant");
        testsupport::kill_named("hostapd");
        testsupport::reap_children();
        unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
        unsetenv("STANDIN_WPA_SUPPLICANT_SCAN");
        unsetenv("STANDIN_WPA_SUPPLICANT_FAIL");
        unsetenv("STANDIN_WPA_SUPPLICANT_IGNORE_TERM");
        unsetenv("STANDIN_WPA_SUPPLICANT_CTRL_LOG");
        sim::reset();
    }

    void add_ap(const std::string &essid, sim::Security sec, const std::string &passphrase = "") {
        sim::AccessPoint ap;
        ap.bssid = kBssid;
        ap.essid = essid;
        ap.channel = 6;
        ap.security = sec;
        ap.passphrase = passphrase;
        iface_->aps.push_back(ap);
    }

    // The supplicant's lines: "MS TEXT" each (MS from its first ATTACH;
    // "@MS" from its start).
    static void script(const std::vector<std::string> &lines) {
        std::string text;
        for (const std::string &l : lines) {
            text += l + "\n";
        }
        ASSERT_TRUE(testsupport::write_file("/tmp/script", text));
    }

    int connect(const T_WIFI_INFO &w, int timeout_ms, T_WIFI_CONNECT_RESULT *r, std::string *out = nullptr) {
        testsupport::Capture cap;
        int rc = wifi_connect(&w, timeout_ms, r);
        cap.stop();
        if (out != nullptr) {
            *out = cap.out();
        }
        return rc;
    }

    sim::Iface *iface_ = nullptr;
};

TEST_F(WifiConnect, JoinsAtTheConnectedEventWithWhatTheSupplicantReports) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    script({std::string("30 ") + kConnected});
    T_WIFI_CONNECT_RESULT r;
    memset(&r, 0x5a, sizeof r);
    std::string out;
    ASSERT_EQ(0, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 10000, &r, &out)) << out;
    EXPECT_EQ(WIFI_REASON_NONE, r.reason);
    EXPECT_EQ(raw_bssid(), std::string(r.bssid, 6));
    EXPECT_EQ('\0', r.bssid[6]);
    EXPECT_EQ(2437, r.freq_mhz);
    EXPECT_STREQ("WPA-PSK", r.key_mgmt) << "the supplicant's WPA2-PSK in the configuration's words";
    EXPECT_EQ(0, r.status_code);
    EXPECT_EQ(0, r.exit_status);
    EXPECT_GE(r.elapsed_ms, 0);
    EXPECT_LT(r.elapsed_ms, 10000) << "returned at the event, not at the end of the wait";

    // The command line through the one starter, no shell; no passphrase in
    // what was printed.
    EXPECT_NE(std::string::npos,
              out.find("wpa_supplicant -B -i wlan0 -Dnl80211 -c /run/wifi_api/wpa_supplicant.conf\n"))
        << out;
    EXPECT_EQ(std::string::npos, out.find("8charsok")) << out;
    // Its own file, for its owner only, with the control interface in the
    // library's own directory (owner only too).
    std::string conf = testsupport::read_file(kConf);
    EXPECT_EQ(0u, conf.find("ctrl_interface=/run/wifi_api\n")) << conf;
    EXPECT_NE(std::string::npos, conf.find("psk=\"8charsok\"\n")) << conf;
    struct stat st;
    ASSERT_EQ(0, lstat(kConf, &st));
    EXPECT_EQ(0600u, st.st_mode & 07777u);
    ASSERT_EQ(0, lstat("/run/wifi_api", &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 07777u);
    // The supplicant stays to keep the link.
    EXPECT_EQ(1u, testsupport::pids_named("wpa_supplicant").size());
}

// The supplicant's connected line can come before the library attaches
// (nobody gets it then): STATUS, asked once after ATTACH, shows it.
TEST_F(WifiConnect, ConnectionMadeBeforeAttachIsSeenInStatus) {
    add_ap("cafe", sim::Security::Open);
    script({std::string("@0 ") + kConnected});
    T_WIFI_CONNECT_RESULT r;
    ASSERT_EQ(0, connect(network("cafe", WIFI_SECURITY_OPEN, ""), 3000, &r));
    EXPECT_EQ(WIFI_REASON_NONE, r.reason);
    EXPECT_STREQ("NONE", r.key_mgmt);
    EXPECT_EQ(raw_bssid(), std::string(r.bssid, 6));
}

// The supplicant says connected, but the handshake did not bring the link
// up (the driver's model: a wrong passphrase never sets IFF_RUNNING): no
// success; the time-out ends it.
TEST_F(WifiConnect, ConnectedLineWithoutARunningInterfaceIsNoSuccess) {
    add_ap("home", sim::Security::Wpa2Psk, "the-right-one");
    script({std::string("20 ") + kConnected});
    testsupport::write_file("/tmp/scan", "home\n");
    T_WIFI_CONNECT_RESULT r;
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_WPA, "not-the-right-one"), 600, &r));
    EXPECT_EQ(WIFI_REASON_TIMEOUT, r.reason);
    EXPECT_TRUE(testsupport::gone_within("wpa_supplicant")) << "a failed join leaves no supplicant retrying";
}

// WPA3 goes the same road with the shared network block; the supplicant's
// key management comes back as it says it. A supplicant built without SAE
// refuses the file at its start: no supplicant, with its exit status.
TEST_F(WifiConnect, Wpa3JoinsWithSaeAndASupplicantWithoutSaeSaysSo) {
    add_ap("sae-net", sim::Security::Wpa3Sae, "8charsok");
    script({std::string("20 ") + kConnected});
    T_WIFI_CONNECT_RESULT r;
    ASSERT_EQ(0, connect(network("sae-net", WIFI_SECURITY_WPA3, "8charsok"), 5000, &r));
    EXPECT_STREQ("SAE", r.key_mgmt);
    std::string conf = testsupport::read_file(kConf);
    EXPECT_NE(std::string::npos, conf.find("key_mgmt=SAE\nieee80211w=2\n")) << conf;

    // A supplicant without SAE, kept from an open join, refuses the SAE
    // setting: a new one is started for the request, and refuses it too.
    testsupport::kill_named("wpa_supplicant");
    add_ap("cafe", sim::Security::Open);
    setenv("STANDIN_WPA_SUPPLICANT_NO_SAE", "1", 1);
    ASSERT_EQ(0, connect(network("cafe", WIFI_SECURITY_OPEN, ""), 5000, &r));
    std::string out;
    EXPECT_EQ(-1, connect(network("sae-net", WIFI_SECURITY_WPA3, "8charsok"), 5000, &r, &out));
    unsetenv("STANDIN_WPA_SUPPLICANT_NO_SAE");
    EXPECT_NE(std::string::npos,
              out.find("the running wpa_supplicant refused SET_NETWORK key_mgmt: starting a new one\n")) << out;
    EXPECT_EQ(WIFI_REASON_NO_SUPPLICANT, r.reason);
    EXPECT_EQ(255, r.exit_status);
}

struct ReasonCase {
    const char *name;
    std::vector<std::string> lines; // the supplicant's script
    const char *scan;               // SSIDs of its scan results
    int timeout_ms;
    T_WIFI_REASON reason;
    int status_code;
    bool bssid; // the access point's address in the result
};

const ReasonCase kReasons[] = {
    {"WrongWpa2Passphrase",
     {"50 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=15",
      "60 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"home\" auth_failures=1 duration=10 reason=WRONG_KEY"},
     "home\n", 10000, WIFI_REASON_WRONG_KEY, 0, false},
    {"WrongSaePassword",
     {"50 <3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:02:00 auth_type=3 auth_transaction=2 status_code=1"},
     "home\n", 10000, WIFI_REASON_WRONG_KEY, 1, true},
    {"AccessPointFull",
     {"50 <3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:02:00 auth_type=0 auth_transaction=2 status_code=17"},
     "home\n", 10000, WIFI_REASON_REJECTED, 17, true},
    {"SaeAccessPointFull",
     {"50 <3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:02:00 auth_type=3 auth_transaction=1 status_code=17"},
     "home\n", 10000, WIFI_REASON_REJECTED, 17, true},
    {"AssociationRefused", {"50 <3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:02:00 status_code=12"}, "home\n",
     10000, WIFI_REASON_REJECTED, 12, true},
    {"NetworkNotFound", {"50 <3>CTRL-EVENT-SCAN-STARTED ", "80 <3>CTRL-EVENT-NETWORK-NOT-FOUND"}, "", 10000,
     WIFI_REASON_NOT_FOUND, 0, false},
    {"NoVerdictAndNoSuchNetworkInTheScans", {"50 <3>CTRL-EVENT-SCAN-STARTED ", "80 <3>CTRL-EVENT-SCAN-RESULTS "},
     "elsewhere\n", 500, WIFI_REASON_NOT_FOUND, 0, false},
    // Before a scan of its own has ended the supplicant's results prove
    // nothing: results handed over from another supplicant's scan, or none.
    {"NoScanOfItsOwnEndedByTheTimeOut", {"50 <3>CTRL-EVENT-SCAN-RESULTS ", "60 <3>CTRL-EVENT-SCAN-STARTED "},
     "elsewhere\n", 500, WIFI_REASON_TIMEOUT, 0, false},
    {"NoVerdictWithTheNetworkInRange", {"50 <3>CTRL-EVENT-SCAN-STARTED "}, "elsewhere\nhome\n", 500,
     WIFI_REASON_TIMEOUT, 0, false},
    // A temporary disable for another reason is no verdict on the key.
    {"OtherTemporaryDisableIsNoVerdict",
     {"50 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"home\" auth_failures=1 duration=10 reason=CONN_FAILED"},
     "home\n", 500, WIFI_REASON_TIMEOUT, 0, false},
    // Lines cut short, unknown, or with the words inside a quoted SSID decide
    // nothing; the connected line after them does.
    {"GarbageAndTruncatedLinesArePassedOver",
     {"20 <3>CTRL-EVENT-AUTH-REJ", "21 <3", "22 <3>", "23 garbage without level", "24 <99999>CTRL-EVENT-ASSOC-REJECT",
      "25 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"x\\\" reason=WRONG_KEY\" auth_failures=1 reason=CONN_FAILED",
      "26 <3>CTRL-EVENT-NETWORK-NOT-FOUNDX", "27 <3>CTRL-EVENT-CONNECTED", "28 <3>CTRL-EVENT-DISCONNECTED bssid=zz",
      std::string("60 ") + kConnected},
     "home\n", 10000, WIFI_REASON_NONE, 0, true},
    // The supplicant going away before a verdict.
    {"SocketClosedInTheMiddle", {"50 CLOSE"}, "home\n", 10000, WIFI_REASON_NO_SUPPLICANT, 0, false},
    {"SupplicantExitsInTheMiddle", {"50 EXIT 0"}, "home\n", 10000, WIFI_REASON_NO_SUPPLICANT, 0, false},
    {"SupplicantTerminating", {"50 <3>CTRL-EVENT-TERMINATING"}, "home\n", 10000, WIFI_REASON_NO_SUPPLICANT, 0, false},
};

TEST_F(WifiConnect, EachReasonFromItsEventLines) {
    for (const ReasonCase &c : kReasons) {
        SCOPED_TRACE(c.name);
        iface_->aps.clear();
        // The right passphrase: the interface runs once the supplicant is
        // there, so only the lines decide the result.
        add_ap("home", sim::Security::Wpa2Psk, "8charsok");
        script(c.lines);
        testsupport::write_file("/tmp/scan", c.scan);
        T_WIFI_CONNECT_RESULT r;
        memset(&r, 0x5a, sizeof r);
        int rc = connect(network("home", WIFI_SECURITY_WPA, "8charsok"), c.timeout_ms, &r);
        EXPECT_EQ(c.reason == WIFI_REASON_NONE ? 0 : -1, rc);
        EXPECT_EQ(c.reason, r.reason);
        EXPECT_EQ(c.status_code, r.status_code);
        EXPECT_EQ(c.bssid ? raw_bssid() : std::string(6, '\0'), std::string(r.bssid, 6));
        if (c.reason != WIFI_REASON_NONE) {
            EXPECT_STREQ("", r.key_mgmt);
            EXPECT_TRUE(testsupport::gone_within("wpa_supplicant"));
        }
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
    }
}

TEST_F(WifiConnect, NoSupplicantEndingAtItsStart) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    T_WIFI_CONNECT_RESULT r;
    setenv("STANDIN_WPA_SUPPLICANT_FAIL", "3", 1);
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 5000, &r));
    EXPECT_EQ(WIFI_REASON_NO_SUPPLICANT, r.reason);
    EXPECT_EQ(3, r.exit_status) << "its exit status";
    unsetenv("STANDIN_WPA_SUPPLICANT_FAIL");
}

TEST_F(WifiConnect, NoSupplicantMissing) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    T_WIFI_CONNECT_RESULT r;
    const std::string path = getenv("PATH");
    ASSERT_EQ(0, mkdir("/tmp/empty-path", 0755));
    setenv("PATH", "/tmp/empty-path", 1);
    std::string out;
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 5000, &r, &out));
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(WIFI_REASON_NO_SUPPLICANT, r.reason) << out;
    EXPECT_EQ(-1, r.exit_status);
}

// Every refusal comes before anything is stopped: a running access point
// daemon stays.
TEST_F(WifiConnect, RefusedRecordsStopNothing) {
    pid_t ap = testsupport::spawn_named(testsupport::standin("hostapd"), "hostapd", {"/tmp/none.conf"});
    ASSERT_GT(ap, 0);
    struct Refused {
        const char *name;
        T_WIFI_INFO info;
    };
    T_WIFI_INFO unknown = network("home", WIFI_SECURITY_OPEN, "");
    unknown.security_mode = WIFI_SECURITY_UNKNOWN; // a scheme the scan could not name
    const Refused cases[] = {
        {"NoSsid", network("", WIFI_SECURITY_OPEN, "")},
        {"ShortPassphrase", network("home", WIFI_SECURITY_WPA, "7chars!")},
        {"ControlCharacterInPassphrase", network("home", WIFI_SECURITY_WPA, "pass\nword")},
        {"WepKeyLength", network("home", WIFI_SECURITY_WEP_PSK, "123456")},
        {"WepKeyNotHex", network("home", WIFI_SECURITY_WEP_SHARED, "12345678zz")},
        {"UnknownMode", unknown},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        T_WIFI_CONNECT_RESULT r;
        std::string out;
        EXPECT_EQ(-1, connect(c.info, 1000, &r, &out));
        EXPECT_EQ(WIFI_REASON_INVALID_ARGUMENT, r.reason) << out;
        EXPECT_EQ(std::string::npos, out.find("kill")) << out;
    }
    T_WIFI_CONNECT_RESULT r;
    testsupport::Capture cap;
    EXPECT_EQ(-1, wifi_connect(nullptr, 1000, &r));
    cap.stop();
    EXPECT_EQ(WIFI_REASON_INVALID_ARGUMENT, r.reason);
    EXPECT_EQ(0, kill(ap, 0)) << "the access point daemon still runs";
    EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty());
}

// A supplicant already running (wifi_connect_ap's, without a control
// socket) is ended and its exit waited for before the new one starts.
TEST_F(WifiConnect, EarlierSupplicantEndedFirst) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    pid_t old = testsupport::spawn_named(testsupport::standin("wpa_supplicant"), "wpa_supplicant",
                                         {"-i", "wlan0", "-c", "/dev/null"});
    ASSERT_GT(old, 0);
    script({std::string("20 ") + kConnected});
    T_WIFI_CONNECT_RESULT r;
    ASSERT_EQ(0, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 5000, &r));
    testsupport::reap_children();
    std::vector<pid_t> now = testsupport::pids_named("wpa_supplicant");
    ASSERT_EQ(1u, now.size());
    EXPECT_NE(old, now[0]);

}

// While the library's supplicant runs, the next join tells it the network
// over its socket: the same process, no interface cycle, its file left as
// it was, the passphrase only on the socket.
TEST_F(WifiConnect, KeptSupplicantIsToldTheNextNetwork) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    script({std::string("20 ") + kConnected});
    // The stand-in's own setting, from its start.
    setenv("STANDIN_WPA_SUPPLICANT_JOIN_SCRIPT", "/tmp/join", 1);
    T_WIFI_CONNECT_RESULT r;
    ASSERT_EQ(0, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 5000, &r));
    std::vector<pid_t> first = testsupport::pids_named("wpa_supplicant");
    ASSERT_EQ(1u, first.size());
    const std::string file = testsupport::read_file(kConf);

    sim::AccessPoint office;
    office.bssid = "02:00:00:00:03:00";
    office.essid = "office";
    office.channel = 11;
    office.security = sim::Security::Wpa3Sae;
    office.passphrase = "second-one";
    iface_->aps.push_back(office);
    testsupport::write_file("/tmp/join",
                            "30 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:03:00 completed [id=1 id_str=]\n");
    std::string out;
    int rc = connect(network("office", WIFI_SECURITY_WPA3, "second-one"), 5000, &r, &out);
    unsetenv("STANDIN_WPA_SUPPLICANT_JOIN_SCRIPT");
    ASSERT_EQ(0, rc) << out;
    EXPECT_EQ(std::string("\x02\x00\x00\x00\x03\x00", 6), std::string(r.bssid, 6));
    EXPECT_STREQ("SAE", r.key_mgmt);
    EXPECT_EQ(first, testsupport::pids_named("wpa_supplicant")) << "the same supplicant";
    EXPECT_EQ(std::string::npos, out.find("wpa_supplicant -B")) << out;
    EXPECT_EQ(std::string::npos, out.find("ifconfig")) << "no interface cycle: " << out;
    EXPECT_EQ(std::string::npos, out.find("second-one")) << out;
    EXPECT_EQ(file, testsupport::read_file(kConf)) << "no SAVE_CONFIG";
    const std::string log = testsupport::read_file("/tmp/ctrl.log");
    for (const char *want : {"DISCONNECT\n", "REMOVE_NETWORK all\n", "ADD_NETWORK\n", "SET_NETWORK 1 ssid \"office\"\n",
                             "SET_NETWORK 1 key_mgmt SAE\n", "SET_NETWORK 1 psk \"second-one\"\n",
                             "ENABLE_NETWORK 1\n", "REASSOCIATE\n"}) {
        EXPECT_NE(std::string::npos, log.find(want)) << want << " in " << log;
    }
    EXPECT_EQ(std::string::npos, log.find("SAVE_CONFIG")) << log;
    EXPECT_TRUE(testsupport::supplicant_networks().find("ssid=\"home\"") == std::string::npos)
        << "the earlier network removed";
}

TEST_F(WifiConnect, SupplicantThatDoesNotEndFailsTheCall) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    pid_t old = testsupport::spawn_named(testsupport::standin("wpa_supplicant"), "wpa_supplicant",
                                         {"-i", "wlan0", "-c", "/dev/null"},
                                         {"STANDIN_WPA_SUPPLICANT_IGNORE_TERM=1"});
    ASSERT_GT(old, 0);
    T_WIFI_CONNECT_RESULT r;
    std::string out;
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 5000, &r, &out));
    EXPECT_EQ(WIFI_REASON_FAILED, r.reason);
    EXPECT_NE(std::string::npos, out.find("wifi_connect: a wpa_supplicant does not end\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("start wpa connect")) << out;
}

// The library's directory: a link or a directory of another user there is
// refused, never used.
TEST_F(WifiConnect, SocketDirectoryThatIsNotOursIsRefused) {
    add_ap("home", sim::Security::Open);
    ASSERT_EQ(0, testsupport::sh("rm -rf /run/wifi_api"));
    ASSERT_EQ(0, mkdir("/tmp/elsewhere", 0700));
    ASSERT_EQ(0, symlink("/tmp/elsewhere", "/run/wifi_api"));
    T_WIFI_CONNECT_RESULT r;
    std::string out;
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_OPEN, ""), 2000, &r, &out));
    EXPECT_EQ(WIFI_REASON_FAILED, r.reason);
    EXPECT_NE(std::string::npos, out.find("/run/wifi_api is not a directory of ours")) << out;
    EXPECT_EQ("", testsupport::sh_out("ls -A /tmp/elsewhere")) << "nothing made through the link";
    unlink("/run/wifi_api");

    ASSERT_EQ(0, mkdir("/run/wifi_api", 0777));
    ASSERT_EQ(0, chown("/run/wifi_api", 1234, 1234));
    EXPECT_EQ(-1, connect(network("home", WIFI_SECURITY_OPEN, ""), 2000, &r, &out));
    EXPECT_EQ(WIFI_REASON_FAILED, r.reason);
    EXPECT_NE(0, access(kConf, F_OK));
    rmdir("/run/wifi_api");

    // Ours but opened up: back to owner only, and used.
    ASSERT_EQ(0, mkdir("/run/wifi_api", 0755));
    ASSERT_EQ(0, chmod("/run/wifi_api", 0777));
    script({std::string("10 ") + kConnected});
    EXPECT_EQ(0, connect(network("home", WIFI_SECURITY_OPEN, ""), 2000, &r));
    struct stat st;
    ASSERT_EQ(0, stat("/run/wifi_api", &st));
    EXPECT_EQ(0700u, st.st_mode & 07777u);
}

// WEP goes the ESSID road: success once associated, the time-out otherwise
// (a shared-key network with a wrong key never associates).
TEST_F(WifiConnect, WepGoesTheEssidRoad) {
    sim::AccessPoint ap;
    ap.bssid = kBssid;
    ap.essid = "old-wep";
    ap.channel = 1;
    ap.security = sim::Security::Wep;
    ap.wep_key = "abcde";
    ap.shared_key = true;
    iface_->aps.push_back(ap);
    ASSERT_EQ(0, testsupport::sh("ip link set wlan0 up"));

    T_WIFI_CONNECT_RESULT r;
    ASSERT_EQ(0, connect(network("old-wep", WIFI_SECURITY_WEP_SHARED, "abcde"), 2000, &r));
    EXPECT_EQ(WIFI_REASON_NONE, r.reason);
    EXPECT_STREQ("WEP", r.key_mgmt);
    EXPECT_EQ(raw_bssid(), std::string(r.bssid, 6));
    EXPECT_EQ(2412, r.freq_mhz);
    EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty()) << "no supplicant on the ESSID road";

    EXPECT_EQ(-1, connect(network("old-wep", WIFI_SECURITY_WEP_SHARED, "edcba"), 300, &r));
    EXPECT_EQ(WIFI_REASON_TIMEOUT, r.reason);
}

// A failed WEP join leaves its ESSID in the driver (the simulated driver,
// as cfg80211, then keeps a supplicant from associating): the next
// wifi_connect clears it, ESSID off and the four key slots, before its
// down/up cycle, and its supplicant joins.
TEST_F(WifiConnect, AFailedWepJoinLeavesNothingForTheSupplicantRoad) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    ASSERT_EQ(0, testsupport::sh("ip link set wlan0 up"));
    T_WIFI_CONNECT_RESULT r;
    for (int round = 1; round <= 2; round++) {
        SCOPED_TRACE(round);
        EXPECT_EQ(-1, connect(network("no-such-network", WIFI_SECURITY_WEP_PSK, "0a1b2c3d4e"), 300, &r));
        EXPECT_EQ(WIFI_REASON_TIMEOUT, r.reason);
        ASSERT_EQ("no-such-network", iface_->essid);

        script({std::string("30 ") + kConnected});
        sim::clear_requests();
        const int rejoins = iface_->essid_rejoins;
        std::string out;
        EXPECT_EQ(0, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 5000, &r, &out)) << out;
        EXPECT_EQ(WIFI_REASON_NONE, r.reason);
        EXPECT_EQ(5, testsupport::essid_road_clearing_end(sim::set_requests()));
        EXPECT_EQ(rejoins, iface_->essid_rejoins) << "cleared before the interface came up again";
        EXPECT_EQ("", iface_->essid);
        for (const std::string &k : iface_->keys) {
            EXPECT_EQ("", k);
        }
    }
}

} // namespace

// The channels a network was seen on are scanned first: from the record (a
// scan's), or from the library's own last scan; after the first attempt
// every channel, so that a network that moved is still joined.
TEST_F(WifiConnect, KnownChannelsFirstThenEveryChannel) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok"); // channel 6
    testsupport::write_file("/tmp/scan", "home\n");
    struct Case {
        const char *name;
        bool scan_first;
        double freq;
        int channel;
        const char *scan_freq; // the file's line, nullptr for none
    } cases[] = {
        // First: the library's last scan is remembered for a minute.
        {"NothingKnown", false, 0, 0, nullptr},
        {"FromTheRecord", false, 2.462, 11, "scan_freq=2462\n"},
        {"FromTheRecordsChannel", false, 0, 1, "scan_freq=2412\n"},
        {"FromTheLastScan", true, 0, 0, "scan_freq=2437\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
        unlink("/tmp/ctrl.log");
        if (c.scan_first) {
            ASSERT_EQ(0, testsupport::sh("ip link set wlan0 up"));
            T_WIFI_INFO *list = nullptr;
            int n = 0;
            testsupport::Capture cap;
            ASSERT_EQ(0, wifi_scan(&list, &n));
        }
        // Not found on the known channel (it moved), then found.
        script({"20 <3>CTRL-EVENT-SCAN-STARTED ", "40 <3>CTRL-EVENT-NETWORK-NOT-FOUND",
                "60 <3>CTRL-EVENT-SCAN-STARTED ", std::string("200 ") + kConnected});
        T_WIFI_INFO w = network("home", WIFI_SECURITY_WPA, "8charsok");
        w.freq = c.freq;
        w.channel = c.channel;
        T_WIFI_CONNECT_RESULT r;
        std::string out;
        ASSERT_EQ(0, connect(w, 5000, &r, &out)) << out;
        const std::string conf = testsupport::read_file(kConf);
        const std::string log = testsupport::read_file("/tmp/ctrl.log");
        if (c.scan_freq != nullptr) {
            EXPECT_NE(std::string::npos, conf.find(c.scan_freq)) << conf;
            EXPECT_NE(std::string::npos, log.find("SET_NETWORK 0 scan_freq \n")) << "widened after the first: " << log;
        } else {
            EXPECT_EQ(std::string::npos, conf.find("scan_freq")) << conf;
            EXPECT_EQ(std::string::npos, log.find("scan_freq")) << log;
        }
    }
}

// A scan older than the trust limit tells nothing: not tested by waiting;
// the record's own frequency reaches the kept supplicant over its socket.
TEST_F(WifiConnect, KnownChannelGoesToTheKeptSupplicantToo) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    script({std::string("20 ") + kConnected});
    T_WIFI_CONNECT_RESULT r;
    ASSERT_EQ(0, connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 5000, &r));
    T_WIFI_INFO w = network("home", WIFI_SECURITY_WPA, "8charsok");
    w.freq = 2.437;
    ASSERT_EQ(0, connect(w, 5000, &r));
    EXPECT_NE(std::string::npos, testsupport::read_file("/tmp/ctrl.log").find("SET_NETWORK 1 scan_freq 2437\n"));
}

// Networks of several access points: one access point's refusal, or a scan
// without the network, ends the call only when the supplicant's own list
// holds no other access point of the SSID left to try; a wrong key ends it
// at once. The result is the attempt that decided.
struct ManyCase {
    const char *name;
    std::vector<std::string> lines;
    const char *scan; // the supplicant's BSS table
    T_WIFI_REASON reason;
    int status_code;
    const char *bssid; // of the result, "" for none
    bool early;        // decided well before the time limit
};

const char kTwoAps[] = "@02:00:00:00:02:00 2437 home\n@02:00:00:00:05:00 2462 home\n";

const ManyCase kMany[] = {
    {"FullOneThenTheOther",
     {"50 <3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:02:00 status_code=17",
      "300 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:05:00 completed [id=0 id_str=]"},
     kTwoAps, WIFI_REASON_NONE, 0, "02:00:00:00:05:00", true},
    {"BothFull",
     {"50 <3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:02:00 status_code=17",
      "100 <3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:05:00 auth_type=0 auth_transaction=2 status_code=17"},
     kTwoAps, WIFI_REASON_REJECTED, 17, "02:00:00:00:05:00", true},
    {"RefusedByOneAndTheOtherSilent", {"50 <3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:02:00 status_code=12"},
     kTwoAps, WIFI_REASON_REJECTED, 12, "02:00:00:00:02:00", false},
    {"NotFoundWhileTheTableListsIt",
     {"50 <3>CTRL-EVENT-SCAN-STARTED ", "60 <3>CTRL-EVENT-NETWORK-NOT-FOUND",
      "300 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]"},
     kTwoAps, WIFI_REASON_NONE, 0, "02:00:00:00:02:00", true},
    {"WrongKeyAtOneIsWrongForAll",
     {"50 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"home\" auth_failures=1 duration=10 reason=WRONG_KEY"},
     kTwoAps, WIFI_REASON_WRONG_KEY, 0, "", true},
};

TEST_F(WifiConnect, NetworksOfManyAccessPoints) {
    for (const ManyCase &c : kMany) {
        SCOPED_TRACE(c.name);
        iface_->aps.clear();
        add_ap("home", sim::Security::Wpa2Psk, "8charsok");
        script(c.lines);
        testsupport::write_file("/tmp/scan", c.scan);
        T_WIFI_CONNECT_RESULT r;
        std::string out;
        int rc = connect(network("home", WIFI_SECURITY_WPA, "8charsok"), 2500, &r, &out);
        EXPECT_EQ(c.reason == WIFI_REASON_NONE ? 0 : -1, rc) << out;
        EXPECT_EQ(c.reason, r.reason) << out;
        EXPECT_EQ(c.status_code, r.status_code);
        std::string want(6, '\0');
        if (c.bssid[0] != '\0') {
            want = mac_bytes(c.bssid);
        }
        EXPECT_EQ(want, std::string(r.bssid, 6));
        if (c.early) {
            EXPECT_LT(r.elapsed_ms, 2500) << "decided by the events, not the time limit";
        } else {
            EXPECT_GE(r.elapsed_ms, 2500) << "waited for the other access point";
        }
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
    }
}

// Known networks: all go to the one supplicant, in order of preference (the
// first with the highest priority); *joined is the one it joined; a failure
// is that of the most preferred network in range, or not found.
TEST_F(WifiConnect, KnownNetworksInOrderOfPreference) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        const char *scan;
        const char *first_pass; // of "attic"'s neighbour: the preferred network's passphrase
        T_WIFI_REASON reason;
        int joined;
    } cases[] = {
        {"TheAbsentFirstThenTheSecond",
         {"50 <3>CTRL-EVENT-SCAN-STARTED ", "80 <3>CTRL-EVENT-SCAN-RESULTS ",
          "150 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=1 id_str=]"},
         "home\n", nullptr, WIFI_REASON_NONE, 1},
        // A scan of the channels known from an earlier scan first, then of
        // every channel.
        {"NoneInRange",
         {"50 <3>CTRL-EVENT-SCAN-STARTED ", "80 <3>CTRL-EVENT-NETWORK-NOT-FOUND", "120 <3>CTRL-EVENT-NETWORK-NOT-FOUND"},
         "elsewhere\n", nullptr, WIFI_REASON_NOT_FOUND, -1},
        {"ThePreferredInRangeDecides",
         {"50 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=1 ssid=\"home\" auth_failures=1 duration=10 reason=WRONG_KEY",
          "80 <3>CTRL-EVENT-NETWORK-NOT-FOUND", "120 <3>CTRL-EVENT-NETWORK-NOT-FOUND"},
         "home\n", "wrong-one", WIFI_REASON_WRONG_KEY, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script(c.lines);
        testsupport::write_file("/tmp/scan", c.scan);
        const T_WIFI_INFO nets[] = {network("attic", WIFI_SECURITY_WPA3, "8charsok"),
                                    network("home", WIFI_SECURITY_WPA, c.first_pass ? c.first_pass : "8charsok")};
        T_WIFI_CONNECT_RESULT r;
        int joined = 99;
        testsupport::Capture cap;
        int rc = wifi_connect_any(nets, 2, 5000, &r, &joined);
        cap.stop();
        EXPECT_EQ(c.reason == WIFI_REASON_NONE ? 0 : -1, rc) << cap.out();
        EXPECT_EQ(c.reason, r.reason) << cap.out();
        EXPECT_EQ(c.joined, joined);
        EXPECT_LT(r.elapsed_ms, 5000) << "decided by the events";
        const std::string conf = testsupport::read_file(kConf);
        const size_t attic = conf.find("ssid=\"attic\"\n"), home = conf.find("ssid=\"home\"\n");
        ASSERT_NE(std::string::npos, attic) << conf;
        ASSERT_NE(std::string::npos, home) << conf;
        EXPECT_LT(attic, home) << conf;
        EXPECT_NE(std::string::npos, conf.find("priority=2\n", attic)) << conf;
        EXPECT_NE(std::string::npos, conf.find("priority=1\n", home)) << conf;
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
    }
}

// Every record is checked before anything is stopped, and the count too.
TEST_F(WifiConnect, KnownNetworksRefusedBeforeAnythingIsStopped) {
    pid_t ap = testsupport::spawn_named(testsupport::standin("hostapd"), "hostapd", {"/tmp/none.conf"});
    ASSERT_GT(ap, 0);
    const T_WIFI_INFO good = network("home", WIFI_SECURITY_WPA, "8charsok");
    std::vector<T_WIFI_INFO> seventeen(17, good);
    struct Case {
        const char *name;
        std::vector<T_WIFI_INFO> nets;
        int count;
        const char *line;
    } cases[] = {
        {"None", {good}, 0, "0 networks given (1 to 16)"},
        {"Seventeen", seventeen, 17, "17 networks given (1 to 16)"},
        {"ALaterOneShort", {good, network("attic", WIFI_SECURITY_WPA2_WPA3, "7chars!")}, 2, "password length(7) < 8"},
        {"ALaterOneWithDel", {good, network("attic", WIFI_SECURITY_WPA, "pass\x7fword")}, 2,
         "the password holds a character that is not printable ASCII"},
        {"WepAmongOthers", {good, network("cellar", WIFI_SECURITY_WEP_PSK, "Sk3y!")}, 2,
         "a WEP network joins on its own"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        T_WIFI_CONNECT_RESULT r;
        int joined = 99;
        testsupport::Capture cap;
        EXPECT_EQ(-1, wifi_connect_any(c.nets.data(), c.count, 1000, &r, &joined));
        cap.stop();
        EXPECT_EQ(WIFI_REASON_INVALID_ARGUMENT, r.reason);
        EXPECT_EQ(-1, joined);
        EXPECT_NE(std::string::npos, cap.out().find(c.line)) << cap.out();
    }
    T_WIFI_CONNECT_RESULT r;
    testsupport::Capture cap;
    EXPECT_EQ(-1, wifi_connect_any(nullptr, 1, 1000, &r, nullptr));
    cap.stop();
    EXPECT_EQ(0, kill(ap, 0)) << "the access point daemon still runs";
    EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty());
}

// A passphrase of the three passphrase modes is printable ASCII, on every
// road, refused before anything is stopped.
TEST_F(WifiConnect, PassphrasesArePrintableAsciiOnEveryRoad) {
    pid_t ap = testsupport::spawn_named(testsupport::standin("hostapd"), "hostapd", {"/tmp/none.conf"});
    ASSERT_GT(ap, 0);
    const char *kLine = "the password holds a character that is not printable ASCII";
    for (const char *pwd : {"pass\x7fword", "pass\x80word", "p\xc3\xa4ssword"}) {
        for (T_WIFI_SECURITY mode : {WIFI_SECURITY_WPA, WIFI_SECURITY_WPA3, WIFI_SECURITY_WPA2_WPA3}) {
            SCOPED_TRACE(std::string(pwd) + " mode " + std::to_string(mode));
            T_WIFI_INFO w = network("home", mode, pwd);
            w.channel = 6; // for the access point
            T_WIFI_CONNECT_RESULT r;
            std::string out;
            EXPECT_EQ(-1, connect(w, 1000, &r, &out));
            EXPECT_EQ(WIFI_REASON_INVALID_ARGUMENT, r.reason);
            EXPECT_NE(std::string::npos, out.find(std::string("Error: wifi_connect: ") + kLine)) << out;
            testsupport::Capture cap;
            EXPECT_EQ(-1, wifi_connect_ap(&w));
            EXPECT_EQ(-1, softap_start(&w));
            cap.stop();
            EXPECT_NE(std::string::npos, cap.out().find(std::string("Error: generate_wpa_conf_file: ") + kLine))
                << cap.out();
            EXPECT_NE(std::string::npos, cap.out().find(std::string("Error: softap_start: ") + kLine)) << cap.out();
        }
    }
    EXPECT_EQ(0, kill(ap, 0)) << "the access point daemon still runs";
    EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty());
}

// ---- the asynchronous connect -----------------------------------------------

// Runs the event descriptor for up to ms: the events read, up to and with
// the first WIFI_EVENT_CONNECT_DONE.
std::vector<T_WIFI_EVENT> pump(int ms, bool until_done = true) {
    std::vector<T_WIFI_EVENT> got;
    const int fd = wifi_event_fd();
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        (void)poll(&p, 1, 20);
        T_WIFI_EVENT ev;
        while (wifi_event_read(&ev) == 0) {
            got.push_back(ev);
            if (until_done && ev.type == WIFI_EVENT_CONNECT_DONE) {
                return got;
            }
        }
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        if ((t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000 >= ms) {
            return got;
        }
    }
}

const T_WIFI_EVENT *done_event(const std::vector<T_WIFI_EVENT> &evs) {
    for (const T_WIFI_EVENT &e : evs) {
        if (e.type == WIFI_EVENT_CONNECT_DONE) {
            return &e;
        }
    }
    return nullptr;
}

// The same verdicts as the blocking call, as an event; the whole result
// from wifi_connect_result; one at a time.
TEST_F(WifiConnect, AsynchronousConnectEndsWithItsEvent) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        const char *pass;
        T_WIFI_REASON reason;
        int joined;
    } cases[] = {
        {"Joined", {std::string("30 ") + kConnected}, "8charsok", WIFI_REASON_NONE, 0},
        {"WrongKey",
         {"50 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"home\" auth_failures=1 duration=10 reason=WRONG_KEY"},
         "8charsbad", WIFI_REASON_WRONG_KEY, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
        pid_t ap = testsupport::spawn_named(testsupport::standin("hostapd"), "hostapd", {"/tmp/none.conf"});
        ASSERT_GT(ap, 0);
        script(c.lines);
        const T_WIFI_INFO w = network("home", WIFI_SECURITY_WPA, c.pass);
        testsupport::Capture cap;
        ASSERT_EQ(0, wifi_connect_start(&w, 1, 5000));
        EXPECT_EQ(-1, wifi_connect_start(&w, 1, 5000));
        EXPECT_EQ(EBUSY, errno);
        T_WIFI_CONNECT_RESULT r;
        EXPECT_EQ(-1, wifi_connect_result(&r, nullptr));
        EXPECT_EQ(EBUSY, errno);
        EXPECT_EQ(-1, wifi_connect(&w, 1000, &r)) << "no blocking connect beside it";
        EXPECT_EQ(WIFI_REASON_FAILED, r.reason);
        std::vector<T_WIFI_EVENT> evs = pump(8000);
        cap.stop();
        const T_WIFI_EVENT *done = done_event(evs);
        ASSERT_NE(nullptr, done) << cap.out();
        EXPECT_EQ(static_cast<int>(c.reason), done->reason_code);
        int joined = 99;
        memset(&r, 0x5a, sizeof r);
        ASSERT_EQ(0, wifi_connect_result(&r, &joined));
        EXPECT_EQ(c.reason, r.reason);
        EXPECT_EQ(c.joined, joined);
        if (c.reason == WIFI_REASON_NONE) {
            EXPECT_EQ(raw_bssid(), std::string(done->bssid, 6));
            EXPECT_EQ(2437, done->freq_mhz);
            EXPECT_EQ(raw_bssid(), std::string(r.bssid, 6));
            EXPECT_EQ(1u, testsupport::pids_named("wpa_supplicant").size());
        } else {
            EXPECT_TRUE(testsupport::gone_within("wpa_supplicant"));
        }
        EXPECT_TRUE(testsupport::gone_within("hostapd")) << "stopped first";
    }
    // Refused records: at once, nothing stopped, the result says why.
    const T_WIFI_INFO bad = network("home", WIFI_SECURITY_WPA, "short");
    testsupport::Capture cap;
    EXPECT_EQ(-1, wifi_connect_start(&bad, 1, 1000));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, wifi_connect_start(&bad, 0, 1000));
    cap.stop();
    T_WIFI_CONNECT_RESULT r;
    ASSERT_EQ(0, wifi_connect_result(&r, nullptr));
    EXPECT_EQ(WIFI_REASON_INVALID_ARGUMENT, r.reason);
    EXPECT_EQ(nullptr, done_event(pump(200, false))) << "no event for a refusal";
}

// What a directory listing of the library's socket directory holds.
std::vector<std::string> ctrl_dir_names() {
    std::vector<std::string> out;
    DIR *d = opendir("/run/wifi_api");
    while (d != nullptr) {
        dirent *e = readdir(d);
        if (e == nullptr) {
            break;
        }
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            out.push_back(e->d_name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return out;
}

// A cancel at any point leaves nothing it started: no process, no socket,
// no file, no event; a supplicant stopped while it starts leaves no socket
// file either.
TEST_F(WifiConnect, CancelledConnectLeavesNothing) {
    add_ap("home", sim::Security::Wpa2Psk, "8charsok");
    const T_WIFI_INFO w = network("home", WIFI_SECURITY_WPA, "8charsok");
    struct Case {
        const char *name;
        const char *mode; // the stand-in's
        int after_ms;     // of the event loop before the cancel
    } cases[] = {
        {"WhileItWaitsForTheVerdict", "", 300},
        {"WhileTheSupplicantStarts", "silent", 300},
        {"RightAfterTheStart", "", 0},
    };
    ASSERT_GE(wifi_event_fd(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script({"10000 " + std::string(kConnected)});
        setenv("STANDIN_WPA_SUPPLICANT_MODE", c.mode, 1);
        const int fds = testsupport::open_descriptors();
        testsupport::Capture cap;
        ASSERT_EQ(0, wifi_connect_start(&w, 1, 8000));
        pump(c.after_ms, false);
        EXPECT_EQ(0, wifi_connect_cancel());
        cap.stop();
        unsetenv("STANDIN_WPA_SUPPLICANT_MODE");
        EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty()) << cap.out();
        EXPECT_EQ(std::vector<std::string>{}, ctrl_dir_names()) << "no socket or file left";
        EXPECT_EQ(fds, testsupport::open_descriptors()) << "no descriptor left";
        EXPECT_EQ(nullptr, done_event(pump(300, false))) << "no verdict after a cancel";
        T_WIFI_CONNECT_RESULT r;
        EXPECT_EQ(-1, wifi_connect_result(&r, nullptr));
        EXPECT_EQ(ENODATA, errno);
        testsupport::reap_children();
    }
    EXPECT_EQ(0, wifi_connect_cancel()) << "nothing to cancel";
}
