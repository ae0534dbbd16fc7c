/* SPDX-License-Identifier: GPL-2.0-or-later */
/* WPA2 soft AP on channel 6 with the library's DHCP server: the real
 * hostapd and dnsmasq on wlan0; a peer station (real wpa_supplicant and
 * udhcpc) joins, gets an address from the pool of the local address, and
 * traffic flows both ways. */
#include "softap.h"
#include <arpa/inet.h>

int main(void)
{
    T_WIFI_INFO ap, st;
    char out[8192], want[96], addr[16];
    const char *conf, *lease;
    unsigned int a;
    int rc;

    e2e_begin("softap-wpa2");
    e2e_init_library();
    softap_fill(&ap, "e2e-softap", "softap-passphrase-1", 6);
    softap_bring_up(&ap, 0);
    conf = e2e_read_file("/tmp/hostapd.conf");
    CHECK(conf && strstr(conf, "wpa=2\n") && strstr(conf, "interface=wlan0\n"), "hostapd.conf: %s",
          conf ? conf : "(none)");

    /* In AP mode the kernel refuses the address, ESSID and frequency
     * requests: the link status reads, but shows no association. */
    memset(&st, 0x55, sizeof st);
    CHECK(wifi_get_status(&st) == 0, "wifi_get_status fails in AP mode");
    CHECK(st.isConnect == 0 && st.ssid[0] == '\0', "AP-mode status: isConnect %d ssid \"%s\"", st.isConnect,
          st.ssid);

    rc = softap_dhcp_server_start(inet_addr("192.168.60.1"));
    CHECK(rc == 0, "softap_dhcp_server_start returned %d", rc);
    e2e_sh(out, sizeof out, "ip -o -4 addr show dev wlan0");
    CHECK(strstr(out, "inet 192.168.60.1/24 ") != NULL, "wlan0 does not have 192.168.60.1/24: %s", out);
    CHECK(e2e_count_processes("dnsmasq") == 1, "%d dnsmasq processes run", e2e_count_processes("dnsmasq"));

    peer_join("e2e-softap", "softap-passphrase-1");
    REQUIRE(e2e_sh(out, sizeof out, "%s dhcp %s", e2e_peerctl(), peer_if) == 0, "the peer got no lease");
    lease = strstr(out, "ip=");
    REQUIRE(lease != NULL && sscanf(lease, "ip=%15s", addr) == 1, "no address in the peer's lease");
    a = ntohl(inet_addr(addr));
    CHECK(a >= ntohl(inet_addr("192.168.60.2")) && a <= ntohl(inet_addr("192.168.60.254")),
          "the peer's address %s is outside 192.168.60.2-254", e2e_ip(htonl(a)));
    CHECK(e2e_sh(NULL, 0, "%s ping 192.168.60.1", e2e_peerctl()) == 0, "the peer gets no ping reply");
    CHECK(e2e_sh(NULL, 0, "busybox ping -c 3 -w 10 %s", e2e_ip(htonl(a))) == 0, "the peer does not answer ping");

    /* The library's dnsmasq keeps the lease in its default lease file. */
    e2e_sh(out, sizeof out, "cat /var/lib/misc/dnsmasq.leases");
    snprintf(want, sizeof want, "%s %s ", peer_mac, e2e_ip(htonl(a)));
    CHECK(strstr(out, want) != NULL, "dnsmasq's lease file lacks \"%s\"", want);
    return e2e_end();
}
