// SPDX-License-Identifier: GPL-2.0-or-later
#include <wifi_api.h>
#include <string.h>

// Exits 0 only if softap_set_ssid leaves exactly "device-ap" in the struct.
int main(void)
{
    T_WIFI_INFO ap;
    memset(&ap, 0, sizeof ap);
    softap_set_ssid(&ap, "device-ap");
    return strcmp(ap.ssid, "device-ap") == 0 ? 0 : 1;
}
