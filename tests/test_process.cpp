// SPDX-License-Identifier: GPL-2.0-or-later
// Child programs through a pipe, the sleep, small files, address text, the
// starter of outside programs and the configuration-file writer.
#include <gtest/gtest.h>

#include "support/support.h"
#include "wifi_api.h"
#include "wifi_api_internal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string read_stream(FILE *f) {
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    return out;
}

// Reaps one ended child of the test; its wait status.
int reap_any() {
    int st = 0;
    waitpid(-1, &st, 0);
    return st;
}

const char kMarkerLine[] = "fork_redirect_error_indicate\n";

// ---- start routines for fork_redirect (run in the borrowed child) --------

void exec_missing() {
    execlp("wifi-test-no-such-program", "wifi-test-no-such-program", static_cast<char *>(nullptr));
}

void exec_echo() { execlp("echo", "echo", "through the pipe", static_cast<char *>(nullptr)); }

void exec_status() { execlp("cat", "cat", "/proc/self/status", static_cast<char *>(nullptr)); }

void exec_seq() { execlp("seq", "seq", "1", "100000", static_cast<char *>(nullptr)); }

void exec_endless() {
    execlp("sh", "sh", "-c", "echo $$; exec sleep 1000", static_cast<char *>(nullptr));
}

// Writes "fd N" for every descriptor open in the child, then returns (so the
// marker follows). Only system calls: it runs on the parent's memory.
void exec_report_fds() {
    char buf[512];
    size_t n = 0;
    for (int fd = 0; fd < 1024 && n + 16 < sizeof buf; fd++) {
        if (fcntl(fd, F_GETFD) == -1) {
            continue;
        }
        buf[n++] = 'f';
        buf[n++] = 'd';
        buf[n++] = ' ';
        char digits[8];
        int d = 0;
        int v = fd;
        do {
            digits[d++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (d > 0) {
            buf[n++] = digits[--d];
        }
        buf[n++] = '\n';
    }
    ssize_t r = write(1, buf, n);
    (void)r;
}

} // namespace

// ---- fork_redirect ---------------------------------------------------------

TEST(ForkRedirect, MissingProgramGivesTheMarkerLineThenTheEnd) {
    FILE *f = fork_redirect(exec_missing);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(kMarkerLine, read_stream(f));
    fclose(f);
    int st = reap_any();
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(0, WEXITSTATUS(st));
}

// The program sees the pipe on descriptor 1 and nothing else: standard input
// and error, the read end and the caller's other descriptors (above 254 as
// well) are closed.
TEST(ForkRedirect, ProgramGetsOnlyThePipe) {
    int low = open("/dev/null", O_RDONLY);
    ASSERT_GE(low, 0);
    ASSERT_EQ(300, dup2(low, 300));

    FILE *f = fork_redirect(exec_report_fds);
    ASSERT_NE(nullptr, f);
    std::string got = read_stream(f);
    fclose(f);
    reap_any();
    close(low);
    close(300);

    EXPECT_EQ(std::string("fd 1\n") + kMarkerLine, got);
}

// A caller that closed its standard input and output (a daemon that did not
// reopen /dev/null): the pipe then gets descriptors 0 and 1, and the
// program must still find its write end on descriptor 1 after exec.
TEST(ForkRedirect, CallerWithStandardInputAndOutputClosedStillGetsTheOutput) {
    fflush(stdout);
    const int saved_in = fcntl(0, F_DUPFD_CLOEXEC, 10);
    const int saved_out = fcntl(1, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved_in, 0);
    ASSERT_GE(saved_out, 0);
    close(0);
    close(1);
    FILE *f = fork_redirect(exec_echo);
    const int stream_fd = f != nullptr ? fileno(f) : -1;
    std::string got = f != nullptr ? read_stream(f) : "(no stream)";
    if (f != nullptr) {
        fclose(f);
    }
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    reap_any();

    EXPECT_EQ(0, stream_fd) << "the read end took the lowest free descriptor";
    EXPECT_EQ("through the pipe\n", got);
}

TEST(ForkRedirect, OutputLargerThanAPipeIsReadWhole) {
    FILE *f = fork_redirect(exec_seq);
    ASSERT_NE(nullptr, f);
    char line[64];
    long count = 0;
    long last = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        count++;
        last = strtol(line, nullptr, 10);
    }
    fclose(f);
    int st = reap_any();
    EXPECT_EQ(100000, count);
    EXPECT_EQ(100000, last);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// The stream comes back while the program runs; the caller decides when to
// stop reading.
TEST(ForkRedirect, EndlessProgramReturnsTheStreamAtOnce) {
    FILE *f = fork_redirect(exec_endless);
    ASSERT_NE(nullptr, f);
    char line[64] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof line, f));
    pid_t pid = static_cast<pid_t>(strtol(line, nullptr, 10));
    ASSERT_GT(pid, 1);
    ASSERT_EQ(0, kill(pid, SIGKILL));
    EXPECT_EQ("", read_stream(f)) << "the end of the stream once the program is gone";
    fclose(f);
    int st = 0;
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    EXPECT_TRUE(WIFSIGNALED(st));
}

