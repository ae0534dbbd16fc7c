/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Soak on real radios: rounds of station and access point use on wlan0 (a
 * WPA2 join of hwsim-wpa2, a DHCP lease from the peer, disconnect, the
 * library's own access point up and down), and after every round no daemon
 * of the library left running, no unreaped child, and the process's open
 * descriptors and heap in use as after the first round.
 *
 * Up to 50 rounds, as many as the scenario's time limit leaves room for
 * (E2E_SCENARIO_TIMEOUT of the job, less a margin): about 8 with the default
 * limit; E2E_SCENARIO_TIMEOUT=900 E2E_VM_TIMEOUT=1200 e2e/run.sh --only soak
 * runs all 50. The heap is glibc's count of chunks in use (mallinfo2), with
 * its per-thread cache turned off so that the count does not wander. */
#define _GNU_SOURCE 1
#include "e2e.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>

#define MAX_ROUNDS 50
#define MIN_ROUNDS 3
#define SOAK_SSID "e2e-soak"
#define SOAK_CHANNEL 4

static const char *const daemons[] = {"wpa_supplicant", "hostapd", "dnsmasq", "udhcpc"};

struct counts {
    size_t heap;
    int fds;
    int zombies;
    int daemons;
};

static int open_fds(void)
{
    DIR *d = opendir("/proc/self/fd");
    struct dirent *e;
    int n = 0;
    if (!d)
        return -1;
    while ((e = readdir(d)) != NULL)
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n - 1;
}

/* Children of this process that have ended and not been reaped. */
static int zombie_children(void)
{
    DIR *d = opendir("/proc");
    struct dirent *e;
    int n = 0;
    pid_t self = getpid();
    if (!d)
        return -1;
    while ((e = readdir(d)) != NULL) {
        char path[300], stat[512], state;
        const char *paren;
        int ppid;
        FILE *f;
        size_t len;
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        f = fopen(path, "r");
        if (!f)
            continue;
        len = fread(stat, 1, sizeof stat - 1, f);
        fclose(f);
        stat[len] = '\0';
        paren = strrchr(stat, ')');
        if (paren && sscanf(paren + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' && ppid == self)
            n++;
    }
    closedir(d);
    return n;
}

static void measure(struct counts *c)
{
    struct mallinfo2 mi = mallinfo2(); /* first: what follows allocates and frees */
    size_t i;
    c->heap = mi.uordblks + mi.hblkhd;
    c->fds = open_fds();
    c->zombies = zombie_children();
    c->daemons = 0;
    for (i = 0; i < sizeof daemons / sizeof daemons[0]; i++)
        c->daemons += e2e_count_processes(daemons[i]);
}

/* The daemons stopped at the end of a round may take a moment to go. */
static void settle(struct counts *c)
{
    int i;
    measure(c);
    for (i = 0; i < 50 && (c->daemons > 0 || c->zombies > 0); i++) {
        usleep(100000);
        measure(c);
    }
    measure(c);
}

/* The scenario's time limit, from the job of this VM. */
static double time_limit(void)
{
    const char *dir = getenv("E2E_RESULTS");
    char path[512];
    const char *job, *at;
    snprintf(path, sizeof path, "%s/job.env", dir ? dir : "/e2e-results");
    job = e2e_read_file(path);
    at = job ? strstr(job, "E2E_SCENARIO_TIMEOUT='") : NULL;
    return at ? atof(at + strlen("E2E_SCENARIO_TIMEOUT='")) : 120.0;
}

/* One round; 0 when every step did what it should. */
static int round_once(const struct e2e_ap *ap, int n)
{
    T_IP_INFO ip;
    T_WIFI_INFO softap;
    unsigned int a;
    int rc, failed = 0;

    rc = e2e_connect(ap->ssid, WIFI_SECURITY_WPA, ap->secret);
    CHECK(rc == 0, "round %d: wifi_connect_ap returned %d", n, rc);
    failed |= rc != 0;

    memset(&ip, 0, sizeof ip);
    rc = wifi_dhcp_client_start(&ip);
    a = ntohl(ip.ip_addr);
    CHECK(rc == 0 && a >= ntohl(inet_addr("192.168.50.10")) && a <= ntohl(inet_addr("192.168.50.50")),
          "round %d: wifi_dhcp_client_start returned %d with address %s", n, rc, e2e_ip(ip.ip_addr));
    failed |= rc != 0;

    rc = wifi_disconnect();
    CHECK(rc == 0, "round %d: wifi_disconnect returned %d", n, rc);
    failed |= rc != 0;

    memset(&softap, 0, sizeof softap);
    softap_set_ssid(&softap, SOAK_SSID);
    softap_set_password(&softap, "soak-passphrase-1");
    softap_set_channel(&softap, SOAK_CHANNEL);
    rc = softap_start(&softap);
    CHECK(rc == 0, "round %d: softap_start returned %d", n, rc);
    failed |= rc != 0;
    if (rc == 0) {
        int up = e2e_wait_ap(SOAK_SSID, SOAK_CHANNEL, 20.0);
        CHECK(up, "round %d: wlan0 is not the access point %s on channel %d", n, SOAK_SSID, SOAK_CHANNEL);
        failed |= !up;
    }
    rc = softap_stop();
    CHECK(rc == 0, "round %d: softap_stop returned %d", n, rc);
    failed |= rc != 0;
    return failed;
}

int main(int argc, char **argv)
{
    const char *tunables = getenv("GLIBC_TUNABLES");
    const struct e2e_ap *ap;
    struct counts first, c;
    double t0, budget, longest = 0;
    int n, failed_rounds = 0;

    (void)argc;
    /* glibc counts the chunks in its per-thread cache as in use: run
     * without that cache (a tunable read at start-up only). */
    if (!tunables || !strstr(tunables, "glibc.malloc.tcache_count=0")) {
        char value[512];
        snprintf(value, sizeof value, "%s%sglibc.malloc.tcache_count=0", tunables ? tunables : "",
                 tunables && *tunables ? ":" : "");
        setenv("GLIBC_TUNABLES", value, 1);
        execv("/proc/self/exe", argv);
        perror("soak: exec");
        return 1;
    }

    e2e_begin("soak");
    ap = e2e_ap_by_ssid("hwsim-wpa2");
    REQUIRE(ap != NULL, "no hwsim-wpa2 in the layout");
    e2e_init_library();
    budget = time_limit() - 20.0;
    t0 = e2e_now();
    memset(&first, 0, sizeof first);

    for (n = 1; n <= MAX_ROUNDS; n++) {
        double start = e2e_now(), took;
        if (n > 1 && start - t0 + longest * 1.3 > budget)
            break;
        failed_rounds += round_once(ap, n);
        settle(&c);
        took = e2e_now() - start;
        if (took > longest)
            longest = took;
        e2e_note("round %d: %.1f s; fds %d, heap %zu, zombies %d, daemons %d", n, took, c.fds, c.heap, c.zombies,
                 c.daemons);
        CHECK(c.daemons == 0, "round %d: %d daemon(s) of the library still run", n, c.daemons);
        CHECK(c.zombies == 0, "round %d: %d unreaped child(ren)", n, c.zombies);
        if (n == 1)
            first = c;
    }
    n--;
    e2e_note("soak: %d round(s) in %.0f s (room for %.0f s, at most %d rounds)", n, e2e_now() - t0, budget,
             MAX_ROUNDS);
    e2e_note("after round 1: fds %d, heap %zu; after round %d: fds %d, heap %zu", first.fds, first.heap, n, c.fds,
             c.heap);
    CHECK(n >= MIN_ROUNDS, "only %d round(s) fit in the time limit", n);
    CHECK(failed_rounds == 0, "%d round(s) had a failed step", failed_rounds);
    CHECK(c.fds == first.fds, "open descriptors went from %d to %d", first.fds, c.fds);
    CHECK(c.heap == first.heap, "heap in use went from %zu to %zu bytes", first.heap, c.heap);
    return e2e_end();
}
