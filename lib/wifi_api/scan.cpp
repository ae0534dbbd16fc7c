// SPDX-License-Identifier: GPL-2.0-or-later
// Scanning: the scan list, the decoding of a Wireless Extensions event stream
// into it, and the decoding of the WPA and RSN security elements that both
// backends' results carry. The scan requests themselves are the radio
// backend's (radio.h), run by the scan operation (scan_op.cpp).
#include "radio.h"

#include <errno.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>

#include <array>

namespace {

// Entries 1 to 63 hold the access points of the last scan; entry 0 is the
// scratch record that takes the events arriving before the first address
// event; entry 64 is never written.
constexpr int kScanListSize = 65;
constexpr int kMaxAps = 63;

// Decoding state of one scan: ap_num is one more than the number of access
// points begun so far; val_index is reset per scan and not read.
struct iwscan_state {
    int ap_num;
    int val_index;
};

// Suite selectors of the two element kinds.
constexpr unsigned char kRsnOui[3] = {0x00, 0x0F, 0xAC};
constexpr unsigned char kWpaOui[3] = {0x00, 0x50, 0xF2};

constexpr unsigned char kElemRsn = 0x30;
constexpr unsigned char kElemVendor = 0xDD;

} // namespace

static T_WIFI_INFO s_scanListArray[kScanListSize];

// ---- security elements ----------------------------------------------------

// The mode a pairwise cipher suite type stands for.
static void iw_store_ie_cipher(T_WIFI_INFO *pwifi, unsigned char csuite) {
    switch (csuite) {
    case 1: // WEP-40
    case 5: // WEP-104
        pwifi->security_mode = WIFI_SECURITY_WEP_PSK;
        break;
    case 2: // TKIP
    case 4: // CCMP
        pwifi->security_mode = WIFI_SECURITY_WPA;
        break;
    default: // 0 (use the group cipher), 3 (reserved) and every later type
        pwifi->security_mode = WIFI_SECURITY_UNKNOWN;
        break;
    }
}

// The mode an RSN element's key management list (count suites of 4 bytes at
// list) stands for. The whole list decides, not its last entry: a WPA2/WPA3
// transition access point lists PSK and then SAE, and can be joined with a
// passphrase as WPA. PSK anywhere gives WPA; otherwise a SAE-family suite
// (SAE, FT-SAE, SAE with extended key) gives WPA3; otherwise 802.1X gives
// WPA; otherwise the mode is unknown. A suite of another organisation
// counts as none of these. An empty list leaves the mode to the pairwise
// suites.
static void iw_store_rsn_akm(T_WIFI_INFO *pwifi, const unsigned char *list, int count) {
    if (count == 0) {
        return;
    }
    bool psk = false, sae = false, ieee8021x = false;
    for (int i = 0; i < count; i++, list += 4) {
        if (memcmp(list, kRsnOui, 3) != 0) {
            continue;
        }
        switch (list[3]) {
        case 1:
            ieee8021x = true;
            break;
        case 2:
            psk = true;
            break;
        case 8:  // SAE
        case 9:  // FT over SAE
        case 24: // SAE with an extended key (group-dependent hash)
            sae = true;
            break;
        default:
            break;
        }
    }
    if (psk || (!sae && ieee8021x)) {
        pwifi->security_mode = WIFI_SECURITY_WPA;
    } else if (sae) {
        pwifi->security_mode = WIFI_SECURITY_WPA3;
    } else {
        pwifi->security_mode = WIFI_SECURITY_UNKNOWN;
    }
}

