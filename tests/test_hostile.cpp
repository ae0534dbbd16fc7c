// SPDX-License-Identifier: GPL-2.0-or-later
// A hostile environment: files and links planted at the configuration paths,
// network names and passphrases made to break configuration lines, an
// interface name full of shell metacharacters, secrets that must not show in
// any output or command line, and the files the queries read taken away or
// made unreadable. On the simulated wireless driver with the stand-in
// daemons (which record the argument vectors they were given), in the
// test's own namespaces.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"
#include "wifictl.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using testsupport::Capture;
using testsupport::read_file;
using testsupport::sh;
using testsupport::write_file;

using testsupport::network;

namespace {

const char *const kDaemons[] = {"wpa_supplicant", "hostapd", "dnsmasq", "udhcpc", "ifconfig"};
constexpr uid_t kOtherUser = 4242;
const char kVictim[] = "/tmp/victim";
const char kVictimText[] = "victim: must never change\n";

std::string args_file(const std::string &program) { return "/tmp/args." + program; }

struct Outcome {
    int rc;
    std::string out, err;
};

Outcome call(const std::function<int()> &f) {
    Capture cap;
    int rc = f();
    cap.stop();
    return {rc, cap.out(), cap.err()};
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Files beside a configuration path that a writer may have left behind.
std::vector<std::string> leftovers(const std::string &path) {
    std::vector<std::string> found;
    std::string base = path.substr(path.rfind('/') + 1) + ".";
    DIR *d = opendir("/tmp");
    while (d != nullptr) {
        struct dirent *e = readdir(d);
        if (e == nullptr) {
            break;
        }
        if (strncmp(e->d_name, base.c_str(), base.size()) == 0) {
            found.push_back(e->d_name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return found;
}

// Waits (up to 5 s) until a file has content; its content.
std::string wait_for_file(const std::string &path) {
    for (int i = 0; i < 500; ++i) {
        std::string text = read_file(path);
        if (!text.empty()) {
            return text;
        }
        usleep(10000);
    }
    return "";
}

T_WIFI_INFO access_point(const char *ssid, const char *pwd) {
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    softap_set_ssid(&ap, ssid);
    softap_set_password(&ap, pwd);
    softap_set_channel(&ap, 6);
    return ap;
}

unsigned int address(const char *dotted) { return inet_addr(dotted); }

// The value of a configuration line as the daemon reads it: the quoted form
// of wpa_supplicant (between the first and the last quote, bytes as they
// are) or its hexadecimal form; hostapd's lines are raw to the end.
std::string supplicant_value(const std::string &v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        return v.substr(1, v.size() - 2);
    }
    std::string bytes;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(v.substr(i, 2), nullptr, 16)));
    }
    return v.size() % 2 == 0 ? bytes : std::string("<odd hex>");
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        radio("wlan0");
        testsupport::use_standins();
        for (const char *d : kDaemons) {
            std::string var = std::string("STANDIN_") + d + "_ARGS";
            for (char &c : var) {
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            }
            setenv(var.c_str(), args_file(d).c_str(), 1);
            unlink(args_file(d).c_str());
        }
        unsetenv("STANDIN_UDHCPC_SCRIPT");
        for (const char *f : {"/tmp/wpa_supplicant.conf", "/tmp/hostapd.conf", "/tmp/dnsmasq.conf", kVictim}) {
            unlink(f);
        }
        ASSERT_TRUE(write_file(kVictim, kVictimText));
        ASSERT_EQ(0, chdir("/tmp"));
    }

    void TearDown() override {
        for (const char *d : kDaemons) {
            testsupport::kill_named(d);
        }
        testsupport::reap_children();
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
    }

