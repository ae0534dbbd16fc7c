/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WEP open-system join: a 10-digit key written in upper case. */
#include "wep.h"

int main(void)
{
    return wep_scenario("wep-open", "hwsim-wep", WIFI_SECURITY_WEP_PSK, "0A1B2C3D4E", "192.168.51.2");
}
