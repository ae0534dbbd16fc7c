// SPDX-License-Identifier: GPL-2.0-or-later
// wifi_connect: joining a network with the supplicant's own verdict. The
// supplicant runs with a control socket in the library's directory; the call
// follows its events with poll and returns at the first verdict: connected
// with the interface running, or the reason it failed.
#include "wifi_api_internal.h"

#include <errno.h>
#include <math.h>
#include <poll.h>
#include <string.h>

#include <new>

namespace {

constexpr int kDefaultTimeoutMs = 15000;
// The ESSID road's wait, as wifi_connect_ap's.
constexpr int kDefaultEssidTimeoutMs = 5000;
// After this long without a message the supplicant is asked whether it is
// still there (a send to a socket nobody holds fails at once).
constexpr int kAliveCheckMs = 250;
// Once the supplicant has said "connected", the interface is looked at this
// often until it runs.
constexpr int kRunningCheckMs = 10;
// The ESSID road looks at the association this often.
constexpr int kEssidCheckMs = 50;

constexpr const char kFn[] = "wifi_connect";

const char *reason_name(T_WIFI_REASON r) {
    switch (r) {
    case WIFI_REASON_NONE: return "connected";
    case WIFI_REASON_WRONG_KEY: return "wrong key";
    case WIFI_REASON_NOT_FOUND: return "network not found";
    case WIFI_REASON_REJECTED: return "rejected by the access point";
    case WIFI_REASON_TIMEOUT: return "timed out";
    case WIFI_REASON_NO_SUPPLICANT: return "no supplicant";
    case WIFI_REASON_INVALID_ARGUMENT: return "invalid argument";
    case WIFI_REASON_FAILED: return "failed";
    case WIFI_REASON_AUTH_FAILED: return "wrong identity or password";
    case WIFI_REASON_SERVER_UNTRUSTED: return "the network's server is not trusted";
    }
    return "failed";
}

class Call {
public:
    explicit Call(T_WIFI_CONNECT_RESULT *out, const char *fn = kFn) { reset(out, fn); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    // A new call: the record cleared, the clock started.
    void reset(T_WIFI_CONNECT_RESULT *out, const char *fn) {
        out_ = out != nullptr ? out : &own_;
        fn_ = fn;
        memset(out_, 0, sizeof *out_);
        start_ = monotonic_us();
    }
    T_WIFI_CONNECT_RESULT *r() { return out_; }
    long long start() const { return start_; }
    int end(T_WIFI_REASON reason) {
        out_->reason = reason;
        long long ms = (monotonic_us() - start_) / 1000;
        out_->elapsed_ms = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
        if (reason == WIFI_REASON_NONE) {
            log_printf(WIFI_LOG_INFO, stdout, "[WiFi API]%s: connected\n", fn_);
        } else if (reason == WIFI_REASON_REJECTED) {
            log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: fail: %s (status %d)\n", fn_, reason_name(reason),
                       out_->status_code);
        } else {
            log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: fail: %s\n", fn_, reason_name(reason));
        }
        fflush(stdout);
        return reason == WIFI_REASON_NONE ? 0 : -1;
    }

private:
    T_WIFI_CONNECT_RESULT own_;
    T_WIFI_CONNECT_RESULT *out_ = &own_;
    const char *fn_ = kFn;
    long long start_ = 0;
};

void copy_bssid(char out[7], const unsigned char in[6]) {
    memcpy(out, in, 6);
    out[6] = '\0';
}

// The AP's address and frequency from the driver (the ESSID road, and when
// the supplicant cannot be asked).
void fill_from_driver(T_WIFI_CONNECT_RESULT *r) {
    T_WIFI_INFO st;
    if (wifi_get_status(&st) == 0 && st.isConnect != 0) {
        memcpy(r->bssid, st.ap_mac_addr, 7);
        r->bssid[6] = '\0';
        if (st.freq > 0) {
            r->freq_mhz = static_cast<int>(lround(st.freq * 1000.0));
        }
    }
}

// The refusals of wifi_connect_ap, and those its supplicant file and ESSID
// road would meet later, all before anything is stopped.
bool acceptable(const T_WIFI_INFO *ap, const char *fn) {
    if (ap == nullptr) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: no network given\n", fn);
        return false;
    }
    if (ap->ssid[0] == '\0') {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the ssid is null\n", fn);
        return false;
    }
    switch (ap->security_mode) {
    case WIFI_SECURITY_OPEN:
        return true;
    case WIFI_SECURITY_WPA:
    case WIFI_SECURITY_WPA3:
    case WIFI_SECURITY_WPA2_WPA3:
        return passphrase_long_enough(ap, fn) && passphrase_printable(ap, fn);
    case WIFI_SECURITY_WEP_PSK:
    case WIFI_SECURITY_WEP_SHARED:
        return wep_key_check(ap) == 0;
    default:
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: unknown security mode %d\n", fn, static_cast<int>(ap->security_mode));
        return false;
    }
}

