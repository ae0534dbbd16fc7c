// SPDX-License-Identifier: GPL-2.0-or-later
// Child programs, sleeps, small files and address text; the starter of the
// outside programs, the writer of the configuration files, and the stopping
// of the service daemons found by name in the process table.
#include "wifi_api_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>

#include <cstddef>

extern char **environ;

namespace {

constexpr char kErrorMarker[] = "fork_redirect_error_indicate";
constexpr size_t kErrorMarkerLen = sizeof kErrorMarker - 1; // 28

// Marker and newline to the pipe: the reader learns that the program did not
// start. Only write(2), so it is safe in the borrowed child.
void write_marker(int fd) {
    ssize_t r = ::write(fd, kErrorMarker, kErrorMarkerLen);
    r = ::write(fd, "\n", 1);
    (void)r;
}

// Closes every descriptor from `from` up, except `keep`. The system call
// directly: it touches no memory of the parent, so the borrowed child may
// call it. Kernels without close_range leave the rest open.
void close_from(unsigned from, int keep) {
    unsigned k = static_cast<unsigned>(keep);
    if (keep >= 0 && k >= from) {
        if (k > from) {
            ::syscall(SYS_close_range, from, k - 1, 0);
        }
        ::syscall(SYS_close_range, k + 1, ~0U, 0);
    } else {
        ::syscall(SYS_close_range, from, ~0U, 0);
    }
}

// The signals a started program gets at their default action, whatever
// the caller has done with them: the ones the library itself handles or
// sends (SIGCHLD, SIGALRM, SIGTERM) and the ones an application commonly
// ignores or blocks (SIGINT, SIGHUP, SIGPIPE).
constexpr int kCleanSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGALRM};

bool is_clean_signal(int sig) {
    for (int s : kCleanSignals) {
        if (s == sig) {
            return true;
        }
    }
    return false;
}

// In the borrowed child, before anything else: every signal with a handler
// of the parent's, and the clean signals whatever their disposition, at the
// default action (a handler of the parent must never run on its memory in
// the child; the clean ones reach the program so). The mask stays full (as
// the parent set it for the fork) until just before the start routine.
void reset_child_dispositions() {
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; sig++) {
        if (sig == SIGKILL || sig == SIGSTOP) {
            continue;
        }
        struct sigaction cur;
        if (sigaction(sig, nullptr, &cur) != 0) {
            continue; // the C library's own signals
        }
        const bool caught = (cur.sa_flags & SA_SIGINFO) != 0 ||
                            (cur.sa_handler != SIG_DFL && cur.sa_handler != SIG_IGN);
        if (caught || is_clean_signal(sig)) {
            sigaction(sig, &dfl, nullptr);
        }
    }
}

} // namespace

// The program's descriptor 1 is the pipe's write end and nothing else is
// open: a pipe whose write end is already descriptor 1 (the caller had
// standard input and output closed, so pipe2 gave 0 and 1) keeps it there,
// without the close-on-exec flag that every other copy has.
FILE *fork_redirect_pid(void (*exec)(), pid_t *child) {
    if (child != nullptr) {
        *child = -1;
    }
    int fds[2];
    // Close-on-exec: the read end stays out of every program started later
    // while the stream is open; the child's copy on descriptor 1 is made by
    // dup2, which clears the flag.
    if (pipe2(fds, O_CLOEXEC) < 0) {
        log_perror("fork redirect pipe");
        return nullptr;
    }
    const int rfd = fds[0];
    const int wfd = fds[1];

    // Every signal blocked from before the fork: no handler of the caller's
    // runs in the borrowed child before its dispositions are reset.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);

    pid_t pid = vfork();
    if (pid == 0) {
        // The child borrows the parent's memory until exec: signal state,
        // descriptors, dup2, exec, the marker and _exit only.
        reset_child_dispositions();
        for (int fd = 0; fd < 255; fd++) {
            if (fd != wfd) {
                ::close(fd);
            }
        }
        // Descriptors above 254 (a process with many open files) would
        // otherwise reach the program too.
        close_from(255, wfd);
        if (wfd != 1) {
            if (::dup2(wfd, 1) < 0) {
                write_marker(wfd);
                _exit(1);
            }
            ::close(wfd);
        } else if (::fcntl(1, F_SETFD, 0) < 0) {
            write_marker(1);
            _exit(1);
        }
        // No blocked signal reaches the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        exec();
        write_marker(1);
        _exit(0);
    }
    const int fork_errno = errno;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) {
        errno = fork_errno;
        log_perror("fork redirect fork");
        ::close(rfd);
        ::close(wfd);
        return nullptr;
    }

    ::close(wfd);
    FILE *stream = fdopen(rfd, "r");
    if (stream == nullptr) {
        ::close(rfd);
        return nullptr;
    }
    if (child != nullptr) {
        *child = pid;
    }
    return stream;
}

