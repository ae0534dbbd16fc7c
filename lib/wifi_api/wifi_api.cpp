// SPDX-License-Identifier: GPL-2.0-or-later
// Library state, the station record setters, start-up and device discovery.
#include "radio.h"

#include <errno.h>
#include <net/if.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstddef>

// The records cross the exported interface: their layout is the natural-
// alignment layout of the target's C compiler, pinned here so that a change
// that would break callers fails to build.
static_assert(sizeof(T_WIFI_SECURITY) == sizeof(int), "T_WIFI_SECURITY is int-sized");
static_assert(offsetof(T_WIFI_INFO, isConnect) == 0, "T_WIFI_INFO layout");
static_assert(offsetof(T_WIFI_INFO, ssid) == 1, "T_WIFI_INFO layout");
static_assert(offsetof(T_WIFI_INFO, ap_mac_addr) == 34, "T_WIFI_INFO layout");
static_assert(offsetof(T_WIFI_INFO, freq) == 41 + (alignof(double) - 41 % alignof(double)) % alignof(double),
              "T_WIFI_INFO layout");
static_assert(offsetof(T_WIFI_INFO, channel) == offsetof(T_WIFI_INFO, freq) + 8, "T_WIFI_INFO layout");
static_assert(offsetof(T_WIFI_INFO, signal_value) == offsetof(T_WIFI_INFO, channel) + 4, "T_WIFI_INFO layout");
static_assert(offsetof(T_WIFI_INFO, signal_level) == offsetof(T_WIFI_INFO, channel) + 8, "T_WIFI_INFO layout");
static_assert(offsetof(T_WIFI_INFO, security_mode) == offsetof(T_WIFI_INFO, channel) + 12, "T_WIFI_INFO layout");
static_assert(offsetof(T_WIFI_INFO, password) == offsetof(T_WIFI_INFO, channel) + 16, "T_WIFI_INFO layout");
static_assert(sizeof(T_WIFI_INFO) == (alignof(double) == 8 ? 136 : 132), "T_WIFI_INFO size");
static_assert(offsetof(T_IP_INFO, ip_addr) == 0 && offsetof(T_IP_INFO, netmask) == 4 &&
                  offsetof(T_IP_INFO, gateway) == 8 && offsetof(T_IP_INFO, primaryDNS) == 12 &&
                  offsetof(T_IP_INFO, backupDNS) == 16 && offsetof(T_IP_INFO, mac_addr) == 20,
              "T_IP_INFO layout");
static_assert(sizeof(T_IP_INFO) == 28, "T_IP_INFO size");
static_assert(sizeof(unsigned int) == 4, "addresses are 32-bit");
static_assert(sizeof(T_WIFI_REASON) == sizeof(int) && sizeof(T_WIFI_EVENT_TYPE) == sizeof(int),
              "the new enumerations are int-sized");
static_assert(offsetof(T_WIFI_CONNECT_RESULT, status_code) == 4 && offsetof(T_WIFI_CONNECT_RESULT, bssid) == 8 &&
                  offsetof(T_WIFI_CONNECT_RESULT, freq_mhz) == 16 &&
                  offsetof(T_WIFI_CONNECT_RESULT, key_mgmt) == 20 &&
                  offsetof(T_WIFI_CONNECT_RESULT, elapsed_ms) == 36 &&
                  offsetof(T_WIFI_CONNECT_RESULT, exit_status) == 40,
              "T_WIFI_CONNECT_RESULT layout");
static_assert(sizeof(T_WIFI_CONNECT_RESULT) == 44, "T_WIFI_CONNECT_RESULT size");
static_assert(offsetof(T_WIFI_EVENT, reason_code) == 4 && offsetof(T_WIFI_EVENT, locally_generated) == 8 &&
                  offsetof(T_WIFI_EVENT, bssid) == 12 && offsetof(T_WIFI_EVENT, freq_mhz) == 20,
              "T_WIFI_EVENT layout");