bool supplicant_mode(T_WIFI_SECURITY m) { return m == WIFI_SECURITY_OPEN || passphrase_mode_name(m) != nullptr; }

// What the supplicant says of the link now: bssid, freq, key_mgmt.
bool ask_status(const char *ifname, SupStatus *st) {
    char reply[2048];
    ssize_t n = ctrl_request(ifname, "STATUS", reply, sizeof reply, kCtrlReplyMs);
    return n > 0 && parse_status(reply, static_cast<size_t>(n), st);
}

// ---- the connect machine ------------------------------------------------------
//
// One join of one to kMaxNetworks networks through the kept supplicant:
// the stops, then either the running supplicant told the networks or a new
// one started with them, then its events on a control socket of the
// machine's own, to the verdict. The blocking calls run it to its end with
// poll; the asynchronous connect runs the same steps from the event
// descriptor.

// What the machine knows of one network.
struct NetState {
    bool in_range = false;  // the supplicant's BSS table listed it, or it answered
    bool decided = false;   // failed for good: reason says why
    T_WIFI_REASON reason = WIFI_REASON_TIMEOUT;
    int status_code = 0;
    bool has_bssid = false;
    unsigned char bssid[6] = {};
    unsigned char rejected[8][6] = {};  // its access points that refused us
    int rejected_count = 0;
};

// The wait for a supplicant's control socket after its start, and for the
// interface to run after its connected line.
constexpr int kStepMs = 10;
// The time the running supplicant has to take the networks: past it, it is
// replaced.
constexpr int kConfigureMs = 3000;

class Machine {
public:
    enum class State { Idle, Attach, Follow, Done };

    void setup(const char *fn, const SupNetwork *nets, int count, int timeout_ms, ExtraVerdict extra,
               T_WIFI_CONNECT_RESULT *out) {
        fn_ = fn;
        count_ = count;
        for (int i = 0; i < count; i++) {
            nets_[i] = nets[i];
            st_[i] = NetState();
            ids_[i] = i;
        }
        timeout_ms_ = timeout_ms;
        extra_ = extra;
        call_.reset(out, fn);
        state_ = State::Idle;
        own_scan_ = scanned_ = widened_ = connected_ = false;
        joined_ = -1;
        connected_index_ = -1;
        connected_has_bssid_ = false;
        rc_ = -1;
    }

