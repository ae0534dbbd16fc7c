// SPDX-License-Identifier: GPL-2.0-or-later
// wifictl: the command a user runs on the device to use the Wi-Fi library.
// Built on the library's public interface only.
//
// The library prints its progress lines on standard output; wifictl sends
// them to standard error (or to /dev/null with -q), so that standard output
// carries only the result: a table, a status block, or JSON with --json.
#include "wifictl.h"

#include <wifi_api.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Parses a command line, runs one command against the Wi-Fi library and turns the outcome into
// text or JSON plus an exit status. wifictl_main reads the global options into g_opt, then moves
// the library's lines off standard output before it picks a cmd_ function. Results go through
// out() to g_result_fd, complaints through err() or usage_error(). Commands that look for the
// wireless interface do so with init_library(), which leaves its name in g_wifi_dev. Join requests
// are parsed and checked before that call, so a malformed one ends in a message and leaves the
// interface untouched.
enum Exit { EXIT_OK = 0, EXIT_FAIL = 1, EXIT_USAGE = 2 };

// Filled by wifictl_main while it reads the line and read by the commands afterwards. The defaults
// are what a bare command gets: text output, progress lines shown, interface discovered.
struct Options {
    bool json = false;
    bool quiet = false;
    const char *iface = nullptr; // -i: use this interface, no discovery
};

// Reset at the top of wifictl_main, so a second call in the same process does not inherit the
// flags of the first.
Options g_opt;
// Stays -1 until route_library_output has run; out() has nowhere to write before that, which is
// why the early --help path uses stdout directly.
int g_result_fd = -1; // where results go (the original standard output)

// ---- output ----------------------------------------------------------------

void out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes to the descriptor itself and not through stdout, because stdout carries the library's
// progress lines once they are routed. One call formats at most 4095 bytes, so long results such
// as the scan list are sent in several calls.
void out(const char *fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n <= 0) {
        return;
    }
    // vsnprintf returns the length the text wanted, not what it stored. A text of 5000 bytes gives
    // n = 5000 while buf holds 4095 and the terminator, so len becomes 4095; using n here would
    // read past the buffer.
    size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    const char *p = buf;
    while (len > 0) {
        // write may take only part of the text, as a pipe does when it fills up, so the loop goes
        // on from where it stopped. An interrupted call is repeated; another error drops the rest
        // without a message, and the command's exit status does not change.
        ssize_t w = write(g_result_fd, p, len);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return;
        }
        p += w;
        len -= static_cast<size_t>(w);
    }
}

void err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void err(const char *fmt, ...) {
    // The library's buffered lines go out first. Both streams usually end on the same terminal,
    // and without the flush the error could appear above the progress lines that led to it.
    fflush(stdout);
    fputs("wifictl: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
}

// The library's own lines go to standard error (or nowhere with -q) from
// here on; results are written to the saved standard output.
void route_library_output() {
    // Text already in the stdio buffer belongs to the old destination; it has to leave before
    // descriptor 1 is pointed elsewhere. The function reads g_opt.quiet, so it must run after the
    // options are parsed and before the first library call that prints.
    fflush(stdout);
    g_result_fd = dup(STDOUT_FILENO);
    int target = g_opt.quiet ? open("/dev/null", O_WRONLY) : dup(STDERR_FILENO);
    // When a descriptor cannot be had, nothing is redirected: results and progress lines then
    // share the standard output, and the command still works.
    if (g_result_fd < 0 || target < 0) {
        g_result_fd = STDOUT_FILENO;
        return;
    }
    // Programs started from this process do not inherit the saved descriptor. A daemon left
    // running with it would keep a pipe open, and whoever reads wifictl's output through that pipe
    // would wait for an end that does not come. The flag sits on this copy alone; descriptor 1
    // stays inheritable.
    fcntl(g_result_fd, F_SETFD, FD_CLOEXEC);
    dup2(target, STDOUT_FILENO);
    close(target);
    // A stdout that leads to a file or a pipe is normally fully buffered. Line buffering makes the
    // progress lines appear as they are printed, and not in a lump at the end of a scan or a join.
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

// Text of an SSID for a terminal: control bytes, backslashes and bytes above
// 0x7E are shown as \xNN.
std::string printable(const char *s) {
    std::string r;
    // The bytes are read as unsigned: where char is signed, a byte such as 0xE9 would be negative,
    // and would print as more than two digits. The text ends at the first zero byte.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (*p < 0x20 || *p > 0x7e || *p == '\\') {
            // Four characters and the terminator: byte 0x1B becomes \x1b. The backslash itself is
            // written as \x5c, so a name that really contains the characters \x1b cannot be
            // mistaken for an escaped byte.
            char b[5];
            snprintf(b, sizeof b, "\\x%02x", *p);
            r += b;
        } else {
            r += static_cast<char>(*p);
        }
    }
    return r;
}

// Length of the well-formed UTF-8 sequence at p (1 to 4 bytes), or 0 when
// the bytes there are not one: a stray continuation byte, a sequence cut
// short, an overlong form (C0, C1, E0 80-9F, F0 80-8F), a surrogate
// (ED A0-BF) or a code point above U+10FFFF (F4 90-BF, F5-FF).
size_t utf8_sequence(const unsigned char *p) {
    // The caller passes a byte inside a zero-terminated text. The checks go from left to right and
    // stop at the first byte that does not fit, and a terminator does not fit any continuation
    // range, so a sequence cut short by the end of the text is not read past it.
    const unsigned char b = p[0];
    if (b < 0x80) {
        return 1;
    }
    size_t n;
    // Only the second byte has a range that depends on the first; later ones run from 0x80 to
    // 0xBF. With ED A0 80 the lead byte sets hi to 0x9F, A0 is above it, and the result is 0. With
    // E2 82 AC the range stays 80 to BF, both following bytes pass, and the result is 3.
    unsigned char lo = 0x80, hi = 0xbf; // range of the second byte
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        lo = b == 0xe0 ? 0xa0 : 0x80;
        hi = b == 0xed ? 0x9f : 0xbf;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        lo = b == 0xf0 ? 0x90 : 0x80;
        hi = b == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (p[1] < lo || p[1] > hi) {
        return 0;
    }
    for (size_t i = 2; i < n; i++) {
        if (p[i] < 0x80 || p[i] > 0xbf) {
            return 0;
        }
    }
    return n;
}

// The walk moves by whole sequences, so a continuation byte is met as a lead byte only when it is
// stray. An empty text counts as valid.
bool valid_utf8(const char *s) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p;) {
        size_t n = utf8_sequence(p);
        if (n == 0) {
            return false;
        }
        p += n;
    }
    return true;
}

// A JSON string literal. Valid UTF-8 passes through, with quotes and
// backslashes escaped and control characters (C0, DEL and the C1 range
// U+0080-U+009F) written as \u00NN. A text that is not valid UTF-8 is
// written as before: every byte above 0x7E as \u00NN, its reading as
// ISO-8859-1, the likeliest coding of a name that is not UTF-8.
std::string json_str(const char *s) {
    const bool utf8 = valid_utf8(s);
    std::string r = "\"";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p;) {
        // In a valid text the step is never 0, because valid_utf8 has accepted the same sequences;
        // otherwise the loop goes byte by byte. Either way it reaches the terminator.
        const size_t n = utf8 ? utf8_sequence(p) : 1;
        // The C1 controls U+0080-U+009F are the sequences C2 80 to C2 9F.
        const bool c1 = n == 2 && p[0] == 0xc2 && p[1] <= 0x9f;
        // Quote and backslash are single bytes in both readings, since bytes below 0x80 do not
        // occur inside a longer UTF-8 sequence. Testing the first byte of the sequence is
        // therefore enough.
        if (*p == '"' || *p == '\\') {
            r += '\\';
            r += static_cast<char>(*p);
        } else if (*p < 0x20 || *p == 0x7f || c1 || (!utf8 && *p > 0x7e)) {
            char b[7];
            snprintf(b, sizeof b, "\\u%04x", c1 ? p[1] : *p);
            r += b;
        } else {
            r.append(reinterpret_cast<const char *>(p), n);
        }
        p += n;
    }
    return r + "\"";
}

// The "ssid" member of a JSON object. A name that is not valid UTF-8 gets an
// "ssid_hex" member as well, every byte as two hexadecimal digits, since its
// "ssid" text is only a reading of the bytes.
std::string json_ssid(const char *ssid) {
    std::string r = "\"ssid\":" + json_str(ssid);
    if (!valid_utf8(ssid)) {
        r += ",\"ssid_hex\":\"";
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(ssid); *p; p++) {
            char b[3];
            snprintf(b, sizeof b, "%02x", *p);
            r += b;
        }
        r += '"';
    }
    return r;
}

// Takes six raw bytes, not a text, so a zero byte among them is fine. The unsigned view keeps a
// byte such as 0xAB from being sign-extended to ffffffab. Six pairs, five colons and the
// terminator fill the 18 bytes exactly.
std::string mac_text(const char *m) {
    char b[18];
    const unsigned char *u = reinterpret_cast<const unsigned char *>(m);
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", u[0], u[1], u[2], u[3], u[4], u[5]);
    return b;
}

// These words appear in the scan's JSON as well as in messages, so scripts may compare them. A
// mode without a case reads "unknown"; that includes WIFI_SECURITY_ENTERPRISE, which join_name
// answers itself before it falls back here.
const char *security_name(int mode) {
    switch (mode) {
    case WIFI_SECURITY_OPEN: return "open";
    case WIFI_SECURITY_WPA: return "wpa-psk";
    case WIFI_SECURITY_WEP_PSK: return "wep";
    case WIFI_SECURITY_WEP_SHARED: return "wep-shared";
    case WIFI_SECURITY_WPA3: return "wpa3-sae";
    case WIFI_SECURITY_WPA2_WPA3: return "wpa2-wpa3";
    default: return "unknown";
    }
}

// Gives the callers a std::string, whose c_str() lives until the end of the out() call it is
// written in.
std::string ip_text(unsigned int a) { return ipaddr_to_string(a); }

// ---- help ------------------------------------------------------------------

