// SPDX-License-Identifier: GPL-2.0-or-later
// The scan operation: one state machine that wifi_scan runs to its end and
// that wifi_scan_start leaves to the event descriptor, so the two cannot
// differ in what they do or decide.
//
// Its roads, in order:
//  1. The supplicant: when one of the library's answers on its control
//     socket in /run/wifi_api, the scan is asked of it (SCAN) on an attached
//     socket of the operation's own; FAIL-BUSY means its own scan runs and
//     is waited for (and asked again every second, since a supplicant that
//     is joining says FAIL-BUSY without scanning). CTRL-EVENT-SCAN-RESULTS
//     ends the wait; CTRL-EVENT-SCAN-FAILED, any other refusal or no answer
//     within a second takes the second road. The supplicant keeps its link:
//     it scans between data frames.
//  2. The radio: the backend's trigger. A trigger refused with EBUSY (a scan
//     that someone else started still runs) waits for that scan's end and
//     reads its results; nl80211 asks again every second meanwhile, in case
//     the running scan is another interface's.
// Either way the results are then read from the kernel through the radio
// backend, so the records and texts are those of every other scan. A
// Wireless Extensions read that does not fit the largest buffer (more than
// about 100 access points) is read through nl80211 when nl80211 serves the
// interface: both read the same table of the kernel.
//
// The waits are descriptors (the supplicant's socket, the nl80211 scan
// group) and one timerfd for the polls, retries and the time limit; the
// Wireless Extensions' end of a scan is found by polling the read.
#include "radio.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <new>

namespace {

constexpr long long kFirstPollUs = 250000; // the first look at the results after the library's own trigger
constexpr long long kPollUs = 100000;      // then every
constexpr long long kRetryUs = 1000000;    // a busy supplicant or radio asked again
constexpr long long kReplyUs = kCtrlReplyMs * 1000LL;
constexpr int kWaitS = static_cast<int>(kScanWaitUs / 1000000);

enum class Step {
    Idle,      // nothing ran yet
    SupAttach, // ATTACH sent on the operation's socket, waiting for its OK
    SupScan,   // SCAN sent, waiting for its reply
    SupWait,   // waiting for the supplicant's CTRL-EVENT-SCAN-RESULTS
    RadioWait, // the radio scans (the library's scan, or one it was running): waiting for its end
    Done,      // result holds the outcome
};

struct Op {
    Step step = Step::Idle;
    bool async = false;     // wifi_scan_start's: SCAN_DONE is posted at the end
    bool busy = false;      // the scan waited for is not the library's own
    bool sup_busy = false;  // ... and it is the supplicant's
    bool opened = false;    // the backend's scan_open ran (its scan_close is due)
    char ifname[17] = "";
    long long deadline = 0; // monotonic microseconds
    long long next = 0;     // the next poll, retry or end of a reply wait; 0: none
    int timer = -1;         // timerfd
    int result = 0;         // Done: the count, or a negative code
    T_WIFI_INFO *list = nullptr;
    int watched[3] = {-1, -1, -1}; // descriptors handed to events_watch
};

Op s_op;

// The operation's own attached socket of the supplicant, made in place (a
// static object with a destructor would need the C++ runtime library).
CtrlSocket &sup() {
    static InPlace<CtrlSocket> one;
    return one.get();
}

// Whether the last scan succeeded (its entries are scan.cpp's lists).
bool s_have_results = false;

bool running() { return s_op.step != Step::Idle && s_op.step != Step::Done; }

void advance(void *);

void unwatch_all() {
    for (int &fd : s_op.watched) {
        if (fd >= 0) {
            events_unwatch(fd);
            fd = -1;
        }
    }
}

void close_sup() {
    if (sup().ok()) {
        (void)sup().send("DETACH");
        sup().close();
    }
}

// The descriptors the operation waits on now.
int wait_fds(int fds[3]) {
    int n = 0;
    if (s_op.timer >= 0) {
        fds[n++] = s_op.timer;
    }
    if (sup().ok()) {
        fds[n++] = sup().fd();
    }
    if (s_op.step == Step::RadioWait && s_op.opened && radio().scan_wait_fd() >= 0) {
        fds[n++] = radio().scan_wait_fd();
    }
    return n;
}

void finish(int code);

// An asynchronous operation's descriptors follow its step in the event
// descriptor.
void sync_watches() {
    if (!s_op.async || !running()) {
        return;
    }
    int want[3];
    int n = wait_fds(want);
    for (int &fd : s_op.watched) {
        bool keep = false;
        for (int i = 0; i < n; i++) {
            keep = keep || want[i] == fd;
        }
        if (fd >= 0 && !keep) {
            events_unwatch(fd);
            fd = -1;
        }
    }
    for (int i = 0; i < n; i++) {
        bool have = false;
        for (int fd : s_op.watched) {
            have = have || fd == want[i];
        }
        if (have) {
            continue;
        }
        int *slot = nullptr;
        for (int &fd : s_op.watched) {
            if (fd < 0 && slot == nullptr) {
                slot = &fd;
            }
        }
        if (slot == nullptr || events_watch(want[i], advance, nullptr) != 0) {
            log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  Scan failed : the event descriptor has no room for it\n\n",
                       s_op.ifname);
            finish(WIFI_SCAN_FAILED);
            return;
        }
        *slot = want[i];
    }
}

