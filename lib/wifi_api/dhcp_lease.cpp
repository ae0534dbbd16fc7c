// SPDX-License-Identifier: GPL-2.0-or-later
// The DHCP client on the event loop (wifi_dhcp_start, wifi_dhcp_lease,
// wifi_dhcp_stop) and its lease channel.
//
// The client is the library's one udhcpc (ip.cpp starts it), run with the
// library's own event script (-s, share/udhcpc/wifi_api.script). The script
// applies each lease as the default script does and then writes one line per
// event to a FIFO of this process in the library's directory
// (kCtrlDir/.dhcp-PID, named to it in WIFI_API_LEASE_FIFO):
//   EVENT TAB ip=A TAB subnet=M TAB mask=N TAB router=R... TAB dns=D... TAB lease=S
// with EVENT udhcpc's word (deconfig, bound, renew, leasefail, nak). The
// library holds the FIFO open for reading and writing, so the script's open
// never waits and a line (far below PIPE_BUF) arrives whole. The client's own
// output (a pipe) is read too: its end says the client has gone.
#include "wifi_api_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <string_view>

#ifndef WIFI_API_LEASE_SCRIPT
#define WIFI_API_LEASE_SCRIPT "/etc/udhcpc/wifi_api.script"
#endif

const char *dhcp_lease_script = WIFI_API_LEASE_SCRIPT;

namespace {

using std::string_view;


pid_t s_pid = -1;
FILE *s_out = nullptr; // the client's standard output and error
int s_fifo = -1;
char s_fifo_path[64];
char s_fifo_env[96];

T_WIFI_LEASE s_lease;
bool s_have_lease = false;

// A line of the channel or of the client's output not complete yet.
char s_line[512];
size_t s_line_len = 0;
char s_out_line[256];
size_t s_out_len = 0;

T_WIFI_EVENT event_of(T_WIFI_EVENT_TYPE type) {
    T_WIFI_EVENT ev;
    memset(&ev, 0, sizeof ev);
    ev.type = type;
    return ev;
}

// The first dotted address of a blank-separated list; 0 when none.
unsigned int first_address(string_view list, string_view *rest) {
    while (!list.empty()) {
        size_t sp = list.find(' ');
        string_view w = sub(list, 0, sp);
        list = sp == string_view::npos ? string_view() : sub(list, sp + 1);
        char text[16];
        if (w.empty() || w.size() >= sizeof text) {
            continue;
        }
        memcpy(text, w.data(), w.size());
        text[w.size()] = '\0';
        unsigned int a = 0;
        if (IP_Addr_strtoint(text, &a) == 0 && a != 0) { // 0.0.0.0 names no host
            if (rest != nullptr) {
                *rest = list;
            }
            return a;
        }
    }
    if (rest != nullptr) {
        *rest = string_view();
    }
    return 0;
}

// A netmask from a prefix length ("24").
unsigned int prefix_mask(string_view v) {
    int bits = 0;
    if (v.empty() || v.size() > 2) {
        return 0;
    }
    for (char c : v) {
        if (c < '0' || c > '9') {
            return 0;
        }
        bits = bits * 10 + (c - '0');
    }
    if (bits <= 0 || bits > 32) {
        return 0;
    }
    const unsigned int host = bits == 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
    return htonl(host);
}

} // namespace

