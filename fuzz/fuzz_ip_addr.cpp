// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the dotted-address parser IP_Addr_strtoint on arbitrary
// text. The text (the input up to its first NUL) sits in a heap block of
// exactly its length plus the NUL, and the result word between two guard
// words, so AddressSanitizer reports a read past the text and the guards a
// write past the result.
//
// Oracle: the text is an address exactly when it is 7 to 15 characters of
// four non-empty runs of decimal digits joined by three dots, each run at
// most 255 in value (leading zeros are decimal). Then the result is 0 and
// the bytes are the four numbers from the lowest-addressed byte up; in any
// other case the result is -1.
#include "wifi_api_internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The oracle's own reading of a dotted quad; true with the four bytes.
bool oracle(const char *s, size_t n, unsigned char out[4]) {
    if (n < 7 || n > 15) {
        return false;
    }
    int field = 0;
    unsigned value = 0;
    size_t digits = 0;
    for (size_t i = 0; i <= n; i++) {
        char c = i < n ? s[i] : '.';
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            digits++;
            if (value > 255) {
                return false;
            }
        } else if (c == '.') {
            if (digits == 0 || field == 4) {
                return false;
            }
            out[field++] = static_cast<unsigned char>(value);
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    return field == 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t n = strnlen(reinterpret_cast<const char *>(data), size);
    char *text = static_cast<char *>(malloc(n + 1));
    memcpy(text, data, n);
    text[n] = '\0';

    struct {
        uint32_t before;
        unsigned int addr;
        uint32_t after;
    } out = {0xDEADBEEF, 0x5A5A5A5A, 0xFEEDFACE};

    int rc = IP_Addr_strtoint(text, &out.addr);

    unsigned char want[4];
    bool ok = oracle(text, n, want);
    free(text);

    if (out.before != 0xDEADBEEF || out.after != 0xFEEDFACE) {
        __builtin_trap(); // written outside the result
    }
    if (rc != 0 && rc != -1) {
        __builtin_trap();
    }
    if ((rc == 0) != ok) {
        __builtin_trap(); // accepted a non-address or refused an address
    }
    if (ok && memcmp(&out.addr, want, 4) != 0) {
        __builtin_trap(); // wrong bytes or wrong order
    }
    return 0;
}