const char kUsage[] =
    "usage: wifictl [-i IFACE] [--json] [-q] COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  status                         link status of the wireless interface\n"
    "  scan                           access points in range\n"
    "  connect SSID [--psk PASS [--wpa2-only|--wpa3-only] | --wep KEY [--shared]]\n"
    "          [--timeout S]\n"
    "                                 join a network (open when neither is given)\n"
    "  connect SSID [OPTIONS] SSID [OPTIONS]... --any\n"
    "                                 join the first of these networks in range\n"
    "  connect SSID --eap tls|peap|ttls --identity ID [--anonymous ID] [--password -]\n"
    "          [--phase2 mschapv2|pap|gtc] [--ca-cert F] [--cert F --key F [--key-password -]]\n"
    "          [--domain D] [--no-server-check] [--timeout S]\n"
    "                                 join an 802.1X (WPA2/WPA3-Enterprise) network\n"
    "  disconnect                     leave the network\n"
    "  watch                          print link events as they come, until interrupted\n"
    "  dhcp                           obtain an address by DHCP\n"
    "  ip [IFACE]                     address, netmask, gateway, DNS, MAC\n"
    "  ap start SSID [--psk PASS [--security wpa2|wpa3|wpa2-wpa3]] [--channel N|auto] [--5g]\n"
    "  ap stop\n"
    "  ap stations                    stations associated with the access point\n"
    "  ap dhcp ADDRESS                serve DHCP to the access point's clients\n"
    "  iwconfig ARGS...               the wireless configuration command\n"
    "  ifconfig ARGS...               the interface configuration command\n"
    "\n"
    "Options:\n"
    "  -i IFACE     use IFACE instead of the first wireless interface found\n"
    "  --json       machine-readable output (status, scan, ip, connect, watch, ap stations)\n"
    "  -q           do not show the library's progress lines\n"
    "  -h, --help   this text; COMMAND --help for a command\n"
    "\n"
    "A passphrase or key given as - is read from standard input (one line),\n"
    "so that it does not appear in the process list.\n"
    "Exit status: 0 success, 1 failure, 2 usage error (a join request that the library\n"
    "would refuse is one: it is refused before anything is stopped).\n";

// Both members point to string literals, so the table needs no clean-up.
struct CommandHelp {
    const char *name;
    const char *text;
};

// The names serve twice: show_help looks up the text by them, and wifictl_main uses them to tell a
// known command with wrong arguments from an unknown one. A new command needs a row here as well
// as a branch there, or its --help shows the general text.
const CommandHelp kHelp[] = {
    {"status", "usage: wifictl status [--json]\n"
               "Shows whether the station is associated, with which network and access point,\n"
               "on which channel and frequency, and the signal in dBm and 0-4 bars.\n"},
    {"scan", "usage: wifictl scan [--json]\n"
             "Scans (up to about 15 s) and lists SSID, BSSID, channel, frequency, signal\n"
             "(dBm and bars) and security of every access point in range, strongest first,\n"
             "with the security that joins it (JOIN: wpa2/wpa3 for a transition network,\n"
             "wpa2-eap or wpa3-eap for 802.1X). --json adds every field of the scan entry:\n"
             "key management, ciphers, protected management frames, width, standards, WPS,\n"
             "hidden, age.\n"},
    {"connect", "usage: wifictl connect SSID [--psk PASS [--wpa2-only|--wpa3-only] | --wep KEY [--shared]]\n"
                "       [--timeout S]\n"
                "       wifictl connect SSID [OPTIONS] SSID [OPTIONS]... --any [--timeout S]\n"
                "Joins SSID: with --psk (8-63 characters) WPA3-SAE where the network offers it\n"
                "and WPA/WPA2-PSK otherwise; --wpa2-only asks for WPA/WPA2-PSK alone, --wpa3-only\n"
                "for WPA3-SAE alone (with protected management frames). WEP with --wep (5 or 13\n"
                "characters, or 10 or 26 hexadecimal digits; --shared asks for shared-key\n"
                "authentication, which drivers that negotiate it themselves (cfg80211 ones)\n"
                "choose on their own), open otherwise. PASS or KEY given as - is read from\n"
                "standard input. Waits up to S seconds (default 15, WEP 5) for the verdict and says\n"
                "why a join failed: wrong password, not in range, refused by the access point\n"
                "(with its status code), no answer in time, or no supplicant. WEP joins have\n"
                "no supplicant to ask: a scan tells whether the network is out of range, has\n"
                "another security, or did not accept the key in time; so does a scan when the\n"
                "supplicant finds no network that fits (one of that name with another\n"
                "security is named). A WEP join with\n"
                "open-system authentication succeeds whatever the key: a wrong key shows only\n"
                "when traffic (dhcp) fails.\n"
                "With --any, up to 16 networks in order of preference, each SSID followed by its\n"
                "own options (each - reads the next line of standard input): the supplicant\n"
                "joins the first one in range, and after a loss moves to the best one in range\n"
                "by itself. It says which one it joined; --json adds \"joined\", its index.\n"
                "\n"
                "usage: wifictl connect SSID --eap tls|peap|ttls --identity ID [--anonymous ID]\n"
                "       [--password -] [--phase2 mschapv2|pap|gtc] [--ca-cert F]\n"
                "       [--cert F --key F [--key-password -]] [--domain D] [--no-server-check]\n"
                "       [--timeout S]\n"
                "Joins an 802.1X network (WPA2- or WPA3-Enterprise). tls: the device's\n"
                "certificate (--cert) and key (--key, with --key-password when it is\n"
                "encrypted); peap, ttls: --identity and --password (the inner method\n"
                "MSCHAPv2 for peap and PAP for ttls unless --phase2 says otherwise;\n"
                "--anonymous is the outer identity). The server is checked against the CA of\n"
                "--ca-cert, and its name must end with --domain (with --domain alone, against\n"
                "the system's CAs); --no-server-check joins without checking it, and one of\n"
                "the three is needed. Files are PEM. The passwords given as - are read from\n"
                "standard input, one line each, in the order given. Says why a join failed:\n"
                "wrong identity or password (also a device certificate the server refuses),\n"
                "the network's server is not trusted (with its certificate's subject), and\n"
                "the reasons above. Waits up to S seconds (default 20).\n"},
    {"watch", "usage: wifictl watch [--json]\n"
              "Prints one line per link event until interrupted: connected (access point and\n"
              "frequency), disconnected (802.11 reason code, and whether this station ended\n"
              "the link), reconnecting, link down, link up; the ends of the asynchronous\n"
              "connect (reason, access point, frequency) and scan (entries, or the error code),\n"
              "DHCP bound, renewed and lost; and in access point mode each station that joins\n"
              "or leaves (its MAC). --json prints one JSON object a line.\n"},
    {"disconnect", "usage: wifictl disconnect\nLeaves the network and cycles the interface.\n"},
    {"dhcp", "usage: wifictl dhcp [--json]\n"
             "Runs the DHCP client on the wireless interface and shows the configuration it got.\n"},
    {"ip", "usage: wifictl ip [IFACE] [--json]\n"
           "Shows address, netmask, gateway, DNS servers and MAC address of IFACE (default:\n"
           "the wireless interface).\n"},
    {"ap", "usage: wifictl ap start SSID [--psk PASS [--security wpa2|wpa3|wpa2-wpa3]] [--channel N|auto] [--5g]\n"
           "       wifictl ap stop\n"
           "       wifictl ap stations [--json]\n"
           "       wifictl ap dhcp ADDRESS\n"
           "start runs the access point (with --psk WPA2/WPA3 transition, so stations join\n"
           "with WPA2-PSK or WPA3-SAE, or as --security says; open otherwise) on channel N, or on\n"
           "the least used channel with auto (default auto; --5g for the 5 GHz band). stop\n"
           "ends the access point and its DHCP server. stations lists the stations associated\n"
           "with it (MAC, signal in dBm, seconds connected). dhcp gives the interface ADDRESS\n"
           "and serves addresses from its subnet.\n"},
    {"iwconfig", "usage: wifictl iwconfig [IFACE [COMMAND ARGS...]]\n"
                 "Hands the words to the wireless configuration command (iwconfig --help).\n"},
    {"ifconfig", "usage: wifictl ifconfig IFACE WORDS...\n"
                 "Hands the words to the interface configuration command (address, netmask,\n"
                 "broadcast, mtu, up, down, ...).\n"},
};

// Looks at the words after the command, wherever the help option stands among them. wifictl_main
// skips this test for iwconfig and ifconfig, whose words are passed on as they are.
bool wants_help(int argc, char **argv) {
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

// The format is not a literal here, so the compiler cannot check it: fmt must hold exactly one %s
// for what. Fixed messages are therefore passed as what with "%s" as the format. Returning the
// status lets a caller print and leave in one statement.
int usage_error(const char *fmt, const char *what) {
    fprintf(stderr, "wifictl: ");
    fprintf(stderr, fmt, what);
    fprintf(stderr, "\nTry 'wifictl --help'.\n");
    return EXIT_USAGE;
}

// Writes with out(), so route_library_output must have run. A word that is no command gets the
// general text and still counts as success, because the user asked for help and got it.
int show_help(const char *cmd) {
    for (const CommandHelp &h : kHelp) {
        if (strcmp(h.name, cmd) == 0) {
            out("%s", h.text);
            return EXIT_OK;
        }
    }
    out("%s", kUsage);
    return EXIT_OK;
}

// ---- set-up ------------------------------------------------------------------

// Finds and brings up the wireless interface; with -i, takes the interface
// as given and brings it up (a scan on an interface that is down finds
// nothing).
bool init_library() {
    // With -i the library's discovery is not run at all; the given name goes into the library's
    // global, which the later calls and messages of the commands use.
    if (g_opt.iface != nullptr) {
        snprintf(g_wifi_dev, sizeof g_wifi_dev, "%s", g_opt.iface);
        // The engine takes an argument vector of writable strings, so the words are arrays and not
        // literals. The vector ends with a null pointer that the count of 3 leaves out, like the
        // argv of main.
        char prog[] = "ifconfig", up[] = "up";
        char *argv[] = {prog, g_wifi_dev, up, nullptr};
        if (ifconfig_main(3, argv) != 0) {
            err("cannot bring %s up", g_wifi_dev);
            return false;
        }
        return true;
    }
    // Discovery picks the interface and leaves its name in g_wifi_dev, so callers read that name
    // only after this function has returned true.
    if (wifi_api_init() != 0) {
        err("no wireless interface found (none answers the Wireless Extensions or nl80211 requests)");
        return false;
    }
    return true;
}

// A secret given as "-" is read from standard input; a secret given on the
// command line is copied and wiped from the argument memory, so that it does
// not stay visible in the process list.
bool take_secret(char *arg, std::string &secret) {
    // Each "-" consumes the next line of standard input, at the moment its option is parsed. With
    // several secrets on one command line, the lines must come in the order of the options.
    if (strcmp(arg, "-") == 0) {
        char line[128];
        // From a terminal: a prompt on stderr and no echo of what is typed.
        struct termios saved;
        // Both tests are needed: input from a pipe or a file has no echo to turn off and gets no
        // prompt, and without the saved settings there would be nothing to restore.
        bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
        if (tty) {
            struct termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // Echo goes off before the prompt appears, so nobody can answer while it is still on.
            // TCSAFLUSH also drops what was typed ahead, which would otherwise be taken as the
            // start of the secret.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            fputs("passphrase or key: ", stderr);
        }
        char *got = fgets(line, sizeof line, stdin);
        // The terminal is restored before the result of the read is looked at, so an end of input
        // does not leave the user's shell without echo. The newline is written because the user's
        // own Enter was not shown.
        if (tty) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            fputc('\n', stderr);
        }
        if (got == nullptr) {
            err("no passphrase or key on standard input");
            return false;
        }
        // Cuts at the first CR or LF, so a line from a file with CRLF endings gives the same
        // secret as one typed. A last line without a newline is taken whole, and an empty line
        // gives an empty secret, which the length checks of the callers deal with.
        line[strcspn(line, "\r\n")] = '\0';
        secret = line;
        memset(line, 0, sizeof line);
        return true;
    }
    secret = arg;
    // The copy has to be made first, since arg points at the process's own argument memory. The
    // word list that wifictl_main builds holds the original pointers and not copies, so the wipe
    // reaches the memory the process list shows. Afterwards the argument reads as an empty text.
    memset(arg, 0, strlen(arg));
    return true;
}