FILE *fork_redirect(void (*exec)()) { return fork_redirect_pid(exec, nullptr); }

void select_sleep(int sec, int us) {
    struct timeval tv;
    tv.tv_sec = sec;
    tv.tv_usec = us;
    (void)select(0, nullptr, nullptr, nullptr, &tv);
}

long long monotonic_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

bool sleep_until(long long deadline_us) {
    const long long left = deadline_us - monotonic_us();
    if (left <= 0) {
        return true;
    }
    select_sleep(static_cast<int>(left / 1000000), static_cast<int>(left % 1000000));
    return monotonic_us() >= deadline_us;
}

void pause_full(int sec, int us) {
    const long long end = monotonic_us() + sec * 1000000LL + us;
    while (!sleep_until(end)) {
    }
}

int read_to_buf(const char *filename, void *buf, int len) {
    char *out = static_cast<char *>(buf);
    if (len < 0) {
        // No room is promised, not even for the terminating NUL.
        return -1;
    }
    UniqueFd fd(::open(filename, O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        out[0] = '\0';
        return -1;
    }
    ssize_t n = ::read(fd.get(), out, static_cast<size_t>(len));
    out[n > 0 ? n : 0] = '\0';
    return static_cast<int>(n);
}

const char *ipaddr_to_string(unsigned int ipaddr) {
    struct in_addr a;
    a.s_addr = ipaddr;
    return inet_ntoa(a);
}

// ---- outside programs -------------------------------------------------------

namespace {

// How often a wait on a program looks whether it has ended, and how long a
// program that a call gives up on has for each signal of its stop.
constexpr long long kExitPollUs = 5000;
constexpr long long kStopGraceUs = 1000000;

// ---- the programs' own output, captured while the log hook is set ----------
//
// With the application's hook set, a program gets /dev/null as standard
// input and one pipe as standard output and standard error, so that nothing
// of it reaches the application's descriptors 1 and 2 and it never needs a
// terminal. Its lines reach the hook as WIFI_LOG_DAEMON: while the library
// waits for its exit, and afterwards (hostapd, which runs in the background,
// or a daemon that kept the pipe) from a table of outputs that the event
// descriptor watches and that the library's own calls drain. Both ends are
// non-blocking and the pipe holds 1 MiB: once it is full, a program's
// further writes fail (EAGAIN) and those lines are lost; the program itself
// never blocks on them.

constexpr int kOutputPipeSize = 1 << 20;
// How much one drain reads from one output at most, so that a program that
// writes without pause cannot hold the call.
constexpr size_t kDrainMax = 256 * 1024;

struct Output {
    int fd;       // the read end, -1: a free slot
    bool watched; // joined to the event descriptor
    size_t len;   // a line begun
    char text[512];
};
Output s_outputs[4] = {{-1, false, 0, ""}, {-1, false, 0, ""}, {-1, false, 0, ""}, {-1, false, 0, ""}};

void output_line(Output &o) {
    o.text[o.len] = '\0';
    o.len = 0;
    log_line(WIFI_LOG_DAEMON, o.text);
}

// Hands every complete line that o's pipe holds to the output function;
// true once the pipe has ended (every writer gone) or failed, with the last,
// unterminated line handed over too.
bool drain_output(Output &o) {
    char buf[4096];
    size_t total = 0;
    while (total < kDrainMax) {
        ssize_t n = ::read(o.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return false;
        }
        if (n <= 0) {
            if (o.len > 0) {
                output_line(o);
            }
            return true;
        }
        total += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                output_line(o);
            } else {
                if (o.len == sizeof o.text - 1) { // an endless line goes in pieces
                    output_line(o);
                }
                o.text[o.len++] = buf[i];
            }
        }
    }
    return false;
}

