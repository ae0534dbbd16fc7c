// SPDX-License-Identifier: GPL-2.0-or-later
// Station mode: link status, WPA and WEP association, connect, disconnect.
#include "radio.h"

#include <ctype.h>
#include <limits.h>
#include <net/if.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>

namespace {

// The form of a WEP key: hexadecimal digits, or characters passed on with
// the "s:" prefix.
enum WEP_MODE { WEP_HEX = 0, WEP_ASCII = 1 };

constexpr const char kWpaConfPath[] = "/tmp/wpa_supplicant.conf";

// The bounded length of a fixed, normally NUL-terminated record field: a
// field that a caller filled without its NUL is read only up to its limit.
template <size_t N>
size_t field_len(const char (&field)[N]) {
    return strnlen(field, N - 1);
}

} // namespace

// Set to 1 by the SIGALRM handler of the association waits, cleared before
// each wait; read afresh on every pass of the waiting loops.
static volatile sig_atomic_t wpa_timeout = 0;

// ---- signal conversion (shared with the scan decoder) --------------------

// Turns the driver's link quality into dBm values and 0-4 bars. Nothing is
// reported without range data, or while the values are on the driver's
// relative scale (no dBm flag and a level not above the relative maximum).
// The bars follow the signal alone: they are computed whenever the level is
// valid, also when the noise is marked invalid (real drivers report the
// level in dBm with the noise invalid).
void iw_abstract_stats(struct link_stats *plink, const iwqual *qual, const iwrange *range,
                       int has_range) {
    memset(plink, 0, sizeof *plink);
    if (has_range == 0) {
        return;
    }
    const bool dbm = (qual->updated & IW_QUAL_DBM) != 0;
    if (!dbm && qual->level == 0) {
        return;
    }
    if (!dbm && qual->level <= range->max_qual.level) {
        return;
    }
    const bool level_valid = (qual->updated & IW_QUAL_LEVEL_INVALID) == 0;
    if (level_valid) {
        plink->signal = static_cast<int>(qual->level) - 256;
    }
    if ((qual->updated & IW_QUAL_NOISE_INVALID) == 0) {
        plink->noise = static_cast<int>(qual->noise) - 256;
    }
    if (level_valid) {
        plink->level = signal_bars(plink->signal);
    }
}

int signal_bars(int dbm) {
    if (dbm >= -55) {
        return 4;
    }
    if (dbm >= -70) {
        return 3;
    }
    if (dbm >= -85) {
        return 2;
    }
    return 1;
}

// ---- link status ------------------------------------------------------------

int wifi_get_status(T_WIFI_INFO *wifi) {
    memset(wifi, 0, sizeof *wifi);
    IfName ifn;
    return radio().link_status(ifn.name, wifi);
}

int wifi_check_associated() {
    T_WIFI_INFO status;
    if (wifi_get_status(&status) != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: wifi_status fail\n", "wifi_check_associated");
        return 0;
    }
    return status.isConnect != 0 ? 1 : 0;
}

// ---- WPA association --------------------------------------------------------

namespace {

// A configuration text built in a fixed buffer; false once it would not fit.
class ConfText {
public:
    bool add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!ok_) {
            return false;
        }
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(buf_.data() + len_, buf_.size() - len_, fmt, ap);
        va_end(ap);
        if (n < 0 || static_cast<size_t>(n) >= buf_.size() - len_) {
            ok_ = false;
            return false;
        }
        len_ += static_cast<size_t>(n);
        return true;
    }
    bool ok() const { return ok_; }
    const char *data() const { return buf_.data(); }
    size_t size() const { return len_; }
    // The text may hold a passphrase: wiped once it has been copied.
    void clear() { explicit_bzero(buf_.data(), buf_.size()); }

private:
    std::array<char, 512> buf_{};
    size_t len_ = 0;
    bool ok_ = true;
};

bool has_control_char(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (static_cast<unsigned char>(s[i]) < 0x20) {
            return true;
        }
    }
    return false;
}

} // namespace

bool interface_flags(const char *ifname, short *flags) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.ok()) {
        return false;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    if (ioctl(fd.get(), SIOCGIFFLAGS, &ifr) < 0) {
        return false;
    }
    *flags = ifr.ifr_flags;
    return true;
}

// The interface's IFF_RUNNING flag. On real radios a station has it once the
// WPA handshake has completed (the access point address alone shows up for
// every association attempt, the failing ones too), an access point once
// hostapd has set it up.
bool interface_running(const char *ifname) {
    short flags = 0;
    return interface_flags(ifname, &flags) && (flags & IFF_RUNNING) != 0;
}