    // After the stops: the running supplicant told the networks, or a new
    // one started; the time limit counts from here.
    void begin() {
        IfName ifn;
        deadline_ = monotonic_us() + timeout_ms_ * 1000LL;
        if (daemon_listed(Daemon::Supplicant) == 1 && kept_supplicant_answers(ifn.name)) {
            char why[64] = "";
            if (attach(ifn.name) == 0) {
                log_printf(WIFI_LOG_INFO, stdout, "[WiFi API]%s: join through the running wpa_supplicant...\n", fn_);
                long long limit = monotonic_us() + kConfigureMs * 1000LL;
                if (kept_supplicant_configure(sock_, nets_, count_, ids_, limit, why, sizeof why) == 0) {
                    follow();
                    return;
                }
            } else {
                snprintf(why, sizeof why, "ATTACH");
            }
            log_printf(WIFI_LOG_INFO, stdout, "[WiFi API]%s: the running wpa_supplicant refused %s: starting a new one\n",
                       fn_, why);
            sock_.close();
        }
        if (kept_supplicant_end(ifn.name) != 0) {
            log_printf(WIFI_LOG_ERROR, stdout, "%s: a wpa_supplicant does not end\n", kFn);
            finish(WIFI_REASON_FAILED);
            return;
        }
        // What an earlier join by ESSID stored goes first: cfg80211 would
        // join it again at the up below and keep the supplicant from its
        // network. Down and up at once: a scan the ended supplicant left
        // running in the kernel is aborted, so the new one is not refused
        // for seconds.
        clear_essid_road();
        ifconfig_down();
        ifconfig_up();
        if (kept_supplicant_write(nets_, count_) != 0) {
            finish(WIFI_REASON_FAILED);
            return;
        }
        for (int i = 0; i < count_; i++) {
            ids_[i] = i;
        }
        // With -B the program returns once it runs in the background, its
        // control socket open; a non-zero status means it did not come up.
        // One that has not returned by its bound has been stopped.
        int status = start_supplicant(fn_, kKeptConfPath);
        if (status != 0) {
            call_.r()->exit_status = status == kProgramGaveUp ? -1 : status;
            finish(WIFI_REASON_NO_SUPPLICANT);
            return;
        }
        state_ = State::Attach;
        step();
    }

    // Reads what the socket holds and looks at the clock: called whenever
    // the socket is readable or wake_ms() has passed.
    void step() {
        IfName ifn;
        if (state_ == State::Attach) {
            if (attach(ifn.name) == 0) {
                // Events sent before ATTACH reached nobody: a connection made
                // by then shows in STATUS.
                SupStatus st;
                if (ask_status(ifn.name, &st) && strcmp(st.wpa_state, "COMPLETED") == 0) {
                    connected_ = true;
                }
                follow();
            } else if (daemon_listed(Daemon::Supplicant) != 1) {
                // The socket is there when the program returns; a
                // supplicant that ended since has none.
                call_.r()->exit_status = -1;
                finish(WIFI_REASON_NO_SUPPLICANT);
                return;
            } else if (monotonic_us() >= deadline_) {
                fail(WIFI_REASON_TIMEOUT);
                return;
            } else {
                return;
            }
        }
        if (state_ != State::Follow) {
            return;
        }
        char buf[4096];
        for (;;) {
            ssize_t n = sock_.receive(buf, sizeof buf);
            if (n < 0) {
                call_.r()->exit_status = -1;
                fail(WIFI_REASON_NO_SUPPLICANT);
                return;
            }
            if (n == 0) {
                break;
            }
            last_message_ = monotonic_us();
            if (buf[0] == '<') {
                line(buf, static_cast<size_t>(n));
                if (state_ != State::Follow) {
                    return;
                }
            }
        }
        if (connected_ && interface_running(ifn.name)) {
            succeed();
            return;
        }
        const long long now = monotonic_us();
        if (now >= deadline_) {
            time_up();
            return;
        }
        if (now - last_message_ >= kAliveCheckMs * 1000LL) {
            if (sock_.send("PING") != 0) {
                call_.r()->exit_status = -1;
                fail(WIFI_REASON_NO_SUPPLICANT);
                return;
            }
            last_message_ = now;
        }
    }