// ---- status and scan ---------------------------------------------------------

int cmd_status() {
    if (!init_library()) {
        return EXIT_FAIL;
    }
    T_WIFI_INFO st;
    if (wifi_get_status(&st) != 0) {
        err("cannot read the link status of %s", g_wifi_dev);
        return EXIT_FAIL;
    }
    // The JSON object has the same members whether or not there is a link, so a script must look
    // at "connected" before it trusts the others. The text form stops after the state line
    // instead.
    if (g_opt.json) {
        out("{\"interface\":%s,\"connected\":%s,%s,\"bssid\":\"%s\",\"channel\":%d,"
            "\"frequency\":%.3f,\"signal_dbm\":%d,\"bars\":%d}\n",
            json_str(g_wifi_dev).c_str(), st.isConnect ? "true" : "false", json_ssid(st.ssid).c_str(),
            mac_text(st.ap_mac_addr).c_str(), st.channel, st.freq, st.signal_value, st.signal_level);
        return EXIT_OK;
    }
    out("interface: %s\n", g_wifi_dev);
    if (!st.isConnect) {
        out("state:     not connected\n");
        return EXIT_OK;
    }
    out("state:     connected\n");
    out("ssid:      %s\n", printable(st.ssid).c_str());
    out("bssid:     %s\n", mac_text(st.ap_mac_addr).c_str());
    out("channel:   %d\n", st.channel);
    out("frequency: %.3f GHz\n", st.freq);
    out("signal:    %d dBm (%d/4)\n", st.signal_value, st.signal_level);
    return EXIT_OK;
}

// The security that joins a scanned network, as the scan shows it: the
// record's word, but "wpa2/wpa3" for the transition value and, for 802.1X,
// "wpa3-eap" when the network requires protected management frames with
// 802.1X-SHA256 or Suite B, "wpa2-eap" otherwise.
const char *join_name(const T_WIFI_SCAN_ENTRY &e) {
    switch (e.join_security) {
    case WIFI_SECURITY_WPA2_WPA3:
        return "wpa2/wpa3";
    case WIFI_SECURITY_ENTERPRISE:
        // For example, pmf 2 with WIFI_AKM_8021X_SHA256 set gives "wpa3-eap"; the same key
        // management with pmf 1 gives "wpa2-eap", because there the protection is not required.
        // The two key-management bits are tested together, so one of them is enough.
        return e.pmf == 2 && (e.akm & (WIFI_AKM_8021X_SHA256 | WIFI_AKM_SUITE_B_192)) != 0 ? "wpa3-eap" : "wpa2-eap";
    default:
        return security_name(e.join_security);
    }
}

// One row of the tables below, pairing a bit with the word json_bits prints for it.
struct BitName {
    unsigned bit;
    const char *name;
};

// The row order is the order of the words in the JSON arrays. A bit without a row is left out of
// the output without notice, so a new key-management bit of the library needs a row here.
constexpr BitName kAkmNames[] = {
    {WIFI_AKM_PSK, "psk"},       {WIFI_AKM_PSK_SHA256, "psk-sha256"},       {WIFI_AKM_FT_PSK, "ft-psk"},
    {WIFI_AKM_SAE, "sae"},       {WIFI_AKM_FT_SAE, "ft-sae"},               {WIFI_AKM_SAE_EXT, "sae-ext"},
    {WIFI_AKM_8021X, "802.1x"},  {WIFI_AKM_8021X_SHA256, "802.1x-sha256"}, {WIFI_AKM_FT_8021X, "ft-802.1x"},
    {WIFI_AKM_SUITE_B_192, "suite-b-192"}, {WIFI_AKM_OWE, "owe"},
};
// Used for both the pairwise and the group set, so the two members share one vocabulary.
constexpr BitName kCipherNames[] = {
    {WIFI_CIPHER_WEP, "wep"},   {WIFI_CIPHER_TKIP, "tkip"},         {WIFI_CIPHER_CCMP, "ccmp"},
    {WIFI_CIPHER_GCMP, "gcmp"}, {WIFI_CIPHER_CCMP_256, "ccmp-256"}, {WIFI_CIPHER_GCMP_256, "gcmp-256"},
};
constexpr BitName kStdNames[] = {
    {WIFI_STD_N, "n"}, {WIFI_STD_AC, "ac"}, {WIFI_STD_AX, "ax"}, {WIFI_STD_BE, "be"},
};

// A JSON array of the names of the bits set in bits.
template <size_t N>
std::string json_bits(unsigned bits, const BitName (&names)[N]) {
    // Walks the table and not the bits, so the result does not depend on the numeric value of the
    // flags. N is deduced from the array, which spares the callers a length that could fall out of
    // step.
    std::string r = "[";
    for (const BitName &b : names) {
        if ((bits & b.bit) != 0) {
            // The text starts as a lone bracket, so a size above 1 means that a name is already
            // there and a comma is due. PSK and SAE set give ["psk","sae"]; no known bit set gives
            // [].
            r += r.size() > 1 ? ",\"" : "\"";
            r += b.name;
            r += '"';
        }
    }
    return r + "]";
}

// An empty result is an answer and not an error: it prints [] or a sentence and exits 0, so that a
// script can tell "nothing in range" from a scan that could not be done.
int cmd_scan() {
    if (!init_library()) {
        return EXIT_FAIL;
    }
    T_WIFI_SCAN_ENTRY *list = nullptr;
    int n = 0;
    if (wifi_scan_ex(&list, &n) != 0) {
        // On a nonzero return the count doubles as the cause: 0 means that the scan found nothing,
        // another value is a failure code. The test for 0 must come before the error message, or
        // an empty neighbourhood would be reported as a failure.
        if (n == 0) {
            if (g_opt.json) {
                out("[]\n");
            } else {
                out("no access points found\n");
            }
            return EXIT_OK;
        }
        err("scan failed on %s%s", g_wifi_dev,
            n == WIFI_SCAN_BUSY ? " (busy: another scan held the radio)"
            : n == WIFI_SCAN_TIMED_OUT ? " (timed out)" : "");
        return EXIT_FAIL;
    }
    if (g_opt.json) {
        out("[");
        // Each entry is a separate out() call, so the 4096-byte limit applies to one access point
        // and not to the whole list. The comma is put before the entries after the first, which
        // leaves none dangling before the closing bracket.
        for (int i = 0; i < n; i++) {
            const T_WIFI_SCAN_ENTRY &e = list[i];
            const T_WIFI_INFO &r = e.info;
            out("%s{%s,\"bssid\":\"%s\",\"channel\":%d,\"frequency\":%.3f,\"signal_dbm\":%d,"
                "\"bars\":%d,\"security\":\"%s\",\"join_security\":\"%s\",\"freq_mhz\":%d,\"akm\":%s,"
                "\"pairwise\":%s,\"group\":%s,\"pmf\":%d,\"width_mhz\":%d,\"standards\":%s,"
                "\"wps\":%s,\"hidden\":%s,\"age_ms\":%d}",
                i ? "," : "", json_ssid(r.ssid).c_str(), mac_text(r.ap_mac_addr).c_str(), r.channel, r.freq,
                r.signal_value, r.signal_level, security_name(r.security_mode), join_name(e), e.freq_mhz,
                json_bits(e.akm, kAkmNames).c_str(), json_bits(e.pairwise, kCipherNames).c_str(),
                json_bits(e.group, kCipherNames).c_str(), e.pmf, e.width_mhz, json_bits(e.standards, kStdNames).c_str(),
                e.wps ? "true" : "false", e.hidden ? "true" : "false", e.age_ms);
        }
        out("]\n");
        return EXIT_OK;
    }
    out("%-32s  %-17s  %4s  %-9s  %4s  %4s  %-10s  %s\n", "SSID", "BSSID", "CHAN", "FREQ", "DBM", "BARS", "SECURITY",
        "JOIN");
    for (int i = 0; i < n; i++) {
        const T_WIFI_INFO &r = list[i].info;
        // The table replaces an empty name by "(hidden)" for the reader. The JSON branch keeps the
        // empty text and has a "hidden" member of its own, so there a network really named
        // "(hidden)" stays distinct.
        std::string ssid = r.ssid[0] ? printable(r.ssid) : "(hidden)";
        out("%-32s  %-17s  %4d  %5.3f GHz  %4d  %4d  %-10s  %s\n", ssid.c_str(), mac_text(r.ap_mac_addr).c_str(),
            r.channel, r.freq, r.signal_value, r.signal_level, security_name(r.security_mode), join_name(list[i]));
    }
    return EXIT_OK;
}

// ---- connect -------------------------------------------------------------------

bool security_matches(int wanted, int seen) {
    if (wanted == WIFI_SECURITY_WEP_PSK || wanted == WIFI_SECURITY_WEP_SHARED) {
        // A scan cannot tell open-system from shared-key WEP.
        return seen == WIFI_SECURITY_WEP_PSK || seen == WIFI_SECURITY_WEP_SHARED;
    }
    if (wanted == WIFI_SECURITY_WPA2_WPA3) {
        // A transition network scans as WPA; WPA2/WPA3 joins both.
        return seen == WIFI_SECURITY_WPA || seen == WIFI_SECURITY_WPA3;
    }
    // The remaining modes must agree exactly. The comparison is not symmetric: a request for
    // WPA2/WPA3 accepts a network seen as WPA, while a request for WPA does not accept one seen as
    // WPA3.
    return wanted == seen;
}

// What to add when the security differs: how to ask for what the network
// offers.
const char *security_hint(int wanted, int seen) {
    // The order matters: this pair also satisfies the broader test that follows, which would
    // advise --psk to someone who has already given it. Requests for an open or WEP join fall
    // through to that broader hint.
    if (seen == WIFI_SECURITY_WPA3 && wanted == WIFI_SECURITY_WPA) {
        return ": the network needs WPA3 (connect without --wpa2-only)";
    }
    if (seen == WIFI_SECURITY_WPA3) {
        return ": the network needs WPA3 (connect with --psk)";
    }
    if (seen == WIFI_SECURITY_WPA && wanted == WIFI_SECURITY_WPA3) {
        return ": it offers WPA2-PSK, with WPA3-SAE beside it at most (connect without --wpa3-only)";
    }
    // The other texts begin with a colon because the caller appends them straight to its sentence;
    // with nothing to advise, the empty text leaves the sentence as it stands.
    return "";
}

