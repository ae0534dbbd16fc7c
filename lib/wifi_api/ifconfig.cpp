// SPDX-License-Identifier: GPL-2.0-or-later
// The interface configuration command: applies each word of an argument
// vector (address, netmask, broadcast, point-to-point address, metric, MTU,
// transmit queue length, interface flags) to one interface through the
// interface ioctls on one IPv4 datagram socket.
#include "wifi_api_internal.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <string_view>

namespace {

// Which forms of an option word are accepted and what each does.
constexpr uint8_t N_CLR = 0x01;    // plain word clears the row's flag bits
constexpr uint8_t M_CLR = 0x02;    // "-word" clears them
constexpr uint8_t N_SET = 0x04;    // plain word sets them
constexpr uint8_t M_SET = 0x08;    // "-word" sets them
constexpr uint8_t N_ARG = 0x10;    // plain word takes the next word as argument
constexpr uint8_t M_ARG = 0x20;    // "-word" takes an argument (no row uses it)
constexpr uint8_t MASK_PLAIN = N_CLR | N_SET | N_ARG; // 0x15
constexpr uint8_t MASK_MINUS = M_CLR | M_SET | M_ARG; // 0x2A
constexpr uint8_t SET_MASK = N_SET | M_SET;

// How the argument is handled.
constexpr uint8_t A_CAST_CHAR_PTR = 0x01; // beside A_CAST_HOST_COPY in every row; no effect
constexpr uint8_t A_CAST_HOST_COPY = 0x02; // an IPv4 address, else an unsigned number
constexpr uint8_t A_ARG_REQ = 0x10;        // the argument is required
constexpr uint8_t A_NETMASK = 0x20;        // at most one netmask per command
constexpr uint8_t A_SET_AFTER = 0x40;      // set the row's flags after the request
constexpr uint8_t A_COLON_CHK = 0x80;      // alias check before that flag step

constexpr uint8_t A_HOSTNAME = A_CAST_CHAR_PTR | A_CAST_HOST_COPY;

struct options {
    const char *name;  // option word; null in the end row
    uint8_t flags;     // N_* / M_* bits
    uint8_t arg_flags; // A_* bits
    uint16_t selector; // IFF_* bits the row sets or clears
};

struct arg1opt {
    const char *name;    // ioctl name, prefix of its error message
    int selector;        // ioctl request
    uint16_t ifr_offset; // where in struct ifreq the argument goes
};

// Start of the request union, just after the 16-byte interface name.
constexpr uint16_t IFREQ_UNION = offsetof(struct ifreq, ifr_ifru);
static_assert(IFREQ_UNION == 16, "request union follows the interface name");

constexpr options OptArray[] = {
    {"metric", N_ARG, A_ARG_REQ, 0},
    {"mtu", N_ARG, A_ARG_REQ, 0},
    {"txqueuelen", N_ARG, A_ARG_REQ, 0},
    {"dstaddr", N_ARG, A_ARG_REQ | A_HOSTNAME, 0},
    {"netmask", N_ARG, A_ARG_REQ | A_HOSTNAME | A_NETMASK, 0},
    {"broadcast", N_ARG | M_CLR, A_ARG_REQ | A_HOSTNAME | A_SET_AFTER, IFF_BROADCAST},
    {"pointopoint", N_ARG | M_CLR, A_ARG_REQ | A_HOSTNAME | A_SET_AFTER, IFF_POINTOPOINT},
    {"arp", N_CLR | M_SET, 0, IFF_NOARP},
    {"trailers", N_CLR | M_SET, 0, IFF_NOTRAILERS},
    {"promisc", N_SET | M_CLR, 0, IFF_PROMISC},
    {"multicast", N_SET | M_CLR, 0, IFF_MULTICAST},
    {"allmulti", N_SET | M_CLR, 0, IFF_ALLMULTI},
    {"dynamic", N_SET | M_CLR, 0, IFF_DYNAMIC},
    {"up", N_SET, 0, IFF_UP | IFF_RUNNING},
    {"down", N_CLR, 0, IFF_UP},
    // End row: any other word is the interface address.
    {nullptr, 0, A_COLON_CHK | A_SET_AFTER | A_HOSTNAME, IFF_UP | IFF_RUNNING},
};

// Row k belongs to OptArray row k for the seven argument options; the last
// row belongs to the end row.
constexpr arg1opt Arg1Opt[] = {
    {"SIOCSIFMETRIC", SIOCSIFMETRIC, IFREQ_UNION},
    {"SIOCSIFMTU", SIOCSIFMTU, IFREQ_UNION},
    {"SIOCSIFTXQLEN", SIOCSIFTXQLEN, IFREQ_UNION},
    {"SIOCSIFDSTADDR", SIOCSIFDSTADDR, IFREQ_UNION},
    {"SIOCSIFNETMASK", SIOCSIFNETMASK, IFREQ_UNION},
    {"SIOCSIFBRDADDR", SIOCSIFBRDADDR, IFREQ_UNION},
    {"SIOCSIFDSTADDR", SIOCSIFDSTADDR, IFREQ_UNION},
    {"SIOCSIFADDR", SIOCSIFADDR, IFREQ_UNION},
};

constexpr size_t OPT_ROWS = sizeof OptArray / sizeof OptArray[0];
constexpr size_t ARG_ROWS = sizeof Arg1Opt / sizeof Arg1Opt[0];
static_assert(OPT_ROWS == 16 && ARG_ROWS == 8, "15 option words and the end row; 7 argument rows and the address");
static_assert(OptArray[OPT_ROWS - 1].name == nullptr, "the option table ends with its end row");

constexpr bool argument_rows_line_up() {
    for (size_t k = 0; k + 1 < OPT_ROWS; ++k) {
        bool takes_arg = (OptArray[k].flags & (N_ARG | M_ARG)) != 0;
        if (takes_arg != (k < ARG_ROWS - 1)) {
            return false;
        }
    }
    return true;
}
static_assert(argument_rows_line_up(), "the argument options are the first rows of the option table");

// The row whose word equals `word` exactly, or the end row.
size_t find_option(std::string_view word) {
    size_t k = 0;
    while (OptArray[k].name != nullptr && word != OptArray[k].name) {
        ++k;
    }
    return k;
}

// The argument row of option row k.
const arg1opt &argument_row(size_t k) { return Arg1Opt[k < ARG_ROWS - 1 ? k : ARG_ROWS - 1]; }

// "default", dotted text (inet_aton's forms) or a host name; false when none
// of them gives an address.
bool resolve_address(const char *text, struct sockaddr_in *sin) {
    char host[128];
    safe_strncpy(host, text, sizeof host);
    memset(sin, 0, sizeof *sin);
    sin->sin_family = AF_INET;
    sin->sin_port = 0;
    if (strcmp(host, "default") == 0) {
        sin->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (inet_aton(host, &sin->sin_addr) != 0) {
        return true;
    }
    struct hostent *hp = gethostbyname(host);
    if (hp == nullptr || hp->h_addrtype != AF_INET || hp->h_addr_list[0] == nullptr) {
        return false;
    }
    memcpy(&sin->sin_addr, hp->h_addr_list[0], sizeof sin->sin_addr);
    return true;
}

// Reads the flags, sets or clears `selector`, writes them back. 0, or 1 for
// a failed step.
int flag_step(int sockfd, struct ifreq *ifr, uint8_t action, uint16_t selector) {
    if (ioctl(sockfd, SIOCGIFFLAGS, ifr) < 0) {
        log_perror("SIOCGIFFLAGS");
        return 1;
    }
    uint16_t flags = static_cast<uint16_t>(ifr->ifr_flags);
    if ((action & SET_MASK) != 0) {
        flags = static_cast<uint16_t>(flags | selector);
    } else {
        flags = static_cast<uint16_t>(flags & ~selector);
    }
    ifr->ifr_flags = static_cast<short>(flags);
    if (ioctl(sockfd, SIOCSIFFLAGS, ifr) < 0) {
        log_perror("SIOCSIFFLAGS");
        return 1;
    }
    return 0;
}

// An alias name (one holding a ':') that ends in '-' gets its address but
// keeps its flags.
bool alias_keeps_flags(const char *ifname) {
    size_t len = strlen(ifname);
    return len > 0 && strchr(ifname, ':') != nullptr && ifname[len - 1] == '-';
}

} // namespace

int ifconfig_main(int argc, char **argv) {
    if (argc > 0) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argv[0] == nullptr || argv[1] == nullptr) {
        log_fputs(WIFI_LOG_INFO, "ifconfig was not compiled with interface status display support.", stdout);
        return -1;
    }

