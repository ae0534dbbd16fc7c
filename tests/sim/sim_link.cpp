// SPDX-License-Identifier: GPL-2.0-or-later
// Association model of the simulated driver: the supplicant path (a running
// wpa_supplicant whose configuration matches an access point of the
// scenario), the ESSID path (ESSID, keys and key mode set through the
// requests), access point mode (a running hostapd), and the delays.
#include "sim/sim_internal.h"
#include "support/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

namespace sim {
namespace detail {

namespace {

struct Proc {
    int pid;
    std::vector<std::string> argv;
    double age;   // seconds since the process started
};

std::string read_small_file(const std::string &path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && out.size() < 65536) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

double boot_seconds() {
    timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Seconds since the process started (from /proc/<pid>/stat), -1 when gone
// or a zombie.
double process_age(const std::string &dir) {
    std::string stat = read_small_file(dir + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) {
        return -1;
    }
    std::istringstream in(stat.substr(paren + 2));
    std::string state;
    in >> state;
    if (state == "Z" || state == "X") {
        return -1;
    }
    std::string field;
    for (int i = 4; i <= 21 && in >> field; i++) {   // fields 4..21, then starttime (22)
    }
    unsigned long long start = 0;
    if (!(in >> start)) {
        return -1;
    }
    return boot_seconds() - static_cast<double>(start) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processes whose command (argv[0] without its directory) is `name`.
std::vector<Proc> processes_named(const char *name) {
    std::vector<Proc> out;
    DIR *d = opendir("/proc");
    if (d == nullptr) {
        return out;
    }
    while (dirent *e = readdir(d)) {
        char *end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid()) {
            continue;
        }
        std::string dir = std::string("/proc/") + e->d_name;
        std::string cmdline = read_small_file(dir + "/cmdline");
        if (cmdline.empty()) {
            continue;
        }
        Proc p{static_cast<int>(pid), {}, 0};
        size_t start = 0;
        while (start < cmdline.size()) {
            size_t nul = cmdline.find('\0', start);
            if (nul == std::string::npos) {
                nul = cmdline.size();
            }
            p.argv.push_back(cmdline.substr(start, nul - start));
            start = nul + 1;
        }
        std::string base = p.argv[0].substr(p.argv[0].rfind('/') + 1);
        if (base != name) {
            continue;
        }
        p.age = process_age(dir);
        if (p.age >= 0) {
            out.push_back(p);
        }
    }
    closedir(d);
    return out;
}

// The value of option -X ("-X value" or "-Xvalue"), "" when absent.
std::string option(const std::vector<std::string> &argv, char opt) {
    for (size_t i = 1; i < argv.size(); i++) {
        const std::string &a = argv[i];
        if (a.size() >= 2 && a[0] == '-' && a[1] == opt) {
            if (a.size() > 2) {
                return a.substr(2);
            }
            if (i + 1 < argv.size()) {
                return argv[i + 1];
            }
        }
    }
    return std::string();
}

struct Network {
    std::string ssid;
    bool has_ssid = false;
    bool scan_ssid = false;
    std::vector<std::string> key_mgmt = {"WPA-PSK", "WPA-EAP"};   // the supplicant's default
    int ieee80211w = 0;           // management frame protection: 0 off (the default), 1 optional, 2 required
    std::string psk;
    bool has_psk = false;

    bool offers(const char *word) const {
        for (const std::string &k : key_mgmt) {
            if (k == word) {
                return true;
            }
        }
        return false;
    }
};

// The words of a value separated by blanks ("WPA-PSK SAE").
std::vector<std::string> words(const std::string &value) {
    std::vector<std::string> out;
    std::istringstream in(value);
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

// A value of the supplicant's configuration: "quoted" (up to the last quote)
// or hexadecimal bytes.
bool config_string(const std::string &value, std::string *out) {
    if (!value.empty() && value[0] == '"') {
        size_t last = value.rfind('"');
        if (last == 0) {
            return false;
        }
        *out = value.substr(1, last - 1);
        return true;
    }
    if (value.size() % 2 != 0) {
        return false;
    }
    std::string bytes;
    for (size_t i = 0; i < value.size(); i += 2) {
        char *end = nullptr;
        std::string two = value.substr(i, 2);
        long v = strtol(two.c_str(), &end, 16);
        if (*end != '\0') {
            return false;
        }
        bytes.push_back(static_cast<char>(v));
    }
    *out = bytes;
    return true;
}

std::vector<Network> parse_supplicant_config(const std::string &text) {
    std::vector<Network> nets;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    Network cur;
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') {
            continue;
        }
        line = line.substr(b);
        if (!inside) {
            if (line.rfind("network={", 0) == 0) {
                inside = true;
                cur = Network();
            }
            continue;
        }
        if (line[0] == '}') {
            nets.push_back(cur);
            inside = false;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "ssid") {
            cur.has_ssid = config_string(value, &cur.ssid);
        } else if (key == "scan_ssid") {
            cur.scan_ssid = value == "1";
        } else if (key == "key_mgmt") {
            cur.key_mgmt = words(value);
        } else if (key == "ieee80211w") {
            cur.ieee80211w = atoi(value.c_str());
        } else if (key == "psk") {
            cur.has_psk = !value.empty() && value[0] == '"' && config_string(value, &cur.psk);
        }
    }
    return nets;
}

// What an access point of a security takes: PSK, SAE, and its management
// frame protection (0 none, 1 capable, 2 required).
struct ApKeyMgmt {
    bool psk;
    bool sae;
    int mfp;
    const char *eap = nullptr; // the 802.1X key management word it takes
};

ApKeyMgmt ap_key_mgmt(Security s) {
    switch (s) {
    case Security::WpaPsk:
    case Security::Wpa2Psk:
    case Security::WpaWpa2Psk:
        return {true, false, 0};
    case Security::Wpa3Sae:
        return {false, true, 2};
    case Security::Wpa2Wpa3:
        return {true, true, 1};
    case Security::Wpa2Eap:
        return {false, false, 0, "WPA-EAP"};
    case Security::Wpa3Eap:
        return {false, false, 2, "WPA-EAP-SHA256"};
    default:
        return {false, false, 0};
    }
}

// The key management a network block joins an access point with, as the
// supplicant chooses it: SAE before PSK where both sides offer both; SAE
// needs protected management frames on the station (1 or 2); a station
// that requires them (2) joins no access point without them, and an access
// point that requires them takes no station without them. nullptr when
// nothing fits.
const char *chosen_key_mgmt(const Network &n, const AccessPoint &ap) {
    ApKeyMgmt a = ap_key_mgmt(ap.security);
    if (n.ieee80211w >= 2 && a.mfp == 0) {
        return nullptr;
    }
    if (a.mfp >= 2 && n.ieee80211w == 0) {
        return nullptr;
    }
    if (a.sae && n.offers("SAE") && n.ieee80211w >= 1) {
        return "SAE";
    }
    if (a.psk && n.offers("WPA-PSK")) {
        return "WPA-PSK";
    }
    if (a.eap != nullptr && n.offers(a.eap)) {
        return a.eap;
    }
    return nullptr;
}

// An ESSID stored through SIOCSIWESSID (flags on, station mode): cfg80211
// keeps it and connects to it again at every interface up, in competition
// with a supplicant (measured: after a WEP join to a network not in range,
// every WPA2 join through the supplicant failed, and a scan did not show
// the WPA2 network either). While one is stored the supplicant path never
// associates.
bool essid_stored(const Iface &w) {
    return !w.essid.empty() && w.essid_flags != 0 && (w.mode == IW_MODE_INFRA || w.mode == IW_MODE_AUTO);
}

// The AP and link of a supplicant configuration: nullptr when nothing
// matches; *running false while a wrong passphrase keeps failing. A wrong
// passphrase with PSK associates again and again while the handshake fails;
// with SAE the access point rejects the authentication, so there is never
// an address. w.joined_key_mgmt tells what a running link joined with.
const AccessPoint *supplicant_link(Iface &w, const Proc &p, bool *running) {
    if (essid_stored(w)) {
        return nullptr;
    }
    // The stand-in's list as its control socket changed it, when it keeps
    // one: the delays count from the last change.
    std::string live = "/tmp/standin-wpa_supplicant." + std::to_string(p.pid) + ".networks";
    struct stat lst;
    double age = p.age;
    std::vector<Network> nets;
    if (stat(live.c_str(), &lst) == 0) {
        nets = parse_supplicant_config(read_small_file(live));
        timespec now_ts;
        clock_gettime(CLOCK_REALTIME, &now_ts);
        double since = static_cast<double>(now_ts.tv_sec - lst.st_mtim.tv_sec) +
                       static_cast<double>(now_ts.tv_nsec - lst.st_mtim.tv_nsec) / 1e9;
        age = since < age ? since : age;
    } else {
        nets = parse_supplicant_config(read_small_file(option(p.argv, 'c')));
    }
    for (const Network &n : nets) {
        if (!n.has_ssid) {
            continue;
        }
        for (const AccessPoint &ap : w.aps) {
            if (ap.essid != n.ssid || (ap.hidden && !n.scan_ssid)) {
                continue;
            }
            if (n.offers("NONE") && ap.security == Security::Open) {
                if (age >= w.assoc_delay + ap.assoc_delay) {
                    *running = true;
                    w.joined_key_mgmt = "NONE";
                    return &ap;
                }
                return nullptr;
            }
            const char *akm = chosen_key_mgmt(n, ap);
            const bool eap = akm != nullptr && ap_key_mgmt(ap.security).eap != nullptr;
            if (akm == nullptr || (!n.has_psk && !eap)) {
                continue;
            }
            double t = age - (w.assoc_delay + ap.assoc_delay);
            if (t < 0) {
                return nullptr;
            }
            if (eap) {
                *running = true;
                w.joined_key_mgmt = akm;
                return &ap;
            }
            if (n.psk == ap.passphrase) {
                *running = true;
                w.joined_key_mgmt = akm;
                return &ap;
            }
            if (strcmp(akm, "SAE") == 0) {
                return nullptr; // authentication rejected: no association
            }
            // Wrong passphrase: associated during the 4-way handshake's
            // retries, then the network is disabled for a while, again and
            // again; never RUNNING.
            double cycle = w.wrong_psk_on + w.wrong_psk_off;
            return (cycle <= 0 || fmod(t, cycle) < w.wrong_psk_on) ? &ap : nullptr;
        }
    }
    return nullptr;
}

bool bssid_wanted(const Iface &w, const AccessPoint &ap) {
    const unsigned char *a = reinterpret_cast<const unsigned char *>(w.ap_addr.sa_data);
    bool zero = true, bcast = true;
    for (int i = 0; i < 6; i++) {
        zero = zero && a[i] == 0;
        bcast = bcast && a[i] == 0xff;
    }
    if (zero || bcast || (a[0] == 0x44 && a[1] == 0x44 && a[2] == 0x44)) {   // off / any / iwconfig's "auto"
        return true;
    }
    unsigned b[6] = {};
    sscanf(ap.bssid.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (int i = 0; i < 6; i++) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The ESSID path: the driver joins the AP named by the ESSID when the keys fit.
const AccessPoint *essid_link(Iface &w) {
    if (w.essid.empty() || w.essid_flags == 0 || (w.mode != IW_MODE_INFRA && w.mode != IW_MODE_AUTO)) {
        return nullptr;
    }
    int idx = w.key_index < 0 ? 0 : w.key_index;
    const std::string &key = w.keys[static_cast<size_t>(idx)];
    for (const AccessPoint &ap : w.aps) {
        if (ap.essid != w.essid || !bssid_wanted(w, ap)) {
            continue;
        }
        bool ok = false;
        if (ap.security == Security::Open) {
            ok = key.empty();
        } else if (ap.security == Security::Wep) {
            // cfg80211 takes only the key from SIOCSIWENCODE: the open or
            // restricted word does not choose the authentication, which the
            // kernel negotiates (open system first, then shared key). So a
            // shared-key AP needs the right key in either key mode, and an
            // open-system AP associates with any key (only traffic fails).
            if (key.empty()) {
                ok = false;
            } else if (ap.shared_key) {
                ok = key == ap.wep_key;
            } else {
                ok = true;
            }
        }
        if (!ok) {
            continue;
        }
        if (now() - w.essid_path_since < w.assoc_delay + ap.assoc_delay) {
            return nullptr;
        }
        return &ap;
    }
    return nullptr;
}

// Whether the process has its SIGTERM handler in place (SigCgt of
// /proc/<pid>/status): the sign that a hostapd has come up. A hostapd that
// exits during its start-up never gets there.
bool catches_term(int pid) {
    std::string status = read_small_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:");
    if (at == std::string::npos) {
        return false;
    }
    unsigned long long mask = strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask & (1ull << (SIGTERM - 1))) != 0;
}

} // namespace

bool iface_up(const std::string &ifname) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq ifr{};
    strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    bool up = real_ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP) != 0;
    close(fd);
    return up;
}

bool hostapd_runs(const std::string &ifname, double up_delay) {
    for (const Proc &p : processes_named("hostapd")) {
        if (p.age < up_delay || !catches_term(p.pid)) {
            continue;
        }
        for (size_t i = p.argv.size(); i-- > 1;) {
            if (p.argv[i].empty() || p.argv[i][0] == '-') {
                continue;
            }
            std::istringstream in(read_small_file(p.argv[i]));
            std::string line;
            while (std::getline(in, line)) {
                if (line == "interface=" + ifname) {
                    return true;
                }
            }
            break;
        }
    }
    return false;
}

void forget_link_state() {}

void interface_came_up(Iface &w) {
    w.essid_path_since = now();
    if (essid_stored(w)) {
        w.essid_rejoins++;   // cfg80211 connects to a stored ESSID at every up
    }
}

void interface_going_down(Iface &w) {
    if (w.forced) {
        return;
    }
    for (const Proc &p : processes_named("wpa_supplicant")) {
        if (option(p.argv, 'i') == w.name) {
            return;
        }
    }
    // A connection made through the ESSID ends with the interface going
    // down, and cfg80211 then forgets that ESSID; one whose join never
    // succeeded stays stored.
    if (iface_up(w.name) && essid_link(w) != nullptr) {
        w.essid.clear();
        w.essid_flags = 0;
    }
}

const AccessPoint *link_ap(Iface &w, bool *running) {
    *running = false;
    w.joined_key_mgmt.clear();
    if (w.forced) {
        *running = true;
        return &w.forced_ap;
    }
    if (!iface_up(w.name)) {
        return nullptr;
    }
    for (const Proc &p : processes_named("wpa_supplicant")) {
        if (option(p.argv, 'i') == w.name) {
            return supplicant_link(w, p, running);
        }
    }
    const AccessPoint *ap = essid_link(w);
    *running = ap != nullptr;
    return ap;
}

} // namespace detail
} // namespace sim