// After a failed join: a scan of our own tells the user which it was.
void explain_connect_failure(const T_WIFI_INFO &ap) {
    // Called by cmd_connect after a failed join of a single network. It prints the explanation and
    // does not change the exit status. match points into the list, so the list must stay in place
    // until the messages are written.
    T_WIFI_INFO *list = nullptr;
    int n = 0;
    const T_WIFI_INFO *match = nullptr;
    if (wifi_scan(&list, &n) == 0) {
        for (int i = 0; i < n; i++) {
            if (strcmp(list[i].ssid, ap.ssid) == 0) {
                // Several access points may share a name. The first is taken as it comes, and a
                // later one replaces it only if its security fits the request. With "Home" seen
                // first as open and then as WPA, a WPA2/WPA3 request ends up with the WPA one, and
                // so blames the key and not the security.
                if (match == nullptr || security_matches(ap.security_mode, list[i].security_mode)) {
                    match = &list[i];
                }
            }
        }
    }
    // The four messages go from the plainest cause to the vaguest: no such name, wrong security,
    // an open network that did not answer, and last a key that was not accepted. The later tests
    // read match, so the null test has to come first.
    std::string name = printable(ap.ssid);
    if (match == nullptr) {
        err("connect to \"%s\" failed: the network is not in range (no access point of that name "
            "answered the scan; a hidden network does not show its name)",
            name.c_str());
    } else if (!security_matches(ap.security_mode, match->security_mode)) {
        err("connect to \"%s\" failed: the network is in range (%s, channel %d) but its security is %s, "
            "and the request asked for %s%s",
            name.c_str(), mac_text(match->ap_mac_addr).c_str(), match->channel, security_name(match->security_mode),
            security_name(ap.security_mode), security_hint(ap.security_mode, match->security_mode));
    } else if (ap.security_mode == WIFI_SECURITY_OPEN) {
        err("connect to \"%s\" failed: the network is in range (%s, channel %d, open) but did not "
            "accept the association within the time",
            name.c_str(), mac_text(match->ap_mac_addr).c_str(), match->channel);
    } else {
        err("connect to \"%s\" failed: the network is in range (%s, channel %d, %s) but did not accept "
            "the key within the time (wrong passphrase or key?)",
            name.c_str(), mac_text(match->ap_mac_addr).c_str(), match->channel, security_name(match->security_mode));
    }
}

// The access point's 802.11 status codes a refusal most often carries.
const char *status_code_text(int code) {
    struct Row {
        int code;
        const char *text;
    };
    static const Row kRows[] = {
        {1, "unspecified failure"},
        {10, "capabilities not supported"},
        {12, "denied for another reason"},
        {13, "authentication algorithm not supported"},
        {15, "challenge failure"},
        {16, "authentication timeout"},
        {17, "too many stations"},
        {18, "basic rates not supported"},
        {30, "temporarily refused, try again later"},
        {31, "management frame protection policy"},
        {37, "request declined"},
        {40, "invalid element"},
        {41, "invalid group cipher"},
        {42, "invalid pairwise cipher"},
        {43, "invalid key management"},
        {45, "cipher suite rejected by policy"},
        {53, "invalid PMKID"},
        {77, "SAE group not supported"},
    };
    for (const Row &r : kRows) {
        if (r.code == code) {
            return r.text;
        }
    }
    // No text is not an error: reason_text then prints the number alone, so a code outside the
    // table still reaches the user.
    return nullptr;
}

// Why a connect ended, in words.
std::string reason_text(const T_WIFI_CONNECT_RESULT &r) {
    // Returned as a std::string, so the local buffer is copied out before it goes away. The texts
    // begin in lower case and have no full stop because callers put them after "failed: ".
    char buf[160];
    switch (r.reason) {
    case WIFI_REASON_NONE:
        return "connected";
    case WIFI_REASON_WRONG_KEY:
        return "wrong password";
    case WIFI_REASON_NOT_FOUND:
        return "not in range";
    case WIFI_REASON_REJECTED: {
        const char *t = status_code_text(r.status_code);
        if (t != nullptr) {
            snprintf(buf, sizeof buf, "refused by the access point (status %d: %s)", r.status_code, t);
        } else {
            snprintf(buf, sizeof buf, "refused by the access point (status %d)", r.status_code);
        }
        return buf;
    }
    case WIFI_REASON_TIMEOUT:
        return "no answer in time";
    case WIFI_REASON_NO_SUPPLICANT:
        // A positive exit status means that the program ran and gave up, and its number is worth
        // showing. Without one there is no status to report, so the text says just that it is
        // missing or went away.
        if (r.exit_status > 0) {
            snprintf(buf, sizeof buf, "wpa_supplicant did not start (exit status %d)", r.exit_status);
            return buf;
        }
        return "wpa_supplicant is missing or went away";
    case WIFI_REASON_INVALID_ARGUMENT:
        return "the request was refused";
    case WIFI_REASON_AUTH_FAILED:
        return "wrong identity or password";
    case WIFI_REASON_SERVER_UNTRUSTED:
        return "the network's server is not trusted";
    case WIFI_REASON_FAILED:
        // Shares the last return with values outside the enumeration. The switch has no default,
        // so a compiler that warns of unhandled enumerators points here when the library gains a
        // reason; reason_key is built the same way and needs the same addition.
        break;
    }
    return "the library could not do its part";
}

// The reason as one word for --json.
const char *reason_key(T_WIFI_REASON r) {
    // These words are the stable side of the JSON output: reason_text may be reworded for people,
    // but a script compares these. Keep existing ones as they are when adding a reason.
    switch (r) {
    case WIFI_REASON_NONE: return "none";
    case WIFI_REASON_WRONG_KEY: return "wrong_key";
    case WIFI_REASON_NOT_FOUND: return "not_found";
    case WIFI_REASON_REJECTED: return "rejected";
    case WIFI_REASON_TIMEOUT: return "timeout";
    case WIFI_REASON_NO_SUPPLICANT: return "no_supplicant";
    case WIFI_REASON_INVALID_ARGUMENT: return "invalid_argument";
    case WIFI_REASON_AUTH_FAILED: return "auth_failed";
    case WIFI_REASON_SERVER_UNTRUSTED: return "server_untrusted";
    case WIFI_REASON_FAILED: break;
    }
    return "failed";
}

// What the library refuses in a join request, or what its setters would cut
// to fit the record. The library finds most of it only after it has stopped
// the daemons and cycled the interface, and then reports a failed join; so
// connect checks it all here first. The reason, or an empty text when the
// library takes the request. Never shows the secret itself.
std::string join_refusal(const std::string &ssid, int mode, const std::string &secret) {
    // An empty result means accepted, which is why the buffer starts as an empty text and the last
    // line returns it untouched. An open network is judged by its SSID alone.
    char why[160];
    why[0] = '\0';
    // The size counts bytes, not characters. Sixteen letters that take two bytes each in UTF-8
    // fill the 32 bytes; a seventeenth makes 34 and is refused.
    if (ssid.empty() || ssid.size() > 32) {
        snprintf(why, sizeof why, "the SSID has %zu bytes; a network name has 1 to 32", ssid.size());
        return why;
    }
    if (mode == WIFI_SECURITY_WPA || mode == WIFI_SECURITY_WPA3 || mode == WIFI_SECURITY_WPA2_WPA3) {
        // A text of 63 characters passes and one of 64 is refused, so a raw key written as 64
        // hexadecimal digits is not taken here. The length is tested before the characters, so the
        // loop runs over 63 at most.
        if (secret.size() < 8 || secret.size() > 63) {
            snprintf(why, sizeof why, "a WPA passphrase has 8 to 63 characters; this one has %zu", secret.size());
            return why;
        }
        for (size_t i = 0; i < secret.size(); i++) {
            // The cast is needed in both tests: as a signed char a byte above 0x7F would be
            // negative, and would be called a control character here instead of reaching the
            // second message. DEL, 127, is caught by the second test; 0x20 to 0x7E pass.
            if (static_cast<unsigned char>(secret[i]) < 0x20) {
                snprintf(why, sizeof why,
                         "the WPA passphrase holds a control character (character %zu); "
                         "the supplicant's configuration cannot carry it",
                         i + 1);
                return why;
            }
            if (static_cast<unsigned char>(secret[i]) > 126) {
                snprintf(why, sizeof why,
                         "the WPA passphrase holds a character that is not printable ASCII (character %zu); "
                         "a passphrase has printable ASCII characters only",
                         i + 1);
                return why;
            }
        }
    } else if (mode == WIFI_SECURITY_WEP_PSK || mode == WIFI_SECURITY_WEP_SHARED) {
        const size_t n = secret.size();
        // The length alone decides how the key is read. Ten characters are taken as hexadecimal
        // digits, so "12345abcdg" is refused at character 10, while the five characters "abcdg"
        // pass as a text key. The position counts from 1, as a person would.
        if (n == 10 || n == 26) {
            for (size_t i = 0; i < n; i++) {
                if (!isxdigit(static_cast<unsigned char>(secret[i]))) {
                    snprintf(why, sizeof why,
                             "the WEP key has %zu characters, the length of a hexadecimal key, but "
                             "character %zu is not a hexadecimal digit (0-9, a-f, A-F)",
                             n, i + 1);
                    return why;
                }
            }
        } else if (n != 5 && n != 13) {
            snprintf(why, sizeof why,
                     "the WEP key has %zu characters; a WEP key has 5 or 13 characters, or 10 or 26 "
                     "hexadecimal digits",
                     n);
            return why;
        }
    }
    return why;
}

// What the library says during an 802.1X join that wifictl repeats in its
// own words: the reason of a refusal, the subject of an untrusted server.
struct EapLines {
    // Both stay empty when the library printed no such line, and cmd_connect_eap then falls back
    // to its general wording. They hold copies, so they outlive the lines passed to the hook.
    std::string refusal;
    std::string subject;
};

// The log hook during an 802.1X join: every line goes where the library's
// lines go without a hook (standard output, routed to standard error or
// nowhere), and the two lines wifictl repeats are kept.
void eap_log(int level, const char *line, void *ctx) {
    (void)level;
    // The context is the EapLines object that cmd_connect_eap registered together with the hook.
    EapLines *l = static_cast<EapLines *>(ctx);
    // The match is on the exact beginning of the library's lines. If the library words them
    // differently, nothing breaks but the details are lost from the final message. sizeof counts
    // the terminator, hence the - 1 in the comparison and in the offset.
    static const char kRefusal[] = "Error: wifi_connect_eap: ";
    static const char kUntrusted[] = "[WiFi API]wifi_connect_eap: the network's server is not trusted: subject '";
    if (strncmp(line, kRefusal, sizeof kRefusal - 1) == 0) {
        l->refusal = line + sizeof kRefusal - 1;
    } else if (strncmp(line, kUntrusted, sizeof kUntrusted - 1) == 0) {
        const char *s = line + sizeof kUntrusted - 1;
        // The end marker is the quote together with the text after it, so a quote inside the
        // subject does not cut it short. A line ending in "subject 'CN=radius' (depth 0)" gives
        // CN=radius; without the marker the rest of the line is kept.
        const char *end = strstr(s, "' (depth ");
        l->subject.assign(s, end != nullptr ? static_cast<size_t>(end - s) : strlen(s));
    }
    // Goes to stdout and not through out(): this is progress text, which must not mix with the
    // result. The line comes without its newline, so one is added.
    fputs(line, stdout);
    fputc('\n', stdout);
}

