// SPDX-License-Identifier: GPL-2.0-or-later
// The event descriptor of wifi_event_fd / wifi_event_read: one epoll
// descriptor holding the kernel's link messages (an rtnetlink socket in the
// link group: IFF_RUNNING of g_wifi_dev going off or on), a watch on the
// library's socket directory (a supplicant's control socket coming or going)
// and, while a supplicant of the library's runs, a control socket attached
// to it (the monitor). The monitor exists only while the descriptor is open.
// Every source is reconciled rather than trusted: after a lost burst of
// link messages, or a new attach, the state is asked for again and what
// differs from what was last reported is reported. Everything is
// non-blocking and close-on-exec; there is no thread and no signal.
#include "wifi_api_internal.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/socket.h>

#include <array>
#include <new>

namespace {

// Plain descriptors and a monitor made in place: a static object with a
// destructor would need the C++ runtime library (on ARM EABI its exit-time
// registration lives there), which the library does without. The process's
// exit closes what is left open.
int s_epoll = -1;
int s_netlink = -1;
unsigned s_port = 0;         // s_netlink's port id: the kernel's answers carry it
int s_monitor_in_epoll = -1; // the descriptor number added to s_epoll
int s_inotify = -1;
int s_dir_watch = -1; // kCtrlDir itself
int s_run_watch = -1; // its parent, while kCtrlDir does not exist

// Room for bursts of link messages (every interface's changes reach the
// socket, not only g_wifi_dev's): 1 MiB asked, which the kernel doubles,
// about 900 messages (measured on the VM: 6,000 changes of a dummy interface
// left 5,091 dropped). Beyond that the kernel drops them and the state is
// asked for again.
constexpr int kNetlinkRcvBuf = 1 << 20;

CtrlSocket &monitor() {
    static InPlace<CtrlSocket> one;
    return one.get();
}

// The link state of s_link_name last reported (or, before any event, the
// first one the kernel told): LINK_UP and LINK_DOWN report its changes.
char s_link_name[IFNAMSIZ] = "";
bool s_link_known = false;
bool s_link_running = false;
unsigned s_query_seq = 0;
// Messages were lost (ENOBUFS): once the socket is drained, the state is
// asked for again.
bool s_resync = false;

// The supplicant's side: a loss seen and no new attempt reported yet; the
// frequency of the last attempt (the connected line carries none).
bool s_lost = false;
int s_trying_freq = 0;
unsigned char s_trying_bssid[6];
// Whether the supplicant was last reported connected (CONNECTED) or not
// (DISCONNECTED); Unknown until an event or a first STATUS says.
enum class SupState { Unknown, Connected, NotConnected };
SupState s_sup_state = SupState::Unknown;
// A loss (DISCONNECTED or LINK_DOWN) not followed by a rejoin yet: the
// rejoin asks the DHCP client of wifi_dhcp_start to renew.
bool s_rejoin_pending = false;

// Events taken from one message but not handed out yet.
std::array<T_WIFI_EVENT, 16> s_queue;
size_t s_head = 0;
size_t s_count = 0;

// Further sources (an asynchronous operation's sockets and timers, hostapd's
// control socket, the DHCP client's lease channel): their descriptors sit in
// s_epoll, and their readers run inside wifi_event_read.
struct Watch {
    int fd;
    void (*on_ready)(void *ctx);
    void *ctx;
};
std::array<Watch, 8> s_watches;
size_t s_watch_count = 0;

void run_watches() {
    // A reader may add or remove sources: walk a copy.
    std::array<Watch, 8> now = s_watches;
    const size_t n = s_watch_count;
    for (size_t i = 0; i < n; i++) {
        now[i].on_ready(now[i].ctx);
    }
}

void push(const T_WIFI_EVENT &ev) {
    if (s_count == s_queue.size()) { // full: the oldest goes
        s_head = (s_head + 1) % s_queue.size();
        s_count--;
    }
    s_queue[(s_head + s_count) % s_queue.size()] = ev;
    s_count++;
}

bool pop(T_WIFI_EVENT *ev) {
    if (s_count == 0) {
        return false;
    }
    *ev = s_queue[s_head];
    s_head = (s_head + 1) % s_queue.size();
    s_count--;
    return true;
}

T_WIFI_EVENT blank(T_WIFI_EVENT_TYPE type) {
    T_WIFI_EVENT ev;
    memset(&ev, 0, sizeof ev);
    ev.type = type;
    return ev;
}

void current_name(char (&name)[IFNAMSIZ]) {
    size_t n = strnlen(g_wifi_dev, IFNAMSIZ - 1);
    memcpy(name, g_wifi_dev, n);
    name[n] = '\0';
}

// Asks the kernel for the interface's link message: the answer (seq
// s_query_seq, our port) is read like any other message of the interface.
void query_link(const char *name) {
    struct {
        struct nlmsghdr nh;
        struct ifinfomsg ifi;
        char attrs[RTA_SPACE(IFNAMSIZ)];
    } req;
    memset(&req, 0, sizeof req);
    size_t name_len = strlen(name) + 1;
    req.nh.nlmsg_len = static_cast<__u32>(NLMSG_LENGTH(sizeof req.ifi) + RTA_SPACE(name_len));
    req.nh.nlmsg_type = RTM_GETLINK;
    req.nh.nlmsg_flags = NLM_F_REQUEST;
    req.nh.nlmsg_seq = ++s_query_seq;
    req.ifi.ifi_family = AF_UNSPEC;
    struct rtattr *rta = reinterpret_cast<struct rtattr *>(req.attrs);
    rta->rta_type = IFLA_IFNAME;
    rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(name_len));
    memcpy(RTA_DATA(rta), name, name_len);
    (void)send(s_netlink, &req, req.nh.nlmsg_len, MSG_DONTWAIT);
}