    // A wireless interface of that name, up with an address, associated at
    // once with an access point whatever the join asks for, so that no
    // association wait runs out.
    sim::Iface &radio(const std::string &name) {
        sim::Iface &w = sim::add(name);
        EXPECT_EQ(0, sh("ip link set dev '" + name + "' up && ip addr add 192.168.50.18/24 dev '" + name + "'"));
        sim::AccessPoint ap;
        ap.essid = "home";
        ap.security = sim::Security::Wpa2Psk;
        ap.passphrase = "correct-horse";
        w.aps = {ap};
        w.associate_now(ap);
        return w;
    }

    void stop_daemons() {
        for (const char *d : kDaemons) {
            testsupport::kill_named(d);
        }
        testsupport::reap_children();
        for (const char *d : kDaemons) {
            unlink(args_file(d).c_str());
        }
    }
};

// ---- files and links planted at the configuration paths -------------------------

struct Writer {
    const char *path;
    const char *message;               // the writer's failure line
    std::vector<const char *> started; // programs the call starts once the file is written
    std::function<int()> run;
    const char *written; // a line of the file the call writes
};

std::vector<Writer> writers() {
    return {
        {"/tmp/wpa_supplicant.conf", "generate_wpa_conf_file: create /tmp/wpa_supplicant.conf error\n",
         {"wpa_supplicant"},
         [] {
             T_WIFI_INFO w = network("home", WIFI_SECURITY_WPA, "correct-horse");
             return wifi_connect_ap(&w);
         },
         "ssid=\"home\"\n"},
        {"/tmp/hostapd.conf", "generate_hostapd_conf: create /tmp/hostapd.conf error\n", {"hostapd"},
         [] {
             T_WIFI_INFO ap = access_point("devap", "ap-passphrase-1");
             return softap_start(&ap);
         },
         "ssid=devap\n"},
        {"/tmp/dnsmasq.conf", "generate_dnsmasq_conf: create /tmp/dnsmasq.conf error\n", {"ifconfig", "dnsmasq"},
         [] { return softap_dhcp_server_start(address("192.168.60.1")); }, "dhcp-range=192.168.60.2,"},
    };
}

// A file or a link of another user at the path cannot block the call: it
// is replaced by a new file of ours (mode 0600), the link is never
// followed, and the planted file's own inode (still reachable through a
// second name) is never written; the call goes on and starts its programs.
TEST_F(Hostile, AnotherUsersFileOrLinkAtAConfigurationPathIsReplacedNeverWrittenThrough) {
    const char kPlanted[] = "/tmp/planted-inode";
    for (const Writer &wr : writers()) {
        for (bool link : {false, true}) {
            SCOPED_TRACE(std::string(wr.path) + (link ? ": link" : ": file"));
            unlink(wr.path);
            unlink(kPlanted);
            if (link) {
                ASSERT_EQ(0, symlink(kVictim, wr.path));
            } else {
                ASSERT_TRUE(write_file(wr.path, "planted\n"));
                ASSERT_EQ(0, chmod(wr.path, 0666));
                ASSERT_EQ(0, ::link(wr.path, kPlanted));
            }
            ASSERT_EQ(0, lchown(wr.path, kOtherUser, kOtherUser));

            Outcome o = call(wr.run);
            EXPECT_EQ(0, o.rc) << o.out << o.err;
            EXPECT_FALSE(has(o.out, wr.message)) << o.out;
            struct stat st;
            ASSERT_EQ(0, lstat(wr.path, &st));
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(geteuid(), st.st_uid);
            EXPECT_EQ(0600u, st.st_mode & 07777);
            EXPECT_TRUE(has(read_file(wr.path), wr.written)) << read_file(wr.path);
            if (!link) {
                EXPECT_EQ("planted\n", read_file(kPlanted));
                struct stat planted;
                ASSERT_EQ(0, stat(kPlanted, &planted));
                EXPECT_EQ(kOtherUser, planted.st_uid);
                EXPECT_EQ(1u, planted.st_nlink) << "the planted file is still at the path";
            }
            EXPECT_EQ(kVictimText, read_file(kVictim));
            EXPECT_TRUE(leftovers(wr.path).empty());
            for (const char *p : wr.started) {
                EXPECT_NE("", wait_for_file(args_file(p))) << p << " was not started";
            }
            stop_daemons();
            unlink(wr.path);
            unlink(kPlanted);
        }
    }
}