// A path as the library wants it, absolute (the supplicant runs in /): a
// relative one is taken from the current directory.
bool absolute_path(const char *arg, char *out, size_t size) {
    // snprintf returns the length the whole text needs, without the terminator, so "less than
    // size" means that it was stored uncut. A path of 255 bytes fits a field of 256, one of 256
    // does not. A cut path would name another file.
    if (arg[0] == '/') {
        return snprintf(out, size, "%s", arg) < static_cast<int>(size);
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return false;
    }
    // The two parts are joined as they are: from /etc/wifi, the argument ../ca.pem gives
    // /etc/wifi/../ca.pem. Nothing here checks that the file exists.
    return snprintf(out, size, "%s/%s", cwd, arg) < static_cast<int>(size);
}

// The result of a connect as one JSON object, with extra members (text
// beginning with a comma) before its end.
void print_connect_json(const T_WIFI_INFO &ap, int rc, const T_WIFI_CONNECT_RESULT &res, const std::string &reason,
                        const char *extra) {
    // Tested here so that the join commands can call it without asking, after failed joins as well
    // as successful ones. A caller still prints its own text line when JSON is off.
    if (!g_opt.json) {
        return;
    }
    // The network is named by the request while the access point comes from the result. The
    // outcome is taken from rc and not from the reason, so both are passed in.
    out("{\"connected\":%s,\"ssid\":%s,\"reason\":\"%s\",\"reason_text\":%s,\"status_code\":%d,"
        "\"bssid\":\"%s\",\"frequency_mhz\":%d,\"key_mgmt\":%s,\"elapsed_ms\":%d%s}\n",
        rc == 0 ? "true" : "false", json_str(ap.ssid).c_str(), reason_key(res.reason), json_str(reason.c_str()).c_str(),
        res.status_code, mac_text(res.bssid).c_str(), res.freq_mhz, json_str(res.key_mgmt).c_str(), res.elapsed_ms,
        extra);
}

// connect SSID --eap ...: the options of an 802.1X join, then the join.
int cmd_connect_eap(int argc, char **argv) {
    // Copied because the name is needed until the last messages; the SSID is the first word after
    // connect, and the options follow it.
    const std::string ssid = argv[0];
    T_WIFI_EAP eap;
    // An option that is not given leaves its field zero, that is, an empty text or flag 0.
    memset(&eap, 0, sizeof eap);
    int timeout_s = 0;
    std::string secret;
    bool have_cert = false, have_key = false, have_key_pass = false;
    // Copies an option's value into a field of the record; false (usage
    // error) when it does not fit.
    auto take = [&](int &i, char *field, size_t size, bool path) -> bool {
        // i is taken by reference, so a successful take also steps over the value and the loop
        // goes on with the next option. The message is already printed when this returns false;
        // the caller has only the status left to return.
        if (i + 1 >= argc) {
            usage_error("%s needs a value", argv[i]);
            return false;
        }
        const char *v = argv[++i];
        bool fits = path ? absolute_path(v, field, size) : snprintf(field, size, "%s", v) < static_cast<int>(size);
        if (!fits) {
            // i already stands on the value, so the option's name is one word back.
            usage_error("%s: the value is too long", argv[i - 1]);
            return false;
        }
        return true;
    };
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--eap") == 0) {
            // A missing method becomes an empty text, which matches none of the names and ends in
            // the same message as a wrong one. The --phase2 option works the same way.
            const char *m = i + 1 < argc ? argv[++i] : "";
            if (strcmp(m, "tls") == 0) {
                eap.method = WIFI_EAP_TLS;
            } else if (strcmp(m, "peap") == 0) {
                eap.method = WIFI_EAP_PEAP;
            } else if (strcmp(m, "ttls") == 0) {
                eap.method = WIFI_EAP_TTLS;
            } else {
                return usage_error("%s", "--eap needs tls, peap or ttls");
            }
        } else if (strcmp(a, "--identity") == 0) {
            if (!take(i, eap.identity, sizeof eap.identity, false)) return EXIT_USAGE;
        } else if (strcmp(a, "--anonymous") == 0) {
            if (!take(i, eap.anonymous_identity, sizeof eap.anonymous_identity, false)) return EXIT_USAGE;
        } else if (strcmp(a, "--ca-cert") == 0) {
            if (!take(i, eap.ca_cert, sizeof eap.ca_cert, true)) return EXIT_USAGE;
        } else if (strcmp(a, "--cert") == 0) {
            if (!take(i, eap.client_cert, sizeof eap.client_cert, true)) return EXIT_USAGE;
            have_cert = true;
        } else if (strcmp(a, "--key") == 0) {
            if (!take(i, eap.private_key, sizeof eap.private_key, true)) return EXIT_USAGE;
            have_key = true;
        } else if (strcmp(a, "--domain") == 0) {
            if (!take(i, eap.domain_suffix_match, sizeof eap.domain_suffix_match, false)) return EXIT_USAGE;
        } else if (strcmp(a, "--no-server-check") == 0) {
            eap.no_server_check = 1;
        } else if (strcmp(a, "--phase2") == 0) {
            const char *p = i + 1 < argc ? argv[++i] : "";
            if (strcmp(p, "mschapv2") == 0) {
                eap.phase2 = WIFI_PHASE2_MSCHAPV2;
            } else if (strcmp(p, "pap") == 0) {
                eap.phase2 = WIFI_PHASE2_PAP;
            } else if (strcmp(p, "gtc") == 0) {
                eap.phase2 = WIFI_PHASE2_GTC;
            } else {
                return usage_error("%s", "--phase2 needs mschapv2, pap or gtc");
            }
        } else if (strcmp(a, "--password") == 0 || strcmp(a, "--key-password") == 0) {
            // Tells the two options apart by their third character: "--key-password" has a k
            // there, "--password" a p.
            const bool key = a[2] == 'k';
            if (i + 1 >= argc) {
                return usage_error("%s needs a value", a);
            }
            if (!take_secret(argv[++i], secret)) {
                return EXIT_USAGE;
            }
            char *field = key ? eap.private_key_password : eap.password;
            const size_t size = key ? sizeof eap.private_key_password : sizeof eap.password;
            // Strictly less, because the terminator needs a place too: a field of 64 bytes takes
            // 63 characters. The copy below then moves size() + 1 bytes. A password that does not
            // fit is refused and not cut, since a cut one would look like a wrong password to the
            // server.
            const bool fits = secret.size() < size;
            if (fits) {
                memcpy(field, secret.c_str(), secret.size() + 1);
            }
            // The working copy is overwritten before the size verdict is acted on, so the refusal
            // path goes through it as well. The string is reused by a later password option.
            std::fill(secret.begin(), secret.end(), '\0');
            if (!fits) {
                memset(&eap, 0, sizeof eap);
                return usage_error("%s: the password is too long", a);
            }
            have_key_pass = have_key_pass || key;
        } else if (strcmp(a, "--timeout") == 0) {
            char *end = nullptr;
            long v = i + 1 < argc ? strtol(argv[i + 1], &end, 10) : 0;
            // The first test must stay first: without a value, end is still null and must not be
            // read. "12s" stops at the s and is refused, an empty text leaves end at its start,
            // and a number too large for long is clamped by strtol to a value well above 3600.
            if (i + 1 >= argc || end == argv[i + 1] || *end != '\0' || v < 1 || v > 3600) {
                return usage_error("%s", "--timeout needs a number of seconds from 1 to 3600");
            }
            timeout_s = static_cast<int>(v);
            i++;
        } else if (strcmp(a, "--psk") == 0 || strcmp(a, "--wep") == 0 || strcmp(a, "--shared") == 0 ||
                   strcmp(a, "--wpa2-only") == 0 || strcmp(a, "--wpa3-only") == 0) {
            memset(&eap, 0, sizeof eap);
            return usage_error("%s does not go with --eap", a);
        } else {
            memset(&eap, 0, sizeof eap);
            return usage_error("connect: unknown argument '%s'", a);
        }
    }
    // Judged after the loop because the options may come in either order. --cert without --key
    // gives true != false and is refused; neither of them passes, as peap and ttls need no device
    // certificate.
    if (have_cert != have_key || (have_key_pass && !have_key)) {
        memset(&eap, 0, sizeof eap);
        return usage_error("%s", "--cert and --key go together, and --key-password with them");
    }
    if (ssid.empty() || ssid.size() > 32) {
        memset(&eap, 0, sizeof eap);
        err("not connecting to \"%s\": the SSID has %zu bytes; a network name has 1 to 32",
            printable(ssid.c_str()).c_str(), ssid.size());
        return EXIT_USAGE;
    }
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    wifi_set_ssid(&ap, ssid.c_str());
    wifi_set_security_mode(&ap, WIFI_SECURITY_ENTERPRISE);
    if (!init_library()) {
        memset(&eap, 0, sizeof eap);
        return EXIT_FAIL;
    }
    EapLines lines;
    T_WIFI_CONNECT_RESULT res;
    // The hook is given the address of a local object, so it has to be taken off again before this
    // function returns. It surrounds the join alone; lines printed by init_library go their usual
    // way.
    wifi_api_set_log(eap_log, &lines);
    // Without --timeout the value passed is 0; no default is filled in here. The upper limit of
    // 3600 seconds makes 3600000 milliseconds, which fits an int.
    int rc = wifi_connect_eap(&ap, &eap, timeout_s * 1000, &res);
    wifi_api_set_log(nullptr, nullptr);
    memset(&eap, 0, sizeof eap);
    // This exit comes before print_connect_json, so a refused request prints no JSON object, just
    // the line on standard error and status 2.
    if (res.reason == WIFI_REASON_INVALID_ARGUMENT) {
        // Refused before anything was stopped: a usage error, in one line.
        err("not connecting to \"%s\": %s", printable(ssid.c_str()).c_str(),
            lines.refusal.empty() ? "the request was refused" : lines.refusal.c_str());
        return EXIT_USAGE;
    }
    std::string reason = reason_text(res);
    // The subject is added to the reason itself, so the JSON member "reason_text" and the error
    // line both carry it. It comes from the other side's certificate, hence printable() below for
    // the terminal and json_str() for JSON.
    if (res.reason == WIFI_REASON_SERVER_UNTRUSTED && !lines.subject.empty()) {
        reason += ": " + lines.subject;
    }
    print_connect_json(ap, rc, res, reason, "");
    if (rc != 0) {
        err("connect to \"%s\" failed: %s", printable(ap.ssid).c_str(), printable(reason.c_str()).c_str());
        return EXIT_FAIL;
    }
    if (!g_opt.json) {
        out("connected to \"%s\"\n", printable(ap.ssid).c_str());
    }
    return EXIT_OK;
}

