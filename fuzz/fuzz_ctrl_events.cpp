// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the parsers of what the supplicant sends on its control
// socket: event lines (parse_event_line), STATUS replies (parse_status) and
// the SSID lookup in SCAN_RESULTS replies (scan_results_have_ssid). The
// first byte of the input chooses the parser; the rest is the datagram, in
// a buffer of exactly its size (so a read past it is caught).
//
// Oracles beyond "no crash":
//  - event lines: a line is an event exactly when its text (after an
//    optional "<LEVEL>", up to a newline) begins with one of the event words
//    followed by a blank or the end (connected lines need their address too);
//    the level in front changes nothing; a bssid found appears in the input
//    as text; numbers are -1 or what a "key=" word of the input says; a
//    certificate error's subject and error text are terminated and free of
//    control characters. And the
//    round trip: the line the supplicant would print for the parsed event
//    (its own format) parses back to the same event.
//  - STATUS: the strings stay terminated within their fields, key_mgmt never
//    keeps the "WPA2-" form, a bssid or freq only when the input has that line.
//  - SCAN_RESULTS: a reply built the supplicant's way with the input as its
//    SSID always lists that SSID, and a reply without it never does.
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

bool same(const SupEvent &a, const SupEvent &b) {
    return a.kind == b.kind && a.has_bssid == b.has_bssid && (!a.has_bssid || memcmp(a.bssid, b.bssid, 6) == 0) &&
           a.reason_code == b.reason_code && a.wrong_key == b.wrong_key &&
           a.locally_generated == b.locally_generated && a.status_code == b.status_code &&
           a.auth_type == b.auth_type && a.freq_mhz == b.freq_mhz && a.auth_failed == b.auth_failed &&
           a.cert_depth == b.cert_depth && strcmp(a.cert_subject, b.cert_subject) == 0 &&
           strcmp(a.cert_error, b.cert_error) == 0;
}

std::string mac(const unsigned char b[6]) {
    char t[18];
    snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return t;
}

// How the supplicant prints each event (the words the parser reads). The
// key=value words may come with any kind; each one the event holds is
// printed.
std::string print(const SupEvent &e) {
    std::string m = e.has_bssid ? mac(e.bssid) : std::string();
    auto num = [](const char *key, int v) { return v >= 0 ? std::string(" ") + key + "=" + std::to_string(v) : ""; };
    std::string fields = num("reason", e.reason_code) + (e.wrong_key ? " reason=WRONG_KEY" : "") +
                         (e.auth_failed ? " reason=AUTH_FAILED" : "") + num("depth", e.cert_depth) +
                         (e.locally_generated ? " locally_generated=1" : "") + num("status_code", e.status_code) +
                         num("auth_type", e.auth_type) + num("freq", e.freq_mhz);
    const char *word = nullptr;
    switch (e.kind) {
    case SupKind::Connected:
        return "<3>CTRL-EVENT-CONNECTED - Connection to " + m + " completed [id=0 id_str=]";
    case SupKind::Trying:
        return "<3>Trying to associate with " + (e.has_bssid ? m : std::string("zz")) + " (SSID='x freq=9' freq=" +
               (e.freq_mhz >= 0 ? std::to_string(e.freq_mhz) : std::string("none")) + " MHz)";
    case SupKind::AuthReject:
        // The access point first, without a key.
        return "<3>CTRL-EVENT-AUTH-REJECT " + (e.has_bssid ? m : std::string("x")) + " auth_transaction=2" + fields;
    case SupKind::TempDisabled:
        // An SSID holding the words of another field changes nothing.
        return "<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"a \\\"b\\\" reason=WRONG_KEY status_code=1\" "
               "auth_failures=1" +
               (e.has_bssid ? " bssid=" + m : "") + fields;
    case SupKind::Disconnected: word = "CTRL-EVENT-DISCONNECTED"; break;
    case SupKind::AssocReject: word = "CTRL-EVENT-ASSOC-REJECT"; break;
    case SupKind::NetworkNotFound: word = "CTRL-EVENT-NETWORK-NOT-FOUND"; break;
    case SupKind::ScanStarted: word = "CTRL-EVENT-SCAN-STARTED"; break;
    case SupKind::ScanResults: word = "CTRL-EVENT-SCAN-RESULTS"; break;
    case SupKind::ScanFailed: word = "CTRL-EVENT-SCAN-FAILED"; break;
    case SupKind::Terminating: word = "CTRL-EVENT-TERMINATING"; break;
    case SupKind::EapStarted: word = "CTRL-EVENT-EAP-STARTED"; break;
    // Their text is for a person: nothing of it is read.
    case SupKind::EapSuccess: return "<3>CTRL-EVENT-EAP-SUCCESS EAP authentication completed successfully";
    case SupKind::EapFailure: return "<3>CTRL-EVENT-EAP-FAILURE EAP authentication failed reason=5";
    case SupKind::EapCertError:
        // The numbers before the subject; the subject and the error quoted
        // as the supplicant prints them, whatever they hold.
        return "<3>CTRL-EVENT-EAP-TLS-CERT-ERROR" + (e.has_bssid ? " bssid=" + m : "") + fields + " subject='" +
               e.cert_subject + "' err='" + e.cert_error + "'";
    case SupKind::None: return "";
    }
    return std::string("<3>") + word + (e.has_bssid ? " bssid=" + m : "") + fields;
}