void monitor_check();
void monitor_restart();

// A rejoin after a loss: the DHCP client of wifi_dhcp_start renews.
void note_loss() { s_rejoin_pending = true; }
void note_rejoin() {
    if (s_rejoin_pending) {
        s_rejoin_pending = false;
        dhcp_rejoined();
    }
}

// The link state follows g_wifi_dev: a new name starts over from the
// kernel's answer for it (and the monitor from its supplicant).
void follow_name() {
    char name[IFNAMSIZ];
    current_name(name);
    if (strcmp(name, s_link_name) != 0) {
        const bool renamed = s_link_name[0] != '\0';
        memcpy(s_link_name, name, sizeof name);
        s_link_known = false;
        s_link_running = false;
        query_link(name);
        if (renamed) {
            monitor_restart();
        }
    }
}

// The interface's state from a message or an answer: an event when it
// differs from the one last reported; the first one known is no event.
void link_state(bool running) {
    if (s_link_known && running != s_link_running) {
        push(blank(running ? WIFI_EVENT_LINK_UP : WIFI_EVENT_LINK_DOWN));
        if (running) {
            note_rejoin();
        } else {
            note_loss();
        }
        monitor_check();
    }
    s_link_known = true;
    s_link_running = running;
}

void link_message(const struct nlmsghdr *nh) {
    const bool answer = nh->nlmsg_seq == s_query_seq && nh->nlmsg_pid == s_port;
    if (nh->nlmsg_type == NLMSG_ERROR) {
        // The answer to the query when the interface does not exist: not
        // running.
        if (answer) {
            link_state(false);
        }
        return;
    }
    if (nh->nlmsg_type != RTM_NEWLINK && nh->nlmsg_type != RTM_DELLINK) {
        return;
    }
    if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifinfomsg))) {
        return;
    }
    const struct ifinfomsg *ifi = static_cast<const struct ifinfomsg *>(NLMSG_DATA(nh));
    int attr_len = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof *ifi));
    bool ours = false;
    for (const struct rtattr *rta = IFLA_RTA(ifi); RTA_OK(rta, attr_len); rta = RTA_NEXT(rta, attr_len)) {
        if (rta->rta_type == IFLA_IFNAME) {
            const char *n = static_cast<const char *>(RTA_DATA(rta));
            size_t len = RTA_PAYLOAD(rta);
            ours = strnlen(n, len) == strlen(s_link_name) && strncmp(n, s_link_name, len) == 0;
        }
    }
    if (!ours) {
        return;
    }
    link_state(nh->nlmsg_type == RTM_NEWLINK && (ifi->ifi_flags & IFF_RUNNING) != 0);
}

