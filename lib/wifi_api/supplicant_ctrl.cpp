// SPDX-License-Identifier: GPL-2.0-or-later
// The supplicant's control interface: the library's own socket directory,
// datagram request/reply with a time limit, the attached monitor socket and
// the parsing of the supplicant's event lines and STATUS replies.
//
// The protocol, as the supplicant speaks it: the supplicant listens on a
// datagram socket DIR/IFNAME (ctrl_interface=DIR in its file). A client
// binds a socket of its own (here in the same directory) and sends a command
// as one datagram ("PING", "STATUS", "ATTACH", "TERMINATE", ...); the reply
// is one datagram ("PONG\n", "OK\n", "FAIL\n", "UNKNOWN COMMAND\n", or the
// STATUS lines). A socket that sent ATTACH also gets the supplicant's
// events, each one datagram "<LEVEL>TEXT" without a newline. A client whose
// supplicant has gone learns it when a send fails (ECONNREFUSED); the socket
// itself never becomes readable for that.
#include "wifi_api_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <string_view>

// ---- the socket directory -----------------------------------------------------

int ctrl_dir_prepare() {
    if (mkdir(kCtrlDir, 0700) != 0 && errno != EEXIST) {
        log_printf(WIFI_LOG_ERROR, stdout, "wifi_connect: cannot create %s: %s\n", kCtrlDir, strerror(errno));
        return -1;
    }
    // Opened without following a link: a link planted at the path, or
    // anything that is not a directory, is refused and left as it is.
    UniqueFd dir(open(kCtrlDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!dir.ok() || fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        log_printf(WIFI_LOG_ERROR, stdout, "wifi_connect: %s is not a directory of ours\n", kCtrlDir);
        return -1;
    }
    // Ours, but opened up by someone: back to owner only.
    if ((st.st_mode & 07777) != 0700 && fchmod(dir.get(), 0700) != 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "wifi_connect: cannot set the mode of %s\n", kCtrlDir);
        return -1;
    }
    ctrl_dir_sweep();
    return 0;
}