bool parse_lease_line(const char *text, size_t len, LeaseLine *out) {
    memset(out, 0, sizeof *out);
    out->kind = LeaseLine::Other;
    string_view line(text, len);
    size_t tab = line.find('\t');
    const string_view event = sub(line, 0, tab);
    string_view fields = tab == string_view::npos ? string_view() : sub(line, tab + 1);
    if (event == "deconfig") {
        out->kind = LeaseLine::Deconfig;
        return true;
    }
    if (event != "bound" && event != "renew") {
        return false; // leasefail, nak: the client tries on; a deconfig follows a loss
    }
    T_WIFI_LEASE &l = out->lease;
    string_view mask_bits;
    while (!fields.empty()) {
        tab = fields.find('\t');
        const string_view f = sub(fields, 0, tab);
        fields = tab == string_view::npos ? string_view() : sub(fields, tab + 1);
        const size_t eq = f.find('=');
        if (eq == string_view::npos) {
            continue;
        }
        const string_view key = sub(f, 0, eq);
        const string_view v = sub(f, eq + 1);
        if (key == "ip") {
            l.ip_addr = first_address(v, nullptr);
        } else if (key == "subnet") {
            l.netmask = first_address(v, nullptr);
        } else if (key == "mask") {
            mask_bits = v;
        } else if (key == "router") {
            l.gateway = first_address(v, nullptr);
        } else if (key == "dns") {
            string_view rest;
            l.primaryDNS = first_address(v, &rest);
            l.backupDNS = first_address(rest, nullptr);
        } else if (key == "lease") {
            long secs = 0;
            size_t i = 0;
            for (; i < v.size() && i < 10 && v[i] >= '0' && v[i] <= '9'; i++) {
                secs = secs * 10 + (v[i] - '0');
            }
            l.lease_s = i == v.size() && secs <= 0x7fffffffL ? static_cast<int>(secs) : 0;
        }
    }
    if (l.ip_addr == 0) {
        memset(out, 0, sizeof *out);
        out->kind = LeaseLine::Other;
        return false; // no lease in it
    }
    if (l.netmask == 0) {
        l.netmask = prefix_mask(mask_bits);
    }
    out->kind = event == "renew" ? LeaseLine::Renew : LeaseLine::Bound;
    return true;
}

