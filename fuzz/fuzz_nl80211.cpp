// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the nl80211 message parsers on arbitrary bytes. The
// input is a run of netlink messages as one datagram brings them (the
// captured replies of tests/fixtures/hwsim-6.1/nl80211-*.bin are the
// seeds); every message is handed to every parser with the bytes left from
// it to the end of the input, as the backend does, so truncated messages,
// lengths past the buffer and bogus attributes all reach them. libFuzzer's
// heap block is exactly the input, so AddressSanitizer reports any read past
// it. A parser may read only inside the input and must give the BSS's
// element pointer inside it, and those elements then go through the entry
// decoder as the backend hands them over; the reply classifier gives every
// error as a negative errno.
#include "nl80211_msg.h"
#include "wifi_api_internal.h"

#include <linux/netlink.h>
#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The generic netlink family number the parsers are told to expect:
    // the family of the first message, so the attribute parsing is reached.
    int family = 0;
    if (size >= sizeof(nlmsghdr)) {
        nlmsghdr h;
        memcpy(&h, data, sizeof h);
        family = h.nlmsg_type;
    }
    // A copy in its own block, aligned as a received datagram is.
    uint8_t *buf = new uint8_t[size == 0 ? 1 : size];
    memcpy(buf, data, size);
    size_t off = 0;
    for (int i = 0; i < 64 && off < size; i++) {
        const uint8_t *m = buf + off;
        size_t left = size - off;
        NlIface iface;
        nl80211_parse_iface(m, left, family, &iface);
        if (iface.name[sizeof iface.name - 1] != '\0') {
            __builtin_trap();
        }
        NlBss bss;
        if (nl80211_parse_bss(m, left, family, &bss) && bss.ies != nullptr &&
            (bss.ies < m || bss.ies + bss.ies_len > m + left)) {
            __builtin_trap(); // elements outside the message
        }
        if (bss.ies != nullptr) {
            T_WIFI_SCAN_ENTRY e;
            memset(&e, 0, sizeof e);
            elements_decode(&e, bss.ies, bss.ies_len);
            elements_finish(&e);
            if (e.width_mhz < 20 || e.pmf < 0 || e.pmf > 2) {
                __builtin_trap();
            }
        }
        NlStation sta;
        nl80211_parse_station(m, left, family, &sta);
        NlWiphy wiphy;
        nl80211_parse_wiphy(m, left, family, &wiphy);
        uint32_t ifindex = 0;
        nl80211_parse_scan_event(m, left, family, &ifindex);
        int error = 0;
        bool interrupted = false;
        if (nl80211_reply_kind(m, left, &error, &interrupted) == NlReply::Error && error >= 0) {
            __builtin_trap(); // an error is always a negative errno
        }
        // On to the next message by its own length (aligned), as the walk
        // over a datagram does; a length that cannot be walked ends it.
        if (left < sizeof(nlmsghdr)) {
            break;
        }
        nlmsghdr h;
        memcpy(&h, m, sizeof h);
        size_t step = NLMSG_ALIGN(h.nlmsg_len);
        if (h.nlmsg_len < sizeof(nlmsghdr) || step > left) {
            break;
        }
        off += step;
    }
    delete[] buf;
    return 0;
}
