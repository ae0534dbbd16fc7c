/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Link events that survive an overload. wifi_connect joins hwsim-wpa2 with
 * no event descriptor open: afterwards no client socket of this process is
 * left in /run/wifi_api. The descriptor is then opened, and a flood of link
 * messages of another interface (thousands of up/down changes of a dummy
 * interface, one ip -batch) overflows its socket while nobody reads it.
 * The peer AP then goes down: LINK_DOWN is read (the kernel's message of
 * wlan0 may be lost in the overflow; the library asks again once it has
 * drained the socket), and when it comes back, LINK_UP. */
#include "connect.h"

#include <unistd.h>

/* The client socket files of this process in the library's directory. */
static int own_client_files(void)
{
    char out[4096];
    e2e_sh(out, sizeof out, "ls -A %s | grep -c '^\\.client-%d-' || true", CONNECT_CTRL_DIR, (int)getpid());
    return atoi(out);
}

int main(void)
{
    const struct e2e_ap *ap;
    T_WIFI_CONNECT_RESULT r;
    char out[8192];
    double took, t;
    int rc, from, i_down, i_up, i;
    FILE *f;

    e2e_begin("events-flood");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();

    rc = connect_call(ap->ssid, WIFI_SECURITY_WPA, ap->secret, 30000, &r, &took);
    REQUIRE(rc == 0, "wifi_connect returned %d (reason %s)", rc, reason_name(r.reason));
    CHECK(own_client_files() == 0, "a client socket of this process outlived wifi_connect");
    e2e_sh(NULL, 0, "ls -lA %s", CONNECT_CTRL_DIR);

    REQUIRE(wifi_event_fd() >= 0, "wifi_event_fd failed: %s", strerror(errno));
    events_drain();
    from = nseen;
    for (i = from; i < nseen; i++)
        CHECK(seen[i].ev.type != WIFI_EVENT_DISCONNECTED, "a stale DISCONNECTED at the open");

    /* The flood, with the descriptor unread. */
    f = fopen("/tmp/flood.batch", "w");
    REQUIRE(f != NULL, "cannot write /tmp/flood.batch");
    for (i = 0; i < 3000; i++)
        fputs("link set flood0 up\nlink set flood0 down\n", f);
    fclose(f);
    REQUIRE(e2e_sh(out, sizeof out, "ip link add flood0 type dummy || ip link add flood0 type veth peer name fpeer") == 0,
            "no interface to flood with");
    t = e2e_now();
    REQUIRE(e2e_sh(out, sizeof out, "ip -batch /tmp/flood.batch") == 0, "the flood failed");
    e2e_note("6000 link changes of flood0 in %.2f s", e2e_now() - t);
    /* The kernel's count of messages dropped on each netlink socket. */
    e2e_sh(NULL, 0, "cat /proc/net/netlink");

    t = e2e_now();
    REQUIRE(e2e_sh(out, sizeof out, "%s ap-down wlan1", e2e_peerctl()) == 0, "the peer AP did not stop");
    for (i = 0; i < 150 && wlan0_running() != 0; i++)
        usleep(100000);
    REQUIRE(wlan0_running() == 0, "wlan0 still runs 15 s after the AP's end");
    e2e_note("wlan0 stopped running %.2f s after the AP's end", e2e_now() - t);
    e2e_sh(NULL, 0, "grep -E 'sk|^' /proc/net/netlink | head -n 40");
    i_down = events_wait(WIFI_EVENT_LINK_DOWN, from, 10.0);
    CHECK(i_down >= 0, "no LINK_DOWN read after the flood and the AP's end");
    CHECK(events_wait(WIFI_EVENT_DISCONNECTED, from, 5.0) >= 0, "no DISCONNECTED after the AP's end");

    events_pump(0.5);
    from = nseen;
    t = e2e_now();
    REQUIRE(e2e_sh(out, sizeof out, "%s ap-up wlan1", e2e_peerctl()) == 0, "the peer AP did not come back");
    i_up = events_wait(WIFI_EVENT_LINK_UP, from, 60.0);
    CHECK(i_up >= 0, "no LINK_UP within 60 s of the AP's return");
    if (i_up >= 0)
        e2e_note("LINK_UP %.2f s after the AP's return", seen[i_up].t - t);
    CHECK(wlan0_running() == 1, "wlan0 does not run after LINK_UP");
    CHECK(events_wait(WIFI_EVENT_CONNECTED, from, 5.0) >= 0, "no CONNECTED after the AP's return");

    e2e_sh(NULL, 0, "ip link del flood0");
    CHECK(own_client_files() == 1, "the descriptor's monitor: %d client sockets", own_client_files());
    wifi_api_deinit();
    CHECK(own_client_files() == 0, "a client socket outlived wifi_api_deinit");
    wifi_disconnect();
    return e2e_end();
}