const char *passphrase_mode_name(T_WIFI_SECURITY mode) {
    switch (mode) {
    case WIFI_SECURITY_WPA:
        return "WPA/WPA2";
    case WIFI_SECURITY_WPA3:
        return "WPA3";
    case WIFI_SECURITY_WPA2_WPA3:
        return "WPA2/WPA3";
    default:
        return nullptr;
    }
}

bool passphrase_long_enough(const T_WIFI_INFO *ap, const char *caller) {
    const char *name = passphrase_mode_name(ap->security_mode);
    if (name == nullptr) {
        return true;
    }
    const size_t pwd_len = field_len(ap->password);
    if (pwd_len < 8) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: password length(%d) < 8. the password is too short for %s.\n", caller,
               static_cast<int>(pwd_len), name);
        return false;
    }
    return true;
}

bool SupNetwork::add(const char *key, const char *fmt, ...) {
    if (field_count >= static_cast<int>(sizeof fields / sizeof fields[0])) {
        return false;
    }
    NetField &f = fields[field_count];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(f.value, sizeof f.value, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof f.value) {
        explicit_bzero(f.value, sizeof f.value);
        return false;
    }
    f.key = key;
    field_count++;
    return true;
}

void SupNetwork::wipe() {
    for (NetField &f : fields) {
        explicit_bzero(f.value, sizeof f.value);
    }
}

int wpa_network_fields(const T_WIFI_INFO *wi, SupNetwork *net, const char *caller) {
    const bool passphrase = passphrase_mode_name(wi->security_mode) != nullptr;
    const size_t ssid_len = field_len(wi->ssid);
    const size_t pwd_len = field_len(wi->password);
    if (passphrase && has_control_char(wi->password, pwd_len)) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the password holds a control character\n", caller);
        return -1;
    }
    *net = SupNetwork();
    memcpy(net->ssid, wi->ssid, ssid_len);
    net->ssid[ssid_len] = '\0';
    net->ssid_len = ssid_len;
    bool ok = true;
    if (has_control_char(wi->ssid, ssid_len)) {
        char hex[65];
        for (size_t i = 0; i < ssid_len; i++) {
            snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned char>(wi->ssid[i]));
        }
        hex[2 * ssid_len] = '\0';
        ok = net->add("ssid", "%s", hex);
    } else {
        ok = net->add("ssid", "\"%.*s\"", static_cast<int>(ssid_len), wi->ssid);
    }
    ok = ok && net->add("scan_ssid", "1");
    switch (wi->security_mode) {
    case WIFI_SECURITY_WPA:
        ok = ok && net->add("proto", "WPA RSN") && net->add("key_mgmt", "WPA-PSK") &&
             net->add("pairwise", "TKIP CCMP") && net->add("group", "TKIP CCMP");
        break;
    case WIFI_SECURITY_WPA3:
        // SAE always protects management frames: required, so that the
        // station never joins without them.
        ok = ok && net->add("key_mgmt", "SAE") && net->add("ieee80211w", "2");
        net->pmf_required = true;
        break;
    case WIFI_SECURITY_WPA2_WPA3:
        // The supplicant prefers SAE where the network offers it and uses
        // PSK otherwise; protected management frames where the network can.
        ok = ok && net->add("key_mgmt", "WPA-PSK SAE") && net->add("ieee80211w", "1");
        break;
    default:
        ok = ok && net->add("key_mgmt", "NONE");
        break;
    }
    if (passphrase) {
        ok = ok && net->add("psk", "\"%.*s\"", static_cast<int>(pwd_len), wi->password);
    }
    if (!ok) {
        net->wipe();
        return -2;
    }
    return 0;
}

bool passphrase_printable(const T_WIFI_INFO *ap, const char *caller) {
    if (passphrase_mode_name(ap->security_mode) == nullptr) {
        return true;
    }
    const size_t n = field_len(ap->password);
    if (has_control_char(ap->password, n)) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the password holds a control character\n", caller);
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if (static_cast<unsigned char>(ap->password[i]) > 126) {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the password holds a character that is not printable ASCII\n",
                       caller);
            return false;
        }
    }
    return true;
}

