// SPDX-License-Identifier: GPL-2.0-or-later
// Soft access point: the record setters and the automatic channel choice,
// the access point itself (hostapd on /tmp/hostapd.conf) and the DHCP server
// for its clients (dnsmasq on /tmp/dnsmasq.conf).
#include "wifi_api_internal.h"

#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <sys/timerfd.h>
#include <time.h>

#include <cstddef>

namespace {

constexpr const char kHostapdConf[] = "/tmp/hostapd.conf";
constexpr const char kDnsmasqConf[] = "/tmp/dnsmasq.conf";

// Channels of the 2.4 GHz band the access point runs on: 1 to this.
constexpr int kMax2GChannel = 13;
// 5 GHz channels the access point accepts when set explicitly.
constexpr int k5GChannels[] = {36, 40, 44, 48, 149, 153, 157, 161, 165};
// 5 GHz channels the automatic choice picks from, in order of preference.
constexpr int k5GCandidates[] = {149, 153, 157, 161};

// How long softap_start waits for hostapd to come up, and how often it looks.
constexpr int kHostapdUpWait = 5;        // seconds
constexpr int kHostapdPollUs = 100000;   // microseconds
// How long softap_start waits, after that, for hostapd's control socket.
constexpr int kHostapdCtrlWaitMs = 1000;

// How long the interface command, and dnsmasq's start until it puts itself
// in the background, may take before they are stopped.
constexpr int kIfconfigWait = 5;     // seconds
constexpr int kDnsmasqStartWait = 5; // seconds

constexpr int kDefault2GChannel = 1;
constexpr int kDefault5GChannel = 149;

bool channel_allowed(int channel) {
    if (channel >= 1 && channel <= kMax2GChannel) {
        return true;
    }
    for (int c : k5GChannels) {
        if (channel == c) {
            return true;
        }
    }
    return false;
}

// True when the first `max` bytes of `field` hold a NUL-terminated text
// without control characters (bytes below 0x20): such a text can neither
// break a line of a configuration file nor run past its field.
bool line_safe(const char *field, size_t max) {
    for (size_t i = 0; i < max; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (c == '\0') {
            return true;
        }
        if (c < 0x20) {
            return false;
        }
    }
    return false;
}

// The interface name goes into configuration lines: a text of at most 16
// characters that breaks no line.
bool ifname_line_safe() { return line_safe(g_wifi_dev, sizeof g_wifi_dev); }

// The address command also takes it as an argument, where a leading '-'
// would make it an option.
bool ifname_arg_safe() { return g_wifi_dev[0] != '-' && ifname_line_safe(); }

// Copies the interface name into a buffer of its own, so that the argument
// vector of a command holds a stable, writable copy.
void copy_ifname(char (&dst)[sizeof g_wifi_dev]) {
    memcpy(dst, g_wifi_dev, sizeof dst);
    dst[sizeof dst - 1] = '\0';
}

// In access point mode the kernel refuses to scan (EOPNOTSUPP), so the
// automatic choice would always fall back to its default. A running access
// point is therefore stopped first (softap_start and softap_restart start
// it again anyway) and the interface brought up for the scan, in case
// hostapd took it down as it went.
void leave_access_point_mode() {
    if (daemon_listed(Daemon::Hostapd) != 1) {
        return;
    }
    log_puts(WIFI_LOG_INFO, "Scanning needs station mode: stopping the access point first");
    softap_stop();
    ifconfig_up();
}

// Runs one scan: the access points heard, or an empty list; code is the
// scan's *apnum (0 when nothing was heard, a WIFI_SCAN_* code on failure).
struct ScanResult {
    const T_WIFI_INFO *list = nullptr;
    int count = 0;
    int code = 0;
};

ScanResult scan_once() {
    ScanResult r;
    T_WIFI_INFO *list = nullptr;
    int count = 0;
    if (wifi_scan(&list, &count) == 0 && list != nullptr && count > 0) {
        r.list = list;
        r.count = count;
    }
    r.code = count;
    return r;
}

// Why a scan failed, in the words of its line.
const char *scan_failure(int code) {
    switch (code) {
    case WIFI_SCAN_BUSY:
        return "busy";
    case WIFI_SCAN_TIMED_OUT:
        return "timed out";
    case WIFI_SCAN_READ_FAILED:
        return "its results could not be read";
    default:
        return "the interface cannot scan";
    }
}

// The least used of the candidate channels in a scan; ties go to the
// earlier candidate.
int least_used(const ScanResult &scan, const int *candidates, size_t n) {
    int counts[kMax2GChannel] = {};
    for (int i = 0; i < scan.count; ++i) {
        for (size_t k = 0; k < n; ++k) {
            if (scan.list[i].channel == candidates[k]) {
                ++counts[k];
                break;
            }
        }
    }
    size_t best = 0;
    for (size_t k = 1; k < n; ++k) {
        if (counts[k] < counts[best]) {
            best = k;
        }
    }
    return candidates[best];
}

constexpr int k2GCandidates[kMax2GChannel] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
static_assert(sizeof k5GCandidates / sizeof k5GCandidates[0] <= kMax2GChannel, "room for the counts");

// One band's choice: its heading line, the scan, then the channel and its
// line. A failed scan is *failed (with its code) and gives no channel.
struct Band {
    const char *heading;     // "Scanning the better channel..."
    const char *chosen;      // "The better channel is %d\n"
    const char *fallback;    // "set softap channel to %d by default\n"
    const int *candidates;
    size_t n;
    int default_channel;
};

constexpr Band k2G = {"Scanning the better channel...", "The better channel is %d\n",
                      "set softap channel to %d by default\n", k2GCandidates, kMax2GChannel, kDefault2GChannel};
constexpr Band k5G = {"Scanning the better 5G channel...", "The better 5G channel is %d\n",
                      "set softap 5G channel to %d by default\n", k5GCandidates,
                      sizeof k5GCandidates / sizeof k5GCandidates[0], kDefault5GChannel};

// The channel, or -1 after the scan failed (*code its WIFI_SCAN_* code).
int choose(const Band &band, int *code) {
    log_puts(WIFI_LOG_INFO, band.heading);
    leave_access_point_mode();
    ScanResult scan = scan_once();
    *code = scan.code;
    if (scan.count == 0) {
        if (scan.code < 0) {
            return -1;
        }
        log_printf(WIFI_LOG_INFO, stdout, band.fallback, band.default_channel);
        return band.default_channel;
    }
    int best = least_used(scan, band.candidates, band.n);
    log_printf(WIFI_LOG_INFO, stdout, band.chosen, best);
    return best;
}

// The automatic choice of softap_set_channel / softap_set_5G_channel: a
// failed scan still gives the band's default, as these calls have no result,
// but its line says that the scan failed and that the channel may be taken.
int choose_or_default(const Band &band) {
    int code = 0;
    int channel = choose(band, &code);
    if (channel > 0) {
        return channel;
    }
    log_printf(WIFI_LOG_ERROR, stdout,
               "The channel scan failed (%s): set softap channel to %d by default, which may be in use\n",
               scan_failure(code), band.default_channel);
    return band.default_channel;
}

} // namespace