// Our own link (to a file of ours) or a second hard link to a file of ours
// at the path: the writer puts a new file in its place; the file the link
// leads to is never written.
TEST_F(Hostile, OurOwnLinkAtAConfigurationPathIsReplacedAndItsTargetKept) {
    for (const Writer &wr : writers()) {
        for (bool hard : {false, true}) {
            SCOPED_TRACE(std::string(wr.path) + (hard ? ": hard link" : ": symbolic link"));
            unlink(wr.path);
            ASSERT_EQ(0, hard ? link(kVictim, wr.path) : symlink(kVictim, wr.path));

            Outcome o = call(wr.run);
            EXPECT_EQ(0, o.rc) << o.out << o.err;
            struct stat st, victim;
            ASSERT_EQ(0, lstat(wr.path, &st));
            ASSERT_EQ(0, stat(kVictim, &victim));
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_NE(victim.st_ino, st.st_ino);
            EXPECT_EQ(0600u, st.st_mode & 07777);
            EXPECT_EQ(1u, victim.st_nlink);
            EXPECT_EQ(kVictimText, read_file(kVictim));
            EXPECT_TRUE(leftovers(wr.path).empty());
            stop_daemons();
            unlink(wr.path);
        }
    }
}

// ---- values that would break configuration lines ------------------------------------

// wpa_supplicant.conf for each name and passphrase: the same lines whatever
// the values hold, and each value reads back as it was given (a name with a
// control character in the hexadecimal form); a passphrase with a control
// character is refused before anything is written.
TEST_F(Hostile, NamesAndPassphrasesNeverAddOrBreakASupplicantLine) {
    const std::string full_name(32, 'N');
    const std::string full_pass(63, 'p');
    struct Case {
        std::string ssid, pwd;
    } cases[] = {
        {"quo\"te\"", "pass\"word\"\\"},
        {"back\\slash\\x5c", "\\\\escaped\\n"},
        {"line\nnetwork={\nssid=\"evil\"", "}=#;'`$(id)"},
        {"\x1b[31mred\t\r", "  spaces  "},
        {full_name, full_pass},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ssid);
        unlink("/tmp/wpa_supplicant.conf");
        T_WIFI_INFO w = network(c.ssid.c_str(), WIFI_SECURITY_WPA, c.pwd.c_str());
        Outcome o = call([&w] { return wifi_connect_ap(&w); });
        ASSERT_EQ(0, o.rc) << o.out;

        std::vector<std::string> lines = lines_of(read_file("/tmp/wpa_supplicant.conf"));
        const std::vector<std::string> keys = {"",           "update_config", "ap_scan", "",      "network={",
                                               "ssid",       "scan_ssid",     "proto",   "key_mgmt", "pairwise",
                                               "group",      "psk",           "}",       ""};
        ASSERT_EQ(keys.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string key = lines[i].substr(0, lines[i].find('='));
            EXPECT_EQ(keys[i], keys[i] == "network={" || keys[i] == "}" ? lines[i] : key) << lines[i];
        }
        EXPECT_EQ(c.ssid, supplicant_value(lines[5].substr(5)));
        EXPECT_EQ(c.pwd, supplicant_value(lines[11].substr(4)));
        stop_daemons();
    }

    // Fields a caller filled to the brim without a terminating NUL: read up
    // to their limits (32 and 63 bytes), never past them.
    T_WIFI_INFO brim;
    memset(&brim, 0, sizeof brim);
    memset(brim.ssid, 'S', sizeof brim.ssid);
    memset(brim.password, 'P', sizeof brim.password);
    brim.security_mode = WIFI_SECURITY_WPA;
    Outcome o = call([&brim] { return wifi_connect_ap(&brim); });
    ASSERT_EQ(0, o.rc) << o.out;
    std::string conf = read_file("/tmp/wpa_supplicant.conf");
    EXPECT_TRUE(has(conf, "\nssid=\"" + std::string(32, 'S') + "\"\n")) << conf;
    EXPECT_TRUE(has(conf, "\npsk=\"" + std::string(63, 'P') + "\"\n")) << conf;
    stop_daemons();

    for (const char *pwd : {"pass\nword-1", "pass\rword-2", "tab\tpass-3"}) {
        SCOPED_TRACE(pwd);
        unlink("/tmp/wpa_supplicant.conf");
        T_WIFI_INFO w = network("home", WIFI_SECURITY_WPA, pwd);
        o = call([&w] { return wifi_connect_ap(&w); });
        EXPECT_EQ(-1, o.rc);
        EXPECT_TRUE(has(o.out, "Error: generate_wpa_conf_file: the password holds a control character\n")) << o.out;
        EXPECT_EQ("", read_file("/tmp/wpa_supplicant.conf"));
        EXPECT_EQ("", read_file(args_file("wpa_supplicant")));
    }
}

