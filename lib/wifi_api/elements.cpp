// SPDX-License-Identifier: GPL-2.0-or-later
// Information elements of scanned access points: the security mode of the
// scan record (T_WIFI_INFO.security_mode, from the WPA and RSN elements),
// and what a scan entry says of how to join (key management, ciphers,
// protected management frames, channel width, standards, WPS, a hidden
// name), with the security value that joins it. Both backends hand their
// element buffers here, so their records cannot differ.
#include "wifi_api_internal.h"

#include <string.h>

namespace {

// Suite selectors of the two element kinds.
constexpr unsigned char kRsnOui[3] = {0x00, 0x0F, 0xAC};
constexpr unsigned char kWpaOui[3] = {0x00, 0x50, 0xF2};

// Element identifiers.
constexpr unsigned char kElemSsid = 0;
constexpr unsigned char kElemHtCap = 45;
constexpr unsigned char kElemRsn = 0x30;
constexpr unsigned char kElemHtOper = 61;
constexpr unsigned char kElemVhtCap = 191;
constexpr unsigned char kElemVhtOper = 192;
constexpr unsigned char kElemVendor = 0xDD;
constexpr unsigned char kElemExtension = 255;
// Extension identifiers (the first byte of an element 255).
constexpr unsigned char kExtHeCap = 35;
constexpr unsigned char kExtHeOper = 36;
constexpr unsigned char kExtEhtOper = 106;
constexpr unsigned char kExtEhtCap = 108;
// Types of the 00:50:F2 vendor elements.
constexpr unsigned char kVendorWpa = 1;
constexpr unsigned char kVendorWps = 4;

// RSN capabilities: management frame protection required / capable.
constexpr unsigned kRsnCapMfpr = 0x0040;
constexpr unsigned kRsnCapMfpc = 0x0080;

} // namespace

