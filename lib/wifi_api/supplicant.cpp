// SPDX-License-Identifier: GPL-2.0-or-later
// The supplicant the library keeps: its file, its network list told over the
// control socket, and its end. Both the blocking and the asynchronous connect
// come here, so that a join either reconfigures the running supplicant or
// starts one with the same networks, never something in between.
#include "wifi_api_internal.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>

#include <array>

namespace {

// A request on s with its reply in reply (size bytes), waited for until the
// monotonic deadline (at least a short moment, at most the usual bound).
ssize_t ask(CtrlSocket &s, const char *cmd, char *reply, size_t size, long long deadline_us) {
    long long left_ms = (deadline_us - monotonic_us()) / 1000;
    int ms = left_ms > kCtrlReplyMs ? kCtrlReplyMs : left_ms < 50 ? 50 : static_cast<int>(left_ms);
    return s.request(cmd, reply, size, ms);
}

bool replied_ok(const char *reply, ssize_t n) { return n >= 2 && strncmp(reply, "OK", 2) == 0; }

// A command text that may hold a secret: wiped when it goes.
struct Command {
    std::array<char, 400> text{};
    ~Command() { explicit_bzero(text.data(), text.size()); }
};

// The priority of the network at index i of count: the first one highest.
int priority_of(int i, int count) { return count - i; }

// "2412,2437" for the known frequencies of a network.
void freq_list(const SupNetwork &n, char *out, size_t size) {
    size_t o = 0;
    out[0] = '\0';
    for (int i = 0; i < n.freq_count && o < size; i++) {
        int w = snprintf(out + o, size - o, "%s%d", i > 0 ? " " : "", n.freqs[i]);
        if (w < 0) {
            break;
        }
        o += static_cast<size_t>(w);
    }
}

bool sets_pmf(const SupNetwork &n) {
    for (int i = 0; i < n.field_count; i++) {
        if (strcmp(n.fields[i].key, "ieee80211w") == 0) {
            return true;
        }
    }
    return false;
}

// A configuration text in a heap buffer, wiped when it goes (it holds the
// passphrases).
class FileText {
public:
    explicit FileText(size_t size) { ok_ = buf_.resize(size); }
    ~FileText() {
        if (buf_.get() != nullptr) {
            explicit_bzero(buf_.get(), buf_.size());
        }
    }
    bool add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!ok_) {
            return false;
        }
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(text() + len_, buf_.size() - len_, fmt, ap);
        va_end(ap);
        if (n < 0 || static_cast<size_t>(n) >= buf_.size() - len_) {
            ok_ = false;
            return false;
        }
        len_ += static_cast<size_t>(n);
        return true;
    }
    bool ok() const { return ok_; }
    const char *data() const { return static_cast<const char *>(buf_.get()); }
    size_t size() const { return len_; }

private:
    char *text() { return static_cast<char *>(buf_.get()); }
    HeapBuf buf_;
    size_t len_ = 0;
    bool ok_ = true;
};

} // namespace

bool kept_supplicant_answers(const char *ifname) {
    char reply[16];
    ssize_t n = ctrl_request(ifname, "PING", reply, sizeof reply, kCtrlReplyMs);
    return n >= 4 && strncmp(reply, "PONG", 4) == 0;
}

int kept_supplicant_write(const SupNetwork *nets, int count) {
    // 16 networks of 24 fields of up to 256 bytes fit.
    FileText text(16 * 24 * 300 + 256);
    text.add("ctrl_interface=%s\n\nupdate_config=1\nap_scan=1\n\n", kCtrlDir);
    for (int i = 0; i < count; i++) {
        const SupNetwork &n = nets[i];
        text.add("network={\n");
        for (int f = 0; f < n.field_count; f++) {
            text.add("%s=%s\n", n.fields[f].key, n.fields[f].value);
        }
        if (n.pmf_required && !sets_pmf(n)) {
            text.add("ieee80211w=2\n");
        }
        if (count > 1) {
            text.add("priority=%d\n", priority_of(i, count));
        }
        if (n.freq_count > 0) {
            char freqs[kMaxKnownFreqs * 6 + 1];
            freq_list(n, freqs, sizeof freqs);
            text.add("scan_freq=%s\n", freqs);
        }
        text.add("}\n\n");
    }
    if (!text.ok() || ctrl_dir_prepare() != 0 || write_config_file(kKeptConfPath, text.data(), text.size()) != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: create %s error\n", "generate_wpa_conf_file", kKeptConfPath);
        return -1;
    }
    return 0;
}