// One network of a connect request: its SSID and the options after it.
struct JoinRequest {
    // Both texts are owned copies, so wiping the argument memory does not affect them.
    std::string ssid;
    std::string secret;
    // A request without a key option keeps this value, which is how a plain "connect SSID" becomes
    // an open join.
    T_WIFI_SECURITY mode = WIFI_SECURITY_OPEN;
};

// Reads one network from argv[*i] on: the SSID, then its --psk / --wep /
// --shared / --wpa2-only / --wpa3-only, up to the next word that is no option
// (the next SSID). --timeout S and --any may come anywhere. EXIT_OK, or the
// usage error's status.
int parse_join(int argc, char **argv, int *i, JoinRequest *req, int *timeout_s, bool *any) {
    // The first word is taken as the name without a look at its form. On return *i stands on the
    // next network's SSID or at argc, and the caller's loop continues from there without a step of
    // its own.
    req->ssid = argv[(*i)++];
    bool psk = false, wep = false, shared = false;
    int psk_mode = WIFI_SECURITY_WPA2_WPA3; // --wpa2-only / --wpa3-only narrow it
    const char *only = nullptr;
    for (; *i < argc; (*i)++) {
        char *a = argv[*i];
        if (strcmp(a, "--psk") == 0 || strcmp(a, "--wep") == 0) {
            // The third character tells --psk from --wep. The flags record that an option was
            // given, whatever its value: an empty passphrase still asks for a WPA join and is
            // refused for its length, where testing the secret for emptiness would turn it into an
            // open join.
            bool is_psk = a[2] == 'p';
            if (psk || wep) {
                return usage_error("%s", "give one of --psk and --wep");
            }
            if (*i + 1 >= argc) {
                return usage_error("%s needs a value", a);
            }
            if (!take_secret(argv[++*i], req->secret)) {
                return EXIT_USAGE;
            }
            (is_psk ? psk : wep) = true;
        } else if (strcmp(a, "--shared") == 0) {
            shared = true;
        } else if (strcmp(a, "--any") == 0) {
            *any = true;
        } else if (strcmp(a, "--timeout") == 0) {
            char *end = nullptr;
            long v = *i + 1 < argc ? strtol(argv[*i + 1], &end, 10) : 0;
            if (*i + 1 >= argc || end == argv[*i + 1] || *end != '\0' || v < 1 || v > 3600) {
                return usage_error("%s", "--timeout needs a number of seconds from 1 to 3600");
            }
            *timeout_s = static_cast<int>(v);
            (*i)++;
        } else if (strcmp(a, "--wpa2-only") == 0 || strcmp(a, "--wpa3-only") == 0) {
            // Repeating the same word is harmless; the two together contradict each other. The
            // word itself is kept because the message about a missing --psk has to name it.
            if (only != nullptr && strcmp(only, a) != 0) {
                return usage_error("%s", "give one of --wpa2-only and --wpa3-only");
            }
            only = a;
            // In "--wpa2-only" and "--wpa3-only" the digit is at index 5.
            psk_mode = a[5] == '2' ? WIFI_SECURITY_WPA : WIFI_SECURITY_WPA3;
        } else if (a[0] == '-' && a[1] == '-') {
            // Two dashes mark an option, so a name beginning with a single dash is still read as
            // the next SSID.
            return usage_error("connect: unknown argument '%s'", a);
        } else {
            break; // the next network's SSID
        }
    }
    // These checks wait until the network's options are read, because --shared may stand before
    // --wep and --wpa3-only before --psk.
    if (shared && !wep) {
        return usage_error("%s", "--shared goes with --wep");
    }
    if (only != nullptr && !psk) {
        return usage_error("%s goes with --psk", only);
    }
    if (psk) {
        req->mode = static_cast<T_WIFI_SECURITY>(psk_mode);
    } else if (wep) {
        req->mode = shared ? WIFI_SECURITY_WEP_SHARED : WIFI_SECURITY_WEP_PSK;
    }
    return EXIT_OK;
}

int cmd_connect(int argc, char **argv) {
    if (argc < 1) {
        return usage_error("%s", "connect needs an SSID");
    }
    // One --eap after the first word hands the whole line to the 802.1X parser, before this one
    // has read or wiped a secret. The scan starts at 1 because word 0 is the SSID.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--eap") == 0) {
            return cmd_connect_eap(argc, argv);
        }
    }
    std::vector<JoinRequest> reqs;
    int timeout_s = 0;
    bool any = false;
    // No step in the loop header: parse_join moves i past the words it used, and the --any branch
    // does so itself.
    for (int i = 0; i < argc;) {
        if (argv[i][0] == '-' && argv[i][1] == '-' && strcmp(argv[i], "--any") == 0) {
            any = true;
            i++;
            continue;
        }
        if (!reqs.empty() && !any) {
            // A second SSID only with --any: look ahead for it.
            bool later = false;
            // --any usually stands last, so it has not been parsed yet when the second name comes
            // up. In "A --psk - B --any" the search starts at B and finds it; in "A B" it does
            // not, and B is reported as an unknown argument.
            for (int k = i; k < argc; k++) {
                later = later || strcmp(argv[k], "--any") == 0;
            }
            if (!later) {
                return usage_error("connect: unknown argument '%s'", argv[i]);
            }
        }
        // Tested before the next network is parsed, so the seventeenth one does not ask for its
        // secret first.
        if (reqs.size() == 16) {
            return usage_error("%s", "connect --any takes at most 16 networks");
        }
        JoinRequest req;
        int rc = parse_join(argc, argv, &i, &req, &timeout_s, &any);
        if (rc != EXIT_OK) {
            return rc;
        }
        reqs.push_back(req);
    }
    if (reqs.empty()) {
        return usage_error("%s", "connect needs an SSID");
    }
    // Refused here, one line, before anything is stopped or cycled.
    for (JoinRequest &req : reqs) {
        const std::string why = join_refusal(req.ssid, req.mode, req.secret);
        // The WEP rule depends on the number of networks and not on the request alone, which is
        // why it is here and not in join_refusal. One WEP network given with --any passes.
        if (why.empty() && reqs.size() > 1 &&
            (req.mode == WIFI_SECURITY_WEP_PSK || req.mode == WIFI_SECURITY_WEP_SHARED)) {
            err("not connecting to \"%s\": a WEP network joins on its own, not with --any among others",
                printable(req.ssid.c_str()).c_str());
        } else if (!why.empty()) {
            err("not connecting to \"%s\": %s", printable(req.ssid.c_str()).c_str(), why.c_str());
        } else {
            continue;
        }
        // One refused network ends the whole request, so the secrets of the others are overwritten
        // too, those already checked and those still to come.
        for (JoinRequest &r : reqs) {
            std::fill(r.secret.begin(), r.secret.end(), '\0');
        }
        return EXIT_USAGE;
    }
    // One record per request in the same order, so the index the library reports also picks the
    // right name. The vector has its full size from the start; the records do not move while they
    // are being filled.
    std::vector<T_WIFI_INFO> nets(reqs.size());
    for (size_t k = 0; k < reqs.size(); k++) {
        T_WIFI_INFO &ap = nets[k];
        memset(&ap, 0, sizeof ap);
        wifi_set_ssid(&ap, reqs[k].ssid.c_str());
        wifi_set_security_mode(&ap, reqs[k].mode);
        wifi_set_password(&ap, reqs[k].secret.c_str());
        std::fill(reqs[k].secret.begin(), reqs[k].secret.end(), '\0');
    }
    if (!init_library()) {
        return EXIT_FAIL;
    }
    T_WIFI_CONNECT_RESULT res;
    int joined = 0;
    // --any decides the call, even when a single network was given. wifi_connect does not touch
    // joined, which then keeps its 0 and points at the one record there is.
    int rc = any ? wifi_connect_any(nets.data(), static_cast<int>(nets.size()), timeout_s * 1000, &res, &joined)
                 : wifi_connect(&nets[0], timeout_s * 1000, &res);
    for (T_WIFI_INFO &ap : nets) {
        memset(ap.password, 0, sizeof ap.password);
    }
    // The index is used only after a success and only within the vector. After a failure the first
    // network stands for the request, so the JSON object names that one.
    const T_WIFI_INFO &ap = nets[rc == 0 && joined >= 0 && joined < static_cast<int>(nets.size()) ? joined : 0];
    const std::string reason = reason_text(res);
    char extra[32] = "";
    if (any) {
        // Index 0 is a real network, so failure is shown as -1. The member begins with the comma
        // that print_connect_json expects, and the ten fixed characters plus the longest int stay
        // within the 32 bytes.
        snprintf(extra, sizeof extra, ",\"joined\":%d", rc == 0 ? joined : -1);
    }
    print_connect_json(ap, rc, res, reason, extra);
    if (rc != 0) {
        const bool wep_join = ap.security_mode == WIFI_SECURITY_WEP_PSK || ap.security_mode == WIFI_SECURITY_WEP_SHARED;
        // With several networks there is no single name to scan for, so the list is shown as "A",
        // "B" with the library's reason.
        if (nets.size() > 1) {
            std::string names;
            for (const T_WIFI_INFO &n : nets) {
                names += (names.empty() ? "\"" : ", \"") + printable(n.ssid) + "\"";
            }
            err("connect to any of %s failed: %s", names.c_str(), reason.c_str());
        } else if ((wep_join && res.reason == WIFI_REASON_TIMEOUT) || res.reason == WIFI_REASON_NOT_FOUND) {
            // WEP has no supplicant to ask; and "not found" from the
            // supplicant means no network fits its file, security included:
            // a scan of our own tells whether the name is there with another
            // security, or not at all.
            explain_connect_failure(ap);
        } else {
            err("connect to \"%s\" failed: %s", printable(ap.ssid).c_str(), reason.c_str());
        }
        return EXIT_FAIL;
    }
    if (!g_opt.json) {
        out("connected to \"%s\"\n", printable(ap.ssid).c_str());
    }
    return EXIT_OK;
}

int cmd_disconnect() {
    if (!init_library()) {
        return EXIT_FAIL;
    }
    // The one failure reported here is that the interface did not come back up, so the message
    // says that and not that the network is still joined.
    if (wifi_disconnect() != 0) {
        err("could not bring %s up again after leaving the network", g_wifi_dev);
        return EXIT_FAIL;
    }
    out("disconnected\n");
    return EXIT_OK;
}