// Parses one WPA (vendor 00:50:F2 type 1) or RSN element starting at iebuf,
// with buflen bytes available. No byte at or past the element's end (its
// length byte + 2, cut to buflen) is read. Each pairwise suite overwrites
// the mode, so the last one decides; then a complete key management list
// decides: an RSN element's list as a whole (iw_store_rsn_akm), a WPA
// element's by its last suite. An element cut before its suites leaves the
// mode as it was.
static void iw_store_ie_wpa(T_WIFI_INFO *pwifi, const unsigned char *iebuf, int buflen) {
    int ielen = iebuf[1] + 2;
    if (ielen > buflen) {
        ielen = buflen;
    }
    int pos = 2;
    const unsigned char *oui;
    switch (iebuf[0]) {
    case kElemRsn:
        if (ielen < 4) {
            return;
        }
        oui = kRsnOui;
        break;
    case kElemVendor:
        oui = kWpaOui;
        if (ielen < 8 || memcmp(&iebuf[2], kWpaOui, 3) != 0 || iebuf[5] != 1) {
            return; // another vendor's element
        }
        pos = 6;
        break;
    default:
        return;
    }

    pos += 2; // version
    if (ielen < pos + 4) {
        // No complete group cipher: a bare WPA/RSN element.
        pwifi->security_mode = WIFI_SECURITY_WPA;
        return;
    }
    pos += 4; // group cipher suite

    if (ielen < pos + 2) {
        pwifi->security_mode = WIFI_SECURITY_WPA;
        return;
    }
    int count = iebuf[pos] | (iebuf[pos + 1] << 8);
    pos += 2;
    if (ielen < pos + 4 * count) {
        return; // the pairwise list runs past the element
    }
    for (int i = 0; i < count; i++, pos += 4) {
        if (memcmp(&iebuf[pos], oui, 3) != 0) {
            pwifi->security_mode = WIFI_SECURITY_UNKNOWN;
        } else {
            iw_store_ie_cipher(pwifi, iebuf[pos + 3]);
        }
    }

    if (ielen < pos + 2) {
        return; // no key management list: the pairwise suites decide
    }
    count = iebuf[pos] | (iebuf[pos + 1] << 8);
    pos += 2;
    if (ielen < pos + 4 * count) {
        return;
    }
    if (iebuf[0] == kElemRsn) {
        iw_store_rsn_akm(pwifi, &iebuf[pos], count);
        return;
    }
    for (int i = 0; i < count; i++, pos += 4) {
        if (memcmp(&iebuf[pos], oui, 3) != 0) {
            pwifi->security_mode = WIFI_SECURITY_UNKNOWN;
        } else {
            unsigned char akm = iebuf[pos + 3];
            pwifi->security_mode = (akm == 1 || akm == 2) ? WIFI_SECURITY_WPA : WIFI_SECURITY_UNKNOWN;
        }
    }
}

// Walks every element of the buffer in turn and applies each WPA or RSN
// element in the order met; other elements are passed over. Drivers send
// all of an access point's elements in one buffer that begins with the SSID
// element, so the security element is rarely the first. An element that
// runs past the buffer is read only as far as the buffer goes and ends the
// walk.
void iw_store_gen_ie(T_WIFI_INFO *pwifi, const unsigned char *buffer, int buflen) {
    int offset = 0;
    while (buflen - offset >= 2) {
        const unsigned char *ie = buffer + offset;
        int avail = buflen - offset;
        if (ie[0] == kElemRsn || ie[0] == kElemVendor) {
            iw_store_ie_wpa(pwifi, ie, avail);
        }
        int size = ie[1] + 2;
        if (size >= avail) {
            break;
        }
        offset += size;
    }
}

// ---- event decoding --------------------------------------------------------

// Value of one hexadecimal character of a driver's element text; characters
// outside 0-9 and a-f are taken as upper-case digits, unchecked.
static int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 55;
}

// A driver text "wpa_ie=<hex>" or "rsn_ie=<hex>": the element bytes go to
// the element parser. Other texts are ignored.
static void store_custom_ie(T_WIFI_INFO *pwifi, const char *text, int length) {
    if (length < 8) {
        return;
    }
    if (memcmp(text, "wpa_ie=", 7) != 0 && memcmp(text, "rsn_ie=", 7) != 0) {
        return;
    }
    // Custom texts are at most 256 characters, so at most 124 bytes.
    std::array<unsigned char, (IW_CUSTOM_MAX - 7) / 2> ie{};
    size_t n = static_cast<size_t>(length - 7) / 2;
    if (n > ie.size()) {
        n = ie.size();
    }
    const unsigned char *hex = reinterpret_cast<const unsigned char *>(text) + 7;
    for (size_t i = 0; i < n; i++) {
        ie[i] = static_cast<unsigned char>((hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1])) & 0xFF);
    }
    iw_store_gen_ie(pwifi, ie.data(), static_cast<int>(n));
}

