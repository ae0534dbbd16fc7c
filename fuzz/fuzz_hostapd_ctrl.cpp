// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the parsers of what hostapd sends on its control socket:
// event lines (hostapd_station_event) and the replies to STA-FIRST /
// STA-NEXT (hostapd_parse_station). The first byte of the input chooses the
// parser; the rest is the datagram, in a buffer of exactly its size (so a
// read past it is caught).
//
// Oracles beyond "no crash":
//  - event lines: an event only when the text (after an optional
//    "<LEVEL>") begins with AP-STA-CONNECTED or AP-STA-DISCONNECTED and a
//    blank; the kind follows the word; the address appears in the input as
//    text; bssid[6] is 0 and nothing but type and bssid is set. Round trip:
//    the line hostapd would send for the parsed event parses back to it.
//  - station replies: a station only when the input begins with an address
//    that ends its first line (or the input), the record's address is that
//    one, its text form is the input's first 17 bytes and terminated, and
//    mac[6] is 0.
#include "wifi_api_internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "oracle: %s\n", what);
        abort();
    }
}

std::string mac_of(const char *raw) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(raw);
    char b[18];
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", u[0], u[1], u[2], u[3], u[4], u[5]);
    return b;
}

void event_line(const char *data, size_t len) {
    T_WIFI_EVENT ev;
    memset(&ev, 0x5a, sizeof ev);
    if (!hostapd_station_event(data, len, &ev)) {
        return;
    }
    std::string text(data, strnlen(data, len));
    std::string body = text;
    if (!body.empty() && body[0] == '<') {
        size_t close = body.find('>');
        check(close != std::string::npos, "an event from a level without its '>'");
        body = body.substr(close + 1);
    }
    const bool joined = body.rfind("AP-STA-CONNECTED", 0) == 0 && body.size() > 16 &&
                        (body[16] == ' ' || body[16] == '\t');
    const bool left = body.rfind("AP-STA-DISCONNECTED", 0) == 0 && body.size() > 19 &&
                      (body[19] == ' ' || body[19] == '\t');
    check(joined || left, "an event from a line without a station word");
    check(ev.type == (joined ? WIFI_EVENT_AP_STA_JOINED : WIFI_EVENT_AP_STA_LEFT), "the kind is not the word's");
    check(ev.bssid[6] == '\0' && ev.reason_code == 0 && ev.locally_generated == 0 && ev.freq_mhz == 0,
          "a field the kind does not carry is set");
    const std::string mac = mac_of(ev.bssid);
    check(strcasestr(text.c_str(), mac.c_str()) != nullptr, "the address is not in the line");

    const std::string again = std::string("<3>") + (joined ? "AP-STA-CONNECTED " : "AP-STA-DISCONNECTED ") + mac;
    T_WIFI_EVENT back;
    check(hostapd_station_event(again.c_str(), again.size(), &back), "hostapd's own line is no event");
    check(back.type == ev.type && memcmp(back.bssid, ev.bssid, 7) == 0, "the round trip changes the event");
}

void station_reply(const char *data, size_t len) {
    T_WIFI_STATION st;
    memset(&st, 0x5a, sizeof st);
    char mac_text[18];
    memset(mac_text, 0x5a, sizeof mac_text);
    if (!hostapd_parse_station(data, len, &st, mac_text)) {
        return;
    }
    check(len >= 17 && (len == 17 || data[17] == '\n'), "a station without an address line");
    check(memchr(mac_text, '\0', sizeof mac_text) == mac_text + 17, "the address text is not terminated");
    check(strncasecmp(mac_text, data, 17) == 0, "the address text is not the first line");
    check(strcasecmp(mac_of(st.mac).c_str(), mac_text) == 0, "the record's address is not the text's");
    check(st.mac[6] == '\0', "mac[6] is not 0");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The datagram in a buffer of exactly its size.
    const size_t len = size - 1;
    char *buf = static_cast<char *>(malloc(len > 0 ? len : 1));
    if (buf == nullptr) {
        return 0;
    }
    memcpy(buf, data + 1, len);
    if (data[0] & 1) {
        station_reply(buf, len);
    } else {
        event_line(buf, len);
    }
    free(buf);
    return 0;
}
