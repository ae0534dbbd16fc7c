/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WPA3 soft AP on 5 GHz on a real radio: softap_set_5G_channel on channels
 * 36 and 149 with WIFI_SECURITY_WPA3, each with a peer station that joins
 * with SAE and protected management frames and answers ping. */
#include "softap5g.h"

int main(void)
{
    static const struct channel_case cases[] = {{36, 5180}, {149, 5745}};
    size_t i;

    e2e_begin("softap-5g-wpa3");
    e2e_init_library();
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++)
        softap_5g_case(&cases[i], WIFI_SECURITY_WPA3, "sae", "SAE", 1);
    return e2e_end();
}
