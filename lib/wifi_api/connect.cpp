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

namespace {

constexpr char kConfPath[] = "/run/wifi_api/wpa_supplicant.conf";
constexpr int kDefaultTimeoutMs = 15000;
// The ESSID road's wait, as wifi_connect_ap's.
constexpr int kDefaultEssidTimeoutMs = 5000;
// The wait for an earlier supplicant to end.
constexpr int kStopWaitMs = 3000;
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
    explicit Call(T_WIFI_CONNECT_RESULT *out, const char *fn = kFn) : out_(out != nullptr ? out : &own_), fn_(fn) {
        memset(out_, 0, sizeof *out_);
    }
    T_WIFI_CONNECT_RESULT *r() { return out_; }
    const char *fn() const { return fn_; }
    long long start() const { return start_; }
    int end(T_WIFI_REASON reason) {
        out_->reason = reason;
        long long ms = (monotonic_us() - start_) / 1000;
        out_->elapsed_ms = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
        if (reason == WIFI_REASON_NONE) {
            log_printf(WIFI_LOG_INFO, stdout, "[WiFi API]%s: connected\n", fn_);
        } else if (reason == WIFI_REASON_REJECTED) {
            log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: fail: %s (status %d)\n", fn_, reason_name(reason), out_->status_code);
        } else {
            log_printf(WIFI_LOG_ERROR, stdout, "[WiFi API]%s: fail: %s\n", fn_, reason_name(reason));
        }
        fflush(stdout);
        return reason == WIFI_REASON_NONE ? 0 : -1;
    }

private:
    T_WIFI_CONNECT_RESULT own_;
    T_WIFI_CONNECT_RESULT *out_;
    const char *fn_;
    long long start_ = monotonic_us();
};

// What an 802.1X join adds to the supplicant road: its network's fields and
// the verdict of the EAP events, asked before the road's own.
struct Extra {
    const NetFields *fields;
    bool (*judge)(const SupEvent &ev, T_WIFI_REASON *reason);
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

bool has_control_char(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (static_cast<unsigned char>(s[i]) < 0x20) {
            return true;
        }
    }
    return false;
}

// The refusals of wifi_connect_ap, and those its supplicant file and ESSID
// road would meet later, all before anything is stopped.
bool acceptable(const T_WIFI_INFO *ap) {
    if (ap == nullptr) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: no network given\n", kFn);
        return false;
    }
    if (ap->ssid[0] == '\0') {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the ssid is null\n", kFn);
        return false;
    }
    const size_t pwd_len = strnlen(ap->password, sizeof ap->password - 1);
    switch (ap->security_mode) {
    case WIFI_SECURITY_OPEN:
        return true;
    case WIFI_SECURITY_WPA:
    case WIFI_SECURITY_WPA3:
    case WIFI_SECURITY_WPA2_WPA3:
        if (!passphrase_long_enough(ap, kFn)) {
            return false;
        }
        if (has_control_char(ap->password, pwd_len)) {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the password holds a control character\n", kFn);
            return false;
        }
        return true;
    case WIFI_SECURITY_WEP_PSK:
    case WIFI_SECURITY_WEP_SHARED:
        return wep_key_check(ap) == 0;
    default:
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: unknown security mode %d\n", kFn, static_cast<int>(ap->security_mode));
        return false;
    }
}

// Ends every supplicant: ours through its socket, any other (and ours, if
// it did not listen) by the process table. Waits for them to go.
int end_supplicants(const char *ifname) {
    supplicant_monitor_close();
    char reply[16];
    (void)ctrl_request(ifname, "TERMINATE", reply, sizeof reply, kCtrlReplyMs);
    return wpa_supplicant_stop_wait(kStopWaitMs);
}

// Cleans up after a failure: the supplicant is ended, not left retrying.
int fail(Call &call, const char *ifname, T_WIFI_REASON reason) {
    (void)end_supplicants(ifname);
    return call.end(reason);
}

// What the supplicant says of the link now: bssid, freq, key_mgmt.
bool ask_status(const char *ifname, SupStatus *st) {
    char reply[2048];
    ssize_t n = ctrl_request(ifname, "STATUS", reply, sizeof reply, kCtrlReplyMs);
    return n > 0 && parse_status(reply, static_cast<size_t>(n), st);
}

