// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated wireless driver: the ioctl and /proc/net/wireless
// interposers, the request log and the per-interface driver state.
#include "sim/sim_internal.h"
#include "support/support.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace sim {
namespace detail {

namespace {

using ioctl_fn = int (*)(int, unsigned long, ...);
using fopen_fn = FILE *(*)(const char *, const char *);
using open_fn = int (*)(const char *, int, ...);
using fdopen_fn = FILE *(*)(int, const char *);

// libc's own entry points. The functions of the same names at the end of the file shadow them in
// this process, so code here that needs the real behaviour has to go through these pointers. They
// stay null until resolve_real_functions() runs, and each user has a fallback for that.
ioctl_fn g_ioctl;
fopen_fn g_fopen, g_fopen64;
open_fn g_open, g_open64;
fdopen_fn g_fdopen;

// Resolved before main, so that no lookup (which may allocate) happens on a
// later path such as a signal handler or a vfork child.
__attribute__((constructor)) void resolve_real_functions() {
    // RTLD_NEXT searches the objects after this one, so it finds the libc definition. An ordinary
    // lookup could return the interposer below, which would then call itself without end.
    g_ioctl = reinterpret_cast<ioctl_fn>(dlsym(RTLD_NEXT, "ioctl"));
    g_fopen = reinterpret_cast<fopen_fn>(dlsym(RTLD_NEXT, "fopen"));
    g_fopen64 = reinterpret_cast<fopen_fn>(dlsym(RTLD_NEXT, "fopen64"));
    g_open = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open"));
    g_open64 = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open64"));
    g_fdopen = reinterpret_cast<fdopen_fn>(dlsym(RTLD_NEXT, "fdopen"));
}

// Every modelled wireless request in call order, refused ones included. Appending can move the
// elements, so a pointer from last() or last_set() holds only until the next request is logged or
// the log is cleared.
std::vector<Request> g_log;
// Replaces the whole generated /proc/net/wireless text while it is not empty.
std::string g_proc_override;
int g_we_version = 22;

} // namespace

// The list is built on first use, so an interposed call made from an early constructor finds it
// ready. A std::list keeps its elements in place, so the reference that add() returns survives
// further add() calls and ends with remove() or reset().
std::list<Iface> &ifaces() {
    static std::list<Iface> list;
    return list;
}

// The name comes from a fixed-size request field that may lack a NUL, hence the bound. Comparing
// the length first makes the match exact: "wlan0" does not match an interface called "wlan01".
Iface *lookup(const char *name, size_t max) {
    size_t n = strnlen(name, max);
    for (Iface &w : ifaces()) {
        if (w.name.size() == n && memcmp(w.name.data(), name, n) == 0) {
            return &w;
        }
    }
    return nullptr;
}

int real_ioctl(int fd, unsigned long request, void *arg) {
    if (g_ioctl != nullptr) {
        return g_ioctl(fd, request, arg);
    }
    // Before the constructor has run there is no pointer yet. The raw system call gives the same
    // result and sets errno the same way, without a symbol lookup.
    return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

// Seconds on the monotonic clock, so that intervals between two readings are not disturbed when
// the wall clock is set.
double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string &proc_override() { return g_proc_override; }
int &kernel_we_version() { return g_we_version; }

namespace {

// add() turns each of these into a standing EOPNOTSUPP refusal. model() still handles most of
// them, so a test can open one up with Iface::accept().
constexpr unsigned long kHwsimRefused[] = {
    SIOCSIWSENS, SIOCGIWSENS, SIOCSIWNICKN, SIOCGIWNICKN, SIOCSIWNWID, SIOCGIWNWID,
    SIOCSIWMODUL, SIOCGIWMODUL, SIOCGIWGENIE, SIOCGIWAUTH,
};

// Tells whether the request's union holds an iw_point. wireless_request() must know this before it
// follows u.data.pointer: for other requests the same bytes are plain values, and reading them as
// an address could crash.
bool is_point_request(unsigned long req) {
    switch (req) {
    case SIOCSIWESSID: case SIOCGIWESSID: case SIOCSIWNICKN: case SIOCGIWNICKN:
    case SIOCSIWENCODE: case SIOCGIWENCODE: case SIOCGIWRANGE: case SIOCGIWSTATS:
    case SIOCSIWSCAN: case SIOCGIWSCAN: case SIOCGIWPRIV: case SIOCSIWSPY: case SIOCGIWSPY:
    case SIOCSIWTHRSPY: case SIOCGIWTHRSPY: case SIOCGIWAPLIST: case SIOCSIWGENIE:
    case SIOCGIWGENIE: case SIOCSIWMLME: case SIOCSIWENCODEEXT: case SIOCGIWENCODEEXT:
    case SIOCSIWPMKSA:
        return true;
    default:
        return false;
    }
}

// Copies `data` into the caller's buffer of a GET point request: E2BIG when
// the buffer is smaller than `length` (the kernel's check after the driver).
int give_point(iwreq *wrq, const void *data, size_t length, uint16_t flags) {
    // On entry length is the room in the caller's buffer, on success it becomes the number of
    // bytes written. After an error the request is left as it was.
    if (wrq->u.data.length < length) {
        return E2BIG;
    }
    if (length > 0) {
        if (wrq->u.data.pointer == nullptr) {
            return EFAULT;
        }
        memcpy(wrq->u.data.pointer, data, length);
    }
    wrq->u.data.length = static_cast<uint16_t>(length);
    wrq->u.data.flags = flags;
    return 0;
}

// The kernel's ESSID/nickname compatibility: a length of 33 or, on a SET, a
// last byte of NUL means the caller counts a NUL.
int essid_compat(const iwreq *wrq, bool set) {
    // Returns how many NULs the caller counts, 0 or 1, or a negative errno. A SET of "home" with
    // length 5 gives 1, with length 4 it gives 0. A GET is judged by its buffer size alone, and
    // only 33 gives 1.
    if (wrq->u.essid.length == IW_ESSID_MAX_SIZE + 1) {
        return 1;
    }
    if (set && wrq->u.essid.length != 0) {
        if (wrq->u.essid.length > IW_ESSID_MAX_SIZE) {
            return -EFAULT;
        }
        const char *p = static_cast<const char *>(wrq->u.essid.pointer);
        if (p == nullptr) {
            return -EFAULT;
        }
        return p[wrq->u.essid.length - 1] == '\0' ? 1 : 0;
    }
    return 0;
}

// A SET of an ESSID-like string; the resulting bytes in *out.
int set_name(const iwreq *wrq, std::string *out, bool *on) {
    int compat = essid_compat(wrq, true);
    if (compat < 0) {
        return -compat;
    }
    // No underflow here: essid_compat() returns 1 only for a length of at least 1.
    size_t len = wrq->u.essid.length - static_cast<size_t>(compat);
    if (len > IW_ESSID_MAX_SIZE) {
        return E2BIG;
    }
    const char *p = static_cast<const char *>(wrq->u.essid.pointer);
    if (len > 0 && p == nullptr) {
        return EFAULT;
    }
    if (on != nullptr) {
        *on = wrq->u.essid.flags != 0;
        // Flags of 0 mean "any network", so the bytes passed along are ignored and the stored name
        // becomes empty. The nickname passes a null `on` and skips this rule.
        if (!*on) {
            len = 0;
        }
    }
    // Drops one more NUL beyond the one essid_compat() counted: "ab" followed by two NULs has
    // length 4, becomes 3 above and 2 here.
    if (len > 0 && p[len - 1] == '\0') {
        len--;
    }
    out->assign(p == nullptr ? "" : p, len);
    return 0;
}

int get_name(iwreq *wrq, const std::string &value, uint16_t flags) {
    int compat = essid_compat(wrq, false);
    // Zero-filled and larger than the longest name plus its counted NUL, so the extra byte sent
    // for a compat caller is a NUL. "home" is reported with length 5 to a 33-byte buffer and with
    // length 4 to a 32-byte one.
    char buf[IW_ESSID_MAX_SIZE + 2] = {};
    size_t len = std::min<size_t>(value.size(), IW_ESSID_MAX_SIZE);
    memcpy(buf, value.data(), len);
    return give_point(wrq, buf, len + static_cast<size_t>(compat), flags);
}

// cfg80211's reading of a frequency request: MHz, 0 for "automatic", or -1
// when invalid. With e == 0 the value is a channel number (above 14 a 5 GHz
// one); a negative m or an unknown channel means automatic. Otherwise m*10^e
// Hz, in whole MHz; e above 6 is invalid. Unlike a real radio, any positive
// frequency is taken (there is no channel list to check it against).
int mhz_of(const iw_freq &f) {
    if (f.e == 0) {
        return f.m < 0 ? 0 : channel_to_mhz(f.m);
    }
    if (f.e < 0 || f.e > 6) {
        return -1;
    }
    // The divisor turns m*10^e Hz into MHz: m = 2412 with e = 6 divides by 1, and m = 241200000
    // with e = 1 divides by 100000; both give 2412. Values below 1 MHz end as 0 and are reported
    // invalid, since 0 already stands for automatic.
    int div = 1000000;
    for (int i = 0; i < f.e; i++) {
        div /= 10;
    }
    int mhz = f.m / div;
    return mhz > 0 ? mhz : -1;
}

// Restarts the time stamp from which the age of the current join settings is counted. It is called
// after an accepted ESSID, access point address or key request.
void mark_essid_path(Iface &w) { w.essid_path_since = now(); }

int set_encode(Iface &w, const iwreq *wrq) {
    const iw_point &e = wrq->u.encoding;
    // The request counts keys from 1 to 4 and the array from 0 to 3. Index 0 means the current
    // transmit key, or the first slot when there is none (key_index is -1).
    int idx = e.flags & IW_ENCODE_INDEX;
    if (idx == 0) {
        idx = w.key_index < 0 ? 0 : w.key_index;
    } else if (idx > 4) {
        return EINVAL;
    } else {
        idx--;
    }
    if (e.flags & IW_ENCODE_RESTRICTED) {
        w.restricted = true;
    }
    // Tested after the restricted flag, so open wins when a request carries both.
    if (e.flags & IW_ENCODE_OPEN) {
        w.restricted = false;
    }
    if (e.flags & IW_ENCODE_DISABLED) {
        w.keys[static_cast<size_t>(idx)].clear();
        if (idx == w.key_index) {
            w.key_index = -1;   // cfg80211: no current key once it is removed
        }
    } else if (e.length == 0) {
        w.key_index = idx;   // no key data: choose the transmit key
    } else {
        if (e.length > IW_ENCODING_TOKEN_MAX) {
            return E2BIG;
        }
        if (e.length != 5 && e.length != 13) {
            return EINVAL;   // WEP40 or WEP104 only
        }
        if (e.pointer == nullptr) {
            return EFAULT;
        }
        w.keys[static_cast<size_t>(idx)].assign(static_cast<const char *>(e.pointer), e.length);
        // The first key stored becomes the transmit key; later ones leave the choice alone until a
        // request without key data picks another.
        if (w.key_index < 0) {
            w.key_index = idx;
        }
    }
    // Encryption follows the transmit slot, not the slot just changed. Storing a key in slot 2
    // while an empty slot 1 is selected leaves it off, and so does selecting an empty slot.
    w.encryption = !w.keys[static_cast<size_t>(w.key_index < 0 ? 0 : w.key_index)].empty();
    mark_essid_path(w);
    return 0;
}

int get_encode(Iface &w, iwreq *wrq) {
    int idx = wrq->u.encoding.flags & IW_ENCODE_INDEX;
    if (idx == 0) {
        idx = w.key_index < 0 ? 0 : w.key_index;
    } else if (idx > 4) {
        return EINVAL;
    } else {
        idx--;
    }
    const std::string &key = w.keys[static_cast<size_t>(idx)];
    // Back to the caller's numbering from 1, so a caller that asked with index 0 learns which key
    // it got.
    uint16_t flags = static_cast<uint16_t>(idx + 1);
    if (key.empty()) {
        wrq->u.encoding.length = 0;
        wrq->u.encoding.flags = flags | IW_ENCODE_DISABLED;
        return 0;
    }
    flags |= w.restricted ? IW_ENCODE_RESTRICTED : IW_ENCODE_OPEN;
    // A buffer shorter than the key gets the leading bytes and no error, unlike give_point(),
    // which answers E2BIG.
    size_t n = std::min<size_t>(wrq->u.encoding.length, key.size());
    if (n > 0 && wrq->u.encoding.pointer == nullptr) {
        return EFAULT;
    }
    memcpy(wrq->u.encoding.pointer, key.data(), n);
    wrq->u.encoding.length = static_cast<uint16_t>(n);
    wrq->u.encoding.flags = flags;
    return 0;
}

// Three sources make an interface an access point: the test's own switch, a mode set through
// SIOCSIWMODE, or a hostapd found for it. The last can change between two calls, so the answer is
// asked for anew each time and not stored.
bool ap_mode_now(Iface &w) { return w.ap_mode || w.mode == IW_MODE_MASTER || hostapd_runs(w.name, w.ap_up_delay); }

// The driver's answer to one wireless request of a declared interface: 0 or an errno.
int model(Iface &w, unsigned long req, iwreq *wrq) {
    switch (req) {
    case SIOCSIWCOMMIT:
        return 0;
    case SIOCGIWNAME:
        memcpy(wrq->u.name, w.protocol, IFNAMSIZ);
        return 0;
    case SIOCSIWNWID:
        w.nwid = wrq->u.nwid;
        return 0;
    case SIOCGIWNWID:
        wrq->u.nwid = w.nwid;
        return 0;
    case SIOCSIWFREQ: {
        iw_freq f = wrq->u.freq;
        int mhz = mhz_of(f);
        if (mhz < 0) {
            return EINVAL;
        }
        if (mhz == 0) {
            w.freq_set = false;   // automatic
            return 0;
        }
        // Stored as whole MHz with exponent 6, whatever form the caller used, so a channel number
        // set here reads back as a frequency.
        w.freq.m = mhz;
        w.freq.e = 6;
        w.freq.i = 0;
        w.freq.flags = f.flags;
        w.freq_set = true;
        return 0;
    }
    case SIOCGIWFREQ: {
        if (ap_mode_now(w)) {
            return EINVAL;
        }
        // While associated, the frequency in use is reported and the requested one is hidden;
        // without a link and without a request there is nothing to report, hence EINVAL.
        const AccessPoint *ap = w.current_ap();
        if (ap != nullptr) {
            memset(&wrq->u.freq, 0, sizeof wrq->u.freq);
            wrq->u.freq.m = ap->frequency_mhz();
            wrq->u.freq.e = 6;
            return 0;
        }
        if (!w.freq_set) {
            return EINVAL;
        }
        wrq->u.freq = w.freq;
        return 0;
    }
    case SIOCSIWMODE:
        if (wrq->u.mode > IW_MODE_MONITOR) {
            return EINVAL;
        }
        w.mode = wrq->u.mode;
        return 0;
    case SIOCGIWMODE:
        // An access point started by other means than SIOCSIWMODE also reads as master, while the
        // stored mode stays as it was set and shows again afterwards.
        wrq->u.mode = (ap_mode_now(w) && w.mode != IW_MODE_MASTER) ? IW_MODE_MASTER : w.mode;
        return 0;
    case SIOCSIWSENS:
        w.sens = wrq->u.sens;
        return 0;
    case SIOCGIWSENS:
        wrq->u.sens = w.sens;
        return 0;
    case SIOCGIWRANGE:
        if (w.range_errno != 0) {
            return w.range_errno;
        }
        // Limited to the size of the structure, so a larger range_len cannot read past it; a
        // smaller one shortens the answer.
        return give_point(wrq, &w.range, std::min<size_t>(w.range_len, sizeof w.range), 0);
    case SIOCGIWSTATS: {
        if (ap_mode_now(w)) {
            return EOPNOTSUPP;
        }
        const AccessPoint *ap = w.current_ap();
        if (ap == nullptr) {
            return EOPNOTSUPP;
        }
        // Works on a copy: the quality comes from the access point, the other counters from the
        // interface, and the stored statistics stay unchanged.
        iw_statistics st = w.stats;
        st.qual = ap->qual;
        return give_point(wrq, &st, sizeof st, 0);
    }
    case SIOCSIWAP:
        w.ap_addr = wrq->u.ap_addr;
        mark_essid_path(w);
        return 0;
    case SIOCGIWAP: {
        if (ap_mode_now(w)) {
            return EOPNOTSUPP;
        }
        // Without an association the address stays all zeros and the call still succeeds, so
        // callers must test the address and not the return code.
        sockaddr sa{};
        sa.sa_family = ARPHRD_ETHER;
        const AccessPoint *ap = w.current_ap();
        if (ap != nullptr) {
            unsigned int b[6] = {};
            // The bytes are scanned into unsigned int because that is what %x writes, then
            // narrowed one by one into the char array of the sockaddr.
            sscanf(ap->bssid.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
            for (int i = 0; i < 6; i++) {
                sa.sa_data[i] = static_cast<char>(b[i]);
            }
        }
        wrq->u.ap_addr = sa;
        return 0;
    }
    case SIOCSIWSCAN:
        if (ap_mode_now(w)) {
            return EOPNOTSUPP;
        }
        return scan_trigger(w, wrq);
    case SIOCGIWSCAN:
        return scan_read(w, wrq);
    case SIOCSIWESSID: {
        if (ap_mode_now(w)) {
            return EOPNOTSUPP;   // cfg80211 takes an ESSID only in station and ad-hoc mode
        }
        bool on = false;
        int err = set_name(wrq, &w.essid, &on);
        if (err == 0) {
            w.essid_flags = wrq->u.essid.flags;
            mark_essid_path(w);
        }
        return err;
    }
    case SIOCGIWESSID: {
        if (ap_mode_now(w)) {
            return EOPNOTSUPP;
        }
        // The joined network's name comes first, then the configured one, then an empty name with
        // flags 0, which means no ESSID is set.
        const AccessPoint *ap = w.current_ap();
        if (ap != nullptr) {
            return get_name(wrq, ap->essid, 1);
        }
        if (!w.essid.empty()) {
            return get_name(wrq, w.essid, 1);
        }
        return get_name(wrq, std::string(), 0);
    }
    case SIOCSIWNICKN:
        return set_name(wrq, &w.nickname, nullptr);
    case SIOCGIWNICKN:
        return get_name(wrq, w.nickname, 0);
    case SIOCSIWRATE:
        w.bitrate = wrq->u.bitrate;
        w.bitrate_set = true;
        return 0;
    case SIOCGIWRATE: {
        if (ap_mode_now(w)) {
            return EOPNOTSUPP;
        }
        const AccessPoint *ap = w.current_ap();
        // A fixed rate holds even while associated. One set without the fixed flag is shown only
        // when there is no link; otherwise the link's own rate is reported.
        if (w.bitrate_set && (ap == nullptr || w.bitrate.fixed)) {
            wrq->u.bitrate = w.bitrate;
            return 0;
        }
        if (ap == nullptr) {
            return EOPNOTSUPP;
        }
        wrq->u.bitrate = iw_param{ap->link_rate, 0, 0, 0};
        return 0;
    }
    case SIOCSIWRTS: {
        iw_param p = wrq->u.rts;
        if (p.disabled || !p.fixed) {
            // The fields are value, fixed, disabled and flags. Switching the threshold off is
            // stored as -1 with disabled set, and an "auto" request ends the same way.
            w.rts = iw_param{-1, 1, 1, 0};
        } else if (p.value < 0) {
            return EINVAL;
        } else {
            w.rts = iw_param{p.value, 1, 0, 0};
        }
        return 0;
    }
    case SIOCGIWRTS:
        wrq->u.rts = w.rts;
        return 0;
    case SIOCSIWFRAG: {
        iw_param p = wrq->u.frag;
        if (p.disabled || !p.fixed) {
            w.frag = iw_param{-1, 1, 1, 0};
        } else if (p.value < 256) {
            return EINVAL;
        } else {
            // Fragment sizes are even, so the lowest bit is cleared: 257 is stored as 256.
            w.frag = iw_param{p.value & ~1, 1, 0, 0};
        }
        return 0;
    }
    case SIOCGIWFRAG:
        wrq->u.frag = w.frag;
        return 0;
    case SIOCSIWTXPOW:
        w.txpower = wrq->u.txpower;
        return 0;
    case SIOCGIWTXPOW:
        wrq->u.txpower = w.txpower;
        // A downed interface reads as 0 while the stored power is kept, so the value returns when
        // it comes up again.
        if (!iface_up(w.name)) {
            wrq->u.txpower.value = 0;
        }
        return 0;
    case SIOCSIWRETRY:
        w.retry = wrq->u.retry;
        return 0;
    case SIOCGIWRETRY:
        wrq->u.retry = w.retry;
        return 0;
    case SIOCSIWENCODE:
        if (ap_mode_now(w)) {
            return EOPNOTSUPP;   // cfg80211 takes WEP keys only in station and ad-hoc mode
        }
        return set_encode(w, wrq);
    case SIOCGIWENCODE:
        if (ap_mode_now(w)) {
            return EOPNOTSUPP;
        }
        return get_encode(w, wrq);
    case SIOCSIWPOWER:
        w.power = wrq->u.power;
        return 0;
    case SIOCGIWPOWER:
        wrq->u.power = w.power;
        return 0;
    case SIOCSIWMODUL:
        w.modulation = static_cast<uint32_t>(wrq->u.param.value);
        return 0;
    case SIOCGIWMODUL:
        wrq->u.param = iw_param{static_cast<int32_t>(w.modulation), 0, 0, 0};
        return 0;
    case SIOCSIWMLME:
    case SIOCSIWAUTH:
    case SIOCSIWGENIE:
    case SIOCSIWENCODEEXT:
    case SIOCSIWPMKSA:
        return 0;
    default:
        return EOPNOTSUPP;
    }
}

int refused(Iface &w, unsigned long req) {
    int err = 0;
    // The loop goes on after a match so that the call counter of every entry for this request
    // advances. With nth = 2 the first call passes, the second fails and the third passes; nth = 0
    // fails each time. When several entries apply, the earliest registered gives the errno.
    for (Iface::Refusal &r : w.refusals) {
        if (r.request != req) {
            continue;
        }
        r.calls++;
        if (err == 0 && (r.nth == 0 || r.calls == r.nth)) {
            err = r.err;
        }
    }
    return err;
}

// A fixed answer of a GET, if the test set one: -1 none, else 0 or an errno.
int fixed_answer(Iface &w, unsigned long req, iwreq *wrq) {
    // The first match decides, and new answers are put at the front, so the latest one set for a
    // request is used.
    for (const Iface::Answer &a : w.answers) {
        if (a.request != req) {
            continue;
        }
        if (a.ret < 0) {
            return a.err;
        }
        if (!a.point) {
            wrq->u = a.u;
            return 0;
        }
        // The buffer is checked against the bytes really copied, while the length reported below
        // is the one the test chose. The two can differ on purpose, see answer_point().
        if (wrq->u.data.length < a.data.size()) {
            return E2BIG;
        }
        if (!a.data.empty()) {
            if (wrq->u.data.pointer == nullptr) {
                return EFAULT;
            }
            memcpy(wrq->u.data.pointer, a.data.data(), a.data.size());
        }
        wrq->u.data.length = a.u.data.length;
        wrq->u.data.flags = a.u.data.flags;
        return 0;
    }
    return -1;
}

// Interfaces that were not declared go to the kernel untouched and are not logged. For the others
// the order is: existence check, record of the request, refusals, fixed answers (GET only), then
// the model.
int wireless_request(int fd, unsigned long req, iwreq *wrq) {
    Iface *w = lookup(wrq->ifr_name, IFNAMSIZ);
    if (w == nullptr) {
        return real_ioctl(fd, req, wrq);
    }
    // The interface must exist for real in this namespace.
    ifreq ifr{};
    memcpy(ifr.ifr_name, wrq->ifr_name, IFNAMSIZ);
    // On failure errno is the kernel's own, and the request is not logged.
    if (real_ioctl(fd, SIOCGIFINDEX, &ifr) < 0) {
        return -1;
    }
    Request rec;
    rec.request = req;
    rec.ifname = w->name;
    // In the wireless extensions an even number is a SET and an odd one a GET. Private requests do
    // not follow this reliably, so they are not counted as SETs.
    rec.is_set = (req & 1) == 0 && req < SIOCIWFIRSTPRIV;
    // Taken before the model runs, because a GET overwrites the union with its answer. The log
    // therefore shows what the caller asked; the data is copied too, since the caller's buffer may
    // be gone when the test looks.
    rec.u = wrq->u;
    if (rec.is_set && is_point_request(req) && wrq->u.data.pointer != nullptr && wrq->u.data.length > 0) {
        size_t n = wrq->u.data.length;
        if (req == SIOCSIWSCAN || req == SIOCSIWMLME || req == SIOCSIWENCODEEXT || req == SIOCSIWPMKSA) {
            n = std::min<size_t>(n, 4096);   // these count bytes, not tokens
        }
        rec.data.assign(static_cast<const char *>(wrq->u.data.pointer), n);
    }
    // Without wireless extensions the refusals are not consulted, so their call counters stand
    // still.
    int err = w->no_wext ? EOPNOTSUPP : refused(*w, req);
    if (err == 0 && !rec.is_set) {
        err = fixed_answer(*w, req, wrq);
        if (err < 0) {
            err = model(*w, req, wrq);
        }
    } else if (err == 0) {
        err = model(*w, req, wrq);
    }
    rec.ret = err == 0 ? 0 : -1;
    rec.err = err;
    g_log.push_back(std::move(rec));
    if (err != 0) {
        // Set after the log entry is stored, as the allocation there could change errno.
        errno = err;
        return -1;
    }
    return 0;
}

// The kernel supplies the real flags, and only IFF_RUNNING is replaced by the simulated link
// state. An interface that is down is never running; otherwise a fixed answer for SIOCGIFFLAGS
// decides, then access point mode, then the link model.
int iff_flags_request(int fd, ifreq *ifr) {
    int rc = real_ioctl(fd, SIOCGIFFLAGS, ifr);
    if (rc < 0) {
        return rc;
    }
    Iface *w = lookup(ifr->ifr_name, IFNAMSIZ);
    if (w == nullptr) {
        return rc;
    }
    // The model's own calls may change errno, which a successful ioctl should leave alone for the
    // caller.
    int saved = errno;
    bool running = false;
    if (ifr->ifr_flags & IFF_UP) {
        bool replay_running = false;
        bool have_replay = false;
        for (const Iface::Answer &a : w->answers) {
            if (a.request == SIOCGIFFLAGS) {
                have_replay = true;
                replay_running = (a.u.mode & IFF_RUNNING) != 0;
            }
        }
        if (have_replay) {
            running = replay_running;
        } else if (ap_mode_now(*w)) {
            running = true;
        } else {
            link_ap(*w, &running);
        }
    }
    ifr->ifr_flags = static_cast<short>(running ? (ifr->ifr_flags | IFF_RUNNING) : (ifr->ifr_flags & ~IFF_RUNNING));
    errno = saved;
    return rc;
}

int set_flags_request(int fd, ifreq *ifr) {
    Iface *w = lookup(ifr->ifr_name, IFNAMSIZ);
    // The state has to be read before the real call changes it. Only a true change is passed on:
    // setting IFF_UP on an interface that is already up notifies nobody.
    bool was_up = w != nullptr && iface_up(w->name);
    if (w != nullptr && was_up && !(ifr->ifr_flags & IFF_UP)) {
        int saved = errno;
        // Runs before the kernel takes the interface down, and so even if that call then fails.
        // The opposite step below waits for success.
        interface_going_down(*w);
        errno = saved;
    }
    int rc = real_ioctl(fd, SIOCSIFFLAGS, ifr);
    if (rc == 0 && w != nullptr && !was_up && (ifr->ifr_flags & IFF_UP)) {
        int saved = errno;
        interface_came_up(*w);
        errno = saved;
    }
    return rc;
}

} // namespace

// Forwarders to libc, resolving on first use when a call comes before the
// constructor ran (another constructor opening a file).
FILE *real_fopen(const char *name, const char *path, const char *mode) {
    // Character 5 tells the two names apart: "fopen64" has a '6' there and "fopen" its closing
    // NUL. The reference lets a late lookup fill the global pointer, so it happens once.
    fopen_fn &fn = name[5] == '6' ? g_fopen64 : g_fopen;
    if (fn == nullptr) {
        fn = reinterpret_cast<fopen_fn>(dlsym(RTLD_NEXT, name));
    }
    if (fn == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return fn(path, mode);
}

int real_open(bool large, const char *path, int flags, mode_t mode) {
    open_fn fn = large ? g_open64 : g_open;
    if (fn != nullptr) {
        return fn(path, flags, mode);
    }
    // The direct system call stands in until the constructor has run, so opening a file early
    // needs no lookup.
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

bool is_proc_wireless(const char *path) { return path != nullptr && strcmp(path, "/proc/net/wireless") == 0; }

// /proc/net/wireless as a memory file.
int proc_wireless_fd() {
    std::string text = proc_wireless_text();
    int fd = static_cast<int>(syscall(SYS_memfd_create, "proc-net-wireless", 0));
    if (fd < 0) {
        return -1;
    }
    size_t off = 0;
    while (off < text.size()) {
        // A write may take only part of the text, so the loop continues from the offset reached.
        ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        off += static_cast<size_t>(n);
    }
    // Writing left the offset at the end; without the rewind the reader would see an empty file.
    // The caller owns the descriptor and closes it.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

FILE *proc_wireless_file(const char *mode) {
    int fd = proc_wireless_fd();
    if (fd < 0) {
        return nullptr;
    }
    // Once fdopen succeeds the stream owns the descriptor, and fclose() releases both. On failure
    // it is still ours and is closed below.
    FILE *f = g_fdopen != nullptr ? g_fdopen(fd, mode) : fdopen(fd, mode);
    if (f == nullptr) {
        close(fd);
    }
    return f;
}

} // namespace
} // namespace detail

// ---------------------------------------------------------------------------
// Public API.

using namespace detail;

// The live log, not a copy: it grows with later requests. set_requests() returns copies that stay
// as they are.
const std::vector<Request> &requests() { return g_log; }

std::vector<Request> set_requests() {
    std::vector<Request> out;
    for (const Request &r : g_log) {
        if (r.is_set) {
            out.push_back(r);
        }
    }
    return out;
}

namespace {
// Searches from the newest entry back. An empty ifname matches every interface, and null means no
// such request was logged.
const Request *find_last(unsigned long request, const std::string &ifname, bool only_set) {
    for (auto it = g_log.rbegin(); it != g_log.rend(); ++it) {
        if (it->request == request && (!only_set || it->is_set) && (ifname.empty() || it->ifname == ifname)) {
            return &*it;
        }
    }
    return nullptr;
}
} // namespace

const Request *last_set(unsigned long request, const std::string &ifname) { return find_last(request, ifname, true); }
const Request *last(unsigned long request, const std::string &ifname) { return find_last(request, ifname, false); }

// Counts attempts, so refused requests are included; their outcome is in the ret and err of each
// record.
int count(unsigned long request, const std::string &ifname) {
    int n = 0;
    for (const Request &r : g_log) {
        if (r.request == request && (ifname.empty() || r.ifname == ifname)) {
            n++;
        }
    }
    return n;
}

void clear_requests() { g_log.clear(); }

// Entries add up and the earliest match wins. For a request that add() already refuses, call
// accept() first, or its EOPNOTSUPP hides the new errno.
void Iface::refuse(unsigned long request, int err, int nth) { refusals.push_back(Refusal{request, err, nth, 0}); }

void Iface::accept(unsigned long request) {
    refusals.erase(std::remove_if(refusals.begin(), refusals.end(),
                                  [request](const Refusal &r) { return r.request == request; }),
                   refusals.end());
}

// Also drops the refusals that add() put in place, so those requests reach the fixed answers and
// the model.
void Iface::accept_all() { refusals.clear(); }

void Iface::answer(unsigned long request, const iwreq_data &u) {
    Answer a{request, 0, 0, u, std::string(), false};
    answers.insert(answers.begin(), a);
}

void Iface::answer_point(unsigned long request, uint16_t flags, const std::string &data, int length) {
    Answer a{request, 0, 0, iwreq_data{}, data, true};
    // A negative length means the size of the data. Any other value is reported as given: 4 bytes
    // of data with length 10 copies 4 and tells the caller 10.
    a.u.data.length = static_cast<uint16_t>(length >= 0 ? length : static_cast<int>(data.size()));
    a.u.data.flags = flags;
    answers.insert(answers.begin(), a);
}

void Iface::clear_answers() { answers.clear(); }

void Iface::associate_now(const AccessPoint &ap) {
    forced = true;
    forced_ap = ap;
}

void Iface::disassociate() { forced = false; }

bool Iface::associated() { return current_ap() != nullptr; }

// The link state is worked out by link_ap() at each call, so a pointer obtained earlier should not
// be kept across changes; null means not associated. The running flag is of no use here and is
// dropped.
const AccessPoint *Iface::current_ap() {
    bool running = false;
    return link_ap(*this, &running);
}

void Iface::reset_scan_counters() {
    scan.triggers = 0;
    scan.reads = 0;
    scan.read_lengths.clear();
    scan.last_trigger_data.clear();
    scan.last_trigger_flags = 0;
}

// Brings the simulation back to its starting state. The links are removed first, because their
// names and the created_link marks live in the list cleared next. References to an Iface are
// invalid afterwards.
void reset() {
    for (Iface &w : ifaces()) {
        if (w.created_link) {
            testsupport::remove_link(w.name);
        }
    }
    ifaces().clear();
    g_log.clear();
    g_proc_override.clear();
    g_we_version = 22;
    forget_link_state();
}

Iface &add(const std::string &name) {
    // Adding a name twice returns the existing interface with its settings and refusals as they
    // are, not a fresh one.
    if (Iface *w = find(name)) {
        return *w;
    }
    ifaces().emplace_back();
    Iface &w = ifaces().back();
    w.name = name;
    for (unsigned long r : kHwsimRefused) {
        w.refuse(r, EOPNOTSUPP);
    }
    w.stats.discard.misc = 5;
    load_default_range(w);
    // Create the real interface unless the test made it already.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
    bool exists = fd >= 0 && real_ioctl(fd, SIOCGIFINDEX, &ifr) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!exists) {
        // Remembered so that reset() and remove() delete only links made here; an interface that
        // existed before stays. If no socket could be opened, the interface counts as missing and
        // creation is tried.
        w.created_link = testsupport::make_link(name);
    }
    return w;
}

Iface *find(const std::string &name) {
    for (Iface &w : ifaces()) {
        if (w.name == name) {
            return &w;
        }
    }
    return nullptr;
}

void remove(const std::string &name) {
    for (auto it = ifaces().begin(); it != ifaces().end(); ++it) {
        if (it->name == name) {
            if (it->created_link) {
                // Done before the erase, while a name that refers to the Iface's own string is
                // still valid. The function returns right after erasing because the iterator is no
                // longer usable; an unknown name is ignored.
                testsupport::remove_link(name);
            }
            ifaces().erase(it);
            return;
        }
    }
}

void set_kernel_we_version(int version) { g_we_version = version; }
// An empty text brings the generated table back.
void set_proc_wireless(const std::string &text) { g_proc_override = text; }

std::string proc_wireless_text() {
    if (!g_proc_override.empty()) {
        return g_proc_override;
    }
    char line[256];
    std::string text =
        "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n";
    snprintf(line, sizeof line, " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | %d\n",
             g_we_version);
    text += line;
    for (Iface &w : ifaces()) {
        // Access points and unassociated stations get no line, so with no link the text consists
        // of the two header lines.
        if (ap_mode_now(w)) {
            continue;
        }
        const AccessPoint *ap = w.current_ap();
        if (ap == nullptr) {
            continue;
        }
        const iw_statistics &s = w.stats;
        const iw_quality &q = ap->qual;
        // Levels in dBm are stored as unsigned bytes, so 256 is subtracted to restore the sign:
        // 196 prints as -60. Without the dBm flag the value is relative and printed as it is. A
        // '.' after a number marks it as updated.
        int dbm = (q.updated & IW_QUAL_DBM) ? 0x100 : 0;
        snprintf(line, sizeof line, "%6s: %04x  %3d%c  %3d%c  %3d%c  %6d %6d %6d %6d %6d   %6d\n", w.name.c_str(),
                 s.status, q.qual, (q.updated & IW_QUAL_QUAL_UPDATED) ? '.' : ' ', static_cast<int>(q.level) - dbm,
                 (q.updated & IW_QUAL_LEVEL_UPDATED) ? '.' : ' ', static_cast<int>(q.noise) - dbm,
                 (q.updated & IW_QUAL_NOISE_UPDATED) ? '.' : ' ', s.discard.nwid, s.discard.code,
                 s.discard.fragment, s.discard.retries, s.discard.misc, s.miss.beacon);
        text += line;
    }
    return text;
}

} // namespace sim

// ---------------------------------------------------------------------------
// The interposed entry points (exported by the test executable).

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) __THROW {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    // The wireless range is always examined, and wireless_request() sorts out undeclared
    // interfaces. The two flag requests are intercepted only when an interface is declared. A null
    // argument goes to the kernel, which reports the error itself.
    if (request >= SIOCIWFIRST && request <= SIOCIWLAST && arg != nullptr) {
        return sim::detail::wireless_request(fd, request, static_cast<iwreq *>(arg));
    }
    if (request == SIOCGIFFLAGS && arg != nullptr && !sim::detail::ifaces().empty()) {
        return sim::detail::iff_flags_request(fd, static_cast<ifreq *>(arg));
    }
    if (request == SIOCSIFFLAGS && arg != nullptr && !sim::detail::ifaces().empty()) {
        return sim::detail::set_flags_request(fd, static_cast<ifreq *>(arg));
    }
    return sim::detail::real_ioctl(fd, request, arg);
}

extern "C" __attribute__((visibility("default"))) FILE *fopen(const char *path, const char *mode) {
    // Only this exact path is simulated; another spelling of it reaches the real file. Each open
    // gets a new snapshot, so later changes to the model do not show in a stream already open.
    if (sim::detail::is_proc_wireless(path)) {
        return sim::detail::proc_wireless_file(mode);
    }
    return sim::detail::real_fopen("fopen", path, mode);
}

extern "C" __attribute__((visibility("default"))) FILE *fopen64(const char *path, const char *mode) {
    if (sim::detail::is_proc_wireless(path)) {
        return sim::detail::proc_wireless_file(mode);
    }
    return sim::detail::real_fopen("fopen64", path, mode);
}

namespace {

// What open and open64 do once they have their mode argument: the proc file
// from the model, every other path from libc.
int open_path(bool large, const char *path, int flags, mode_t mode) {
    // Flags and mode have no effect on the simulated file: each open yields a fresh memory file,
    // positioned at its start.
    if (sim::detail::is_proc_wireless(path)) {
        return sim::detail::proc_wireless_fd();
    }
    return sim::detail::real_open(large, path, flags, mode);
}

} // namespace

// The mode argument is there only when the call may create the file.
extern "C" __attribute__((visibility("default"))) int open(const char *path, int flags, ...) {
    // Stays 0 when the caller passed no mode; open ignores it then.
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    return open_path(false, path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int open64(const char *path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    // Differs from open() only in the libc function that real_open() picks.
    return open_path(true, path, flags, mode);
}
