// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the scan event stream decoder (libiw's event extraction
// and the per-event record updates) on arbitrary event streams, decoded with
// the real range data of the captured virtual radio (Wireless Extension 22).
// The stream sits in a heap block of its size plus the decoder's room after
// it, so AddressSanitizer reports any read beyond; every payload the decoder
// reads is bounded by the stream itself. The decoded lists must keep their
// invariants: the records as before; the entries at least as many, strongest
// first, each record one of the entries' (the 63 strongest when there are
// more), every entry complete (a width, a join security of the enumeration).
#include "wifi_api_internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static struct iw_range s_range;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    memset(&s_range, 0, sizeof s_range);
    FILE *f = fopen(FUZZ_RANGE_FILE, "rb");
    if (f == nullptr || fread(&s_range, 1, sizeof s_range, f) == 0) {
        fprintf(stderr, "cannot read %s\n", FUZZ_RANGE_FILE);
        abort();
    }
    fclose(f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65535) {
        return 0; // larger than any scan read
    }
    // The stream plus the room the decoder keeps after it, as in a scan.
    char *buf = static_cast<char *>(malloc(size + kScanStreamPad));
    if (size > 0) {
        memcpy(buf, data, size);
    }
    T_WIFI_INFO *list = scan_list_begin();
    int n = scan_decode_stream(buf, static_cast<int>(size), &s_range, 1);
    free(buf);
    int count = -1;
    const T_WIFI_SCAN_ENTRY *entries = scan_entries(&count);
    if (count < n || (count > 63 ? n != 63 : n != count)) {
        __builtin_trap();
    }
    for (int i = 0; i < count; i++) {
        const T_WIFI_SCAN_ENTRY &e = entries[i];
        int w = e.width_mhz;
        if ((w != 20 && w != 40 && w != 80 && w != 160 && w != 320) || e.join_security < WIFI_SECURITY_OPEN ||
            e.join_security > WIFI_SECURITY_ENTERPRISE || e.pmf < 0 || e.pmf > 2 || e.age_ms < 0) {
            __builtin_trap();
        }
        // Strongest first; an unknown level (0) below every other.
        if (i > 0) {
            int a = entries[i - 1].info.signal_value, b = e.info.signal_value;
            if (a == 0 ? b != 0 : b != 0 && b > a) {
                __builtin_trap();
            }
        }
    }
    for (int i = 0; i < n; i++) {
        bool found = false;
        for (int k = 0; k < count && !found; k++) {
            found = memcmp(&entries[k].info, &list[i], sizeof list[i]) == 0;
        }
        if (!found) {
            __builtin_trap();
        }
    }

    if (n < 0 || n > 63) {
        __builtin_trap();
    }
    for (int i = 0; i < n; i++) {
        const T_WIFI_INFO &r = list[i];
        if (memchr(r.ssid, '\0', sizeof r.ssid) == nullptr || r.ap_mac_addr[6] != 0 || r.isConnect != 0 ||
            r.password[0] != '\0' || r.security_mode < WIFI_SECURITY_OPEN ||
            r.security_mode > WIFI_SECURITY_WPA3 || r.signal_level < 0 || r.signal_level > 4) {
            __builtin_trap();
        }
    }
    // Entry 64 (list[63]) is never written.
    static const T_WIFI_INFO zero = {};
    if (memcmp(&list[63], &zero, sizeof zero) != 0) {
        __builtin_trap();
    }
    return 0;
}
