// SPDX-License-Identifier: GPL-2.0-or-later
// hostapd's control interface: the library's hostapd has the line
// ctrl_interface=/run/wifi_api/hostapd, so it listens on
// /run/wifi_api/hostapd/IFNAME. An attached socket of that hostapd joins the
// event descriptor and turns its station lines into events; softap_stations
// asks it for the stations on a socket of its own.
#include "wifi_api_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <new>
#include <string_view>

namespace {

// A socket made in place: a static object with a destructor would need the
// C++ runtime library (see events.cpp).
CtrlSocket &monitor() {
    static InPlace<CtrlSocket> one;
    return one.get();
}
bool s_watched = false;
// The interface of the last access point start, for an attach that could
// not be made then (a hostapd that was slow to come up).
char s_ifname[17] = "";

// How many stations softap_stations asks for at most.
constexpr int kMaxStations = 256;

// The name of the control socket of ifname's hostapd, relative to kCtrlDir.
bool socket_name(const char *ifname, char (&name)[48]) {
    int n = snprintf(name, sizeof name, "hostapd/%s", ifname);
    return n > 0 && static_cast<size_t>(n) < sizeof name;
}


// The next blank-separated word of s from pos (pos moves past it).
std::string_view next_word(std::string_view s, size_t &pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) {
        pos++;
    }
    size_t start = pos;
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t' && s[pos] != '\n' && s[pos] != '\r') {
        pos++;
    }
    return std::string_view(s.data() + start, pos - start);
}

} // namespace

bool hostapd_station_event(const char *line, size_t len, T_WIFI_EVENT *ev) {
    std::string_view s(line, strnlen(line, len));
    if (!s.empty() && s[0] == '<') {
        size_t close = s.find('>');
        if (close == std::string_view::npos) {
            return false;
        }
        s.remove_prefix(close + 1);
    }
    if (s.empty() || s[0] == ' ' || s[0] == '\t') {
        return false; // the event word comes first
    }
    size_t pos = 0;
    std::string_view kind = next_word(s, pos);
    T_WIFI_EVENT_TYPE type;
    if (kind == "AP-STA-CONNECTED") {
        type = WIFI_EVENT_AP_STA_JOINED;
    } else if (kind == "AP-STA-DISCONNECTED") {
        type = WIFI_EVENT_AP_STA_LEFT;
    } else {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        unsigned char mac[6];
        if (parse_mac(next_word(s, pos), mac)) {
            memset(ev, 0, sizeof *ev);
            ev->type = type;
            memcpy(ev->bssid, mac, 6);
            return true;
        }
    }
    return false;
}

