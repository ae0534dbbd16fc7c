/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Link events on a real radio. The event descriptor is opened before the
 * join, as an application's loop would; wifi_connect joins hwsim-wpa2. The
 * peer's hostapd is then ended (it deauthenticates its stations, reason 3):
 * DISCONNECTED from the supplicant and LINK_DOWN from the kernel follow.
 * Brought back, the supplicant finds it again by itself: RECONNECTING, then
 * CONNECTED and LINK_UP. Each wait is bounded; the times are logged. */
#include "connect.h"

#include <fcntl.h>

int main(void)
{
    const struct e2e_ap *ap;
    T_WIFI_CONNECT_RESULT r;
    T_WIFI_EVENT ev;
    char out[8192];
    double took, t_down, t_up;
    int fd, fl, rc, from, i_disc, i_ldown, i_conn, i_lup, i_re;

    e2e_begin("connect-events");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();

    fd = wifi_event_fd();
    REQUIRE(fd >= 0, "wifi_event_fd failed: %s", strerror(errno));
    fl = fcntl(fd, F_GETFD);
    CHECK(fl >= 0 && (fl & FD_CLOEXEC) != 0, "the event descriptor is not close-on-exec");
    CHECK(wifi_event_fd() == fd, "a second wifi_event_fd gave another descriptor");
    events_drain();
    rc = wifi_event_read(&ev);
    CHECK(rc == -1 && errno == EAGAIN, "wifi_event_read with nothing pending gave %d (%s)", rc, strerror(errno));

    rc = connect_call(ap->ssid, WIFI_SECURITY_WPA, ap->secret, 30000, &r, &took);
    REQUIRE(rc == 0, "wifi_connect returned %d (reason %s)", rc, reason_name(r.reason));
    /* What the join itself left pending (kept in the log). */
    events_drain();
    from = nseen;
    rc = wifi_event_read(&ev);
    CHECK(rc == -1 && errno == EAGAIN, "wifi_event_read after the drain gave %d (%s)", rc, strerror(errno));

    /* The access point goes away. */
    t_down = e2e_now();
    REQUIRE(e2e_sh(out, sizeof out, "%s ap-down wlan1", e2e_peerctl()) == 0, "the peer AP did not stop");
    i_disc = events_wait(WIFI_EVENT_DISCONNECTED, from, 15.0);
    i_ldown = events_wait(WIFI_EVENT_LINK_DOWN, from, 15.0);
    REQUIRE(i_disc >= 0, "no DISCONNECTED within 15 s of the AP's end");
    REQUIRE(i_ldown >= 0, "no LINK_DOWN within 15 s of the AP's end");
    e2e_note("DISCONNECTED %.2f s and LINK_DOWN %.2f s after the AP's end (%s first)", seen[i_disc].t - t_down,
             seen[i_ldown].t - t_down, i_disc < i_ldown ? "DISCONNECTED" : "LINK_DOWN");
    CHECK(seen[i_disc].ev.reason_code == 3 && seen[i_disc].ev.locally_generated == 0,
          "DISCONNECTED with reason_code %d locally_generated %d (hostapd's deauthentication: 3, not local)",
          seen[i_disc].ev.reason_code, seen[i_disc].ev.locally_generated);
    CHECK(strcmp(e2e_mac(seen[i_disc].ev.bssid), ap->bssid) == 0, "DISCONNECTED names %s, the AP is %s",
          e2e_mac(seen[i_disc].ev.bssid), ap->bssid);
    CHECK(wlan0_running() == 0, "wlan0 still runs after LINK_DOWN");
    e2e_sh(NULL, 0, "iw dev wlan0 link");

    /* It comes back: the supplicant, still running, joins it again. */
    CHECK(e2e_count_processes("wpa_supplicant") == 1, "the supplicant did not stay after the loss");
    events_pump(0.5);
    from = nseen;
    t_up = e2e_now();
    REQUIRE(e2e_sh(out, sizeof out, "%s ap-up wlan1", e2e_peerctl()) == 0, "the peer AP did not come back");
    i_conn = events_wait(WIFI_EVENT_CONNECTED, from, 60.0);
    REQUIRE(i_conn >= 0, "no CONNECTED within 60 s of the AP's return");
    i_lup = events_wait(WIFI_EVENT_LINK_UP, from, 10.0);
    REQUIRE(i_lup >= 0, "no LINK_UP within 10 s of CONNECTED");
    e2e_note("CONNECTED %.2f s and LINK_UP %.2f s after the AP's return", seen[i_conn].t - t_up,
             seen[i_lup].t - t_up);
    i_re = events_wait(WIFI_EVENT_RECONNECTING, i_disc, 0.0);
    CHECK(i_re >= 0 && i_re < i_conn, "no RECONNECTING between the loss and CONNECTED");
    CHECK(strcmp(e2e_mac(seen[i_conn].ev.bssid), ap->bssid) == 0 && seen[i_conn].ev.freq_mhz == ap->freq_mhz,
          "CONNECTED names %s on %d MHz, the AP is %s on %d", e2e_mac(seen[i_conn].ev.bssid),
          seen[i_conn].ev.freq_mhz, ap->bssid, ap->freq_mhz);
    CHECK(wlan0_running() == 1, "wlan0 does not run after LINK_UP");
    CHECK(e2e_wait_link(1, 2.0), "iw does not show wlan0 connected after CONNECTED");
    supplicant_status(out, sizeof out);
    CHECK(strcmp(status_field(out, "wpa_state"), "COMPLETED") == 0, "the supplicant is %s",
          status_field(out, "wpa_state"));

    /* wifi_api_deinit closes the descriptor. */
    wifi_api_deinit();
    CHECK(fcntl(fd, F_GETFD) == -1 && errno == EBADF, "the event descriptor is still open after wifi_api_deinit");
    return e2e_end();
}
