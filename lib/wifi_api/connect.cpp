// Joining with a reason (wifi_connect) and the link events (wifi_event_fd,
// wifi_event_read). Not implemented yet: each call says so.
#include "wifi_api_internal.h"

#include <errno.h>
#include <string.h>

int wifi_connect(const T_WIFI_INFO *, int, T_WIFI_CONNECT_RESULT *result) {
    puts("wifi_connect: not implemented yet");
    if (result != nullptr) {
        memset(result, 0, sizeof *result);
        result->reason = WIFI_REASON_FAILED;
    }
    return -1;
}

int wifi_event_fd() {
    errno = ENOSYS;
    return -1;
}

int wifi_event_read(T_WIFI_EVENT *) {
    errno = ENOSYS;
    return -1;
}