    bool done() const { return state_ == State::Done; }
    // The networks' settings wiped (they hold the passphrases).
    void wipe() {
        for (SupNetwork &n : nets_) {
            n.wipe();
        }
    }
    int fd() const { return sock_.ok() ? sock_.fd() : -1; }
    // How long until step() wants to run again without input.
    int wake_ms() const {
        if (state_ == State::Done) {
            return 0;
        }
        long long wait_us = state_ == State::Attach || connected_ ? kStepMs * 1000LL : kAliveCheckMs * 1000LL;
        long long left = deadline_ - monotonic_us();
        if (state_ == State::Follow && left < wait_us) {
            wait_us = left > 0 ? left : 0;
        }
        return static_cast<int>((wait_us + 999) / 1000);
    }
    int rc() const { return rc_; }
    int joined() const { return joined_; }
    const T_WIFI_CONNECT_RESULT &result() { return *call_.r(); }

    // Cleans up as a failure: the supplicant is ended, not left retrying.
    void fail(T_WIFI_REASON reason) {
        IfName ifn;
        close_socket();
        (void)kept_supplicant_end(ifn.name);
        finish(reason);
    }

private:
    int attach(const char *ifname) {
        if (sock_.open(ifname) != 0) {
            return -1;
        }
        char reply[16];
        ssize_t n = sock_.request("ATTACH", reply, sizeof reply, kCtrlReplyMs);
        if (n < 2 || strncmp(reply, "OK", 2) != 0) {
            sock_.close();
            return -1;
        }
        return 0;
    }

    void close_socket() {
        if (sock_.ok()) {
            (void)sock_.send("DETACH");
            sock_.close();
        }
    }

    void follow() {
        state_ = State::Follow;
        last_message_ = monotonic_us();
    }

    void finish(T_WIFI_REASON reason) {
        close_socket();
        state_ = State::Done;
        rc_ = call_.end(reason);
    }

    // Whether a network still in play was limited to known channels.
    bool any_freqs() const {
        for (int i = 0; i < count_; i++) {
            if (!st_[i].decided && nets_[i].freq_count > 0) {
                return true;
            }
        }
        return false;
    }

    // The first attempt scanned the known channels only: from now on every
    // channel, so that a network that moved is found. True when it was done
    // now (the event is then no verdict).
    bool widen() {
        if (widened_ || !any_freqs()) {
            return false;
        }
        widened_ = true;
        kept_supplicant_widen(sock_, nets_, ids_, count_, reply_ms());
        return true;
    }

    int reply_ms() const {
        long long left = (deadline_ - monotonic_us()) / 1000;
        return left > kCtrlReplyMs ? kCtrlReplyMs : left < 50 ? 50 : static_cast<int>(left);
    }

    // The supplicant's BSS table (SCAN_RESULTS, on a socket of its own so
    // that no event is passed over): its length, or -1.
    ssize_t bss_table(char *buf, size_t size) {
        IfName ifn;
        return ctrl_request(ifn.name, "SCAN_RESULTS", buf, size, reply_ms());
    }

    int index_of_id(int id) const {
        for (int i = 0; i < count_; i++) {
            if (ids_[i] == id) {
                return i;
            }
        }
        return count_ == 1 ? 0 : -1;
    }

    // The network an access point belongs to, by the SSID the supplicant's
    // BSS table gives it; -1 when it cannot tell.
    int index_of_bssid(const unsigned char bssid[6], const char *table, ssize_t n) const {
        if (count_ == 1) {
            return 0;
        }
        char name[32 * 4 + 1];
        if (n <= 0 || !scan_results_ssid_of(table, static_cast<size_t>(n), bssid, name, sizeof name)) {
            return -1;
        }
        for (int i = 0; i < count_; i++) {
            char want[32 * 4 + 1];
            ssid_text(nets_[i].ssid, nets_[i].ssid_len, want, sizeof want);
            if (strcmp(want, name) == 0) {
                return i;
            }
        }
        return -1;
    }

