// SPDX-License-Identifier: GPL-2.0-or-later
// Allocation and file helpers that report their own failures, and the
// bounded string copy of the interface command and the interface reader.
// None of them stops the process: each hands its failure back to the caller.
#include "wifi_api_internal.h"

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>

char *safe_strncpy(char *dst, const char *src, size_t size) {
    if (size == 0) {
        return dst;
    }
    dst[size - 1] = '\0';
    // The bounded copy fills the rest of the first size - 1 bytes with NULs
    // when src is shorter, and the NUL above always terminates the result.
    return strncpy(dst, src, size - 1);
}

char *bb_xstrdup(const char *s) {
    if (s == nullptr) {
        return nullptr;
    }
    char *t = strdup(s);
    if (t == nullptr) {
        log_puts(WIFI_LOG_ERROR, "memory exhausted");
    }
    return t;
}

FILE *bb_xfopen(const char *path, const char *mode) {
    FILE *fp = fopen(path, mode);
    if (fp == nullptr) {
        log_printf(WIFI_LOG_ERROR, stdout, "open %s fail\n", path);
    }
    return fp;
}

int bb_xopen3(const char *pathname, int flags, int mode) {
    int fd = open(pathname, flags, mode);
    if (fd < 0) {
        log_printf(WIFI_LOG_ERROR, stdout, "insmod: %s: No such file or directory\n", pathname);
        return -1;
    }
    return fd;
}

int bb_xsocket(int domain, int type, int protocol) { return socket(domain, type, protocol); }
