// SPDX-License-Identifier: GPL-2.0-or-later
// The interface information reader: fills the address, netmask and MAC
// address of a T_IP_INFO from the kernel's view of one interface. It keeps a
// process-wide list of the interfaces it has met (records allocated
// zero-filled, never freed), found through /proc/net/dev or, when that cannot
// be opened, the kernel's interface list.
#include "wifi_api_internal.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

constexpr const char *PATH_PROCNET_DEV = "/proc/net/dev";

// Counters of one /proc/net/dev line.
struct user_net_device_stats {
    unsigned long long rx_packets;
    unsigned long long tx_packets;
    unsigned long long rx_bytes;
    unsigned long long tx_bytes;
    unsigned int rx_errors;
    unsigned int tx_errors;
    unsigned int rx_dropped;
    unsigned int tx_dropped;
    unsigned int rx_multicast;
    unsigned int rx_compressed;
    unsigned int tx_compressed;
    unsigned int collisions;
    unsigned int rx_length_errors;
    unsigned int rx_over_errors;
    unsigned int rx_crc_errors;
    unsigned int rx_frame_errors;
    unsigned int rx_fifo_errors;
    unsigned int rx_missed_errors;
    unsigned int tx_aborted_errors;
    unsigned int tx_carrier_errors;
    unsigned int tx_fifo_errors;
    unsigned int tx_heartbeat_errors;
    unsigned int tx_window_errors;
};

struct interface {
    struct interface *next, *prev;
    char name[IFNAMSIZ];
    short type;
    short flags;
    int metric;
    int mtu;
    int tx_queue_len;
    struct ifmap map;
    struct sockaddr addr;
    struct sockaddr dstaddr;
    struct sockaddr broadaddr;
    struct sockaddr netmask;
    int has_ip;
    char hwaddr[32];
    int statistics_valid;
    struct user_net_device_stats stats;
};

struct aftype {
    const char *name;
    const char *title;
    int af;
    int alen;
    int fd; // socket of the current call, -1 between calls
};

struct hwtype {
    const char *name;
    const char *title;
    int type;
    int alen;
    bool reports_mac;
};

// The list, ascending by nstrcmp on the names; a name occurs once.
struct interface *int_list = nullptr;
struct interface *int_last = nullptr;

// The socket of the current call.
int skfd = -1;

aftype aftypes[] = {
    {"inet", "DARPA Internet", AF_INET, 4, -1},
    {"unspec", "UNSPEC", AF_UNSPEC, 0, -1},
};

constexpr hwtype hwtypes[] = {
    {"loop", "Local Loopback", ARPHRD_LOOPBACK, 0, false},
    {"ether", "Ethernet", ARPHRD_ETHER, 6, true},
    {"ppp", "Point-to-Point Protocol", ARPHRD_PPP, 0, false},
    {"unspec", "UNSPEC", -1, 0, true},
};
static_assert(hwtypes[sizeof hwtypes / sizeof hwtypes[0] - 1].type == -1, "the last row is the unspecified type");

constexpr const char *if_port_text[] = {
    "unknown", "10base2", "10baseT", "AUI", "100baseT", "100baseTX", "100baseFX",
};
constexpr size_t PORT_NAMES = sizeof if_port_text / sizeof if_port_text[0];

// Opens a datagram socket for every address family of the table but the
// unspecified one; the first one opened, or -1.
int sockets_open(int /*family*/) {
    int sfd = -1;
    int saved = 0;
    for (aftype &af : aftypes) {
        if (af.af == AF_UNSPEC) {
            continue;
        }
        af.fd = socket(af.af, SOCK_DGRAM, 0);
        if (af.fd < 0) {
            saved = errno;
        } else if (sfd < 0) {
            sfd = af.fd;
        }
    }
    if (sfd < 0) {
        log_fputs(WIFI_LOG_INFO, "No usable address families found.", stdout);
        errno = saved;
    }
    return sfd;
}

void sockets_close() {
    for (aftype &af : aftypes) {
        if (af.fd >= 0) {
            close(af.fd);
            af.fd = -1;
        }
    }
}

int get_socket_for_af(int af) {
    for (const aftype &row : aftypes) {
        if (row.af == af) {
            return row.fd;
        }
    }
    return -1;
}

