/* SPDX-License-Identifier: GPL-2.0-or-later */
/* DHCP on a real radio: after a WPA2 join, wifi_dhcp_client_start runs the
 * real udhcpc with the library's own script, which applies the peer
 * dnsmasq's lease; the returned record, the interface (ip), the routing
 * table, /etc/resolv.conf and the peer's lease file all agree, and traffic
 * reaches the peer. */
#include "e2e.h"
#include <arpa/inet.h>

int main(void)
{
    const struct e2e_ap *ap;
    T_IP_INFO ip;
    char out[8192], mac[32], want[64];
    const char *script, *resolv;
    unsigned int a;
    double t0;
    int rc;

    e2e_begin("dhcp");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    script = e2e_read_file("/run/e2e/udhcpc-script");
    REQUIRE(script && strncmp(script, "missing", 7) != 0,
            "the library's install put no udhcpc/default.script under the staging prefix");
    e2e_note("udhcpc script: %s", script);
    e2e_init_library();
    REQUIRE(e2e_connect(ap->ssid, WIFI_SECURITY_WPA, ap->secret) == 0, "wifi_connect_ap did not return 0");

    memset(&ip, 0, sizeof ip);
    t0 = e2e_now();
    rc = wifi_dhcp_client_start(&ip);
    e2e_note("wifi_dhcp_client_start returned %d after %.1f s: ip %s mask %s gw %s dns %s %s mac %s", rc,
             e2e_now() - t0, e2e_ip(ip.ip_addr), e2e_ip(ip.netmask), e2e_ip(ip.gateway), e2e_ip(ip.primaryDNS),
             e2e_ip(ip.backupDNS), e2e_mac(ip.mac_addr));
    REQUIRE(rc == 0, "wifi_dhcp_client_start returned %d", rc);

    /* The pool, mask, router and servers the peer's dnsmasq hands out. */
    a = ntohl(ip.ip_addr);
    CHECK(a >= ntohl(inet_addr("192.168.50.10")) && a <= ntohl(inet_addr("192.168.50.50")),
          "address %s is outside the peer's pool 192.168.50.10-50", e2e_ip(ip.ip_addr));
    CHECK(ip.netmask == inet_addr("255.255.255.0"), "netmask %s", e2e_ip(ip.netmask));
    CHECK(ip.gateway == inet_addr("192.168.50.1"), "gateway %s", e2e_ip(ip.gateway));
    CHECK(ip.primaryDNS == inet_addr("192.168.50.53"), "primary DNS %s", e2e_ip(ip.primaryDNS));
    CHECK(ip.backupDNS == inet_addr("192.168.50.54"), "backup DNS %s", e2e_ip(ip.backupDNS));
    REQUIRE(e2e_sh(mac, sizeof mac, "cat /sys/class/net/wlan0/address") == 0, "no MAC of wlan0");
    mac[strcspn(mac, "\n")] = '\0';
    CHECK(strcmp(e2e_mac(ip.mac_addr), mac) == 0, "MAC %s, wlan0 has %s", e2e_mac(ip.mac_addr), mac);

    /* What the script applied. */
    e2e_sh(out, sizeof out, "ip -o -4 addr show dev wlan0");
    snprintf(want, sizeof want, "inet %s/24 ", e2e_ip(ip.ip_addr));
    CHECK(strstr(out, want) != NULL, "ip does not show %s on wlan0", want);
    e2e_sh(out, sizeof out, "ip route show default");
    CHECK(strstr(out, "default via 192.168.50.1 dev wlan0") != NULL, "no default route via the peer");
    resolv = e2e_read_file("/etc/resolv.conf");
    CHECK(resolv && strstr(resolv, "nameserver 192.168.50.53") && strstr(resolv, "nameserver 192.168.50.54"),
          "/etc/resolv.conf lacks the peer's servers: %s", resolv ? resolv : "(none)");

    /* The peer's own account of the lease. */
    e2e_sh(out, sizeof out, "%s leases", e2e_peerctl());
    snprintf(want, sizeof want, "%s %s ", mac, e2e_ip(ip.ip_addr));
    CHECK(strstr(out, want) != NULL, "the peer's lease file has no \"%s\"", want);

    CHECK(e2e_sh(NULL, 0, "busybox ping -c 3 -w 10 192.168.50.1") == 0, "no ping reply from the peer");
    CHECK(e2e_count_processes("udhcpc") >= 1, "no udhcpc left running after the lease");
    return e2e_end();
}