void output_close(Output &o) {
    if (o.watched) {
        events_unwatch(o.fd);
    }
    ::close(o.fd);
    o.fd = -1;
    o.watched = false;
    o.len = 0;
}

void output_ready(void *ctx) {
    Output &o = *static_cast<Output *>(ctx);
    if (o.fd >= 0 && drain_output(o)) {
        output_close(o);
    }
}

// Keeps the read end of a program that may still write (one running in the
// background, or a daemon that holds the pipe after its start returned);
// with no slot free the pipe is closed and its later lines are lost.
void output_keep(int fd, const char *pending, size_t len) {
    for (Output &o : s_outputs) {
        if (o.fd < 0) {
            o.fd = fd;
            o.len = len < sizeof o.text ? len : sizeof o.text - 1;
            memcpy(o.text, pending, o.len);
            o.watched = events_watch(fd, output_ready, &o) == 0;
            return;
        }
    }
    ::close(fd);
}

// Reaps the child `pid` (SIGCHLD blocked by the caller, so nobody else
// does) as soon as it ends, up to the monotonic `end`: true with *status
// set once it has ended, false when it still runs at `end` (or is no child).
// With an output, its lines are handed over while it runs.
bool reap_until(pid_t pid, long long end, int *status, Output *out = nullptr) {
    for (;;) {
        if (out != nullptr && out->fd >= 0 && drain_output(*out)) {
            ::close(out->fd);
            out->fd = -1;
        }
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) {
            return true;
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
        const long long now = monotonic_us();
        if (now >= end) {
            return false;
        }
        sleep_until(now + kExitPollUs < end ? now + kExitPollUs : end);
    }
}

} // namespace

void daemon_output_drain() {
    for (Output &o : s_outputs) {
        output_ready(&o);
    }
}

