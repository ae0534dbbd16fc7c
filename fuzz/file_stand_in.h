// SPDX-License-Identifier: GPL-2.0-or-later
// For the fuzz targets of the readers of fixed paths (/proc/net/route,
// /etc/resolv.conf): the target binary defines fopen and fopen64 itself, so
// that the library's fopen of one chosen path reads the current fuzz input
// from memory (fmemopen over a copy of exactly its bytes) and every other
// path is opened by libc. The readers run their real code on arbitrary file
// contents, with no file written and no privilege needed.
//
// Include in exactly one source file of a target.
#ifndef FUZZ_FILE_STAND_IN_H
#define FUZZ_FILE_STAND_IN_H

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace fuzzfile {

using fopen_fn = FILE *(*)(const char *, const char *);

// The path served from memory and the bytes it holds for this input.
const char *g_path = nullptr;
const uint8_t *g_data = nullptr;
size_t g_size = 0;
// The copy behind the open stream (freed at the next serve or by done()).
char *g_copy = nullptr;

inline void serve(const char *path, const uint8_t *data, size_t size) {
    g_path = path;
    g_data = data;
    g_size = size;
}

// The lowest free descriptor: compared before and after a call, it shows a
// descriptor the call left open.
inline int lowest_free_fd() {
    int fd = dup(0);
    if (fd >= 0) {
        close(fd);
    }
    return fd;
}

inline void done() {
    free(g_copy);
    g_copy = nullptr;
    g_path = nullptr;
}

inline FILE *open_served() {
    free(g_copy);
    g_copy = static_cast<char *>(malloc(g_size > 0 ? g_size : 1));
    if (g_size > 0) {
        memcpy(g_copy, g_data, g_size);
    }
    // Read mode: every byte is readable, NULs included, and no more.
    return fmemopen(g_copy, g_size, "r");
}

inline FILE *open_real(const char *name, const char *path, const char *mode) {
    static fopen_fn fn_fopen = reinterpret_cast<fopen_fn>(dlsym(RTLD_NEXT, "fopen"));
    static fopen_fn fn_fopen64 = reinterpret_cast<fopen_fn>(dlsym(RTLD_NEXT, "fopen64"));
    fopen_fn fn = name[5] == '6' ? fn_fopen64 : fn_fopen;
    return fn != nullptr ? fn(path, mode) : nullptr;
}

} // namespace fuzzfile

extern "C" __attribute__((visibility("default"))) FILE *fopen(const char *path, const char *mode) {
    if (fuzzfile::g_path != nullptr && path != nullptr && strcmp(path, fuzzfile::g_path) == 0) {
        return fuzzfile::open_served();
    }
    return fuzzfile::open_real("fopen", path, mode);
}

extern "C" __attribute__((visibility("default"))) FILE *fopen64(const char *path, const char *mode) {
    if (fuzzfile::g_path != nullptr && path != nullptr && strcmp(path, fuzzfile::g_path) == 0) {
        return fuzzfile::open_served();
    }
    return fuzzfile::open_real("fopen64", path, mode);
}

#endif