static_assert(sizeof(T_WIFI_EVENT) == 24, "T_WIFI_EVENT size");
static_assert(offsetof(T_WIFI_SCAN_ENTRY, freq_mhz) == sizeof(T_WIFI_INFO) &&
                  offsetof(T_WIFI_SCAN_ENTRY, join_security) == sizeof(T_WIFI_INFO) + 40 &&
                  offsetof(T_WIFI_SCAN_ENTRY, reserved) == sizeof(T_WIFI_INFO) + 44,
              "T_WIFI_SCAN_ENTRY layout");
static_assert(sizeof(T_WIFI_SCAN_ENTRY) == (alignof(double) == 8 ? 216 : 208), "T_WIFI_SCAN_ENTRY size");
static_assert(offsetof(T_WIFI_LEASE, lease_s) == 20 && offsetof(T_WIFI_LEASE, obtained_ms) == 24 &&
                  sizeof(T_WIFI_LEASE) == 64,
              "T_WIFI_LEASE layout");
static_assert(offsetof(T_WIFI_STATION, signal_dbm) == 8 && sizeof(T_WIFI_STATION) == 32, "T_WIFI_STATION layout");
static_assert(offsetof(T_WIFI_EAP, identity) == 8 && offsetof(T_WIFI_EAP, domain_suffix_match) == 1288 &&
                  offsetof(T_WIFI_EAP, no_server_check) == 1544 && sizeof(T_WIFI_EAP) == 1580,
              "T_WIFI_EAP layout");

// The interface every operation addresses; "wlan0" until discovery finds one.
char g_wifi_dev[17] = "wlan0";

// 1 after a successful wifi_api_init(), 0 again after wifi_api_deinit().
static int s_wifi_api_init = 0;

namespace {

// Copies src into a fixed field, cut to the field so that it stays
// NUL-terminated and nothing is written past it.
template <size_t N>
void copy_field(char (&dst)[N], const char *src) {
    size_t n = (src == nullptr) ? 0 : strnlen(src, N - 1);
    if (n > 0) {
        memcpy(dst, src, n);
    }
    dst[n] = '\0';
}

} // namespace

void wifi_set_ssid(T_WIFI_INFO *ap, const char *ssid) { copy_field(ap->ssid, ssid); }

void wifi_set_security_mode(T_WIFI_INFO *ap, const T_WIFI_SECURITY mode) { ap->security_mode = mode; }

void wifi_set_password(T_WIFI_INFO *ap, const char *pwd) { copy_field(ap->password, pwd); }

// ---- interface up / down through the interface command ----------------

int ifconfig_up() {
    char prog[] = "ifconfig";
    char up[] = "up";
    char *argv[] = {prog, g_wifi_dev, up, nullptr};
    return ifconfig_main(3, argv);
}

int ifconfig_down() {
    char prog[] = "ifconfig";
    char addr[] = "0.0.0.0";
    char down[] = "down";
    char *argv[] = {prog, g_wifi_dev, addr, down, nullptr};
    return ifconfig_main(4, argv);
}

// ---- SIGCHLD -----------------------------------------------------------

