// SPDX-License-Identifier: GPL-2.0-or-later
// The event descriptor of wifi_event_fd / wifi_event_read: one epoll
// descriptor holding the kernel's link messages (an rtnetlink socket in the
// link group: IFF_RUNNING of g_wifi_dev going off or on) and, while the
// supplicant that wifi_connect started runs, its attached control socket.
// Everything is non-blocking and close-on-exec; there is no thread and no
// signal.
#include "wifi_api_internal.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string.h>
#include <sys/epoll.h>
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
int s_monitor_in_epoll = -1; // the descriptor number added to s_epoll

CtrlSocket &monitor() {
    static bool made = false;
    alignas(CtrlSocket) static unsigned char storage[sizeof(CtrlSocket)];
    if (!made) {
        new (storage) CtrlSocket();
        made = true;
    }
    return *reinterpret_cast<CtrlSocket *>(storage);
}

// The link state last seen for s_link_name, from the kernel's messages only.
char s_link_name[IFNAMSIZ] = "";
bool s_link_known = false;
bool s_link_running = false;
unsigned s_query_seq = 0;

// The supplicant's side: a loss seen and no new attempt reported yet; the
// frequency of the last attempt (the connected line carries none).
bool s_lost = false;
int s_trying_freq = 0;
unsigned char s_trying_bssid[6];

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
// s_query_seq) sets the state without an event.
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

// The link state follows g_wifi_dev: a new name starts over from the
// kernel's answer for it.
void follow_name() {
    char name[IFNAMSIZ];
    current_name(name);
    if (strcmp(name, s_link_name) != 0) {
        memcpy(s_link_name, name, sizeof name);
        s_link_known = false;
        s_link_running = false;
        query_link(name);
    }
}

void monitor_check();

void link_message(const struct nlmsghdr *nh) {
    if (nh->nlmsg_type == NLMSG_ERROR) {
        // The answer to the query when the interface does not exist: known
        // as not running.
        if (nh->nlmsg_seq == s_query_seq) {
            s_link_known = true;
            s_link_running = false;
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
    const bool running = nh->nlmsg_type == RTM_NEWLINK && (ifi->ifi_flags & IFF_RUNNING) != 0;
    const bool answer = nh->nlmsg_seq == s_query_seq && nh->nlmsg_pid != 0;
    if (s_link_known && !answer && running != s_link_running) {
        push(blank(running ? WIFI_EVENT_LINK_UP : WIFI_EVENT_LINK_DOWN));
        monitor_check();
    }
    s_link_known = true;
    s_link_running = running;
}

void read_netlink() {
    alignas(struct nlmsghdr) char buf[8192];
    for (;;) {
        ssize_t n = recv(s_netlink, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // ENOBUFS: messages were lost; the state is asked for again.
            if (n < 0 && errno == ENOBUFS) {
                query_link(s_link_name);
                continue;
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
        push(ev);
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
        push(ev);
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
        }
        if (s_count > 0) {
            return;
        }
    }
}

void register_monitor();

// A supplicant of the library's that this process did not start (another
// process's wifi_connect): its socket is attached without waiting (the "OK"
// comes later and is no event). Tried when the descriptor opens and at each
// link change; a socket whose supplicant has gone is found out there too
// (the send fails) and replaced.
void monitor_check() {
    if (monitor().ok()) {
        if (monitor().send("PING") == 0) {
            register_monitor(); // attached by wifi_connect before the descriptor opened
            return;
        }
        supplicant_monitor_close();
    }
    if (monitor().open(s_link_name) != 0) {
        return;
    }
    if (monitor().send("ATTACH") != 0) {
        monitor().close();
        return;
    }
    s_lost = false;
    s_trying_freq = 0;
    register_monitor();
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
    s_epoll = ep.release();
    s_netlink = nl.release();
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
    supplicant_monitor_close();
    if (monitor().open(ifname) != 0) {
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
    s_lost = false;
    s_trying_freq = 0;
    register_monitor();
    return 0;
}

void supplicant_monitor_close() {
    if (monitor().ok() && s_epoll >= 0 && s_monitor_in_epoll == monitor().fd()) {
        epoll_ctl(s_epoll, EPOLL_CTL_DEL, monitor().fd(), nullptr);
    }
    s_monitor_in_epoll = -1;
    monitor().close();
}

void events_close() {
    supplicant_monitor_close();
    while (s_watch_count > 0) {
        events_unwatch(s_watches[0].fd);
    }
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