// ---- select_sleep -------------------------------------------------------------

TEST(SelectSleep, SleepsTheGivenTime) {
    double t0 = now();
    select_sleep(0, 300000);
    double elapsed = now() - t0;
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, 3.0);
}

namespace {
void on_chld(int) {}
} // namespace

// A child that ends meanwhile (SIGCHLD caught, without automatic restart, as
// the library's handler is) ends the sleep early.
TEST(SelectSleep, EndsEarlyWhenASignalArrives) {
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_chld;
    ASSERT_EQ(0, sigaction(SIGCHLD, &sa, &old));
    pid_t child = fork();
    if (child == 0) {
        usleep(100000);
        _exit(0);
    }
    double t0 = now();
    select_sleep(5, 0);
    double elapsed = now() - t0;
    waitpid(child, nullptr, 0);
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_LT(elapsed, 4.0);
}

// ---- read_to_buf -------------------------------------------------------------

TEST(ReadToBuf, Cases) {
    const std::string text300(300, 'c');
    ASSERT_TRUE(testsupport::write_file("/tmp/rtb-300", text300));
    ASSERT_TRUE(testsupport::write_file("/tmp/rtb-empty", ""));
    ASSERT_TRUE(testsupport::write_file("/tmp/rtb-short", "abc"));
    struct Case {
        const char *path;
        int len;
        int result;
        std::string content;
    };
    const Case cases[] = {
        {"/tmp/rtb-300", 255, 255, std::string(255, 'c')},
        {"/tmp/rtb-short", 255, 3, "abc"},
        {"/tmp/rtb-empty", 255, 0, ""},
        {"/tmp/rtb-missing", 255, -1, ""},
        {"/tmp", 255, -1, ""}, // a directory opens but cannot be read
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        char buf[400];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(c.result, read_to_buf(c.path, buf, c.len));
        EXPECT_EQ(c.content, std::string(buf));
        EXPECT_EQ('x', buf[c.len + 1]) << "nothing written past len + 1 bytes";
    }
}

// ---- ipaddr_to_string ----------------------------------------------------------

TEST(IpaddrToString, NetworkOrderToDottedText) {
    const unsigned char b[4] = {192, 168, 1, 20};
    unsigned int v;
    memcpy(&v, b, 4);
    EXPECT_STREQ("192.168.1.20", ipaddr_to_string(v));
    EXPECT_STREQ("0.0.0.0", ipaddr_to_string(0));
    EXPECT_STREQ("255.255.255.255", ipaddr_to_string(0xffffffffu));
}

// ---- run_program ------------------------------------------------------------------

TEST(RunProgram, ReturnsTheExitStatus) {
    struct Case {
        std::vector<const char *> argv;
        int result;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -9 $$"}, -1}, // killed by a signal
        {{"/bin/true"}, 0},               // a path is used as it stands
    };
    for (const Case &c : cases) {
        std::vector<char *> argv;
        for (const char *a : c.argv) {
            argv.push_back(const_cast<char *>(a));
        }
        argv.push_back(nullptr);
        std::string shown = std::string(c.argv[0]) + " (shown)";
        SCOPED_TRACE(shown);
        testsupport::Capture cap;
        int rc = run_program(shown.c_str(), argv.data(), true);
        cap.stop();
        EXPECT_EQ(c.result, rc);
        EXPECT_EQ(shown + "\n", cap.out());
    }
}

