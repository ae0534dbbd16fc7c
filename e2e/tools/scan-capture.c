/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Captures one Wireless Extensions scan of a real radio as the fixtures of
 * tests/fixtures/hwsim-6.1/ hold it: triggers a scan (SIOCSIWSCAN, no
 * arguments), reads the result with SIOCGIWSCAN into a buffer that starts
 * at 256 bytes and doubles on E2BIG (waiting 50 ms on EAGAIN), probes the
 * buffer sizes around the result, writes the exact result bytes to OUT and
 * prints the decode on standard output: every step, a raw walk of the
 * events (header at +0, payload at +8, point data at +16 on x86-64), one
 * block per cell with the elements of its IWEVGENIE event (RSN and WPA
 * elements decoded: ciphers, key management suites, capabilities), and
 * libiw's own decode (iw_extract_event_stream) of the same bytes.
 *
 *   scan-capture IFACE OUT.bin > OUT.decode.txt
 *
 * Built on the host with `cc -O2 -o scan-capture scan-capture.c -liw` and run
 * in the real-radio VM (e2e/tools/capture-scan.sh does both). */
#include <errno.h>
#include <iwlib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Triggers a scan, repeats the read until the kernel hands over the whole result, saves those
   bytes and then decodes the same buffer twice, by hand and through libiw, so the two listings can
   be compared. The manual path runs from walk through decode_elements to decode_rsn, each given a
   pointer and a length that bound its reads. The only state shared between functions is t0, the
   start time in seconds, which main must set before the first call of ms. */
static double t0;

/* Uses the monotonic clock, so a change of the system time during the capture does not distort the
   printed intervals. */
static double ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (ts.tv_sec + ts.tv_nsec / 1e9 - t0) * 1000.0;
}

/* Callers pass 0 after a successful request, because errno says nothing then; that prints as "-". */
static const char *errname(int e)
{
    switch (e) {
    case 0: return "-";
    case EAGAIN: return "EAGAIN";
    case E2BIG: return "E2BIG";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case EINVAL: return "EINVAL";
    case ENETDOWN: return "ENETDOWN";
    case EBUSY: return "EBUSY";
    default: return strerror(e);
    }
}

static const char *cmdname(unsigned cmd)
{
    switch (cmd) {
    case SIOCGIWAP: return "SIOCGIWAP";
    case SIOCGIWFREQ: return "SIOCGIWFREQ";
    case IWEVQUAL: return "IWEVQUAL";
    case SIOCGIWENCODE: return "SIOCGIWENCODE";
    case SIOCGIWESSID: return "SIOCGIWESSID";
    case SIOCGIWRATE: return "SIOCGIWRATE";
    case SIOCGIWMODE: return "SIOCGIWMODE";
    case IWEVCUSTOM: return "IWEVCUSTOM";
    case IWEVGENIE: return "IWEVGENIE";
    default: return "?";
    }
}

/* Assembles the value byte by byte, low byte first, so p needs no alignment: the bytes 34 12 give
   0x1234. */
