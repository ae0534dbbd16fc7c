// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the default-gateway reader on arbitrary contents of
// /proc/net/route, through get_ip_info("lo") as an application calls it.
// The route table is the fuzz input, served from memory by the target's own
// fopen (file_stand_in.h); the rest (the interface reader, /etc/resolv.conf)
// is the machine's own and stays the same for every input.
//
// Checks: no descriptor stays open; the gateway is the only field the input
// changes; it is 0 when no line is a default route of "lo"; and when every
// such line carries a well-formed gateway column (eight hexadecimal digits),
// it is the last one's address. Lines are read as the reader reads them: at
// most 511 characters at a time, a NUL ending the text of a line.
#include "file_stand_in.h"
#include "wifi_api_internal.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>

namespace {

constexpr char kRoute[] = "/proc/net/route";
constexpr char kPrefix[] = "lo\t00000000"; // "<ifname>\t<destination 0>"
constexpr size_t kPrefixLen = sizeof kPrefix - 1;

T_IP_INFO s_base;

// What the gateway must be, or false when the oracle does not say.
bool expected_gateway(const uint8_t *data, size_t size, unsigned int *want) {
    *want = 0;
    bool all_well_formed = true;
    bool first = true; // the header line
    size_t pos = 0;
    while (pos < size) {
        // One fgets of a 512-byte buffer.
        size_t end = pos;
        while (end < size && end - pos < 511) {
            if (data[end++] == '\n') {
                break;
            }
        }
        const char *line = reinterpret_cast<const char *>(data + pos);
        size_t len = strnlen(line, end - pos);
        pos = end;
        if (first) {
            first = false;
            continue;
        }
        if (len < kPrefixLen || memcmp(line, kPrefix, kPrefixLen) != 0) {
            continue;
        }
        bool ok = len >= kPrefixLen + 9 && line[kPrefixLen] == '\t';
        for (size_t i = 0; ok && i < 8; i++) {
            ok = isxdigit(static_cast<unsigned char>(line[kPrefixLen + 1 + i])) != 0;
        }
        if (!ok) {
            all_well_formed = false;
            continue;
        }
        char hex[9];
        memcpy(hex, line + kPrefixLen + 1, 8);
        hex[8] = '\0';
        // The column is the address word as the little-endian kernel prints
        // it; in memory that is the address in network order.
        *want = static_cast<unsigned int>(strtoul(hex, nullptr, 16));
    }
    return all_well_formed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the oracle reads the column as a little-endian kernel");
    fuzzfile::serve(kRoute, nullptr, 0);
    if (get_ip_info("lo", &s_base) != 0) {
        fprintf(stderr, "fuzz_route: no interface lo to read\n");
        abort();
    }
    fuzzfile::done();
    if (s_base.gateway != 0) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzfile::serve(kRoute, data, size);
    T_IP_INFO ip;
    memset(&ip, 0xA5, sizeof ip);
    const int free_fd = fuzzfile::lowest_free_fd();
    int rc = get_ip_info("lo", &ip);
    fuzzfile::done();

    if (rc != 0 || fuzzfile::lowest_free_fd() != free_fd) {
        __builtin_trap(); // failed, or left a descriptor open
    }
    T_IP_INFO rest = ip;
    rest.gateway = 0;
    if (memcmp(&rest, &s_base, sizeof rest) != 0) {
        __builtin_trap(); // a field other than the gateway changed
    }
    unsigned int want = 0;
    if (expected_gateway(data, size, &want) && ip.gateway != want) {
        __builtin_trap();
    }
    return 0;
}
