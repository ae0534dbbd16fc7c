// SPDX-License-Identifier: GPL-2.0-or-later
// Dotted-address parsing.
#include "wifi_api_internal.h"

#include <string.h>

int IP_Addr_strtoint(const char *ipStr, unsigned int *ipAddr) {
    if (ipStr == nullptr) {
        return -1;
    }
    const size_t n = strlen(ipStr);
    if (n <= 6 || n > 15) {
        return -1;
    }

    // Positions of the three dots; a fourth ends the scan (and fails below).
    size_t dot[3] = {0, 0, 0};
    int dots = 0;
    for (size_t i = 0; i < n; i++) {
        const char c = ipStr[i];
        if (c == '.') {
            if (dots == 3) {
                dots++;
                break;
            }
            dot[dots++] = i;
        } else if (c < '0' || c > '9') {
            return -1;
        }
    }
    if (dots != 3) {
        return -1;
    }
    if (ipStr[0] == '.' || ipStr[n - 1] == '.') {
        return -1;
    }
    if (dot[1] == dot[0] + 1 || dot[2] == dot[1] + 1) {
        return -1;
    }

    // Four plain decimal fields (leading zeros do not mean octal). At most
    // nine digits fit in 15 characters, so a field never overflows an int.
    char text[16];
    memcpy(text, ipStr, n + 1);
    text[dot[0]] = text[dot[1]] = text[dot[2]] = '\0';
    const int field[4] = {atoi(text), atoi(text + dot[0] + 1), atoi(text + dot[1] + 1),
                          atoi(text + dot[2] + 1)};

    // Field order from the lowest-addressed byte up (network byte order);
    // the bytes are written even when a field is out of range.
    unsigned char *out = reinterpret_cast<unsigned char *>(ipAddr);
    bool in_range = true;
    for (int i = 0; i < 4; i++) {
        out[i] = static_cast<unsigned char>(field[i] & 0xff);
        if (field[i] > 255) {
            in_range = false;
        }
    }
    return in_range ? 0 : -1;
}