// The timer goes off at the next poll or retry, or at the time limit.
void arm() {
    long long at = s_op.deadline;
    if (s_op.next > 0 && s_op.next < at) {
        at = s_op.next;
    }
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    its.it_value.tv_sec = static_cast<time_t>(at / 1000000);
    its.it_value.tv_nsec = static_cast<long>((at % 1000000) * 1000);
    if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) {
        its.it_value.tv_nsec = 1; // 0 would disarm it
    }
    (void)timerfd_settime(s_op.timer, TFD_TIMER_ABSTIME, &its, nullptr);
}

void release() {
    close_sup();
    if (s_op.opened) {
        radio().scan_close();
        s_op.opened = false;
    }
    unwatch_all();
    if (s_op.timer >= 0) {
        ::close(s_op.timer);
        s_op.timer = -1;
    }
}

void finish(int code) {
    release();
    s_op.step = Step::Done;
    s_op.result = code;
    s_have_results = code >= 0;
    if (s_op.async) {
        T_WIFI_EVENT ev;
        memset(&ev, 0, sizeof ev);
        ev.type = WIFI_EVENT_SCAN_DONE;
        int entries = 0;
        (void)scan_entries(&entries);
        ev.reason_code = code >= 0 ? entries : code == kScanNoSocket ? WIFI_SCAN_FAILED : code;
        events_post(ev);
    }
}

// Opens the backend's scan; false after finishing when it cannot scan.
bool open_backend() {
    if (s_op.opened) {
        return true;
    }
    s_op.opened = true; // closed whatever its result: it may have opened sockets
    int rc = radio().scan_open(s_op.ifname);
    if (rc == kScanNoSocket) {
        finish(kScanNoSocket);
        return false;
    }
    if (rc < 0) {
        log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  Interface doesn't support scanning.\n\n", s_op.ifname);
        finish(WIFI_SCAN_FAILED);
        return false;
    }
    return true;
}

void read_results() {
    if (!open_backend()) {
        return;
    }
    close_sup();
    s_op.step = Step::RadioWait;
    s_have_results = false;        // the lists are being replaced
    s_op.list = scan_list_begin(); // where the records go
    int n = radio().read_results(s_op.ifname);
    if (n == -E2BIG && &radio() == &kRadioWext && kRadioNl80211.serves(s_op.ifname)) {
        // More than the Wireless Extensions' 64 KB can carry: the same table
        // of the kernel through nl80211.
        n = kRadioNl80211.read_results(s_op.ifname);
    }
    if (n >= 0) {
        finish(n);
        return;
    }
    if (n == -EAGAIN) {
        s_op.next = monotonic_us() + kPollUs; // the radio still scans
        return;
    }
    if (n == -ENOMEM) {
        log_printf(WIFI_LOG_ERROR, stderr, "%s: Allocation failed\n", "get_scanning_info");
        finish(WIFI_SCAN_FAILED);
        return;
    }
    if (n == -EINTR) {
        log_printf(WIFI_LOG_ERROR, stderr,
                   "%-8.16s  Failed to read scan data : the kernel's table changed during both reads\n\n", s_op.ifname);
    } else {
        log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  Failed to read scan data : %s\n\n", s_op.ifname, strerror(-n));
    }
    finish(WIFI_SCAN_READ_FAILED);
}