TEST(RunProgram, MissingProgramIsMinusOneAndSaysWhy) {
    for (bool wait : {true, false}) {
        char prog[] = "wifi-test-no-such-program";
        char *argv[] = {prog, nullptr};
        testsupport::Capture cap;
        int rc = run_program("wifi-test-no-such-program --now", argv, wait);
        cap.stop();
        EXPECT_EQ(-1, rc);
        EXPECT_EQ("wifi-test-no-such-program --now\n", cap.out());
        EXPECT_NE(std::string::npos, cap.err().find("wifi-test-no-such-program: No such file or directory"))
            << cap.err();
    }
}

// No shell: each argument reaches the program as one word, and shell syntax
// in it does nothing. The shown text comes before the program's own output.
TEST(RunProgram, ArgumentsReachTheProgramAsTheyStand) {
    char prog[] = "printf";
    char fmt[] = "[%s]\\n";
    char semi[] = "wlan0;touch /tmp/rp-semi";
    char subst[] = "$(touch /tmp/rp-subst)";
    char spaced[] = "two words  and `touch /tmp/rp-tick`";
    char *argv[] = {prog, fmt, semi, subst, spaced, nullptr};
    testsupport::Capture cap;
    int rc = run_program("printf shown-first", argv, true);
    cap.stop();

    EXPECT_EQ(0, rc);
    EXPECT_EQ("printf shown-first\n"
              "[wlan0;touch /tmp/rp-semi]\n"
              "[$(touch /tmp/rp-subst)]\n"
              "[two words  and `touch /tmp/rp-tick`]\n",
              cap.out());
    for (const char *p : {"/tmp/rp-semi", "/tmp/rp-subst", "/tmp/rp-tick"}) {
        EXPECT_NE(0, access(p, F_OK)) << p << " was created: a shell ran";
    }
}

TEST(RunProgram, BackgroundStartReturnsWhileTheProgramRuns) {
    char sh[] = "sh", c[] = "-c", script[] = "sleep 0.5; exit 3";
    char *argv[] = {sh, c, script, nullptr};
    testsupport::Capture cap;
    int rc = run_program("sh -c background", argv, false);
    int st = 0;
    pid_t early = waitpid(-1, &st, WNOHANG);
    cap.stop();

    EXPECT_EQ(0, rc);
    EXPECT_EQ(0, early) << "the program has already ended or was reaped: the start waited";
    pid_t pid = waitpid(-1, &st, 0);
    EXPECT_GT(pid, 0) << "the program is the caller's child, left to the caller's reaper";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3);
    EXPECT_EQ("sh -c background\n", cap.out());
}

namespace {

unsigned long long sig_bits(const std::string &status, const std::string &field) {
    size_t at = status.find(field + ":\t");
    if (at == std::string::npos) {
        return ~0ULL;
    }
    return strtoull(status.c_str() + at + field.size() + 2, nullptr, 16);
}

constexpr unsigned long long bit(int sig) { return 1ULL << (sig - 1); }

} // namespace

// While the caller waits, SIGCHLD is blocked in the caller (and only until
// the program ends); the program itself starts with no blocked signals and
// with SIGTERM at its default action, whatever the caller has set.
TEST(RunProgram, SignalMasksOfCallerAndProgram) {
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &usr1, &old_mask));
    struct sigaction ign, old_term;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGTERM, &ign, &old_term));

    std::string caller_status = "/proc/" + std::to_string(getpid()) + "/status";
    char cat[] = "cat";
    char self[] = "/proc/self/status";
    // cat prints its own status, then the caller's (as it is during the wait).
    char *argv[] = {cat, self, const_cast<char *>(caller_status.c_str()), nullptr};
    testsupport::Capture cap;
    int rc = run_program("cat status", argv, true);
    cap.stop();
    sigset_t after;
    sigprocmask(SIG_SETMASK, &old_mask, &after);
    sigaction(SIGTERM, &old_term, nullptr);

    ASSERT_EQ(0, rc);
    const std::string &out = cap.out();
    size_t split = out.find("Name:", out.find("Name:") + 1);
    ASSERT_NE(std::string::npos, split) << out;
    std::string program = out.substr(0, split), caller = out.substr(split);

    EXPECT_EQ(0ULL, sig_bits(program, "SigBlk")) << "the program inherited blocked signals";
    EXPECT_EQ(0ULL, sig_bits(program, "SigIgn") & bit(SIGTERM)) << "the program ignores SIGTERM";
    unsigned long long caller_blocked = sig_bits(caller, "SigBlk");
    EXPECT_NE(0ULL, caller_blocked & bit(SIGCHLD)) << "SIGCHLD not blocked while waiting";
    EXPECT_NE(0ULL, caller_blocked & bit(SIGUSR1));
    EXPECT_EQ(0, sigismember(&after, SIGCHLD)) << "SIGCHLD still blocked after the wait";
    EXPECT_EQ(1, sigismember(&after, SIGUSR1)) << "the caller's own mask was not restored";
}

