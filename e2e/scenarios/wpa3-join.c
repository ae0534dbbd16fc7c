/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WPA3-only network on a real radio (hostapd with wpa_key_mgmt=SAE and
 * ieee80211w=2): the record's WIFI_SECURITY_WPA3 joins with SAE, and so does
 * WIFI_SECURITY_WPA2_WPA3 ("the best this network offers"); the access point
 * reports AKM suite 00-0f-ac-8 with protected management frames, and a ping
 * answers. */
#include "wpa3.h"

int main(void)
{
    static const struct join_case cases[] = {
        {"hwsim-wpa3", WIFI_SECURITY_WPA3, "SAE", "00-0f-ac-8", 1, "192.168.53.2"},
        {"hwsim-wpa3", WIFI_SECURITY_WPA2_WPA3, "WPA-PSK SAE", "00-0f-ac-8", 1, "192.168.53.2"},
    };
    size_t i;

    e2e_begin("wpa3-join");
    e2e_init_library();
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++)
        join_case_run(&cases[i]);
    return e2e_end();
}
