// SPDX-License-Identifier: GPL-2.0-or-later
// The one output function of every line the library prints. Without a hook
// the text goes to standard output or standard error exactly as it always
// has; with the application's hook set, each complete line goes to the hook
// instead (without its newline), so nothing reaches descriptors 1 and 2.
// Text printed in pieces (the command engines' displays) is gathered per
// stream until its newline.
#include "wifi_api_internal.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

namespace {

void (*s_fn)(int, const char *, void *) = nullptr;
void *s_ctx = nullptr;

// A line begun but not ended, per stream (0 standard output, 1 standard
// error), with the level of its first piece.
struct Partial {
    char text[1024];
    size_t len;
    int level;
};
Partial s_partial[2];

Partial &partial_of(FILE *stream) { return s_partial[stream == stderr ? 1 : 0]; }

void flush_partial(Partial &p) {
    if (p.len == 0) {
        return;
    }
    p.text[p.len] = '\0';
    p.len = 0;
    if (s_fn != nullptr) {
        s_fn(p.level, p.text, s_ctx);
    }
}

// Hands complete lines of text to the hook; keeps the rest for later.
void to_hook(int level, FILE *stream, const char *text, size_t len) {
    Partial &p = partial_of(stream);
    for (size_t i = 0; i < len; i++) {
        if (p.len == 0) {
            p.level = level;
        }
        if (text[i] == '\n') {
            p.text[p.len] = '\0';
            p.len = 0;
            s_fn(p.level, p.text, s_ctx);
            continue;
        }
        if (p.len == sizeof p.text - 1) { // an endless line goes in pieces
            flush_partial(p);
            p.level = level;
        }
        p.text[p.len++] = text[i];
    }
}

} // namespace

bool log_hooked() { return s_fn != nullptr; }

void log_text(int level, FILE *stream, const char *text, size_t len) {
    if (s_fn == nullptr) {
        (void)fwrite(text, 1, len, stream);
        return;
    }
    to_hook(level, stream, text, len);
}

void log_printf(int level, FILE *stream, const char *fmt, ...) {
    va_list ap;
    if (s_fn == nullptr) {
        va_start(ap, fmt);
        (void)vfprintf(stream, fmt, ap);
        va_end(ap);
        return;
    }
    char buf[1024];
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) {
        return;
    }
    size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    to_hook(level, stream, buf, len);
}

void log_puts(int level, const char *line) {
    log_text(level, stdout, line, strlen(line));
    log_text(level, stdout, "\n", 1);
}

void log_fputs(int level, const char *text, FILE *stream) { log_text(level, stream, text, strlen(text)); }

void log_perror(const char *what) {
    const int err = errno;
    log_printf(WIFI_LOG_ERROR, stderr, "%s: %s\n", what, strerror(err));
    errno = err;
}

void log_line(int level, const char *line) {
    if (s_fn == nullptr) {
        FILE *stream = level == WIFI_LOG_ERROR ? stderr : stdout;
        log_printf(level, stream, "%s\n", line);
        return;
    }
    s_fn(level, line, s_ctx);
}

void wifi_api_set_log(void (*fn)(int level, const char *line, void *ctx), void *ctx) {
    // What was begun for the old hook still goes to it.
    if (s_fn != nullptr) {
        flush_partial(s_partial[0]);
        flush_partial(s_partial[1]);
    }
    s_fn = fn;
    s_ctx = ctx;
    s_partial[0].len = 0;
    s_partial[1].len = 0;
}