int succeed(Call &call, const char *ifname, const SupEvent *connected) {
    T_WIFI_CONNECT_RESULT *r = call.r();
    SupStatus st;
    if (ask_status(ifname, &st)) {
        if (st.has_bssid) {
            copy_bssid(r->bssid, st.bssid);
        }
        r->freq_mhz = st.freq_mhz > 0 ? st.freq_mhz : 0;
        snprintf(r->key_mgmt, sizeof r->key_mgmt, "%s", st.key_mgmt);
    }
    if (r->bssid[0] == 0 && connected != nullptr && connected->has_bssid) {
        copy_bssid(r->bssid, connected->bssid);
    }
    if (r->freq_mhz == 0) {
        T_WIFI_CONNECT_RESULT drv;
        memset(&drv, 0, sizeof drv);
        fill_from_driver(&drv);
        r->freq_mhz = drv.freq_mhz;
    }
    (void)supplicant_monitor_attach(ifname);
    return call.end(WIFI_REASON_NONE);
}

// The verdict of one event line: NONE when it decides nothing.
struct Verdict {
    bool decided = false;
    T_WIFI_REASON reason = WIFI_REASON_NONE;
};

Verdict judge(const SupEvent &ev, T_WIFI_CONNECT_RESULT *r) {
    Verdict v;
    auto rejected = [&](T_WIFI_REASON reason) {
        v.decided = true;
        v.reason = reason;
        r->status_code = ev.status_code > 0 ? ev.status_code : 0;
        if (ev.has_bssid) {
            copy_bssid(r->bssid, ev.bssid);
        }
    };
    switch (ev.kind) {
    case SupKind::TempDisabled:
        if (ev.wrong_key) {
            rejected(WIFI_REASON_WRONG_KEY);
        }
        break;
    case SupKind::AuthReject:
        // SAE (auth_type 3) refuses a wrong password at authentication; an
        // access point that is full (17) refuses everyone.
        rejected(ev.auth_type == 3 && ev.status_code != 17 ? WIFI_REASON_WRONG_KEY : WIFI_REASON_REJECTED);
        break;
    case SupKind::AssocReject:
        rejected(WIFI_REASON_REJECTED);
        break;
    case SupKind::NetworkNotFound:
        v.decided = true;
        v.reason = WIFI_REASON_NOT_FOUND;
        break;
    case SupKind::Terminating:
        v.decided = true;
        v.reason = WIFI_REASON_NO_SUPPLICANT;
        r->exit_status = -1;
        break;
    default:
        break;
    }
    return v;
}

