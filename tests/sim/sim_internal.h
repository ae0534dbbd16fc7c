// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the simulated driver's own sources (not for tests).
#ifndef WIFI_TEST_SIM_INTERNAL_H
#define WIFI_TEST_SIM_INTERNAL_H

#include "sim/sim_driver.h"

#include <list>
#include <string>

namespace sim {
namespace detail {

// The declared interfaces, in declaration order (a list: references stay valid).
std::list<Iface> &ifaces();
// Looks an interface up by a bounded, possibly unterminated name without
// allocating (safe on the pass-through path).
Iface *lookup(const char *name, size_t max);

// Calls libc's ioctl (or the system call when it cannot be found).
int real_ioctl(int fd, unsigned long request, void *arg);

double now();

// Association model (sim_link.cpp).
const AccessPoint *link_ap(Iface &w, bool *running);
// A hostapd whose configuration names `interface=<ifname>` has come up: it
// catches SIGTERM and has run for at least `up_delay` seconds.
bool hostapd_runs(const std::string &ifname, double up_delay);
bool iface_up(const std::string &ifname);
void forget_link_state();
// The interface was brought up through SIOCSIFFLAGS: a joined ESSID
// reconnects, after the delay.
void interface_came_up(Iface &w);
// The interface is about to be taken down through SIOCSIFFLAGS: an ESSID
// whose connection this ends is forgotten, as cfg80211 does.
void interface_going_down(Iface &w);

// Scan requests (sim_scan.cpp): errno or 0.
int scan_trigger(Iface &w, struct iwreq *wrq);
int scan_read(Iface &w, struct iwreq *wrq);

// Fixture replay state (sim_fixtures.cpp).
void load_default_range(Iface &w);

// /proc/net/wireless override set by set_proc_wireless (empty: generated).
std::string &proc_override();
int &kernel_we_version();

} // namespace detail
} // namespace sim

#endif