int wpa_network_block(const T_WIFI_INFO *wi, char *buf, size_t size, const char *caller) {
    SupNetwork net;
    int rc = wpa_network_fields(wi, &net, caller);
    if (rc != 0) {
        return rc;
    }
    ConfText text;
    text.add("network={\n");
    for (int i = 0; i < net.field_count; i++) {
        text.add("%s=%s\n", net.fields[i].key, net.fields[i].value);
    }
    text.add("}\n");
    net.wipe();

    rc = -2;
    if (text.ok() && text.size() < size) {
        memcpy(buf, text.data(), text.size() + 1);
        rc = static_cast<int>(text.size());
    }
    text.clear();
    return rc;
}

// Writes the supplicant's configuration for the network of wi at path: a
// control interface line when ctrl_dir is given, the settings, the network
// block (wpa_network_block) and an empty line. The file holds the
// passphrase and is created for its owner only (the shared writer).
int write_supplicant_conf(const T_WIFI_INFO *wi, const char *path, const char *ctrl_dir) {
    static const char kHead[] = "\nupdate_config=1\nap_scan=1\n\n";
    std::array<char, 512> text{};
    size_t len = 0;
    if (ctrl_dir != nullptr) {
        int n = snprintf(text.data(), text.size(), "ctrl_interface=%s\n", ctrl_dir);
        if (n < 0 || static_cast<size_t>(n) >= text.size() / 2) {
            log_printf(WIFI_LOG_ERROR, stdout, "%s: create %s error\n", "generate_wpa_conf_file", path);
            return -1;
        }
        len = static_cast<size_t>(n);
    }
    memcpy(text.data() + len, kHead, sizeof kHead - 1);
    len += sizeof kHead - 1;
    int block = wpa_network_block(wi, text.data() + len, text.size() - len, "generate_wpa_conf_file");
    if (block == -1) {
        return -1; // refused, and said so
    }
    int rc = -1;
    if (block >= 0 && len + static_cast<size_t>(block) + 1 < text.size()) {
        len += static_cast<size_t>(block);
        text[len++] = '\n';
        rc = write_config_file(path, text.data(), len);
    }
    explicit_bzero(text.data(), text.size());
    if (rc != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: create %s error\n", "generate_wpa_conf_file", path);
        return -1;
    }
    return 0;
}

// The SIGALRM handler of the association waits: one unbuffered write, then
// the flag. Nothing else is safe here.
static void handler(int) {
    static const char msg[] = "[WiFi API] time out!!!\n";
    ssize_t r = write(STDOUT_FILENO, msg, sizeof msg - 1);
    (void)r;
    wpa_timeout = 1;
}

// Arms the association wait: the flag cleared, the handler installed for
// SIGALRM (it stays installed), the alarm set.
static void arm_timeout(unsigned int seconds) {
    // Lines printed so far come out before the handler's own unbuffered one.
    fflush(stdout);
    wpa_timeout = 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(seconds);
}

// "wpa_supplicant -B -i <g_wifi_dev> -Dnl80211 -c <conf_path>", started
// without a shell after the "start wpa connect..." line of func, waited for
// up to kSupplicantStartWait seconds: run_program's result.
int start_supplicant(const char *func, const char *conf_path, bool wait) {
    log_printf(WIFI_LOG_INFO, stdout, "[WiFi API]%s: start wpa connect...\n", func);

    IfName ifn;
    char shown[120];
    snprintf(shown, sizeof shown, "wpa_supplicant -B -i %s -Dnl80211 -c %s", ifn.name, conf_path);
    char prog[] = "wpa_supplicant";
    char daemon[] = "-B";
    char iface[] = "-i";
    char driver[] = "-Dnl80211";
    char conf[] = "-c";
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s", conf_path);
    char *const argv[] = {prog, daemon, iface, ifn.name, driver, conf, path, nullptr};
    return run_program(shown, argv, wait, kSupplicantStartWait);
}