// The supplicant road, after the stops: file, start, then the events.
int supplicant_road(Call &call, const T_WIFI_INFO *ap, long long deadline, const Extra *extra) {
    IfName ifn;
    T_WIFI_CONNECT_RESULT *r = call.r();
    if (ctrl_dir_prepare() != 0 ||
        write_supplicant_conf(ap, kConfPath, kCtrlDir, extra != nullptr ? extra->fields : nullptr) != 0) {
        return call.end(WIFI_REASON_FAILED);
    }

    // With -B the program returns once it runs in the background, its
    // control socket open; a non-zero status means it did not come up.
    // One that has not returned by its bound has been stopped.
    int status = start_supplicant(call.fn(), kConfPath);
    if (status != 0) {
        r->exit_status = status == kProgramGaveUp ? -1 : status;
        return call.end(WIFI_REASON_NO_SUPPLICANT);
    }

    // The verdict comes on a socket of this call's own, detached and closed
    // on every return; the event descriptor attaches its monitor afresh
    // after a success.
    CtrlSocket mon;
    while (mon.attach(ifn.name, kCtrlReplyMs) != 0) {
        // The socket is there when the program returns; a supplicant that
        // ended since has none.
        if (daemon_listed(Daemon::Supplicant) != 1) {
            r->exit_status = -1;
            return call.end(WIFI_REASON_NO_SUPPLICANT);
        }
        if (monotonic_us() >= deadline) {
            return fail(call, ifn.name, WIFI_REASON_TIMEOUT);
        }
        (void)poll(nullptr, 0, kRunningCheckMs);
    }

    // Events sent before ATTACH reached nobody: a connection made by then
    // shows in STATUS.
    bool connected = false;
    SupEvent connected_ev;
    SupStatus st;
    if (ask_status(ifn.name, &st) && strcmp(st.wpa_state, "COMPLETED") == 0) {
        connected = true;
    }

    long long last_message = monotonic_us();
    char buf[4096];
    // A scan of this supplicant started and ended: only then do its scan
    // results tell whether the network is in range. Right after a start the
    // results it reports may be another supplicant's, or none at all (a full
    // scan takes seconds, 8 s on virtual radios under emulation).
    bool own_scan = false;
    bool scanned = false;
    for (;;) {
        if (connected && interface_running(ifn.name)) {
            return succeed(call, ifn.name, connected_ev.kind == SupKind::Connected ? &connected_ev : nullptr);
        }
        long long now = monotonic_us();
        if (now >= deadline) {
            break;
        }
        long long wait_us = connected ? kRunningCheckMs * 1000LL : kAliveCheckMs * 1000LL;
        if (deadline - now < wait_us) {
            wait_us = deadline - now;
        }
        struct pollfd p = {mon.fd(), POLLIN, 0};
        (void)poll(&p, 1, static_cast<int>((wait_us + 999) / 1000));

        for (;;) {
            ssize_t n = mon.receive(buf, sizeof buf);
            if (n < 0) {
                r->exit_status = -1;
                return fail(call, ifn.name, WIFI_REASON_NO_SUPPLICANT);
            }
            if (n == 0) {
                break;
            }
            last_message = monotonic_us();
            SupEvent ev;
            if (buf[0] != '<' || !parse_event_line(buf, static_cast<size_t>(n), &ev)) {
                continue;
            }
            if (ev.kind == SupKind::ScanStarted) {
                own_scan = true;
            } else if (ev.kind == SupKind::ScanResults && own_scan) {
                scanned = true;
            }
            if (ev.kind == SupKind::Connected) {
                connected = true;
                connected_ev = ev;
                continue;
            }
            if (ev.kind == SupKind::Disconnected) {
                connected = false;
                continue;
            }
            T_WIFI_REASON eap_reason;
            if (extra != nullptr && extra->judge(ev, &eap_reason)) {
                return fail(call, ifn.name, eap_reason);
            }
            Verdict v = judge(ev, r);
            if (v.decided) {
                return fail(call, ifn.name, v.reason);
            }
        }
        if (monotonic_us() - last_message >= kAliveCheckMs * 1000LL) {
            if (mon.send("PING") != 0) {
                r->exit_status = -1;
                return fail(call, ifn.name, WIFI_REASON_NO_SUPPLICANT);
            }
            last_message = monotonic_us();
        }
    }

    // No verdict in time: not found when a scan of its own ended and the
    // supplicant's results do not show the network.
    char results[8192];
    ssize_t n = scanned ? ctrl_request(ifn.name, "SCAN_RESULTS", results, sizeof results, kCtrlReplyMs) : -1;
    const size_t ssid_len = strnlen(ap->ssid, sizeof ap->ssid - 1);
    if (n >= 0 && !scan_results_have_ssid(results, static_cast<size_t>(n), ap->ssid, ssid_len)) {
        return fail(call, ifn.name, WIFI_REASON_NOT_FOUND);
    }
    return fail(call, ifn.name, WIFI_REASON_TIMEOUT);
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

// The stops, then the road: the supplicant's (with extra's network and
// verdict when given) or the ESSID road.
int run(Call &call, const T_WIFI_INFO *ap, bool supplicant, int timeout_ms, const Extra *extra) {
    IfName ifn;

    softap_dhcp_server_stop();
    softap_stop();
    wifi_dhcp_client_stop();
    if (end_supplicants(ifn.name) != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: a wpa_supplicant does not end\n", call.fn());
        return call.end(WIFI_REASON_FAILED);
    }
    // What an earlier join by ESSID stored goes first: cfg80211 would join
    // it again at the up below and keep the supplicant from its network.
    clear_essid_road();
    // Down and up at once: a scan the ended supplicant left running in the
    // kernel is aborted, so the new one is not refused for seconds.
    ifconfig_down();
    ifconfig_up();

    const long long deadline = monotonic_us() + timeout_ms * 1000LL;
    if (supplicant) {
        return supplicant_road(call, ap, deadline, extra);
    }
    return essid_road(call, ap, deadline);
}

} // namespace

int wifi_connect(const T_WIFI_INFO *ap, int timeout_ms, T_WIFI_CONNECT_RESULT *result) {
    Call call(result);
    if (!acceptable(ap)) {
        return call.end(WIFI_REASON_INVALID_ARGUMENT);
    }
    const bool supplicant = ap->security_mode == WIFI_SECURITY_OPEN || passphrase_mode_name(ap->security_mode) != nullptr;
    if (timeout_ms <= 0) {
        timeout_ms = supplicant ? kDefaultTimeoutMs : kDefaultEssidTimeoutMs;
    }
    return run(call, ap, supplicant, timeout_ms, nullptr);
}

int connect_eap_road(const T_WIFI_INFO *ap, const NetFields *fields, int timeout_ms, T_WIFI_CONNECT_RESULT *result) {
    Call call(result, "wifi_connect_eap");
    if (fields == nullptr) {
        return call.end(WIFI_REASON_INVALID_ARGUMENT);
    }
    const Extra extra = {fields, eap_judge};
    return run(call, ap, true, timeout_ms, &extra);
}