    UniqueFd sockfd(bb_xsocket(AF_INET, SOCK_DGRAM, 0));
    if (!sockfd.ok()) {
        log_fputs(WIFI_LOG_ERROR, "[ifconfig] bb_xsocket fail!", stdout);
        return -1;
    }

    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    safe_strncpy(ifr.ifr_name, argv[0], IFNAMSIZ);

    int goterr = 0;
    uint8_t did_flags = 0;
    for (char **word = argv + 1; *word != nullptr; ++word) {
        const char *p = *word;
        uint8_t mask = MASK_PLAIN;
        size_t row;
        if (p[0] == '-') {
            mask = MASK_MINUS;
            row = find_option(p + 1);
        } else {
            row = find_option(p);
        }

        const options &op = OptArray[row];
        const char *arg = p; // an address word is its own argument, "-" and all
        if (op.name != nullptr) {
            mask = static_cast<uint8_t>(op.flags & mask);
            if (mask == 0) {
                ++goterr; // a form of the word that the row does not accept
                continue;
            }
            if ((mask & (N_ARG | M_ARG)) == 0) {
                goterr += flag_step(sockfd.get(), &ifr, mask, op.selector);
                continue;
            }
            mask = op.arg_flags;
            if ((mask & A_NETMASK) != 0 && (did_flags & A_NETMASK) != 0) {
                return -1; // a second netmask
            }
            ++word;
            if (*word == nullptr) {
                if ((mask & A_ARG_REQ) != 0) {
                    return -1; // the option's argument is missing
                }
                break;
            }
            arg = *word;
        } else {
            mask = op.arg_flags;
        }

        const arg1opt &a1op = argument_row(row);
        did_flags = static_cast<uint8_t>(did_flags | (mask & A_NETMASK));
        char *dest = reinterpret_cast<char *>(&ifr) + a1op.ifr_offset;
        if ((mask & A_CAST_HOST_COPY) != 0) {
            struct sockaddr_in sin;
            if (!resolve_address(arg, &sin)) {
                ++goterr;
                continue;
            }
            memcpy(dest, &sin, sizeof sin);
        } else {
            uint32_t value = static_cast<uint32_t>(strtoul(arg, nullptr, 0));
            memcpy(dest, &value, sizeof value);
        }

        if (ioctl(sockfd.get(), static_cast<unsigned long>(a1op.selector), &ifr) < 0) {
            log_perror(a1op.name);
            ++goterr;
            continue;
        }
        if ((mask & A_COLON_CHK) != 0 && alias_keeps_flags(ifr.ifr_name)) {
            continue;
        }
        if ((mask & A_SET_AFTER) != 0) {
            goterr += flag_step(sockfd.get(), &ifr, N_SET, op.selector);
        }
    }
    return goterr;
}