namespace {

// One line of the script: the lease kept and the event posted.
void lease_line(string_view line) {
    LeaseLine parsed;
    if (!parse_lease_line(line.data(), line.size(), &parsed)) {
        return;
    }
    if (parsed.kind == LeaseLine::Deconfig) {
        if (s_have_lease) {
            s_have_lease = false;
            memset(&s_lease, 0, sizeof s_lease);
            events_post(event_of(WIFI_EVENT_DHCP_LOST));
        }
        return;
    }
    parsed.lease.obtained_ms = monotonic_us() / 1000;
    const bool renewed = parsed.kind == LeaseLine::Renew && s_have_lease;
    s_lease = parsed.lease;
    s_have_lease = true;
    events_post(event_of(renewed ? WIFI_EVENT_DHCP_RENEWED : WIFI_EVENT_DHCP_BOUND));
}

void on_fifo(void *) {
    for (;;) {
        ssize_t n = read(s_fifo, s_line + s_line_len, sizeof s_line - s_line_len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        s_line_len += static_cast<size_t>(n);
        size_t start = 0;
        for (size_t i = 0; i < s_line_len; i++) {
            if (s_line[i] == '\n') {
                lease_line(string_view(s_line + start, i - start));
                start = i + 1;
            }
        }
        if (start == 0 && s_line_len == sizeof s_line) {
            start = s_line_len; // no line is this long: dropped
        }
        memmove(s_line, s_line + start, s_line_len - start);
        s_line_len -= start;
    }
}

// Everything the stop leaves: channel and output closed, the FIFO removed.
void close_channel() {
    if (s_fifo >= 0) {
        events_unwatch(s_fifo);
        ::close(s_fifo);
        s_fifo = -1;
        unlink(s_fifo_path);
    }
    if (s_out != nullptr) {
        events_unwatch(fileno(s_out));
        fclose(s_out);
        s_out = nullptr;
    }
    s_pid = -1;
    s_have_lease = false;
    memset(&s_lease, 0, sizeof s_lease);
    s_line_len = 0;
    s_out_len = 0;
}

// The client's output: handed to the application's log hook, line by line,
// as the daemon's own (dropped without a hook, as the blocking road drops
// it). Its end: the client has gone (stopped by someone, or ended).
void on_output(void *) {
    const int fd = fileno(s_out);
    for (;;) {
        ssize_t n = read(fd, s_out_line + s_out_len, sizeof s_out_line - 1 - s_out_len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return; // nothing more for now
        }
        if (n == 0) {
            // The lines it wrote before it went are read first. Whether it
            // held a lease or had none yet, none comes from it now.
            on_fifo(nullptr);
            dhcp_own_client_stopped = nullptr;
            close_channel();
            events_post(event_of(WIFI_EVENT_DHCP_LOST));
            return;
        }
        s_out_len += static_cast<size_t>(n);
        size_t start = 0;
        for (size_t i = 0; i < s_out_len; i++) {
            if (s_out_line[i] == '\n' || (i + 1 == s_out_len && s_out_len == sizeof s_out_line - 1)) {
                const size_t end = s_out_line[i] == '\n' ? i : i + 1;
                s_out_line[end] = '\0';
                if (strstr(s_out_line + start, "fork_redirect_error_indicate") != nullptr) {
                    log_puts(WIFI_LOG_ERROR, "[WiFi]Error: udhcpc error");
                } else if (log_hooked()) {
                    log_line(WIFI_LOG_DAEMON, s_out_line + start);
                }
                start = i + 1;
            }
        }
        memmove(s_out_line, s_out_line + start, s_out_len - start);
        s_out_len -= start;
    }
}

} // namespace

int wifi_dhcp_start() {
    if (s_fifo >= 0) {
        errno = EBUSY;
        return -1;
    }
    // Any client an earlier start of either road left goes first.
    (void)dhcp_client_stop_own();
    if (ctrl_dir_prepare() != 0 || events_open() != 0) {
        return -1;
    }
    snprintf(s_fifo_path, sizeof s_fifo_path, "%s/.dhcp-%d", kCtrlDir, static_cast<int>(getpid()));
    snprintf(s_fifo_env, sizeof s_fifo_env, "WIFI_API_LEASE_FIFO=%s", s_fifo_path);
    unlink(s_fifo_path);
    if (mkfifo(s_fifo_path, 0600) != 0) {
        const int e = errno;
        log_printf(WIFI_LOG_ERROR, stdout, "wifi_dhcp_start: cannot create %s: %s\n", s_fifo_path, strerror(e));
        errno = e;
        return -1;
    }
    // Read and write: opening never waits for a writer, and the script's
    // open never waits for this reader.
    s_fifo = open(s_fifo_path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (s_fifo < 0 || events_watch(s_fifo, on_fifo, nullptr) != 0) {
        const int e = errno;
        if (s_fifo >= 0) {
            ::close(s_fifo);
            s_fifo = -1;
        }
        unlink(s_fifo_path);
        errno = e;
        return -1;
    }
    pid_t pid = -1;
    s_out = dhcp_client_spawn(dhcp_lease_script, s_fifo_env, &pid);
    if (s_out == nullptr) {
        close_channel();
        errno = ECHILD;
        return -1;
    }
    s_pid = pid;
    (void)fcntl(fileno(s_out), F_SETFL, fcntl(fileno(s_out), F_GETFL) | O_NONBLOCK);
    if (events_watch(fileno(s_out), on_output, nullptr) != 0) {
        (void)dhcp_client_stop_own();
        close_channel();
        errno = ENOSPC;
        return -1;
    }
    dhcp_own_client_stopped = close_channel;
    return 0;
}

int wifi_dhcp_lease(T_WIFI_LEASE *lease) {
    if (lease == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // What the script has written by now counts, read or not.
    if (s_fifo >= 0) {
        on_fifo(nullptr);
    }
    if (!s_have_lease) {
        memset(lease, 0, sizeof *lease);
        errno = ENOENT;
        return -1;
    }
    *lease = s_lease;
    return 0;
}

int wifi_dhcp_stop() {
    if (s_fifo < 0) {
        return 0;
    }
    // The client first, then its channel: a script it runs meanwhile still
    // finds the FIFO.
    const int r = dhcp_client_stop_own();
    close_channel();
    return r;
}

void dhcp_async_stop() { (void)wifi_dhcp_stop(); }

void dhcp_rejoined() {
    if (s_fifo < 0 || s_out == nullptr || s_pid <= 0) {
        return;
    }
    // A client whose output has ended has gone; its number may be another's.
    struct pollfd p = {fileno(s_out), POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0) {
        return;
    }
    kill(s_pid, SIGUSR1);
}