// ---- the access point record ------------------------------------------------

void softap_set_ssid(T_WIFI_INFO *softap, const char *ssid) { wifi_set_ssid(softap, ssid); }

void softap_set_password(T_WIFI_INFO *softap, const char *pwd) {
    if (pwd == nullptr) {
        softap->security_mode = WIFI_SECURITY_OPEN;
        memset(softap->password, 0, sizeof softap->password);
        return;
    }
    softap->security_mode = WIFI_SECURITY_WPA;
    wifi_set_password(softap, pwd);
}

// ---- automatic channel choice ------------------------------------------------

void softap_set_channel(T_WIFI_INFO *softap, const int channel) {
    softap->channel = (channel != 0) ? channel : choose_or_default(k2G);
}

void softap_set_5G_channel(T_WIFI_INFO *softap, const int channel) {
    softap->channel = (channel != 0) ? channel : choose_or_default(k5G);
}

int softap_choose_channel(T_WIFI_INFO *softap, int band_ghz) {
    if (band_ghz != 2 && band_ghz != 5) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: softap_choose_channel: band %d GHz: choose 2 or 5\n", band_ghz);
        return -1;
    }
    int code = 0;
    int channel = choose(band_ghz == 2 ? k2G : k5G, &code);
    if (channel < 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: softap_choose_channel: the channel scan failed (%s): no channel chosen\n",
                   scan_failure(code));
        return -1;
    }
    softap->channel = channel;
    return channel;
}

