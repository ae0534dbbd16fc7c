// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the element decoders on arbitrary bytes. The input is
// the element buffer of one raw element event; libFuzzer hands it in a heap
// block of exactly that size, so AddressSanitizer reports any read past the
// buffer.
// - The security parser may change security_mode and nothing else, and
//   gives only a mode a scan can report (open to WPA3).
// - The entry decoder writes only the element fields of the entry, each bit
//   set within its defined bits, protection 0-2, a width of the defined
//   ones, flags 0 or 1; decoding the same buffer again changes nothing (the
//   fields only gather). Finishing gives a width and a join security the
//   bits account for: WPA needs PSK, WPA3 SAE, WPA2/WPA3 PSK with SAE or
//   required protection, ENTERPRISE an 802.1X suite and neither PSK nor
//   SAE; each of these a CCMP or TKIP pairwise and group cipher.
#include "wifi_api_internal.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr unsigned kAkmBits = 0x7FFu;
constexpr unsigned kCipherBits = 0x3Fu;
constexpr unsigned kStdBits = 0xFu;

bool width_ok(int w, bool finished) {
    return (w == 0 && !finished) || w == 20 || w == 40 || w == 80 || w == 160 || w == 320;
}

void check_entry(const T_WIFI_SCAN_ENTRY &e, bool finished) {
    if ((e.akm & ~kAkmBits) != 0 || (e.pairwise & ~kCipherBits) != 0 || (e.group & ~kCipherBits) != 0 ||
        (e.standards & ~kStdBits) != 0 || e.pmf < 0 || e.pmf > 2 || !width_ok(e.width_mhz, finished) ||
        (e.wps != 0 && e.wps != 1) || (e.hidden != 0 && e.hidden != 1)) {
        __builtin_trap();
    }
}

void check_join(const T_WIFI_SCAN_ENTRY &e) {
    const bool psk = (e.akm & WIFI_AKM_PSK) != 0, sae = (e.akm & WIFI_AKM_SAE) != 0;
    const bool eap = (e.akm & (WIFI_AKM_8021X | WIFI_AKM_8021X_SHA256 | WIFI_AKM_FT_8021X)) != 0;
    const unsigned data = WIFI_CIPHER_CCMP | WIFI_CIPHER_TKIP;
    const bool ciphers = (e.pairwise & data) != 0 && (e.group & data) != 0;
    bool ok;
    switch (e.join_security) {
    case WIFI_SECURITY_OPEN:
    case WIFI_SECURITY_WEP_PSK:
    case WIFI_SECURITY_WEP_SHARED:
        ok = e.akm == 0;
        break;
    case WIFI_SECURITY_WPA:
        ok = psk && !sae && e.pmf != 2 && ciphers;
        break;
    case WIFI_SECURITY_WPA2_WPA3:
        ok = psk && (sae || e.pmf == 2) && ciphers;
        break;
    case WIFI_SECURITY_WPA3:
        ok = sae && !psk && ciphers;
        break;
    case WIFI_SECURITY_ENTERPRISE:
        ok = eap && !psk && !sae && ciphers;
        break;
    case WIFI_SECURITY_UNKNOWN:
        ok = true;
        break;
    default:
        ok = false;
        break;
    }
    if (!ok) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0xFFFF) {
        return 0; // an event's payload length is 16 bits
    }
    T_WIFI_INFO rec;
    memset(&rec, 0xA5, sizeof rec);
    rec.security_mode = WIFI_SECURITY_OPEN;
    T_WIFI_INFO before = rec;

    iw_store_gen_ie(&rec, data, static_cast<int>(size));

    // The parser gives open to WPA3; never the transition value, which only
    // an application asks for (a transition access point decodes as WPA).
    int mode = rec.security_mode;
    if (mode < WIFI_SECURITY_OPEN || mode > WIFI_SECURITY_WPA3) {
        __builtin_trap();
    }
    T_WIFI_SECURITY decoded = rec.security_mode;
    rec.security_mode = before.security_mode;
    if (memcmp(&rec, &before, sizeof rec) != 0) {
        __builtin_trap(); // a field other than security_mode was written
    }

    // The entry decoder: everything but its element fields keeps its bytes.
    T_WIFI_SCAN_ENTRY e;
    memset(&e, 0, sizeof e);
    memset(&e.info, 0x5A, sizeof e.info);
    e.info.security_mode = decoded;
    e.freq_mhz = 2412;
    e.age_ms = 77;
    const T_WIFI_SCAN_ENTRY start = e;
    elements_decode(&e, data, size);
    check_entry(e, false);
    if (memcmp(&e.info, &start.info, sizeof e.info) != 0 || e.freq_mhz != start.freq_mhz ||
        e.age_ms != start.age_ms || e.join_security != start.join_security ||
        memcmp(e.reserved, start.reserved, sizeof e.reserved) != 0) {
        __builtin_trap();
    }
    const T_WIFI_SCAN_ENTRY once = e;
    elements_decode(&e, data, size);
    if (memcmp(&e, &once, sizeof e) != 0) {
        __builtin_trap(); // a second pass of the same elements changed something
    }
    elements_finish(&e);
    check_entry(e, true);
    check_join(e);
    return 0;
}
