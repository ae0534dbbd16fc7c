// SPDX-License-Identifier: GPL-2.0-or-later
// wifi_connect_eap: the 802.1X join on the wifi_connect road. The network
// block it gives the supplicant, field by field; the reasons from the EAP
// event lines as the real supplicant sends them (the stand-in plays them;
// the simulated driver's Enterprise access points let the link run once the
// key management fits); protected management frames required where the
// running supplicant's scan shows 802.1X-SHA256 alone; the refusals, all
// before anything is stopped; and the secrets never printed nor on a
// command line.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const char kConf[] = "/run/wifi_api/wpa_supplicant.conf";
const char kConnected[] = "<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:02:00 completed [id=0 id_str=]";
// The PEM files of the settings: only their armour is looked at here.
const char kCa[] = "/tmp/pki/ca.pem";
const char kCert[] = "/tmp/pki/client.pem";
const char kKey[] = "/tmp/pki/client.key";
const char kEncKey[] = "/tmp/pki/client-enc.key";
const char kPem[] = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// The success of a PEAP join as the real supplicant 2.10 reports it.
const std::vector<std::string> kSuccess = {
    "10 <3>CTRL-EVENT-EAP-STARTED EAP authentication started",
    "11 <3>CTRL-EVENT-EAP-PROPOSED-METHOD vendor=0 method=25",
    "12 <3>CTRL-EVENT-EAP-METHOD EAP vendor 0 method 25 (PEAP) selected",
    "13 <3>CTRL-EVENT-EAP-PEER-CERT depth=1 subject='/O=wifi-e2e/CN=wifi-e2e CA' hash=436f",
    "14 <3>CTRL-EVENT-EAP-PEER-CERT depth=0 subject='/O=wifi-e2e/CN=radius.wifi-e2e.test' hash=835b",
    "15 <3>CTRL-EVENT-EAP-PEER-ALT depth=0 DNS:radius.wifi-e2e.test",
    "16 <3>CTRL-EVENT-EAP-SUCCESS EAP authentication completed successfully",
    std::string("20 ") + kConnected,
};