// ---- the access point ----------------------------------------------------------

// The key management lines of a WPA3 (SAE only, management frames
// protected always) or WPA2/WPA3 transition access point (PSK and SAE,
// management frames protected for the stations that can); nullptr for
// every other mode, which keeps the rule of the passphrase alone (WPA2 with
// one, open without).
static const char *sae_key_mgmt_lines(T_WIFI_SECURITY mode) {
    switch (mode) {
    case WIFI_SECURITY_WPA3:
        return "wpa_key_mgmt=SAE\nieee80211w=2\n";
    case WIFI_SECURITY_WPA2_WPA3:
        return "wpa_key_mgmt=WPA-PSK SAE\nieee80211w=1\n";
    default:
        return nullptr;
    }
}

// Writes /tmp/hostapd.conf from the record (already validated: texts within
// their fields, no control characters). The file holds the passphrase and is
// created readable by its owner only. The security lines: WPA3 and
// WPA2/WPA3 by the record's mode, any other mode WPA2 with a passphrase and
// open without. With ctrl, hostapd's control interface in the library's
// directory (the stations and their events). 0, or -1 when it cannot be
// created.
static int generate_hostapd_conf(const T_WIFI_INFO *softap, bool ctrl) {
    char text[512];
    int len = snprintf(text, sizeof text,
                       "interface=%.16s\n"
                       "driver=nl80211\n"
                       "%s%s%s"
                       "\n"
                       "ssid=%.32s\n"
                       "channel=%d\n"
                       "ieee80211n=1\n"
                       "hw_mode=%s\n"
                       "ignore_broadcast_ssid=0\n",
                       g_wifi_dev, ctrl ? "ctrl_interface=" : "", ctrl ? kHostapdCtrlDir : "", ctrl ? "\n" : "",
                       softap->ssid, softap->channel, softap->channel > 14 ? "a" : "g");
    const char *sae_lines = sae_key_mgmt_lines(softap->security_mode);
    if (len > 0 && static_cast<size_t>(len) < sizeof text && sae_lines != nullptr) {
        // WPA3 or WPA2/WPA3: hostapd takes the passphrase for SAE too.
        len += snprintf(text + len, sizeof text - static_cast<size_t>(len),
                        "wpa=2\n"
                        "%s"
                        "rsn_pairwise=CCMP\n"
                        "wpa_passphrase=%.63s\n",
                        sae_lines, softap->password);
    } else if (len > 0 && static_cast<size_t>(len) < sizeof text && softap->password[0] != '\0') {
        len += snprintf(text + len, sizeof text - static_cast<size_t>(len),
                        "wpa=2\n"
                        "rsn_pairwise=CCMP\n"
                        "wpa_passphrase=%.63s\n",
                        softap->password);
    }
    if (len > 0 && static_cast<size_t>(len) < sizeof text) {
        len += snprintf(text + len, sizeof text - static_cast<size_t>(len), "\n");
    }
    bool fits = len > 0 && static_cast<size_t>(len) < sizeof text;
    int rc = fits ? write_config_file(kHostapdConf, text, static_cast<size_t>(len)) : -1;
    // The passphrase does not outlive the call on the stack.
    explicit_bzero(text, sizeof text);
    if (rc != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: create %s error\n", "generate_hostapd_conf", kHostapdConf);
        return -1;
    }
    return 0;
}