static uint16_t u16(const unsigned char *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

static void hex(const unsigned char *p, size_t n)
{
    size_t i;
    for (i = 0; i < n; i++)
        printf("%02x", p[i]);
}

/* A cipher or key management suite: "00-0f-ac:N" or the vendor's OUI. */
static void suite(const unsigned char *p)
{
    printf("%02x-%02x-%02x:%u", p[0], p[1], p[2], p[3]);
}

/* RSN (id 48) or WPA vendor element body: version, group, pairwise list,
 * key management list, capabilities. */
static void decode_rsn(const char *what, const unsigned char *b, size_t n)
{
    /* Starts behind the two version bytes. Each field is read only if it fits in n, so a body that
       ends early prints just the fields it has. In a 20-byte body with one pairwise and one key
       management suite, the group is at 2, the pairwise count at 6, its suite at 8, the second
       count at 12, its suite at 14 and the capabilities at 18. */
    size_t off = 2, cnt, i;
    printf("    %s version=%u", what, n >= 2 ? u16(b) : 0);
    if (off + 4 <= n) {
        printf(" group=");
        suite(b + off);
        off += 4;
    }
    for (int list = 0; list < 2 && off + 2 <= n; list++) {
        cnt = u16(b + off);
        off += 2;
        printf(list == 0 ? " pairwise=" : " akm=");
        /* The count comes from the element itself; the second condition stops a count larger than
           the remaining bytes. */
        for (i = 0; i < cnt && off + 4 <= n; i++, off += 4) {
            if (i)
                printf(",");
            suite(b + off);
        }
    }
    if (off + 2 <= n) {
        unsigned caps = u16(b + off);
        printf(" caps=0x%04x%s%s", caps, caps & 0x40 ? " MFP-required" : "", caps & 0x80 ? " MFP-capable" : "");
    }
    printf("\n");
}

static void decode_elements(const unsigned char *ie, size_t n)
{
    size_t off = 0;
    printf("ids=");
    /* Each element is an id byte, a length byte and the body. The first test must come first,
       since it makes the read of the length byte valid. An element cut off at the end stops both
       loops but still appears in the hex dump below. */
    while (off + 2 <= n && off + 2 + ie[off + 1] <= n) {
        unsigned id = ie[off], len = ie[off + 1];
        printf("%s%u", off ? "," : "", id);
        if (id == 221 && len >= 4)
            printf("(%02x%02x%02x:%u)", ie[off + 2], ie[off + 3], ie[off + 4], ie[off + 5]);
        off += 2 + len;
    }
    printf("\n");
    for (off = 0; off + 2 <= n && off + 2 + ie[off + 1] <= n; off += 2 + ie[off + 1]) {
        const unsigned char *e = ie + off + 2;
        unsigned len = ie[off + 1];
        /* A vendor element counts as WPA only with these four leading bytes. They are skipped so
           that the body starts at its version, as an RSN body does. */
        if (ie[off] == 48)
            decode_rsn("RSN", e, len);
        else if (ie[off] == 221 && len >= 4 && e[0] == 0x00 && e[1] == 0x50 && e[2] == 0xf2 && e[3] == 1)
            decode_rsn("WPA", e + 4, len - 4);
    }
    printf("    elements=");
    hex(ie, n);
    printf("\n");
}

static void walk(const unsigned char *buf, size_t len)
{
    size_t off = 0;
    int n = 0, cell = 0;
    printf("## raw events: off len cmd first-bytes\n");
    while (off + 4 <= len) {
        unsigned elen = u16(buf + off), cmd = u16(buf + off + 2);
        /* A length below the four header bytes could never be a real event, and a length of 0
           would keep off in place forever. The second pass needs the same test, as it walks the
           buffer anew. */
        if (elen < 4 || off + elen > len)
            break;
        printf("raw off=%zu len=%u cmd=0x%04X %s bytes=", off, elen, cmd, cmdname(cmd));
        hex(buf + off, elen < 24 ? elen : 24);
        printf("%s\n", elen > 24 ? "..." : "");
        off += elen;
        n++;
    }
    printf("# raw: %d events, walked %zu of %zu bytes\n", n, off, len);

    printf("## cells (raw, payload at +8, point data at +16)\n");
    for (off = 0; off + 4 <= len;) {
        unsigned elen = u16(buf + off), cmd = u16(buf + off + 2);
        /* Length and command fill four bytes, and 64-bit alignment pads the header to eight. Point
           events then hold their length at +8 and flags at +10, with the data at +16. */
        const unsigned char *p = buf + off + 8, *d = buf + off + 16;
        if (elen < 4 || off + elen > len)
            break;
        /* An address event opens a new cell; the events after it belong to that cell until the
           next address. The address bytes follow the two-byte sa_family, hence p[2] to p[7]. */
        if (cmd == SIOCGIWAP) {
            printf("cell %d bssid=%02x:%02x:%02x:%02x:%02x:%02x sa_family=%u at off=%zu\n", ++cell, p[2], p[3],
                   p[4], p[5], p[6], p[7], u16(p), off);
        } else {
            printf("  %-14s len=%-4u ", cmdname(cmd), elen);
            switch (cmd) {
            case SIOCGIWFREQ: {
                int32_t m;
                int16_t e;
                /* Copied rather than cast, because p points into a plain byte buffer. The
                   frequency is m times ten to the power e, in Hz: m=2437 with e=6 is 2437 MHz. */
                memcpy(&m, p, 4);
                memcpy(&e, p + 4, 2);
                printf("m=%d e=%d i=%u flags=0x%02x\n", m, e, p[6], p[7]);
                break;
            }
            case IWEVQUAL:
                /* The level is printed unsigned and as a signed byte, the form a dBm value takes:
                   206 shows as 206(-50). */
                printf("qual=%u level=%u(%d) noise=%u updated=0x%02x\n", p[0], p[1], (int8_t)p[1], p[2], p[3]);
                break;
            case SIOCGIWMODE: {
                uint32_t m;
                memcpy(&m, p, 4);
                printf("mode=%u\n", m);
                break;
            }
            case SIOCGIWRATE: {
                size_t k;
                printf("values=");
                /* One event packs several rates in eight-byte slots, of which the first four bytes
                   are the value. A length of 40 gives slots at 8, 16, 24 and 32, so four rates. */
                for (k = 8; k + 8 <= elen; k += 8) {
                    int32_t v;
                    memcpy(&v, buf + off + k, 4);
                    printf("%s%d", k > 8 ? "," : "", v);
                }
                printf("\n");
                break;
            }
            case SIOCGIWESSID:
            case SIOCGIWENCODE:
            case IWEVCUSTOM:
            case IWEVGENIE: {
                unsigned dl = u16(p), fl = u16(p + 2);
                /* Limits the stated data length to what the event holds: with elen 20 and dl 10,
                   dl becomes 4. */
                if (16 + (size_t)dl > elen)
                    dl = elen > 16 ? elen - 16 : 0;
                printf("length=%u flags=0x%04x ", dl, fl);
                /* The data carries no terminating NUL to rely on, so the precision dl bounds the
                   text. */
                if (cmd == SIOCGIWESSID)
                    printf("essid=\"%.*s\"\n", (int)dl, (const char *)d);
                else if (cmd == IWEVCUSTOM)
                    printf("text=\"%.*s\"\n", (int)dl, (const char *)d);
                else if (cmd == IWEVGENIE)
                    decode_elements(d, dl);
                else
                    printf("\n");
                break;
            }
            default:
                printf("\n");
            }
        }
        off += elen;
    }
}

static void libiw_decode(unsigned char *buf, size_t len, int we)
{
    struct stream_descr stream;
    struct iw_event ev;
    int n = 0, rc;
    /* The version matters to the decode: from Wireless Extensions 19 on, point events in the
       stream omit the pointer field. */
    printf("## libiw iw_extract_event_stream(we_version=%d)\n", we);
    iw_init_event_stream(&stream, (char *)buf, (int)len);
    while ((rc = iw_extract_event_stream(&stream, &ev, we)) > 0) {
        n++;
        printf("libiw %3d cmd=%s len=%u", n, cmdname(ev.cmd), ev.len);
        switch (ev.cmd) {
        case SIOCGIWAP: {
            const unsigned char *m = (const unsigned char *)ev.u.ap_addr.sa_data;
            printf(" bssid=%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
            break;
        }
        case SIOCGIWFREQ:
            printf(" m=%d e=%d", ev.u.freq.m, ev.u.freq.e);
            break;
        case SIOCGIWESSID:
            /* Without a data pointer the precision is 0 and the text empty, so printf never gets a
               null string. */
            printf(" length=%u flags=0x%04x \"%.*s\"", ev.u.essid.length, ev.u.essid.flags,
                   ev.u.essid.pointer ? (int)ev.u.essid.length : 0,
                   ev.u.essid.pointer ? (const char *)ev.u.essid.pointer : "");
            break;
        case SIOCGIWENCODE:
            printf(" flags=0x%04x", ev.u.data.flags);
            break;
        case IWEVGENIE:
            printf(" length=%u", ev.u.data.length);
            break;
        default:
            break;
        }
        printf("\n");
    }
    printf("# libiw: %d events, last ret=%d\n", n, rc);
}

int main(int argc, char **argv)
{
    struct iwreq wrq;
    unsigned char *buf = NULL;
    size_t size = 256;
    int sock, step = 0, rc, err;
    unsigned out_len = 0;
    FILE *f;
    struct timespec ts;

    if (argc != 3) {
        fprintf(stderr, "usage: %s IFACE OUT.bin\n", argv[0]);
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &ts);
    t0 = ts.tv_sec + ts.tv_nsec / 1e9;
    sock = iw_sockets_open();
    if (sock < 0) {
        perror("socket");
        return 1;
    }
    memset(&wrq, 0, sizeof wrq);
    rc = iw_set_ext(sock, argv[1], SIOCSIWSCAN, &wrq);
    /* errno is saved before printf, which may change it. */
    err = rc < 0 ? errno : 0;
    printf("# SIOCSIWSCAN ret=%d errno=%s t_ms=%.1f\n", rc, errname(err), ms());
    if (rc < 0)
        return 1;
    for (;;) {
        unsigned char *nb = realloc(buf, size);
        if (!nb)
            return 1;
        buf = nb;
        /* Cleared for each attempt because the kernel writes its answer into the same structure,
           including the length. */
        memset(&wrq, 0, sizeof wrq);
        wrq.u.data.pointer = buf;
        wrq.u.data.length = (uint16_t)size;
        rc = iw_get_ext(sock, argv[1], SIOCGIWSCAN, &wrq);
        err = rc < 0 ? errno : 0;
        step++;
        /* Waiting can take many rounds, so EAGAIN is logged only for the first two steps and each
           20th; other outcomes are always logged. */
        if (err != EAGAIN || step <= 2 || step % 20 == 0)
            printf("# step %d t_ms=%.1f SIOCGIWSCAN in_length=%zu ret=%d errno=%s out_length=%u out_flags=0x%04x\n",
                   step, ms(), size, rc, errname(err), wrq.u.data.length, wrq.u.data.flags);
        if (rc == 0) {
            out_len = wrq.u.data.length;
            break;
        }
        if (err == EAGAIN) {
            usleep(50000);
        } else if (err == E2BIG && size < 65535) {
            /* The request's length field has 16 bits, so growth runs 256, 512 and so on to 32768
               and then stops at 65535. E2BIG at that size ends in the failure branch. */
            size = size * 2 > 65535 ? 65535 : size * 2;
        } else {
            printf("# failed: %s\n", errname(err));
            return 1;
        }
        /* Bounds the wait: 1000 rounds of 50 ms are about 50 seconds. */
        if (step > 1000)
            return 1;
    }
    printf("# done after %d SIOCGIWSCAN calls, %.1f ms; final buffer %zu bytes, kernel length %u\n", step, ms(), size,
           out_len);
    /* Reads again with one byte less, the exact length and one byte more: for 1000 bytes, 999,
       1000 and 1001. Each probe has its own block, so buf keeps the captured result. */
    for (int d = -1; d <= 1; d++) {
        size_t in = out_len + d;
        unsigned char *probe = malloc(in + 1);
        if (!probe)
            return 1;
        memset(&wrq, 0, sizeof wrq);
        wrq.u.data.pointer = probe;
        wrq.u.data.length = (uint16_t)in;
        rc = iw_get_ext(sock, argv[1], SIOCGIWSCAN, &wrq);
        err = rc < 0 ? errno : 0;
        printf("# probe in_length=%zu (len%+d) ret=%d errno=%s out_length=%u\n", in, d, rc, errname(err),
               wrq.u.data.length);
        free(probe);
    }
    int we = iw_get_kernel_we_version();
    printf("# we_version_compiled=%d\n", we);
    f = fopen(argv[2], "wb");
    /* fclose is part of the test because buffered bytes may reach the file only then, and a write
       error would show up there. */
    if (!f || fwrite(buf, 1, out_len, f) != out_len || fclose(f) != 0) {
        perror(argv[2]);
        return 1;
    }
    walk(buf, out_len);
    libiw_decode(buf, out_len, we);
    iw_sockets_close(sock);
    free(buf);
    return 0;
}