// Applies one event of the stream to the record under the cursor; an
// address event first moves the cursor to a new record.
static void store_scanning_token(struct stream_descr *stream, struct iw_event *event, iwscan_state *state,
                                 struct iw_range *iw_range, int has_range, T_WIFI_INFO **ppwifi) {
    (void)stream;
    T_WIFI_INFO *pwifi = *ppwifi;
    switch (event->cmd) {
    case SIOCGIWAP:
        pwifi++;
        *ppwifi = pwifi;
        memcpy(pwifi->ap_mac_addr, event->u.ap_addr.sa_data, 6);
        state->ap_num++;
        break;
    case SIOCGIWFREQ: {
        double value = iw_freq2float(&event->u.freq);
        int channel = -1;
        if (has_range) {
            channel = iw_freq_to_channel(value, iw_range);
        }
        pwifi->freq = value / 1000000000.0;
        pwifi->channel = channel;
        break;
    }
    case SIOCGIWESSID: {
        char essid[IW_ESSID_MAX_SIZE + 1];
        memset(essid, 0, sizeof essid);
        if (event->u.essid.pointer != nullptr && event->u.essid.length != 0) {
            size_t n = event->u.essid.length;
            if (n > sizeof essid) {
                n = sizeof essid;
            }
            memcpy(essid, event->u.essid.pointer, n);
        }
        if (event->u.essid.flags != 0) {
            // A 33-byte name is cut to the 32 characters the record holds.
            memcpy(pwifi->ssid, essid, sizeof pwifi->ssid - 1);
            pwifi->ssid[sizeof pwifi->ssid - 1] = '\0';
        } else {
            pwifi->ssid[0] = '\0'; // hidden
        }
        break;
    }
    case SIOCGIWENCODE: {
        unsigned flags = event->u.data.flags;
        if (flags & IW_ENCODE_DISABLED) {
            pwifi->security_mode = WIFI_SECURITY_OPEN;
        } else {
            if (pwifi->security_mode == WIFI_SECURITY_OPEN || pwifi->security_mode == WIFI_SECURITY_UNKNOWN) {
                pwifi->security_mode = WIFI_SECURITY_WEP_PSK;
            }
            if (flags & IW_ENCODE_RESTRICTED) {
                pwifi->security_mode = WIFI_SECURITY_WEP_SHARED;
            }
            if (flags & IW_ENCODE_OPEN) {
                pwifi->security_mode = WIFI_SECURITY_WEP_PSK;
            }
        }
        break;
    }
    case IWEVQUAL: {
        struct link_stats stats;
        iw_abstract_stats(&stats, &event->u.qual, iw_range, has_range);
        pwifi->signal_value = stats.signal;
        pwifi->signal_level = stats.level;
        break;
    }
    case IWEVGENIE:
        if (event->u.data.pointer != nullptr) {
            iw_store_gen_ie(pwifi, static_cast<const unsigned char *>(event->u.data.pointer),
                            event->u.data.length);
        }
        break;
    case IWEVCUSTOM:
        if (event->u.data.pointer != nullptr) {
            store_custom_ie(pwifi, static_cast<const char *>(event->u.data.pointer), event->u.data.length);
        }
        break;
    default: // name, network id, mode, bit rates and the rest
        break;
    }
}

T_WIFI_INFO *scan_list_begin() {
    memset(s_scanListArray, 0, sizeof(T_WIFI_INFO) * (kScanListSize - 1));
    return &s_scanListArray[1];
}

// Whether the next event lies inside the stream. The event extraction trusts
// an event's length field, so an event that claims more bytes than the
// stream holds would be read (and its payload handed out) past the end of
// the buffer; such an event is malformed and ends the decoding. (An event
// shorter than the fixed part of its kind is still copied at full size by
// the extraction: the zeroed room after the stream takes that read.)
static bool next_event_fits(const struct stream_descr &stream) {
    if (stream.value != nullptr) {
        return true; // a further value of the event being read
    }
    ptrdiff_t left = stream.end - stream.current;
    if (left < IW_EV_LCP_PK_LEN) {
        return true; // the extraction reports the end of the stream
    }
    __u16 evlen;
    memcpy(&evlen, stream.current, sizeof evlen);
    return evlen <= left;
}

// A payload that the extraction hands out must lie inside the stream; one
// that does not is dropped as if the extraction had rejected it.
static void bound_payload(const struct stream_descr &stream, const char *data, struct iw_event *iwe) {
    if (iwe->cmd != SIOCGIWESSID && iwe->cmd != IWEVGENIE && iwe->cmd != IWEVCUSTOM) {
        return;
    }
    const char *p = static_cast<const char *>(iwe->u.data.pointer);
    if (p != nullptr && (p < data || iwe->u.data.length > stream.end - p)) {
        iwe->u.data.pointer = nullptr;
    }
}

int scan_decode_stream(char *data, int len, struct iw_range *range, int has_range) {
    iwscan_state state = {1, 0};
    T_WIFI_INFO *cursor = &s_scanListArray[0];
    struct stream_descr stream;
    struct iw_event iwe;
    memset(data + len, 0, kScanStreamPad);
    iw_init_event_stream(&stream, data, len);
    while (next_event_fits(stream) && iw_extract_event_stream(&stream, &iwe, range->we_version_compiled) > 0) {
        // A 64th access point: it and everything after it are dropped, so
        // every record handed out is complete.
        if (iwe.cmd == SIOCGIWAP && state.ap_num - 1 >= kMaxAps) {
            break;
        }
        bound_payload(stream, data, &iwe);
        store_scanning_token(&stream, &iwe, &state, range, has_range, &cursor);
    }
    return state.ap_num - 1;
}