class WifiConnectEap : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        iface_ = &sim::add("wlan0");
        testsupport::use_standins();
        setenv("STANDIN_WPA_SUPPLICANT_SCRIPT", "/tmp/script", 1);
        setenv("STANDIN_WPA_SUPPLICANT_SCAN", "/tmp/scan", 1);
        setenv("STANDIN_WPA_SUPPLICANT_ARGS", "/tmp/supplicant.args", 1);
        unlink("/tmp/script");
        unlink("/tmp/scan");
        mkdir("/tmp/pki", 0700);
        ASSERT_TRUE(testsupport::write_file(kCa, kPem));
        ASSERT_TRUE(testsupport::write_file(kCert, kPem));
        ASSERT_TRUE(testsupport::write_file(kKey, "-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n"));
        ASSERT_TRUE(testsupport::write_file(
            kEncKey, "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIH0\n-----END ENCRYPTED PRIVATE KEY-----\n"));
        add_ap("corp", sim::Security::Wpa2Eap);
        add_ap("corp3", sim::Security::Wpa3Eap);
    }
    void TearDown() override {
        wifi_api_deinit();
        testsupport::kill_named("wpa_supplicant");
        testsupport::kill_named("hostapd");
        testsupport::reap_children();
        unsetenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
        unsetenv("STANDIN_WPA_SUPPLICANT_SCAN");
        unsetenv("STANDIN_WPA_SUPPLICANT_ARGS");
        unsetenv("STANDIN_WPA_SUPPLICANT_KEY_MGMT");
        sim::reset();
    }

    void add_ap(const std::string &essid, sim::Security sec) {
        sim::AccessPoint ap;
        ap.bssid = "02:00:00:00:02:00";
        ap.essid = essid;
        ap.channel = 6;
        ap.security = sec;
        iface_->aps.push_back(ap);
    }

    static void script(const std::vector<std::string> &lines) {
        std::string text;
        for (const std::string &l : lines) {
            text += l + "\n";
        }
        ASSERT_TRUE(testsupport::write_file("/tmp/script", text));
    }

    static T_WIFI_INFO network(const char *ssid) {
        T_WIFI_INFO ap;
        memset(&ap, 0, sizeof ap);
        wifi_set_ssid(&ap, ssid);
        wifi_set_security_mode(&ap, WIFI_SECURITY_ENTERPRISE);
        return ap;
    }

    static T_WIFI_EAP peap() {
        T_WIFI_EAP e;
        memset(&e, 0, sizeof e);
        e.method = WIFI_EAP_PEAP;
        strcpy(e.identity, "alice");
        strcpy(e.password, "alice-secret-1");
        strcpy(e.ca_cert, kCa);
        return e;
    }

    static T_WIFI_EAP tls() {
        T_WIFI_EAP e;
        memset(&e, 0, sizeof e);
        e.method = WIFI_EAP_TLS;
        strcpy(e.identity, "device-1");
        strcpy(e.ca_cert, kCa);
        strcpy(e.client_cert, kCert);
        strcpy(e.private_key, kKey);
        return e;
    }

    int connect(const T_WIFI_INFO &ap, const T_WIFI_EAP *eap, int timeout_ms, T_WIFI_CONNECT_RESULT *r,
                std::string *out = nullptr) {
        testsupport::Capture cap;
        int rc = wifi_connect_eap(&ap, eap, timeout_ms, r);
        cap.stop();
        if (out != nullptr) {
            *out = cap.out();
        }
        return rc;
    }

    // The first network block of a text, from "network={" to "}", without
    // the lines of the connect machine's own (the order of preference, the
    // frequencies to scan first).
    static std::string first_block(const std::string &text) {
        size_t b = text.find("network={\n");
        size_t e = text.find("}\n", b);
        if (b == std::string::npos || e == std::string::npos) {
            return text;
        }
        std::string block, line;
        for (size_t at = b; at < e + 2;) {
            size_t nl = text.find('\n', at);
            line = text.substr(at, nl + 1 - at);
            at = nl + 1;
            if (line.rfind("priority=", 0) != 0 && line.rfind("scan_freq=", 0) != 0) {
                block += line;
            }
        }
        return block;
    }
    // The network block of the supplicant's file (a supplicant started for
    // the join reads it).
    static std::string file_block() { return first_block(testsupport::read_file(kConf)); }
    // The network the running supplicant holds, from its file or told over
    // its control socket (the stand-in lists what it may join).
    static std::string block() {
        std::vector<pid_t> pids = testsupport::pids_named("wpa_supplicant");
        if (pids.size() != 1) {
            return "no single supplicant";
        }
        return first_block(
            testsupport::read_file("/tmp/standin-wpa_supplicant." + std::to_string(pids[0]) + ".networks"));
    }

    sim::Iface *iface_ = nullptr;
};

std::string lines(const std::vector<std::string> &l) {
    std::string s = "network={\n";
    for (const std::string &x : l) {
        s += x + "\n";
    }
    return s + "}\n";
}