int kept_supplicant_configure(CtrlSocket &s, const SupNetwork *nets, int count, int *ids, long long deadline_us,
                              char *why, size_t why_size) {
    char reply[64];
    auto refused = [&](const char *what) {
        snprintf(why, why_size, "%s", what);
        return -1;
    };
    // Nothing to join while the list changes: DISCONNECT keeps it from
    // scanning or joining until REASSOCIATE.
    if (!replied_ok(reply, ask(s, "DISCONNECT", reply, sizeof reply, deadline_us))) {
        return refused("DISCONNECT");
    }
    if (!replied_ok(reply, ask(s, "REMOVE_NETWORK all", reply, sizeof reply, deadline_us))) {
        return refused("REMOVE_NETWORK all");
    }
    for (int i = 0; i < count; i++) {
        const SupNetwork &n = nets[i];
        ssize_t got = ask(s, "ADD_NETWORK", reply, sizeof reply, deadline_us);
        char *end = nullptr;
        long id = got > 0 ? strtol(reply, &end, 10) : -1;
        if (got <= 0 || end == reply || id < 0 || id > 100000) {
            return refused("ADD_NETWORK");
        }
        ids[i] = static_cast<int>(id);
        Command cmd;
        auto set = [&](const char *key, const char *value) {
            int w = snprintf(cmd.text.data(), cmd.text.size(), "SET_NETWORK %d %s %s", ids[i], key, value);
            return w > 0 && static_cast<size_t>(w) < cmd.text.size() &&
                   replied_ok(reply, ask(s, cmd.text.data(), reply, sizeof reply, deadline_us));
        };
        for (int f = 0; f < n.field_count; f++) {
            if (!set(n.fields[f].key, n.fields[f].value)) {
                snprintf(why, why_size, "SET_NETWORK %s", n.fields[f].key);
                return -1;
            }
        }
        if (n.pmf_required && !sets_pmf(n) && !set("ieee80211w", "2")) {
            return refused("SET_NETWORK ieee80211w");
        }
        char number[16];
        snprintf(number, sizeof number, "%d", count > 1 ? priority_of(i, count) : 0);
        if (!set("priority", number)) {
            return refused("SET_NETWORK priority");
        }
        if (n.freq_count > 0) {
            char freqs[kMaxKnownFreqs * 6 + 1];
            freq_list(n, freqs, sizeof freqs);
            if (!set("scan_freq", freqs)) {
                return refused("SET_NETWORK scan_freq");
            }
        }
    }
    for (int i = 0; i < count; i++) {
        char cmd[40];
        snprintf(cmd, sizeof cmd, "ENABLE_NETWORK %d", ids[i]);
        if (!replied_ok(reply, ask(s, cmd, reply, sizeof reply, deadline_us))) {
            return refused("ENABLE_NETWORK");
        }
    }
    if (!replied_ok(reply, ask(s, "REASSOCIATE", reply, sizeof reply, deadline_us))) {
        return refused("REASSOCIATE");
    }
    return 0;
}

void kept_supplicant_widen(CtrlSocket &s, const SupNetwork *nets, const int *ids, int count, int reply_ms) {
    for (int i = 0; i < count; i++) {
        if (nets[i].freq_count == 0) {
            continue;
        }
        // An empty list: no restriction.
        char cmd[48];
        char reply[32];
        snprintf(cmd, sizeof cmd, "SET_NETWORK %d scan_freq ", ids[i]);
        ssize_t n = s.request(cmd, reply, sizeof reply, reply_ms);
        if (!replied_ok(reply, n)) {
            log_printf(WIFI_LOG_DEBUG, stdout, "wifi_connect: the supplicant kept the channels of network %d\n", ids[i]);
        }
    }
}

int kept_supplicant_end(const char *ifname) {
    supplicant_monitor_close();
    char reply[16];
    (void)ctrl_request(ifname, "TERMINATE", reply, sizeof reply, kCtrlReplyMs);
    int rc = wpa_supplicant_stop_wait(3000);
    if (rc == 0) {
        kept_supplicant_forget_socket(ifname);
    }
    return rc;
}

void kept_supplicant_forget_socket(const char *ifname) {
    // A supplicant stopped before it closed its socket (or killed) leaves
    // the socket's file: nothing listens there now.
    char path[128];
    snprintf(path, sizeof path, "%s/%s", kCtrlDir, ifname);
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) {
        unlink(path);
    }
}