// ---- IP ----------------------------------------------------------------------------

void print_ip(const char *ifname, const T_IP_INFO &ip) {
    if (g_opt.json) {
        out("{\"interface\":%s,\"ip\":\"%s\",", json_str(ifname).c_str(), ip_text(ip.ip_addr).c_str());
        out("\"netmask\":\"%s\",", ip_text(ip.netmask).c_str());
        out("\"gateway\":\"%s\",", ip_text(ip.gateway).c_str());
        out("\"dns\":[");
        bool first = true;
        // Zero stands for "no server" and is left out, so the array has none, one or two entries.
        // The flag and not the position decides on the comma: with the first server missing, the
        // second is printed without one. The text form below shows both values as they are.
        for (unsigned int d : {ip.primaryDNS, ip.backupDNS}) {
            if (d != 0) {
                out("%s\"%s\"", first ? "" : ",", ip_text(d).c_str());
                first = false;
            }
        }
        out("],\"mac\":\"%s\"}\n", mac_text(ip.mac_addr).c_str());
        return;
    }
    out("interface: %s\n", ifname);
    out("address:   %s\n", ip_text(ip.ip_addr).c_str());
    out("netmask:   %s\n", ip_text(ip.netmask).c_str());
    out("gateway:   %s\n", ip_text(ip.gateway).c_str());
    out("dns:       %s", ip_text(ip.primaryDNS).c_str());
    out(" %s\n", ip_text(ip.backupDNS).c_str());
    out("mac:       %s\n", mac_text(ip.mac_addr).c_str());
}

int cmd_dhcp() {
    if (!init_library()) {
        return EXIT_FAIL;
    }
    T_IP_INFO ip;
    // Cleared first, so a field that is not filled in reads as zero, and print_ip leaves a zero
    // DNS server out of its JSON.
    memset(&ip, 0, sizeof ip);
    if (wifi_dhcp_client_start(&ip) != 0) {
        err("no DHCP lease on %s", g_wifi_dev);
        return EXIT_FAIL;
    }
    print_ip(g_wifi_dev, ip);
    return EXIT_OK;
}

int cmd_ip(int argc, char **argv) {
    if (argc > 1) {
        return usage_error("ip: unexpected argument '%s'", argv[1]);
    }
    std::string name;
    // A named interface is read directly, without init_library, so this works for a wired one and
    // does not bring an interface up. Only without a name is the wireless interface looked for.
    if (argc == 1) {
        name = argv[0];
    } else {
        if (!init_library()) {
            return EXIT_FAIL;
        }
        name = g_wifi_dev;
    }
    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);
    if (get_ip_info(name.c_str(), &ip) != 0) {
        err("cannot read the configuration of %s", name.c_str());
        return EXIT_FAIL;
    }
    print_ip(name.c_str(), ip);
    return EXIT_OK;
}

// ---- access point ----------------------------------------------------------------

// The words of ap start --security, the mode each gives and how the start
// line shows it.
struct ApSecurity {
    // word is compared with the option's value, mode goes to the library, and shown is the text of
    // the start line.
    const char *word;
    T_WIFI_SECURITY mode;
    const char *shown;
};

const ApSecurity kApSecurity[] = {
    {"wpa2", WIFI_SECURITY_WPA, "WPA2-PSK"},
    {"wpa3", WIFI_SECURITY_WPA3, "WPA3-SAE"},
    {"wpa2-wpa3", WIFI_SECURITY_WPA2_WPA3, "WPA2-PSK/WPA3-SAE"},
};

// The result points into the static table and stays valid. The default word "wpa2-wpa3" in cmd_ap
// is looked up here too, so that row has to remain: the lookup's result is used there without a
// second check.
const ApSecurity *ap_security(const char *word) {
    for (const ApSecurity &a : kApSecurity) {
        if (strcmp(a.word, word) == 0) {
            return &a;
        }
    }
    return nullptr;
}

// The stations of the library's access point, asked of its hostapd.
int cmd_ap_stations() {
    if (!init_library()) {
        return EXIT_FAIL;
    }
    T_WIFI_STATION list[64];
    int n = softap_stations(list, 64);
    if (n < 0) {
        err("no access point of the library answers on %s: %s", g_wifi_dev, strerror(errno));
        return EXIT_FAIL;
    }
    // The count may be larger than the array, so the loops run to the smaller of the two: 70
    // stations show 64 lines. The "no stations" test can still use n itself, as the two agree at
    // 0.
    const int shown = n < 64 ? n : 64;
    if (g_opt.json) {
        out("[");
        for (int i = 0; i < shown; i++) {
            out("%s{\"mac\":\"%s\",\"signal_dbm\":%d,\"connected_s\":%d}", i ? "," : "",
                mac_text(list[i].mac).c_str(), list[i].signal_dbm, list[i].connected_s);
        }
        out("]\n");
        return EXIT_OK;
    }
    if (n == 0) {
        out("no stations\n");
        return EXIT_OK;
    }
    out("%-17s  %4s  %s\n", "MAC", "DBM", "CONNECTED");
    for (int i = 0; i < shown; i++) {
        out("%-17s  %4d  %d s\n", mac_text(list[i].mac).c_str(), list[i].signal_dbm, list[i].connected_s);
    }
    return EXIT_OK;
}

int cmd_ap(int argc, char **argv) {
    if (argc < 1) {
        return usage_error("%s", "ap needs start, stop, stations or dhcp");
    }
    const char *sub = argv[0];
    if (strcmp(sub, "stations") == 0) {
        if (argc != 1) {
            return usage_error("ap stations: unexpected argument '%s'", argv[1]);
        }
        return cmd_ap_stations();
    }
    if (strcmp(sub, "stop") == 0) {
        if (argc != 1) {
            return usage_error("ap stop: unexpected argument '%s'", argv[1]);
        }
        // Both are stopped before either result is looked at, so a failure of the DHCP server does
        // not leave the access point running. If both fail, the message names hostapd.
        int a = softap_dhcp_server_stop();
        int b = softap_stop();
        if (a != 0 || b != 0) {
            err("%s did not stop", b != 0 ? "hostapd" : "dnsmasq");
            return EXIT_FAIL;
        }
        out("access point stopped\n");
        return EXIT_OK;
    }
    if (strcmp(sub, "dhcp") == 0) {
        if (argc != 2) {
            return usage_error("%s", "ap dhcp needs one ADDRESS");
        }
        unsigned int addr = 0;
        // The address is checked before init_library, so a typing error is a usage error and the
        // interface is not touched.
        if (IP_Addr_strtoint(argv[1], &addr) != 0) {
            return usage_error("ap dhcp: '%s' is not a dotted IPv4 address", argv[1]);
        }
        if (!init_library()) {
            return EXIT_FAIL;
        }
        if (softap_dhcp_server_start(addr) != 0) {
            err("the DHCP server could not be configured");
            return EXIT_FAIL;
        }
        out("DHCP server started on %s at %s\n", g_wifi_dev, ip_text(addr).c_str());
        return EXIT_OK;
    }
    if (strcmp(sub, "start") != 0) {
        return usage_error("ap: unknown subcommand '%s'", sub);
    }
    if (argc < 2) {
        return usage_error("%s", "ap start needs an SSID");
    }
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    if (strlen(argv[1]) == 0 || strlen(argv[1]) > 32) {
        return usage_error("%s", "the SSID must have 1 to 32 bytes");
    }
    softap_set_ssid(&ap, argv[1]);
    std::string secret;
    bool have_psk = false, five = false;
    // 0 means automatic choice, the same as --channel auto; a number given by the user is from 1
    // to 200.
    int channel = 0;
    const char *security = nullptr; // --security; wpa2-wpa3 when a passphrase is given
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--psk") == 0) {
            if (i + 1 >= argc) {
                return usage_error("%s", "--psk needs a value");
            }
            if (!take_secret(argv[++i], secret)) {
                return EXIT_USAGE;
            }
            have_psk = true;
        } else if (strcmp(argv[i], "--channel") == 0) {
            if (i + 1 >= argc) {
                return usage_error("%s", "--channel needs N or auto");
            }
            const char *v = argv[++i];
            if (strcmp(v, "auto") == 0) {
                channel = 0;
            } else {
                char *end = nullptr;
                long c = strtol(v, &end, 10);
                // Rejects an empty value, trailing characters as in "6x", and numbers outside 1 to
                // 200. Whether the channel exists in the chosen band is not decided here.
                if (end == v || *end != '\0' || c <= 0 || c > 200) {
                    return usage_error("--channel: '%s' is not a channel number", v);
                }
                channel = static_cast<int>(c);
            }
        } else if (strcmp(argv[i], "--5g") == 0) {
            five = true;
        } else if (strcmp(argv[i], "--security") == 0) {
            if (i + 1 >= argc) {
                return usage_error("%s", "--security needs wpa2, wpa3 or wpa2-wpa3");
            }
            security = argv[++i];
            if (ap_security(security) == nullptr) {
                return usage_error("--security: '%s' is not wpa2, wpa3 or wpa2-wpa3", security);
            }
        } else {
            return usage_error("ap start: unknown argument '%s'", argv[i]);
        }
    }
    // Without a passphrase the access point is open, so a security word would be silently without
    // effect; it is refused instead.
    if (security != nullptr && !have_psk) {
        return usage_error("%s", "--security goes with --psk");
    }
    // sec is null exactly when there is no passphrase. The lines below rely on that, both for
    // setting the mode and for the word "open" in the final message.
    const ApSecurity *sec = have_psk ? ap_security(security != nullptr ? security : "wpa2-wpa3") : nullptr;
    if (have_psk && (secret.size() < 8 || secret.size() > 63)) {
        return usage_error("%s", "a WPA2 passphrase has 8 to 63 characters");
    }
    softap_set_password(&ap, have_psk ? secret.c_str() : nullptr);
    if (sec != nullptr) {
        // Set after the password, so the mode chosen here is the last one written to the record.
        wifi_set_security_mode(&ap, sec->mode);
    }
    std::fill(secret.begin(), secret.end(), '\0');
    if (!init_library()) {
        return EXIT_FAIL;
    }
    // Applied after the whole line is read, so --5g and --channel may come in either order.
    if (five) {
        softap_set_5G_channel(&ap, channel);
    } else {
        softap_set_channel(&ap, channel);
    }
    int rc = softap_start(&ap);
    memset(ap.password, 0, sizeof ap.password);
    if (rc != 0) {
        err("the access point could not be started");
        return EXIT_FAIL;
    }
    // Prints the record's channel and not the local variable, which is still 0 after an automatic
    // choice.
    out("access point \"%s\" started on %s, channel %d, %s\n", printable(ap.ssid).c_str(), g_wifi_dev, ap.channel,
        sec != nullptr ? sec->shown : "open");
    return EXIT_OK;
}

// ---- command engines ----------------------------------------------------------------