// Every field of the block, for each method and option: in the file of a
// supplicant started for the join, and told over the control socket to the
// supplicant kept from the join before.
TEST_F(WifiConnectEap, NetworkBlockCarriesEveryField) {
    struct Case {
        const char *name;
        T_WIFI_EAP eap;
        const char *ssid;
        std::string block;
    };
    T_WIFI_EAP peap_gtc = peap();
    peap_gtc.phase2 = WIFI_PHASE2_GTC;
    strcpy(peap_gtc.anonymous_identity, "anonymous@example.org");
    strcpy(peap_gtc.domain_suffix_match, "example.org");
    T_WIFI_EAP ttls = peap();
    ttls.method = WIFI_EAP_TTLS;
    T_WIFI_EAP ttls_mschap = ttls;
    ttls_mschap.phase2 = WIFI_PHASE2_MSCHAPV2;
    T_WIFI_EAP ttls_gtc = ttls;
    ttls_gtc.phase2 = WIFI_PHASE2_GTC;
    T_WIFI_EAP tls_enc = tls();
    strcpy(tls_enc.private_key, kEncKey);
    strcpy(tls_enc.private_key_password, "key-secret-1");
    T_WIFI_EAP name_only = peap();
    name_only.ca_cert[0] = '\0';
    strcpy(name_only.domain_suffix_match, "radius.example.org");
    T_WIFI_EAP unchecked = peap();
    strcpy(unchecked.domain_suffix_match, "example.org");
    unchecked.no_server_check = 1;
    const std::string head = "ssid=\"corp\"\nscan_ssid=1\nkey_mgmt=WPA-EAP WPA-EAP-SHA256\nieee80211w=1";
    const Case cases[] = {
        {"PeapDefaultsToMschapv2", peap(), "corp",
         lines({head, "eap=PEAP", "identity=\"alice\"", "password=\"alice-secret-1\"", "phase2=\"auth=MSCHAPV2\"",
                "ca_cert=\"/tmp/pki/ca.pem\""})},
        {"PeapGtcWithOuterIdentityAndName", peap_gtc, "corp",
         lines({head, "eap=PEAP", "identity=\"alice\"", "anonymous_identity=\"anonymous@example.org\"",
                "password=\"alice-secret-1\"", "phase2=\"auth=GTC\"", "ca_cert=\"/tmp/pki/ca.pem\"",
                "domain_suffix_match=\"example.org\""})},
        {"TtlsDefaultsToPap", ttls, "corp",
         lines({head, "eap=TTLS", "identity=\"alice\"", "password=\"alice-secret-1\"", "phase2=\"auth=PAP\"",
                "ca_cert=\"/tmp/pki/ca.pem\""})},
        {"TtlsMschapv2", ttls_mschap, "corp",
         lines({head, "eap=TTLS", "identity=\"alice\"", "password=\"alice-secret-1\"", "phase2=\"auth=MSCHAPV2\"",
                "ca_cert=\"/tmp/pki/ca.pem\""})},
        {"TtlsGtcIsAnInnerEapMethod", ttls_gtc, "corp",
         lines({head, "eap=TTLS", "identity=\"alice\"", "password=\"alice-secret-1\"", "phase2=\"autheap=GTC\"",
                "ca_cert=\"/tmp/pki/ca.pem\""})},
        {"Tls", tls(), "corp",
         lines({head, "eap=TLS", "identity=\"device-1\"", "client_cert=\"/tmp/pki/client.pem\"",
                "private_key=\"/tmp/pki/client.key\"", "ca_cert=\"/tmp/pki/ca.pem\""})},
        {"TlsWithAnEncryptedKey", tls_enc, "corp",
         lines({head, "eap=TLS", "identity=\"device-1\"", "client_cert=\"/tmp/pki/client.pem\"",
                "private_key=\"/tmp/pki/client-enc.key\"", "private_key_passwd=\"key-secret-1\"",
                "ca_cert=\"/tmp/pki/ca.pem\""})},
        // A name without a CA of its own: the system's CAs must sign the
        // server's certificate.
        {"NameAloneTrustsTheSystemCas", name_only, "corp",
         lines({head, "eap=PEAP", "identity=\"alice\"", "password=\"alice-secret-1\"", "phase2=\"auth=MSCHAPV2\"",
                "ca_path=\"/etc/ssl/certs\"", "domain_suffix_match=\"radius.example.org\""})},
        {"NoServerCheckWritesNoCaAndNoName", unchecked, "corp",
         lines({head, "eap=PEAP", "identity=\"alice\"", "password=\"alice-secret-1\"", "phase2=\"auth=MSCHAPV2\""})},
        // A quote in the name would end the quoted value early.
        {"NameWithAQuoteInHexadecimal", peap(), "co\"rp",
         lines({"ssid=636f227270\nscan_ssid=1\nkey_mgmt=WPA-EAP WPA-EAP-SHA256\nieee80211w=1", "eap=PEAP",
                "identity=\"alice\"", "password=\"alice-secret-1\"", "phase2=\"auth=MSCHAPV2\"",
                "ca_cert=\"/tmp/pki/ca.pem\""})},
    };
    add_ap("co\"rp", sim::Security::Wpa2Eap);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script({std::string("20 ") + kConnected});
        T_WIFI_CONNECT_RESULT r;
        std::string out;
        EXPECT_EQ(0, connect(network(c.ssid), &c.eap, 5000, &r, &out)) << out;
        EXPECT_EQ(c.block, file_block());
        EXPECT_EQ(c.block, block());
        EXPECT_EQ(0u, testsupport::read_file(kConf).find("ctrl_interface=/run/wifi_api\n"));
        const std::vector<pid_t> first = testsupport::pids_named("wpa_supplicant");
        std::string kept;
        EXPECT_EQ(0, connect(network(c.ssid), &c.eap, 5000, &r, &kept)) << kept;
        EXPECT_EQ(first, testsupport::pids_named("wpa_supplicant")) << "the same supplicant, told the network";
        EXPECT_EQ(c.block, block());
        out += kept;
        struct stat st;
        ASSERT_EQ(0, lstat(kConf, &st));
        EXPECT_EQ(0600u, st.st_mode & 07777u);
        // The secrets: in the file only.
        EXPECT_EQ(std::string::npos, out.find("alice-secret-1")) << out;
        EXPECT_EQ(std::string::npos, out.find("key-secret-1")) << out;
        const std::string args = testsupport::read_file("/tmp/supplicant.args");
        EXPECT_EQ(std::string::npos, args.find("secret")) << args;
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
    }
}

