/* SPDX-License-Identifier: GPL-2.0-or-later */
/* wifi_connect's success on a real radio, over the supplicant that
 * wifi_connect_ap left running: that one ends, the library's own supplicant
 * joins hwsim-wpa2, and the call returns 0 with the link running. The
 * result names the access point that iw and the supplicant itself report;
 * the supplicant stays after the call and wifi_disconnect ends it. A join
 * of the WPA3 network names SAE. */
#include "connect.h"

int main(void)
{
    const struct e2e_ap *ap;
    struct e2e_link link;
    T_WIFI_CONNECT_RESULT r;
    char out[8192], conf[256];
    const char *text, *p;
    double took;
    long mark;
    int rc, running, i;

    e2e_begin("connect-join");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();

    REQUIRE(e2e_connect(ap->ssid, WIFI_SECURITY_WPA, ap->secret) == 0, "wifi_connect_ap did not return 0");
    REQUIRE(e2e_count_processes("wpa_supplicant") == 1, "%d supplicants after wifi_connect_ap",
            e2e_count_processes("wpa_supplicant"));

    mark = e2e_output_mark();
    rc = connect_call(ap->ssid, WIFI_SECURITY_WPA, ap->secret, 30000, &r, &took);
    running = wlan0_running(); /* straight after the return */
    text = e2e_output_since(mark);
    REQUIRE(rc == 0, "wifi_connect returned %d (reason %s)", rc, reason_name(r.reason));
    CHECK(running == 1, "wlan0 is not running (IFF_RUNNING) when wifi_connect returned 0");
    CHECK(r.reason == WIFI_REASON_NONE && r.status_code == 0 && r.exit_status == 0,
          "reason %s status_code %d exit_status %d on success", reason_name(r.reason), r.status_code, r.exit_status);
    CHECK(strstr(text, ap->secret) == NULL, "the passphrase shows in the library's output");

    /* The supplicant of wifi_connect_ap has gone; the one left is the
     * library's own, on a file of its own (private, with the control
     * interface), with no secret on its command line. */
    CHECK(e2e_count_processes("wpa_supplicant") == 1, "%d supplicants run after wifi_connect",
          e2e_count_processes("wpa_supplicant"));
    e2e_sh(out, sizeof out,
           "for c in $(grep -lx wpa_supplicant /proc/[0-9]*/comm); do tr '\\0' ' ' <${c%%comm}cmdline; echo; done");
    CHECK(strstr(out, ap->secret) == NULL, "the passphrase is on a command line");
    p = strstr(out, " -c ");
    REQUIRE(p != NULL && sscanf(p + 4, "%255s", conf) == 1, "no -c FILE on the supplicant's command line: %s", out);
    CHECK(strcmp(conf, "/tmp/wpa_supplicant.conf") != 0, "the supplicant runs on wifi_connect_ap's file");
    CHECK(e2e_file_mode(conf) == 0600, "%s has mode %o", conf, e2e_file_mode(conf));
    CHECK((p = e2e_read_file(conf)) != NULL && strstr(p, "ctrl_interface=" CONNECT_CTRL_DIR "\n") != NULL,
          "%s has no ctrl_interface=%s line", conf, CONNECT_CTRL_DIR);
    CHECK(e2e_file_mode(CONNECT_CTRL_DIR) == 0700, "%s has mode %o", CONNECT_CTRL_DIR,
          e2e_file_mode(CONNECT_CTRL_DIR));

    /* The result against the kernel's link and the supplicant's status. */
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(link.bssid, ap->bssid) == 0, "iw's BSSID %s is not the peer's %s", link.bssid, ap->bssid);
    CHECK(strcmp(e2e_mac(r.bssid), link.bssid) == 0, "result bssid %s, iw says %s", e2e_mac(r.bssid), link.bssid);
    CHECK(r.freq_mhz == link.freq_mhz && r.freq_mhz == ap->freq_mhz, "result freq %d MHz, iw says %d, the peer %d",
          r.freq_mhz, link.freq_mhz, ap->freq_mhz);
    REQUIRE(supplicant_status(out, sizeof out) == 0, "no answer on the control interface in %s", CONNECT_CTRL_DIR);
    CHECK(strcmp(status_field(out, "wpa_state"), "COMPLETED") == 0, "the supplicant is %s",
          status_field(out, "wpa_state"));
    CHECK(strcmp(status_field(out, "bssid"), link.bssid) == 0, "the supplicant's bssid is %s",
          status_field(out, "bssid"));
    CHECK(atoi(status_field(out, "freq")) == r.freq_mhz, "the supplicant's freq is %s", status_field(out, "freq"));
    /* The supplicant names WPA2's PSK suite WPA2-PSK in its status; the
     * network block's word, which the result carries, is WPA-PSK. */
    CHECK(strcmp(r.key_mgmt, "WPA-PSK") == 0, "result key_mgmt \"%s\"", r.key_mgmt);
    CHECK(strcmp(status_field(out, "key_mgmt"), "WPA2-PSK") == 0, "the supplicant's key_mgmt is %s",
          status_field(out, "key_mgmt"));
    e2e_sh(out, sizeof out, "hostapd_cli -p /run/e2e/peer/hostapd -i wlan1 all_sta");
    CHECK(strstr(out, "[AUTHORIZED]") != NULL, "hostapd does not list wlan0 as authorized");

    /* The supplicant stays; a refused record stops nothing. */
    sleep(2);
    CHECK(e2e_count_processes("wpa_supplicant") == 1 && wlan0_running() == 1,
          "the link or the supplicant did not stay after the call");
    rc = connect_call(ap->ssid, WIFI_SECURITY_WPA, "short", 30000, &r, &took);
    CHECK(rc == -1 && r.reason == WIFI_REASON_INVALID_ARGUMENT, "a 5-character WPA passphrase gave %d, reason %s",
          rc, reason_name(r.reason));
    CHECK(e2e_count_processes("wpa_supplicant") == 1 && wlan0_running() == 1 && e2e_wait_link(1, 0.0),
          "the refused record stopped the supplicant or the link");

    /* wifi_disconnect ends the supplicant. */
    CHECK(wifi_disconnect() == 0, "wifi_disconnect failed");
    for (i = 0; i < 30 && e2e_count_processes("wpa_supplicant") > 0; i++)
        usleep(100000);
    CHECK(e2e_count_processes("wpa_supplicant") == 0, "wpa_supplicant still runs after wifi_disconnect");
    CHECK(e2e_wait_link(0, 3.0), "iw still shows wlan0 connected after wifi_disconnect");

    /* WPA3: the result names SAE, as the supplicant's status does. */
    ap = e2e_ap_by_ssid("hwsim-wpa3");
    REQUIRE(ap != NULL, "no hwsim-wpa3 in the layout");
    rc = connect_call(ap->ssid, WIFI_SECURITY_WPA3, ap->secret, 30000, &r, &took);
    REQUIRE(rc == 0, "wifi_connect to hwsim-wpa3 returned %d (reason %s)", rc, reason_name(r.reason));
    CHECK(wlan0_running() == 1, "wlan0 is not running when wifi_connect returned 0");
    REQUIRE(e2e_iw_link(&link) == 0 && link.connected, "iw does not show wlan0 connected");
    CHECK(strcmp(e2e_mac(r.bssid), link.bssid) == 0 && strcmp(link.bssid, ap->bssid) == 0 &&
              r.freq_mhz == link.freq_mhz && r.freq_mhz == ap->freq_mhz,
          "result %s on %d MHz, iw %s on %d, the peer %s on %d", e2e_mac(r.bssid), r.freq_mhz, link.bssid,
          link.freq_mhz, ap->bssid, ap->freq_mhz);
    CHECK(strcmp(r.key_mgmt, "SAE") == 0, "result key_mgmt \"%s\" on the WPA3 network", r.key_mgmt);
    supplicant_status(out, sizeof out);
    CHECK(strcmp(status_field(out, "key_mgmt"), "SAE") == 0 && strcmp(status_field(out, "wpa_state"), "COMPLETED") == 0,
          "the supplicant says key_mgmt %s, %s", status_field(out, "key_mgmt"), status_field(out, "wpa_state"));
    return e2e_end();
}
