/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The command engines on the real interface: iwconfig_main's display of the
 * associated wlan0 shows its ESSID and access point as the kernel reports
 * them; ifconfig_main's address, netmask, broadcast and flags are what ip
 * then shows, and display_interfaces reads them back. */
#include "e2e.h"
#include <arpa/inet.h>
#include <ctype.h>

static void lower(char *s)
{
    for (; *s; s++)
        *s = (char)tolower((unsigned char)*s);
}

static int run_ifconfig(const char *w1, const char *w2, const char *w3, const char *w4, const char *w5)
{
    char *argv[8] = {(char *)"ifconfig", (char *)"wlan0", (char *)w1, (char *)w2, (char *)w3, (char *)w4,
                     (char *)w5, NULL};
    int argc = 2;
    while (argc < 7 && argv[argc])
        argc++;
    return ifconfig_main(argc, argv);
}

int main(void)
{
    const struct e2e_ap *ap;
    char *argv[4] = {(char *)"iwconfig", (char *)"wlan0", NULL, NULL};
    char out[4096], want[128], text[8192], mac[32];
    T_IP_INFO cfg;
    long mark;
    int rc;

    e2e_begin("engines");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();
    REQUIRE(e2e_connect(ap->ssid, WIFI_SECURITY_WPA, ap->secret) == 0, "wifi_connect_ap did not return 0");

    mark = e2e_output_mark();
    rc = iwconfig_main(2, argv);
    snprintf(text, sizeof text, "%s", e2e_output_since(mark));
    CHECK(rc == 0, "iwconfig_main display returned %d", rc);
    /* The kernel counts the ESSID's NUL in its length: the display must show
     * the name alone. */
    snprintf(want, sizeof want, "ESSID:\"%s\"  ", ap->ssid);
    CHECK(strstr(text, want) != NULL, "the display lacks '%s'", want);
    CHECK(strstr(text, "IEEE 802.11") != NULL, "the display lacks the protocol name");
    CHECK(strstr(text, "Mode:Managed") != NULL, "the display lacks Mode:Managed");
    lower(text);
    snprintf(want, sizeof want, "access point: %s", ap->bssid);
    CHECK(strstr(text, want) != NULL, "the display lacks the access point %s", ap->bssid);
    snprintf(want, sizeof want, "frequency:%g ghz", ap->freq_mhz / 1000.0);
    CHECK(strstr(text, want) != NULL, "the display lacks '%s'", want);

    /* Address, netmask and broadcast, then the flags, as ip sees them. */
    rc = run_ifconfig("192.168.50.77", "netmask", "255.255.255.0", "broadcast", "192.168.50.255");
    CHECK(rc == 0, "ifconfig_main address/netmask/broadcast returned %d", rc);
    e2e_sh(out, sizeof out, "ip -o -4 addr show dev wlan0");
    CHECK(strstr(out, "inet 192.168.50.77/24 brd 192.168.50.255 ") != NULL, "ip shows: %s", out);
    CHECK(e2e_ip_link_up("wlan0") == 1, "wlan0 is not up after an address was set");

    REQUIRE(e2e_sh(mac, sizeof mac, "cat /sys/class/net/wlan0/address") == 0, "no MAC of wlan0");
    mac[strcspn(mac, "\n")] = '\0';
    memset(&cfg, 0, sizeof cfg);
    CHECK(display_interfaces("wlan0", &cfg) == 0, "display_interfaces failed");
    CHECK(cfg.ip_addr == inet_addr("192.168.50.77") && cfg.netmask == inet_addr("255.255.255.0"),
          "display_interfaces: %s/%s", e2e_ip(cfg.ip_addr), e2e_ip(cfg.netmask));
    CHECK(strcmp(e2e_mac(cfg.mac_addr), mac) == 0, "display_interfaces MAC %s, wlan0 has %s",
          e2e_mac(cfg.mac_addr), mac);

    CHECK(run_ifconfig("down", NULL, NULL, NULL, NULL) == 0, "ifconfig_main down failed");
    CHECK(e2e_ip_link_up("wlan0") == 0, "wlan0 is still up after \"down\"");
    CHECK(e2e_wait_link(0, 3.0), "iw still shows a link with the interface down");
    CHECK(run_ifconfig("up", NULL, NULL, NULL, NULL) == 0, "ifconfig_main up failed");
    CHECK(e2e_ip_link_up("wlan0") == 1, "wlan0 is not up after \"up\"");
    return e2e_end();
}
