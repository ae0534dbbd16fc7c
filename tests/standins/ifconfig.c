/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for the system's ifconfig in the tests: records its arguments
 * and, for "ifconfig IFACE ADDRESS", gives the interface that IPv4 address
 * (SIOCSIFADDR), so a test can read it back from the kernel. Exits 0 when
 * the address was set (or none was asked for), 1 otherwise.
 *
 * STANDIN_IFCONFIG_MODE (standin_record.h), after the arguments are
 * recorded: fail (no such device, status 1), silent (stays), flood (then as
 * usual), ignoreterm (ignores SIGTERM and stays), closeout (closes its
 * output and stays). */
#include "standin_record.h"

#include <arpa/inet.h>
#include <signal.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

int main(int argc, char **argv) {
    standin_init(argv);
    standin_record_args("STANDIN_IFCONFIG_ARGS", "/tmp/standin-ifconfig.args", argc, argv);
    standin_event("start");
    const char *mode = "STANDIN_IFCONFIG_MODE";
    if (standin_mode_is(mode, "fail")) {
        fprintf(stderr, "SIOCSIFADDR: No such device\n");
        return 1;
    }
    if (standin_mode_is(mode, "ignoreterm")) {
        signal(SIGTERM, SIG_IGN);
        standin_stay();
    }
    standin_common_modes(mode);
    if (argc < 3) {
        return 0;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    if (strlen(argv[1]) >= sizeof ifr.ifr_name) {
        return 1;
    }
    strcpy(ifr.ifr_name, argv[1]);
    struct sockaddr_in *sin = (struct sockaddr_in *)&ifr.ifr_addr;
    sin->sin_family = AF_INET;
    if (inet_pton(AF_INET, argv[2], &sin->sin_addr) != 1) {
        return 1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return 1;
    }
    int rc = ioctl(fd, SIOCSIFADDR, &ifr);
    close(fd);
    return rc == 0 ? 0 : 1;
}
