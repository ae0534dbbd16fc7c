// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding a 63-access-point scan result: the library's decoder (libiw's
// event extraction plus the per-event record updates into the static scan
// list) against libiw's own scan decoding (iw_process_scan, which builds a
// linked list of wireless_scan records), on the same stream. The stream is
// made of the captured real cells of tests/fixtures/hwsim-6.1 repeated with
// distinct addresses. Allocations are counted per run by interposing malloc.
//
//   build-*/bench/bench_scan [--benchmark_repetitions=5 ...]
#include "wifi_api_internal.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// ---- allocation counting --------------------------------------------------

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

static uint64_t s_allocs = 0;

extern "C" void *malloc(size_t n) {
    s_allocs++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    s_allocs++;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
    s_allocs++;
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }

// ---- the stream -------------------------------------------------------------

namespace {

constexpr int kAps = 63;
const char kIface[] = "bench0";

std::string read_all(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        exit(1);
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    fclose(f);
    return out;
}

// The captured cells (each from its address event to the next), repeated
// until there are kAps, each with its own BSSID.
std::string make_stream() {
    const std::string cap = read_all(BENCH_FIXTURES "/scan-unassociated.bin");
    std::vector<std::string> cells;
    size_t off = 0, start = 0;
    while (off + 4 <= cap.size()) {
        uint16_t len, cmd;
        memcpy(&len, &cap[off], 2);
        memcpy(&cmd, &cap[off + 2], 2);
        if (cmd == SIOCGIWAP && off != start) {
            cells.push_back(cap.substr(start, off - start));
            start = off;
        }
        off += len;
    }
    cells.push_back(cap.substr(start));
    std::string s;
    for (int i = 0; i < kAps; i++) {
        std::string c = cells[static_cast<size_t>(i) % cells.size()];
        c[14] = static_cast<char>(i >> 8); // the last two address bytes, at +10 in the event
        c[15] = static_cast<char>(i);
        s += c;
    }
    return s;
}

const std::string &stream() {
    static const std::string s = make_stream();
    return s;
}

const iw_range &range() {
    static iw_range r = [] {
        iw_range v;
        memset(&v, 0, sizeof v);
        std::string b = read_all(BENCH_FIXTURES "/range.bin");
        memcpy(&v, b.data(), b.size() < sizeof v ? b.size() : sizeof v);
        return v;
    }();
    return r;
}

} // namespace

// ---- a driver for libiw's own scan: answers the scan and range requests of
// kIface as the real kernel does (a read needs result + 1 bytes of buffer;
// E2BIG leaves the length as it was), everything else goes to libc. -------

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    struct iwreq *wrq = static_cast<struct iwreq *>(arg);
    if ((request == SIOCSIWSCAN || request == SIOCGIWSCAN || request == SIOCGIWRANGE) && wrq != nullptr &&
        strncmp(wrq->ifr_name, kIface, IFNAMSIZ) == 0) {
        if (request == SIOCSIWSCAN) {
            return 0;
        }
        const std::string &data =
            request == SIOCGIWSCAN ? stream() : std::string(reinterpret_cast<const char *>(&range()), 568);
        if (wrq->u.data.length < data.size() + (request == SIOCGIWSCAN ? 1 : 0)) {
            errno = E2BIG;
            return -1;
        }
        memcpy(wrq->u.data.pointer, data.data(), data.size());
        wrq->u.data.length = static_cast<__u16>(data.size());
        wrq->u.data.flags = 0;
        return 0;
    }
    using ioctl_fn = int (*)(int, unsigned long, ...);
    static ioctl_fn real = reinterpret_cast<ioctl_fn>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}

// ---- benchmarks ---------------------------------------------------------------

static void report(benchmark::State &state, uint64_t allocs, int aps) {
    double runs = static_cast<double>(state.iterations());
    state.counters["aps"] = aps;
    state.counters["allocs_per_run"] = static_cast<double>(allocs) / runs;
    state.counters["allocs_per_ap"] = static_cast<double>(allocs) / runs / aps;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream().size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * aps);
}

// The library's decoder over a prepared buffer (the stream as a read leaves
// it, with the decoder's room after it).
static void BM_LibraryDecode(benchmark::State &state) {
    std::vector<char> buf(stream().size() + kScanStreamPad);
    memcpy(buf.data(), stream().data(), stream().size());
    iw_range r = range();
    int n = 0;
    uint64_t before = s_allocs;
    for (auto _ : state) {
        T_WIFI_INFO *list = scan_list_begin();
        n = scan_decode_stream(buf.data(), static_cast<int>(stream().size()), &r, 1);
        benchmark::DoNotOptimize(list);
        benchmark::ClobberMemory();
    }
    uint64_t allocs = s_allocs - before;
    if (n != kAps) {
        state.SkipWithError("wrong number of access points");
    }
    report(state, allocs, n);
}
BENCHMARK(BM_LibraryDecode);

// libiw's event extraction alone over the same buffer, no records: the part
// of the work both decoders share.
static void BM_LibiwExtractOnly(benchmark::State &state) {
    std::vector<char> buf(stream().begin(), stream().end());
    buf.resize(buf.size() + kScanStreamPad);
    int aps = 0;
    uint64_t before = s_allocs;
    for (auto _ : state) {
        struct stream_descr sd;
        struct iw_event iwe;
        aps = 0;
        iw_init_event_stream(&sd, buf.data(), static_cast<int>(stream().size()));
        while (iw_extract_event_stream(&sd, &iwe, range().we_version_compiled) > 0) {
            aps += iwe.cmd == SIOCGIWAP;
            benchmark::DoNotOptimize(iwe);
        }
    }
    report(state, s_allocs - before, aps);
}
BENCHMARK(BM_LibiwExtractOnly);

// libiw's own scan decoding: iw_process_scan reads the result (growing its
// buffer on E2BIG as against the real kernel: 4 reads) and builds one heap
// record per access point, freed by the caller.
static void BM_LibiwProcessScan(benchmark::State &state) {
    int skfd = iw_sockets_open();
    if (skfd < 0) {
        state.SkipWithError("no socket");
        return;
    }
    char ifname[IFNAMSIZ];
    snprintf(ifname, sizeof ifname, "%s", kIface);
    int aps = 0;
    uint64_t before = s_allocs;
    for (auto _ : state) {
        wireless_scan_head head;
        memset(&head, 0, sizeof head);
        int rc = 1;
        for (int call = 0; call < 8 && rc > 0; call++) {
            rc = iw_process_scan(skfd, ifname, range().we_version_compiled, &head);
        }
        aps = 0;
        for (wireless_scan *ws = head.result; ws != nullptr;) {
            wireless_scan *next = ws->next;
            aps++;
            free(ws);
            ws = next;
        }
        if (rc != 0) {
            state.SkipWithError("iw_process_scan failed");
            break;
        }
    }
    uint64_t allocs = s_allocs - before;
    close(skfd);
    report(state, allocs, aps);
}
BENCHMARK(BM_LibiwProcessScan);

BENCHMARK_MAIN();