void read_netlink() {
    alignas(struct nlmsghdr) char buf[8192];
    for (;;) {
        ssize_t n = recv(s_netlink, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == ENOBUFS) {
            // Messages were lost: what is queued is read first, so that the
            // answer to the new question finds room and comes after them.
            s_resync = true;
            continue;
        }
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN && s_resync) {
                s_resync = false;
                query_link(s_link_name);
                continue; // the kernel has answered by now
            }
            return;
        }
        int len = static_cast<int>(n);
        for (const struct nlmsghdr *nh = reinterpret_cast<const struct nlmsghdr *>(buf); NLMSG_OK(nh, len);
             nh = NLMSG_NEXT(nh, len)) {
            link_message(nh);
        }
        if (s_count > 0) {
            return;
        }
    }
}

void copy_bssid(char out[7], const unsigned char in[6]) {
    memcpy(out, in, 6);
    out[6] = '\0';
}

void monitor_line(const char *line, size_t len) {
    SupEvent sev;
    if (!parse_event_line(line, len, &sev)) {
        return;
    }
    switch (sev.kind) {
    case SupKind::Connected: {
        T_WIFI_EVENT ev = blank(WIFI_EVENT_CONNECTED);
        if (sev.has_bssid) {
            copy_bssid(ev.bssid, sev.bssid);
            if (s_trying_freq > 0 && memcmp(s_trying_bssid, sev.bssid, 6) == 0) {
                ev.freq_mhz = s_trying_freq;
            }
        }
        s_lost = false;
        s_sup_state = SupState::Connected;
        push(ev);
        note_rejoin();
        break;
    }
    case SupKind::Disconnected: {
        T_WIFI_EVENT ev = blank(WIFI_EVENT_DISCONNECTED);
        if (sev.has_bssid) {
            copy_bssid(ev.bssid, sev.bssid);
        }
        ev.reason_code = sev.reason_code > 0 ? sev.reason_code : 0;
        ev.locally_generated = sev.locally_generated;
        s_lost = true;
        s_sup_state = SupState::NotConnected;
        push(ev);
        note_loss();
        break;
    }
    case SupKind::Trying:
        if (sev.has_bssid) {
            memcpy(s_trying_bssid, sev.bssid, 6);
            s_trying_freq = sev.freq_mhz > 0 ? sev.freq_mhz : 0;
        }
        [[fallthrough]];
    case SupKind::ScanStarted:
        if (s_lost) {
            s_lost = false;
            push(blank(WIFI_EVENT_RECONNECTING));
        }
        break;
    default:
        break;
    }
}

// The STATUS asked at an attach: what differs from what was last reported
// is reported (the first answer of a descriptor only sets it). Other
// replies (the OK of ATTACH, PONG) are no events.
void monitor_reply(const char *text, size_t len) {
    SupStatus st;
    if (!parse_status(text, len, &st)) {
        return;
    }
    const bool connected = strcmp(st.wpa_state, "COMPLETED") == 0;
    const SupState now = connected ? SupState::Connected : SupState::NotConnected;
    if (s_sup_state != SupState::Unknown && now != s_sup_state) {
        T_WIFI_EVENT ev = blank(connected ? WIFI_EVENT_CONNECTED : WIFI_EVENT_DISCONNECTED);
        if (st.has_bssid && connected) {
            copy_bssid(ev.bssid, st.bssid);
            ev.freq_mhz = st.freq_mhz > 0 ? st.freq_mhz : 0;
        }
        push(ev);
        if (connected) {
            note_rejoin();
        } else {
            note_loss();
        }
    }
    s_sup_state = now;
}

void read_monitor() {
    char buf[4096];
    while (monitor().ok()) {
        ssize_t n = monitor().receive(buf, sizeof buf);
        if (n < 0) {
            supplicant_monitor_close();
            return;
        }
        if (n == 0) {
            return;
        }
        if (buf[0] == '<') {
            monitor_line(buf, static_cast<size_t>(n));
        } else {
            monitor_reply(buf, static_cast<size_t>(n));
        }
        if (s_count > 0) {
            return;
        }
    }
}

void register_monitor();

// Attaches the monitor to the supplicant of s_link_name, without waiting:
// the "OK" and the STATUS reply come later (STATUS reconciles the state).
// Whatever the socket of an earlier attach held is dropped with it.
bool monitor_attach_now() {
    supplicant_monitor_close();
    ctrl_dir_sweep();
    if (monitor().open(s_link_name) != 0) {
        return false;
    }
    if (monitor().send("ATTACH") != 0 || monitor().send("STATUS") != 0) {
        monitor().close();
        return false;
    }
    s_lost = false;
    s_trying_freq = 0;
    register_monitor();
    return true;
}

