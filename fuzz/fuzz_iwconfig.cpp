// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the wireless configuration command iwconfig_main on
// arbitrary argument vectors, against the simulated wireless driver in the
// target's own namespaces (engine_argv.h: run it through
// tests/run_isolated.sh). Every setting handler, the prefix lookup of the
// command words, the error reports and the display run their real code, with
// libiw's.
//
// Checks: the result is one the command documents (0, -1 for an unknown
// word or a refused start, a handler's IWCMD_* code, or the display's -19 /
// -95); the words are left as they were; no descriptor stays open.
#include "engine_argv.h"
#include "wifi_api_internal.h"

#include <errno.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzargv::setup_scene();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int free_fd = fuzzargv::reset_scene();
    fuzzargv::Argv a(data, size);
    int rc = iwconfig_main(a.argc, a.argv);
    fflush(nullptr);

    a.check();
    fuzzargv::check_scene(free_fd);
    const bool known = rc == 0 || rc == -1 || (rc <= IWCMD_TOO_FEW_ARGS && rc >= IWCMD_GET_FAILED) ||
                       rc == -ENODEV || rc == -EOPNOTSUPP;
    if (!known) {
        __builtin_trap();
    }
    return 0;
}