// ---- the start, one machine for the blocking and the asynchronous call -----
//
// The steps: the DHCP server stopped (SIGTERM, then up to 3 s until it is
// gone), the access point stopped (up to 5 s), the DHCP client stopped, the
// station taken down with wifi_disconnect's steps (its one-second pause),
// /tmp/hostapd.conf written and hostapd started, then up to 5 s for it to
// come up, and up to 1 s for its control socket. softap_start runs the
// machine to its end, sleeping between its steps; softap_start_async lets a
// timer on the event descriptor drive it and posts the outcome as
// WIFI_EVENT_AP_START_DONE. Each step returns at once.
//
// The wait for hostapd: a hostapd that cannot set up the access point (a
// channel the regulatory domain forbids, a setting it refuses) exits at once,
// and only its own output says why. Checks every 100 ms for up to 5 s: done
// as soon as the interface runs (the kernel sets IFF_RUNNING once hostapd is
// up) with a hostapd listed; a failure once none has been listed for 100 ms.
// A hostapd that is still listed at the end is alive though not up yet: no
// failure is known. One look that misses it is not enough: the start
// returns while the new program is still being loaded, and until the kernel
// has set up its arguments its command line reads empty, so the process
// table does not list it yet (seen on virtual radios under emulation in four
// starts out of nine).