struct ReasonCase {
    const char *name;
    std::vector<std::string> lines;
    T_WIFI_REASON reason;
    const char *printed; // a line the call prints, or nullptr
};

const ReasonCase kReasons[] = {
    // A wrong password (PEAP, TTLS): the server fails the exchange.
    {"WrongPassword",
     {"10 <3>CTRL-EVENT-EAP-STARTED EAP authentication started",
      "20 <3>CTRL-EVENT-EAP-FAILURE EAP authentication failed",
      "21 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=23",
      "22 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"corp\" auth_failures=1 duration=10 reason=AUTH_FAILED"},
     WIFI_REASON_AUTH_FAILED, nullptr},
    // The disable alone (the failure line came before the library listened).
    {"TemporaryDisableForAuthFailure",
     {"20 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"corp\" auth_failures=1 duration=10 reason=AUTH_FAILED"},
     WIFI_REASON_AUTH_FAILED, nullptr},
    // The certificate error comes first, and decides: the failure lines
    // after it are the same as a wrong password's.
    {"ServerFromAnotherCa",
     {"10 <3>CTRL-EVENT-EAP-STARTED EAP authentication started",
      "20 <3>CTRL-EVENT-EAP-TLS-CERT-ERROR reason=1 depth=1 subject='/O=wifi-e2e/CN=wifi-e2e CA' "
      "err='self-signed certificate in certificate chain'",
      "21 <3>CTRL-EVENT-EAP-FAILURE EAP authentication failed",
      "22 <3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:02:00 reason=23",
      "23 <3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"corp\" auth_failures=1 duration=10 reason=AUTH_FAILED"},
     WIFI_REASON_SERVER_UNTRUSTED,
     "[WiFi API]wifi_connect_eap: the network's server is not trusted: subject '/O=wifi-e2e/CN=wifi-e2e CA' "
     "(depth 1, reason 1: self-signed certificate in certificate chain)\n"},
    // The server's name does not end with domain_suffix_match; words in
    // the subject do not change the numbers.
    {"ServerNameMismatch",
     {"20 <3>CTRL-EVENT-EAP-TLS-CERT-ERROR reason=9 depth=0 subject='/O=x reason=3 depth=7/CN=radius.other' "
      "err='Domain suffix mismatch'",
      "21 <3>CTRL-EVENT-EAP-FAILURE EAP authentication failed"},
     WIFI_REASON_SERVER_UNTRUSTED,
     "subject '/O=x reason=3 depth=7/CN=radius.other' (depth 0, reason 9: Domain suffix mismatch)\n"},
    // A subject holding control characters is printed without them.
    {"SubjectWithControlCharacters",
     {"20 <3>CTRL-EVENT-EAP-TLS-CERT-ERROR reason=1 depth=0 subject='/CN=evil\x1b[2J\x7f' err='x'"},
     WIFI_REASON_SERVER_UNTRUSTED, "subject '/CN=evil?[2J?' (depth 0, reason 1: x)\n"},
    // A wrong WPA key word is no 802.1X verdict; the others keep theirs.
    {"AssociationRefused", {"20 <3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:02:00 status_code=12"},
     WIFI_REASON_REJECTED, nullptr},
    // Success with the whole exchange before it.
    {"Joined", kSuccess, WIFI_REASON_NONE, "[WiFi API]wifi_connect_eap: connected\n"},
};