int run_program(const char *shown, char *const argv[], bool wait, int limit_s) {
    if (argv == nullptr || argv[0] == nullptr) {
        return -1;
    }
    if (shown != nullptr) {
        log_puts(WIFI_LOG_INFO, shown);
    }
    fflush(stdout);

    // The program starts with no blocked signals and with the clean
    // signals at their default action, whatever the calling application has
    // set for itself (the C library resets the caught ones anyway).
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        log_printf(WIFI_LOG_ERROR, stderr, "run_program: %s: %s\n", argv[0], strerror(ENOMEM));
        return -1;
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kCleanSignals) {
        sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // While waiting, SIGCHLD stays blocked (as system() does), so that the
    // library's SIGCHLD handler cannot reap this child before waitpid does.
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigset_t saved;
    if (wait) {
        sigprocmask(SIG_BLOCK, &chld, &saved);
    }

    // With the log hook set: /dev/null in, one pipe out (see Output above).
    Output out = {-1, false, 0, ""};
    int wfd = -1;
    posix_spawn_file_actions_t actions;
    bool captured = false;
    if (log_hooked()) {
        daemon_output_drain();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0 && posix_spawn_file_actions_init(&actions) == 0) {
            (void)fcntl(fds[1], F_SETPIPE_SZ, kOutputPipeSize);
            // Descriptors 1 and 2 first: a write end that is descriptor 0
            // (standard input closed) is copied before /dev/null replaces it.
            captured = posix_spawn_file_actions_adddup2(&actions, fds[1], 1) == 0 &&
                       posix_spawn_file_actions_adddup2(&actions, fds[1], 2) == 0 &&
                       posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
            if (captured) {
                out.fd = fds[0];
                wfd = fds[1];
            } else {
                posix_spawn_file_actions_destroy(&actions);
                ::close(fds[0]);
                ::close(fds[1]);
            }
        }
    }

    pid_t pid = -1;
    int err = posix_spawnp(&pid, argv[0], captured ? &actions : nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (captured) {
        // The write end is the program's alone: the pipe ends with it.
        posix_spawn_file_actions_destroy(&actions);
        ::close(wfd);
    }

    int result = 0;
    if (err != 0) {
        log_printf(WIFI_LOG_ERROR, stderr, "run_program: %s: %s\n", argv[0], strerror(err));
        result = -1;
    } else if (wait) {
        int status = 0;
        if (reap_until(pid, monotonic_us() + limit_s * 1000000LL, &status, &out)) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else {
            // Given up on: stopped, SIGKILL when SIGTERM does not end it.
            log_printf(WIFI_LOG_ERROR, stderr, "run_program: %s: still running after %d s, stopped\n", argv[0], limit_s);
            kill(pid, SIGTERM);
            if (!reap_until(pid, monotonic_us() + kStopGraceUs, &status)) {
                kill(pid, SIGKILL);
                reap_until(pid, monotonic_us() + kStopGraceUs, &status);
            }
            result = kProgramGaveUp;
        }
    }

    if (out.fd >= 0) {
        // What it printed up to now is handed over; a program that may
        // still write keeps its pipe in the table of outputs.
        if (err == 0 && !drain_output(out)) {
            output_keep(out.fd, out.text, out.len);
        } else {
            ::close(out.fd);
        }
    }
    if (wait) {
        sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
    return result;
}

// ---- configuration files --------------------------------------------------

namespace {

bool write_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int write_config_file(const char *path, const char *data, size_t len) {
    if (path == nullptr || (data == nullptr && len > 0)) {
        return -1;
    }
    // Whatever is at the path now (a file of any owner, or a link, which is
    // never followed) is replaced by the rename: nothing planted there is
    // opened or written through, and planting a file there cannot block
    // the call. The new file is made beside the path, so that the rename
    // stays within one file system.
    char tmp[PATH_MAX];
    int n = snprintf(tmp, sizeof tmp, "%s.XXXXXX", path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof tmp) {
        return -1;
    }
    UniqueFd fd(mkostemp(tmp, O_CLOEXEC));
    if (!fd.ok()) {
        return -1;
    }
    // 0600 whatever the umask: the files hold passphrases.
    bool ok = fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && write_all(fd.get(), data, len) &&
              fsync(fd.get()) == 0;
    if (::close(fd.release()) != 0) {
        ok = false;
    }
    if (!ok || rename(tmp, path) != 0) {
        unlink(tmp);
        return -1;
    }
    return 0;
}

// ---- daemon stops -----------------------------------------------------------

namespace {

// How a daemon's command name is recognised in /proc/<pid>/cmdline.
struct DaemonName {
    const char *name;
    size_t len;
    // false: the command begins with the name; true: the name is followed by
    // the end of the command or a blank ("hostapd", not "hostapd_cli").
    bool exact;
};

constexpr DaemonName kSupplicant = {"wpa_supplicant", 14, false};
constexpr DaemonName kDhcpClient = {"udhcpc", 6, false};
constexpr DaemonName kHostapd = {"hostapd", 7, true};
constexpr DaemonName kDnsmasq = {"dnsmasq", 7, false};

bool name_matches(const char *cmd, const DaemonName &d) {
    if (strncmp(cmd, d.name, d.len) != 0) {
        return false;
    }
    return !d.exact || cmd[d.len] == '\0' || cmd[d.len] == ' ';
}

// The process table walker: the next entry of `dir` (in directory order)
// that is a process whose command matches `d`; its id, or 0 at the end.
// Processes without a command line (kernel threads, zombies, processes that
// ended meanwhile) read as empty and match nothing. The calling process is
// never a match: a stop must not end the application that asked for it.
pid_t next_match(DIR *dir, const DaemonName &d) {
    const pid_t self = getpid();
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        char path[256];
        int len = snprintf(path, sizeof path, "/proc/%s/cmdline", entry->d_name);
        if (len < 0 || static_cast<size_t>(len) >= sizeof path) {
            continue;
        }
        char cmd[256];
        if (read_to_buf(path, cmd, sizeof cmd - 1) <= 0) {
            continue;
        }
        if (!name_matches(cmd, d)) {
            continue;
        }
        pid_t pid = atoi(entry->d_name);
        if (pid <= 0 || pid == self) {
            continue;
        }
        return pid;
    }
    return 0;
}

// Signals the first process of `d` and then checks the process table until
// none of `d` is listed, for `checks` pauses of `sec`/`us`: at once, after
// each pause and at the end of the last one. A signal that ends a pause early
// (the daemon's own SIGCHLD, or a signal of the application's) brings a check
// at once and then the rest of that pause, so signals never shorten the wait
// as a whole. 0 when nothing matched or the last one went; -1 when one is
// still listed at the end or /proc cannot be read.
int stop_first_and_wait(const DaemonName &d, const char *func, int checks, int sec, int us) {
    {
        UniqueDir dir(opendir("/proc"));
        if (!dir.ok()) {
            log_printf(WIFI_LOG_ERROR, stdout, "%s: can not open /proc\n", func);
            return -1;
        }
        pid_t pid = next_match(dir.get(), d);
        if (pid == 0) {
            return 0;
        }
        log_printf(WIFI_LOG_INFO, stdout, "kill %s. pid = %d\n", d.name, static_cast<int>(pid));
        fflush(stdout);
        kill(pid, SIGTERM);
    }

    UniqueDir dir(opendir("/proc"));
    if (!dir.ok()) {
        log_printf(WIFI_LOG_ERROR, stdout, "%s: can not open /proc\n", func);
        return -1;
    }
    const long long pause = sec * 1000000LL + us;
    const long long start = monotonic_us();
    const long long end = start + checks * pause;
    for (;;) {
        rewinddir(dir.get());
        if (next_match(dir.get(), d) == 0) {
            return 0;
        }
        const long long now = monotonic_us();
        if (now >= end || pause <= 0) {
            return -1;
        }
        long long next = start + ((now - start) / pause + 1) * pause;
        if (next > end) {
            next = end;
        }
        sleep_until(next);
    }
}

const DaemonName &name_of(Daemon d) {
    switch (d) {
    case Daemon::Supplicant:
        return kSupplicant;
    case Daemon::DhcpClient:
        return kDhcpClient;
    case Daemon::Hostapd:
        return kHostapd;
    case Daemon::DhcpServer:
        return kDnsmasq;
    }
    return kHostapd;
}

// Whether the process `pid` is listed under the name of `d` now (by the
// walker's rules: a zombie or a process that has gone is not, nor one that
// took the number over under another name).
bool pid_listed(pid_t pid, const DaemonName &d) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
    char cmd[256];
    return read_to_buf(path, cmd, sizeof cmd - 1) > 0 && name_matches(cmd, d);
}

// Waits, up to the monotonic `end`, until `pid` is no longer listed as `d`;
// true once it is not.
bool gone_by(pid_t pid, const DaemonName &d, long long end) {
    for (;;) {
        if (!pid_listed(pid, d)) {
            return true;
        }
        const long long now = monotonic_us();
        if (now >= end) {
            return false;
        }
        sleep_until(now + kExitPollUs < end ? now + kExitPollUs : end);
    }
}

} // namespace