// The radio's road: the library's own trigger.
void trigger() {
    int rc = radio().scan_trigger();
    const bool polled = radio().scan_wait_fd() < 0;
    const long long now = monotonic_us();
    if (rc == 0) {
        s_op.busy = false;
        s_op.sup_busy = false;
        s_op.next = polled ? now + kFirstPollUs : 0;
    } else if (rc == -EBUSY) {
        // A scan someone else started still runs: its end is waited for.
        s_op.busy = true;
        s_op.next = now + (polled ? kPollUs : kRetryUs);
    } else if (rc == -EPERM) {
        read_results(); // someone else started the scan: its results are read at once
    } else {
        log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  Interface doesn't support scanning : %s\n\n", s_op.ifname,
                   strerror(-rc));
        finish(WIFI_SCAN_FAILED);
    }
}

void go_radio() {
    close_sup();
    s_op.step = Step::RadioWait;
    s_op.next = 0;
    if (open_backend()) {
        trigger();
    }
}

bool reply_is(const char *buf, const char *word) {
    size_t n = strlen(word);
    return strncmp(buf, word, n) == 0 && (buf[n] == '\n' || buf[n] == '\0');
}

// What the operation's supplicant socket holds.
void supplicant_input() {
    char buf[512];
    while (running() && s_op.step != Step::RadioWait && sup().ok()) {
        ssize_t n = sup().receive(buf, sizeof buf);
        if (n < 0) {
            go_radio(); // the supplicant has gone
            return;
        }
        if (n == 0) {
            return;
        }
        const long long now = monotonic_us();
        if (buf[0] == '<') {
            SupEvent ev;
            if (!parse_event_line(buf, static_cast<size_t>(n), &ev) || s_op.step != Step::SupWait) {
                continue; // an event before the reply belongs to an earlier scan
            }
            if (ev.kind == SupKind::ScanResults) {
                read_results();
                return;
            }
            if (ev.kind == SupKind::ScanFailed) {
                go_radio();
                return;
            }
            continue;
        }
        switch (s_op.step) {
        case Step::SupAttach:
            if (!reply_is(buf, "OK") || sup().send("SCAN") != 0) {
                go_radio();
                return;
            }
            s_op.step = Step::SupScan;
            s_op.next = now + kReplyUs;
            break;
        case Step::SupScan:
        case Step::SupWait:
            if (reply_is(buf, "OK")) {
                s_op.step = Step::SupWait;
                s_op.busy = false;
                s_op.sup_busy = false;
                s_op.next = now + kRetryUs;
            } else if (reply_is(buf, "FAIL-BUSY")) {
                s_op.step = Step::SupWait;
                s_op.busy = true;
                s_op.sup_busy = true;
                s_op.next = now + kRetryUs;
            } else if (s_op.step == Step::SupScan) {
                go_radio();
                return;
            }
            break;
        default:
            break;
        }
    }
}

// Runs whatever is due: the descriptors' input, then the timer's work.
void advance(void *) {
    if (!running()) {
        return;
    }
    uint64_t ticks;
    while (s_op.timer >= 0 && read(s_op.timer, &ticks, sizeof ticks) > 0) {
    }
    if (s_op.step != Step::RadioWait) {
        supplicant_input();
    } else if (s_op.opened && radio().scan_wait_fd() >= 0 && radio().scan_ended()) {
        read_results();
    }
    long long now = monotonic_us();
    if (running() && s_op.next > 0 && now >= s_op.next) {
        s_op.next = 0;
        switch (s_op.step) {
        case Step::SupAttach:
        case Step::SupScan:
            go_radio(); // no reply in time
            break;
        case Step::SupWait:
            // Busy: asked again (a supplicant joining a network says
            // FAIL-BUSY without scanning). Scanning for us: a PING, whose
            // send fails once the supplicant has gone (its socket never
            // says so by itself), so the radio's road takes over.
            if (sup().send(s_op.sup_busy ? "SCAN" : "PING") != 0) {
                go_radio();
            } else {
                s_op.next = now + kRetryUs;
            }
            break;
        case Step::RadioWait:
            if (radio().scan_wait_fd() < 0) {
                read_results(); // the Wireless Extensions: a poll of the read
            } else if (s_op.busy) {
                trigger(); // the running scan may be another interface's
            }
            break;
        default:
            break;
        }
    }
    now = monotonic_us();
    if (running() && now >= s_op.deadline) {
        if (s_op.busy) {
            log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  Scan busy : the %s scan did not end within %d s\n\n",
                       s_op.ifname, s_op.sup_busy ? "supplicant's" : "radio's running", kWaitS);
            finish(WIFI_SCAN_BUSY);
        } else {
            log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  Scan timed out : no results within %d s\n\n", s_op.ifname,
                       kWaitS);
            finish(WIFI_SCAN_TIMED_OUT);
        }
    }
    if (running()) {
        arm();
        sync_watches();
    }
}