    // Whether the BSS table lists an access point of network i that has
    // not refused us yet.
    bool untried_left(int i, const char *table, ssize_t n) const {
        if (n <= 0) {
            return false;
        }
        SupBss bss[32];
        int found = scan_results_bss(table, static_cast<size_t>(n), nets_[i].ssid, nets_[i].ssid_len, bss, 32);
        for (int k = 0; k < found && k < 32; k++) {
            bool refused = false;
            for (int r = 0; r < st_[i].rejected_count && !refused; r++) {
                refused = memcmp(st_[i].rejected[r], bss[k].bssid, 6) == 0;
            }
            if (!refused) {
                return true;
            }
        }
        return false;
    }

    void decide(int i, T_WIFI_REASON reason) {
        if (i < 0 || i >= count_) {
            return;
        }
        st_[i].decided = true;
        st_[i].reason = reason;
        if (reason != WIFI_REASON_NOT_FOUND) {
            st_[i].in_range = true;
        }
        for (int k = 0; k < count_; k++) {
            if (!st_[k].decided) {
                return;
            }
        }
        fail_with_preferred();
    }

    // The failure's result: that of the most preferred network that was in
    // range; NOT_FOUND when none was and every network was looked for.
    void fail_with_preferred() {
        int pick = -1;
        for (int i = 0; i < count_ && pick < 0; i++) {
            if (st_[i].in_range) {
                pick = i;
            }
        }
        if (pick < 0) {
            pick = 0;
        }
        T_WIFI_CONNECT_RESULT *r = call_.r();
        r->status_code = st_[pick].status_code;
        memset(r->bssid, 0, sizeof r->bssid);
        if (st_[pick].has_bssid) {
            copy_bssid(r->bssid, st_[pick].bssid);
        }
        fail(st_[pick].reason);
    }

    void refusal(const SupEvent &ev, T_WIFI_REASON reason) {
        char table[8192];
        ssize_t n = count_ == 1 && reason == WIFI_REASON_WRONG_KEY ? -1 : bss_table(table, sizeof table);
        int i = ev.has_bssid ? index_of_bssid(ev.bssid, table, n) : index_of_id(ev.network_id);
        if (i < 0) {
            return;
        }
        NetState &s = st_[i];
        s.in_range = true;
        s.reason = reason;
        s.status_code = ev.status_code > 0 ? ev.status_code : 0;
        s.has_bssid = ev.has_bssid;
        if (ev.has_bssid) {
            memcpy(s.bssid, ev.bssid, 6);
        }
        if (reason == WIFI_REASON_WRONG_KEY) {
            // Every access point of one network shares the passphrase.
            decide(i, reason);
            return;
        }
        if (ev.has_bssid && s.rejected_count < 8) {
            memcpy(s.rejected[s.rejected_count++], ev.bssid, 6);
        }
        // One access point's refusal is no verdict on the network while
        // another one of it is left to try, or before every channel was.
        if (widen() || untried_left(i, table, n)) {
            return;
        }
        decide(i, reason);
    }

    void not_found() {
        if (widen()) {
            return;
        }
        char table[8192];
        ssize_t n = bss_table(table, sizeof table);
        for (int i = 0; i < count_; i++) {
            if (st_[i].decided) {
                continue;
            }
            if (n >= 0 && scan_results_bss(table, static_cast<size_t>(n), nets_[i].ssid, nets_[i].ssid_len, nullptr, 0) == 0) {
                if (st_[i].rejected_count == 0) {
                    st_[i].reason = WIFI_REASON_NOT_FOUND;
                    decide(i, WIFI_REASON_NOT_FOUND);
                    if (state_ != State::Follow) {
                        return;
                    }
                }
            } else if (n >= 0) {
                st_[i].in_range = true;
            }
        }
    }

