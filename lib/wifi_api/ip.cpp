// SPDX-License-Identifier: GPL-2.0-or-later
// IP configuration: the DHCP client (udhcpc, read through a pipe) and the
// query of an interface's address, netmask, MAC address, default gateway and
// DNS servers.
#include "wifi_api_internal.h"

#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr const char *PATH_ROUTE = "/proc/net/route";
constexpr const char *PATH_RESOLV = "/etc/resolv.conf";

// ---- DHCP client ------------------------------------------------------------

// udhcpc's retry count, "-t"; the tenth discover ends the wait.
constexpr int DHCP_DISCOVER_COUNT = 10;

// The whole call's bound: a client that has not printed its lease, its
// tenth discover or the end of its output by then is stopped.
constexpr int kDhcpClientWaitMs = 60000;

// The client's command line and environment, made before the client is
// started, so that the child (which borrows the caller's memory until exec)
// only execs.
char s_udhcpc_count[8];
char s_udhcpc_ifname[17];
const char *s_udhcpc_argv[10];
char *const *s_udhcpc_envp;

// The client the library last started, on either road (-1: none).
pid_t s_own_client = -1;

// Start routine of the client, run in fork_redirect's child with the pipe
// as standard output. The client writes its own messages (the discovers
// among them) to standard error, so standard error joins the pipe too. The
// client keeps running after the call has stopped reading (it retries when
// no server answers): with SIGPIPE ignored its later messages fail quietly
// instead of killing it. Returns only when the program cannot be started.
void exec_udhcpc() {
    signal(SIGPIPE, SIG_IGN);
    dup2(1, 2);
    execvpe("udhcpc", const_cast<char *const *>(s_udhcpc_argv), s_udhcpc_envp);
}

// Reads the client's output line by line straight from the descriptor, so
// that a read interrupted by a signal (the SIGCHLD of an ended process) is
// simply repeated and no byte already received is lost, and waits for it no
// longer than a deadline on the monotonic clock. Like fgets, a line is at
// most 255 characters; a longer one comes in pieces.
class LineReader {
public:
    enum Result { Line, End, Late };

    LineReader(int fd, long long deadline_us) : fd_(fd), deadline_(deadline_us) {}

    // The next line, NUL-terminated, in line; End at the end of the output
    // or on a read error other than an interruption; Late when nothing more
    // came before the deadline.
    Result next(char (&line)[256]) {
        for (;;) {
            size_t take = 0;
            if (const void *nl = memchr(pending_, '\n', have_)) {
                take = static_cast<size_t>(static_cast<const char *>(nl) - pending_) + 1;
            } else if (have_ == sizeof line - 1 || (eof_ && have_ > 0)) {
                take = have_;
            }
            if (take > 0) {
                memcpy(line, pending_, take);
                line[take] = '\0';
                memmove(pending_, pending_ + take, have_ - take);
                have_ -= take;
                return Line;
            }
            if (eof_) {
                return End;
            }
            const long long left = deadline_ - monotonic_us();
            if (left <= 0) {
                return Late;
            }
            struct pollfd pfd = {fd_, POLLIN, 0};
            // Rounded up, so that the wait does not end just short of it.
            int r = poll(&pfd, 1, static_cast<int>((left + 999) / 1000));
            if (r <= 0) {
                if (r < 0 && errno != EINTR) {
                    eof_ = true;
                }
                continue;
            }
            ssize_t n = read(fd_, pending_ + have_, sizeof line - 1 - have_);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                eof_ = true;
                continue;
            }
            have_ += static_cast<size_t>(n);
        }
    }

private:
    int fd_;
    long long deadline_;
    char pending_[255];
    size_t have_ = 0;
    bool eof_ = false;
};

bool is_discover(const char *line) {
    // Builds of the client word it differently.
    return strstr(line, "udhcpc: broadcasting discover") != nullptr || strstr(line, "Sending discover...") != nullptr;
}

// ---- address, gateway and DNS query ----------------------------------------