// Starts the supplicant on the file written before and waits up to 13 s
// for the station to associate and complete the handshake.
//
// With sae (WPA3 and WPA2/WPA3) a supplicant that exits with a non-zero
// status has not started: "wpa_supplicant -B" reads its file and sets up the
// interface before it puts itself in the background, and exits with 255 at
// a file it cannot parse ("Line N: invalid key_mgmt 'SAE'" from one built
// without SAE) or an interface it cannot drive. That is -1 at once, with a
// line saying so, instead of a 13 s wait for a link that cannot come. The
// other modes keep their wait whatever the status.
static int wpa_encryption(bool sae) {
    IfName ifn;
    // It puts itself in the background; only the association is looked at,
    // unless it did not return at all (then it has been stopped).
    int status = start_supplicant("wpa_encryption", kWpaConfPath);
    if (status == kProgramGaveUp) {
        log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: wpa connected fail\n", "wpa_encryption");
        return -1;
    }
    if (sae && status != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: wpa_supplicant did not start (exit status %d): its own lines above tell why; "
               "one built without SAE refuses key_mgmt=SAE (invalid key_mgmt 'SAE'), and WPA3 needs SAE\n",
               "wpa_encryption", status);
        log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: wpa connected fail\n", "wpa_encryption");
        return -1;
    }

    arm_timeout(13);
    for (;;) {
        T_WIFI_INFO status;
        if (wifi_get_status(&status) != 0) {
            log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: get wifi status fail\n", "wpa_encryption");
            alarm(0);
            return -1;
        }
        // The address alone also shows for a failing handshake (a wrong
        // passphrase): success needs the interface running too.
        if (status.isConnect != 0 && interface_running(ifn.name)) {
            alarm(0);
            log_printf(WIFI_LOG_INFO, stdout, "[WiFi API]%s: wpa connected success\n", "wpa_encryption");
            return 0;
        }
        if (wpa_timeout == 1) {
            wpa_supplicant_stop();
            log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: wpa connected fail\n", "wpa_encryption");
            return -1;
        }
        sleep(1);
    }
}

// ---- disconnect -------------------------------------------------------------

// The ESSID road stores its name (and WEP keys) in the driver, and cfg80211
// joins a stored ESSID again at every interface up, in competition with any
// supplicant started later: the backend's clearing undoes it.
void clear_essid_road() {
    if (radio().clear_join != nullptr) {
        IfName ifn;
        radio().clear_join(ifn.name);
    }
}

void disconnect_begin() {
    wpa_supplicant_stop();
    clear_essid_road();
    ifconfig_down();
}

int wifi_disconnect() {
    disconnect_begin();
    pause_full(1, 0);
    return ifconfig_up();
}

// ---- WEP association --------------------------------------------------------

// The form of a WEP key (lower-cased in place): 10 or 26 hexadecimal digits,
// or 5 or 13 characters. 0, or -2 (a digit that is not hexadecimal) or -3
// (the length), with the line saying so.
static int wep_key_form(char *key, size_t key_len, WEP_MODE *form) {
    if (key_len == 10 || key_len == 26) {
        for (size_t i = 0; i < key_len; i++) {
            key[i] = static_cast<char>(tolower(static_cast<unsigned char>(key[i])));
            if (!((key[i] >= '0' && key[i] <= '9') || (key[i] >= 'a' && key[i] <= 'f'))) {
                log_puts(WIFI_LOG_ERROR, "[WiFi]Error: HEX characters is invalid.(HEX is 0-9, a-f, A-F)");
                return -2;
            }
        }
        *form = WEP_HEX;
    } else if (key_len == 5 || key_len == 13) {
        *form = WEP_ASCII;
    } else {
        log_puts(WIFI_LOG_ERROR, "[WiFi]Error: Key Length error");
        return -3;
    }
    return 0;
}

int wep_key_check(const T_WIFI_INFO *ap) {
    char key[64];
    const size_t key_len = field_len(ap->password);
    memcpy(key, ap->password, key_len);
    key[key_len] = '\0';
    WEP_MODE form;
    return wep_key_form(key, key_len, &form);
}

// Checks the WEP key of ap and stores it in the four key slots with the
// authentication mode of ap's security mode. 0, or -1 (mode, store), -2
// (hexadecimal digit), -3 (length). Nothing reaches the driver before the
// checks are passed.
static int wep_encryption(const T_WIFI_INFO *ap, EssidJoin *join) {
    char key[64];
    const size_t key_len = field_len(ap->password);
    memcpy(key, ap->password, key_len);
    key[key_len] = '\0';

    const char *mode_word;
    if (ap->security_mode == WIFI_SECURITY_WEP_PSK) {
        mode_word = "open";
    } else if (ap->security_mode == WIFI_SECURITY_WEP_SHARED) {
        mode_word = "restricted";
    } else {
        log_puts(WIFI_LOG_ERROR, "[WiFi]Error: WEP auth error!");
        return -1;
    }

    WEP_MODE form;
    int checked = wep_key_form(key, key_len, &form);
    if (checked != 0) {
        return checked;
    }

    // The longest, 26 digits or "s:" and 13 characters, fits with its NUL.
    char *key_text = join->key_text;
    size_t t = 0;
    if (form == WEP_ASCII) {
        key_text[t++] = 's';
        key_text[t++] = ':';
    }
    memcpy(key_text + t, key, key_len);
    key_text[t + key_len] = '\0';

    join->wep = true;
    join->mode_word = mode_word;
    if (form == WEP_ASCII) {
        memcpy(join->key, key, key_len);
        join->key_len = key_len;
    } else {
        for (size_t i = 0; i < key_len / 2; i++) {
            join->key[i] = static_cast<unsigned char>(hex_digit(key[2 * i]) * 16 + hex_digit(key[2 * i + 1]));
        }
        join->key_len = key_len / 2;
    }

    IfName ifn;
    if (radio().store_wep_keys(ifn.name, *join) < 0) {
        log_puts(WIFI_LOG_ERROR, "[WiFi]Error: store WEP key fail!");
        return -1;
    }
    log_puts(WIFI_LOG_INFO, "[WiFi] WEP successful...");
    return 0;
}