// Starts the operation on g_wifi_dev: 0 (it may have ended already), or -1
// with errno when not even its timer could be made.
int start(bool async) {
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0) {
        return -1;
    }
    s_op = Op();
    s_op.timer = timer;
    s_op.async = async;
    IfName name;
    memcpy(s_op.ifname, name.name, sizeof s_op.ifname);
    const long long now = monotonic_us();
    s_op.deadline = now + kScanWaitUs;
    if (sup().open(s_op.ifname) == 0 && sup().send("ATTACH") == 0) {
        s_op.step = Step::SupAttach;
        s_op.next = now + kReplyUs;
    } else {
        sup().close();
        go_radio();
    }
    if (running()) {
        arm();
        sync_watches();
    }
    return 0;
}

// Waits on the operation's descriptors until it is done.
void run_to_end() {
    while (running()) {
        struct pollfd p[3];
        int fds[3];
        int n = wait_fds(fds);
        for (int i = 0; i < n; i++) {
            p[i].fd = fds[i];
            p[i].events = POLLIN;
            p[i].revents = 0;
        }
        long long at = s_op.deadline;
        if (s_op.next > 0 && s_op.next < at) {
            at = s_op.next;
        }
        long long left_ms = (at - monotonic_us() + 999) / 1000;
        (void)poll(p, static_cast<nfds_t>(n), left_ms > 0 ? static_cast<int>(left_ms) : 0);
        advance(nullptr);
    }
}

// The operation run to its end (or the running one joined): its result.
int scan_to_end() {
    if (!running() && start(false) != 0) {
        return kScanNoSocket; // nothing ran
    }
    run_to_end();
    return s_op.result;
}

} // namespace

int wifi_scan(T_WIFI_INFO **scan_list, int *apnum) {
    *scan_list = nullptr;
    int n = scan_to_end();
    if (n == kScanNoSocket) {
        return -1; // nothing ran: the count stays as it was
    }
    *apnum = n;
    if (n > 0) {
        *scan_list = s_op.list;
        return 0;
    }
    return -1;
}

int wifi_scan_ex(T_WIFI_SCAN_ENTRY **list, int *count) {
    *list = nullptr;
    int n = scan_to_end();
    if (n == kScanNoSocket) {
        return -1;
    }
    if (n < 0) {
        *count = n;
        return -1;
    }
    int total = 0;
    T_WIFI_SCAN_ENTRY *entries = scan_entries(&total);
    *count = total;
    if (total > 0) {
        *list = entries;
        return 0;
    }
    return -1;
}

int wifi_scan_start(void) {
    if (running()) {
        errno = EBUSY;
        return -1;
    }
    if (events_open() != 0) {
        return -1;
    }
    return start(true);
}

int wifi_scan_results(T_WIFI_SCAN_ENTRY **list, int *count) {
    if (list == nullptr || count == nullptr) {
        errno = EINVAL;
        return -1;
    }
    *list = nullptr;
    *count = 0;
    if (running()) {
        errno = EBUSY;
        return -1;
    }
    if (!s_have_results) {
        errno = ENODATA;
        return -1;
    }
    T_WIFI_SCAN_ENTRY *entries = scan_entries(count);
    *list = *count > 0 ? entries : nullptr;
    return 0;
}

int wifi_scan_cancel(void) {
    if (running()) {
        release();
        s_op.step = Step::Idle;
    }
    return 0;
}
