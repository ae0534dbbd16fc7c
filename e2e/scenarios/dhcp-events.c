/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The DHCP client on a real radio, on the event loop. After a WPA2 join to
 * hwsim-wpa2 (the peer's dnsmasq serves it), wifi_dhcp_client_start twice
 * leaves one udhcpc. wifi_dhcp_start then replaces it and returns at once;
 * DHCP_BOUND comes on the event descriptor, and wifi_dhcp_lease agrees with
 * ip and with the peer's lease file. The peer AP goes down and comes back:
 * after the new CONNECTED the library asks the client to renew by itself,
 * and DHCP_RENEWED (or BOUND) follows with no call of the application.
 * wifi_dhcp_stop leaves no udhcpc and no file in /run/wifi_api. */
#include "connect.h"

#include <arpa/inet.h>
#include <unistd.h>

static int lease_files(void)
{
    char out[4096];
    e2e_sh(out, sizeof out, "ls -A %s | grep -c '^\\.dhcp-' || true", CONNECT_CTRL_DIR);
    return atoi(out);
}

/* The count of udhcpc processes once it has settled: the client forks to
 * the background after its lease, and for a moment the process that ends
 * is still there. */
static int clients(int want)
{
    int i, n = e2e_count_processes("udhcpc");
    for (i = 0; i < 30 && n != want; i++) {
        usleep(100000);
        n = e2e_count_processes("udhcpc");
    }
    return n;
}

int main(void)
{
    const struct e2e_ap *ap;
    T_IP_INFO ip;
    T_WIFI_LEASE l;
    T_WIFI_CONNECT_RESULT r;
    char out[8192], mac[32], want[96];
    double t, took;
    int rc, from, i_bound, i_conn, i_renew, i, n;
    unsigned int a;

    e2e_begin("dhcp-events");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();
    rc = connect_call(ap->ssid, WIFI_SECURITY_WPA, ap->secret, 30000, &r, &took);
    REQUIRE(rc == 0, "wifi_connect returned %d (reason %s)", rc, reason_name(r.reason));

    /* Twice on the blocking road: one client. */
    for (i = 0; i < 2; i++) {
        memset(&ip, 0, sizeof ip);
        rc = wifi_dhcp_client_start(&ip);
        e2e_note("wifi_dhcp_client_start %d returned %d: ip %s", i + 1, rc, e2e_ip(ip.ip_addr));
        CHECK(rc == 0, "wifi_dhcp_client_start %d returned %d", i + 1, rc);
        n = clients(1);
        CHECK(n == 1, "%d udhcpc after wifi_dhcp_client_start %d", n, i + 1);
    }

    REQUIRE(wifi_event_fd() >= 0, "wifi_event_fd failed: %s", strerror(errno));
    events_drain();
    from = nseen;
    t = e2e_now();
    rc = wifi_dhcp_start();
    took = e2e_now() - t;
    e2e_note("wifi_dhcp_start returned %d after %.3f s", rc, took);
    REQUIRE(rc == 0, "wifi_dhcp_start returned %d: %s", rc, strerror(errno));
    n = clients(1);
    CHECK(n == 1, "%d udhcpc after wifi_dhcp_start", n);
    rc = wifi_dhcp_start();
    CHECK(rc == -1 && errno == EBUSY, "a second wifi_dhcp_start gave %d (%s)", rc, strerror(errno));
    CHECK(e2e_file_mode(CONNECT_CTRL_DIR) == 0700, "%s has mode %o", CONNECT_CTRL_DIR,
          e2e_file_mode(CONNECT_CTRL_DIR));

    i_bound = events_wait(WIFI_EVENT_DHCP_BOUND, from, 30.0);
    REQUIRE(i_bound >= 0, "no DHCP_BOUND within 30 s");
    e2e_note("DHCP_BOUND %.2f s after wifi_dhcp_start", seen[i_bound].t - t);
    REQUIRE(wifi_dhcp_lease(&l) == 0, "wifi_dhcp_lease failed after BOUND: %s", strerror(errno));
    e2e_note("lease: ip %s mask %s gw %s dns %s %s lease %d s obtained %lld ms", e2e_ip(l.ip_addr),
             e2e_ip(l.netmask), e2e_ip(l.gateway), e2e_ip(l.primaryDNS), e2e_ip(l.backupDNS), l.lease_s,
             l.obtained_ms);
    a = ntohl(l.ip_addr);
    CHECK(a >= ntohl(inet_addr("192.168.50.10")) && a <= ntohl(inet_addr("192.168.50.50")),
          "address %s is outside the peer's pool", e2e_ip(l.ip_addr));
    CHECK(l.netmask == inet_addr("255.255.255.0"), "netmask %s", e2e_ip(l.netmask));
    CHECK(l.gateway == inet_addr("192.168.50.1"), "gateway %s", e2e_ip(l.gateway));
    CHECK(l.primaryDNS == inet_addr("192.168.50.53") && l.backupDNS == inet_addr("192.168.50.54"),
          "DNS %s %s", e2e_ip(l.primaryDNS), e2e_ip(l.backupDNS));
    CHECK(l.lease_s == 3600, "lease time %d s, the peer gives 1 h", l.lease_s);
    e2e_sh(out, sizeof out, "ip -o -4 addr show dev wlan0");
    snprintf(want, sizeof want, "inet %s/24 ", e2e_ip(l.ip_addr));
    CHECK(strstr(out, want) != NULL, "ip does not show %s on wlan0", want);
    REQUIRE(e2e_sh(mac, sizeof mac, "cat /sys/class/net/wlan0/address") == 0, "no MAC of wlan0");
    mac[strcspn(mac, "\n")] = '\0';
    e2e_sh(out, sizeof out, "%s leases", e2e_peerctl());
    snprintf(want, sizeof want, "%s %s ", mac, e2e_ip(l.ip_addr));
    CHECK(strstr(out, want) != NULL, "the peer's lease file has no \"%s\"", want);

    /* The AP goes and comes back; the application only reads events. */
    events_pump(0.5);
    from = nseen;
    REQUIRE(e2e_sh(out, sizeof out, "%s ap-down wlan2", e2e_peerctl()) == 0, "the peer AP did not stop");
    CHECK(events_wait(WIFI_EVENT_DISCONNECTED, from, 15.0) >= 0, "no DISCONNECTED within 15 s of the AP's end");
    events_pump(0.5);
    from = nseen;
    t = e2e_now();
    REQUIRE(e2e_sh(out, sizeof out, "%s ap-up wlan2", e2e_peerctl()) == 0, "the peer AP did not come back");
    i_conn = events_wait(WIFI_EVENT_CONNECTED, from, 60.0);
    REQUIRE(i_conn >= 0, "no CONNECTED within 60 s of the AP's return");
    i_renew = events_wait(WIFI_EVENT_DHCP_RENEWED, i_conn, 30.0);
    if (i_renew < 0)
        i_renew = events_wait(WIFI_EVENT_DHCP_BOUND, i_conn, 0.0);
    CHECK(i_renew >= 0, "no DHCP_RENEWED or BOUND within 30 s of CONNECTED");
    if (i_renew >= 0)
        e2e_note("%s %.2f s after CONNECTED", event_name(seen[i_renew].ev.type), seen[i_renew].t - seen[i_conn].t);
    CHECK(wifi_dhcp_lease(&l) == 0 && l.ip_addr != 0, "no lease after the renewal");
    CHECK(e2e_count_processes("udhcpc") == 1, "%d udhcpc after the renewal", e2e_count_processes("udhcpc"));

    /* The stop leaves nothing. */
    CHECK(lease_files() == 1, "%d lease channels in %s while the client runs", lease_files(), CONNECT_CTRL_DIR);
    t = e2e_now();
    rc = wifi_dhcp_stop();
    e2e_note("wifi_dhcp_stop returned %d after %.3f s", rc, e2e_now() - t);
    CHECK(rc == 0, "wifi_dhcp_stop returned %d", rc);
    CHECK(e2e_count_processes("udhcpc") == 0, "%d udhcpc after wifi_dhcp_stop", e2e_count_processes("udhcpc"));
    CHECK(lease_files() == 0, "a lease channel is left in %s", CONNECT_CTRL_DIR);
    CHECK(wifi_dhcp_lease(&l) == -1, "a lease after wifi_dhcp_stop");
    e2e_sh(NULL, 0, "ls -lA %s", CONNECT_CTRL_DIR);
    wifi_api_deinit();
    wifi_disconnect();
    return e2e_end();
}