// ---- connect ----------------------------------------------------------------

// The ESSID command's word for a network name: every backslash written as
// the escape \x5c, so that the command's unescaping gives the name back
// byte for byte. 32 backslashes become 128 characters, which the command
// accepts.
static void essid_word(char (&out)[129], const char *ssid, size_t len) {
    size_t o = 0;
    for (size_t i = 0; i < len; i++) {
        if (ssid[i] == '\\') {
            memcpy(out + o, "\\x5c", 4);
            o += 4;
        } else {
            out[o++] = ssid[i];
        }
    }
    out[o] = '\0';
}

int essid_road_join(const T_WIFI_INFO *ap) {
    const size_t ssid_len = field_len(ap->ssid);
    char essid[129];
    essid_word(essid, ap->ssid, ssid_len);
    EssidJoin join;
    join.ssid = ap->ssid;
    join.ssid_len = ssid_len;
    join.essid_word = essid;
    if (ap->security_mode == WIFI_SECURITY_WEP_PSK || ap->security_mode == WIFI_SECURITY_WEP_SHARED) {
        if (wep_encryption(ap, &join) != 0) {
            return -1;
        }
    }

    IfName ifn;
    int ret = radio().join_essid(ifn.name, join);
    if (ret != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: set essid error! iwconfig return %d\n", "wifi_connect_ap", ret);
        return -1;
    }
    return 0;
}

int wifi_connect_ap(const T_WIFI_INFO *ap) {
    if (ap->ssid[0] == '\0') {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the ssid is null\n", "wifi_connect_ap");
        return -1;
    }
    const size_t ssid_len = field_len(ap->ssid);

    if (!passphrase_long_enough(ap, "wifi_connect_ap")) {
        return -1;
    }
    // The supplicant refuses any other byte, and would only after the stops;
    // a control character gets the line its file writer has always given.
    if (!passphrase_printable(ap, "generate_wpa_conf_file")) {
        return -1;
    }

    softap_dhcp_server_stop();
    softap_stop();
    wifi_dhcp_client_stop();
    wifi_disconnect();

    if (ap->security_mode == WIFI_SECURITY_WPA || ap->security_mode == WIFI_SECURITY_OPEN ||
        ap->security_mode == WIFI_SECURITY_WPA3 || ap->security_mode == WIFI_SECURITY_WPA2_WPA3) {
        if (write_supplicant_conf(ap, kWpaConfPath, nullptr) != 0) {
            return -1;
        }
        const bool sae = ap->security_mode == WIFI_SECURITY_WPA3 || ap->security_mode == WIFI_SECURITY_WPA2_WPA3;
        return wpa_encryption(sae) == 0 ? 0 : -1;
    }

    if (essid_road_join(ap) != 0) {
        return -1;
    }

    arm_timeout(5);
    while (wpa_timeout != 1) {
        T_WIFI_INFO status;
        if (wifi_get_status(&status) != 0) {
            log_printf(WIFI_LOG_ERROR, stdout, "%s: get Wi-Fi status fail\n", "wifi_connect_ap");
            alarm(0);
            return -1;
        }
        if (status.isConnect != 0) {
            log_puts(WIFI_LOG_INFO, "connection successful!");
            alarm(0);
            return 0;
        }
    }
    log_printf(WIFI_LOG_ERROR, stdout, "%s: connect ap(%.*s) fail!\n", "wifi_connect_ap", static_cast<int>(ssid_len), ap->ssid);
    return -1;
}