int daemon_listed(Daemon d) {
    UniqueDir dir(opendir("/proc"));
    if (!dir.ok()) {
        return -1;
    }
    return next_match(dir.get(), name_of(d)) != 0 ? 1 : 0;
}

pid_t daemon_signal_first(Daemon d, int sig, pid_t skip, const char *func) {
    const DaemonName &name = name_of(d);
    UniqueDir dir(opendir("/proc"));
    if (!dir.ok()) {
        if (func != nullptr) {
            log_printf(WIFI_LOG_ERROR, stdout, "%s: can not open /proc\n", func);
        }
        return -1;
    }
    pid_t pid = next_match(dir.get(), name);
    if (pid != 0 && pid != skip) {
        log_printf(WIFI_LOG_INFO, stdout, "kill %s. pid = %d\n", name.name, static_cast<int>(pid));
        fflush(stdout);
        kill(pid, sig);
    }
    return pid;
}

int stop_given_up(pid_t pid, Daemon d) {
    const DaemonName &name = name_of(d);
    if (pid <= 0 || !pid_listed(pid, name)) {
        return 0;
    }
    kill(pid, SIGTERM);
    if (gone_by(pid, name, monotonic_us() + kStopGraceUs)) {
        return 0;
    }
    kill(pid, SIGKILL);
    return gone_by(pid, name, monotonic_us() + kStopGraceUs) ? 0 : -1;
}

