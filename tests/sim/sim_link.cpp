// Association model of the simulated driver.
#include "sim/sim_internal.h"

#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sim {
namespace detail {

bool iface_up(const std::string &ifname) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    ifreq ifr{};
    strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    bool up = real_ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP) != 0;
    close(fd);
    return up;
}

bool hostapd_runs(const std::string &) { return false; }

void forget_link_state() {}

const AccessPoint *link_ap(Iface &w, bool *running) {
    *running = false;
    if (w.forced) {
        *running = true;
        return &w.forced_ap;
    }
    return nullptr;
}

} // namespace detail
} // namespace sim