// Compares names so that embedded numbers order by value: eth2 < eth10,
// wlan0 < wlan00; numbers equal in value but not in text (a01, a1) compare
// as -1 whichever comes first.
int nstrcmp(const char *a, const char *b) {
    const char *a_ptr = a;
    const char *b_ptr = b;
    auto digit = [](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; };
    while (*a == *b) {
        if (*a == '\0') {
            return 0;
        }
        if (!digit(*a) && digit(a[1])) {
            a_ptr = a + 1;
            b_ptr = b + 1;
        }
        ++a;
        ++b;
    }
    if (digit(*a) && digit(*b)) {
        // Interface names are short; strtoull keeps even a long run of
        // digits defined.
        return strtoull(a_ptr, nullptr, 10) > strtoull(b_ptr, nullptr, 10) ? 1 : -1;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// The record of `name` (cut to 15 characters, as every record's name is),
// inserted after the last record that sorts before it when it is new; null
// only when it cannot be allocated.
struct interface *add_interface(const char *name) {
    char cut[IFNAMSIZ];
    safe_strncpy(cut, name, sizeof cut);

    // nstrcmp orders names whose numbers are equal in value but not in text
    // (a01, a1) as "less" both ways, so the ordered walk below can pass an
    // existing record by: look for the name itself first, so that it never
    // gets a second record.
    for (struct interface *p = int_list; p != nullptr; p = p->next) {
        if (strcmp(p->name, cut) == 0) {
            return p;
        }
    }

    struct interface *ife = int_last;
    for (; ife != nullptr; ife = ife->prev) {
        if (nstrcmp(ife->name, cut) < 0) {
            break;
        }
    }

    auto *new_ife = static_cast<struct interface *>(calloc(1, sizeof(struct interface)));
    if (new_ife == nullptr) {
        log_puts(WIFI_LOG_ERROR, "memory exhausted");
        return nullptr;
    }
    safe_strncpy(new_ife->name, cut, IFNAMSIZ);

    struct interface **nextp = (ife != nullptr) ? &ife->next : &int_list;
    new_ife->prev = ife;
    new_ife->next = *nextp;
    if (new_ife->next != nullptr) {
        new_ife->next->prev = new_ife;
    } else {
        int_last = new_ife;
    }
    *nextp = new_ife;
    return new_ife;
}

// The interface name at the start of a /proc/net/dev line and the text after
// its colon; an unusable name leaves `name` empty and gives the line from its
// second character.
char *get_name(char *name, char *p) {
    char *line = p;
    while (isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    char *start = p;
    while (*p != '\0' && *p != ':' && !isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    size_t len = static_cast<size_t>(p - start);
    if (*p == ':' && len < IFNAMSIZ) {
        memcpy(name, start, len);
        name[len] = '\0';
        return p + 1;
    }
    name[0] = '\0';
    return line[0] != '\0' ? line + 1 : line;
}

// Which /proc/net/dev columns there are: 2 with the compressed and multicast
// columns, 1 with byte counts, 0 without.
int procnetdev_version(const char *buf) {
    if (strstr(buf, "compressed") != nullptr) {
        return 2;
    }
    if (strstr(buf, "bytes") != nullptr) {
        return 1;
    }
    return 0;
}

void get_dev_fields(const char *bp, struct interface *ife, int procnetdev_vsn) {
    user_net_device_stats &s = ife->stats;
    memset(&s, 0, sizeof s);
    int skipped = 0; // the columns a layout lacks
    switch (procnetdev_vsn) {
    case 2:
        sscanf(bp, "%llu%llu%u%u%u%u%u%u%llu%llu%u%u%u%u%u%u", &s.rx_bytes, &s.rx_packets, &s.rx_errors,
               &s.rx_dropped, &s.rx_fifo_errors, &s.rx_frame_errors, &s.rx_compressed, &s.rx_multicast,
               &s.tx_bytes, &s.tx_packets, &s.tx_errors, &s.tx_dropped, &s.tx_fifo_errors, &s.collisions,
               &s.tx_carrier_errors, &s.tx_compressed);
        break;
    case 1:
        sscanf(bp, "%llu%llu%u%u%u%u%n%n%llu%llu%u%u%u%u%u", &s.rx_bytes, &s.rx_packets, &s.rx_errors,
               &s.rx_dropped, &s.rx_fifo_errors, &s.rx_frame_errors, &skipped, &skipped, &s.tx_bytes,
               &s.tx_packets, &s.tx_errors, &s.tx_dropped, &s.tx_fifo_errors, &s.collisions,
               &s.tx_carrier_errors);
        break;
    default:
        sscanf(bp, "%n%llu%u%u%u%u%n%n%n%llu%u%u%u%u%u", &skipped, &s.rx_packets, &s.rx_errors, &s.rx_dropped,
               &s.rx_fifo_errors, &s.rx_frame_errors, &skipped, &skipped, &skipped, &s.tx_packets,
               &s.tx_errors, &s.tx_dropped, &s.tx_fifo_errors, &s.collisions, &s.tx_carrier_errors);
        s.rx_bytes = 0;
        s.tx_bytes = 0;
        break;
    }
    if (procnetdev_vsn < 2) {
        s.rx_multicast = 0;
        s.rx_compressed = 0;
        s.tx_compressed = 0;
    }
}

// Fallback enumeration: the kernel's list of interfaces (those with an IPv4
// address).
int if_readconf() {
    int fd = get_socket_for_af(AF_INET);
    HeapBuf buf;
    struct ifconf ifc;
    int numreqs = 30;
    for (;;) {
        size_t len = sizeof(struct ifreq) * static_cast<size_t>(numreqs);
        if (!buf.resize(len)) {
            log_puts(WIFI_LOG_ERROR, "memory exhausted");
            return -1;
        }
        ifc.ifc_len = static_cast<int>(len);
        ifc.ifc_buf = static_cast<char *>(buf.get());
        if (ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
            log_perror("SIOCGIFCONF");
            return -1;
        }
        if (ifc.ifc_len == static_cast<int>(len)) {
            numreqs += 10; // the buffer may have been too small
            continue;
        }
        break;
    }
    const struct ifreq *ifr = ifc.ifc_req;
    for (int n = 0; n + static_cast<int>(sizeof(struct ifreq)) <= ifc.ifc_len; n += sizeof(struct ifreq)) {
        add_interface(ifr->ifr_name);
        ++ifr;
    }
    return 0;
}

// Records every interface of /proc/net/dev up to and including `target`,
// with its counters.
int if_readlist_proc(const char *target) {
    UniqueFile fh(fopen(PATH_PROCNET_DEV, "r"));
    if (!fh.ok()) {
        log_printf(WIFI_LOG_ERROR, stdout, "Warning: cannot open %s. Limited output.", PATH_PROCNET_DEV);
        return if_readconf();
    }

    char buf[512];
    int procnetdev_vsn = 0;
    if (fgets(buf, sizeof buf, fh.get()) != nullptr && fgets(buf, sizeof buf, fh.get()) != nullptr) {
        procnetdev_vsn = procnetdev_version(buf);
        while (fgets(buf, sizeof buf, fh.get()) != nullptr) {
            char name[IFNAMSIZ];
            char *s = get_name(name, buf);
            struct interface *ife = add_interface(name);
            if (ife == nullptr) {
                break;
            }
            get_dev_fields(s, ife, procnetdev_vsn);
            ife->statistics_valid = 1;
            if (target != nullptr && strcmp(target, name) == 0) {
                break;
            }
        }
    }
    if (ferror(fh.get())) {
        log_perror(PATH_PROCNET_DEV);
        return -1;
    }
    return 0;
}

struct interface *lookup_interface(const char *name) {
    if (if_readlist_proc(name) < 0) {
        return nullptr;
    }
    return add_interface(name);
}

// One interface request with the record's name; the request record is
// cleared first.
bool if_request(int fd, const struct interface *ife, unsigned long req, struct ifreq *ifr) {
    memset(ifr, 0, sizeof *ifr);
    safe_strncpy(ifr->ifr_name, ife->name, IFNAMSIZ);
    return ioctl(fd, req, ifr) >= 0;
}

int if_fetch(struct interface *ife) {
    struct ifreq ifr;
    if (!if_request(skfd, ife, SIOCGIFFLAGS, &ifr)) {
        return -1;
    }
    ife->flags = ifr.ifr_flags;

    if (if_request(skfd, ife, SIOCGIFHWADDR, &ifr)) {
        memcpy(ife->hwaddr, ifr.ifr_hwaddr.sa_data, 8);
    } else {
        memset(ife->hwaddr, 0, sizeof ife->hwaddr);
    }
    ife->type = static_cast<short>(ifr.ifr_hwaddr.sa_family);

    ife->metric = if_request(skfd, ife, SIOCGIFMETRIC, &ifr) ? ifr.ifr_metric : 0;
    ife->mtu = if_request(skfd, ife, SIOCGIFMTU, &ifr) ? ifr.ifr_mtu : 0;
    if (if_request(skfd, ife, SIOCGIFMAP, &ifr)) {
        ife->map = ifr.ifr_map;
    } else {
        memset(&ife->map, 0, sizeof ife->map);
    }
    ife->tx_queue_len = if_request(skfd, ife, SIOCGIFTXQLEN, &ifr) ? ifr.ifr_qlen : -1;

    int fd = get_socket_for_af(AF_INET);
    if (fd < 0) {
        return 0;
    }
    memset(&ifr, 0, sizeof ifr);
    safe_strncpy(ifr.ifr_name, ife->name, IFNAMSIZ);
    ifr.ifr_addr.sa_family = AF_INET;
    if (ioctl(fd, SIOCGIFADDR, &ifr) < 0) {
        ife->has_ip = 0;
        memset(&ife->addr, 0, sizeof ife->addr);
        memset(&ife->dstaddr, 0, sizeof ife->dstaddr);
        memset(&ife->broadaddr, 0, sizeof ife->broadaddr);
        memset(&ife->netmask, 0, sizeof ife->netmask);
        return 0;
    }
    ife->has_ip = 1;
    ife->addr = ifr.ifr_addr;

    struct {
        unsigned long req;
        struct sockaddr *dst;
    } const more[] = {
        {SIOCGIFDSTADDR, &ife->dstaddr},
        {SIOCGIFBRDADDR, &ife->broadaddr},
        {SIOCGIFNETMASK, &ife->netmask},
    };
    for (const auto &m : more) {
        if (if_request(fd, ife, m.req, &ifr)) {
            *m.dst = ifr.ifr_addr;
        } else {
            memset(m.dst, 0, sizeof *m.dst);
        }
    }
    return 0;
}

int do_if_fetch(struct interface *ife) {
    if (if_fetch(ife) < 0) {
        const char *errmsg = (errno == ENODEV) ? "Device not found" : strerror(errno);
        log_printf(WIFI_LOG_ERROR, stdout, "%s: error fetching interface information: %s\n", ife->name, errmsg);
        return -1;
    }
    return 0;
}

const hwtype *get_hwntype(int type) {
    for (const hwtype &hw : hwtypes) {
        if (hw.type == type) {
            return &hw;
        }
    }
    return &hwtypes[sizeof hwtypes / sizeof hwtypes[0] - 1]; // unspec: a type not in the table
}

// Dotted text of an IPv4 socket address into buff (16 bytes): empty for an
// unset family, "*" for 0.0.0.0.
void do_inet_sprint(const struct sockaddr *sap, char *buff) {
    if (sap->sa_family == 0 || sap->sa_family == 0xFFFF) {
        buff[0] = '\0';
        return;
    }
    struct sockaddr_in sin;
    memcpy(&sin, sap, sizeof sin);
    if (sin.sin_addr.s_addr == htonl(INADDR_ANY)) {
        safe_strncpy(buff, "*", 16);
        return;
    }
    safe_strncpy(buff, inet_ntoa(sin.sin_addr), 16);
}

void ife_print(struct interface *ptr, T_IP_INFO *ifcfg) {
    const hwtype *hw = get_hwntype(ptr->type);
    if (hw->reports_mac) {
        memcpy(ifcfg->mac_addr, ptr->hwaddr, 6);
    }

    if ((ptr->flags & IFF_PORTSEL) != 0) {
        size_t port = ptr->map.port;
        log_printf(WIFI_LOG_INFO, stdout, "Media:%s", if_port_text[port < PORT_NAMES ? port : 0]);
        if ((ptr->flags & IFF_AUTOMEDIA) != 0) {
            log_fputs(WIFI_LOG_INFO, "(auto)", stdout);
        }
    }

    if (ptr->has_ip == 1) {
        char text[16];
        memset(text, 0, sizeof text);
        do_inet_sprint(&ptr->addr, text);
        IP_Addr_strtoint(text, &ifcfg->ip_addr);

        memset(text, 0, sizeof text);
        do_inet_sprint(&ptr->netmask, text);
        IP_Addr_strtoint(text, &ifcfg->netmask);
    }
}

int if_print(const char *ifname, T_IP_INFO *ifcfg) {
    if (ifname == nullptr) {
        return -1;
    }
    struct interface *ife = lookup_interface(ifname);
    if (ife == nullptr) {
        return -1;
    }
    if (do_if_fetch(ife) < 0) {
        return -1;
    }
    ife_print(ife, ifcfg);
    return 0;
}

} // namespace

int display_interfaces(const char *ifname, T_IP_INFO *ifcfg) {
    if (ifcfg == nullptr) {
        return -1;
    }
    skfd = sockets_open(0);
    if (skfd < 0) {
        log_perror("socket");
        return -1;
    }
    int result = if_print(ifname, ifcfg);
    sockets_close();
    skfd = -1;
    return result;
}