TEST_F(WifiConnectEap, EachReasonFromTheEapEventLines) {
    for (const ReasonCase &c : kReasons) {
        SCOPED_TRACE(c.name);
        script(c.lines);
        T_WIFI_CONNECT_RESULT r;
        memset(&r, 0x5a, sizeof r);
        std::string out;
        T_WIFI_EAP e = peap();
        int rc = connect(network("corp"), &e, 5000, &r, &out);
        EXPECT_EQ(c.reason == WIFI_REASON_NONE ? 0 : -1, rc) << out;
        EXPECT_EQ(c.reason, r.reason) << out;
        EXPECT_LT(r.elapsed_ms, 4000) << "decided at the event, not at the time-out";
        if (c.printed != nullptr) {
            EXPECT_NE(std::string::npos, out.find(c.printed)) << out;
        }
        if (c.reason == WIFI_REASON_NONE) {
            EXPECT_STREQ("WPA-EAP", r.key_mgmt) << "the supplicant's WPA2/IEEE 802.1X/EAP in the configuration's words";
        } else {
            EXPECT_STREQ("", r.key_mgmt);
            EXPECT_TRUE(testsupport::gone_within("wpa_supplicant")) << "a failed join leaves no supplicant retrying";
        }
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
    }
}

// WPA3-Enterprise: where the running supplicant's scan shows the network
// with 802.1X-SHA256 alone, the next join requires protected management
// frames; where it also offers SHA-1, or has not seen it, they stay
// optional. The key management comes back as the supplicant says it.
TEST_F(WifiConnectEap, ProtectedFramesRequiredWhereTheScanShowsSha256Alone) {
    struct Case {
        const char *name;
        const char *ssid;
        const char *scan; // the running supplicant's scan results
        const char *w;
    };
    const Case cases[] = {
        {"Sha256Alone", "corp3", "[WPA2-EAP-SHA256-CCMP][ESS]\tcorp3\n", "ieee80211w=2\n"},
        {"Sha1AndSha256", "corp3", "[WPA2-EAP+EAP-SHA256-CCMP][ESS]\tcorp3\n", "ieee80211w=1\n"},
        {"OneOfTwoAccessPointsOffersSha1", "corp3",
         "[WPA2-EAP-SHA256-CCMP][ESS]\tcorp3\n[WPA2-EAP-CCMP][ESS]\tcorp3\n", "ieee80211w=1\n"},
        {"AnotherNetworkWithSha256Alone", "corp", "[WPA2-EAP-SHA256-CCMP][ESS]\tcorp3\n[WPA2-EAP-CCMP][ESS]\tcorp\n",
         "ieee80211w=1\n"},
        {"NotSeen", "corp3", "", "ieee80211w=1\n"},
    };
    setenv("STANDIN_WPA_SUPPLICANT_KEY_MGMT", "WPA2-EAP-SHA256", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        T_WIFI_EAP e = peap();
        T_WIFI_CONNECT_RESULT r;
        // A first join leaves the library's supplicant running, with its
        // scan results; the second asks it before it is ended.
        script({std::string("20 ") + kConnected});
        testsupport::write_file("/tmp/scan", c.scan);
        ASSERT_EQ(0, connect(network(c.ssid), &e, 5000, &r));
        ASSERT_EQ(0, connect(network(c.ssid), &e, 5000, &r));
        EXPECT_NE(std::string::npos, block().find(std::string("key_mgmt=WPA-EAP WPA-EAP-SHA256\n") + c.w)) << block();
        EXPECT_STREQ("WPA-EAP-SHA256", r.key_mgmt);
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
    }
}