// ---- security mode of the scan record ---------------------------------------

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
        if (ielen < 8 || memcmp(&iebuf[2], kWpaOui, 3) != 0 || iebuf[5] != kVendorWpa) {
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

// ---- what a scan entry says of how to join ------------------------------------

namespace {

// A cipher suite selector (4 bytes) as a WIFI_CIPHER_* bit; 0 for a suite
// the entry has no bit for (group-addressed management ciphers, 0 "use the
// group cipher", other organisations).
unsigned cipher_bit(const unsigned char *s, const unsigned char *oui) {
    if (memcmp(s, oui, 3) != 0) {
        return 0;
    }
    switch (s[3]) {
    case 1:
    case 5:
        return WIFI_CIPHER_WEP;
    case 2:
        return WIFI_CIPHER_TKIP;
    case 4:
        return WIFI_CIPHER_CCMP;
    default:
        break;
    }
    if (oui != kRsnOui) {
        return 0;
    }
    switch (s[3]) {
    case 8:
        return WIFI_CIPHER_GCMP;
    case 9:
        return WIFI_CIPHER_GCMP_256;
    case 10:
        return WIFI_CIPHER_CCMP_256;
    default:
        return 0;
    }
}

// A key management suite selector as a WIFI_AKM_* bit; 0 for the others.
unsigned akm_bit(const unsigned char *s, const unsigned char *oui) {
    if (memcmp(s, oui, 3) != 0) {
        return 0;
    }
    if (oui == kWpaOui) {
        return s[3] == 1 ? WIFI_AKM_8021X : s[3] == 2 ? WIFI_AKM_PSK : 0;
    }
    switch (s[3]) {
    case 1:
        return WIFI_AKM_8021X;
    case 2:
        return WIFI_AKM_PSK;
    case 3:
        return WIFI_AKM_FT_8021X;
    case 4:
        return WIFI_AKM_FT_PSK;
    case 5:
        return WIFI_AKM_8021X_SHA256;
    case 6:
        return WIFI_AKM_PSK_SHA256;
    case 8:
        return WIFI_AKM_SAE;
    case 9:
        return WIFI_AKM_FT_SAE;
    case 12:
        return WIFI_AKM_SUITE_B_192;
    case 18:
        return WIFI_AKM_OWE;
    case 24:
    case 25:
        return WIFI_AKM_SAE_EXT;
    default:
        return 0;
    }
}

// The body of an RSN element, or of a WPA element after its OUI and type:
// version, group cipher, pairwise list, key management list and (RSN only)
// capabilities. A field the body ends before takes the default the
// standard gives an element that stops there (RSN: CCMP, CCMP, 802.1X;
// WPA: TKIP, TKIP, 802.1X). A list that runs past the body ends the
// reading there: what came before it stays.
void decode_security(T_WIFI_SCAN_ENTRY *e, const unsigned char *b, size_t len, const unsigned char *oui) {
    const bool rsn = oui == kRsnOui;
    const unsigned def_cipher = rsn ? WIFI_CIPHER_CCMP : WIFI_CIPHER_TKIP;
    if (len < 2) {
        return; // not even a version
    }
    size_t pos = 2;
    if (len < pos + 4) {
        e->group |= def_cipher;
        e->pairwise |= def_cipher;
        e->akm |= WIFI_AKM_8021X;
        return;
    }
    e->group |= cipher_bit(b + pos, oui);
    pos += 4;
    if (len < pos + 2) {
        e->pairwise |= def_cipher;
        e->akm |= WIFI_AKM_8021X;
        return;
    }
    size_t count = b[pos] | (b[pos + 1] << 8);
    pos += 2;
    if (len < pos + 4 * count) {
        return;
    }
    for (size_t i = 0; i < count; i++, pos += 4) {
        e->pairwise |= cipher_bit(b + pos, oui);
    }
    if (len < pos + 2) {
        e->akm |= WIFI_AKM_8021X;
        return;
    }
    count = b[pos] | (b[pos + 1] << 8);
    pos += 2;
    if (len < pos + 4 * count) {
        return;
    }
    for (size_t i = 0; i < count; i++, pos += 4) {
        e->akm |= akm_bit(b + pos, oui);
    }
    if (!rsn || len < pos + 2) {
        return;
    }
    unsigned caps = b[pos] | (b[pos + 1] << 8);
    int pmf = (caps & kRsnCapMfpr) != 0 ? 2 : (caps & kRsnCapMfpc) != 0 ? 1 : 0;
    if (pmf > e->pmf) {
        e->pmf = pmf;
    }
}

void widen(T_WIFI_SCAN_ENTRY *e, int mhz) {
    if (mhz > e->width_mhz) {
        e->width_mhz = mhz;
    }
}

// The channel width of a VHT operation information field (3 bytes: width,
// centre frequency segments 0 and 1), as the VHT operation element and the
// HE operation element carry it: 0 leaves the width to HT; 1 is 80 MHz, or
// 160 when segment 1 is set (8 channels from segment 0: a contiguous 160;
// further: 80+80, given as 160); 2 and 3 (the older 160 and 80+80) are 160.
int vht_width(const unsigned char *b) {
    switch (b[0]) {
    case 1: {
        if (b[2] == 0) {
            return 80;
        }
        int d = b[2] > b[1] ? b[2] - b[1] : b[1] - b[2];
        return d == 8 || d > 16 ? 160 : 80;
    }
    case 2:
    case 3:
        return 160;
    default:
        return 0;
    }
}

// HE operation (after the extension identifier): parameters (3 bytes), BSS
// colour (1), basic HE-MCS set (2), then the optional VHT operation
// information (3, parameter bit 14), co-hosted BSS indicator (1, bit 15)
// and 6 GHz operation information (5, bit 17: primary channel, control
// whose bits 0-1 are the width 20/40/80/160, two centre segments, minimum
// rate).
void decode_he_oper(T_WIFI_SCAN_ENTRY *e, const unsigned char *b, size_t len) {
    if (len < 6) {
        return;
    }
    unsigned long params = b[0] | (b[1] << 8) | (static_cast<unsigned long>(b[2]) << 16);
    size_t pos = 6;
    if ((params & (1ul << 14)) != 0) {
        if (len < pos + 3) {
            return;
        }
        widen(e, vht_width(b + pos));
        pos += 3;
    }
    if ((params & (1ul << 15)) != 0) {
        pos += 1;
    }
    if ((params & (1ul << 17)) != 0) {
        if (len < pos + 5) {
            return;
        }
        static constexpr int kWidth[4] = {20, 40, 80, 160};
        widen(e, kWidth[b[pos + 1] & 3]);
    }
}

// EHT operation (after the extension identifier): parameters (1 byte, bit 0:
// the operation information follows), basic EHT-MCS and NSS set (4), then
// the information: control (bits 0-2 the width 20/40/80/160/320), two
// centre segments, an optional disabled-subchannel bitmap.
void decode_eht_oper(T_WIFI_SCAN_ENTRY *e, const unsigned char *b, size_t len) {
    if (len < 8 || (b[0] & 1) == 0) {
        return;
    }
    static constexpr int kWidth[8] = {20, 40, 80, 160, 320, 0, 0, 0};
    widen(e, kWidth[b[5] & 7]);
}

// One complete element (identifier, its len body bytes at b).
void decode_element(T_WIFI_SCAN_ENTRY *e, unsigned char id, const unsigned char *b, size_t len, bool *ssid_seen) {
    switch (id) {
    case kElemSsid: {
        if (*ssid_seen) {
            return; // only the first names the network
        }
        *ssid_seen = true;
        bool zero = true;
        for (size_t i = 0; i < len; i++) {
            zero = zero && b[i] == 0;
        }
        e->hidden = zero ? 1 : 0;
        return;
    }
    case kElemRsn:
        decode_security(e, b, len, kRsnOui);
        return;
    case kElemHtCap:
        e->standards |= WIFI_STD_N;
        return;
    case kElemHtOper:
        e->standards |= WIFI_STD_N;
        // Second byte: secondary channel offset (bits 0-1: 1 above, 3
        // below) and STA channel width (bit 2: any width).
        if (len >= 2 && (b[1] & 0x04) != 0 && ((b[1] & 3) == 1 || (b[1] & 3) == 3)) {
            widen(e, 40);
        }
        return;
    case kElemVhtCap:
        e->standards |= WIFI_STD_AC;
        return;
    case kElemVhtOper:
        e->standards |= WIFI_STD_AC;
        if (len >= 3) {
            widen(e, vht_width(b));
        }
        return;
    case kElemVendor:
        if (len < 4 || memcmp(b, kWpaOui, 3) != 0) {
            return;
        }
        if (b[3] == kVendorWpa) {
            decode_security(e, b + 4, len - 4, kWpaOui);
        } else if (b[3] == kVendorWps) {
            e->wps = 1;
        }
        return;
    case kElemExtension:
        if (len < 1) {
            return;
        }
        switch (b[0]) {
        case kExtHeCap:
            e->standards |= WIFI_STD_AX;
            break;
        case kExtHeOper:
            e->standards |= WIFI_STD_AX;
            decode_he_oper(e, b + 1, len - 1);
            break;
        case kExtEhtCap:
            e->standards |= WIFI_STD_BE;
            break;
        case kExtEhtOper:
            e->standards |= WIFI_STD_BE;
            decode_eht_oper(e, b + 1, len - 1);
            break;
        default:
            break;
        }
        return;
    default:
        return;
    }
}

} // namespace

void elements_decode(T_WIFI_SCAN_ENTRY *e, const unsigned char *ies, size_t len) {
    bool ssid_seen = false;
    size_t off = 0;
    while (len - off >= 2) {
        const unsigned char *ie = ies + off;
        size_t body = ie[1];
        if (body > len - off - 2) {
            return; // cut short by the buffer: the walk ends
        }
        decode_element(e, ie[0], ie + 2, body, &ssid_seen);
        off += body + 2;
    }
}

void elements_finish(T_WIFI_SCAN_ENTRY *e) {
    if (e->width_mhz == 0) {
        e->width_mhz = 20;
    }
    const T_WIFI_SECURITY mode = e->info.security_mode;
    const bool wep = mode == WIFI_SECURITY_WEP_PSK || mode == WIFI_SECURITY_WEP_SHARED;
    if (e->akm == 0 && e->pairwise == 0 && e->group == 0) {
        // No WPA or RSN element: the privacy bit alone.
        if (wep) {
            e->pairwise = e->group = WIFI_CIPHER_WEP;
        }
        e->join_security = wep || mode == WIFI_SECURITY_OPEN ? mode : WIFI_SECURITY_UNKNOWN;
        return;
    }
    // Key management the supplicant network blocks of the connect roads
    // offer: WPA-PSK (WIFI_SECURITY_WPA), SAE (WPA3, with protection
    // required), WPA-PSK SAE (WPA2_WPA3, with protection optional), and the
    // 802.1X suites of the enterprise road. A data cipher they take: CCMP or
    // TKIP, pairwise and group.
    const unsigned ciphers = WIFI_CIPHER_CCMP | WIFI_CIPHER_TKIP;
    const bool psk = (e->akm & WIFI_AKM_PSK) != 0;
    const bool sae = (e->akm & WIFI_AKM_SAE) != 0;
    const bool eap = (e->akm & (WIFI_AKM_8021X | WIFI_AKM_8021X_SHA256 | WIFI_AKM_FT_8021X)) != 0;
    if ((e->pairwise & ciphers) == 0 || (e->group & ciphers) == 0) {
        e->join_security = WIFI_SECURITY_UNKNOWN;
    } else if (psk && (sae || e->pmf == 2)) {
        // Transition; or PSK with protection required, which the WPA
        // block (no ieee80211w) cannot join and the transition block can.
        e->join_security = WIFI_SECURITY_WPA2_WPA3;
    } else if (psk) {
        e->join_security = WIFI_SECURITY_WPA;
    } else if (sae) {
        e->join_security = WIFI_SECURITY_WPA3;
    } else if (eap) {
        e->join_security = WIFI_SECURITY_ENTERPRISE;
    } else {
        e->join_security = WIFI_SECURITY_UNKNOWN;
    }
}