// Reaps the child the signal names and then every other child that has
// already ended: signals do not queue, so when two children end before the
// handler runs only one SIGCHLD arrives, and the other would stay a zombie.
static void signal_child(int, siginfo_t *info, void *) {
    int saved = errno;
    if (info != nullptr) {
        waitpid(info->si_pid, nullptr, WNOHANG);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

static int installSigChld() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = signal_child;
    sa.sa_flags = SA_SIGINFO;
    if (sigaction(SIGCHLD, &sa, nullptr) < 0) {
        log_puts(WIFI_LOG_ERROR, "install sigchld fail");
        return -1;
    }
    return 0;
}

// ---- backend and discovery ------------------------------------------------

namespace {

// What WIFI_API_BACKEND asks for.
enum class BackendChoice { Auto, Wext, Nl80211 };

BackendChoice backend_choice() {
    const char *v = getenv("WIFI_API_BACKEND");
    if (v != nullptr && strcmp(v, "wext") == 0) {
        return BackendChoice::Wext;
    }
    if (v != nullptr && strcmp(v, "nl80211") == 0) {
        return BackendChoice::Nl80211;
    }
    return BackendChoice::Auto;
}

} // namespace

// The backend discovery chose; null until then.
static const RadioBackend *s_radio = nullptr;

const RadioBackend &radio() {
    if (s_radio != nullptr) {
        return *s_radio;
    }
    return backend_choice() == BackendChoice::Nl80211 ? kRadioNl80211 : kRadioWext;
}

const char *wifi_api_backend() { return radio().name; }

// Whether ifname is a loopback interface (IFF_LOOPBACK), which is never
// wireless: discovery asks it nothing more.
static bool is_loopback(const char *ifname) {
    short flags = 0;
    return interface_flags(ifname, &flags) && (flags & IFF_LOOPBACK) != 0;
}

// The first interface of /proc/net/dev that a backend serves becomes
// g_wifi_dev, and that backend the one in use: with the automatic choice an
// interface on a Wi-Fi 7 radio (multi-link capable), which refuses the
// Wireless Extensions, is driven through nl80211 without a Wireless
// Extensions request; an interface that answers the Wireless Extensions
// name request is driven through them, any other through nl80211 when
// nl80211 lists it as a station or access point; WIFI_API_BACKEND=wext or
// =nl80211 allows only that one. Loopback interfaces are passed over.
// 0 when found, -1 when not.
static int search_wifi_card() {
    const BackendChoice choice = backend_choice();
    const RadioBackend *found = nullptr;
    UniqueFile fh(fopen("/proc/net/dev", "r"));
    if (fh.ok()) {
        char buf[1024];
        // Two header lines.
        if (fgets(buf, sizeof buf, fh.get()) != nullptr && fgets(buf, sizeof buf, fh.get()) != nullptr) {
            while (found == nullptr && fgets(buf, sizeof buf, fh.get()) != nullptr) {
                if (buf[0] == '\0' || buf[1] == '\0') {
                    continue;
                }
                char name[17];
                if (iwconfig_get_ifname(name, sizeof name, buf) == nullptr) {
                    continue;
                }
                if (is_loopback(name)) {
                    continue;
                }
                if (choice == BackendChoice::Auto && nl80211_refuses_wext(name)) {
                    found = &kRadioNl80211;
                } else if (choice != BackendChoice::Nl80211 && kRadioWext.serves(name)) {
                    found = &kRadioWext;
                } else if (choice != BackendChoice::Wext && kRadioNl80211.serves(name)) {
                    found = &kRadioNl80211;
                } else {
                    continue;
                }
                memcpy(g_wifi_dev, name, strlen(name) + 1);
            }
        }
    }
    s_radio = found;
    if (found != nullptr) {
        log_printf(WIFI_LOG_INFO, stdout, "Found Wi-Fi device: %s\n", g_wifi_dev);
        return 0;
    }
    log_puts(WIFI_LOG_ERROR, "Error: not found wifi dev");
    return -1;
}

int wifi_api_init() {
    log_puts(WIFI_LOG_INFO, "init_wifi_api");
    if (s_wifi_api_init == 1) {
        return 0;
    }
    if (search_wifi_card() != 0) {
        return -1;
    }
    if (installSigChld() != 0) {
        return -1;
    }
    ifconfig_up();
    s_wifi_api_init = 1;
    return 0;
}

void wifi_api_deinit() {
    connect_deinit();
    wifi_scan_cancel(); // its sources leave the event descriptor with it
    // The access point keeps running; its control socket closes with the
    // event descriptor.
    hostapd_ctrl_close();
    events_close();
    if (s_wifi_api_init == 1) {
        s_wifi_api_init = 0;
    }
}