// The library's own scan, where it saw the network, says exactly: the RSN
// element's key management and protection (required with 802.1X-SHA256 at
// a WPA3-Enterprise access point, optional at a WPA2-Enterprise one).
TEST_F(WifiConnectEap, ProtectedFramesRequiredWhereTheLibrarysScanShowsThem) {
    struct Case {
        const char *ssid;
        const char *w;
    };
    const Case cases[] = {{"corp3", "ieee80211w=2\n"}, {"corp", "ieee80211w=1\n"}};
    iface_->aps[1].bssid = "02:00:00:00:03:00";
    ASSERT_EQ(0, testsupport::sh("ip link set wlan0 up")); // a scan on an interface that is down finds nothing
    setenv("STANDIN_WPA_SUPPLICANT_KEY_MGMT", "WPA2-EAP-SHA256", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ssid);
        T_WIFI_INFO *list = nullptr;
        int n = 0;
        testsupport::Capture cap;
        int rc = wifi_scan(&list, &n);
        cap.stop();
        ASSERT_EQ(0, rc) << cap.out();
        ASSERT_EQ(2, n);
        script({std::string("20 ") + kConnected});
        T_WIFI_EAP e = peap();
        T_WIFI_CONNECT_RESULT r;
        ASSERT_EQ(0, connect(network(c.ssid), &e, 5000, &r));
        EXPECT_NE(std::string::npos, block().find(std::string("key_mgmt=WPA-EAP WPA-EAP-SHA256\n") + c.w)) << block();
        testsupport::kill_named("wpa_supplicant");
        testsupport::reap_children();
    }
}