// The text of the line as the parser is to read it: after "<LEVEL>", up to
// a newline; false when the level is malformed.
bool text_of(const std::string &in, std::string *text) {
    std::string s = in;
    if (!s.empty() && s[0] == '<') {
        size_t close = s.find('>');
        if (close == std::string::npos || close > 4) {
            return false;
        }
        s = s.substr(close + 1);
    }
    *text = s.substr(0, s.find('\n'));
    return true;
}

bool begins_with_word(const std::string &text, const char *word) {
    size_t n = strlen(word);
    return text.compare(0, n, word) == 0 && (text.size() == n || text[n] == ' ');
}

void events(const uint8_t *data, size_t size) {
    char *buf = static_cast<char *>(malloc(size ? size : 1));
    memcpy(buf, data, size);
    SupEvent ev;
    bool is_event = parse_event_line(buf, size, &ev);
    check(is_event == (ev.kind != SupKind::None), "result and kind agree");

    const std::string in(buf, size);
    free(buf);
    std::string text;
    if (!text_of(in, &text)) {
        check(!is_event, "a malformed level is no event");
        return;
    }
    static const char *const kWords[] = {"CTRL-EVENT-CONNECTED", "CTRL-EVENT-DISCONNECTED",
                                         "CTRL-EVENT-SSID-TEMP-DISABLED", "CTRL-EVENT-AUTH-REJECT",
                                         "CTRL-EVENT-ASSOC-REJECT", "CTRL-EVENT-NETWORK-NOT-FOUND",
                                         "CTRL-EVENT-SCAN-STARTED", "CTRL-EVENT-SCAN-RESULTS",
                                         "CTRL-EVENT-TERMINATING", "CTRL-EVENT-SCAN-FAILED", "CTRL-EVENT-EAP-STARTED",
                                         "CTRL-EVENT-EAP-SUCCESS", "CTRL-EVENT-EAP-FAILURE",
                                         "CTRL-EVENT-EAP-TLS-CERT-ERROR"};
    bool word = false;
    for (const char *w : kWords) {
        word = word || begins_with_word(text, w);
    }
    bool trying = text.compare(0, 33, "SME: Trying to authenticate with ") == 0 ||
                  text.compare(0, 25, "Trying to associate with ") == 0;
    if (!word && !trying) {
        check(!is_event, "no event without an event word");
        return;
    }
    if (ev.kind != SupKind::Connected) {
        check(is_event || begins_with_word(text, "CTRL-EVENT-CONNECTED"), "every other event word is an event");
    }
    if (!is_event) {
        return;
    }
    check(ev.kind != SupKind::Connected || ev.has_bssid, "a connected line has its address");
    if (ev.has_bssid) {
        check(strcasestr(text.c_str(), mac(ev.bssid).c_str()) != nullptr || text.find('\0') != std::string::npos,
              "the address is in the line");
    }
    struct {
        int v;
        const char *key;
    } nums[] = {{ev.reason_code, "reason="}, {ev.status_code, "status_code="}, {ev.auth_type, "auth_type="},
                {ev.cert_depth, "depth="}};
    for (const auto &n : nums) {
        check(n.v >= -1 && n.v <= 999999999, "numbers in range");
        check(n.v < 0 || text.find(n.key) != std::string::npos, "a number only from its word");
    }

    // The certificate's texts: terminated, without a control character,
    // and present in the line only for a certificate error.
    for (const char *t : {ev.cert_subject, ev.cert_error}) {
        size_t n = strnlen(t, 160);
        check(n < 160, "certificate text terminated");
        for (size_t i = 0; i < n; i++) {
            check(static_cast<unsigned char>(t[i]) >= 0x20 && t[i] != 0x7f, "no control character kept");
        }
        check(n == 0 || ev.kind == SupKind::EapCertError, "certificate texts only of a certificate error");
    }
    check(!ev.auth_failed || text.find("reason=AUTH_FAILED") != std::string::npos, "AUTH_FAILED from its word");

    // The level in front changes nothing.
    if (in[0] != '<') {
        std::string with = "<2>" + in;
        SupEvent again;
        check(parse_event_line(with.data(), with.size(), &again) && same(ev, again), "level prefix");
    }
    // Round trip through the supplicant's own form. A certificate error's
    // text is one of the TLS library's, never with a quote (the subject,
    // the server's choice, may hold anything): with a quote in it the line
    // reads another way, and no supplicant prints such a line.
    if (ev.kind == SupKind::EapCertError && strchr(ev.cert_error, '\'') != nullptr) {
        return;
    }
    std::string line = print(ev);
    SupEvent back;
    check(parse_event_line(line.data(), line.size(), &back), "printed event parses");
    check(same(ev, back), "printed event parses back to the same event");
}

