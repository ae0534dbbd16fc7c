// SPDX-License-Identifier: GPL-2.0-or-later
// wifi_connect: joining a network with the supplicant's own verdict. The
// supplicant runs with a control socket in the library's directory; the call
// follows its events with poll and returns at the first verdict: connected
// with the interface running, or the reason it failed.
#include "wifi_api_internal.h"

#include <errno.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/timerfd.h>

#include <new>

namespace {

constexpr int kDefaultTimeoutMs = 15000;
// The ESSID road's wait, as wifi_connect_ap's.
constexpr int kDefaultEssidTimeoutMs = 5000;
// After this long without a message the supplicant is asked whether it is
// still there (a send to a socket nobody holds fails at once).
constexpr int kAliveCheckMs = 250;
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
// The wait for supplicants to end, and the moment one that was sent
// TERMINATE has before it is signalled too.
constexpr int kEndWaitMs = 3000;
constexpr int kTerminateGraceMs = 200;
// A supplicant started without waiting counts as gone when it is not listed
// this long after its start.
constexpr int kExecGraceMs = 1000;

class Machine {
public:
    enum class State { Idle, Stops, EndOld, Attach, Follow, Essid, Ending, Done };

    // A new join. wep: the record of a WEP network (the ESSID road), or null
    // for the supplicant road with nets. async: the stops and the start of a
    // supplicant do not wait (the asynchronous connect).
    void setup(const char *fn, const SupNetwork *nets, int count, const T_WIFI_INFO *wep, int timeout_ms,
               ExtraVerdict extra, T_WIFI_CONNECT_RESULT *out, bool async) {
        fn_ = fn;
        count_ = count;
        for (int i = 0; i < count; i++) {
            nets_[i] = nets[i];
            st_[i] = NetState();
            ids_[i] = i;
        }
        essid_ = wep != nullptr;
        if (essid_) {
            wep_ = *wep;
        }
        timeout_ms_ = timeout_ms;
        extra_ = extra;
        async_ = async;
        call_.reset(out, fn);
        state_ = State::Idle;
        own_scan_ = scanned_ = widened_ = connected_ = started_ = status_pending_ = false;
        joined_ = -1;
        connected_index_ = -1;
        connected_has_bssid_ = false;
        rc_ = -1;
    }

    // The first step. The blocking calls have made the stops already; the
    // asynchronous connect signals the daemons here and waits for them in
    // the steps.
    void begin() {
        if (async_) {
            stop_index_ = -1;
            next_stop();
            return;
        }
        after_stops();
    }

