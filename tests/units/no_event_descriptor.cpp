// SPDX-License-Identifier: GPL-2.0-or-later
// For the suites that compile the program starter (process.cpp) into
// themselves without the event descriptor: its two seam calls, as they
// answer when no descriptor can be opened. A kept daemon output then stays
// out of any descriptor and is drained by the library's calls alone, which
// is all these suites need; the event descriptor's own copy of state stays
// in the library, whole.
#include "wifi_api_internal.h"

#include <errno.h>

int events_watch(int, void (*)(void *), void *) {
    errno = ENOSYS;
    return -1;
}

void events_unwatch(int) {}
