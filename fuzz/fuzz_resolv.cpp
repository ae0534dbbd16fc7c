// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the DNS server reader on arbitrary contents of
// /etc/resolv.conf, through get_ip_info("lo") as an application calls it.
// The file is the fuzz input, served from memory by the target's own fopen
// (file_stand_in.h); the interface reader and the route table are the
// machine's own and the same for every input.
//
// Oracle, the reader's rule: a line (at most 511 characters at a time, a NUL
// ending its text) that begins with "nameserver" names a server in the first
// word after the keyword and its blanks, ending at white space, '#', ';' or
// the end of the line; a word that is not a dotted IPv4 address (four
// decimal numbers up to 255, at most 15 characters) uses no slot. The first
// two servers are primary and backup; nothing else may change, and no
// descriptor stays open.
#include "file_stand_in.h"
#include "wifi_api_internal.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>

namespace {

constexpr char kResolv[] = "/etc/resolv.conf";

T_IP_INFO s_base;

// The oracle's own dotted-quad reading.
bool dotted(const char *s, size_t n, unsigned int *out) {
    if (n < 7 || n > 15) {
        return false;
    }
    unsigned char b[4];
    int field = 0;
    unsigned value = 0;
    size_t digits = 0;
    for (size_t i = 0; i <= n; i++) {
        char c = i < n ? s[i] : '.';
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (++digits > 9 || value > 255) {
                return false;
            }
        } else if (c == '.' && digits > 0 && field < 4) {
            b[field++] = static_cast<unsigned char>(value);
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    if (field != 4) {
        return false;
    }
    memcpy(out, b, 4);
    return true;
}

void expected_servers(const uint8_t *data, size_t size, unsigned int want[2]) {
    want[0] = want[1] = 0;
    int found = 0;
    size_t pos = 0;
    while (pos < size && found < 2) {
        size_t end = pos;
        while (end < size && end - pos < 511) {
            if (data[end++] == '\n') {
                break;
            }
        }
        const char *line = reinterpret_cast<const char *>(data + pos);
        size_t len = strnlen(line, end - pos);
        pos = end;
        if (len < 10 || memcmp(line, "nameserver", 10) != 0) {
            continue;
        }
        size_t i = 10;
        while (i < len && (line[i] == ' ' || line[i] == '\t')) {
            i++;
        }
        size_t start = i;
        while (i < len && line[i] != '#' && line[i] != ';' && !isspace(static_cast<unsigned char>(line[i]))) {
            i++;
        }
        unsigned int addr;
        if (dotted(line + start, i - start, &addr)) {
            want[found++] = addr;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfile::serve(kResolv, nullptr, 0);
    if (get_ip_info("lo", &s_base) != 0) {
        fprintf(stderr, "fuzz_resolv: no interface lo to read\n");
        abort();
    }
    fuzzfile::done();
    if (s_base.primaryDNS != 0 || s_base.backupDNS != 0) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzfile::serve(kResolv, data, size);
    T_IP_INFO ip;
    memset(&ip, 0xA5, sizeof ip);
    const int free_fd = fuzzfile::lowest_free_fd();
    int rc = get_ip_info("lo", &ip);
    fuzzfile::done();

    if (rc != 0 || fuzzfile::lowest_free_fd() != free_fd) {
        __builtin_trap(); // failed, or left a descriptor open
    }
    unsigned int want[2];
    expected_servers(data, size, want);
    if (ip.primaryDNS != want[0] || ip.backupDNS != want[1]) {
        __builtin_trap();
    }
    T_IP_INFO rest = ip;
    rest.primaryDNS = rest.backupDNS = 0;
    if (memcmp(&rest, &s_base, sizeof rest) != 0) {
        __builtin_trap(); // a field other than the servers changed
    }
    return 0;
}