namespace {

constexpr long long kStepUs = 100000;               // the checks of the stops and of the wait
constexpr long long kServerStopUs = 3000000;        // softap_dhcp_server_stop's bound
constexpr long long kApStopUs = 5000000;            // softap_stop's bound
constexpr long long kPauseUs = 1000000;             // wifi_disconnect's pause
constexpr long long kAttachStepUs = 50000;

enum class Phase { Idle, Begin, ServerStop, ApStop, Disconnect, Pause, Up, Attach, Done };

struct ApStart {
    Phase phase = Phase::Idle;
    T_WIFI_INFO ap;
    bool sae = false;
    bool ctrl = false;
    long long end_us = 0;        // the bound of the phase
    bool missing = false;        // the wait: no hostapd listed since missing_us
    long long missing_us = 0;
    int result = 0;
    bool client_stopped = false; // the DHCP client's stop is done
};

void enter_ap_stop(ApStart &m, long long now);
void enter_pause(ApStart &m);

void done(ApStart &m, int result) {
    m.result = result;
    m.phase = Phase::Done;
    explicit_bzero(m.ap.password, sizeof m.ap.password);
}

void enter_server_stop(ApStart &m, long long now) {
    // Without a server to wait for, the access point's stop from the next
    // step.
    m.phase = Phase::ServerStop;
    m.end_us = now;
    if (daemon_signal_first(Daemon::DhcpServer, SIGTERM, 0, "softap_dhcp_server_stop") > 0) {
        m.end_us = now + kServerStopUs;
    }
}

void enter_ap_stop(ApStart &m, long long now) {
    hostapd_ctrl_close();
    if (daemon_signal_first(Daemon::Hostapd, SIGTERM, 0, "softap_stop") > 0) {
        m.phase = Phase::ApStop;
        m.end_us = now + kApStopUs;
        return;
    }
    // The disconnect from the next step: each process-table walk costs an
    // event loop tens of milliseconds on a slow device.
    m.phase = Phase::Disconnect;
}

void enter_pause(ApStart &m) {
    daemon_output_drain();
    disconnect_begin();
    // The whole second from the interface's down, as wifi_disconnect has it.
    m.phase = Phase::Pause;
    m.end_us = monotonic_us() + kPauseUs;
}

// The end of the pause: the interface up again, the file, hostapd started.
void start_hostapd(ApStart &m) {
    ifconfig_up();
    // Without the library's directory the access point runs as before,
    // without its control interface (no station events or list).
    m.ctrl = hostapd_ctrl_prepare() == 0;
    if (generate_hostapd_conf(&m.ap, m.ctrl) != 0) {
        done(m, -1);
        return;
    }
    char shown[64];
    snprintf(shown, sizeof shown, "hostapd %s &", kHostapdConf);
    char prog[] = "hostapd";
    char conf[sizeof kHostapdConf];
    memcpy(conf, kHostapdConf, sizeof conf);
    char *argv[] = {prog, conf, nullptr};
    // Started in the background; a hostapd that cannot be started at all is
    // a failure at once.
    if (run_program(shown, argv, false) < 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: start %s error\n", "softap_start", prog);
        done(m, -1);
        return;
    }
    m.phase = Phase::Up;
    m.end_us = monotonic_us() + kHostapdUpWait * 1000000LL;
    m.missing = false;
}

void up_or_attached(ApStart &m, long long now) {
    if (!m.ctrl) {
        done(m, 0);
        return;
    }
    // The stations' events from here on; without them the access point
    // still runs (softap_stations tries again).
    m.phase = Phase::Attach;
    m.end_us = now + kHostapdCtrlWaitMs * 1000LL;
}

// One step at monotonic time now: the time of the next one, or 0 once the
// machine is done (the outcome in m.result).
long long step(ApStart &m, long long now) {
    switch (m.phase) {
    case Phase::Begin:
        enter_server_stop(m, now);
        break;
    case Phase::ServerStop:
        if (now < m.end_us && daemon_listed(Daemon::DhcpServer) == 1) {
            return now + kStepUs;
        }
        enter_ap_stop(m, now);
        break;
    case Phase::ApStop:
        if (now < m.end_us && daemon_listed(Daemon::Hostapd) == 1) {
            return now + kStepUs;
        }
        m.phase = Phase::Disconnect;
        break;
    case Phase::Disconnect:
        // The client's stop and the disconnect in two steps: each walks
        // the process table.
        if (!m.client_stopped) {
            daemon_output_drain(); // the last lines of a hostapd that has gone
            wifi_dhcp_client_stop();
            m.client_stopped = true;
            return now;
        }
        enter_pause(m);
        break;
    case Phase::Pause:
        if (now < m.end_us) {
            return m.end_us;
        }
        start_hostapd(m);
        break;
    case Phase::Up: {
        // hostapd's own lines (captured while the log hook is set) come
        // before the verdict.
        daemon_output_drain();
        IfName ifname;
        // The flag before the process table: a hostapd that ends between
        // the two reads counts as ended.
        const bool running = interface_running(ifname.name);
        const int listed = daemon_listed(Daemon::Hostapd);
        if (listed != 0) {
            m.missing = false;
        } else if (!m.missing) {
            m.missing = true;
            m.missing_us = now;
        } else if (now - m.missing_us >= kHostapdPollUs) {
            log_printf(WIFI_LOG_INFO, stdout, "%s: hostapd ended right after its start; its own output tells why\n",
                       "softap_start");
            if (m.sae) {
                // hostapd exits with 1 after its own lines whatever it
                // refused; one built without SAE says "invalid key_mgmt 'SAE'".
                log_printf(WIFI_LOG_ERROR, stdout,
                           "%s: WPA3 needs a hostapd built with SAE: one without it refuses wpa_key_mgmt=SAE "
                           "(invalid key_mgmt 'SAE')\n",
                           "softap_start");
            }
            done(m, -1);
            return 0;
        }
        if ((running && listed != 0) || now >= m.end_us) {
            up_or_attached(m, now);
            break;
        }
        return now + kHostapdPollUs;
    }
    case Phase::Attach: {
        IfName ifname;
        if (hostapd_ctrl_attach_now(ifname.name) == 0 || now >= m.end_us ||
            (errno != ENOENT && errno != ECONNREFUSED)) {
            done(m, 0);
            return 0;
        }
        return now + kAttachStepUs;
    }
    case Phase::Idle:
    case Phase::Done:
        return 0;
    }
    // A phase was entered: its first look at once.
    return m.phase == Phase::Done ? 0 : now;
}

// The checks of both starts, made before anything is stopped, so that a
// refused record leaves the station or the running access point as it was:
// 0 (with *sae), or -1 after the line saying why.
int check_record(const T_WIFI_INFO *softap, bool *sae_out) {
    if (softap->ssid[0] == '\0') {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the ssid is null\n", "softap_start");
        return -1;
    }
    const bool sae = sae_key_mgmt_lines(softap->security_mode) != nullptr;
    int pwd_len = static_cast<int>(strnlen(softap->password, sizeof softap->password));
    if (sae) {
        // WPA3 and WPA2/WPA3 need a passphrase: none is refused too.
        if (!passphrase_long_enough(softap, "softap_start")) {
            return -1;
        }
    } else if (pwd_len >= 1 && pwd_len <= 7) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: password length(%d) < 8. the password is too short for WPA2.\n",
                   "softap_start", pwd_len);
        return -1;
    }
    if (!channel_allowed(softap->channel)) {
        log_printf(WIFI_LOG_ERROR, stdout,
                   "Error: %s: channel(%d) is invalid. 2.4G channel should be 1 - %d. 5G channel should be 36, 40, "
                   "44, 48, 149, 153, 157, 161, 165\n",
                   "softap_start", softap->channel, kMax2GChannel);
        return -1;
    }
    // No value may break a line of the configuration file or run past its
    // field (an SSID of 32 and a passphrase of 63 characters at most).
    if (!line_safe(softap->ssid, sizeof softap->ssid) || !line_safe(softap->password, sizeof softap->password) ||
        !ifname_line_safe()) {
        return -1;
    }
    // hostapd takes a passphrase of printable ASCII only (DEL and bytes of
    // 128 and above are refused here).
    if (!passphrase_printable(softap, "softap_start")) {
        return -1;
    }
    *sae_out = sae;
    return 0;
}

