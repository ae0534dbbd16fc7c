// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the interface configuration command ifconfig_main on
// arbitrary argument vectors, on real interfaces of the target's own network
// namespace (a simulated wireless wlan0, a wired eth0 and the loopback;
// engine_argv.h: run it through tests/run_isolated.sh). Addresses, masks,
// MTU, metric, queue length and flag words go to the kernel as they are;
// host names are looked up in /etc/hosts only.
//
// Checks: the result is -1 (refused) or the number of failed steps, at most
// one per word after the interface name; the words are left as they were;
// no descriptor stays open.
#include "engine_argv.h"
#include "wifi_api_internal.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzargv::setup_scene();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int free_fd = fuzzargv::reset_scene();
    fuzzargv::Argv a(data, size);
    int rc = ifconfig_main(a.argc, a.argv);
    fflush(nullptr);

    a.check();
    fuzzargv::check_scene(free_fd);
    if (rc < -1 || rc > (a.argc > 2 ? a.argc - 2 : 0)) {
        __builtin_trap();
    }
    return 0;
}