    void line(const char *buf, size_t n) {
        T_WIFI_REASON reason;
        if (extra_ != nullptr && extra_(buf, n, &reason)) {
            decide(count_ == 1 ? 0 : last_try_, reason);
            return;
        }
        SupEvent ev;
        if (!parse_event_line(buf, n, &ev)) {
            return;
        }
        switch (ev.kind) {
        case SupKind::ScanStarted:
            own_scan_ = true;
            break;
        case SupKind::ScanResults:
            scanned_ = scanned_ || own_scan_;
            break;
        case SupKind::Connected:
            connected_ = true;
            connected_has_bssid_ = true;
            memcpy(connected_bssid_, ev.bssid, 6);
            connected_index_ = ev.network_id >= 0 ? index_of_id(ev.network_id) : -1;
            break;
        case SupKind::Disconnected:
            connected_ = false;
            break;
        case SupKind::Trying:
            if (ev.has_bssid && count_ > 1) {
                char table[8192];
                ssize_t t = bss_table(table, sizeof table);
                int i = index_of_bssid(ev.bssid, table, t);
                if (i >= 0) {
                    last_try_ = i;
                }
            }
            break;
        case SupKind::TempDisabled:
            if (ev.wrong_key) {
                refusal(ev, WIFI_REASON_WRONG_KEY);
            }
            break;
        case SupKind::AuthReject:
            // SAE (auth_type 3) refuses a wrong password at authentication;
            // an access point that is full (17) refuses everyone.
            refusal(ev, ev.auth_type == 3 && ev.status_code != 17 ? WIFI_REASON_WRONG_KEY : WIFI_REASON_REJECTED);
            break;
        case SupKind::AssocReject:
            refusal(ev, WIFI_REASON_REJECTED);
            break;
        case SupKind::NetworkNotFound:
            not_found();
            break;
        case SupKind::Terminating:
            call_.r()->exit_status = -1;
            fail(WIFI_REASON_NO_SUPPLICANT);
            break;
        default:
            break;
        }
    }

    // No verdict in time: a network whose supplicant's own scan ended
    // without it is not found; one that refused us last keeps that refusal.
    void time_up() {
        char table[8192];
        ssize_t n = scanned_ ? bss_table(table, sizeof table) : -1;
        for (int i = 0; i < count_; i++) {
            if (st_[i].decided || st_[i].rejected_count > 0) {
                continue;
            }
            if (n >= 0 && scan_results_bss(table, static_cast<size_t>(n), nets_[i].ssid, nets_[i].ssid_len, nullptr, 0) == 0) {
                st_[i].reason = WIFI_REASON_NOT_FOUND;
            } else {
                st_[i].reason = WIFI_REASON_TIMEOUT;
                st_[i].in_range = st_[i].in_range || n >= 0;
            }
        }
        fail_with_preferred();
    }

    void succeed() {
        IfName ifn;
        T_WIFI_CONNECT_RESULT *r = call_.r();
        SupStatus st;
        if (ask_status(ifn.name, &st)) {
            if (st.has_bssid) {
                copy_bssid(r->bssid, st.bssid);
            }
            r->freq_mhz = st.freq_mhz > 0 ? st.freq_mhz : 0;
            snprintf(r->key_mgmt, sizeof r->key_mgmt, "%s", st.key_mgmt);
        }
        if (r->bssid[0] == 0 && connected_has_bssid_) {
            copy_bssid(r->bssid, connected_bssid_);
        }
        if (r->freq_mhz == 0) {
            T_WIFI_CONNECT_RESULT drv;
            memset(&drv, 0, sizeof drv);
            fill_from_driver(&drv);
            r->freq_mhz = drv.freq_mhz;
        }
        r->status_code = 0;
        joined_ = connected_index_;
        if (joined_ < 0 && st.has_bssid) {
            char table[8192];
            ssize_t n = bss_table(table, sizeof table);
            joined_ = index_of_bssid(st.bssid, table, n);
        }
        if (joined_ < 0) {
            joined_ = 0;
        }
        // The event descriptor follows the supplicant from here on; what it
        // sent during the join decided the join and is not handed out again.
        (void)supplicant_monitor_attach(ifn.name);
        finish(WIFI_REASON_NONE);
    }

