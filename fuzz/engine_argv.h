// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the fuzz targets of the two command engines (iwconfig_main,
// ifconfig_main): the scene they run in and the argument vector built from
// an input.
//
// The scene: the target runs as the first process of its own PID, network
// and mount namespaces (tests/run_isolated.sh; it refuses to run anywhere
// else), so the interface requests it makes reach only its own interfaces:
// a wireless wlan0 of the simulated driver (tests/sim, linked in; two access
// points, one open, one WEP), a wired eth0 and the loopback. Host names are
// looked up in /etc/hosts only (an nsswitch.conf bind-mounted in the
// private mount namespace), so a word the engines take for a host name
// never waits on a resolver. The driver's state is put back before every
// input, so an input does the same thing whatever ran before it.
//
// The input: the words of the vector separated by NUL bytes, argv[0]
// included (at most 48 words). Each word is a heap block of exactly its
// size, and the vector has argc + 1 entries with a null pointer last, as the
// engines are promised; AddressSanitizer reports any access outside them.
#ifndef FUZZ_ENGINE_ARGV_H
#define FUZZ_ENGINE_ARGV_H

#include "sim/sim_driver.h"
#include "support/support.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fuzzargv {

constexpr int kMaxWords = 48;

sim::Iface g_snapshot;

[[noreturn]] inline void fail_setup(const char *what) {
    fprintf(stderr, "engine fuzz set-up: %s\n", what);
    abort();
}

// The lowest free descriptor: it moves when a call leaves one open.
inline int lowest_free_fd() {
    int fd = dup(0);
    if (fd >= 0) {
        close(fd);
    }
    return fd;
}

inline void setup_scene() {
    if (getpid() != 1) {
        fail_setup("run this target through tests/run_isolated.sh (its own PID, network and mount namespaces)");
    }
    if (!testsupport::write_file("/tmp/fuzz-nsswitch.conf", "hosts: files\n") ||
        mount("/tmp/fuzz-nsswitch.conf", "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
        fail_setup("cannot bind-mount /etc/nsswitch.conf");
    }
    sim::reset();
    sim::Iface &w = sim::add("wlan0");
    if (!testsupport::make_link("eth0") || testsupport::sh("ip link set wlan0 up && ip link set eth0 up") != 0) {
        fail_setup("cannot create the interfaces");
    }
    sim::AccessPoint open;
    open.essid = "open-net";
    open.bssid = "02:00:00:00:01:00";
    open.channel = 6;
    sim::AccessPoint wep;
    wep.essid = "wep-net";
    wep.bssid = "02:00:00:00:02:00";
    wep.channel = 11;
    wep.security = sim::Security::Wep;
    wep.wep_key = "abcde";
    w.aps = {open, wep};
    g_snapshot = w;
    sim::clear_requests();
}

// Puts the driver back as set up and forgets its request log; returns the
// lowest free descriptor just before the call (libFuzzer itself may open
// descriptors between inputs, for its symbolizer).
inline int reset_scene() {
    sim::Iface *w = sim::find("wlan0");
    if (w == nullptr) {
        __builtin_trap();
    }
    *w = g_snapshot;
    sim::clear_requests();
    return lowest_free_fd();
}

// After a call: no descriptor may stay open. A leak lists the open
// descriptors on standard error (seen when an input is replayed).
inline void check_scene(int free_fd_before) {
    if (lowest_free_fd() != free_fd_before) {
        for (int fd = 0; fd < 64; fd++) {
            char link[64], target[256];
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            ssize_t n = readlink(link, target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                fprintf(stderr, "open descriptor %d: %s\n", fd, target);
            }
        }
        __builtin_trap();
    }
}

struct Argv {
    int argc = 0;
    char **argv = nullptr;
    // The words as given, to see that the engine left them as they were.
    const char *orig[kMaxWords] = {};
    size_t len[kMaxWords] = {};
    char *word[kMaxWords] = {};

    Argv(const uint8_t *data, size_t size) {
        const char *p = reinterpret_cast<const char *>(data);
        const char *end = p + size;
        int n = 0;
        while (p < end && n < kMaxWords) {
            const char *nul = static_cast<const char *>(memchr(p, '\0', static_cast<size_t>(end - p)));
            size_t l = nul != nullptr ? static_cast<size_t>(nul - p) : static_cast<size_t>(end - p);
            orig[n] = p;
            len[n] = l;
            n++;
            p += l + 1;
        }
        argc = n;
        argv = static_cast<char **>(malloc(sizeof(char *) * static_cast<size_t>(argc + 1)));
        for (int i = 0; i < argc; i++) {
            argv[i] = static_cast<char *>(malloc(len[i] + 1));
            memcpy(argv[i], orig[i], len[i]);
            argv[i][len[i]] = '\0';
            word[i] = argv[i];
        }
        argv[argc] = nullptr;
    }

    // The words are read, never written (an application may pass literals),
    // and the vector keeps its entries and its null pointer.
    void check() const {
        for (int i = 0; i < argc; i++) {
            if (argv[i] != word[i] || memcmp(word[i], orig[i], len[i]) != 0 || word[i][len[i]] != '\0') {
                __builtin_trap();
            }
        }
        if (argv[argc] != nullptr) {
            __builtin_trap();
        }
    }

    ~Argv() {
        for (int i = 0; i < argc; i++) {
            free(word[i]);
        }
        free(argv);
    }
    Argv(const Argv &) = delete;
    Argv &operator=(const Argv &) = delete;
};

} // namespace fuzzargv

#endif
