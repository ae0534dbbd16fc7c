/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WEP shared-key join against an AP that allows shared-key authentication
 * only, with a 13-character text key (passed as "s:..."). */
#include "wep.h"

int main(void)
{
    return wep_scenario("wep-shared", "hwsim-wep-shared", WIFI_SECURITY_WEP_SHARED, "wep-shared-13",
                        "192.168.52.2");
}