// hostapd.conf: values with quotes, backslashes and the like at their full
// lengths stay on their own lines, raw; a control character in the name,
// the passphrase or the interface name, or a field without its NUL, is
// refused before anything is stopped or written.
TEST_F(Hostile, NamesAndPassphrasesNeverAddOrBreakAnAccessPointLine) {
    struct Case {
        std::string ssid, pwd;
    } accepted[] = {
        {"quo\"te'\\x5c#;", "pass\"word'\\\\=#"},
        {std::string(32, 'N'), std::string(63, 'p')},
    };
    for (const Case &c : accepted) {
        SCOPED_TRACE(c.ssid);
        T_WIFI_INFO ap = access_point(c.ssid.c_str(), c.pwd.c_str());
        Outcome o = call([&ap] { return softap_start(&ap); });
        ASSERT_EQ(0, o.rc) << o.out;
        std::vector<std::string> lines = lines_of(read_file("/tmp/hostapd.conf"));
        const std::vector<std::string> expected = {
            "interface=wlan0", "driver=nl80211", "ctrl_interface=/run/wifi_api/hostapd", "", "ssid=" + c.ssid,
            "channel=6", "ieee80211n=1", "hw_mode=g", "ignore_broadcast_ssid=0", "wpa=2", "rsn_pairwise=CCMP",
            "wpa_passphrase=" + c.pwd, ""};
        EXPECT_EQ(expected, lines);
        stop_daemons();
    }

    struct Refused {
        const char *what;
        std::function<void(T_WIFI_INFO *)> spoil;
    } refused[] = {
        {"newline in the name", [](T_WIFI_INFO *ap) { strcpy(ap->ssid, "devap\nchannel=14"); }},
        {"escape in the name", [](T_WIFI_INFO *ap) { strcpy(ap->ssid, "dev\x1b" "ap"); }},
        {"newline in the passphrase", [](T_WIFI_INFO *ap) { strcpy(ap->password, "ap-pass\nwpa=0"); }},
        {"name without its NUL", [](T_WIFI_INFO *ap) { memset(ap->ssid, 'N', sizeof ap->ssid); }},
        {"passphrase without its NUL", [](T_WIFI_INFO *ap) { memset(ap->password, 'p', sizeof ap->password); }},
        {"newline in the interface name", [](T_WIFI_INFO *) { strcpy(g_wifi_dev, "wlan0\nssid=x"); }},
    };
    unlink("/tmp/hostapd.conf");
    ASSERT_GT(testsupport::spawn_named(testsupport::standin("namedproc"), "wpa_supplicant"), 0);
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        T_WIFI_INFO ap = access_point("devap", "ap-passphrase-1");
        r.spoil(&ap);
        Outcome o = call([&ap] { return softap_start(&ap); });
        strcpy(g_wifi_dev, "wlan0");
        EXPECT_EQ(-1, o.rc);
        EXPECT_EQ("", read_file("/tmp/hostapd.conf"));
        EXPECT_EQ("", read_file(args_file("hostapd")));
        EXPECT_EQ(1u, testsupport::pids_named("wpa_supplicant").size()) << "the station was stopped";
    }
}

