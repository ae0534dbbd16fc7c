// SPDX-License-Identifier: GPL-2.0-or-later
// Scan results of the simulated driver: the event stream laid out as this
// machine's 64-bit kernel lays it out, the security elements of the
// described access points, and the trigger/read behaviours.
#include "sim/sim_internal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

namespace sim {

namespace {

// Writes the low byte first whatever the host's byte order, so 0x8b15 goes out as 15 8b. put32
// follows the same rule over four bytes.
void put16(std::string &s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}

void put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

// The length is a single byte, so the body may hold at most 255 bytes. The two header bytes are
// not counted in it.
std::string element(uint8_t id, const std::string &body) {
    std::string e;
    e.push_back(static_cast<char>(id));
    e.push_back(static_cast<char>(body.size()));
    return e + body;
}

// Reads two digits at a time and drops an odd one at the end: "abc" gives the single byte ab. A
// pair that does not parse gives a zero byte, because v is preset.
std::string hexbytes(const char *hex) {
    std::string out;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        unsigned v = 0;
        sscanf(hex + i, "%2x", &v);
        out.push_back(static_cast<char>(v));
    }
    return out;
}

std::string tohex(const std::string &bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// Yields six bytes for any input, since parts that sscanf does not reach keep their zero:
// "02:00:5e" becomes 02 00 5e 00 00 00. The fixed size keeps the address event's layout intact.
std::string mac_bytes(const std::string &text) {
    unsigned b[6] = {};
    sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    std::string out;
    for (unsigned v : b) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// The value stands for m times 10 to the power e. A frequency is passed as MHz with e = 6 (2437
// and 6 mean 2.437 GHz), a channel as its bare number with e = 0.
std::string freq_payload(int32_t m, int16_t e) {
    std::string p;
    put32(p, static_cast<uint32_t>(m));
    put16(p, static_cast<uint16_t>(e));
    p.push_back(0);   // i
    p.push_back(0);   // flags
    return p;
}

std::string cell(const AccessPoint &ap) {
    std::string s;
    std::string sa;
    put16(sa, ARPHRD_ETHER);
    sa += mac_bytes(ap.bssid);
    // Pads to the size of a struct sockaddr: 2 bytes of family, 6 of address, 8 of zeros.
    sa.resize(16, '\0');
    s += event(SIOCGIWAP, sa);
    int mhz = ap.frequency_mhz();
    // An explicit channel wins even when freq_mhz names another frequency; the conversion is used
    // only for channel 0.
    int ch = ap.channel != 0 ? ap.channel : mhz_to_channel(mhz);
    // The two tests are independent: any value other than FreqOnly and ChannelOnly sends both
    // events, the channel first.
    if (ap.freq_events != FreqEvents::FreqOnly) {
        s += event(SIOCGIWFREQ, freq_payload(ch, 0));
    }
    if (ap.freq_events != FreqEvents::ChannelOnly) {
        s += event(SIOCGIWFREQ, freq_payload(mhz, 6));
    }
    std::string q;
    q.push_back(static_cast<char>(ap.qual.qual));
    q.push_back(static_cast<char>(ap.qual.level));
    q.push_back(static_cast<char>(ap.qual.noise));
    q.push_back(static_cast<char>(ap.qual.updated));
    s += event(IWEVQUAL, q);
    // A negative encode_flags asks for flags derived from the security; 0 is a value of its own
    // and is sent as it stands.
    int enc = ap.encode_flags >= 0 ? ap.encode_flags
                                   : (ap.security == Security::Open ? IW_ENCODE_DISABLED : IW_ENCODE_ENABLED | IW_ENCODE_NOKEY);
    s += point_event(SIOCGIWENCODE, std::string(), static_cast<uint16_t>(enc));
    // A hidden network still gets its name event, with no data but with the flags kept.
    s += point_event(SIOCGIWESSID, ap.hidden ? std::string() : ap.essid, ap.essid_flags);
    // At most eight rates go into one event, 8 bytes each: 12 rates make one event with a 64-byte
    // payload and one with 32.
    for (size_t i = 0; i < ap.rates.size(); i += 8) {
        std::string p;
        for (size_t j = i; j < ap.rates.size() && j < i + 8; j++) {
            put32(p, static_cast<uint32_t>(ap.rates[j]));
            put32(p, 0);   // fixed, disabled, flags
        }
        s += event(SIOCGIWRATE, p);
    }
    std::string mode;
    put32(mode, ap.mode);
    s += event(SIOCGIWMODE, mode);
    for (const std::string &text : ap.custom) {
        s += point_event(IWEVCUSTOM, text);
    }
    if (ap.ie_style == IeStyle::GenIe) {
        s += point_event(IWEVGENIE, ap.element_bytes());
    } else if (ap.ie_style == IeStyle::CustomText) {
        std::string wpa = ap.wpa_element(), rsn = ap.rsn_element();
        if (!wpa.empty()) {
            s += point_event(IWEVCUSTOM, "wpa_ie=" + tohex(wpa));
        }
        if (!rsn.empty()) {
            s += point_event(IWEVCUSTOM, "rsn_ie=" + tohex(rsn));
        }
    }
    // Appended without a header, so extra_events must already hold complete events, as event() and
    // point_event() build them.
    return s + ap.extra_events;
}

} // namespace

// Channel 14 lies off the 5 MHz grid of channels 1 to 13 and needs its own case. Channel 6 gives
// 2437, channel 36 gives 5180, and a number outside the ranges gives 0.
int channel_to_mhz(int channel) {
    if (channel == 14) {
        return 2484;
    }
    if (channel >= 1 && channel <= 13) {
        return 2407 + 5 * channel;
    }
    if (channel >= 32 && channel <= 196) {
        return 5000 + 5 * channel;
    }
    return 0;
}

// The division rounds down, so 2414 gives channel 1 just as 2412 does. The upper range, 5160 to
// 5980, matches channels 32 to 196.
int mhz_to_channel(int mhz) {
    if (mhz == 2484) {
        return 14;
    }
    if (mhz >= 2412 && mhz <= 2472) {
        return (mhz - 2407) / 5;
    }
    if (mhz >= 5160 && mhz <= 5980) {
        return (mhz - 5000) / 5;
    }
    return 0;
}

int AccessPoint::frequency_mhz() const { return freq_mhz != 0 ? freq_mhz : channel_to_mhz(channel); }

std::string AccessPoint::rsn_element() const {
    switch (security) {
    case Security::Wpa2Psk:
        return hexbytes("30140100000fac040100000fac040100000fac020000");
    case Security::WpaWpa2Psk:
        return hexbytes("30180100000fac020200000fac04000fac020100000fac020000");
    case Security::Wpa3Sae:
        // As hostapd sends it for wpa_key_mgmt=SAE, ieee80211w=2: MFP
        // required and capable.
        return hexbytes("30140100000fac040100000fac040100000fac08c000");
    case Security::Wpa2Wpa3:
        // wpa_key_mgmt=WPA-PSK SAE, ieee80211w=1: PSK then SAE, MFP capable.
        return hexbytes("30180100000fac040100000fac040200000fac02000fac088000");
    case Security::Wpa2Eap:
        // As hostapd 2.10 sends it for wpa_key_mgmt=WPA-EAP (measured).
        return hexbytes("30140100000fac040100000fac040100000fac010000");
    case Security::Wpa3Eap:
        // wpa_key_mgmt=WPA-EAP-SHA256, ieee80211w=2 (measured): MFP required
        // and capable.
        return hexbytes("30140100000fac040100000fac040100000fac05c000");
    default:
        return std::string();
    }
}

std::string AccessPoint::wpa_element() const {
    switch (security) {
    case Security::WpaPsk:
        return hexbytes("dd160050f20101000050f20201000050f20201000050f202");
    case Security::WpaWpa2Psk:
        return hexbytes("dd1a0050f20101000050f20202000050f2040050f20201000050f202");
    default:
        return std::string();
    }
}

std::string AccessPoint::element_bytes() const {
    // A non-empty ies replaces the whole list, extra_ies included.
    if (!ies.empty()) {
        return ies;
    }
    // The elements of a hwsim beacon, in its order.
    std::string e = element(0, hidden ? std::string() : essid);
    e += element(1, hexbytes("82848b960c121824"));
    int ch = channel != 0 ? channel : mhz_to_channel(frequency_mhz());
    e += element(3, std::string(1, static_cast<char>(ch)));
    if (hidden) {
        // Known only from its beacons, which carry a TIM.
        e += element(5, hexbytes("01020000"));
    }
    e += element(42, std::string(1, '\x04'));
    e += element(50, hexbytes("3048606c"));
    e += rsn_element();
    e += element(59, hexbytes("5100"));
    e += element(127, hexbytes("0400400200000040"));
    e += extra_ies;
    e += wpa_element();
    return e;
}

// The length counts the 8-byte header: a 4-byte payload gives 12. The four zero bytes after the
// command put the payload on the 8-byte boundary of the 64-bit layout.
std::string event(uint16_t cmd, const std::string &payload) {
    std::string s;
    put16(s, static_cast<uint16_t>(8 + payload.size()));
    put16(s, cmd);
    put32(s, 0);
    return s + payload;
}

// The header is 16 bytes, as the data's own length and flags plus padding follow the common part.
// A 4-byte name gives an outer length of 20 and an inner one of 4.
std::string point_event(uint16_t cmd, const std::string &data, uint16_t flags) {
    std::string s;
    put16(s, static_cast<uint16_t>(16 + data.size()));
    put16(s, cmd);
    put32(s, 0);
    put16(s, static_cast<uint16_t>(data.size()));
    put16(s, flags);
    put32(s, 0);
    return s + data;
}

std::string build_scan_stream(const std::vector<AccessPoint> &aps) {
    std::string s;
    for (const AccessPoint &ap : aps) {
        s += cell(ap);
    }
    return s;
}

namespace {

// The monotonic clock keeps the busy deadlines unaffected by changes to the wall clock.
long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

void ScanBehaviour::busy_for(int ms) { running_until_ms = now_ms() + ms; }

namespace detail {

// The request is counted and recorded before any check, so a refused trigger shows up in the
// records too. Returns 0 or a positive errno value.
int scan_trigger(Iface &w, iwreq *wrq) {
    ScanBehaviour &s = w.scan;
    s.triggers++;
    s.last_trigger_flags = wrq->u.data.flags;
    s.last_trigger_data.clear();
    if (wrq->u.data.pointer != nullptr && wrq->u.data.length > 0) {
        s.last_trigger_data.assign(static_cast<const char *>(wrq->u.data.pointer), wrq->u.data.length);
    }
    if (!iface_up(w.name)) {
        return ENETDOWN;
    }
    if (s.trigger_errno != 0) {
        return s.trigger_errno;
    }
    if (now_ms() < s.running_until_ms) {
        return EBUSY;
    }
    // Reset only when the trigger is accepted, so eagain_reads starts over with each new scan.
    s.reads_since_trigger = 0;
    if (s.duration_ms > 0) {
        s.running_until_ms = now_ms() + s.duration_ms;
    }
    return 0;
}

int scan_read(Iface &w, iwreq *wrq) {
    ScanBehaviour &s = w.scan;
    s.reads++;
    s.reads_since_trigger++;
    // Stored now because the length field is overwritten further down.
    s.read_lengths.push_back(wrq->u.data.length);
    if (!iface_up(w.name)) {
        return ENETDOWN;
    }
    // With eagain_reads = 2 the first two reads after a trigger get EAGAIN and the third may pass;
    // a negative value never lets one through.
    if (s.eagain_reads < 0 || (s.needs_trigger && s.triggers == 0) || s.reads_since_trigger <= s.eagain_reads ||
        now_ms() < s.running_until_ms) {
        return EAGAIN;
    }
    if (s.read_errno != 0) {
        return s.read_errno;
    }
    std::string stream = s.raw.empty() ? build_scan_stream(w.aps) : s.raw;
    // Without size_hint the buffer must be larger than the stream: 100 bytes of results need room
    // for 101.
    size_t needed = s.size_hint ? stream.size() : stream.size() + 1;
    // The length field has 16 bits, so a stream above 65535 bytes gets E2BIG whatever the buffer;
    // the hint is capped at that value.
    if (stream.size() > 0xffff || wrq->u.data.length < needed) {
        if (s.size_hint) {
            wrq->u.data.length = static_cast<uint16_t>(std::min<size_t>(needed, 0xffff));
        }
        return E2BIG;
    }
    // An empty result succeeds with length 0 even when the pointer is null.
    if (!stream.empty()) {
        if (wrq->u.data.pointer == nullptr) {
            return EFAULT;
        }
        memcpy(wrq->u.data.pointer, stream.data(), stream.size());
    }
    wrq->u.data.length = static_cast<uint16_t>(stream.size());
    wrq->u.data.flags = 0;
    return 0;
}

} // namespace detail
} // namespace sim