namespace {

// The process id in a name of the library's own ends in kCtrlDir:
// ".client-PID-N" (a control client) or ".dhcp-PID" (a lease channel);
// 0 for every other name (the daemons' sockets, their files).
pid_t owner_of(const char *name) {
    const char *digits = nullptr;
    if (strncmp(name, ".client-", 8) == 0) {
        digits = name + 8;
    } else if (strncmp(name, ".dhcp-", 6) == 0) {
        digits = name + 6;
    } else {
        return 0;
    }
    long pid = 0;
    const char *p = digits;
    while (*p >= '0' && *p <= '9' && pid < 100000000) {
        pid = pid * 10 + (*p - '0');
        p++;
    }
    if (p == digits || (*p != '\0' && *p != '-')) {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

} // namespace

void ctrl_dir_sweep() {
    UniqueFd dir(open(kCtrlDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!dir.ok() || fstat(dir.get(), &st) != 0 || st.st_uid != geteuid()) {
        return;
    }
    const int walk_fd = fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    DIR *d = walk_fd >= 0 ? fdopendir(walk_fd) : nullptr;
    if (d == nullptr && walk_fd >= 0) {
        ::close(walk_fd);
    }
    UniqueDir walk(d);
    if (!walk.ok()) {
        return;
    }
    while (struct dirent *e = readdir(walk.get())) {
        const pid_t pid = owner_of(e->d_name);
        // A process that has gone (kill says ESRCH) left it; a live one of
        // another user (EPERM) still uses it.
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
            (void)unlinkat(dir.get(), e->d_name, 0);
        }
    }
}

// ---- sockets ------------------------------------------------------------------

namespace {

bool fill_addr(struct sockaddr_un *a, const char *name) {
    memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    int n = snprintf(a->sun_path, sizeof a->sun_path, "%s/%s", kCtrlDir, name);
    return n > 0 && static_cast<size_t>(n) < sizeof a->sun_path;
}

} // namespace

CtrlSocket::~CtrlSocket() { close(); }

void CtrlSocket::close() {
    if (fd_.ok()) {
        // The supplicant forgets the monitor at once instead of failing its
        // sends to a name that has gone.
        if (attached_) {
            (void)::send(fd_.get(), "DETACH", 6, MSG_DONTWAIT);
        }
        attached_ = false;
        fd_.reset();
        unlink(local_);
    }
    local_[0] = '\0';
}

int CtrlSocket::open(const char *ifname) {
    close();
    // Only in the library's own directory: never through a link or in a
    // directory of someone else.
    struct stat st;
    if (lstat(kCtrlDir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = ENOENT;
        return -1;
    }
    // The local end: a name of this process in the library's directory (the
    // supplicant replies to it), non-blocking and close-on-exec.
    static unsigned counter = 0;
    char name[48];
    snprintf(name, sizeof name, ".client-%d-%u", static_cast<int>(getpid()), counter++);
    struct sockaddr_un local;
    struct sockaddr_un peer;
    if (!fill_addr(&local, name) || !fill_addr(&peer, ifname)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.ok()) {
        return -1;
    }
    unlink(local.sun_path); // a name left by an earlier process of this id
    if (bind(fd.get(), reinterpret_cast<struct sockaddr *>(&local), sizeof local) != 0) {
        return -1;
    }
    if (connect(fd.get(), reinterpret_cast<struct sockaddr *>(&peer), sizeof peer) != 0) {
        int e = errno;
        unlink(local.sun_path);
        errno = e;
        return -1;
    }
    fd_ = std::move(fd);
    memcpy(local_, local.sun_path, sizeof local_);
    return 0;
}

int CtrlSocket::send(const char *cmd) {
    if (!fd_.ok()) {
        errno = ENOTCONN;
        return -1;
    }
    ssize_t n;
    do {
        n = ::send(fd_.get(), cmd, strlen(cmd), 0);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && strcmp(cmd, "ATTACH") == 0) {
        attached_ = true;
    }
    return n < 0 ? -1 : 0;
}

int CtrlSocket::attach(const char *ifname, int timeout_ms) {
    if (open(ifname) != 0) {
        return -1;
    }
    char reply[64];
    ssize_t n = request("ATTACH", reply, sizeof reply, timeout_ms);
    if (n < 3 || strncmp(reply, "OK\n", 3) != 0) {
        int e = n < 0 ? errno : EPROTO;
        close();
        errno = e;
        return -1;
    }
    return 0;
}

ssize_t CtrlSocket::receive(char *buf, size_t size) {
    if (!fd_.ok()) {
        errno = ENOTCONN;
        return -1;
    }
    ssize_t n;
    do {
        n = recv(fd_.get(), buf, size - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    buf[n] = '\0';
    return n;
}

ssize_t CtrlSocket::request(const char *cmd, char *reply, size_t size, int timeout_ms) {
    if (send(cmd) != 0) {
        return -1;
    }
    const long long end = monotonic_us() + timeout_ms * 1000LL;
    for (;;) {
        ssize_t n = receive(reply, size);
        if (n < 0) {
            return -1;
        }
        // Events (an attached socket) are not the reply.
        if (n > 0 && reply[0] != '<') {
            return n;
        }
        if (n > 0) {
            continue;
        }
        const long long left = end - monotonic_us();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        struct pollfd p = {fd_.get(), POLLIN, 0};
        (void)poll(&p, 1, static_cast<int>((left + 999) / 1000));
    }
}

ssize_t ctrl_request(const char *ifname, const char *cmd, char *reply, size_t size, int timeout_ms) {
    CtrlSocket s;
    if (s.open(ifname) != 0) {
        return -1;
    }
    return s.request(cmd, reply, size, timeout_ms);
}

// ---- text helpers of the control interfaces' parsers -----------------------

std::string_view sub(std::string_view s, size_t pos, size_t n) {
    if (pos > s.size()) {
        return std::string_view();
    }
    size_t room = s.size() - pos;
    return std::string_view(s.data() + pos, n < room ? n : room);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool parse_mac(std::string_view s, unsigned char out[6]) {
    if (s.size() != 17) {
        return false;
    }
    for (int i = 0; i < 6; i++) {
        int hi = hex_digit(s[i * 3]);
        int lo = hex_digit(s[i * 3 + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && s[i * 3 + 2] != ':')) {
            return false;
        }
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}


// ---- parsing ------------------------------------------------------------------

namespace {

using std::string_view;


// A decimal number of at most 9 digits, alone in s; -1 otherwise.
int parse_number(string_view s) {
    if (s.empty() || s.size() > 9) {
        return -1;
    }
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return -1;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

// The words of an event's text, separated by blanks; a value in quotes
// (ssid="..." with \" and \\ escaped inside, as the supplicant prints an SSID)
// is one word, whatever blanks or '=' it holds.
class Words {
public:
    explicit Words(string_view s) : s_(s) {}
    bool next(string_view *w) {
        while (pos_ < s_.size() && s_[pos_] == ' ') {
            pos_++;
        }
        if (pos_ >= s_.size()) {
            return false;
        }
        size_t start = pos_;
        bool quoted = false;
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (quoted) {
                if (c == '\\' && pos_ + 1 < s_.size()) {
                    pos_ += 2;
                    continue;
                }
                if (c == '"') {
                    quoted = false;
                }
            } else if (c == ' ') {
                break;
            } else if (c == '"') {
                quoted = true;
            }
            pos_++;
        }
        *w = sub(s_, start, pos_ - start);
        return true;
    }

private:
    string_view s_;
    size_t pos_ = 0;
};

// The value of "key=value" when w is that word.
bool value_of(string_view w, string_view key, string_view *value) {
    if (w.size() > key.size() && sub(w, 0, key.size()) == key && w[key.size()] == '=') {
        *value = sub(w, key.size() + 1);
        return true;
    }
    return false;
}

bool starts_with(string_view s, string_view prefix) { return sub(s, 0, prefix.size()) == prefix; }

// The key=value words every kind may carry.
void read_fields(string_view rest, SupEvent *ev) {
    Words words(rest);
    string_view w;
    bool first = true;
    while (words.next(&w)) {
        string_view v;
        if (value_of(w, "bssid", &v)) {
            ev->has_bssid = parse_mac(v, ev->bssid);
        } else if (value_of(w, "reason", &v)) {
            if (v == "WRONG_KEY") {
                ev->wrong_key = true;
            } else if (v == "AUTH_FAILED") {
                ev->auth_failed = true;
            } else {
                ev->reason_code = parse_number(v);
            }
        } else if (value_of(w, "locally_generated", &v)) {
            ev->locally_generated = v == "1" ? 1 : 0;
        } else if (value_of(w, "status_code", &v)) {
            ev->status_code = parse_number(v);
        } else if (value_of(w, "auth_type", &v)) {
            ev->auth_type = parse_number(v);
        } else if (value_of(w, "freq", &v)) {
            ev->freq_mhz = parse_number(v);
        } else if (value_of(w, "depth", &v)) {
            ev->cert_depth = parse_number(v);
        } else if (value_of(w, "id", &v)) {
            ev->network_id = parse_number(v);
        } else if (first && ev->kind == SupKind::AuthReject) {
            // AUTH-REJECT names the access point first, without a key.
            ev->has_bssid = parse_mac(w, ev->bssid);
        }
        first = false;
    }
}

// A text of the line into a field of its own, cut to fit; a control
// character (the server chose these bytes) is kept as '?'.
void copy_text(string_view v, char *out, size_t size) {
    size_t n = v.size() < size - 1 ? v.size() : size - 1;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        out[i] = c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    }
    out[n] = '\0';
}

// "reason=N depth=N subject='...' err='...'": the numbers before the
// subject (whose text, the server's choice, may hold any words), the subject
// up to the last "' err='", the error up to the closing quote.
void read_cert_error(string_view rest, SupEvent *ev) {
    constexpr string_view kSubject = " subject='";
    constexpr string_view kErr = "' err='";
    size_t at = rest.find(kSubject);
    read_fields(sub(rest, 0, at), ev);
    if (at == string_view::npos) {
        return;
    }
    string_view tail = sub(rest, at + kSubject.size());
    size_t err = tail.rfind(kErr);
    string_view subject = sub(tail, 0, err);
    if (err != string_view::npos) {
        string_view text = sub(tail, err + kErr.size());
        if (!text.empty() && text.back() == '\'') {
            text.remove_suffix(1);
        }
        copy_text(text, ev->cert_error, sizeof ev->cert_error);
    } else if (!subject.empty() && subject.back() == '\'') {
        subject.remove_suffix(1);
    }
    copy_text(subject, ev->cert_subject, sizeof ev->cert_subject);
}

// "... with XX:XX:XX:XX:XX:XX (SSID='...' freq=2437 MHz)": the address after
// the words, and the frequency of the last "freq=" (the SSID comes before it).
void read_trying(string_view rest, SupEvent *ev) {
    if (rest.size() >= 17) {
        ev->has_bssid = parse_mac(sub(rest, 0, 17), ev->bssid);
    }
    size_t f = rest.rfind(" freq=");
    if (f != string_view::npos) {
        string_view v = sub(rest, f + 6);
        size_t end = v.find(' ');
        ev->freq_mhz = parse_number(sub(v, 0, end));
    }
}

} // namespace

bool parse_event_line(const char *line, size_t len, SupEvent *ev) {
    *ev = SupEvent();
    string_view s(line, len);
    // "<LEVEL>" in front (a few digits).
    if (!s.empty() && s[0] == '<') {
        size_t close = s.find('>');
        if (close == string_view::npos || close > 4) {
            return false;
        }
        s.remove_prefix(close + 1);
    }
    // The text ends at the first newline (the supplicant sends none; a
    // line of a log does).
    size_t nl = s.find('\n');
    if (nl != string_view::npos) {
        s = sub(s, 0, nl);
    }

    struct Row {
        string_view word;
        SupKind kind;
    };
    static constexpr Row kRows[] = {
        {"CTRL-EVENT-CONNECTED", SupKind::Connected},
        {"CTRL-EVENT-DISCONNECTED", SupKind::Disconnected},
        {"CTRL-EVENT-SSID-TEMP-DISABLED", SupKind::TempDisabled},
        {"CTRL-EVENT-AUTH-REJECT", SupKind::AuthReject},
        {"CTRL-EVENT-ASSOC-REJECT", SupKind::AssocReject},
        {"CTRL-EVENT-NETWORK-NOT-FOUND", SupKind::NetworkNotFound},
        {"CTRL-EVENT-SCAN-STARTED", SupKind::ScanStarted},
        {"CTRL-EVENT-SCAN-RESULTS", SupKind::ScanResults},
        {"CTRL-EVENT-SCAN-FAILED", SupKind::ScanFailed},
        {"CTRL-EVENT-TERMINATING", SupKind::Terminating},
        {"CTRL-EVENT-EAP-STARTED", SupKind::EapStarted},
        {"CTRL-EVENT-EAP-SUCCESS", SupKind::EapSuccess},
        {"CTRL-EVENT-EAP-FAILURE", SupKind::EapFailure},
        {"CTRL-EVENT-EAP-TLS-CERT-ERROR", SupKind::EapCertError},
    };
    for (const Row &r : kRows) {
        if (starts_with(s, r.word) && (s.size() == r.word.size() || s[r.word.size()] == ' ')) {
            ev->kind = r.kind;
            string_view rest = sub(s, r.word.size());
            if (r.kind == SupKind::Connected) {
                // "- Connection to XX:XX:XX:XX:XX:XX completed [id=0 id_str=]";
                // a line cut before the address is no connection.
                constexpr string_view kTo = " - Connection to ";
                if (starts_with(rest, kTo) && rest.size() >= kTo.size() + 17) {
                    ev->has_bssid = parse_mac(sub(rest, kTo.size(), 17), ev->bssid);
                }
                if (!ev->has_bssid) {
                    *ev = SupEvent();
                    return false;
                }
                // "[id=N id_str=...]": the network joined.
                size_t id = rest.find(" [id=");
                if (id != string_view::npos) {
                    string_view v = sub(rest, id + 5);
                    size_t e = v.find_first_of(" ]");
                    ev->network_id = parse_number(sub(v, 0, e));
                }
            } else if (r.kind == SupKind::EapCertError) {
                read_cert_error(rest, ev);
            } else if (r.kind == SupKind::EapSuccess || r.kind == SupKind::EapFailure) {
                // Their text is words for a person ("EAP authentication
                // failed"), no fields.
            } else {
                read_fields(rest, ev);
            }
            return true;
        }
    }
    constexpr string_view kTrying[] = {"SME: Trying to authenticate with ", "Trying to associate with "};
    for (string_view t : kTrying) {
        if (starts_with(s, t)) {
            ev->kind = SupKind::Trying;
            read_trying(sub(s, t.size()), ev);
            return true;
        }
    }
    return false;
}

bool parse_status(const char *text, size_t len, SupStatus *st) {
    *st = SupStatus();
    string_view s(text, len);
    bool any = false;
    while (!s.empty()) {
        size_t nl = s.find('\n');
        string_view line = sub(s, 0, nl);
        s = nl == string_view::npos ? string_view() : sub(s, nl + 1);
        string_view v;
        if (value_of(line, "wpa_state", &v)) {
            size_t n = v.size() < sizeof st->wpa_state - 1 ? v.size() : sizeof st->wpa_state - 1;
            memcpy(st->wpa_state, v.data(), n);
            st->wpa_state[n] = '\0';
            any = true;
        } else if (value_of(line, "bssid", &v)) {
            st->has_bssid = parse_mac(v, st->bssid);
        } else if (value_of(line, "freq", &v)) {
            st->freq_mhz = parse_number(v);
        } else if (value_of(line, "key_mgmt", &v)) {
            // The supplicant says WPA2-PSK for an RSN network with a
            // passphrase: the configuration's word for it is WPA-PSK.
            const char *prefix = "";
            if (v == "WPA2/IEEE 802.1X/EAP" || v == "WPA/IEEE 802.1X/EAP") {
                // 802.1X with SHA-1 key derivation.
                v = "EAP";
                prefix = "WPA-";
            } else if (starts_with(v, "WPA2-")) {
                v.remove_prefix(5);
                prefix = "WPA-";
            }
            snprintf(st->key_mgmt, sizeof st->key_mgmt, "%s%.*s", prefix, static_cast<int>(v.size()), v.data());
        }
    }
    return any;
}

// How the supplicant prints an SSID in its replies: printable ASCII as it
// is, except '"' and '\' escaped with a backslash; \e \n \r \t; everything
// else as \xNN.
size_t ssid_text(const char *ssid, size_t len, char *out, size_t size) {
    size_t o = 0;
    auto put = [&](const char *t) {
        size_t n = strlen(t);
        if (o + n < size) {
            memcpy(out + o, t, n);
        }
        o += n;
    };
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(ssid[i]);
        char t[5];
        switch (c) {
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        case '\033': put("\\e"); break;
        case '\n': put("\\n"); break;
        case '\r': put("\\r"); break;
        case '\t': put("\\t"); break;
        default:
            if (c >= 32 && c <= 126) {
                t[0] = static_cast<char>(c);
                t[1] = '\0';
            } else {
                snprintf(t, sizeof t, "\\x%02x", c);
            }
            put(t);
        }
    }
    if (size > 0) {
        out[o < size ? o : size - 1] = '\0';
    }
    return o;
}

namespace {

// Calls fn(bssid, freq, ssid text, flags) for each result line of a
// SCAN_RESULTS reply (bssid TAB frequency TAB signal TAB flags TAB ssid); the
// header line and lines without a valid address are passed over.
template <typename Fn>
void each_result(const char *text, size_t len, Fn fn) {
    string_view s(text, len);
    bool header = true;
    while (!s.empty()) {
        size_t nl = s.find('\n');
        string_view line = sub(s, 0, nl);
        s = nl == string_view::npos ? string_view() : sub(s, nl + 1);
        if (header) { // "bssid / frequency / signal level / flags / ssid"
            header = false;
            continue;
        }
        size_t at = 0;
        size_t tab[4];
        bool whole = true;
        for (int t = 0; t < 4; t++) {
            at = line.find('\t', at);
            if (at == string_view::npos) {
                whole = false;
                break;
            }
            tab[t] = at++;
        }
        unsigned char bssid[6];
        if (!whole || tab[0] != 17 || !parse_mac(sub(line, 0, 17), bssid)) {
            continue;
        }
        int freq = parse_number(sub(line, tab[0] + 1, tab[1] - tab[0] - 1));
        fn(bssid, freq, sub(line, tab[3] + 1), sub(line, tab[2] + 1, tab[3] - tab[2] - 1));
    }
}

} // namespace

bool scan_results_have_ssid(const char *text, size_t len, const char *ssid, size_t ssid_len) {
    return scan_results_bss(text, len, ssid, ssid_len, nullptr, 0) > 0;
}

int scan_results_bss(const char *text, size_t len, const char *ssid, size_t ssid_len, SupBss *out, int max) {
    char want[32 * 4 + 1];
    size_t wn = ssid_text(ssid, ssid_len, want, sizeof want);
    int count = 0;
    each_result(text, len, [&](const unsigned char *bssid, int freq, string_view name, string_view) {
        if (name != string_view(want, wn)) {
            return;
        }
        if (count < max) {
            memcpy(out[count].bssid, bssid, 6);
            out[count].freq_mhz = freq;
        }
        count++;
    });
    return count;
}

bool scan_results_ssid_of(const char *text, size_t len, const unsigned char bssid[6], char *out, size_t size) {
    bool found = false;
    each_result(text, len, [&](const unsigned char *b, int, string_view name, string_view) {
        if (!found && memcmp(b, bssid, 6) == 0 && name.size() < size) {
            memcpy(out, name.data(), name.size());
            out[name.size()] = '\0';
            found = true;
        }
    });
    return found;
}

int scan_results_each(const char *text, size_t len, const char *ssid, size_t ssid_len,
                      void (*fn)(const char *flags, size_t flags_len, void *ctx), void *ctx) {
    char want[32 * 4 + 1];
    size_t wn = ssid_text(ssid, ssid_len, want, sizeof want);
    int count = 0;
    each_result(text, len, [&](const unsigned char *, int, string_view name, string_view flags) {
        if (name == string_view(want, wn)) {
            count++;
            if (fn != nullptr) {
                fn(flags.data(), flags.size(), ctx);
            }
        }
    });
    return count;
}
