// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the scan event stream decoder (libiw's event extraction
// and the per-event record updates) on arbitrary event streams, decoded with
// the real range data of the captured virtual radio (Wireless Extension 22).
// The stream sits in a heap block of its size plus the decoder's room after
// it, so AddressSanitizer reports any read beyond; every payload the decoder
// reads is bounded by the stream itself. The decoded list must keep its
// invariants.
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
