// The wireless configuration command: information query, command
// dispatcher and display; and the interface-name parser of /proc/net/dev.
#include "wifi_api_internal.h"

#include <ctype.h>
#include <string.h>

char *iwconfig_get_ifname(char *name, int nsize, char *buf) {
    // Skip the leading white space (the POSIX locale's class, bytes taken
    // unsigned so that a high byte is never a negative index).
    while (*buf != '\0' && isspace(static_cast<unsigned char>(*buf))) {
        buf++;
    }
    // The last colon: an alias name (eth0:1) holds a colon of its own.
    char *colon = strrchr(buf, ':');
    if (colon == nullptr) {
        return nullptr;
    }
    long n = colon - buf;
    if (n >= nsize) {
        return nullptr;
    }
    memcpy(name, buf, static_cast<size_t>(n));
    name[n] = '\0';
    return colon;
}