// The gateway of the interface's default route in the kernel's routing
// table; writes only ifcfg->gateway. -1 when the table cannot be opened.
int get_gateway(const char *ifname, T_IP_INFO *ifcfg) {
    UniqueFile fp(fopen(PATH_ROUTE, "r"));
    if (!fp.ok()) {
        log_printf(WIFI_LOG_ERROR, stdout, "[WiFi]Error: cannot open %s", PATH_ROUTE);
        return -1;
    }
    const size_t len = strlen(ifname);
    char buf[512];
    char gateway[9] = {0}; // the gateway column: eight hexadecimal digits
    if (fgets(buf, sizeof buf, fp.get()) == nullptr) {
        return 0; // no header, no routes
    }
    while (fgets(buf, sizeof buf, fp.get()) != nullptr) {
        // "<ifname>\t00000000" begins a default route of this interface.
        if (strncmp(buf, ifname, len) != 0 || buf[len] != '\t' || strncmp(buf + len + 1, "00000000", 8) != 0) {
            continue;
        }
        const char *p = buf + len + 9;
        if (*p == '\t') {
            memset(gateway, 0, sizeof gateway);
            strncpy(gateway, p + 1, 8);
        }
        // The column is the address's 32-bit word as a little-endian kernel
        // prints it: its last pair is the first dotted number.
        char gateway_str[16];
        int part[4];
        for (int k = 0; k < 4; ++k) {
            char numstr[3] = {0, 0, 0};
            const int pos = 6 - 2 * k;
            numstr[0] = gateway[pos];
            numstr[1] = numstr[0] != '\0' ? gateway[pos + 1] : '\0';
            part[k] = static_cast<int>(strtol(numstr, nullptr, 16));
        }
        snprintf(gateway_str, sizeof gateway_str, "%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
        IP_Addr_strtoint(gateway_str, &ifcfg->gateway);
    }
    return 0;
}

// Up to two name servers of /etc/resolv.conf; writes only primaryDNS and
// backupDNS. The address is the first word after "nameserver" and its
// blanks, ending at white space (a carriage return too), '#', ';' or the end
// of the line; a word that is not a dotted IPv4 address uses no slot. -1
// when the file cannot be opened.
int get_dns(T_IP_INFO *ifcfg) {
    int dnsNum = 1;
    UniqueFile fp(fopen(PATH_RESOLV, "r"));
    if (!fp.ok()) {
        log_printf(WIFI_LOG_ERROR, stdout, "[WiFi] Error: cannot open %s", PATH_RESOLV);
        return -1;
    }
    char buf[512];
    while (dnsNum <= 2 && fgets(buf, sizeof buf, fp.get()) != nullptr) {
        if (strncmp(buf, "nameserver", 10) != 0) {
            continue;
        }
        const char *p = buf + 10;
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        size_t n = 0;
        while (p[n] != '\0' && p[n] != '#' && p[n] != ';' && !isspace(static_cast<unsigned char>(p[n]))) {
            ++n;
        }
        char dns_str[16];
        if (n == 0 || n >= sizeof dns_str) {
            continue;
        }
        memset(dns_str, 0, sizeof dns_str);
        memcpy(dns_str, p, n);
        unsigned int addr = 0;
        if (IP_Addr_strtoint(dns_str, &addr) != 0) {
            continue;
        }
        if (dnsNum == 1) {
            ifcfg->primaryDNS = addr;
        } else {
            ifcfg->backupDNS = addr;
        }
        ++dnsNum;
    }
    return 0;
}

} // namespace

int dhcp_client_wait_ms = kDhcpClientWaitMs;

void (*dhcp_own_client_stopped)() = nullptr;

int dhcp_client_stop_own() {
    if (s_own_client <= 0) {
        return 0;
    }
    int r = stop_given_up(s_own_client, Daemon::DhcpClient);
    // The blocking road's client forks to the background after its lease
    // (udhcpc without -f): the process that goes on has the same command
    // line.
    if (s_udhcpc_argv[5] == nullptr && stop_command(Daemon::DhcpClient, s_udhcpc_argv) != 0) {
        r = -1;
    }
    s_own_client = -1;
    if (dhcp_own_client_stopped != nullptr) {
        void (*stopped)() = dhcp_own_client_stopped;
        dhcp_own_client_stopped = nullptr;
        stopped();
    }
    return r;
}

