// SPDX-License-Identifier: GPL-2.0-or-later
// The command-line front end, run in a child process that carries the
// simulated wireless driver: usage and exit codes, the scan table and JSON
// (UTF-8 names and the bytes of any other), the join requests connect
// refuses itself, connect with its failure diagnosis, and secrets never
// printed.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifictl.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs wifictl_main(args) in a child with its output in files (a daemon it
// starts in the background keeps the descriptors open, so no pipes).
Result run(const std::vector<std::string> &args, const std::string &input = "") {
    static int serial = 0;
    std::string base = "/tmp/wifictl." + std::to_string(serial++);
    testsupport::write_file(base + ".in", input);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open((base + ".in").c_str(), O_RDONLY);
        int o = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<std::string> words = {"wifictl"};
        words.insert(words.end(), args.begin(), args.end());
        int rc = testsupport::call_main(wifictl_main, words);
        fflush(nullptr);
        _exit(rc);
    }
    Result r;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = testsupport::read_file(base + ".out");
    r.err = testsupport::read_file(base + ".err");
    return r;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const char kConnectedScript[] = "/tmp/supplicant-connected.script";

const char *kDaemons[] = {"dnsmasq", "hostapd", "udhcpc", "wpa_supplicant"};

class Wifictl : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        testsupport::use_standins();
        // The supplicant started by connect reports the connection on its
        // control socket; whether the link comes up is the simulated
        // driver's to say (its association model).
        testsupport::write_file(kConnectedScript,
                                "20 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]\n");
        setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", kConnectedScript, 1);
    }
    void TearDown() override {
        unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
        testsupport::sh("pkill -TERM -x wpa_supplicant; pkill -TERM -x hostapd; pkill -TERM -x dnsmasq; true");
        for (const char *d : kDaemons) {
            testsupport::kill_named(d);
        }
        testsupport::reap_children();
        sim::reset();
    }
    sim::Iface &radio() {
        sim::Iface &w = sim::add("wlan0");
        sim::AccessPoint home;
        home.essid = "home";
        home.bssid = "02:00:00:00:02:00";
        home.channel = 6;
        home.security = sim::Security::Wpa2Psk;
        home.passphrase = "correct-horse";
        sim::AccessPoint wep;
        wep.essid = "cellar";
        wep.bssid = "02:00:00:00:04:00";
        wep.channel = 3;
        wep.security = sim::Security::Wep;
        wep.wep_key = "abcde";
        wep.shared_key = true;
        sim::AccessPoint hidden;
        hidden.essid = "quiet";
        hidden.hidden = true;
        hidden.bssid = "02:00:00:00:05:00";
        hidden.channel = 11;
        sim::AccessPoint sae = home;
        sae.essid = "modern";
        sae.bssid = "02:00:00:00:08:00";
        sae.security = sim::Security::Wpa3Sae;
        sim::AccessPoint transition = home;
        transition.essid = "mixed";
        transition.bssid = "02:00:00:00:09:00";
        transition.security = sim::Security::Wpa2Wpa3;
        w.aps = {home, wep, hidden, sae, transition};
        return w;
    }
};

} // namespace

TEST_F(Wifictl, UsageErrorsHelpAndExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *text; // in stdout or stderr
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: wifictl"},
        {{}, 2, "usage: wifictl"},
        {{"bogus"}, 2, "unknown command 'bogus'"},
        {{"connect"}, 2, "connect needs an SSID"},
        {{"connect", "x", "--shared"}, 2, "--shared goes with --wep"},
        {{"connect", "x", "--psk", "a", "--wep", "b"}, 2, "give one of --psk and --wep"},
        {{"connect", "x", "--wpa3-only"}, 2, "--wpa3-only goes with --psk"},
        {{"connect", "x", "--wep", "abcde", "--wpa2-only"}, 2, "--wpa2-only goes with --psk"},
        {{"connect", "x", "--psk", "12345678", "--wpa2-only", "--wpa3-only"}, 2,
         "give one of --wpa2-only and --wpa3-only"},
        {{"ap", "start", "x", "--psk", "12345678", "--security", "wpa4"}, 2,
         "--security: 'wpa4' is not wpa2, wpa3 or wpa2-wpa3"},
        {{"ap", "start", "x", "--security", "wpa3"}, 2, "--security goes with --psk"},
        {{"ap", "start", "x", "--psk", "12345678", "--security"}, 2, "--security needs wpa2, wpa3 or wpa2-wpa3"},
        {{"ap"}, 2, "ap needs start, stop, stations or dhcp"},
        {{"ap", "start"}, 2, "ap start needs an SSID"},
        {{"ap", "start", "x", "--channel", "six"}, 2, "not a channel number"},
        {{"ap", "dhcp", "1.2.3"}, 2, "not a dotted IPv4 address"},
        {{"status", "extra"}, 2, "unexpected arguments"},
        {{"scan", "--help"}, 0, "usage: wifictl scan"},
        {{"ap", "--help"}, 0, "wifictl ap stop"},
        {{"-i"}, 2, "-i needs an interface name"},
        {{"status"}, 1, "no wireless interface found"},
    };
    for (const Case &c : cases) {
        Result r = run(c.args);
        std::string shown;
        for (const std::string &a : c.args) {
            shown += a + " ";
        }
        EXPECT_EQ(c.status, r.status) << shown << r.err;
        EXPECT_TRUE(has(r.out + r.err, c.text)) << shown << "\nout: " << r.out << "\nerr: " << r.err;
    }
}

TEST_F(Wifictl, ShortPassphraseIsRefusedWithoutBeingShown) {
    Result r = run({"connect", "home", "--psk", "s3cr3t!"});
    EXPECT_EQ(2, r.status);
    EXPECT_TRUE(has(r.err, "8 to 63 characters"));
    EXPECT_FALSE(has(r.out + r.err, "s3cr3t!"));
}