// ---- an interface name made of shell metacharacters ------------------------------------

// Through g_wifi_dev the name reaches every outside program as one argument
// (and the configuration files as one line), and no shell ever sees it:
// nothing it would run, run.
TEST_F(Hostile, ShellMetacharactersInTheInterfaceNameRunNothing) {
    for (const std::string name : {"w;>inj1", "w$(>inj2)", "w`>inj3`|&"}) {
        SCOPED_TRACE(name);
        radio(name);
        strcpy(g_wifi_dev, name.c_str());

        T_WIFI_INFO w = network("home", WIFI_SECURITY_WPA, "correct-horse");
        Outcome o = call([&w] { return wifi_connect_ap(&w); });
        EXPECT_EQ(0, o.rc) << o.out << o.err;
        const std::string supplicant = "wpa_supplicant -B -i " + name + " -Dnl80211 -c /tmp/wpa_supplicant.conf";
        EXPECT_TRUE(has(o.out, supplicant + "\n")) << o.out;
        EXPECT_EQ(supplicant + "\n", read_file(args_file("wpa_supplicant")));

        T_IP_INFO ip;
        call([&ip] { return wifi_dhcp_client_start(&ip); });
        EXPECT_EQ("udhcpc -i " + name + " -t 10\n", read_file(args_file("udhcpc")));

        T_WIFI_INFO ap = access_point("devap", "ap-passphrase-1");
        o = call([&ap] { return softap_start(&ap); });
        EXPECT_EQ(0, o.rc) << o.out << o.err;
        // hostapd runs on in the background; it notes its arguments as it starts.
        EXPECT_EQ("hostapd /tmp/hostapd.conf\n", wait_for_file(args_file("hostapd")));
        EXPECT_EQ("interface=" + name, lines_of(read_file("/tmp/hostapd.conf")).at(0));

        o = call([] { return softap_dhcp_server_start(address("192.168.60.1")); });
        EXPECT_EQ(0, o.rc) << o.out << o.err;
        EXPECT_EQ("ifconfig " + name + " 192.168.60.1\n", read_file(args_file("ifconfig")));
        EXPECT_EQ("dnsmasq -C /tmp/dnsmasq.conf\n", read_file(args_file("dnsmasq")));
        EXPECT_TRUE(has(read_file("/tmp/dnsmasq.conf"), "\ninterface=" + name + "\n"));

        for (const char *planted : {"/tmp/inj1", "/tmp/inj2", "/tmp/inj3", "/inj1", "/inj2", "/inj3"}) {
            EXPECT_NE(0, access(planted, F_OK)) << planted << " was created by a shell";
        }
        stop_daemons();
        strcpy(g_wifi_dev, "wlan0");
        sim::remove(name);
        testsupport::remove_link(name);
    }

    // A name that would be an option of the address command is refused
    // there, before the running server is stopped.
    strcpy(g_wifi_dev, "-wlan0");
    Outcome o = call([] { return softap_dhcp_server_start(address("192.168.60.1")); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_TRUE(has(o.out, "Error: softap_dhcp_server_start: the interface name is invalid\n")) << o.out;
    EXPECT_EQ("", read_file(args_file("ifconfig")));
}

// ---- secrets ---------------------------------------------------------------------------

// The passphrase or key of a join or an access point appears in no output
// of the call, successful or not, and in no program's command line (which
// every user of the device can read in /proc).
TEST_F(Hostile, NoSecretInAnyOutputOrCommandLine) {
    sim::Iface *w = sim::find("wlan0");
    ASSERT_NE(nullptr, w);
    struct Case {
        const char *what;
        T_WIFI_SECURITY mode;
        const char *secret;
        bool refuse_keys; // the driver refuses to store a WEP key
        int rc;
    } cases[] = {
        {"WPA", WIFI_SECURITY_WPA, "Sekr1t-Passphrase-42", false, 0},
        {"WPA, too short", WIFI_SECURITY_WPA, "Sekr1t", false, -1},
        {"WPA, control character", WIFI_SECURITY_WPA, "Sekr1t-\x01-Passphrase", false, -1},
        {"WEP text key", WIFI_SECURITY_WEP_PSK, "Sk3y!", false, 0},
        {"WEP hexadecimal key", WIFI_SECURITY_WEP_SHARED, "5ec2e7a90f", false, 0},
        {"WEP key the driver refuses", WIFI_SECURITY_WEP_PSK, "Sk3y?Sk3y?Sk3", true, -1},
        {"WEP key of a wrong length", WIFI_SECURITY_WEP_PSK, "Sk3y?S", false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refuse_keys) {
            w->refuse(SIOCSIWENCODE, EINVAL);
        }
        T_WIFI_INFO net = network("home", c.mode, c.secret);
        Outcome o = call([&net] { return wifi_connect_ap(&net); });
        w->accept(SIOCSIWENCODE);
        EXPECT_EQ(c.rc, o.rc) << o.out << o.err;
        EXPECT_FALSE(has(o.out + o.err, c.secret)) << o.out << o.err;
        EXPECT_FALSE(has(read_file(args_file("wpa_supplicant")), c.secret));
        stop_daemons();
    }

    T_WIFI_INFO ap = access_point("devap", "Ap-Sekr1t-Passphrase");
    Outcome o = call([&ap] { return softap_start(&ap); });
    EXPECT_EQ(0, o.rc) << o.out;
    EXPECT_FALSE(has(o.out + o.err, "Ap-Sekr1t-Passphrase"));
    EXPECT_FALSE(has(read_file(args_file("hostapd")), "Ap-Sekr1t-Passphrase"));
}

// The front end, given its secrets on standard input, shows them nowhere.
TEST_F(Hostile, NoSecretInTheFrontEndsOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string secret;
    } cases[] = {
        {{"connect", "home", "--psk", "-"}, "Sekr1t-Passphrase-42"},
        {{"connect", "home", "--wep", "-"}, "Sk3y!"},
        {{"ap", "start", "devap", "--psk", "-", "--channel", "6"}, "Ap-Sekr1t-Passphrase"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        testsupport::write_file("/tmp/wifictl.in", c.secret + "\n");
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int in = open("/tmp/wifictl.in", O_RDONLY);
            int out = open("/tmp/wifictl.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open("/tmp/wifictl.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<std::string> words = {"wifictl"};
            words.insert(words.end(), c.args.begin(), c.args.end());
            int rc = testsupport::call_main(wifictl_main, words);
            fflush(nullptr);
            _exit(rc);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::string out = read_file("/tmp/wifictl.out"), err = read_file("/tmp/wifictl.err");
        EXPECT_TRUE(WIFEXITED(status)) << err;
        EXPECT_FALSE(has(out + err, c.secret)) << out << err;
        for (const char *d : kDaemons) {
            EXPECT_FALSE(has(read_file(args_file(d)), c.secret)) << d;
        }
        stop_daemons();
    }
}

// ---- a slow machine ----------------------------------------------------------------------

// Right after its start a program may not be listed yet (until the kernel
// has set up its arguments, its command line reads empty): the access point
// start takes such a hostapd for one that is coming up, not for one that
// ended at once.
TEST_F(Hostile, AHostapdNotListedYetRightAfterItsStartIsNotTakenForEnded) {
    // A script named hostapd: the kernel starts its interpreter, which is
    // listed under its own name until it becomes the hostapd stand-in.
    ASSERT_EQ(0, sh("mkdir -p /tmp/late && printf '#!%s\\n' " + testsupport::standin("late_start") +
                    " >/tmp/late/hostapd && chmod 755 /tmp/late/hostapd"));
    const std::string path = getenv("PATH");
    setenv("PATH", ("/tmp/late:" + path).c_str(), 1);
    setenv("STANDIN_LATE_TARGET", testsupport::standin("hostapd").c_str(), 1);
    setenv("STANDIN_LATE_MS", "50", 1);
    sim::find("wlan0")->disassociate();

    T_WIFI_INFO ap = access_point("devap", "ap-passphrase-1");
    Outcome o = call([&ap] { return softap_start(&ap); });
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(0, o.rc) << o.out;
    EXPECT_FALSE(has(o.out, "hostapd ended right after its start")) << o.out;
    EXPECT_EQ("hostapd /tmp/hostapd.conf\n", wait_for_file(args_file("hostapd")));
    EXPECT_EQ(1u, testsupport::pids_named("hostapd").size());
}

// ---- the files the queries read, gone or unreadable --------------------------------------

enum class Kept { Copy, Unreadable, Missing };

struct Surroundings {
    Kept dev = Kept::Copy;         // /proc/net/dev
    Kept route = Kept::Copy;       // /proc/net/route
    Kept resolv = Kept::Copy;      // /etc/resolv.conf (missing: an empty /etc)
};

// Runs f in a child process whose /proc/net holds the two files as asked (a
// tmpfs over the child's own /proc/<pid>/net with copies of the real ones,
// a file of mode 0, or nothing), with resolv.conf as asked, and without the
// capabilities that let root read a file of mode 0; f's text comes back.
std::string in_surroundings(const Surroundings &s, const std::function<std::string()> &f) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        const std::string net = "/proc/" + std::to_string(getpid()) + "/net";
        const std::string dev = read_file("/proc/net/dev"), route = read_file("/proc/net/route");
        if (sh("mount -t tmpfs bare-net " + net) != 0) {
            _exit(2);
        }
        for (auto file : {std::make_pair("dev", std::make_pair(s.dev, dev)),
                          std::make_pair("route", std::make_pair(s.route, route))}) {
            const std::string path = net + "/" + file.first;
            if (file.second.first == Kept::Missing) {
                continue;
            }
            write_file(path, file.second.second);
            if (file.second.first == Kept::Unreadable) {
                chmod(path.c_str(), 0);
            }
        }
        if (s.resolv == Kept::Unreadable) {
            write_file("/tmp/resolv.unreadable", "nameserver 10.9.9.9\n");
            chmod("/tmp/resolv.unreadable", 0);
            sh("mount --bind /tmp/resolv.unreadable /etc/resolv.conf");
        } else if (s.resolv == Kept::Missing) {
            sh("mount -t tmpfs bare-etc /etc");
        }

        struct __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
        struct __user_cap_data_struct data[2];
        memset(data, 0, sizeof data);
        if (syscall(SYS_capget, &hdr, data) != 0) {
            _exit(3);
        }
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            data[0].effective &= ~(1u << cap);
        }
        if (syscall(SYS_capset, &hdr, data) != 0) {
            _exit(4);
        }
        std::string text = f();

        if (s.resolv != Kept::Copy) {
            sh(s.resolv == Kept::Missing ? "umount /etc" : "umount /etc/resolv.conf");
        }
        sh("umount " + net);
        write_file("/tmp/child.result", text);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed with status " + std::to_string(status);
    }
    return read_file("/tmp/child.result");
}