FILE *dhcp_client_spawn(const char *script, const char *extra_env, pid_t *pid) {
    *pid = -1;
    // One client: the one an earlier start left goes first.
    (void)dhcp_client_stop_own();

    snprintf(s_udhcpc_count, sizeof s_udhcpc_count, "%d", DHCP_DISCOVER_COUNT);
    IfName ifn;
    memcpy(s_udhcpc_ifname, ifn.name, sizeof s_udhcpc_ifname);
    size_t n = 0;
    s_udhcpc_argv[n++] = "udhcpc";
    s_udhcpc_argv[n++] = "-i";
    s_udhcpc_argv[n++] = s_udhcpc_ifname;
    s_udhcpc_argv[n++] = "-t";
    s_udhcpc_argv[n++] = s_udhcpc_count;
    if (script != nullptr) {
        s_udhcpc_argv[n++] = "-f";
        s_udhcpc_argv[n++] = "-s";
        s_udhcpc_argv[n++] = script;
    }
    s_udhcpc_argv[n] = nullptr;

    // The caller's environment, with extra_env added.
    char **env = nullptr;
    if (extra_env != nullptr) {
        size_t count = 0;
        while (environ[count] != nullptr) {
            count++;
        }
        env = static_cast<char **>(malloc((count + 2) * sizeof *env));
        if (env == nullptr) {
            return nullptr;
        }
        memcpy(env, environ, count * sizeof *env);
        env[count] = const_cast<char *>(extra_env);
        env[count + 1] = nullptr;
    }
    s_udhcpc_envp = env != nullptr ? env : environ;
    FILE *out = fork_redirect_pid(exec_udhcpc, pid);
    s_udhcpc_envp = nullptr;
    free(env);
    if (out != nullptr) {
        s_own_client = *pid;
    }
    return out;
}

int get_ip_info(const char *ifname, T_IP_INFO *ip) {
    if (ip == nullptr) {
        return -1;
    }
    memset(ip, 0, sizeof *ip);
    if (display_interfaces(ifname, ip) != 0) {
        memset(ip, 0, sizeof *ip);
        return -1;
    }
    get_gateway(ifname, ip);
    get_dns(ip);
    return 0;
}

int wifi_get_ip_info(T_IP_INFO *ip) { return get_ip_info(g_wifi_dev, ip); }

int get_ip_addr(const char *ifname, unsigned int *p_ip_addr) {
    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);
    int ret = display_interfaces(ifname, &ip);
    if (p_ip_addr != nullptr) {
        *p_ip_addr = ip.ip_addr;
    }
    return ret;
}

void print_ip_info(const T_IP_INFO *ip) {
    if (ip == nullptr) {
        return;
    }
    // One conversion per line: the text lives in one static buffer.
    log_printf(WIFI_LOG_INFO, stdout, "ip_addr = %s\n", ipaddr_to_string(ip->ip_addr));
    log_printf(WIFI_LOG_INFO, stdout, "netmask = %s\n", ipaddr_to_string(ip->netmask));
    log_printf(WIFI_LOG_INFO, stdout, "gateway = %s\n", ipaddr_to_string(ip->gateway));
    log_printf(WIFI_LOG_INFO, stdout, "primaryDNS = %s\n", ipaddr_to_string(ip->primaryDNS));
    log_printf(WIFI_LOG_INFO, stdout, "backupDNS = %s\n", ipaddr_to_string(ip->backupDNS));
    const auto *m = reinterpret_cast<const unsigned char *>(ip->mac_addr);
    log_printf(WIFI_LOG_INFO, stdout, "mac_addr = %02X:%02X:%02X:%02X:%02X:%02X\n", m[0], m[1], m[2], m[3], m[4], m[5]);
}

int wifi_dhcp_client_start(T_IP_INFO *ip) {
    if (ip == nullptr) {
        return -1;
    }
    pid_t client = -1;
    UniqueFile out(dhcp_client_spawn(nullptr, nullptr, &client));
    if (!out.ok()) {
        return -1;
    }
    const long long deadline = monotonic_us() + dhcp_client_wait_ms * 1000LL;
    int ret = -1;

    LineReader reader(fileno(out.get()), deadline);
    char buf[256];
    int i = 0;
    LineReader::Result got;
    while ((got = reader.next(buf)) == LineReader::Line) {
        if (strstr(buf, "dhcp_done_indicate") != nullptr) {
            ret = 0;
            break;
        }
        if (strstr(buf, "fork_redirect_error_indicate") != nullptr) {
            log_puts(WIFI_LOG_ERROR, "[WiFi]Error: udhcpc error");
            break;
        }
        if (is_discover(buf) && ++i >= DHCP_DISCOVER_COUNT) {
            break;
        }
    }
    out.reset();

    if (got == LineReader::Late) {
        // Neither a lease nor the tenth discover in time: the client this
        // call started goes.
        log_printf(WIFI_LOG_ERROR, stdout, "[WiFi]Error: udhcpc gave no lease within %d s; stopped\n", dhcp_client_wait_ms / 1000);
        (void)dhcp_client_stop_own();
        return -1;
    }
    if (ret == 0) {
        wifi_get_ip_info(ip);
    }
    return ret;
}
