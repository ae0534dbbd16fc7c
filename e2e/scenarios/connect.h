/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Shared steps of the wifi_connect scenarios: one call with its result
 * logged, the reason in words, the supplicant's own account through its
 * control interface, and the link events collected with their times. */
#include "e2e.h"

#include <errno.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

/* Where wifi_connect's supplicant keeps its control socket. */
#define CONNECT_CTRL_DIR "/run/wifi_api"

static const char *reason_name(T_WIFI_REASON r)
{
    static const char *const names[] = {"NONE", "WRONG_KEY", "NOT_FOUND", "REJECTED",
                                        "TIMEOUT", "NO_SUPPLICANT", "INVALID_ARGUMENT", "FAILED"};
    return (unsigned)r < sizeof names / sizeof names[0] ? names[r] : "?";
}

static const char *event_name(int type)
{
    static const char *const names[] = {"?",          "CONNECTED",    "DISCONNECTED", "RECONNECTING",
                                        "LINK_DOWN",  "LINK_UP",      "CONNECT_DONE", "SCAN_DONE",
                                        "DHCP_BOUND", "DHCP_RENEWED", "DHCP_LOST",    "AP_STA_JOINED",
                                        "AP_STA_LEFT"};
    return type >= 1 && type <= 12 ? names[type] : "?";
}

static void connect_fill(T_WIFI_INFO *ap, const char *ssid, T_WIFI_SECURITY mode, const char *secret)
{
    memset(ap, 0, sizeof *ap);
    wifi_set_ssid(ap, ssid);
    wifi_set_security_mode(ap, mode);
    wifi_set_password(ap, secret ? secret : "");
}

/* wifi_connect with the result logged; *took: the call's time measured
 * here, in seconds. */
static int connect_call(const char *ssid, T_WIFI_SECURITY mode, const char *secret, int timeout_ms,
                        T_WIFI_CONNECT_RESULT *r, double *took)
{
    T_WIFI_INFO ap;
    double t0;
    int rc;
    connect_fill(&ap, ssid, mode, secret);
    memset(r, 0x5a, sizeof *r); /* every field must be set by the call */
    t0 = e2e_now();
    rc = wifi_connect(&ap, timeout_ms, r);
    *took = e2e_now() - t0;
    e2e_note("wifi_connect(%s, mode %d, %d ms) returned %d after %.2f s: reason %s status_code %d bssid %s "
             "freq %d key_mgmt \"%.15s\" elapsed_ms %d exit_status %d",
             ssid, (int)mode, timeout_ms, rc, *took, reason_name(r->reason), r->status_code, e2e_mac(r->bssid),
             r->freq_mhz, r->key_mgmt, r->elapsed_ms, r->exit_status);
    CHECK(r->bssid[6] == '\0' && memchr(r->key_mgmt, '\0', sizeof r->key_mgmt) != NULL,
          "bssid or key_mgmt not terminated");
    /* elapsed_ms is the call's own time: within a few milliseconds of ours
     * (ours includes the call's entry and return). */
    CHECK(r->elapsed_ms >= 0 && r->elapsed_ms <= (int)(*took * 1000.0) + 5 &&
              r->elapsed_ms >= (int)(*took * 1000.0) - 50,
          "elapsed_ms %d, the call took %.0f ms", r->elapsed_ms, *took * 1000.0);
    return rc;
}

/* The value of "key=" in the supplicant's status (wpa_cli), or "" . */
static const char *status_field(const char *status, const char *key)
{
    static char val[4][64];
    static int next;
    char *v = val[next++ % 4], want[40];
    const char *p = NULL;
    snprintf(want, sizeof want, "\n%s=", key);
    v[0] = '\0';
    if (strncmp(status, want + 1, strlen(want + 1)) == 0)
        p = status + strlen(want + 1);
    else if ((p = strstr(status, want)) != NULL)
        p += strlen(want);
    if (p != NULL)
        sscanf(p, "%63[^\n]", v);
    return v;
}

/* The supplicant's status through the control interface of wifi_connect. */
static int supplicant_status(char *out, size_t size)
{
    return e2e_sh(out, size, "wpa_cli -p %s -i wlan0 status", CONNECT_CTRL_DIR);
}

/* IFF_RUNNING of wlan0 from the kernel (SIOCGIFFLAGS: sysfs's flags file
 * leaves it out): 1, 0, -1. */
static int wlan0_running(void)
{
    struct ifreq ifr;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), rc;
    if (fd < 0)
        return -1;
    memset(&ifr, 0, sizeof ifr);
    strcpy(ifr.ifr_name, "wlan0");
    rc = ioctl(fd, SIOCGIFFLAGS, &ifr);
    close(fd);
    return rc != 0 ? -1 : (ifr.ifr_flags & IFF_RUNNING) != 0;
}

/* ---- link events ------------------------------------------------------ */

struct seen_event {
    T_WIFI_EVENT ev;
    double t; /* e2e_now() when read */
};

static struct seen_event seen[256];
static int nseen;

/* Reads every pending event into seen[] (logged), waiting at most
 * timeout seconds for the first; returns how many were read. */
static int events_pump(double timeout)
{
    int fd = wifi_event_fd(), n = 0;
    struct pollfd p;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    if (fd < 0 || poll(&p, 1, (int)(timeout * 1000.0)) <= 0)
        return 0;
    for (;;) {
        T_WIFI_EVENT ev;
        memset(&ev, 0x5a, sizeof ev);
        if (wifi_event_read(&ev) != 0) {
            CHECK(errno == EAGAIN, "wifi_event_read failed: %s", strerror(errno));
            break;
        }
        e2e_note("event %s reason_code %d locally_generated %d bssid %s freq %d", event_name(ev.type),
                 ev.reason_code, ev.locally_generated, e2e_mac(ev.bssid), ev.freq_mhz);
        if (nseen < (int)(sizeof seen / sizeof seen[0])) {
            seen[nseen].ev = ev;
            seen[nseen].t = e2e_now();
            nseen++;
        }
        n++;
    }
    return n;
}

/* Index of the first event of that type at index from or later, waiting
 * for it at most timeout seconds; -1 if none came. */
static int events_wait(int type, int from, double timeout)
{
    double end = e2e_now() + timeout;
    for (;;) {
        int i;
        for (i = from; i < nseen; i++)
            if ((int)seen[i].ev.type == type)
                return i;
        if (e2e_now() >= end)
            return -1;
        events_pump(end - e2e_now());
    }
}

/* Takes what is pending now, so that later waits see only what follows. */
static void events_drain(void)
{
    while (events_pump(0.3) > 0) {
    }
}