    const char *fn_ = kFn;
    SupNetwork nets_[kMaxNetworks];
    NetState st_[kMaxNetworks];
    int ids_[kMaxNetworks] = {};
    int count_ = 0;
    int timeout_ms_ = 0;
    ExtraVerdict extra_ = nullptr;
    Call call_{nullptr};
    State state_ = State::Idle;
    CtrlSocket sock_;
    long long deadline_ = 0;
    long long last_message_ = 0;
    // A scan of this supplicant started and ended: only then do its scan
    // results tell whether a network is in range. Right after a start the
    // results it reports may be another supplicant's, or none at all (a
    // full scan takes seconds, 8 s on virtual radios under emulation).
    bool own_scan_ = false;
    bool scanned_ = false;
    bool widened_ = false;
    bool connected_ = false;
    bool connected_has_bssid_ = false;
    unsigned char connected_bssid_[6] = {};
    int connected_index_ = -1;
    int last_try_ = 0;
    int joined_ = -1;
    int rc_ = -1;
};

// One machine for the process (the library is driven from one thread): in
// place, so that no destructor runs at exit.
Machine &machine() {
    static bool made = false;
    alignas(Machine) static unsigned char storage[sizeof(Machine)];
    if (!made) {
        new (storage) Machine();
        made = true;
    }
    return *reinterpret_cast<Machine *>(storage);
}

// The daemons a station join stops first (each waits for its program's exit).
void stop_for_join() {
    softap_dhcp_server_stop();
    softap_stop();
    wifi_dhcp_client_stop();
}

// The known frequencies of a network: those of the record (a scan's) or of
// the library's last scan, when it saw the SSID.
void known_freqs(const T_WIFI_INFO *ap, SupNetwork *net) {
    net->freq_count = scan_known_freqs(net->ssid, net->ssid_len, net->freqs, kMaxKnownFreqs, kScanTrustMs);
    int mhz = ap->freq > 1000 ? static_cast<int>(ap->freq) : static_cast<int>(ap->freq * 1000.0 + 0.5);
    if (mhz <= 0 && ap->channel > 0 && ap->channel < 200) {
        mhz = ap->channel == 14 ? 2484 : ap->channel < 14 ? 2407 + 5 * ap->channel : 5000 + 5 * ap->channel;
    }
    if (mhz > 0) {
        for (int k = 0; k < net->freq_count; k++) {
            if (net->freqs[k] == mhz) {
                return;
            }
        }
        if (net->freq_count < kMaxKnownFreqs) {
            net->freqs[net->freq_count++] = mhz;
        }
    }
}

// The networks of a list, checked (every refusal before anything is
// stopped) and turned into the supplicant's fields. 0 (supplicant road), 1
// (a single WEP network: the ESSID road), or -1 after the refusing line.
int prepare(const char *fn, const T_WIFI_INFO *networks, int count, SupNetwork *nets) {
    if (networks == nullptr || count < 1 || count > kMaxNetworks) {
        if (networks == nullptr) {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: no network given\n", fn);
        } else {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: %d networks given (1 to %d)\n", fn, count, kMaxNetworks);
        }
        return -1;
    }
    for (int i = 0; i < count; i++) {
        if (!acceptable(&networks[i], fn)) {
            return -1;
        }
    }
    if (count == 1 && !supplicant_mode(networks[0].security_mode)) {
        return 1;
    }
    for (int i = 0; i < count; i++) {
        if (!supplicant_mode(networks[i].security_mode)) {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: a WEP network joins on its own, not among others\n", fn);
            return -1;
        }
        if (wpa_network_fields(&networks[i], &nets[i], fn) != 0) {
            return -1;
        }
        known_freqs(&networks[i], &nets[i]);
    }
    return 0;
}

