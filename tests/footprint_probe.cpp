// SPDX-License-Identifier: GPL-2.0-or-later
// Resident memory of a process that uses the library: VmRSS and VmHWM from
// /proc/self/status, and the resident part of the library's own mappings
// from /proc/self/smaps, at start, after wifi_api_init() and after scans on
// the simulated driver (the captured real scan, then a full list of 63
// access points). A measuring program, not a test: it prints figures and
// asserts none of them. Run it as root in namespaces of its own:
//   tests/run_isolated.sh BUILD/tests/footprint_probe
#include "sim/sim_driver.h"
#include "support/support.h"
#include "wifi_api.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

long status_kb(const std::string &status, const char *key) {
    size_t at = status.find(key);
    return at == std::string::npos ? -1 : strtol(status.c_str() + at + strlen(key), nullptr, 10);
}

// Rss of every mapping of the library's file, in kB.
long library_rss_kb() {
    FILE *f = fopen("/proc/self/smaps", "r");
    if (f == nullptr) {
        return -1;
    }
    char line[512];
    bool ours = false;
    long kb = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strchr(line, '-') != nullptr && strchr(line, ':') != nullptr && line[0] != ' ' &&
            strncmp(line, "Rss:", 4) != 0 && strchr(line, '/') != nullptr) {
            ours = strstr(line, "libwifi_api.so") != nullptr;
        } else if (ours && strncmp(line, "Rss:", 4) == 0) {
            kb += strtol(line + 4, nullptr, 10);
        }
    }
    fclose(f);
    return kb;
}

void report(const char *when) {
    std::string status = testsupport::read_file("/proc/self/status");
    printf("%-34s VmRSS %6ld kB  VmHWM %6ld kB  libwifi_api.so resident %4ld kB\n", when,
           status_kb(status, "VmRSS:"), status_kb(status, "VmHWM:"), library_rss_kb());
}

} // namespace

int main() {
    report("start");
    sim::reset();
    sim::Iface &w = sim::add("wlan0");
    testsupport::sh("ip link set wlan0 up");

    // The library's own lines go to a file: only the figures are printed.
    testsupport::Capture cap;
    int init = wifi_api_init();
    cap.stop();
    if (init != 0) {
        fprintf(stderr, "footprint_probe: wifi_api_init failed:\n%s", cap.out().c_str());
        return 1;
    }
    report("after wifi_api_init");

    T_WIFI_INFO *list = nullptr;
    int n = 0;
    sim::load_scan_fixture("wlan0", "unassociated");
    testsupport::Capture cap2;
    int rc = wifi_scan(&list, &n);
    cap2.stop();
    if (rc != 0) {
        fprintf(stderr, "footprint_probe: wifi_scan failed:\n%s%s", cap2.out().c_str(), cap2.err().c_str());
        return 1;
    }
    char when[64];
    snprintf(when, sizeof when, "after a scan (%d access points)", n);
    report(when);

    w.scan.raw.clear();
    w.aps.clear();
    for (int i = 0; i < 63; i++) {
        sim::AccessPoint ap;
        char b[18];
        snprintf(b, sizeof b, "02:00:00:00:%02x:%02x", i / 256, i % 256);
        ap.bssid = b;
        ap.essid = "probe-" + std::to_string(i);
        ap.channel = 1 + i % 11;
        ap.security = i % 2 ? sim::Security::Wpa2Psk : sim::Security::Open;
        w.aps.push_back(ap);
    }
    testsupport::Capture cap3;
    rc = wifi_scan(&list, &n);
    cap3.stop();
    if (rc != 0) {
        fprintf(stderr, "footprint_probe: wifi_scan failed:\n%s%s", cap3.out().c_str(), cap3.err().c_str());
        return 1;
    }
    snprintf(when, sizeof when, "after a scan (%d access points)", n);
    report(when);
    sim::reset();
    return 0;
}