void begin(ApStart &m, const T_WIFI_INFO *softap, bool sae) {
    m = ApStart();
    m.ap = *softap;
    m.sae = sae;
    m.phase = Phase::Begin;
}

// The asynchronous start: its machine and its timer on the event descriptor.
ApStart s_async;
int s_async_timer = -1;

void async_finish() {
    events_unwatch(s_async_timer);
    ::close(s_async_timer);
    s_async_timer = -1;
    T_WIFI_EVENT ev;
    memset(&ev, 0, sizeof ev);
    ev.type = WIFI_EVENT_AP_START_DONE;
    ev.reason_code = s_async.result;
    s_async.phase = Phase::Idle;
    events_post(ev);
}

void async_arm(long long at_us) {
    struct itimerspec it;
    memset(&it, 0, sizeof it);
    it.it_value.tv_sec = static_cast<time_t>(at_us / 1000000);
    it.it_value.tv_nsec = static_cast<long>(at_us % 1000000) * 1000;
    if (it.it_value.tv_sec == 0 && it.it_value.tv_nsec == 0) {
        it.it_value.tv_nsec = 1; // 0 would disarm it
    }
    (void)timerfd_settime(s_async_timer, TFD_TIMER_ABSTIME, &it, nullptr);
}

// The timer is due (or the descriptor woke for another source): the steps
// that are due, then the timer set for the next.
void async_ready(void *) {
    uint64_t ticks;
    while (::read(s_async_timer, &ticks, sizeof ticks) > 0) {
    }
    long long next = 1;
    for (;;) {
        const long long now = monotonic_us();
        next = step(s_async, now);
        if (next == 0 || next > now) {
            break;
        }
    }
    if (next == 0) {
        async_finish();
        return;
    }
    async_arm(next);
}

} // namespace

int softap_start(const T_WIFI_INFO *softap) {
    bool sae = false;
    if (check_record(softap, &sae) != 0) {
        return -1;
    }
    ApStart m;
    begin(m, softap, sae);
    for (;;) {
        long long now = monotonic_us();
        const long long next = step(m, now);
        if (next == 0) {
            break;
        }
        // A signal may end a pause early: the step looks at the time again.
        sleep_until(next);
    }
    return m.result;
}

int softap_start_async(const T_WIFI_INFO *softap) {
    bool sae = false;
    if (check_record(softap, &sae) != 0) {
        return -1;
    }
    if (s_async.phase != Phase::Idle) {
        errno = EBUSY;
        return -1;
    }
    if (events_open() != 0) {
        return -1;
    }
    s_async_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (s_async_timer < 0) {
        return -1;
    }
    if (events_watch(s_async_timer, async_ready, nullptr) != 0) {
        ::close(s_async_timer);
        s_async_timer = -1;
        errno = EMFILE;
        return -1;
    }
    begin(s_async, softap, sae);
    // The first step (the stops' signals) from the first wake-up: the call
    // returns after its refusals.
    async_arm(monotonic_us());
    return 0;
}

int softap_stop() {
    hostapd_ctrl_close();
    const int rc = hostapd_stop();
    // The last lines of a hostapd that has gone (its pipe has ended).
    daemon_output_drain();
    return rc;
}

int softap_restart(const T_WIFI_INFO *softap) {
    int rc = softap_stop();
    if (rc != 0) {
        return rc;
    }
    return softap_start(softap);
}

