/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Helpers of the real-radio scenarios; see e2e.h. */
#include "e2e.h"

#include <arpa/inet.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>
#include <fcntl.h>

static const char *s_name = "?";
/* Counts the failures that e2e_fail records; e2e_end turns the count into the exit status. */
static int s_failures;
/* Holds what e2e_output_since returns, until its next call; output beyond the buffer's size less
   one byte is cut. */
static char s_text[256 * 1024];

void e2e_begin(const char *name)
{
    s_name = name;
    /* Has to come before the first print: setvbuf must precede other operations on the stream. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("== scenario %s\n", name);
}

int e2e_end(void)
{
    fflush(stdout);
    if (s_failures)
        printf("== %s: %d check(s) failed\n", s_name, s_failures);
    else
        printf("== %s: all checks passed\n", s_name);
    fflush(stdout);
    return s_failures ? 1 : 0;
}

/* Records the failure and returns, so the scenario goes on unless the caller ends it. */
void e2e_fail(const char *file, int line, const char *fmt, ...)
{
    va_list ap;
    const char *base = strrchr(file, '/');
    fflush(stdout);
    printf("FAIL %s:%d: ", base ? base + 1 : file, line);
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    fflush(stdout);
    s_failures++;
}

void e2e_note(const char *fmt, ...)
{
    va_list ap;
    printf("-- ");
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
}

/* Monotonic seconds: setting the wall clock does not shift a deadline. Only differences between
   two readings mean anything. */
double e2e_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Reads at most size - 1 bytes and terminates them; a longer file is cut without notice. NULL
   means the file did not open, while an empty file gives "". */
static const char *slurp(const char *path, char *buf, size_t size)
{
    FILE *f = fopen(path, "r");
    size_t n;
    if (!f)
        return NULL;
    n = fread(buf, 1, size - 1, f);
    buf[n] = '\0';
    fclose(f);
    return buf;
}

/* Runs a shell command and returns its exit status, or -1 when system fails or the shell did not
   exit normally. The output goes through a file, not a pipe, so a daemon left running by the
   command cannot hold the call open. */
int e2e_sh(char *out, size_t size, const char *fmt, ...)
{
    static char cmd[4096], full[4400], text[64 * 1024];
    static int seq;
    char path[64];
    va_list ap;
    int rc;

    va_start(ap, fmt);
    vsnprintf(cmd, sizeof cmd, fmt, ap);
    va_end(ap);
    snprintf(path, sizeof path, "/tmp/e2e-oracle.%d.%d", (int)getpid(), seq++);
    /* The subshell makes the redirections cover a whole list such as "umask 077; awk ...", while a
       redirection inside the command still takes precedence. */
    snprintf(full, sizeof full, "( %s ) >%s 2>&1 </dev/null", cmd, path);
    fflush(stdout);
    rc = system(full);
    if (rc != -1 && WIFEXITED(rc))
        rc = WEXITSTATUS(rc);
    else
        rc = -1;
    if (!slurp(path, text, sizeof text))
        text[0] = '\0';
    unlink(path);
    /* The command and its output enter the scenario's own output, so e2e_output_since also returns
       them if its mark was taken earlier. */
    printf("oracle$ %s  [exit %d]\n%s%s", cmd, rc, text,
           text[0] && text[strlen(text) - 1] != '\n' ? "\n" : "");
    if (out && size) {
        strncpy(out, text, size - 1);
        out[size - 1] = '\0';
    }
    return rc;
}

/* The size of the file behind standard output, used as the offset where later output starts. This
   needs standard output to be a regular file; the flushes put buffered text before the mark. */
long e2e_output_mark(void)
{
    struct stat st;
    fflush(stdout);
    fflush(stderr);
    if (fstat(1, &st) != 0)
        return 0;
    return (long)st.st_size;
}

const char *e2e_output_since(long mark)
{
    int fd;
    ssize_t n;
    fflush(stdout);
    fflush(stderr);
    s_text[0] = '\0';
    /* Opening the file anew gives a readable descriptor even if descriptor 1 is write-only, and
       leaves the position of descriptor 1 alone. */
    fd = open("/proc/self/fd/1", O_RDONLY);
    if (fd < 0)
        return s_text;
    n = pread(fd, s_text, sizeof s_text - 1, mark);
    close(fd);
    /* A failed read yields an empty string, not NULL, so callers can pass the result straight to
       strstr. */
    s_text[n > 0 ? n : 0] = '\0';
    return s_text;
}

/* Formats six raw bytes. Four buffers take turns, so one print can hold four results; a fifth call
   overwrites the first. */
const char *e2e_mac(const char *raw)
{
    static char bufs[4][18];
    static int next;
    char *b = bufs[next++ % 4];
    const unsigned char *r = (const unsigned char *)raw;
    snprintf(b, 18, "%02x:%02x:%02x:%02x:%02x:%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
    return b;
}

/* Returns -1 and leaves raw untouched unless six hexadecimal groups are read. */
int e2e_parse_mac(const char *text, unsigned char raw[6])
{
    unsigned int v[6];
    int i;
    if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return -1;
    for (i = 0; i < 6; i++)
        raw[i] = (unsigned char)v[i];
    return 0;
}

/* Takes the address in network byte order. Eight buffers take turns, enough for the five addresses
   a lease note prints at once; the copy is needed because inet_ntoa reuses its own buffer. */
const char *e2e_ip(unsigned int addr)
{
    static char bufs[8][16];
    static int next;
    char *b = bufs[next++ % 8];
    struct in_addr in;
    in.s_addr = addr;
    snprintf(b, 16, "%s", inet_ntoa(in));
    return b;
}

/* Cuts the next field off in place and moves the cursor on. Unlike strtok it keeps empty fields:
   "a||b" gives "a", "", "b", and then "" on every further call. */
static char *field(char **cursor)
{
    char *start = *cursor, *bar;
    if (!start)
        return (char *)"";
    bar = strchr(start, '|');
    if (bar) {
        *bar = '\0';
        *cursor = bar + 1;
    } else {
        *cursor = NULL;
    }
    return start;
}

int e2e_layout_aps(struct e2e_ap *aps, int max)
{
    FILE *f = fopen("/run/e2e/aps", "r");
    char line[512];
    int n = 0;
    if (!f)
        return 0;
    while (n < max && fgets(line, sizeof line, f)) {
        char *c = line;
        struct e2e_ap *a = &aps[n];
        line[strcspn(line, "\n")] = '\0';
        memset(a, 0, sizeof *a);
        /* Each call to field consumes one column, so these statements must keep the file's column
           order. Missing trailing columns become empty strings or 0. */
        snprintf(a->ssid, sizeof a->ssid, "%s", field(&c));
        snprintf(a->bssid, sizeof a->bssid, "%s", field(&c));
        a->channel = atoi(field(&c));
        a->freq_mhz = atoi(field(&c));
        snprintf(a->security, sizeof a->security, "%s", field(&c));
        snprintf(a->secret, sizeof a->secret, "%s", field(&c));
        snprintf(a->address, sizeof a->address, "%s", field(&c));
        a->hidden = strcmp(field(&c), "hidden") == 0;
        n++;
    }
    fclose(f);
    return n;
}

/* Reads the layout again into one static table on each call, so an earlier result points into
   storage that is rewritten. NULL means no such SSID, which connect-reasons relies on for its
   absent network. */
const struct e2e_ap *e2e_ap_by_ssid(const char *ssid)
{
    static struct e2e_ap aps[16];
    int n = e2e_layout_aps(aps, 16), i;
    for (i = 0; i < n; i++)
        if (strcmp(aps[i].ssid, ssid) == 0)
            return &aps[i];
    return NULL;
}

/* Returns -1 only when iw fails; a missing link is a successful answer, 0 with connected left at
   0. */
int e2e_iw_link(struct e2e_link *link)
{
    static char out[4096];
    const char *p;
    memset(link, 0, sizeof *link);
    if (e2e_sh(out, sizeof out, "iw dev wlan0 link") != 0)
        return -1;
    if (strncmp(out, "Connected to ", 13) != 0)
        return 0;
    link->connected = 1;
    snprintf(link->bssid, sizeof link->bssid, "%.17s", out + 13);
    if ((p = strstr(out, "\tSSID: ")) != NULL)
        sscanf(p + 7, "%32[^\n]", link->ssid);
    if ((p = strstr(out, "\tfreq: ")) != NULL)
        link->freq_mhz = atoi(p + 7);
    return 0;
}

/* Looks at least once, even with a zero timeout. A failed iw matches neither wanted state, so it
   is retried until the deadline. */
int e2e_wait_link(int want, double timeout)
{
    double end = e2e_now() + timeout;
    struct e2e_link link;
    for (;;) {
        if (e2e_iw_link(&link) == 0 && link.connected == want)
            return 1;
        if (e2e_now() > end)
            return 0;
        usleep(200000);
    }
}

/* Compares the whole comm name, which Linux cuts to 15 characters: "wpa_supplicant" (14) fits, a
   name over 15 would never match. */
int e2e_count_processes(const char *name)
{
    DIR *d = opendir("/proc");
    struct dirent *e;
    int n = 0;
    if (!d)
        return -1;
    while ((e = readdir(d)) != NULL) {
        char path[300], comm[64];
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        snprintf(path, sizeof path, "/proc/%s/comm", e->d_name);
        /* A process may end between readdir and this read; it is then skipped. */
        if (!slurp(path, comm, sizeof comm))
            continue;
        comm[strcspn(comm, "\n")] = '\0';
        if (strcmp(comm, name) == 0)
            n++;
    }
    closedir(d);
    return n;
}

int e2e_ip_link_up(const char *ifname)
{
    char out[1024], *lt, *gt, *flag, *save = NULL;
    if (e2e_sh(out, sizeof out, "ip -o link show %s", ifname) != 0)
        return -1;
    lt = strchr(out, '<');
    gt = lt ? strchr(lt, '>') : NULL;
    if (!gt)
        return -1;
    *gt = '\0';
    /* Whole flags are compared, so LOWER_UP does not pass for UP. With <NO-CARRIER,BROADCAST,UP>
       the result is 1: this is the administrative state, not the carrier. */
    for (flag = strtok_r(lt + 1, ",", &save); flag; flag = strtok_r(NULL, ",", &save))
        if (strcmp(flag, "UP") == 0)
            return 1;
    return 0;
}

int e2e_file_mode(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    return (int)(st.st_mode & 07777);
}

/* Every call reuses one buffer, so a pointer from an earlier call then shows the newer file's
   text. */
const char *e2e_read_file(const char *path)
{
    static char buf[64 * 1024];
    return slurp(path, buf, sizeof buf);
}

void e2e_init_library(void)
{
    /* The mark must precede wifi_api_init, or the device line it prints would fall outside the
       text searched below. */
    long mark = e2e_output_mark();
    int rc = wifi_api_init();
    REQUIRE(rc == 0, "wifi_api_init returned %d", rc);
    CHECK(strstr(e2e_output_since(mark), "Found Wi-Fi device: wlan0") != NULL,
          "wifi_api_init did not print \"Found Wi-Fi device: wlan0\"");
    CHECK(strcmp(g_wifi_dev, "wlan0") == 0, "g_wifi_dev is \"%s\", not wlan0", g_wifi_dev);
}

int e2e_connect(const char *ssid, T_WIFI_SECURITY mode, const char *secret)
{
    T_WIFI_INFO ap;
    double t0;
    int rc;
    memset(&ap, 0, sizeof ap);
    wifi_set_ssid(&ap, ssid);
    wifi_set_security_mode(&ap, mode);
    wifi_set_password(&ap, secret ? secret : "");
    t0 = e2e_now();
    rc = wifi_connect_ap(&ap);
    e2e_note("wifi_connect_ap(%s, mode %d) returned %d after %.1f s", ssid, (int)mode, rc,
             e2e_now() - t0);
    return rc;
}

const char *e2e_peerctl(void)
{
    const char *p = getenv("E2E_PEERCTL");
    return p ? p : "/run/e2e/peerctl.sh";
}

int e2e_wait_ap(const char *ssid, int channel, double timeout)
{
    double end = e2e_now() + timeout;
    char out[4096], want_ssid[64], want_ch[32];
    snprintf(want_ssid, sizeof want_ssid, "\tssid %s\n", ssid);
    /* The closing " (" keeps channel 1 from matching "channel 11 (", as the newline after the SSID
       keeps a longer name from matching. */
    snprintf(want_ch, sizeof want_ch, "\tchannel %d (", channel);
    for (;;) {
        if (e2e_sh(out, sizeof out, "iw dev wlan0 info") == 0 && strstr(out, "\ttype AP") &&
            strstr(out, want_ssid) && strstr(out, want_ch))
            return 1;
        if (e2e_now() > end)
            return 0;
        usleep(300000);
    }
}

int e2e_peer_station(char ifname[16], char mac[18])
{
    const char *t = e2e_read_file("/run/e2e/peer-station");
    if (!t || sscanf(t, "%15[^|]|%17s", ifname, mac) != 2)
        return -1;
    return 0;
}

/* Index 0 is the first line, the one e2e_peer_station reads; an index past the last line gives -1. */
int e2e_peer_station_n(int index, char ifname[16], char mac[18])
{
    const char *t = e2e_read_file("/run/e2e/peer-station");
    int i;
    for (i = 0; t && i < index; i++) {
        t = strchr(t, '\n');
        if (t)
            t++;
    }
    if (!t || sscanf(t, "%15[^|]|%17s", ifname, mac) != 2)
        return -1;
    return 0;
}

int e2e_peer_ifname(const char *bssid, char ifname[16])
{
    char out[256];
    ifname[0] = '\0';
    /* grep -lx prints the path of the address file whose whole line is the BSSID, and the
       interface name is cut from that path. The peer namespace is searched only if the current one
       has no match. */
    if (e2e_sh(out, sizeof out, "grep -lx '%s' /sys/class/net/*/address 2>/dev/null || "
               "ip netns exec peer sh -c \"grep -lx '%s' /sys/class/net/*/address\"", bssid, bssid) != 0 ||
        sscanf(out, "/sys/class/net/%15[^/]/address", ifname) != 1)
        return -1;
    return 0;
}

/* Returns 1 for an authorized station, 0 for one listed without that flag, and -1 when the
   interface or station is not found. The mac must be spelled as hostapd prints it, since the
   reply's first 17 characters are compared with it. */
int e2e_peer_ap_station(const char *ap_bssid, const char *mac, char akm[32], int *mfp)
{
    static char out[8192];
    char ap_ifname[16];
    const char *p;
    akm[0] = '\0';
    *mfp = 0;
    if (e2e_peer_ifname(ap_bssid, ap_ifname) != 0)
        return -1;
    if (e2e_sh(out, sizeof out, "hostapd_cli -p /run/e2e/peer/hostapd -i %s sta %s", ap_ifname, mac) != 0 ||
        strncmp(out, mac, 17) != 0)
        return -1;
    if ((p = strstr(out, "AKMSuiteSelector=")) != NULL)
        sscanf(p + 17, "%31[^\n]", akm);
    p = strstr(out, "\nflags=");
    if (!p)
        return 0;
    p += 7;
    {
        const char *end = strchr(p, '\n');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        char flags[256];
        /* Copies the flags line alone, so text further down the reply cannot set either answer. */
        snprintf(flags, sizeof flags, "%.*s", (int)(len < sizeof flags ? len : sizeof flags - 1), p);
        *mfp = strstr(flags, "[MFP]") != NULL;
        return strstr(flags, "[AUTHORIZED]") != NULL;
    }
}

const char *e2e_iw_station_mfp(const char *ifname, const char *mac)
{
    static char out[16 * 1024], verdict[8];
    char want[64];
    const char *p, *next, *mfp;
    verdict[0] = '\0';
    if (e2e_sh(out, sizeof out, "iw dev %s station dump", ifname) != 0)
        return verdict;
    snprintf(want, sizeof want, "Station %s", mac);
    p = strstr(out, want);
    if (!p)
        return verdict;
    next = strstr(p + 1, "\nStation ");
    mfp = strstr(p, "\tMFP:");
    /* An MFP line beyond the next "Station" heading belongs to another station, so the verdict
       then stays empty. */
    if (mfp && (!next || mfp < next))
        sscanf(mfp + 6, " %7s", verdict);
    return verdict;
}