std::string text_of(unsigned int a) {
    struct in_addr in;
    in.s_addr = a;
    return inet_ntoa(in);
}

// The address query as text: result, the record's addresses and what the
// call printed.
std::string query() {
    T_IP_INFO ip;
    memset(&ip, 0x5a, sizeof ip);
    Outcome o = call([&] { return get_ip_info("wlan0", &ip); });
    return std::to_string(o.rc) + " " + text_of(ip.ip_addr) + " " + text_of(ip.netmask) + " " +
           text_of(ip.gateway) + " " + text_of(ip.primaryDNS) + " " + text_of(ip.backupDNS) + "\n" + o.out;
}

// Start-up as text: result, g_wifi_dev afterwards and what it printed.
std::string start_up() {
    strcpy(g_wifi_dev, "keep0");
    Outcome o = call(wifi_api_init);
    return std::to_string(o.rc) + " " + g_wifi_dev + "\n" + o.out;
}

// A route table, resolv.conf or device list that is missing or unreadable:
// the documented line (without a newline), that field 0 and the query still
// 0; without the device list, start-up finds no interface and leaves
// g_wifi_dev as it was, and the interface reader warns and falls back to
// the kernel's list of interfaces with an address.
TEST_F(Hostile, MissingOrUnreadableRouteTableResolvConfOrDeviceList) {
    ASSERT_EQ(0, sh("ip route add default via 192.168.50.1 dev wlan0"));
    ASSERT_TRUE(write_file("/tmp/resolv.conf", "nameserver 10.255.0.1\nnameserver 10.255.0.2\n"));
    ASSERT_EQ(0, sh("mount --bind /tmp/resolv.conf /etc/resolv.conf"));

    const std::string all = "0 192.168.50.18 255.255.255.0 192.168.50.1 10.255.0.1 10.255.0.2\n";
    const std::string no_route = "0 192.168.50.18 255.255.255.0 0.0.0.0 10.255.0.1 10.255.0.2\n";
    const std::string no_dns = "0 192.168.50.18 255.255.255.0 192.168.50.1 0.0.0.0 0.0.0.0\n";
    const std::string warning = "Warning: cannot open /proc/net/dev. Limited output.";
    struct Case {
        const char *what;
        Surroundings s;
        std::string query, start_up;
    } cases[] = {
        {"everything there", {}, all, "0 wlan0\ninit_wifi_api\nFound Wi-Fi device: wlan0\n"},
        {"route table missing", {Kept::Copy, Kept::Missing, Kept::Copy},
         no_route + "[WiFi]Error: cannot open /proc/net/route", ""},
        {"route table unreadable", {Kept::Copy, Kept::Unreadable, Kept::Copy},
         no_route + "[WiFi]Error: cannot open /proc/net/route", ""},
        {"resolv.conf missing", {Kept::Copy, Kept::Copy, Kept::Missing},
         no_dns + "[WiFi] Error: cannot open /etc/resolv.conf", ""},
        {"resolv.conf unreadable", {Kept::Copy, Kept::Copy, Kept::Unreadable},
         no_dns + "[WiFi] Error: cannot open /etc/resolv.conf", ""},
        {"device list missing", {Kept::Missing, Kept::Copy, Kept::Copy}, all + warning,
         "-1 keep0\ninit_wifi_api\nError: not found wifi dev\n"},
        {"device list unreadable", {Kept::Unreadable, Kept::Copy, Kept::Copy}, all + warning,
         "-1 keep0\ninit_wifi_api\nError: not found wifi dev\n"},
        {"nothing there", {Kept::Missing, Kept::Missing, Kept::Missing},
         "0 192.168.50.18 255.255.255.0 0.0.0.0 0.0.0.0 0.0.0.0\n" + warning +
             "[WiFi]Error: cannot open /proc/net/route[WiFi] Error: cannot open /etc/resolv.conf",
         "-1 keep0\ninit_wifi_api\nError: not found wifi dev\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.query, in_surroundings(c.s, query));
        if (!c.start_up.empty()) {
            EXPECT_EQ(c.start_up, in_surroundings(c.s, start_up));
        }
    }
    sh("umount /etc/resolv.conf");
}

} // namespace
