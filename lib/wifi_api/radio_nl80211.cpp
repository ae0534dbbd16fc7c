// SPDX-License-Identifier: GPL-2.0-or-later
// The radio requests through nl80211 (generic netlink, with libnl): the
// interface request for discovery; the interface, the BSS in use and its
// station for the link status; the scan trigger, the scan group's
// notification and the scan dump; the connect request for the ESSID road
// and the disconnect that ends it. Replies are taken apart by the parsers of
// nl80211_msg.cpp; the records are filled by the same rules, element decoder
// and bars as the Wireless Extensions results.
#include "radio.h"

#include "nl80211_msg.h"

#include <errno.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/socket.h>
#include <string.h>
#include <sys/socket.h>

#include <new>

namespace {

// The longest a reply may keep a request waiting.
constexpr int kReplyTimeoutS = 5;

// Information elements and capability bits the record filling reads.
constexpr unsigned char kElemSsid = 0;
constexpr uint16_t kCapPrivacy = 0x0010;
// Cipher suite selectors of the two WEP key sizes (00-0F-AC:1 and :5).
constexpr uint32_t kCipherWep40 = 0x000FAC01;
constexpr uint32_t kCipherWep104 = 0x000FAC05;

// A generic netlink socket bound to nl80211, closed on scope exit.
class NlSock {
public:
    NlSock() {
        sk_ = nl_socket_alloc();
        if (sk_ == nullptr || genl_connect(sk_) < 0) {
            return;
        }
        connected_ = true;
        family_ = genl_ctrl_resolve(sk_, "nl80211");
        if (family_ < 0) {
            return;
        }
        nl_socket_enable_msg_peek(sk_); // a dump's datagrams are read whole
        struct timeval tv = {kReplyTimeoutS, 0};
        setsockopt(nl_socket_get_fd(sk_), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~NlSock() {
        if (sk_ != nullptr) {
            nl_socket_free(sk_);
        }
    }
    NlSock(const NlSock &) = delete;
    NlSock &operator=(const NlSock &) = delete;
    // Whether a netlink socket could be opened at all.
    bool opened() const { return connected_; }
    // Whether it is open and nl80211 was found.
    bool ok() const { return connected_ && family_ >= 0; }
    nl_sock *get() const { return sk_; }
    int family() const { return family_; }

private:
    nl_sock *sk_ = nullptr;
    bool connected_ = false;
    int family_ = -1;
};

// A message being built, freed on scope exit.
class NlMsg {
public:
    NlMsg() : m_(nlmsg_alloc()) {}
    ~NlMsg() {
        if (m_ != nullptr) {
            nlmsg_free(m_);
        }
    }
    NlMsg(const NlMsg &) = delete;
    NlMsg &operator=(const NlMsg &) = delete;
    nl_msg *get() const { return m_; }

private:
    nl_msg *m_;
};

// One received datagram, freed on scope exit.
struct RecvBuf {
    unsigned char *p = nullptr;
    ~RecvBuf() { ::free(p); }
};

// Called for every reply message of a request (not the acknowledgement).
using OnReply = void (*)(const nlmsghdr *msg, size_t len, int family, void *ctx);

// The one request helper: sends cmd (flags: NLM_F_DUMP for a dump) for the
// interface, with the attributes `fill` adds, and hands every reply message
// to on_reply until the kernel's acknowledgement or end of dump. 0, or a
// negative errno (the kernel's refusal, an error carried by the end of the
// dump, -ETIMEDOUT, -EIO); -EINTR when the dump was interrupted (the kernel
// flagged its messages NLM_F_DUMP_INTR: the table changed while it was
// read, so what on_reply got is not consistent).
int nl_request(const NlSock &sock, uint8_t cmd, int flags, uint32_t ifindex, bool (*fill)(nl_msg *, const void *),
               const void *fill_ctx, OnReply on_reply, void *reply_ctx) {
    NlMsg msg;
    if (msg.get() == nullptr ||
        genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, sock.family(), 0, flags, cmd, 0) == nullptr ||
        nla_put_u32(msg.get(), NL80211_ATTR_IFINDEX, ifindex) < 0 ||
        (fill != nullptr && !fill(msg.get(), fill_ctx))) {
        return -ENOMEM;
    }
    if (nl_send_auto(sock.get(), msg.get()) < 0) {
        return -EIO;
    }
    bool interrupted = false;
    for (;;) {
        RecvBuf buf;
        sockaddr_nl peer;
        int n = nl_recv(sock.get(), &peer, &buf.p, nullptr);
        if (n <= 0) {
            return n == -NLE_AGAIN ? -ETIMEDOUT : -EIO;
        }
        int left = n;
        for (nlmsghdr *h = reinterpret_cast<nlmsghdr *>(buf.p); nlmsg_ok(h, left); h = nlmsg_next(h, &left)) {
            int error = 0;
            switch (nl80211_reply_kind(h, static_cast<size_t>(left), &error, &interrupted)) {
            case NlReply::Done:
                return interrupted ? -EINTR : 0;
            case NlReply::Error:
                return error;
            case NlReply::Data:
                if (on_reply != nullptr) {
                    on_reply(h, static_cast<size_t>(left), sock.family(), reply_ctx);
                }
                break;
            }
        }
    }
}

// A dump for the interface: an interrupted one is read once more from the
// start (reset(ctx) first clears what the first pass gave), and a second
// interruption is -EINTR.
int nl_dump(const NlSock &sock, uint8_t cmd, uint32_t ifindex, OnReply on_reply, void (*reset)(void *), void *ctx) {
    int err = nl_request(sock, cmd, NLM_F_DUMP, ifindex, nullptr, nullptr, on_reply, ctx);
    if (err != -EINTR) {
        return err;
    }
    reset(ctx);
    return nl_request(sock, cmd, NLM_F_DUMP, ifindex, nullptr, nullptr, on_reply, ctx);
}

// The index of an interface name; 0 when there is none.
uint32_t ifindex_of(const char *ifname) { return if_nametoindex(ifname); }

// The interface as nl80211 lists it: 0, or a negative errno.
int get_iface(const NlSock &sock, uint32_t ifindex, NlIface *out) {
    struct Ctx {
        NlIface *out;
        bool seen;
    } ctx = {out, false};
    int err = nl_request(
        sock, NL80211_CMD_GET_INTERFACE, 0, ifindex, nullptr, nullptr,
        [](const nlmsghdr *m, size_t len, int family, void *c) {
            auto *x = static_cast<Ctx *>(c);
            if (!x->seen && nl80211_parse_iface(m, len, family, x->out)) {
                x->seen = true;
            }
        },
        &ctx);
    if (err == 0 && !ctx.seen) {
        err = -EIO;
    }
    return err;
}

// ---- discovery -------------------------------------------------------------

bool nl_serves(const char *ifname) {
    uint32_t ifindex = ifindex_of(ifname);
    if (ifindex == 0) {
        return false;
    }
    NlSock sock;
    if (!sock.ok()) {
        return false;
    }
    NlIface iface;
    if (get_iface(sock, ifindex, &iface) != 0 || !iface.has_type) {
        return false;
    }
    return iface.iftype == NL80211_IFTYPE_STATION || iface.iftype == NL80211_IFTYPE_AP;
}

// Asks for the split description of the interface's radio (the kernel's
// whole description, which the unsplit reply cuts short).
bool put_split_dump(nl_msg *msg, const void *) { return nla_put_flag(msg, NL80211_ATTR_SPLIT_WIPHY_DUMP) == 0; }

// ---- record filling --------------------------------------------------------

// The network name from the first SSID element, as the Wireless Extensions'
// ESSID does: cut to the record's 32 characters; a hidden network (length 0,
// or zero bytes) leaves it empty.
void fill_ssid(T_WIFI_INFO *rec, const unsigned char *ies, size_t len) {
    size_t off = 0;
    while (len - off >= 2) {
        const unsigned char *ie = ies + off;
        size_t size = static_cast<size_t>(ie[1]) + 2;
        if (size > len - off) {
            return;
        }
        if (ie[0] == kElemSsid) {
            size_t n = ie[1] < sizeof rec->ssid - 1 ? ie[1] : sizeof rec->ssid - 1;
            memcpy(rec->ssid, ie + 2, n);
            rec->ssid[n] = '\0';
            return;
        }
        off += size;
    }
}

// Frequency in the records' unit (GHz) and the channel, as the Wireless
// Extensions' frequency in Hz gives them.
void fill_freq(T_WIFI_INFO *rec, uint32_t mhz) {
    if (mhz == 0) {
        return;
    }
    rec->freq = static_cast<double>(mhz) * 1e6 / 1e9;
    rec->channel = nl80211_freq_to_channel(mhz);
}

void fill_signal(T_WIFI_INFO *rec, int dbm) {
    rec->signal_value = dbm;
    rec->signal_level = signal_bars(dbm);
}

// One scan record from a BSS: address, name, frequency, signal, then the
// security: the privacy bit as the encoding flags say it (open, or WEP until
// an element says more), then every WPA and RSN element through the shared
// decoder.
void fill_scan_record(T_WIFI_INFO *rec, const NlBss &bss) {
    memcpy(rec->ap_mac_addr, bss.bssid, 6);
    fill_ssid(rec, bss.ies, bss.ies_len);
    fill_freq(rec, bss.freq_mhz);
    if (bss.has_signal) {
        fill_signal(rec, bss.signal_mbm / 100);
    }
    rec->security_mode = (bss.capability & kCapPrivacy) != 0 ? WIFI_SECURITY_WEP_PSK : WIFI_SECURITY_OPEN;
    if (bss.ies != nullptr) {
        iw_store_gen_ie(rec, bss.ies, static_cast<int>(bss.ies_len));
    }
}

// The scan entry of a BSS: its record, the frequency in MHz, the time since
// the radio last heard it, and what its elements say.
void fill_scan_entry(T_WIFI_SCAN_ENTRY *e, const NlBss &bss) {
    fill_scan_record(&e->info, bss);
    e->freq_mhz = static_cast<int>(bss.freq_mhz);
    if (bss.has_seen_ms_ago) {
        e->age_ms = bss.seen_ms_ago > 0x7fffffffu ? 0x7fffffff : static_cast<int>(bss.seen_ms_ago);
    }
    if (bss.ies != nullptr) {
        elements_decode(e, bss.ies, bss.ies_len);
    }
}

// ---- link status -----------------------------------------------------------

bool put_mac(nl_msg *msg, const void *mac) { return nla_put(msg, NL80211_ATTR_MAC, 6, mac) == 0; }

int nl_link_status(const char *ifname, T_WIFI_INFO *out) {
    uint32_t ifindex = ifindex_of(ifname);
    if (ifindex == 0) {
        return -1;
    }
    NlSock sock;
    if (!sock.ok()) {
        return -1;
    }
    NlIface iface;
    if (get_iface(sock, ifindex, &iface) != 0) {
        return -1;
    }
    if (!iface.has_type || iface.iftype != NL80211_IFTYPE_STATION) {
        return 0; // an access point has no link of its own to report
    }
    // The BSS in use is the one the scan dump marks associated; its
    // elements are read while its message is at hand.
    struct Ctx {
        T_WIFI_INFO *out;
        bool found;
    } ctx = {out, false};
    int err = nl_dump(
        sock, NL80211_CMD_GET_SCAN, ifindex,
        [](const nlmsghdr *m, size_t len, int family, void *c) {
            auto *x = static_cast<Ctx *>(c);
            NlBss bss;
            if (x->found || !nl80211_parse_bss(m, len, family, &bss) || !bss.has_status ||
                bss.status != NL80211_BSS_STATUS_ASSOCIATED) {
                return;
            }
            x->found = true;
            memcpy(x->out->ap_mac_addr, bss.bssid, 6);
            fill_ssid(x->out, bss.ies, bss.ies_len);
            fill_freq(x->out, bss.freq_mhz);
        },
        [](void *c) {
            auto *x = static_cast<Ctx *>(c);
            memset(x->out, 0, sizeof *x->out);
            x->found = false;
        },
        &ctx);
    if (err == -EINTR) {
        memset(out, 0, sizeof *out);
        return -1; // the table kept changing: no status to trust
    }
    if (err != 0 || !ctx.found) {
        return 0; // not associated: an empty record, as with no address
    }
    for (int i = 0; i < 6; i++) {
        if (out->ap_mac_addr[i] != 0) {
            out->isConnect = 1;
        }
    }
    NlStation sta;
    err = nl_request(
        sock, NL80211_CMD_GET_STATION, 0, ifindex, put_mac, out->ap_mac_addr,
        [](const nlmsghdr *m, size_t len, int family, void *c) {
            nl80211_parse_station(m, len, family, static_cast<NlStation *>(c));
        },
        &sta);
    if (err == 0 && sta.has_signal) {
        fill_signal(out, sta.signal_dbm);
    }
    return 0;
}

// ---- the scan --------------------------------------------------------------

// All channels, one wildcard SSID: an active scan, as the Wireless
// Extensions' trigger asks for.
bool put_wildcard_ssid(nl_msg *msg, const void *) {
    nlattr *ssids = nla_nest_start(msg, NL80211_ATTR_SCAN_SSIDS);
    if (ssids == nullptr || nla_put(msg, 1, 0, "") < 0) {
        return false;
    }
    nla_nest_end(msg, ssids);
    return true;
}

// One BSS of the scan dump as a new entry; a BSS that no entry can be added
// for is left out.
void take_scan_entry(const nlmsghdr *m, size_t len, int family, void *) {
    NlBss bss;
    if (!nl80211_parse_bss(m, len, family, &bss)) {
        return;
    }
    T_WIFI_SCAN_ENTRY *e = scan_entry_add();
    if (e != nullptr) {
        fill_scan_entry(e, bss);
    }
}

// The scan dump into the scan lists: the number of records, or a negative
// errno. An interrupted dump starts the lists over for its second reading.
int read_scan_dump(const NlSock &sock, uint32_t ifindex) {
    scan_list_begin();
    int err = nl_dump(sock, NL80211_CMD_GET_SCAN, ifindex, take_scan_entry, [](void *) { scan_list_begin(); },
                      nullptr);
    if (err != 0) {
        scan_list_begin();
        return err;
    }
    return scan_list_finish();
}

// What scan_open opened for the scan steps (one scan at a time): the socket
// on the scan group, made in place (a static object with a destructor would
// need the C++ runtime library).
alignas(NlSock) unsigned char s_scan_ev_storage[sizeof(NlSock)];
NlSock *s_scan_ev = nullptr;
uint32_t s_scan_ifindex = 0;

void nl_scan_close() {
    if (s_scan_ev != nullptr) {
        s_scan_ev->~NlSock();
        s_scan_ev = nullptr;
    }
}

int nl_scan_open(const char *ifname) {
    nl_scan_close();
    s_scan_ifindex = ifindex_of(ifname);
    s_scan_ev = new (s_scan_ev_storage) NlSock();
    if (!s_scan_ev->opened()) {
        return kScanNoSocket;
    }
    // The interface is asked on a socket of its own: libnl's own requests
    // on the group's socket (the group's number) check its sequence
    // numbers, which a request of ours there would put out of step.
    NlSock sock;
    NlIface iface;
    if (s_scan_ifindex == 0 || !s_scan_ev->ok() || !sock.ok() || get_iface(sock, s_scan_ifindex, &iface) != 0) {
        return -1;
    }
    int group = genl_ctrl_resolve_grp(s_scan_ev->get(), "nl80211", "scan");
    if (group < 0 || nl_socket_add_membership(s_scan_ev->get(), group) < 0 ||
        nl_socket_set_nonblocking(s_scan_ev->get()) < 0) {
        return -1;
    }
    return 0;
}

int nl_scan_trigger() {
    NlSock sock;
    if (!sock.ok()) {
        return -ENOBUFS;
    }
    return nl_request(sock, NL80211_CMD_TRIGGER_SCAN, 0, s_scan_ifindex, put_wildcard_ssid, nullptr, nullptr, nullptr);
}

int nl_scan_wait_fd() { return s_scan_ev != nullptr ? nl_socket_get_fd(s_scan_ev->get()) : -1; }

// Drains the scan group (the descriptor is level-triggered in the caller's
// poll): whether one of its messages ended a scan of the interface.
bool nl_scan_ended() {
    bool ended = false;
    while (s_scan_ev != nullptr) {
        RecvBuf buf;
        sockaddr_nl peer;
        int n = nl_recv(s_scan_ev->get(), &peer, &buf.p, nullptr);
        if (n <= 0) {
            break;
        }
        int rest = n;
        for (nlmsghdr *h = reinterpret_cast<nlmsghdr *>(buf.p); nlmsg_ok(h, rest); h = nlmsg_next(h, &rest)) {
            uint32_t idx = 0;
            NlScanEvent kind = nl80211_parse_scan_event(h, static_cast<size_t>(rest), s_scan_ev->family(), &idx);
            if (idx == s_scan_ifindex && (kind == NlScanEvent::Done || kind == NlScanEvent::Aborted)) {
                ended = true;
            }
        }
    }
    return ended;
}

// The kernel's table of the interface's BSSs, on a socket of its own, so
// that the Wireless Extensions backend reads through it too when their
// buffer is too small.
int nl_read_results(const char *ifname) {
    uint32_t ifindex = ifindex_of(ifname);
    NlSock sock;
    if (ifindex == 0) {
        return -ENODEV;
    }
    if (!sock.ok()) {
        return -EOPNOTSUPP;
    }
    return read_scan_dump(sock, ifindex);
}

// ---- the ESSID road --------------------------------------------------------

// nl80211 takes the keys with the connect request itself: nothing is stored
// in the kernel before it.
int nl_store_wep_keys(const char *, const EssidJoin &) { return 0; }

// The name and, for WEP, the key (with its cipher, by its size) in the four
// slots with the first one the default, as the key command stores them. No authentication type: cfg80211
// then tries open system and then shared key, as it does for the Wireless
// Extensions' join, whatever the key mode.
bool put_connect(nl_msg *msg, const void *p) {
    const auto &j = *static_cast<const EssidJoin *>(p);
    if (nla_put(msg, NL80211_ATTR_SSID, static_cast<int>(j.ssid_len), j.ssid) < 0) {
        return false;
    }
    if (!j.wep) {
        return true;
    }
    if (nla_put_flag(msg, NL80211_ATTR_PRIVACY) < 0) {
        return false;
    }
    nlattr *keys = nla_nest_start(msg, NL80211_ATTR_KEYS);
    if (keys == nullptr) {
        return false;
    }
    for (int slot = 0; slot < 4; slot++) {
        nlattr *key = nla_nest_start(msg, slot + 1);
        if (key == nullptr || nla_put(msg, NL80211_KEY_DATA, static_cast<int>(j.key_len), j.key) < 0 ||
            nla_put_u32(msg, NL80211_KEY_CIPHER, j.key_len == 5 ? kCipherWep40 : kCipherWep104) < 0 ||
            nla_put_u8(msg, NL80211_KEY_IDX, static_cast<uint8_t>(slot)) < 0 ||
            (slot == 0 && nla_put_flag(msg, NL80211_KEY_DEFAULT) < 0)) {
            return false;
        }
        nla_nest_end(msg, key);
    }
    nla_nest_end(msg, keys);
    return true;
}

int nl_join_essid(const char *ifname, const EssidJoin &j) {
    uint32_t ifindex = ifindex_of(ifname);
    NlSock sock;
    if (ifindex == 0 || !sock.ok()) {
        return -1;
    }
    int err = nl_request(sock, NL80211_CMD_CONNECT, 0, ifindex, put_connect, &j, nullptr, nullptr);
    if (err != 0) {
        log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  connect: %s\n", ifname, strerror(-err));
    }
    return err;
}

// Ends a join or a connection attempt; not being connected is no failure.
void nl_clear_join(const char *ifname) {
    uint32_t ifindex = ifindex_of(ifname);
    NlSock sock;
    if (ifindex == 0 || !sock.ok()) {
        return;
    }
    nl_request(sock, NL80211_CMD_DISCONNECT, 0, ifindex, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

bool nl80211_refuses_wext(const char *ifname) {
    if (!nl_serves(ifname)) {
        return false;
    }
    NlSock sock;
    if (!sock.ok()) {
        return false;
    }
    NlWiphy wiphy;
    int err = nl_request(
        sock, NL80211_CMD_GET_WIPHY, NLM_F_DUMP, ifindex_of(ifname), put_split_dump, nullptr,
        [](const nlmsghdr *m, size_t len, int family, void *c) {
            nl80211_parse_wiphy(m, len, family, static_cast<NlWiphy *>(c));
        },
        &wiphy);
    return err == 0 && wiphy.mlo;
}

const RadioBackend kRadioNl80211 = {
    "nl80211",     nl_serves,      nl_link_status, nl_scan_open,      nl_scan_trigger, nl_scan_wait_fd,
    nl_scan_ended, nl_read_results, nl_scan_close,  nl_store_wep_keys, nl_join_essid,   nl_clear_join,
};