// Join requests that the library refuses (most of them only after it has
// stopped the daemons and cycled the interface) or that its setters would
// cut: wifictl refuses each one itself, in one line that says why, also
// with -q, with the usage status, and leaves the daemons and the interface
// alone. Each row is then given to the library too, so that wifictl's rules
// and the library's cannot drift apart: the library refuses it with its own
// line, or the setter cuts it to something else.
TEST_F(Wifictl, JoinRequestsTheLibraryWouldRefuseAreRefusedBeforeAnythingStops) {
    radio();
    ASSERT_EQ(0, testsupport::sh("ip addr add 10.7.7.7/24 dev wlan0 && ip link set wlan0 up"));
    std::vector<pid_t> daemons;
    for (const char *d : kDaemons) {
        pid_t pid = testsupport::spawn_named(testsupport::standin("namedproc"), d, {"linger=0"});
        ASSERT_GT(pid, 0) << d;
        daemons.push_back(pid);
    }
    const std::string ssid33(33, 's');
    const std::string pass64(64, 'p');
    struct Case {
        std::string ssid;
        std::vector<std::string> options; // after the SSID; "-" takes the secret from standard input
        std::string secret;
        int mode;            // the security wifictl asks the library for
        const char *why;     // in wifictl's line
        const char *library; // the library's refusal; nullptr: the setter cuts the value
    };
    const std::vector<std::string> psk = {"--psk", "-"}, wep = {"--wep", "-"};
    const Case cases[] = {
        {"", {}, "", WIFI_SECURITY_OPEN, "the SSID has 0 bytes; a network name has 1 to 32", "the ssid is null"},
        {ssid33, {}, "", WIFI_SECURITY_OPEN, "the SSID has 33 bytes; a network name has 1 to 32", nullptr},
        {"home", psk, "Sekr1t7", WIFI_SECURITY_WPA2_WPA3, "a WPA passphrase has 8 to 63 characters; this one has 7",
         "password length(7) < 8"},
        {"home", {"--psk", "-", "--wpa2-only"}, "Sekr1t7", WIFI_SECURITY_WPA,
         "a WPA passphrase has 8 to 63 characters; this one has 7", "password length(7) < 8"},
        {"home", {"--psk", "-", "--wpa3-only"}, "Sekr1t7", WIFI_SECURITY_WPA3,
         "a WPA passphrase has 8 to 63 characters; this one has 7", "password length(7) < 8"},
        {"home", psk, pass64, WIFI_SECURITY_WPA2_WPA3, "a WPA passphrase has 8 to 63 characters; this one has 64",
         nullptr},
        {"home", psk, "Sekr1t-\tpassword", WIFI_SECURITY_WPA2_WPA3,
         "the WPA passphrase holds a control character (character 8)", "the password holds a control character"},
        {"home", {"--psk", "-", "--wpa2-only"}, std::string("Sekr1t-pass\x1f", 12), WIFI_SECURITY_WPA,
         "holds a control character (character 12)", "the password holds a control character"},
        {"home", {"--psk", "-", "--wpa3-only"}, "Sekr1t-\x1bpassword", WIFI_SECURITY_WPA3,
         "holds a control character (character 8)", "the password holds a control character"},
        {"home", psk, "Sekr1t-\x7fpassword", WIFI_SECURITY_WPA2_WPA3,
         "holds a character that is not printable ASCII (character 8)", "not printable ASCII"},
        {"home", {"--psk", "-", "--wpa2-only"}, "Sekr1t-p\xc3\xa4ssword", WIFI_SECURITY_WPA,
         "holds a character that is not printable ASCII (character 9)", "not printable ASCII"},
        {"cellar", wep, "", WIFI_SECURITY_WEP_PSK, "the WEP key has 0 characters; a WEP key has 5 or 13",
         "Key Length error"},
        {"cellar", wep, "Sk3y!S", WIFI_SECURITY_WEP_PSK, "the WEP key has 6 characters; a WEP key has 5 or 13",
         "Key Length error"},
        {"cellar", {"--wep", "-", "--shared"}, "0123456789abc0", WIFI_SECURITY_WEP_SHARED,
         "the WEP key has 14 characters", "Key Length error"},
        {"cellar", wep, "0a1b2c3g4e", WIFI_SECURITY_WEP_PSK,
         "the WEP key has 10 characters, the length of a hexadecimal key, but character 8 is not a hexadecimal digit",
         "HEX characters is invalid"},
        {"cellar", wep, "0123456789ABCDEF0123456789 ", WIFI_SECURITY_WEP_PSK, "the WEP key has 27 characters",
         "Key Length error"},
        {"cellar", {"--wep", "-", "--shared"}, "0123456789ABCDEF012345678:", WIFI_SECURITY_WEP_SHARED,
         "the WEP key has 26 characters, the length of a hexadecimal key, but character 26",
         "HEX characters is invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("ssid \"" + c.ssid + "\", mode " + std::to_string(c.mode) + ", " + c.why);
        std::vector<std::string> args = {"-q", "connect", c.ssid};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = run(args, c.secret + "\n");
        EXPECT_EQ(2, r.status) << r.err;
        EXPECT_TRUE(has(r.err, "wifictl: not connecting to \"")) << r.err;
        EXPECT_TRUE(has(r.err, c.why)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << "one line: " << r.err;
        EXPECT_EQ("", r.out);
        if (c.secret.size() >= 5) {
            EXPECT_FALSE(has(r.err, c.secret)) << "secret shown";
        }
        for (size_t k = 0; k < daemons.size(); k++) {
            EXPECT_EQ(std::vector<pid_t>{daemons[k]}, testsupport::pids_named(kDaemons[k])) << kDaemons[k] << " stopped";
        }
        EXPECT_TRUE(has(testsupport::sh_out("ip -4 -o addr show dev wlan0 up"), "10.7.7.7")) << "interface cycled";
    }

    // The same requests through the library's setters and its connect.
    strcpy(g_wifi_dev, "wlan0");
    for (const Case &c : cases) {
        SCOPED_TRACE("library: ssid \"" + c.ssid + "\", mode " + std::to_string(c.mode) + ", " + c.why);
        T_WIFI_INFO net = testsupport::network(c.ssid, c.mode, c.secret);
        if (c.library == nullptr) {
            EXPECT_TRUE(c.ssid != net.ssid || c.secret != net.password) << "the setters keep the value whole";
            continue;
        }
        testsupport::Capture cap;
        int rc = wifi_connect_ap(&net);
        cap.stop();
        EXPECT_EQ(-1, rc);
        EXPECT_TRUE(has(cap.out(), c.library)) << cap.out();
    }
}

// The edges of the rules are taken: wifictl joins with them.
TEST_F(Wifictl, JoinRequestsAtTheEdgesOfTheRulesAreTaken) {
    sim::Iface &w = radio();
    sim::AccessPoint longest;
    longest.essid = std::string("a\\b\x01 \xc3\xa9 ") + "longest-name-of-32-bytes";
    ASSERT_EQ(32u, longest.essid.size());
    longest.bssid = "02:00:00:00:06:00";
    longest.channel = 1;
    longest.security = sim::Security::Wpa2Psk;
    longest.passphrase = std::string(62, 'x') + "~";
    sim::AccessPoint hex;
    hex.essid = "cellar13";
    hex.bssid = "02:00:00:00:07:00";
    hex.channel = 9;
    hex.security = sim::Security::Wep;
    hex.wep_key = std::string("\x0a\xbc\xde\xf0\x12\x34\x56\x78\x9a\xbc\xde\xf0\x12", 13);
    w.aps.push_back(longest);
    w.aps.push_back(hex);
    struct Case {
        std::vector<std::string> args;
        std::string secret;
    };
    const Case cases[] = {
        {{"connect", longest.essid, "--psk", "-"}, longest.passphrase},
        {{"connect", "cellar", "--wep", "-", "--shared"}, "abcde"},
        {{"connect", "cellar13", "--wep", "-"}, "0aBCdeF0123456789abCDEf012"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        Result r = run(c.args, c.secret + "\n");
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_FALSE(has(r.err, "not connecting")) << r.err;
        EXPECT_TRUE(has(r.out, "connected to \"")) << r.out;
    }
}

TEST_F(Wifictl, IpShowsTheInterfaceConfigurationAsTextAndJson) {
    Result r = run({"ip", "lo"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "address:   127.0.0.1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "netmask:   255.0.0.0\n")) << r.out;
    r = run({"--json", "ip", "lo"});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(has(r.out, "{\"interface\":\"lo\",\"ip\":\"127.0.0.1\",\"netmask\":\"255.0.0.0\"")) << r.out;
    r = run({"ip", "nosuch0"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(has(r.err, "cannot read the configuration of nosuch0"));
}

TEST_F(Wifictl, ScanPrintsATableAndValidJsonWithTheLibraryLinesOnStderr) {
    radio();
    Result r = run({"scan"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "SSID")) << r.out;
    EXPECT_TRUE(has(r.out, "home")) << r.out;
    EXPECT_TRUE(has(r.out, "02:00:00:00:02:00")) << r.out;
    EXPECT_TRUE(has(r.out, "(hidden)")) << r.out;
    EXPECT_TRUE(has(r.out, "wpa-psk")) << r.out;
    EXPECT_TRUE(has(r.out, "wep")) << r.out;
    EXPECT_TRUE(has(r.out, "wpa3-sae\n")) << r.out;
    // The join column: the record's word, "wpa2/wpa3" for a transition network.
    EXPECT_TRUE(has(r.out, "SECURITY    JOIN\n")) << r.out;
    EXPECT_TRUE(has(r.out, "wpa-psk     wpa2/wpa3\n")) << r.out;
    EXPECT_TRUE(has(r.out, "wpa-psk     wpa-psk\n")) << r.out;
    EXPECT_FALSE(has(r.out, "init_wifi_api")) << "library lines belong on stderr";
    EXPECT_TRUE(has(r.err, "Found Wi-Fi device: wlan0"));

    r = run({"scan", "--json"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ('[', r.out.front());
    // The record's members as before, then every field of the scan entry.
    EXPECT_TRUE(has(r.out, "{\"ssid\":\"home\",\"bssid\":\"02:00:00:00:02:00\",\"channel\":6,\"frequency\":2.437,"
                           "\"signal_dbm\":-30,\"bars\":4,\"security\":\"wpa-psk\",\"join_security\":\"wpa-psk\","
                           "\"freq_mhz\":2437,\"akm\":[\"psk\"],\"pairwise\":[\"ccmp\"],\"group\":[\"ccmp\"],\"pmf\":0,"
                           "\"width_mhz\":20,\"standards\":[],\"wps\":false,\"hidden\":false,\"age_ms\":20}"))
        << r.out;
    EXPECT_TRUE(has(r.out, "{\"ssid\":\"\",\"bssid\":\"02:00:00:00:05:00\"")) << r.out;
    EXPECT_TRUE(has(r.out, "\"security\":\"open\",\"join_security\":\"open\",\"freq_mhz\":2462,\"akm\":[],"
                           "\"pairwise\":[],\"group\":[],\"pmf\":0,\"width_mhz\":20,\"standards\":[],\"wps\":false,"
                           "\"hidden\":true,"))
        << r.out;
    EXPECT_TRUE(has(r.out, "\"security\":\"wep\",\"join_security\":\"wep\",\"freq_mhz\":2422,\"akm\":[],"
                           "\"pairwise\":[\"wep\"],\"group\":[\"wep\"],"))
        << r.out;
    // SAE alone is WPA3; a transition network (PSK and SAE) scans as WPA and
    // joins as WPA2/WPA3.
    EXPECT_TRUE(has(r.out, "{\"ssid\":\"modern\",\"bssid\":\"02:00:00:00:08:00\",\"channel\":6,\"frequency\":2.437,"
                           "\"signal_dbm\":-30,\"bars\":4,\"security\":\"wpa3-sae\",\"join_security\":\"wpa3-sae\","
                           "\"freq_mhz\":2437,\"akm\":[\"sae\"],\"pairwise\":[\"ccmp\"],\"group\":[\"ccmp\"],\"pmf\":2,"))
        << r.out;
    EXPECT_TRUE(has(r.out, "{\"ssid\":\"mixed\",\"bssid\":\"02:00:00:00:09:00\",\"channel\":6,\"frequency\":2.437,"
                           "\"signal_dbm\":-30,\"bars\":4,\"security\":\"wpa-psk\",\"join_security\":\"wpa2/wpa3\","
                           "\"freq_mhz\":2437,\"akm\":[\"psk\",\"sae\"],\"pairwise\":[\"ccmp\"],\"group\":[\"ccmp\"],"
                           "\"pmf\":1,"))
        << r.out;
    EXPECT_EQ("]\n", r.out.substr(r.out.size() - 2));
}

// 802.1X networks: "wpa3-eap" when protection is required with
// 802.1X-SHA256 (or Suite B beside an 802.1X suite), "wpa2-eap" otherwise;
// the record keeps its value (WPA for 802.1X, unknown for the others).
TEST_F(Wifictl, ScanNamesTheEnterpriseJoin) {
    struct Case {
        const char *what;
        const char *rsn; // the RSN element, in hexadecimal
        const char *security, *join;
    } cases[] = {
        {"802.1x", "3014 0100 000fac04 0100 000fac04 0100 000fac01 0000", "wpa-psk", "wpa2-eap"},
        {"802.1x and 802.1x-sha256, mfp capable", "3018 0100 000fac04 0100 000fac04 0200 000fac01 000fac05 8000",
         "wpa-psk", "wpa2-eap"},
        {"802.1x, mfp required", "3014 0100 000fac04 0100 000fac04 0100 000fac01 c000", "wpa-psk", "wpa2-eap"},
        {"802.1x-sha256, mfp required", "3014 0100 000fac04 0100 000fac04 0100 000fac05 c000", "unknown", "wpa3-eap"},
        {"802.1x beside suite b, mfp required", "3018 0100 000fac04 0100 000fac04 0200 000fac01 000fac0c c000",
         "wpa-psk", "wpa3-eap"},
        {"suite b alone", "3014 0100 000fac09 0100 000fac09 0100 000fac0c c000", "unknown", "unknown"},
    };
    sim::Iface &w = sim::add("wlan0");
    int serial = 0;
    for (const Case &c : cases) {
        sim::AccessPoint ap;
        char bssid[18];
        snprintf(bssid, sizeof bssid, "02:00:00:00:%02x:00", ++serial);
        ap.bssid = bssid;
        ap.essid = std::string("eap-") + std::to_string(serial);
        ap.encode_flags = IW_ENCODE_ENABLED | IW_ENCODE_NOKEY;
        std::string bytes;
        std::string digits;
        for (const char *p = c.rsn; *p; p++) {
            if (*p != ' ') {
                digits.push_back(*p);
            }
        }
        for (size_t i = 0; i + 1 < digits.size(); i += 2) {
            bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        }
        ap.extra_ies = bytes;
        w.aps.push_back(ap);
    }
    Result table = run({"scan"});
    ASSERT_EQ(0, table.status) << table.err;
    Result json = run({"--json", "scan"});
    ASSERT_EQ(0, json.status) << json.err;
    serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "eap-" + std::to_string(++serial);
        char line[128];
        snprintf(line, sizeof line, "%-10s  %s\n", c.security, c.join);
        size_t at = table.out.find(name + " ");
        ASSERT_NE(at, std::string::npos) << table.out;
        EXPECT_EQ(table.out.substr(table.out.find('\n', at) + 1 - strlen(line), strlen(line)), line) << table.out;
        EXPECT_TRUE(has(json.out, std::string("\"security\":\"") + c.security + "\",\"join_security\":\"" + c.join + "\""))
            << json.out;
    }
}

TEST_F(Wifictl, JsonEscapesEveryByteThatIsNotPrintable) {
    sim::Iface &w = sim::add("wlan0");
    sim::AccessPoint odd;
    odd.essid = std::string("a\"b\\c\x01\xe9", 7);
    w.aps = {odd};
    Result r = run({"--json", "scan"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "\"ssid\":\"a\\\"b\\\\c\\u0001\\u00e9\"")) << r.out;
    r = run({"scan"});
    EXPECT_TRUE(has(r.out, "a\"b\\x5cc\\x01\\xe9")) << r.out;
}

// --json: a name in valid UTF-8 passes through with only quotes, backslashes
// and control characters escaped; a name that is not valid UTF-8 keeps its
// ISO-8859-1 reading in "ssid" and gets every byte in "ssid_hex".
TEST_F(Wifictl, JsonPassesValidUtf8AndGivesTheBytesOfAnyOtherName) {
    struct Case {
        const char *what;
        std::string essid;
        std::string json; // the "ssid" member, and "ssid_hex" where it belongs
    };
    const Case cases[] = {
        {"Café in UTF-8", "Caf\xc3\xa9", "\"ssid\":\"Caf\xc3\xa9\""},
        {"an emoji (4 bytes)", "\xf0\x9f\x93\xb6 net", "\"ssid\":\"\xf0\x9f\x93\xb6 net\""},
        {"CJK (3 bytes)", "\xe7\x84\xa1\xe7\xb7\x9a", "\"ssid\":\"\xe7\x84\xa1\xe7\xb7\x9a\""},
        {"U+10FFFF, the last code point", "max\xf4\x8f\xbf\xbf", "\"ssid\":\"max\xf4\x8f\xbf\xbf\""},
        {"quotes and backslashes", "say \"hi\" \\o/", "\"ssid\":\"say \\\"hi\\\" \\\\o/\""},
        {"C0 controls", "tab\there\x1f", "\"ssid\":\"tab\\u0009here\\u001f\""},
        {"DEL", "del\x7f", "\"ssid\":\"del\\u007f\""},
        {"a C1 control (U+0085)", "c1\xc2\x85", "\"ssid\":\"c1\\u0085\""},
        {"Café in ISO-8859-1", "Caf\xe9", "\"ssid\":\"Caf\\u00e9\",\"ssid_hex\":\"436166e9\""},
        {"UTF-8 followed by a stray byte", "\xc3\xa9\xff",
         "\"ssid\":\"\\u00c3\\u00a9\\u00ff\",\"ssid_hex\":\"c3a9ff\""},
        {"a continuation byte alone", "\x80x", "\"ssid\":\"\\u0080x\",\"ssid_hex\":\"8078\""},
        {"a sequence cut short", "ab\xe2\x82", "\"ssid\":\"ab\\u00e2\\u0082\",\"ssid_hex\":\"6162e282\""},
        {"overlong '/' (2 bytes)", "\xc0\xaf", "\"ssid\":\"\\u00c0\\u00af\",\"ssid_hex\":\"c0af\""},
        {"overlong '/' (3 bytes)", "\xe0\x80\xaf", "\"ssid\":\"\\u00e0\\u0080\\u00af\",\"ssid_hex\":\"e080af\""},
        {"overlong U+FFFF (4 bytes)", "\xf0\x8f\xbf\xbf",
         "\"ssid\":\"\\u00f0\\u008f\\u00bf\\u00bf\",\"ssid_hex\":\"f08fbfbf\""},
        {"a surrogate (U+D800)", "\xed\xa0\x80", "\"ssid\":\"\\u00ed\\u00a0\\u0080\",\"ssid_hex\":\"eda080\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\"ssid\":\"\\u00f4\\u0090\\u0080\\u0080\",\"ssid_hex\":\"f4908080\""},
        {"a control character and a quote beside a bad byte", "\"\x01\xfe",
         "\"ssid\":\"\\\"\\u0001\\u00fe\",\"ssid_hex\":\"2201fe\""},
    };
    sim::Iface &w = sim::add("wlan0");
    int serial = 0;
    for (const Case &c : cases) {
        sim::AccessPoint ap;
        ap.essid = c.essid;
        char bssid[18];
        snprintf(bssid, sizeof bssid, "02:00:00:00:%02x:00", ++serial);
        ap.bssid = bssid;
        w.aps.push_back(ap);
    }
    Result r = run({"--json", "scan"});
    ASSERT_EQ(0, r.status) << r.err;
    serial = 0;
    for (const Case &c : cases) {
        char bssid[18];
        snprintf(bssid, sizeof bssid, "02:00:00:00:%02x:00", ++serial);
        // The member, then the next one at once: "ssid_hex" only where given.
        EXPECT_TRUE(has(r.out, "{" + c.json + ",\"bssid\":\"" + bssid + "\"")) << c.what << "\n" << r.out;
    }
}

// The link status carries the same "ssid" and "ssid_hex".
TEST_F(Wifictl, StatusJsonGivesTheBytesOfANameThatIsNotUtf8) {
    sim::Iface &w = sim::add("wlan0");
    sim::AccessPoint ap;
    ap.essid = "Caf\xe9";
    w.aps = {ap};
    Result r = run({"connect", "Caf\xe9"});
    ASSERT_EQ(0, r.status) << r.err;
    r = run({"status", "--json"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "\"connected\":true,\"ssid\":\"Caf\\u00e9\",\"ssid_hex\":\"436166e9\",\"bssid\":")) << r.out;
}

TEST_F(Wifictl, ConnectWithAPassphraseFromStandardInputAndStatus) {
    radio();
    Result r = run({"connect", "home", "--psk", "-"}, "correct-horse\n");
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ("connected to \"home\"\n", r.out);
    EXPECT_FALSE(has(r.out + r.err, "correct-horse"));

    r = run({"status", "--json"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "\"connected\":true,\"ssid\":\"home\",\"bssid\":\"02:00:00:00:02:00\",\"channel\":6"))
        << r.out;
    r = run({"status"});
    EXPECT_TRUE(has(r.out, "state:     connected\nssid:      home\n")) << r.out;
}

TEST_F(Wifictl, FailedConnectSaysWhichOfTheThreeReasonsItWas) {
    radio();
    struct Case {
        std::vector<std::string> args;
        const char *reason;
        const char *secret;
    };
    const Case cases[] = {
        {{"connect", "elsewhere", "--wep", "12345"}, "the network is not in range", "12345"},
        {{"connect", "home", "--wep", "54321"}, "its security is wpa-psk, and the request asked for wep", "54321"},
        {{"connect", "cellar", "--wep", "zzzzz", "--shared"}, "did not accept the key within the time", "zzzzz"},
    };
    for (const Case &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(1, r.status) << c.args[1];
        EXPECT_TRUE(has(r.err, c.reason)) << c.args[1] << "\n" << r.err;
        EXPECT_FALSE(has(r.out + r.err, c.secret)) << "key printed for " << c.args[1];
    }
}

// The supplicant's verdict in words, and in --json; the status codes of a
// refusal with their meaning.
TEST_F(Wifictl, ConnectSaysWhyInWordsAndJson) {
    radio();
    struct Case {
        const char *line; // the supplicant's event
        const char *scan; // SSIDs its scans saw
        const char *words;
        const char *json;
        const char *ssid = "home";
    };
    const Case cases[] = {
        {"<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"home\" auth_failures=1 duration=10 reason=WRONG_KEY", "home",
         "connect to \"home\" failed: wrong password",
         "{\"connected\":false,\"ssid\":\"home\",\"reason\":\"wrong_key\",\"reason_text\":\"wrong password\","
         "\"status_code\":0,"},
        // Not found: the scan's explanation (here: no such name at all).
        {"<3>CTRL-EVENT-NETWORK-NOT-FOUND", "", "connect to \"nowhere\" failed: the network is not in range",
         "\"reason\":\"not_found\",\"reason_text\":\"not in range\"", "nowhere"},
        {"<3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:02:00 auth_type=0 auth_transaction=2 status_code=17", "home",
         "failed: refused by the access point (status 17: too many stations)",
         "\"reason\":\"rejected\",\"reason_text\":\"refused by the access point (status 17: too many stations)\","
         "\"status_code\":17,\"bssid\":\"02:00:00:00:02:00\""},
        {"<3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:02:00 status_code=99", "home",
         "failed: refused by the access point (status 99)", "\"status_code\":99,"},
        {"<3>CTRL-EVENT-SCAN-STARTED ", "home", "failed: no answer in time", "\"reason\":\"timeout\""},
    };
    setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
    setenv("STANDIN_WPA_SUPPLICANT_SCAN", "/tmp/scan", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        testsupport::write_file("/tmp/script", std::string("30 ") + c.line + "\n");
        testsupport::write_file("/tmp/scan", std::string(c.scan) + "\n");
        Result r = run({"connect", c.ssid, "--psk", "-", "--timeout", "1"}, "correct-horse\n");
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(has(r.err, c.words)) << r.err;
        EXPECT_EQ("", r.out);
        r = run({"--json", "connect", c.ssid, "--psk", "-", "--timeout", "1"}, "correct-horse\n");
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(has(r.out, c.json)) << r.out;
        EXPECT_FALSE(has(r.out + r.err, "correct-horse"));
    }
    // Success in JSON: what the supplicant reports.
    testsupport::write_file("/tmp/script",
                            "20 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]\n");
    Result r = run({"connect", "home", "--psk", "-", "--json"}, "correct-horse\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "{\"connected\":true,\"ssid\":\"home\",\"reason\":\"none\",\"reason_text\":\"connected\","
                           "\"status_code\":0,\"bssid\":\"02:00:00:00:02:00\",\"frequency_mhz\":2437,"
                           "\"key_mgmt\":\"WPA-PSK\",\"elapsed_ms\":"))
        << r.out;
    unsetenv("STANDIN_WPA_SUPPLICANT_SCAN");

    for (const char *bad : {"0", "x", "3601", "2s"}) {
        r = run({"connect", "home", "--timeout", bad});
        EXPECT_EQ(2, r.status) << bad;
        EXPECT_TRUE(has(r.err, "--timeout needs a number of seconds")) << r.err;
    }
}

// connect --eap: the options into the 802.1X settings (a relative path taken
// from the current directory, passwords from standard input one line each),
// the library's refusals as usage errors in one line, the reasons in words
// with the untrusted server's subject, and in --json; no password shown.
TEST_F(Wifictl, ConnectEapTakesItsOptionsAndSaysWhy) {
    sim::Iface &w = sim::add("wlan0");
    sim::AccessPoint corp;
    corp.essid = "corp";
    corp.bssid = "02:00:00:00:02:00";
    corp.channel = 6;
    corp.security = sim::Security::Wpa2Eap;
    w.aps = {corp};
    mkdir("/tmp/pki", 0700);
    const char pem[] = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    ASSERT_TRUE(testsupport::write_file("/tmp/pki/ca.pem", pem));
    ASSERT_TRUE(testsupport::write_file("/tmp/pki/dev.pem", pem));
    ASSERT_TRUE(testsupport::write_file("/tmp/pki/dev.key",
                                        "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIH0\n-----END ENCRYPTED PRIVATE KEY-----\n"));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir("/tmp"));

    struct Usage {
        std::vector<std::string> args;
        const char *said;
    };
    const Usage usage[] = {
        {{"connect", "corp", "--eap", "md5"}, "--eap needs tls, peap or ttls"},
        {{"connect", "corp", "--eap", "tls", "--cert", "pki/dev.pem"}, "--cert and --key go together"},
        {{"connect", "corp", "--eap", "peap", "--psk", "-"}, "--psk does not go with --eap"},
        {{"connect", "corp", "--eap", "peap", "--phase2", "chap"}, "--phase2 needs mschapv2, pap or gtc"},
        // The library's refusals, in its words, before anything starts.
        {{"connect", "corp", "--eap", "peap", "--identity", "alice"},
         "not connecting to \"corp\": PEAP needs an identity and a password"},
        {{"connect", "corp", "--eap", "peap", "--identity", "alice", "--password", "-"},
         "not connecting to \"corp\": no ca_cert and no domain_suffix_match"},
        {{"connect", "corp", "--eap", "ttls", "--identity", "alice", "--password", "-", "--ca-cert", "pki/none.pem"},
         "not connecting to \"corp\": the ca_cert file /tmp/pki/none.pem: No such file or directory"},
    };
    for (const Usage &u : usage) {
        SCOPED_TRACE(u.said);
        Result r = run(u.args, "alice-secret-1\n");
        EXPECT_EQ(2, r.status);
        EXPECT_TRUE(has(r.err, u.said)) << r.err;
        EXPECT_FALSE(has(r.out + r.err, "alice-secret-1"));
        EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty());
    }

    setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
    struct Case {
        const char *line;
        int status;
        const char *words;
        const char *json;
    };
    const Case cases[] = {
        {"20 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]", 0,
         "", "{\"connected\":true,\"ssid\":\"corp\",\"reason\":\"none\",\"reason_text\":\"connected\","
         "\"status_code\":0,\"bssid\":\"02:00:00:00:02:00\",\"frequency_mhz\":2437,\"key_mgmt\":\"WPA-EAP\""},
        {"20 <3>CTRL-EVENT-EAP-FAILURE EAP authentication failed", 1,
         "connect to \"corp\" failed: wrong identity or password",
         "\"reason\":\"auth_failed\",\"reason_text\":\"wrong identity or password\""},
        {"20 <3>CTRL-EVENT-EAP-TLS-CERT-ERROR reason=1 depth=1 subject='/O=x/CN=Other CA' err='self-signed "
         "certificate in certificate chain'",
         1, "connect to \"corp\" failed: the network's server is not trusted: /O=x/CN=Other CA",
         "\"reason\":\"server_untrusted\",\"reason_text\":\"the network's server is not trusted: /O=x/CN=Other CA\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        testsupport::write_file("/tmp/script", std::string(c.line) + "\n");
        Result r = run({"connect", "corp", "--eap", "ttls", "--identity", "alice", "--password", "-", "--ca-cert",
                        "pki/ca.pem", "--domain", "example.org", "--phase2", "mschapv2", "--timeout", "5"},
                       "alice-secret-1\n");
        EXPECT_EQ(c.status, r.status) << r.err;
        EXPECT_TRUE(has(r.err, c.words)) << r.err;
        EXPECT_EQ(c.status == 0 ? "connected to \"corp\"\n" : "", r.out);
        const std::string conf = testsupport::read_file("/run/wifi_api/wpa_supplicant.conf");
        EXPECT_TRUE(has(conf, "eap=TTLS\nidentity=\"alice\"\npassword=\"alice-secret-1\"\nphase2=\"auth=MSCHAPV2\"\n"
                              "ca_cert=\"/tmp/pki/ca.pem\"\ndomain_suffix_match=\"example.org\"\n"))
            << conf;
        r = run({"--json", "connect", "corp", "--eap", "ttls", "--identity", "alice", "--password", "-", "--ca-cert",
                 "/tmp/pki/ca.pem", "--timeout", "5"},
                "alice-secret-1\n");
        EXPECT_EQ(c.status, r.status);
        EXPECT_TRUE(has(r.out, c.json)) << r.out;
        EXPECT_FALSE(has(r.out + r.err, "alice-secret-1"));
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
    }

    // TLS with an encrypted key: its password from standard input; the
    // device's files from the current directory.
    testsupport::write_file("/tmp/script",
                            "20 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]\n");
    Result r = run({"-q", "connect", "corp", "--eap", "tls", "--identity", "device-1", "--cert", "pki/dev.pem", "--key",
                    "pki/dev.key", "--key-password", "-", "--no-server-check"},
                   "key-secret-1\n");
    EXPECT_EQ(0, r.status) << r.err;
    const std::string conf = testsupport::read_file("/run/wifi_api/wpa_supplicant.conf");
    EXPECT_TRUE(has(conf, "eap=TLS\nidentity=\"device-1\"\nclient_cert=\"/tmp/pki/dev.pem\"\n"
                          "private_key=\"/tmp/pki/dev.key\"\nprivate_key_passwd=\"key-secret-1\"\n}"))
        << conf;
    EXPECT_FALSE(has(r.out + r.err, "key-secret-1"));
    unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
    ASSERT_EQ(0, chdir(cwd));
}

// watch prints one line per event until it is ended: here the kernel's link
// events of a veth whose peer goes up and down.
TEST_F(Wifictl, WatchPrintsOneJsonLinePerEvent) {
    ASSERT_EQ(0, testsupport::sh("ip link add wlan0 type veth peer name wpeer && ip link set wlan0 up"));
    sim::add("wlan0");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open("/tmp/watch.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open("/tmp/watch.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        _exit(testsupport::call_main(wifictl_main, {"wifictl", "-i", "wlan0", "watch", "--json"}));
    }
    auto wait_for = [](const std::string &text) {
        for (int i = 0; i < 300 && !has(testsupport::read_file("/tmp/watch.out"), text); i++) {
            usleep(10000);
        }
        return testsupport::read_file("/tmp/watch.out");
    };
    // The watcher is ready once its descriptor exists: the first change
    // after that is seen. Until then the peer is brought up and down again.
    std::string seen;
    for (int i = 0; i < 50 && !has(seen, "link_up"); i++) {
        testsupport::sh("ip link set wpeer down; ip link set wpeer up");
        seen = wait_for("{\"event\":\"link_up\"}\n");
    }
    testsupport::sh("ip link set wpeer down");
    seen = wait_for("{\"event\":\"link_down\"}\n");
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st)) << "runs until interrupted";
    EXPECT_TRUE(has(seen, "{\"event\":\"link_up\"}\n{\"event\":\"link_down\"}\n")) << seen;
    testsupport::sh("ip link del wlan0");
}

// The access point's stations as a table and as JSON, and watch's lines for
// the stations that join and leave: the watcher is another process than
// the one that started the access point, and attaches to its hostapd.
TEST_F(Wifictl, AccessPointStationsAndWatchingThemComeAndGo) {
    radio();
    ASSERT_TRUE(testsupport::write_file("/tmp/hostapd.script", "0 AP-STA-CONNECTED 02:00:00:00:0a:01\n"
                                                               "2500 AP-STA-CONNECTED 02:00:00:00:0a:02\n"
                                                               "2600 AP-STA-DISCONNECTED 02:00:00:00:0a:01\n"));
    setenv("STANDIN_HOSTAPD_SCRIPT", "/tmp/hostapd.script", 1);
    setenv("STANDIN_HOSTAPD_SIGNAL", "-41", 1);
    Result r = run({"-i", "wlan0", "ap", "stations"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(has(r.err, "no access point of the library answers on wlan0")) << r.err;

    r = run({"ap", "start", "devap", "--channel", "6"});
    ASSERT_EQ(0, r.status) << r.err;
    r = run({"-i", "wlan0", "ap", "stations"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "MAC                 DBM  CONNECTED\n02:00:00:00:0a:01   -41  ")) << r.out;

    fflush(nullptr);
    pid_t watchers[2];
    for (int json = 0; json < 2; json++) {
        watchers[json] = fork();
        if (watchers[json] == 0) {
            const std::string out = "/tmp/ap-watch." + std::to_string(json);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            std::vector<std::string> words = {"wifictl", "-i", "wlan0", "watch"};
            if (json) {
                words.push_back("--json");
            }
            _exit(testsupport::call_main(wifictl_main, words));
        }
    }
    const std::string want[2] = {"station 02:00:00:00:0a:02 joined\nstation 02:00:00:00:0a:01 left\n",
                                 "{\"event\":\"ap_sta_joined\",\"mac\":\"02:00:00:00:0a:02\"}\n"
                                 "{\"event\":\"ap_sta_left\",\"mac\":\"02:00:00:00:0a:01\"}\n"};
    for (int json = 0; json < 2; json++) {
        const std::string path = "/tmp/ap-watch." + std::to_string(json);
        for (int i = 0; i < 500 && !has(testsupport::read_file(path), want[json]); i++) {
            usleep(10000);
        }
        EXPECT_TRUE(has(testsupport::read_file(path), want[json])) << testsupport::read_file(path);
        kill(watchers[json], SIGTERM);
        waitpid(watchers[json], nullptr, 0);
    }
    r = run({"-i", "wlan0", "--json", "ap", "stations"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "[{\"mac\":\"02:00:00:00:0a:02\",\"signal_dbm\":-41,\"connected_s\":")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("0a:01")) << r.out;
    unsetenv("STANDIN_HOSTAPD_SCRIPT");
    unsetenv("STANDIN_HOSTAPD_SIGNAL");
}

// With a passphrase the access point is WPA2/WPA3 unless --security says
// otherwise; the start line and hostapd's file say which.
TEST_F(Wifictl, AccessPointStartAndStop) {
    radio();
    struct Case {
        std::vector<std::string> security;
        const char *shown;
        const char *lines; // the security lines of /tmp/hostapd.conf
    } cases[] = {
        {{}, "WPA2-PSK/WPA3-SAE", "wpa=2\nwpa_key_mgmt=WPA-PSK SAE\nieee80211w=1\nrsn_pairwise=CCMP\n"},
        {{"--security", "wpa2-wpa3"}, "WPA2-PSK/WPA3-SAE",
         "wpa=2\nwpa_key_mgmt=WPA-PSK SAE\nieee80211w=1\nrsn_pairwise=CCMP\n"},
        {{"--security", "wpa3"}, "WPA3-SAE", "wpa=2\nwpa_key_mgmt=SAE\nieee80211w=2\nrsn_pairwise=CCMP\n"},
        {{"--security", "wpa2"}, "WPA2-PSK", "ignore_broadcast_ssid=0\nwpa=2\nrsn_pairwise=CCMP\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> args = {"ap", "start", "devap", "--psk", "-", "--channel", "6"};
        args.insert(args.end(), c.security.begin(), c.security.end());
        Result r = run(args, "ap-passphrase-1\n");
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("access point \"devap\" started on wlan0, channel 6, " + std::string(c.shown) + "\n", r.out);
        EXPECT_FALSE(has(r.out + r.err, "ap-passphrase-1"));
        std::string conf = testsupport::read_file("/tmp/hostapd.conf");
        EXPECT_TRUE(has(conf, "ssid=devap\n"));
        EXPECT_TRUE(has(conf, std::string(c.lines) + "wpa_passphrase=ap-passphrase-1\n")) << conf;
        r = run({"ap", "stop"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("access point stopped\n", r.out);
    }
    Result r = run({"ap", "start", "openap", "--channel", "6"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("access point \"openap\" started on wlan0, channel 6, open\n", r.out);
    EXPECT_FALSE(has(testsupport::read_file("/tmp/hostapd.conf"), "wpa")) << "open without a passphrase";
}

// connect --psk joins with WPA2/WPA3: SAE where the network offers it, PSK
// otherwise; --wpa3-only writes SAE alone.
TEST_F(Wifictl, ConnectWithAPassphraseTakesTheBestTheNetworkOffers) {
    sim::Iface &w = radio();
    struct Case {
        std::vector<std::string> args;
        const char *joined_with;
        const char *key_mgmt;
    } cases[] = {
        {{"connect", "modern", "--psk", "correct-horse"}, "SAE", "key_mgmt=WPA-PSK SAE\nieee80211w=1\n"},
        {{"connect", "mixed", "--psk", "correct-horse"}, "SAE", "key_mgmt=WPA-PSK SAE\nieee80211w=1\n"},
        {{"connect", "home", "--psk", "correct-horse"}, "WPA-PSK", "key_mgmt=WPA-PSK SAE\nieee80211w=1\n"},
        {{"connect", "mixed", "--psk", "correct-horse", "--wpa2-only"}, "WPA-PSK", "key_mgmt=WPA-PSK\npairwise"},
        {{"connect", "modern", "--psk", "correct-horse", "--wpa3-only"}, "SAE", "key_mgmt=SAE\nieee80211w=2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        Result r = run(c.args);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("connected to \"" + c.args[1] + "\"\n", r.out);
        EXPECT_TRUE(w.associated());
        EXPECT_EQ(c.joined_with, w.joined_key_mgmt);
        // What the kept supplicant was given (its file at the first join,
        // its control socket at the later ones).
        EXPECT_TRUE(has(testsupport::supplicant_networks(), c.key_mgmt)) << testsupport::supplicant_networks();
    }
}

// connect --any: several networks in order of preference, each with its
// own options and passphrase source; it says which one it joined.
TEST_F(Wifictl, ConnectAnyJoinsTheFirstInRange) {
    radio();
    testsupport::write_file(kConnectedScript, "20 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed "
                                              "[id=1 id_str=]\n");
    Result r = run({"--json", "connect", "attic", "--psk", "-", "--wpa3-only", "home", "--psk", "-", "--any"},
                   "attic-secret\ncorrect-horse\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(has(r.out, "\"connected\":true,\"ssid\":\"home\"")) << r.out;
    EXPECT_TRUE(has(r.out, "\"joined\":1}")) << r.out;
    const std::string nets = testsupport::supplicant_networks();
    EXPECT_TRUE(has(nets, "ssid=\"attic\"\nscan_ssid=1\nkey_mgmt=SAE\nieee80211w=2\npsk=\"attic-secret\"\n")) << nets;
    EXPECT_TRUE(has(nets, "ssid=\"home\"\nscan_ssid=1\nkey_mgmt=WPA-PSK SAE\nieee80211w=1\npsk=\"correct-horse\"\n"))
        << nets;

    struct Bad {
        std::vector<std::string> args;
        const char *line;
    } bad[] = {
        {{"connect", "home", "attic"}, "connect: unknown argument 'attic'"},
        {{"connect", "home", "--psk", "correct-horse", "cellar", "--wep", "Sk3y!", "--any"},
         "a WEP network joins on its own"},
        {{"connect", "home", "attic", "--psk", "short", "--any"}, "not connecting to \"attic\": a WPA passphrase has 8"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.line);
        Result e = run(b.args);
        EXPECT_EQ(2, e.status);
        EXPECT_TRUE(has(e.err, b.line)) << e.err;
    }
}

// The failure explanation knows WPA3: a WPA3 network asked for with WPA2
// alone, a WPA2 network asked for with WPA3 alone. The supplicant finds no
// network that fits its file; the scan tells what is there. A wrong WPA3
// password is the supplicant's own verdict.
TEST_F(Wifictl, FailedConnectExplainsWpa3) {
    radio();
    struct Case {
        std::vector<std::string> args;
        const char *line; // the supplicant's verdict
        const char *reason;
    } cases[] = {
        {{"connect", "modern", "--psk", "correct-horse", "--wpa2-only"}, "<3>CTRL-EVENT-NETWORK-NOT-FOUND",
         "its security is wpa3-sae, and the request asked for wpa-psk: the network needs WPA3 (connect without "
         "--wpa2-only)"},
        {{"connect", "home", "--psk", "correct-horse", "--wpa3-only"}, "<3>CTRL-EVENT-NETWORK-NOT-FOUND",
         "its security is wpa-psk, and the request asked for wpa3-sae: it offers WPA2-PSK, with WPA3-SAE beside it "
         "at most (connect without --wpa3-only)"},
        {{"connect", "modern", "--psk", "wrong-horse-1"},
         "<3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:08:00 auth_type=3 auth_transaction=2 status_code=1",
         "connect to \"modern\" failed: wrong password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        testsupport::write_file(kConnectedScript, std::string("20 ") + c.line + "\n");
        Result r = run(c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(has(r.err, c.reason)) << r.err;
        EXPECT_FALSE(has(r.out + r.err, "correct-horse"));
    }
}
