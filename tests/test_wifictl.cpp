// The command-line front end, run in a child process that carries the
// simulated wireless driver: usage and exit codes, the scan table and JSON,
// connect with its failure diagnosis, and secrets never printed.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifictl.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

class Wifictl : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        testsupport::use_standins();
    }
    void TearDown() override {
        testsupport::sh("pkill -TERM -x wpa_supplicant; pkill -TERM -x hostapd; pkill -TERM -x dnsmasq; true");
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
        w.aps = {home, wep, hidden};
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
        {{"ap"}, 2, "ap needs start, stop or dhcp"},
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
    EXPECT_FALSE(has(r.out, "init_wifi_api")) << "library lines belong on stderr";
    EXPECT_TRUE(has(r.err, "Found Wi-Fi device: wlan0"));

    r = run({"scan", "--json"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ('[', r.out.front());
    EXPECT_TRUE(has(r.out, "{\"ssid\":\"home\",\"bssid\":\"02:00:00:00:02:00\",\"channel\":6,\"frequency\":2.437,"
                           "\"signal_dbm\":-30,\"bars\":4,\"security\":\"wpa-psk\"}"))
        << r.out;
    EXPECT_TRUE(has(r.out, "{\"ssid\":\"\",\"bssid\":\"02:00:00:00:05:00\"")) << r.out;
    EXPECT_EQ("]\n", r.out.substr(r.out.size() - 2));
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

TEST_F(Wifictl, ConnectWithAPassphraseFromStandardInputAndStatus) {
    radio();
    // The supplicant reports the connection on its control socket.
    testsupport::write_file("/tmp/script",
                            "20 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]\n");
    setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
    Result r = run({"connect", "home", "--psk", "-"}, "correct-horse\n");
    unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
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
    };
    const Case cases[] = {
        {"<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"home\" auth_failures=1 duration=10 reason=WRONG_KEY", "home",
         "connect to \"home\" failed: wrong password",
         "{\"connected\":false,\"ssid\":\"home\",\"reason\":\"wrong_key\",\"reason_text\":\"wrong password\","
         "\"status_code\":0,"},
        {"<3>CTRL-EVENT-NETWORK-NOT-FOUND", "", "connect to \"home\" failed: not in range",
         "\"reason\":\"not_found\",\"reason_text\":\"not in range\""},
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
        Result r = run({"connect", "home", "--psk", "-", "--timeout", "1"}, "correct-horse\n");
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(has(r.err, c.words)) << r.err;
        EXPECT_EQ("", r.out);
        r = run({"--json", "connect", "home", "--psk", "-", "--timeout", "1"}, "correct-horse\n");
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
    unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
    unsetenv("STANDIN_WPA_SUPPLICANT_SCAN");

    for (const char *bad : {"0", "x", "3601", "2s"}) {
        r = run({"connect", "home", "--timeout", bad});
        EXPECT_EQ(2, r.status) << bad;
        EXPECT_TRUE(has(r.err, "--timeout needs a number of seconds")) << r.err;
    }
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

TEST_F(Wifictl, AccessPointStartAndStop) {
    radio();
    Result r = run({"ap", "start", "devap", "--psk", "-", "--channel", "6"}, "ap-passphrase-1\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("access point \"devap\" started on wlan0, channel 6, WPA2-PSK\n", r.out);
    EXPECT_FALSE(has(r.out + r.err, "ap-passphrase-1"));
    EXPECT_TRUE(has(testsupport::read_file("/tmp/hostapd.conf"), "ssid=devap\n"));
    r = run({"ap", "stop"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("access point stopped\n", r.out);
}