// ---- watch -------------------------------------------------------------------

void print_event(const T_WIFI_EVENT &ev) {
    // Formatted once for the events that need it. For the access point's events the same field is
    // printed as the station's MAC.
    const std::string bssid = mac_text(ev.bssid);
    switch (ev.type) {
    case WIFI_EVENT_CONNECTED:
        if (g_opt.json) {
            out("{\"event\":\"connected\",\"bssid\":\"%s\",\"frequency_mhz\":%d}\n", bssid.c_str(), ev.freq_mhz);
        } else {
            out("connected to %s, %d MHz\n", bssid.c_str(), ev.freq_mhz);
        }
        break;
    case WIFI_EVENT_DISCONNECTED:
        if (g_opt.json) {
            out("{\"event\":\"disconnected\",\"bssid\":\"%s\",\"reason_code\":%d,\"locally_generated\":%s}\n",
                bssid.c_str(), ev.reason_code, ev.locally_generated ? "true" : "false");
        } else {
            out("disconnected from %s, reason %d%s\n", bssid.c_str(), ev.reason_code,
                ev.locally_generated ? " (by this station)" : "");
        }
        break;
    case WIFI_EVENT_RECONNECTING:
        out(g_opt.json ? "{\"event\":\"reconnecting\"}\n" : "reconnecting\n");
        break;
    case WIFI_EVENT_LINK_DOWN:
        out(g_opt.json ? "{\"event\":\"link_down\"}\n" : "link down\n");
        break;
    case WIFI_EVENT_LINK_UP:
        out(g_opt.json ? "{\"event\":\"link_up\"}\n" : "link up\n");
        break;
    case WIFI_EVENT_CONNECT_DONE:
        if (g_opt.json) {
            out("{\"event\":\"connect_done\",\"reason_code\":%d,\"bssid\":\"%s\",\"frequency_mhz\":%d}\n",
                ev.reason_code, bssid.c_str(), ev.freq_mhz);
        } else {
            out("connect done, reason %d, %s, %d MHz\n", ev.reason_code, bssid.c_str(), ev.freq_mhz);
        }
        break;
    case WIFI_EVENT_SCAN_DONE:
        if (g_opt.json) {
            // reason_code carries two things here: zero or more is the number of entries, a
            // negative value the error. Both formats take exactly one int, which the choice
            // between them depends on.
            out(ev.reason_code >= 0 ? "{\"event\":\"scan_done\",\"entries\":%d}\n"
                                    : "{\"event\":\"scan_done\",\"error\":%d}\n",
                ev.reason_code);
        } else {
            out(ev.reason_code >= 0 ? "scan done, %d entries\n" : "scan failed, code %d\n", ev.reason_code);
        }
        break;
    case WIFI_EVENT_DHCP_BOUND:
        out(g_opt.json ? "{\"event\":\"dhcp_bound\"}\n" : "dhcp bound\n");
        break;
    case WIFI_EVENT_DHCP_RENEWED:
        out(g_opt.json ? "{\"event\":\"dhcp_renewed\"}\n" : "dhcp renewed\n");
        break;
    case WIFI_EVENT_DHCP_LOST:
        out(g_opt.json ? "{\"event\":\"dhcp_lost\"}\n" : "dhcp lost\n");
        break;
    case WIFI_EVENT_AP_STA_JOINED:
        if (g_opt.json) {
            out("{\"event\":\"ap_sta_joined\",\"mac\":\"%s\"}\n", bssid.c_str());
        } else {
            out("station %s joined\n", bssid.c_str());
        }
        break;
    case WIFI_EVENT_AP_STA_LEFT:
        if (g_opt.json) {
            out("{\"event\":\"ap_sta_left\",\"mac\":\"%s\"}\n", bssid.c_str());
        } else {
            out("station %s left\n", bssid.c_str());
        }
        break;
    case WIFI_EVENT_AP_START_DONE:
        if (g_opt.json) {
            out("{\"event\":\"ap_start_done\",\"reason_code\":%d}\n", ev.reason_code);
        } else {
            out("access point start done, result %d\n", ev.reason_code);
        }
        break;
    // An unknown kind still gives one well-formed line with its number, so a reader that works
    // line by line does not lose its place.
    default: // a kind of a later library
        if (g_opt.json) {
            out("{\"event\":\"unknown\",\"type\":%d}\n", static_cast<int>(ev.type));
        } else {
            out("event %d\n", static_cast<int>(ev.type));
        }
        break;
    }
}

// Until interrupted: the signal's default action ends the program; every
// line is written out as it comes.
int cmd_watch() {
    if (!init_library()) {
        return EXIT_FAIL;
    }
    int fd = wifi_event_fd();
    if (fd < 0) {
        err("cannot open the event descriptor: %s", strerror(errno));
        return EXIT_FAIL;
    }
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        // Waits without a time limit. An interrupted wait is not an error: it falls through to the
        // reading loop, which finds either an event or an empty queue.
        if (poll(&p, 1, -1) < 0 && errno != EINTR) {
            err("poll: %s", strerror(errno));
            return EXIT_FAIL;
        }
        T_WIFI_EVENT ev;
        // One wake-up may stand for several events, so the queue is emptied before the next wait.
        while (wifi_event_read(&ev) == 0) {
            print_event(ev);
        }
        // EAGAIN is the normal end of the reading loop and means that nothing is left for now.
        // errno must be looked at right after the failed read; a call put in between could change
        // it.
        if (errno != EAGAIN) {
            err("reading events: %s", strerror(errno));
            return EXIT_FAIL;
        }
    }
}

// Runs one of the two command engines on the rest of the line. Their
// display goes to standard output as the result.
int cmd_engine(int (*engine)(int, char **), const char *name, int argc, char **argv) {
    std::vector<char *> v;
    // The engine expects a writable program name in its first word, as main gets it, so the name
    // is copied into a string that lives as long as the call.
    std::string prog = name;
    v.push_back(&prog[0]);
    for (int i = 0; i < argc; i++) {
        v.push_back(argv[i]);
    }
    v.push_back(nullptr); // room for argv[argc]
    // Flushed before the switch so that waiting library lines still go to the progress side. For
    // the time of the call, descriptor 1 is the result again, since the engine prints its display
    // with stdout.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(g_result_fd, STDOUT_FILENO);
    int rc = engine(static_cast<int>(v.size()) - 1, v.data());
    // This flush has to come before stdout is switched back; otherwise the engine's last lines
    // would leave the buffer afterwards and land among the progress lines.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return rc == 0 ? EXIT_OK : EXIT_FAIL;
}

} // namespace

int wifictl_main(int argc, char **argv) {
    g_opt = Options();
    int i = 1;
    // Global options end at the first word without a leading dash, which is the command. -q and -i
    // are read here only; --json is also picked up after the command further down.
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--json") == 0) {
            g_opt.json = true;
        } else if (strcmp(a, "-q") == 0) {
            g_opt.quiet = true;
        } else if (strcmp(a, "-i") == 0) {
            // Linux interface names have room for 15 characters and a terminator. A longer one is
            // refused here, because init_library would copy it cut off and then address another
            // interface.
            if (i + 1 >= argc || strlen(argv[i + 1]) == 0 || strlen(argv[i + 1]) > 15) {
                return usage_error("%s", "-i needs an interface name of 1 to 15 characters");
            }
            g_opt.iface = argv[++i];
        } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            // Results are not routed yet at this point, so stdout is still the user's and out()
            // could not be used.
            fputs(kUsage, stdout);
            return EXIT_OK;
        } else {
            return usage_error("unknown option '%s'", a);
        }
    }
    if (i >= argc) {
        // No command at all is a usage error, so the text goes to standard error and does not pass
        // for a result.
        fputs(kUsage, stderr);
        return EXIT_USAGE;
    }
    const char *cmd = argv[i++];
    int rest = argc - i;
    char **args = argv + i;

    // --json may also follow the command.
    std::vector<char *> kept;
    // The two engine commands get their words as typed: --json is not taken out, and help is
    // handled in their own branches below.
    bool engine = strcmp(cmd, "iwconfig") == 0 || strcmp(cmd, "ifconfig") == 0;
    for (int k = 0; k < rest; k++) {
        if (!engine && strcmp(args[k], "--json") == 0) {
            g_opt.json = true;
        } else {
            kept.push_back(args[k]);
        }
    }
    // Keeps the list terminated like argv; rest leaves the terminator out of the count. The
    // commands use these pointers, so kept has to live until the command returns.
    kept.push_back(nullptr);
    rest = static_cast<int>(kept.size()) - 1;
    args = kept.data();

    // The place is fixed from both sides: after the last option is read, because -q chooses the
    // target, and before the first out() and the first library call.
    route_library_output();
    if (!engine && wants_help(rest, args)) {
        return show_help(cmd);
    }
    // Commands without arguments match only when nothing is left over. "status foo" passes this
    // chain by and ends in the search at the bottom, which reports unexpected arguments.
    if (strcmp(cmd, "status") == 0 && rest == 0) {
        return cmd_status();
    }
    if (strcmp(cmd, "scan") == 0 && rest == 0) {
        return cmd_scan();
    }
    if (strcmp(cmd, "connect") == 0) {
        return cmd_connect(rest, args);
    }
    if (strcmp(cmd, "disconnect") == 0 && rest == 0) {
        return cmd_disconnect();
    }
    if (strcmp(cmd, "watch") == 0 && rest == 0) {
        return cmd_watch();
    }
    if (strcmp(cmd, "dhcp") == 0 && rest == 0) {
        return cmd_dhcp();
    }
    if (strcmp(cmd, "ip") == 0) {
        return cmd_ip(rest, args);
    }
    if (strcmp(cmd, "ap") == 0) {
        return cmd_ap(rest, args);
    }
    if (strcmp(cmd, "iwconfig") == 0) {
        // Without words the call goes through to the engine. Help is recognised only as the sole
        // word; among others it is passed on.
        if (rest == 1 && (strcmp(args[0], "--help") == 0)) {
            return show_help(cmd);
        }
        return cmd_engine(iwconfig_main, "iwconfig", rest, args);
    }
    if (strcmp(cmd, "ifconfig") == 0) {
        // Unlike iwconfig, this command refuses an empty word list, and the refusal must not be
        // reported as help: no words give status 2, --help gives 0.
        if (rest == 0 || (rest == 1 && strcmp(args[0], "--help") == 0)) {
            return rest == 0 ? usage_error("%s", "ifconfig needs an interface and words") : show_help(cmd);
        }
        return cmd_engine(ifconfig_main, "ifconfig", rest, args);
    }
    // Reached when no branch above took the line. A name found in the table is a known command
    // with too many words, so the message blames the arguments and not the name.
    for (const CommandHelp &h : kHelp) {
        if (strcmp(h.name, cmd) == 0) {
            return usage_error("%s: unexpected arguments", cmd);
        }
    }
    return usage_error("unknown command '%s'", cmd);
}
