/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WPA2/WPA3 transition network on a real radio (hostapd with
 * wpa_key_mgmt=WPA-PSK SAE and ieee80211w=1): WIFI_SECURITY_WPA joins with
 * PSK (AKM 00-0f-ac-2, management frames unprotected, exactly as before
 * WPA3 was known), WIFI_SECURITY_WPA2_WPA3 with SAE (00-0f-ac-8, protected);
 * and WIFI_SECURITY_WPA2_WPA3 joins the WPA2-only network with PSK. */
#include "wpa3.h"

int main(void)
{
    static const struct join_case cases[] = {
        {"hwsim-transition", WIFI_SECURITY_WPA, "WPA-PSK", "00-0f-ac-2", 0, "192.168.54.2"},
        {"hwsim-transition", WIFI_SECURITY_WPA2_WPA3, "WPA-PSK SAE", "00-0f-ac-8", 1, "192.168.54.2"},
        {"hwsim-wpa2", WIFI_SECURITY_WPA2_WPA3, "WPA-PSK SAE", "00-0f-ac-2", 0, "192.168.50.200"},
    };
    size_t i;

    e2e_begin("wpa3-transition-join");
    e2e_init_library();
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++)
        join_case_run(&cases[i]);
    return e2e_end();
}
