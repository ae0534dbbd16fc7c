// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the test suites: shell commands inside the test's own
// namespaces, real interfaces, stand-in programs on PATH, captured output.
#ifndef WIFI_TEST_SUPPORT_H
#define WIFI_TEST_SUPPORT_H

#include "sim/sim_driver.h"
#include "wifi_api.h"

#include <string>
#include <vector>

namespace testsupport {

// Calls an argument-vector entry point (iwconfig_main, ifconfig_main,
// wifictl_main) on `args` (argv[0] included), with the null entry after the
// last word that the command engines need; its result.
int call_main(int (*entry)(int, char **), std::vector<std::string> args);

// A network to join: the record filled through the library's own setters.
T_WIFI_INFO network(const std::string &ssid, int mode, const std::string &pwd);

// Runs a shell command (inside the test's namespaces); its exit status.
int sh(const std::string &cmd);
// Runs a shell command and returns its standard output.
std::string sh_out(const std::string &cmd);

// Creates a real interface of that name in the test's network namespace (a
// tap device, so any name up to 15 characters works); true on success.
bool make_link(const std::string &name);
void remove_link(const std::string &name);

// Puts the stand-in programs (wpa_supplicant, udhcpc, hostapd, dnsmasq,
// ifconfig) first on PATH.
void use_standins();

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &data);

// Path of a file of the captured real-radio fixtures.
std::string fixture(const std::string &name);

// wifi_disconnect's clearing of the ESSID road, which every connect and
// access point start sends first: the ESSID "off" (flags 0), then key slots
// 1 to 4 removed in order (DISABLED, no key, key mode open), with no other
// SET between. The position just past it in `sets` (SET requests in order)
// when it starts at `from`; -1 when the requests there are something else.
int essid_road_clearing_end(const std::vector<sim::Request> &sets, size_t from = 0);
// The SET requests of kind `request` (0: every kind) that follow the
// clearing at the start of the request log; a test failure is recorded when
// the log does not start with it.
std::vector<sim::Request> sets_after_clearing(unsigned long request = 0);

// Captures what the code under test writes to standard output and standard
// error (at descriptor level, so unbuffered writes are caught as well).
class Capture {
public:
    Capture();
    ~Capture();
    // Stops capturing (once) and returns what was written.
    void stop();
    const std::string &out();
    const std::string &err();

private:
    int saved_out_, saved_err_;
    std::string out_path_, err_path_, out_, err_;
    bool stopped_ = false;
};

} // namespace testsupport

#endif