namespace {

void app_handler(int) {}

// The caller's signal state at its most hostile: every clean signal blocked,
// SIGCHLD caught, the others ignored; SIGUSR1 caught as well (a handler
// that must not reach the program either). Restored on destruction.
class HostileSignals {
public:
    HostileSignals() {
        sigset_t block;
        sigemptyset(&block);
        for (int sig : kSignals) {
            sigaddset(&block, sig);
        }
        sigprocmask(SIG_BLOCK, &block, &mask_);
        for (size_t i = 0; i < kCount; ++i) {
            struct sigaction sa;
            memset(&sa, 0, sizeof sa);
            sa.sa_handler = (kSignals[i] == SIGCHLD || kSignals[i] == SIGUSR1) ? app_handler : SIG_IGN;
            sigaction(kSignals[i], &sa, &old_[i]);
        }
    }
    ~HostileSignals() {
        for (size_t i = 0; i < kCount; ++i) {
            sigaction(kSignals[i], &old_[i], nullptr);
        }
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGALRM, SIGUSR1};

private:
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    sigset_t mask_;
    struct sigaction old_[kCount];
};

} // namespace

// Whatever the caller has blocked, ignored or caught, a program started by
// either starter begins with no blocked signal and none of the clean
// signals ignored.
TEST(Starters, ProgramsStartWithCleanSignalsWhateverTheCaller) {
    struct Starter {
        const char *name;
        std::string (*run)();
    };
    const Starter starters[] = {
        {"run_program", [] {
             char cat[] = "cat", self[] = "/proc/self/status";
             char *argv[] = {cat, self, nullptr};
             testsupport::Capture cap;
             int rc = run_program(nullptr, argv, true);
             cap.stop();
             return rc == 0 ? cap.out() : std::string("exit ") + std::to_string(rc);
         }},
        {"run_program (background)", [] {
             // The shell becomes cat (no fork of its own, so the status
             // read is of the program as it was started).
             char sh[] = "sh", c[] = "-c", cmd[] = "exec cat /proc/self/status >/tmp/bg-status";
             char *argv[] = {sh, c, cmd, nullptr};
             unlink("/tmp/bg-status");
             if (run_program(nullptr, argv, false) != 0) {
                 return std::string("not started");
             }
             // The status's last line: the whole file is there.
             for (int i = 0; i < 500 && testsupport::read_file("/tmp/bg-status").find("nonvoluntary_ctxt_switches") ==
                                           std::string::npos;
                  ++i) {
                 usleep(10000);
             }
             return testsupport::read_file("/tmp/bg-status");
         }},
        {"fork_redirect", [] {
             FILE *f = fork_redirect(exec_status);
             std::string out = f != nullptr ? read_stream(f) : "no stream";
             if (f != nullptr) {
                 fclose(f);
             }
             return out;
         }},
    };
    const unsigned long long clean = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP) | bit(SIGPIPE) | bit(SIGCHLD) |
                                     bit(SIGALRM);
    for (const Starter &s : starters) {
        SCOPED_TRACE(s.name);
        std::string status;
        {
            HostileSignals hostile;
            status = s.run();
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        ASSERT_NE(std::string::npos, status.find("SigBlk:")) << status;
        EXPECT_EQ(0ULL, sig_bits(status, "SigBlk")) << "the program inherited blocked signals";
        EXPECT_EQ(0ULL, sig_bits(status, "SigIgn") & clean) << "the program ignores a clean signal";
    }
}

