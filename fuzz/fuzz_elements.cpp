// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the security element parser on arbitrary bytes.
// The input is the element buffer of one raw element event; libFuzzer hands
// it in a heap block of exactly that size, so AddressSanitizer reports any
// read past the buffer. The parser may change security_mode and nothing else,
// and gives only a mode a scan can report (open to WPA3).
#include "wifi_api_internal.h"

#include <stdint.h>
#include <string.h>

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
    rec.security_mode = before.security_mode;
    if (memcmp(&rec, &before, sizeof rec) != 0) {
        __builtin_trap(); // a field other than security_mode was written
    }
    return 0;
}