int stop_command(Daemon d, const char *const argv[]) {
    const DaemonName &name = name_of(d);
    char want[256];
    size_t want_len = 0;
    for (size_t i = 0; argv[i] != nullptr; i++) {
        const size_t n = strlen(argv[i]) + 1;
        if (want_len + n > sizeof want) {
            return -1;
        }
        memcpy(want + want_len, argv[i], n);
        want_len += n;
    }
    // The whole command line, its words NUL-separated as /proc gives it.
    auto same = [&](pid_t pid) {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
        char cmd[258];
        UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
        if (!fd.ok()) {
            return false;
        }
        ssize_t n = ::read(fd.get(), cmd, sizeof cmd);
        return n == static_cast<ssize_t>(want_len) && memcmp(cmd, want, want_len) == 0;
    };
    pid_t found[8];
    size_t count = 0;
    {
        UniqueDir dir(opendir("/proc"));
        if (!dir.ok()) {
            return -1;
        }
        while (count < 8) {
            pid_t pid = next_match(dir.get(), name);
            if (pid == 0) {
                break;
            }
            if (same(pid)) {
                found[count++] = pid;
            }
        }
    }
    int r = 0;
    for (size_t i = 0; i < count; i++) {
        if (stop_given_up(found[i], d) != 0) {
            r = -1;
        }
    }
    return r;
}

int wpa_supplicant_stop() {
    UniqueDir dir(opendir("/proc"));
    if (!dir.ok()) {
        log_puts(WIFI_LOG_ERROR, "can not open /proc");
        return -1;
    }
    pid_t pid = next_match(dir.get(), kSupplicant);
    if (pid != 0) {
        log_puts(WIFI_LOG_INFO, "wpa_supplicant_stop");
        fflush(stdout);
        kill(pid, SIGTERM);
    }
    return 0;
}

int wifi_dhcp_client_stop() {
    UniqueDir dir(opendir("/proc"));
    if (!dir.ok()) {
        log_perror("open /proc");
        return -1;
    }
    while (pid_t pid = next_match(dir.get(), kDhcpClient)) {
        kill(pid, SIGTERM);
        log_puts(WIFI_LOG_INFO, "dhcp stop");
    }
    return 0;
}

int hostapd_stop() { return stop_first_and_wait(kHostapd, "softap_stop", 5, 1, 0); }

int softap_dhcp_server_stop() {
    return stop_first_and_wait(kDnsmasq, "softap_dhcp_server_stop", 30, 0, 100000);
}

int wpa_supplicant_stop_wait(int timeout_ms) {
    const long long end = monotonic_us() + timeout_ms * 1000LL;
    for (;;) {
        const long long left = end - monotonic_us();
        const int checks = static_cast<int>(left / 10000);
        if (checks <= 0) {
            return daemon_listed(Daemon::Supplicant) == 0 ? 0 : -1;
        }
        // One process at a time; the next one (if any) is signalled once the
        // first has gone.
        if (stop_first_and_wait(kSupplicant, "wifi_connect", checks, 0, 10000) != 0) {
            return -1;
        }
        if (daemon_listed(Daemon::Supplicant) == 0) {
            return 0;
        }
    }
}