// A program waited for that does not end by its bound is stopped (SIGKILL
// when it ignores SIGTERM) and reaped; the call says so and gives
// kProgramGaveUp, and the caller's signal mask is as before.
TEST(RunProgram, AProgramThatDoesNotEndIsStoppedAtItsBound) {
    struct Case {
        const char *name;
        const char *script;
    };
    const Case cases[] = {
        {"ends on SIGTERM", "exec sleep 100"},
        {"ignores SIGTERM", "trap '' TERM; exec sleep 100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char sh[] = "sh", dash_c[] = "-c";
        char *argv[] = {sh, dash_c, const_cast<char *>(c.script), nullptr};
        sigset_t before, after;
        sigprocmask(SIG_SETMASK, nullptr, &before);
        testsupport::Capture cap;
        double t0 = now();
        int rc = run_program("sh -c sleeper", argv, true, 1);
        double elapsed = now() - t0;
        cap.stop();
        sigprocmask(SIG_SETMASK, nullptr, &after);

        EXPECT_EQ(kProgramGaveUp, rc);
        EXPECT_GE(elapsed, 1.0);
        EXPECT_LT(elapsed, 6.0) << "the stop took too long";
        EXPECT_EQ("run_program: sh: still running after 1 s, stopped\n", cap.err());
        errno = 0;
        EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG)) << "a child left behind";
        EXPECT_EQ(ECHILD, errno);
        EXPECT_EQ(sigismember(&before, SIGCHLD), sigismember(&after, SIGCHLD));
    }
}

namespace {

// A SIGCHLD handler that reaps every child, waiting for them (greedy on
// purpose): it would take the waited program's status if SIGCHLD reached it
// during the wait.
void greedy_reaper(int) {
    int saved = errno;
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    errno = saved;
}

volatile sig_atomic_t alarms = 0;
void on_alarm(int) { alarms = alarms + 1; }

} // namespace

// The exit status arrives though another child ends during the wait under a
// SIGCHLD handler that reaps everything, and though other signals (without
// automatic restart) interrupt the wait again and again.
TEST(RunProgram, WaitSurvivesSignalHandlers) {
    struct sigaction chld, alrm, old_chld, old_alrm;
    memset(&chld, 0, sizeof chld);
    chld.sa_handler = greedy_reaper;
    sigaddset(&chld.sa_mask, SIGALRM); // its own waits are not cut short
    memset(&alrm, 0, sizeof alrm);
    alrm.sa_handler = on_alarm;
    ASSERT_EQ(0, sigaction(SIGCHLD, &chld, &old_chld));
    ASSERT_EQ(0, sigaction(SIGALRM, &alrm, &old_alrm));

    char sh[] = "sh", c[] = "-c", quick[] = "sleep 0.2", slow[] = "sleep 0.8; exit 5";
    char *bg[] = {sh, c, quick, nullptr};
    char *fg[] = {sh, c, slow, nullptr};
    struct itimerval every50ms = {{0, 50000}, {0, 50000}}, off = {{0, 0}, {0, 0}};
    alarms = 0;

    testsupport::Capture cap;
    int bg_rc = run_program("sh -c quick &", bg, false);
    setitimer(ITIMER_REAL, &every50ms, nullptr);
    int rc = run_program("sh -c slow", fg, true);
    setitimer(ITIMER_REAL, &off, nullptr);
    cap.stop();

    sigaction(SIGALRM, &old_alrm, nullptr);
    sigaction(SIGCHLD, &old_chld, nullptr);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }

    EXPECT_EQ(0, bg_rc);
    EXPECT_EQ(5, rc);
    EXPECT_GT(alarms, 3) << "the wait was not interrupted as intended";
    EXPECT_EQ("sh -c quick &\nsh -c slow\n", cap.out());
}

// ---- write_config_file ----------------------------------------------------------

namespace {

// Entries of /tmp that begin with `prefix` (left-over temporary files).
std::vector<std::string> tmp_entries(const std::string &prefix) {
    std::vector<std::string> out;
    DIR *d = opendir("/tmp");
    if (d == nullptr) {
        return out;
    }
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
            out.push_back(e->d_name);
        }
    }
    closedir(d);
    return out;
}

int write_text(const char *path, const std::string &text) {
    return write_config_file(path, text.data(), text.size());
}

} // namespace

