// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the parser of the lease channel's lines
// (parse_lease_line), which the udhcpc script writes from what a DHCP server
// sent. The input is one line, in a buffer of exactly its size (so a read
// past it is caught).
//
// Oracles beyond "no crash":
//  - the kind follows the first field alone: "deconfig" is Deconfig with a
//    lease all zero; "bound" or "renew" is a lease only with a non-zero
//    address; anything else is Other with the lease all zero;
//  - the record is filled only from fields the input has: an address only
//    with "ip=", a gateway only with "router=", DNS only with "dns=", a lease
//    time only with "lease="; obtained_ms and reserved stay zero;
//  - a line built the script's way from a parsed lease parses back to it.
#include "wifi_api_internal.h"

#include <arpa/inet.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "oracle: %s\n", what);
        abort();
    }
}

bool zero(const T_WIFI_LEASE &l) {
    static const T_WIFI_LEASE none = {};
    return memcmp(&l, &none, sizeof l) == 0;
}

bool has(const std::string &s, const char *field) {
    return s.find(std::string("\t") + field + "=") != std::string::npos;
}

std::string text(unsigned int a) {
    struct in_addr in;
    in.s_addr = a;
    return inet_ntoa(in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char *buf = static_cast<char *>(malloc(size > 0 ? size : 1));
    if (buf == nullptr) {
        return 0;
    }
    memcpy(buf, data, size);
    const std::string s(buf, size);
    LeaseLine l;
    const bool ok = parse_lease_line(buf, size, &l);
    free(buf);

    const std::string first = s.substr(0, s.find('\t'));
    if (first == "deconfig") {
        check(ok && l.kind == LeaseLine::Deconfig && zero(l.lease), "deconfig");
        return 0;
    }
    if (!ok) {
        check(l.kind == LeaseLine::Other && zero(l.lease), "a refused line leaves the record zero");
        return 0;
    }
    check((first == "bound" && l.kind == LeaseLine::Bound) || (first == "renew" && l.kind == LeaseLine::Renew),
          "the kind is the first field's");
    check(l.lease.ip_addr != 0 && has(s, "ip"), "an address only from ip=");
    check(l.lease.gateway == 0 || has(s, "router"), "a gateway only from router=");
    check((l.lease.primaryDNS == 0 && l.lease.backupDNS == 0) || has(s, "dns"), "DNS only from dns=");
    check(l.lease.backupDNS == 0 || l.lease.primaryDNS != 0, "a backup DNS only after a primary one");
    check(l.lease.lease_s == 0 || has(s, "lease"), "a lease time only from lease=");
    check(l.lease.lease_s >= 0 && l.lease.obtained_ms == 0, "lease time and obtained_ms");
    for (unsigned int r : l.lease.reserved) {
        check(r == 0, "reserved stays zero");
    }

    // The round trip through the script's own format.
    std::string again = first + "\tip=" + text(l.lease.ip_addr) + "\tsubnet=" +
                        (l.lease.netmask != 0 ? text(l.lease.netmask) : "") + "\tmask=\trouter=" +
                        (l.lease.gateway != 0 ? text(l.lease.gateway) : "") + "\tdns=" +
                        (l.lease.primaryDNS != 0 ? text(l.lease.primaryDNS) : "") +
                        (l.lease.backupDNS != 0 ? " " + text(l.lease.backupDNS) : "") +
                        "\tlease=" + (l.lease.lease_s != 0 ? std::to_string(l.lease.lease_s) : "");
    LeaseLine back;
    check(parse_lease_line(again.data(), again.size(), &back), "the script's line parses");
    check(back.kind == l.kind && memcmp(&back.lease, &l.lease, sizeof l.lease) == 0, "the round trip");
    return 0;
}