// ---- the DHCP server -------------------------------------------------------------

// Writes /tmp/dnsmasq.conf for the local address given as dotted text. The
// pool keeps the first three octets and lies on the side of the last octet
// that has more room. 0, or -1 for a malformed address (the file is left
// empty) or a file that cannot be created.
static int generate_dnsmasq_conf(const char *local_ip_addr_str) {
    unsigned int addr = 0;
    if (IP_Addr_strtoint(local_ip_addr_str, &addr) != 0) {
        if (write_config_file(kDnsmasqConf, "", 0) != 0) {
            log_printf(WIFI_LOG_ERROR, stdout, "%s: create %s error\n", "generate_dnsmasq_conf", kDnsmasqConf);
            return -1;
        }
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: local ip address (%s) is invalid!\n", "generate_dnsmasq_conf",
               local_ip_addr_str != nullptr ? local_ip_addr_str : "(null)");
        return -1;
    }
    unsigned char o[4];
    memcpy(o, &addr, sizeof o);
    unsigned first = 1, last = 254;
    if (o[3] <= 127) {
        first = o[3] + 1u;
    } else {
        last = o[3] - 1u;
    }
    char text[256];
    int len = snprintf(text, sizeof text,
                       "resolv-file=/etc/resolv.conf\n"
                       "strict-order\n"
                       "no-hosts\n"
                       "interface=%.16s\n"
                       "listen-address=%u.%u.%u.%u,127.0.0.1\n"
                       "dhcp-range=%u.%u.%u.%u,%u.%u.%u.%u,12h\n"
                       "\n",
                       g_wifi_dev, o[0], o[1], o[2], o[3], o[0], o[1], o[2], first, o[0], o[1], o[2], last);
    if (len <= 0 || static_cast<size_t>(len) >= sizeof text ||
        write_config_file(kDnsmasqConf, text, static_cast<size_t>(len)) != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: create %s error\n", "generate_dnsmasq_conf", kDnsmasqConf);
        return -1;
    }
    return 0;
}

int softap_dhcp_server_start(const unsigned int local_ip_addr) {
    // The interface name reaches a configuration line and the address
    // command's argument vector: refuse one that could change either, before
    // the running server is stopped.
    if (!ifname_arg_safe()) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the interface name is invalid\n", "softap_dhcp_server_start");
        return -1;
    }
    softap_dhcp_server_stop();

    char addr[16];
    snprintf(addr, sizeof addr, "%s", ipaddr_to_string(local_ip_addr));
    if (generate_dnsmasq_conf(addr) != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: Fail!\n", "softap_dhcp_server_start");
        return -1;
    }

    char ifname[sizeof g_wifi_dev];
    copy_ifname(ifname);
    char shown[64];
    snprintf(shown, sizeof shown, "ifconfig %s %s", ifname, addr);
    char ifconfig[] = "ifconfig";
    char *ifconfig_argv[] = {ifconfig, ifname, addr, nullptr};
    // Its result decides nothing (a failing one leaves the address as it
    // was); one that does not end is stopped at its bound.
    run_program(shown, ifconfig_argv, true, kIfconfigWait);

    pause_full(1, 0);

    snprintf(shown, sizeof shown, "dnsmasq -C %s", kDnsmasqConf);
    char dnsmasq[] = "dnsmasq";
    char opt[] = "-C";
    char conf[sizeof kDnsmasqConf];
    memcpy(conf, kDnsmasqConf, sizeof conf);
    char *dnsmasq_argv[] = {dnsmasq, opt, conf, nullptr};
    // dnsmasq puts itself in the background once it runs; a dnsmasq that
    // cannot be started at all is a failure.
    if (run_program(shown, dnsmasq_argv, true, kDnsmasqStartWait) < 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: start %s error\n", "softap_dhcp_server_start", dnsmasq);
        return -1;
    }
    return 0;
}

int softap_dhcp_server_restart(const unsigned int local_ip_addr) {
    int rc = softap_dhcp_server_stop();
    if (rc != 0) {
        return rc;
    }
    return softap_dhcp_server_start(local_ip_addr);
}