// A supplicant of the library's that this process did not start (another
// process's wifi_connect, or one restarted): its socket is attached without
// waiting. Tried when the descriptor opens, when a supplicant's socket
// appears in kCtrlDir and at each link change; a socket whose supplicant has
// gone is found out there too (the send fails) and replaced.
void monitor_check() {
    if (s_epoll < 0) {
        return;
    }
    if (monitor().ok()) {
        if (monitor().send("PING") == 0) {
            register_monitor();
            return;
        }
        supplicant_monitor_close();
    }
    (void)monitor_attach_now();
}

// The interface changed: the monitor follows its supplicant.
void monitor_restart() {
    supplicant_monitor_close();
    monitor_check();
}

// ---- kCtrlDir watched: a supplicant's socket appearing or going ----------

void watch_dir() {
    if (s_inotify < 0) {
        return;
    }
    s_dir_watch = inotify_add_watch(s_inotify, kCtrlDir, IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (s_dir_watch >= 0) {
        if (s_run_watch >= 0) {
            (void)inotify_rm_watch(s_inotify, s_run_watch);
            s_run_watch = -1;
        }
        return;
    }
    // Not there yet: its parent tells when it is made.
    if (s_run_watch < 0) {
        char parent[sizeof kCtrlDir];
        memcpy(parent, kCtrlDir, sizeof kCtrlDir);
        char *slash = strrchr(parent, '/');
        if (slash != nullptr && slash != parent) {
            *slash = '\0';
            s_run_watch = inotify_add_watch(s_inotify, parent, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        }
    }
}

void read_inotify() {
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = read(s_inotify, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const struct inotify_event *ie = reinterpret_cast<const struct inotify_event *>(buf + off);
            off += static_cast<ssize_t>(sizeof *ie + ie->len);
            const char *name = ie->len > 0 ? ie->name : "";
            if (ie->wd == s_run_watch) {
                const char *base = strrchr(kCtrlDir, '/') + 1;
                if (strcmp(name, base) == 0) {
                    watch_dir();
                    monitor_check();
                }
            } else if (ie->wd == s_dir_watch) {
                if ((ie->mask & (IN_DELETE_SELF | IN_IGNORED)) != 0) {
                    // Removed: watched again once it is made anew.
                    s_dir_watch = -1;
                    if (monitor().ok() && monitor().send("PING") != 0) {
                        supplicant_monitor_close();
                    }
                    watch_dir();
                    monitor_check();
                } else if (strcmp(name, s_link_name) == 0) {
                    // The change may be older than the monitor (a connect
                    // attached it to the supplicant that came after): only
                    // a monitor whose supplicant no longer answers goes.
                    if ((ie->mask & IN_DELETE) != 0) {
                        if (monitor().ok() && monitor().send("PING") != 0) {
                            supplicant_monitor_close();
                        }
                    } else {
                        monitor_check();
                    }
                }
            }
        }
    }
}

void register_monitor() {
    if (s_epoll < 0 || !monitor().ok() || s_monitor_in_epoll == monitor().fd()) {
        return;
    }
    struct epoll_event e;
    memset(&e, 0, sizeof e);
    e.events = EPOLLIN;
    e.data.fd = monitor().fd();
    if (epoll_ctl(s_epoll, EPOLL_CTL_ADD, monitor().fd(), &e) == 0) {
        s_monitor_in_epoll = monitor().fd();
    }
}

int open_events() {
    if (s_epoll >= 0) {
        return 0;
    }
    UniqueFd ep(epoll_create1(EPOLL_CLOEXEC));
    UniqueFd nl(socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!ep.ok() || !nl.ok()) {
        return -1;
    }
    // As root beyond the system's maximum; otherwise up to it.
    const int rcvbuf = kNetlinkRcvBuf;
    if (setsockopt(nl.get(), SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0) {
        (void)setsockopt(nl.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    }
    struct sockaddr_nl sa;
    memset(&sa, 0, sizeof sa);
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_LINK;
    if (bind(nl.get(), reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        return -1;
    }
    struct epoll_event e;
    memset(&e, 0, sizeof e);
    e.events = EPOLLIN;
    e.data.fd = nl.get();
    if (epoll_ctl(ep.get(), EPOLL_CTL_ADD, nl.get(), &e) != 0) {
        return -1;
    }
    struct sockaddr_nl bound;
    socklen_t bound_len = sizeof bound;
    if (getsockname(nl.get(), reinterpret_cast<struct sockaddr *>(&bound), &bound_len) != 0) {
        return -1;
    }
    // Without the directory watch the descriptor still works: a supplicant
    // is then attached at the next link change.
    UniqueFd in(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (in.ok()) {
        e.data.fd = in.get();
        if (epoll_ctl(ep.get(), EPOLL_CTL_ADD, in.get(), &e) != 0) {
            in.reset();
        }
    }
    s_epoll = ep.release();
    s_netlink = nl.release();
    s_inotify = in.release();
    s_port = bound.nl_pid;
    s_resync = false;
    s_sup_state = SupState::Unknown;
    s_rejoin_pending = false;
    watch_dir();
    s_link_name[0] = '\0';
    follow_name();
    monitor_check();
    hostapd_ctrl_adopt();
    return 0;
}

} // namespace

CtrlSocket &supplicant_monitor() { return monitor(); }

int events_open() { return open_events(); }

int events_watch(int fd, void (*on_ready)(void *ctx), void *ctx) {
    if (open_events() != 0 || fd < 0 || on_ready == nullptr || s_watch_count == s_watches.size()) {
        return -1;
    }
    struct epoll_event e;
    memset(&e, 0, sizeof e);
    e.events = EPOLLIN;
    e.data.fd = fd;
    if (epoll_ctl(s_epoll, EPOLL_CTL_ADD, fd, &e) != 0) {
        return -1;
    }
    s_watches[s_watch_count++] = Watch{fd, on_ready, ctx};
    return 0;
}

void events_unwatch(int fd) {
    for (size_t i = 0; i < s_watch_count; i++) {
        if (s_watches[i].fd == fd) {
            if (s_epoll >= 0) {
                (void)epoll_ctl(s_epoll, EPOLL_CTL_DEL, fd, nullptr);
            }
            s_watches[i] = s_watches[--s_watch_count];
            return;
        }
    }
}

void events_post(const T_WIFI_EVENT &ev) { push(ev); }

int supplicant_monitor_attach(const char *ifname) {
    if (s_epoll < 0) {
        supplicant_monitor_close();
        return 0;
    }
    (void)ifname; // the monitor follows g_wifi_dev, as the link state does
    follow_name();
    // The caller has told the application how its join went: that state is
    // the new start, not a change to report.
    s_sup_state = SupState::Unknown;
    return monitor_attach_now() ? 0 : -1;
}

void supplicant_monitor_close() {
    if (monitor().ok() && s_epoll >= 0 && s_monitor_in_epoll == monitor().fd()) {
        epoll_ctl(s_epoll, EPOLL_CTL_DEL, monitor().fd(), nullptr);
    }
    s_monitor_in_epoll = -1;
    monitor().close();
}

void events_close() {
    dhcp_async_stop();
    supplicant_monitor_close();
    while (s_watch_count > 0) {
        events_unwatch(s_watches[0].fd);
    }
    if (s_inotify >= 0) {
        ::close(s_inotify);
        s_inotify = -1;
    }
    s_dir_watch = -1;
    s_run_watch = -1;
    if (s_netlink >= 0) {
        ::close(s_netlink);
        s_netlink = -1;
    }
    if (s_epoll >= 0) {
        ::close(s_epoll);
        s_epoll = -1;
    }
    s_count = 0;
    s_head = 0;
    s_link_name[0] = '\0';
    s_link_known = false;
}

int wifi_event_fd() {
    if (open_events() != 0) {
        return -1;
    }
    return s_epoll;
}

int wifi_event_read(T_WIFI_EVENT *ev) {
    if (ev == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (open_events() != 0) {
        return -1;
    }
    follow_name();
    if (!pop(ev)) {
        read_netlink();
        if (s_count == 0 && s_inotify >= 0) {
            read_inotify();
        }
        if (s_count == 0) {
            read_monitor();
        }
        if (s_count == 0) {
            run_watches();
        }
        if (!pop(ev)) {
            errno = EAGAIN;
            return -1;
        }
    }
    return 0;
}