// Every refusal comes before anything is stopped, says why, and never
// shows a secret.
TEST_F(WifiConnectEap, RefusalsStopNothing) {
    ASSERT_TRUE(testsupport::write_file("/tmp/pki/not-pem", "just text\n"));
    mkdir("/tmp/pki/dir", 0700);
    ASSERT_EQ(0, mkfifo("/tmp/pki/fifo", 0600));
    ASSERT_EQ(0, symlink("/tmp/pki/ca.pem", "/tmp/pki/link.pem"));
    pid_t ap = testsupport::spawn_named(testsupport::standin("hostapd"), "hostapd", {"/tmp/none.conf"});
    ASSERT_GT(ap, 0);
    struct Refused {
        const char *name;
        T_WIFI_EAP eap;
        const char *said;
    };
    std::vector<Refused> cases;
    auto with = [&](const char *name, T_WIFI_EAP e, const char *said) { cases.push_back({name, e, said}); };
    T_WIFI_EAP e = peap();
    e.method = static_cast<T_WIFI_EAP_METHOD>(4);
    with("UnknownMethod", e, "unknown EAP method 4");
    e = tls();
    e.private_key[0] = '\0';
    with("TlsWithoutKey", e, "EAP-TLS needs client_cert and private_key");
    e = tls();
    e.client_cert[0] = '\0';
    with("TlsWithoutCertificate", e, "EAP-TLS needs client_cert and private_key");
    e = tls();
    e.phase2 = WIFI_PHASE2_MSCHAPV2;
    with("TlsWithPhase2", e, "EAP-TLS has no phase2");
    e = peap();
    e.password[0] = '\0';
    with("PeapWithoutPassword", e, "PEAP needs an identity and a password");
    e = peap();
    e.method = WIFI_EAP_TTLS;
    e.identity[0] = '\0';
    with("TtlsWithoutIdentity", e, "TTLS needs an identity and a password");
    e = peap();
    e.phase2 = WIFI_PHASE2_PAP;
    with("PapInsidePeap", e, "phase2 2 does not go with PEAP");
    e = peap();
    e.phase2 = 9;
    with("UnknownPhase2", e, "phase2 9 does not go with PEAP");
    e = peap();
    e.ca_cert[0] = '\0';
    with("ServerUnchecked", e, "no ca_cert and no domain_suffix_match");
    e = peap();
    e.no_server_check = 2;
    with("NoServerCheckNotABoolean", e, "no_server_check is 2");
    e = peap();
    strcpy(e.password, "pass\nnetwork={");
    with("NewlineInPassword", e, "the password field holds a control character or a quote (character 5)");
    e = peap();
    strcpy(e.identity, "al\"ice");
    with("QuoteInIdentity", e, "the identity field holds a control character or a quote (character 3)");
    e = peap();
    strcpy(e.domain_suffix_match, "example.org\x7f");
    with("DelInName", e, "the domain_suffix_match field holds a control character");
    e = peap();
    memset(e.anonymous_identity, 'a', sizeof e.anonymous_identity);
    with("UnterminatedField", e, "the anonymous_identity field has no terminating NUL within its 128 bytes");
    e = peap();
    strcpy(e.ca_cert, "/tmp/pki/missing.pem");
    with("MissingFile", e, "the ca_cert file /tmp/pki/missing.pem: No such file or directory");
    e = peap();
    strcpy(e.ca_cert, "pki/ca.pem");
    with("RelativePath", e, "the ca_cert file pki/ca.pem is not an absolute path");
    e = peap();
    strcpy(e.ca_cert, "/tmp/pki/not-pem");
    with("NotPem", e, "the ca_cert file /tmp/pki/not-pem is not a PEM certificate");
    e = peap();
    strcpy(e.ca_cert, "/tmp/pki/dir");
    with("Directory", e, "the ca_cert file /tmp/pki/dir is not a regular file");
    e = peap();
    strcpy(e.ca_cert, "/tmp/pki/fifo");
    with("FifoDoesNotBlock", e, "the ca_cert file /tmp/pki/fifo is not a regular file");
    e = tls();
    strcpy(e.private_key, kCert);
    with("CertificateAsKey", e, "the private_key file /tmp/pki/client.pem is not a PEM private key");
    e = tls();
    strcpy(e.client_cert, kKey);
    with("KeyAsCertificate", e, "the client_cert file /tmp/pki/client.key is not a PEM certificate");
    e = tls();
    strcpy(e.private_key, kEncKey);
    with("EncryptedKeyWithoutPassword", e, "is encrypted and no private_key_password is given");
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        T_WIFI_CONNECT_RESULT r;
        memset(&r, 0x5a, sizeof r);
        std::string out;
        EXPECT_EQ(-1, connect(network("corp"), &c.eap, 1000, &r, &out));
        EXPECT_EQ(WIFI_REASON_INVALID_ARGUMENT, r.reason);
        EXPECT_NE(std::string::npos, out.find(std::string("Error: wifi_connect_eap: ") + "")) << out;
        EXPECT_NE(std::string::npos, out.find(c.said)) << out;
        EXPECT_NE(std::string::npos, out.find("[WiFi API]wifi_connect_eap: fail: invalid argument\n")) << out;
        EXPECT_EQ(std::string::npos, out.find("kill")) << out;
        EXPECT_EQ(std::string::npos, out.find("alice-secret-1")) << out;
        EXPECT_EQ(std::string::npos, out.find("network={")) << out;
    }
    // A link to a PEM file is followed like any path the supplicant opens.
    T_WIFI_EAP linked = peap();
    strcpy(linked.ca_cert, "/tmp/pki/link.pem");
    script({std::string("20 ") + kConnected});
    T_WIFI_CONNECT_RESULT r;
    T_WIFI_INFO corp = network("corp");
    T_WIFI_INFO empty = network("");
    EXPECT_EQ(-1, wifi_connect_eap(nullptr, &linked, 1000, &r));
    EXPECT_EQ(WIFI_REASON_INVALID_ARGUMENT, r.reason);
    EXPECT_EQ(-1, wifi_connect_eap(&corp, nullptr, 1000, &r));
    EXPECT_EQ(-1, wifi_connect_eap(&empty, &linked, 1000, nullptr));
    EXPECT_EQ(0, kill(ap, 0)) << "the access point daemon still runs";
    EXPECT_TRUE(testsupport::pids_named("wpa_supplicant").empty());
    EXPECT_EQ(0, connect(corp, &linked, 5000, &r));
}

} // namespace
