// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: iwconfig_get_ifname, the interface-name parser of
// /proc/net/dev lines, on arbitrary lines and name buffer sizes. The first
// input byte chooses the size of the name buffer (-1 to 32 bytes), the rest
// up to a NUL is the line. Line and name each sit in a heap block of exactly
// their size, so AddressSanitizer reports any access outside them.
//
// Oracle: after the leading white space, the name runs up to the line's
// last colon. When it fits the buffer with its NUL, the result is that
// colon and the buffer holds the name; otherwise (or without a colon) the
// result is NULL. The line is never changed.
#include "wifi_api_internal.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int nsize = static_cast<int>(data[0] % 34) - 1;
    const char *src = reinterpret_cast<const char *>(data + 1);
    const size_t len = strnlen(src, size - 1);

    char *line = static_cast<char *>(malloc(len + 1));
    memcpy(line, src, len);
    line[len] = '\0';
    const size_t room = nsize > 0 ? static_cast<size_t>(nsize) : 1;
    char *name = static_cast<char *>(malloc(room));
    memset(name, 0x7F, room);

    char *colon = iwconfig_get_ifname(name, nsize, line);

    if (memcmp(line, src, len) != 0 || line[len] != '\0') {
        __builtin_trap(); // the line was written to
    }
    size_t start = 0;
    while (start < len && isspace(static_cast<unsigned char>(line[start]))) {
        start++;
    }
    const char *last = strrchr(line + start, ':');
    const bool fits = last != nullptr && static_cast<long>(last - (line + start)) < nsize;
    if (!fits) {
        if (colon != nullptr) {
            __builtin_trap();
        }
    } else {
        size_t n = static_cast<size_t>(last - (line + start));
        if (colon != last || memcmp(name, line + start, n) != 0 || name[n] != '\0') {
            __builtin_trap();
        }
    }
    free(name);
    free(line);
    return 0;
}