// Runs the machine to its verdict.
int run_blocking(Machine &m, T_WIFI_CONNECT_RESULT *result, int *joined) {
    m.begin();
    while (!m.done()) {
        struct pollfd p = {m.fd(), POLLIN, 0};
        (void)poll(&p, p.fd >= 0 ? 1 : 0, m.wake_ms());
        m.step();
    }
    if (result != nullptr) {
        *result = m.result();
    }
    if (joined != nullptr) {
        *joined = m.rc() == 0 ? m.joined() : -1;
    }
    return m.rc();
}

// WEP: the ESSID road, watched until the association shows or the time is up.
int essid_road(Call &call, const T_WIFI_INFO *ap, long long deadline) {
    T_WIFI_CONNECT_RESULT *r = call.r();
    if (essid_road_join(ap) != 0) {
        return call.end(WIFI_REASON_FAILED);
    }
    for (;;) {
        T_WIFI_INFO st;
        if (wifi_get_status(&st) != 0) {
            log_printf(WIFI_LOG_ERROR, stdout, "%s: get Wi-Fi status fail\n", kFn);
            return call.end(WIFI_REASON_FAILED);
        }
        if (st.isConnect != 0) {
            fill_from_driver(r);
            snprintf(r->key_mgmt, sizeof r->key_mgmt, "WEP");
            return call.end(WIFI_REASON_NONE);
        }
        long long left = deadline - monotonic_us();
        if (left <= 0) {
            return call.end(WIFI_REASON_TIMEOUT);
        }
        long long step = left < kEssidCheckMs * 1000LL ? left : kEssidCheckMs * 1000LL;
        select_sleep(0, static_cast<int>(step));
    }
}

} // namespace

int connect_networks(const char *func, SupNetwork *nets, int count, int timeout_ms, ExtraVerdict extra,
                     T_WIFI_CONNECT_RESULT *result, int *joined) {
    if (timeout_ms <= 0) {
        timeout_ms = kDefaultTimeoutMs;
    }
    stop_for_join();
    Machine &m = machine();
    m.setup(func, nets, count, timeout_ms, extra, result);
    int rc = run_blocking(m, result, joined);
    for (int i = 0; i < count; i++) {
        nets[i].wipe();
    }
    m.wipe();
    return rc;
}

namespace {

int connect_list(const char *fn, const T_WIFI_INFO *networks, int count, int timeout_ms, T_WIFI_CONNECT_RESULT *result,
                 int *joined) {
    if (joined != nullptr) {
        *joined = -1;
    }
    // 16 networks of settings: off the stack.
    static SupNetwork s_nets[kMaxNetworks];
    int road = prepare(fn, networks, count, s_nets);
    if (road < 0) {
        Call call(result, fn);
        return call.end(WIFI_REASON_INVALID_ARGUMENT);
    }
    if (road == 0) {
        return connect_networks(fn, s_nets, count, timeout_ms, nullptr, result, joined);
    }
    // WEP: the ESSID road, with every supplicant ended first.
    Call call(result, fn);
    if (timeout_ms <= 0) {
        timeout_ms = kDefaultEssidTimeoutMs;
    }
    IfName ifn;
    stop_for_join();
    if (kept_supplicant_end(ifn.name) != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: a wpa_supplicant does not end\n", kFn);
        return call.end(WIFI_REASON_FAILED);
    }
    clear_essid_road();
    ifconfig_down();
    ifconfig_up();
    const long long deadline = monotonic_us() + timeout_ms * 1000LL;
    int rc = essid_road(call, &networks[0], deadline);
    if (rc == 0 && joined != nullptr) {
        *joined = 0;
    }
    return rc;
}

} // namespace

int wifi_connect_any(const T_WIFI_INFO *networks, int count, int timeout_ms, T_WIFI_CONNECT_RESULT *result, int *joined) {
    return connect_list("wifi_connect_any", networks, count, timeout_ms, result, joined);
}

int wifi_connect(const T_WIFI_INFO *ap, int timeout_ms, T_WIFI_CONNECT_RESULT *result) {
    return connect_list(kFn, ap, 1, timeout_ms, result, nullptr);
}