namespace {

void close_monitor() {
    // Detached first: hostapd would otherwise go on sending to a name that
    // is gone (and say so in its output).
    if (monitor().ok()) {
        (void)monitor().send("DETACH");
    }
    if (s_watched) {
        events_unwatch(monitor().fd());
        s_watched = false;
    }
    monitor().close();
}

void read_monitor(void *) {
    char buf[1024];
    while (monitor().ok()) {
        ssize_t n = monitor().receive(buf, sizeof buf);
        if (n < 0) { // hostapd has gone
            close_monitor();
            return;
        }
        if (n == 0) {
            return;
        }
        T_WIFI_EVENT ev;
        if (hostapd_station_event(buf, static_cast<size_t>(n), &ev)) {
            events_post(ev);
        } else if (strstr(buf, "CTRL-EVENT-TERMINATING") != nullptr) {
            close_monitor();
            return;
        }
    }
}

int attach_once(const char *ifname) {
    char name[48];
    if (!socket_name(ifname, name)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (monitor().open(name) != 0) {
        return -1;
    }
    char reply[64];
    ssize_t n = monitor().request("ATTACH", reply, sizeof reply, kCtrlReplyMs);
    if (n < 3 || strncmp(reply, "OK\n", 3) != 0) {
        int e = n < 0 ? errno : EPROTO;
        monitor().close();
        errno = e;
        return -1;
    }
    if (events_watch(monitor().fd(), read_monitor, nullptr) != 0) {
        int e = errno;
        monitor().close();
        errno = e;
        return -1;
    }
    s_watched = true;
    return 0;
}

// Sends cmd on s and waits up to kCtrlReplyMs for the reply, passing over
// event lines: its length (0 for an empty reply, as hostapd gives when there
// is no station), or -1.
ssize_t request(CtrlSocket &s, const char *cmd, char *reply, size_t size) {
    if (s.send(cmd) != 0) {
        return -1;
    }
    const long long end = monotonic_us() + kCtrlReplyMs * 1000LL;
    for (;;) {
        ssize_t n = recv(s.fd(), reply, size - 1, 0);
        if (n >= 0) {
            reply[n] = '\0';
            if (n > 0 && reply[0] == '<') {
                continue;
            }
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        const long long left = end - monotonic_us();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        struct pollfd p = {s.fd(), POLLIN, 0};
        (void)poll(&p, 1, static_cast<int>((left + 999) / 1000));
    }
}

} // namespace

bool hostapd_parse_station(const char *text, size_t len, T_WIFI_STATION *st, char (&mac_text)[18]) {
    std::string_view s(text, len);
    size_t eol = s.find('\n');
    std::string_view first = sub(s, 0, eol);
    unsigned char mac[6];
    if (!parse_mac(first, mac)) {
        return false;
    }
    memset(st, 0, sizeof *st);
    memcpy(st->mac, mac, 6);
    memcpy(mac_text, first.data(), 17);
    mac_text[17] = '\0';
    while (eol != std::string_view::npos) {
        s.remove_prefix(eol + 1);
        eol = s.find('\n');
        std::string_view line = sub(s, 0, eol);
        char value[24];
        auto take = [&](std::string_view key, int *out) {
            if (sub(line, 0, key.size()) == key && line.size() - key.size() < sizeof value) {
                memcpy(value, line.data() + key.size(), line.size() - key.size());
                value[line.size() - key.size()] = '\0';
                char *end;
                long v = strtol(value, &end, 10);
                if (end != value) {
                    *out = static_cast<int>(v);
                }
            }
        };
        take("signal=", &st->signal_dbm);
        take("connected_time=", &st->connected_s);
    }
    return true;
}

int hostapd_ctrl_prepare() {
    if (ctrl_dir_prepare() != 0) {
        return -1;
    }
    if (mkdir(kHostapdCtrlDir, 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    // As kCtrlDir: never through a link, never a directory of someone else.
    UniqueFd dir(open(kHostapdCtrlDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!dir.ok() || fstat(dir.get(), &st) != 0 || st.st_uid != geteuid()) {
        return -1;
    }
    if ((st.st_mode & 07777) != 0700 && fchmod(dir.get(), 0700) != 0) {
        return -1;
    }
    return 0;
}

int hostapd_ctrl_attach(const char *ifname, int timeout_ms) {
    hostapd_ctrl_close();
    snprintf(s_ifname, sizeof s_ifname, "%s", ifname);
    const long long end = monotonic_us() + timeout_ms * 1000LL;
    for (;;) {
        if (attach_once(ifname) == 0) {
            return 0;
        }
        const int e = errno;
        // The socket appears once hostapd has set the interface up.
        if ((e != ENOENT && e != ECONNREFUSED) || monotonic_us() >= end) {
            errno = e;
            return -1;
        }
        sleep_until(monotonic_us() + 50000);
    }
}

int hostapd_ctrl_attach_now(const char *ifname) {
    hostapd_ctrl_close();
    snprintf(s_ifname, sizeof s_ifname, "%s", ifname);
    return attach_once(ifname);
}

void hostapd_ctrl_adopt() {
    if (monitor().ok()) {
        return;
    }
    IfName ifname;
    (void)attach_once(ifname.name);
}

void hostapd_ctrl_close() {
    close_monitor();
    s_ifname[0] = '\0';
}

int softap_stations(T_WIFI_STATION *list, int max) {
    if (max < 0 || (list == nullptr && max > 0)) {
        errno = EINVAL;
        return -1;
    }
    daemon_output_drain();
    IfName ifname;
    char name[48];
    if (!socket_name(ifname.name, name)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    CtrlSocket s;
    if (s.open(name) != 0) {
        return -1;
    }
    // An access point that came up after its start's wait gets its events
    // from here on.
    if (!monitor().ok() && s_ifname[0] != '\0' && strcmp(s_ifname, ifname.name) == 0) {
        (void)attach_once(ifname.name);
    }
    char reply[4096];
    char cmd[32] = "STA-FIRST";
    int count = 0;
    while (count < kMaxStations) {
        ssize_t n = request(s, cmd, reply, sizeof reply);
        if (n < 0) {
            return count > 0 ? count : -1;
        }
        T_WIFI_STATION st;
        char mac_text[18];
        if (!hostapd_parse_station(reply, static_cast<size_t>(n), &st, mac_text)) {
            break; // the end of the list (an empty reply or FAIL)
        }
        if (count < max) {
            list[count] = st;
        }
        count++;
        snprintf(cmd, sizeof cmd, "STA-NEXT %s", mac_text);
    }
    return count;
}