void status(const uint8_t *data, size_t size) {
    char *buf = static_cast<char *>(malloc(size ? size : 1));
    memcpy(buf, data, size);
    SupStatus st;
    (void)parse_status(buf, size, &st);
    const std::string in(buf, size);
    free(buf);
    check(strnlen(st.wpa_state, sizeof st.wpa_state) < sizeof st.wpa_state, "wpa_state terminated");
    check(strnlen(st.key_mgmt, sizeof st.key_mgmt) < sizeof st.key_mgmt, "key_mgmt terminated");
    check(strncmp(st.key_mgmt, "WPA2-", 5) != 0, "WPA2- said as WPA-");
    check(!st.has_bssid || in.find("bssid=") != std::string::npos, "bssid from its line");
    check(st.freq_mhz < 0 || in.find("freq=") != std::string::npos, "freq from its line");
}

// The supplicant's own SSID text (printf_encode), written apart from the
// library's.
std::string encode(const std::string &ssid) {
    std::string out;
    for (unsigned char c : ssid) {
        char t[5];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\033') {
            out += "\\e";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 32 && c <= 126) {
            out += static_cast<char>(c);
        } else {
            snprintf(t, sizeof t, "\\x%02x", c);
            out += t;
        }
    }
    return out;
}

void scan_results(const uint8_t *data, size_t size) {
    std::string ssid(reinterpret_cast<const char *>(data), size > 32 ? 32 : size);
    std::string reply = "bssid / frequency / signal level / flags / ssid\n"
                        "02:00:00:00:01:00\t2412\t-30\t[ESS]\tother\n"
                        "02:00:00:00:02:00\t2437\t-30\t[WPA2-PSK-CCMP][ESS]\t" +
                        encode(ssid) + "\n";
    check(scan_results_have_ssid(reply.data(), reply.size(), ssid.data(), ssid.size()), "listed SSID found");
    std::string without = "bssid / frequency / signal level / flags / ssid\n"
                          "02:00:00:00:01:00\t2412\t-30\t[ESS]\t" +
                          encode(ssid + "x") + "\n";
    check(!scan_results_have_ssid(without.data(), without.size(), ssid.data(), ssid.size()),
          "an SSID not listed is not found");
    // The rest of the input as a reply of its own: any answer, no crash.
    if (size > 32) {
        (void)scan_results_have_ssid(reinterpret_cast<const char *>(data) + 32, size - 32, "home", 4);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    switch (data[0] % 3) {
    case 0:
        events(data + 1, size - 1);
        break;
    case 1:
        status(data + 1, size - 1);
        break;
    default:
        scan_results(data + 1, size - 1);
        break;
    }
    return 0;
}