    // Reads what the socket holds and looks at the clock: called whenever
    // the socket is readable or wake_ms() has passed.
    void step() {
        IfName ifn;
        switch (state_) {
        case State::Stops:
            if (stop_index_ >= kStopCount) {
                after_stops();
            } else if (monotonic_us() >= wait_end_ || daemon_listed(kStops[stop_index_].daemon) != 1) {
                next_stop();
            }
            return;
        case State::EndOld:
        case State::Ending:
            end_step(ifn.name);
            return;
        case State::Attach:
            attach_step(ifn.name);
            if (state_ != State::Follow) {
                return;
            }
            break;
        case State::Essid:
            essid_step();
            return;
        case State::Follow:
            break;
        default:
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
            } else if (status_pending_) {
                // The reply to the STATUS of the asynchronous attach.
                status_pending_ = false;
                SupStatus st;
                if (parse_status(buf, static_cast<size_t>(n), &st) && strcmp(st.wpa_state, "COMPLETED") == 0) {
                    connected_ = true;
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

    // Ends the join where it is, with no verdict: its socket closed; a
    // supplicant it started is ended (up to about 4 s), and its file removed;
    // a kept supplicant it reconfigured is told to stop joining.
    void cancel() {
        IfName ifn;
        if (state_ == State::Done || state_ == State::Idle) {
            wipe();
            state_ = State::Done;
            return;
        }
        if (sock_.ok() && !started_) {
            char reply[16];
            (void)sock_.request("DISCONNECT", reply, sizeof reply, kCtrlReplyMs);
        }
        close_socket();
        if (started_ || state_ == State::EndOld || state_ == State::Ending) {
            if (kept_supplicant_end(ifn.name) != 0 && started_) {
                kill_started(ifn.name);
            }
        }
        if (started_) {
            unlink(kKeptConfPath);
        }
        wipe();
        state_ = State::Done;
        rc_ = -1;
    }

    bool done() const { return state_ == State::Done; }
    // The networks' settings wiped (they hold the passphrases).
    void wipe() {
        for (SupNetwork &n : nets_) {
            n.wipe();
        }
        explicit_bzero(wep_.password, sizeof wep_.password);
    }
    int fd() const { return sock_.ok() ? sock_.fd() : -1; }
    // How long until step() wants to run again without input.
    int wake_ms() const {
        if (state_ == State::Done) {
            return 0;
        }
        long long wait_us = kAliveCheckMs * 1000LL;
        if (state_ == State::Essid) {
            wait_us = kEssidCheckMs * 1000LL;
        } else if (state_ != State::Follow || connected_) {
            wait_us = kStepMs * 1000LL;
        }
        long long left = deadline_ - monotonic_us();
        if ((state_ == State::Follow || state_ == State::Essid) && left < wait_us) {
            wait_us = left > 0 ? left : 0;
        }
        return static_cast<int>((wait_us + 999) / 1000);
    }
    int rc() const { return rc_; }
    int joined() const { return joined_; }
    const T_WIFI_CONNECT_RESULT &result() { return *call_.r(); }

    // Cleans up as a failure: the supplicant is ended, not left retrying.
    void fail(T_WIFI_REASON reason) {
        close_socket();
        ending_reason_ = reason;
        start_end(State::Ending);
    }

private:
    // SIGKILL for the supplicants that did not end at SIGTERM, waited for
    // up to a second; their socket file removed.
    void kill_started(const char *ifname) {
        for (int i = 0; i < 4 && daemon_signal_first(Daemon::Supplicant, SIGKILL) > 0; i++) {
            const long long until = monotonic_us() + 1000000LL;
            while (daemon_listed(Daemon::Supplicant) == 1 && monotonic_us() < until) {
                sleep_until(monotonic_us() + kStepMs * 1000LL);
            }
        }
        kept_supplicant_forget_socket(ifname);
    }

    // The daemons the asynchronous connect stops first, and how long it
    // waits for each (as softap_dhcp_server_stop and softap_stop do).
    struct Stop {
        Daemon daemon;
        int wait_ms;
    };
    static constexpr Stop kStops[] = {{Daemon::DhcpServer, 3000}, {Daemon::Hostapd, 5000}};
    static constexpr int kStopCount = static_cast<int>(sizeof kStops / sizeof kStops[0]);

    // Each process-table walk costs the loop about 10 ms on a slow device
    // (measured on the VM): each daemon's signal, the client stop and what
    // follows (after_stops) take a step of their own. A daemon that was not
    // running leaves its wait over at once.
    void next_stop() {
        state_ = State::Stops;
        if (++stop_index_ < kStopCount) {
            wait_end_ = 0;
            if (daemon_signal_first(kStops[stop_index_].daemon, SIGTERM) > 0) {
                wait_end_ = monotonic_us() + kStops[stop_index_].wait_ms * 1000LL;
            }
            return;
        }
        wifi_dhcp_client_stop();
    }

    // After the stops: the running supplicant told the networks, or every
    // supplicant ended for a new one (or for the ESSID road).
    void after_stops() {
        IfName ifn;
        deadline_ = monotonic_us() + timeout_ms_ * 1000LL;
        if (!essid_ && daemon_listed(Daemon::Supplicant) == 1 && kept_supplicant_answers(ifn.name)) {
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
            close_socket();
        }
        start_end(State::EndOld);
    }

    // Ends every supplicant without waiting here: TERMINATE on its socket,
    // SIGTERM to each one listed (after a moment, so that one that obeyed
    // is not signalled), then end_step until none is left.
    void start_end(State s) {
        IfName ifn;
        supplicant_monitor_close();
        CtrlSocket once;
        terminated_ = once.open(ifn.name) == 0 && once.send("TERMINATE") == 0;
        state_ = s;
        end_since_ = monotonic_us();
        wait_end_ = end_since_ + kEndWaitMs * 1000LL;
        signalled_ = 0;
        ended_ = false;
        if (!async_) {
            end_step(ifn.name);
        }
    }

    void end_step(const char *ifname) {
        if (ended_) {
            after_end();
            return;
        }
        const int listed = daemon_listed(Daemon::Supplicant);
        const long long now = monotonic_us();
        if (listed == 0) {
            kept_supplicant_forget_socket(ifname);
            if (state_ == State::Ending) {
                finish(ending_reason_);
            } else if (async_ && !ended_) {
                // The interface cycle and the new supplicant from the next
                // step: this one walked the process table.
                ended_ = true;
            } else {
                after_end();
            }
            return;
        }
        if (now >= wait_end_ || listed < 0) {
            if (state_ == State::Ending) {
                // One this join started and that ignores SIGTERM is not
                // left behind.
                if (started_) {
                    kill_started(ifname);
                }
                finish(ending_reason_);
                return;
            }
            log_printf(WIFI_LOG_ERROR, stdout, "%s: a wpa_supplicant does not end\n", kFn);
            finish(WIFI_REASON_FAILED);
            return;
        }
        if (!terminated_ || now - end_since_ >= kTerminateGraceMs * 1000LL) {
            pid_t pid = daemon_signal_first(Daemon::Supplicant, SIGTERM, signalled_);
            if (pid > 0) {
                signalled_ = pid;
            }
        }
    }

    // Every supplicant has ended: the ESSID road, or a new supplicant.
    void after_end() {
        // What an earlier join by ESSID stored goes first: cfg80211 would
        // join it again at the up below and keep the supplicant from its
        // network. Down and up at once: a scan the ended supplicant left
        // running in the kernel is aborted, so the new one is not refused
        // for seconds.
        clear_essid_road();
        ifconfig_down();
        ifconfig_up();
        deadline_ = monotonic_us() + timeout_ms_ * 1000LL;
        if (essid_) {
            if (essid_road_join(&wep_) != 0) {
                finish(WIFI_REASON_FAILED);
                return;
            }
            state_ = State::Essid;
            essid_step();
            return;
        }
        if (kept_supplicant_write(nets_, count_) != 0) {
            finish(WIFI_REASON_FAILED);
            return;
        }
        for (int i = 0; i < count_; i++) {
            ids_[i] = i;
        }
        // With -B the program returns once it runs in the background, its
        // control socket open; a non-zero status means it did not come up.
        // One that has not returned by its bound has been stopped. The
        // asynchronous connect does not wait for it: its socket tells.
        started_at_ = monotonic_us();
        int status = start_supplicant(fn_, kKeptConfPath, !async_);
        started_ = true;
        if (status != 0) {
            call_.r()->exit_status = status == kProgramGaveUp || async_ ? -1 : status;
            finish(WIFI_REASON_NO_SUPPLICANT);
            return;
        }
        state_ = State::Attach;
        attach_limit_ = monotonic_us() + kSupplicantStartWait * 1000000LL;
        // Started without waiting, the supplicant has no socket yet: the
        // asynchronous connect looks from the next step.
        if (!async_) {
            attach_step(nullptr);
        }
    }

    void attach_step(const char *ifname) {
        IfName ifn;
        if (ifname == nullptr) {
            ifname = ifn.name;
        }
        if (async_) {
            // A supplicant that has just bound its socket answers only once
            // its start is over (measured: 230 ms on the VM): ATTACH is sent
            // here and its reply taken when the socket is readable.
            const int got = attach_reply();
            if (got == 0) {
                return;
            }
            if (got > 0) {
                // Events sent before ATTACH reached nobody: a connection
                // made by then shows in STATUS, asked on this socket and
                // read among its events.
                status_pending_ = sock_.send("STATUS") == 0;
                follow();
                return;
            }
        }
        if (!async_ && attach(ifname) == 0) {
            // Events sent before ATTACH reached nobody: a connection made
            // by then shows in STATUS.
            SupStatus st;
            if (ask_status(ifname, &st) && strcmp(st.wpa_state, "COMPLETED") == 0) {
                connected_ = true;
            }
            follow();
        } else if ((!async_ || monotonic_us() - started_at_ >= kExecGraceMs * 1000LL) &&
                   daemon_listed(Daemon::Supplicant) != 1) {
            // The socket is there when the program returns; a supplicant
            // that ended since has none. (Started without waiting, the
            // program shows under its name once it has been executed.)
            call_.r()->exit_status = -1;
            finish(WIFI_REASON_NO_SUPPLICANT);
        } else if (async_ && monotonic_us() >= attach_limit_) {
            // Never in the background with its socket: given up, as the
            // blocking start gives up on it.
            log_printf(WIFI_LOG_ERROR, stdout, "%s: wpa_supplicant: no control socket after %d s, stopped\n", fn_,
                       kSupplicantStartWait);
            call_.r()->exit_status = -1;
            fail(WIFI_REASON_NO_SUPPLICANT);
        } else if (monotonic_us() >= deadline_ && (!async_ || monotonic_us() >= attach_limit_)) {
            fail(WIFI_REASON_TIMEOUT);
        }
    }

    // The ESSID road: the association looked at until it shows or the time
    // is up (the driver cannot tell a wrong shared key from a network out
    // of range).
    void essid_step() {
        T_WIFI_CONNECT_RESULT *r = call_.r();
        T_WIFI_INFO st;
        if (wifi_get_status(&st) != 0) {
            log_printf(WIFI_LOG_ERROR, stdout, "%s: get Wi-Fi status fail\n", kFn);
            finish(WIFI_REASON_FAILED);
            return;
        }
        if (st.isConnect != 0) {
            fill_from_driver(r);
            snprintf(r->key_mgmt, sizeof r->key_mgmt, "WEP");
            joined_ = 0;
            finish(WIFI_REASON_NONE);
            return;
        }
        if (monotonic_us() >= deadline_) {
            finish(WIFI_REASON_TIMEOUT);
        }
    }

    // The asynchronous ATTACH: sends it on a socket opened now, or reads
    // its reply. 1 once it is "OK", 0 while the reply is awaited, -1 when
    // there is no socket, the supplicant refused or did not answer in
    // kCtrlReplyMs (the socket closed again, as attach() leaves it).
    int attach_reply() {
        IfName ifn;
        if (!sock_.ok()) {
            if (sock_.open(ifn.name) != 0) {
                return -1;
            }
            if (sock_.send("ATTACH") != 0) {
                sock_.close();
                return -1;
            }
            attach_sent_ = monotonic_us();
            return 0;
        }
        char reply[256];
        ssize_t n;
        while ((n = sock_.receive(reply, sizeof reply)) > 0) {
            if (reply[0] == '<') {
                continue;
            }
            if (n >= 2 && strncmp(reply, "OK", 2) == 0) {
                return 1;
            }
            break;
        }
        if (n == 0 && monotonic_us() - attach_sent_ < kCtrlReplyMs * 1000LL) {
            return 0;
        }
        sock_.close();
        return -1;
    }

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
        wipe();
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
    bool async_ = false;
    bool essid_ = false;
    T_WIFI_INFO wep_ = {};
    bool started_ = false;     // this join started the supplicant
    int stop_index_ = -1;
    long long wait_end_ = 0;   // the end of the wait for a daemon to go
    long long end_since_ = 0;
    bool terminated_ = false;  // TERMINATE reached the supplicant's socket
    pid_t signalled_ = 0;
    T_WIFI_REASON ending_reason_ = WIFI_REASON_FAILED;
    long long attach_limit_ = 0;
    long long attach_sent_ = 0;
    bool status_pending_ = false;
    bool ended_ = false; // every supplicant has ended (EndOld): after_end next
    long long started_at_ = 0;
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
    static InPlace<Machine> one;
    return one.get();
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

// ---- the asynchronous connect ---------------------------------------------------

// The machine driven from the event descriptor: its control socket and a
// timerfd are sources there, and each wake-up inside wifi_event_read runs a
// step; the verdict is posted as WIFI_EVENT_CONNECT_DONE.
struct Async {
    bool active = false;
    bool begun = false;
    int timer = -1;
    int sock = -1;             // the machine's socket as watched now
    bool has_result = false;
    T_WIFI_CONNECT_RESULT result = {};
    int joined = -1;
};

Async s_async;

void async_close() {
    if (s_async.sock >= 0) {
        events_unwatch(s_async.sock);
        s_async.sock = -1;
    }
    if (s_async.timer >= 0) {
        events_unwatch(s_async.timer);
        close(s_async.timer);
        s_async.timer = -1;
    }
    s_async.active = false;
}

void async_ready(void *);

// After a step: the verdict posted, or the sources set for the next step.
void async_after_step() {
    Machine &m = machine();
    if (m.done()) {
        s_async.result = m.result();
        s_async.joined = m.rc() == 0 ? m.joined() : -1;
        s_async.has_result = true;
        async_close();
        T_WIFI_EVENT ev;
        memset(&ev, 0, sizeof ev);
        ev.type = WIFI_EVENT_CONNECT_DONE;
        ev.reason_code = static_cast<int>(s_async.result.reason);
        if (s_async.result.reason == WIFI_REASON_NONE) {
            memcpy(ev.bssid, s_async.result.bssid, sizeof ev.bssid);
            ev.freq_mhz = s_async.result.freq_mhz;
        }
        events_post(ev);
        return;
    }
    if (m.fd() != s_async.sock) {
        if (s_async.sock >= 0) {
            events_unwatch(s_async.sock);
        }
        s_async.sock = m.fd() >= 0 && events_watch(m.fd(), async_ready, nullptr) == 0 ? m.fd() : -1;
    }
    int ms = m.wake_ms();
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    its.it_value.tv_sec = ms / 1000;
    its.it_value.tv_nsec = (ms % 1000) * 1000000L + (ms == 0 ? 1 : 0);
    (void)timerfd_settime(s_async.timer, 0, &its, nullptr);
}

void async_ready(void *) {
    if (!s_async.active) {
        return;
    }
    uint64_t ticks;
    if (read(s_async.timer, &ticks, sizeof ticks) < 0 && (errno == EAGAIN || errno == EINTR)) {
        // Not the timer: the socket. A step reads what it has.
    }
    if (!s_async.begun) {
        // The first step, at the first wake-up: the start call itself
        // returns after its refusals.
        s_async.begun = true;
        machine().begin();
    } else {
        machine().step();
    }
    async_after_step();
}

// Refuses a blocking connect while the asynchronous one runs.
bool machine_busy(const char *fn) {
    if (s_async.active) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: an asynchronous connect is in progress\n", fn);
        errno = EBUSY;
        return true;
    }
    return false;
}

// Checks a list and hands it to the machine: 0, or -1 after the refusing
// line (*refused set) or when a connect is in progress.
int setup_list(const char *fn, const T_WIFI_INFO *networks, int count, int timeout_ms, T_WIFI_CONNECT_RESULT *result,
               bool async) {
    // 16 networks of settings: off the stack.
    static SupNetwork s_nets[kMaxNetworks];
    int road = prepare(fn, networks, count, s_nets);
    if (road < 0) {
        return -1;
    }
    const bool essid = road == 1;
    if (timeout_ms <= 0) {
        timeout_ms = essid ? kDefaultEssidTimeoutMs : kDefaultTimeoutMs;
    }
    machine().setup(fn, s_nets, essid ? 0 : count, essid ? &networks[0] : nullptr, timeout_ms, nullptr, result, async);
    for (SupNetwork &n : s_nets) {
        n.wipe();
    }
    return 0;
}

int connect_list(const char *fn, const T_WIFI_INFO *networks, int count, int timeout_ms, T_WIFI_CONNECT_RESULT *result,
                 int *joined) {
    if (joined != nullptr) {
        *joined = -1;
    }
    if (machine_busy(fn)) {
        Call call(result, fn);
        return call.end(WIFI_REASON_FAILED);
    }
    if (setup_list(fn, networks, count, timeout_ms, result, false) != 0) {
        Call call(result, fn);
        return call.end(WIFI_REASON_INVALID_ARGUMENT);
    }
    stop_for_join();
    return run_blocking(machine(), result, joined);
}

} // namespace

int connect_refused(const char *func, T_WIFI_CONNECT_RESULT *result) {
    Call call(result, func);
    return call.end(WIFI_REASON_INVALID_ARGUMENT);
}

int connect_networks(const char *func, SupNetwork *nets, int count, int timeout_ms, ExtraVerdict extra,
                     T_WIFI_CONNECT_RESULT *result, int *joined) {
    if (joined != nullptr) {
        *joined = -1;
    }
    if (machine_busy(func)) {
        Call call(result, func);
        return call.end(WIFI_REASON_FAILED);
    }
    if (timeout_ms <= 0) {
        timeout_ms = kDefaultTimeoutMs;
    }
    Machine &m = machine();
    m.setup(func, nets, count, nullptr, timeout_ms, extra, result, false);
    for (int i = 0; i < count; i++) {
        nets[i].wipe();
    }
    stop_for_join();
    return run_blocking(m, result, joined);
}

int wifi_connect_any(const T_WIFI_INFO *networks, int count, int timeout_ms, T_WIFI_CONNECT_RESULT *result, int *joined) {
    return connect_list("wifi_connect_any", networks, count, timeout_ms, result, joined);
}

int wifi_connect(const T_WIFI_INFO *ap, int timeout_ms, T_WIFI_CONNECT_RESULT *result) {
    return connect_list(kFn, ap, 1, timeout_ms, result, nullptr);
}

int wifi_connect_start(const T_WIFI_INFO *networks, int count, int timeout_ms) {
    static const char kStartFn[] = "wifi_connect_start";
    if (s_async.active) {
        errno = EBUSY;
        return -1;
    }
    s_async.has_result = false;
    if (setup_list(kStartFn, networks, count, timeout_ms, &s_async.result, true) != 0) {
        Call call(&s_async.result, kStartFn);
        (void)call.end(WIFI_REASON_INVALID_ARGUMENT);
        s_async.joined = -1;
        s_async.has_result = true;
        errno = EINVAL;
        return -1;
    }
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0 || events_open() != 0 || events_watch(timer, async_ready, nullptr) != 0) {
        int e = errno != 0 ? errno : EMFILE;
        if (timer >= 0) {
            close(timer);
        }
        machine().cancel();
        errno = e;
        return -1;
    }
    s_async.timer = timer;
    s_async.sock = -1;
    s_async.active = true;
    s_async.begun = false;
    // Due at once: the descriptor is readable and the first step runs in
    // the next wifi_event_read.
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    its.it_value.tv_nsec = 1;
    (void)timerfd_settime(timer, 0, &its, nullptr);
    return 0;
}

int wifi_connect_result(T_WIFI_CONNECT_RESULT *result, int *joined) {
    if (s_async.active) {
        errno = EBUSY;
        return -1;
    }
    if (!s_async.has_result) {
        errno = ENODATA;
        return -1;
    }
    if (result != nullptr) {
        *result = s_async.result;
    }
    if (joined != nullptr) {
        *joined = s_async.joined;
    }
    return 0;
}

int wifi_connect_cancel(void) {
    if (!s_async.active) {
        return 0;
    }
    machine().cancel();
    async_close();
    s_async.has_result = false;
    return 0;
}

void connect_deinit() {
    (void)wifi_connect_cancel();
}