TEST(WriteConfigFile, ReplacesOurOlderFileWithAnOwnerOnlyFile) {
    const char *path = "/tmp/wcf-replace.conf";
    ASSERT_TRUE(testsupport::write_file(path, "old contents that are longer than the new\n"));
    ASSERT_EQ(0, chmod(path, 0644));

    std::string big(300000, 'k'); // more than one write may take
    for (mode_t mask : {mode_t(022), mode_t(0777), mode_t(0)}) {
        SCOPED_TRACE(mask);
        big[0] = static_cast<char>('a' + mask % 26);
        mode_t old = umask(mask);
        int rc = write_text(path, big);
        umask(old);
        ASSERT_EQ(0, rc);
        EXPECT_EQ(big, testsupport::read_file(path));
        struct stat st;
        ASSERT_EQ(0, lstat(path, &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0600u, st.st_mode & 07777);
        EXPECT_EQ(geteuid(), st.st_uid);
    }
    EXPECT_EQ(std::vector<std::string>{"wcf-replace.conf"}, tmp_entries("wcf-replace.conf"));
}

TEST(WriteConfigFile, OurLinkIsReplacedNotFollowed) {
    const char *path = "/tmp/wcf-link.conf";
    ASSERT_TRUE(testsupport::write_file("/tmp/wcf-victim", "victim\n"));
    ASSERT_EQ(0, symlink("/tmp/wcf-victim", path));

    ASSERT_EQ(0, write_text(path, "ssid=\"x\"\n"));

    EXPECT_EQ("victim\n", testsupport::read_file("/tmp/wcf-victim"));
    struct stat st;
    ASSERT_EQ(0, lstat(path, &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is still there";
    EXPECT_EQ("ssid=\"x\"\n", testsupport::read_file(path));
}

// What another user has put at the path, a link or a file, is replaced by
// a file of ours (mode 0600): the link is never followed, and the planted
// file's own inode (still reachable through a second name) is never
// written, so a planted file can neither block the call nor receive it.
TEST(WriteConfigFile, AnotherUsersLinkOrFileIsReplacedNeverWrittenThrough) {
    const uid_t other = 4242;
    ASSERT_TRUE(testsupport::write_file("/tmp/wcf-victim2", "victim\n"));
    ASSERT_EQ(0, symlink("/tmp/wcf-victim2", "/tmp/wcf-other-link.conf"));
    ASSERT_EQ(0, lchown("/tmp/wcf-other-link.conf", other, other));
    ASSERT_TRUE(testsupport::write_file("/tmp/wcf-other-file.conf", "theirs\n"));
    ASSERT_EQ(0, chmod("/tmp/wcf-other-file.conf", 0666));
    ASSERT_EQ(0, chown("/tmp/wcf-other-file.conf", other, other));
    ASSERT_EQ(0, link("/tmp/wcf-other-file.conf", "/tmp/wcf-planted-inode"));

    EXPECT_EQ(0, write_text("/tmp/wcf-other-link.conf", "psk=secret\n"));
    EXPECT_EQ(0, write_text("/tmp/wcf-other-file.conf", "psk=secret\n"));

    for (const char *path : {"/tmp/wcf-other-link.conf", "/tmp/wcf-other-file.conf"}) {
        SCOPED_TRACE(path);
        struct stat st;
        ASSERT_EQ(0, lstat(path, &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(geteuid(), st.st_uid);
        EXPECT_EQ(0600u, st.st_mode & 07777);
        EXPECT_EQ("psk=secret\n", testsupport::read_file(path));
        EXPECT_EQ(1u, tmp_entries(path + 5).size()) << "a temporary file left beside it";
    }
    EXPECT_EQ("victim\n", testsupport::read_file("/tmp/wcf-victim2"));
    EXPECT_EQ("theirs\n", testsupport::read_file("/tmp/wcf-planted-inode"));
    struct stat planted;
    ASSERT_EQ(0, stat("/tmp/wcf-planted-inode", &planted));
    EXPECT_EQ(other, planted.st_uid);
    EXPECT_EQ(1u, planted.st_nlink) << "the planted file is still at the path";
}

TEST(WriteConfigFile, FailureLeavesNoTemporaryFile) {
    ASSERT_EQ(0, mkdir("/tmp/wcf-dir.conf", 0700));
    EXPECT_EQ(-1, write_text("/tmp/wcf-dir.conf", "x\n")) << "a directory at the path";
    EXPECT_EQ(std::vector<std::string>{"wcf-dir.conf"}, tmp_entries("wcf-dir.conf"));

    EXPECT_EQ(-1, write_text("/tmp/wcf-missing-dir/x.conf", "x\n"));
    EXPECT_EQ(-1, write_config_file(nullptr, "x", 1));
}
