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

// What another user has put at the path, a link or a file, stays exactly as
// it is, and the write fails.
TEST(WriteConfigFile, AnotherUsersLinkOrFileIsLeftAlone) {
    const uid_t other = 4242;
    ASSERT_TRUE(testsupport::write_file("/tmp/wcf-victim2", "victim\n"));
    ASSERT_EQ(0, symlink("/tmp/wcf-victim2", "/tmp/wcf-other-link.conf"));
    ASSERT_EQ(0, lchown("/tmp/wcf-other-link.conf", other, other));
    ASSERT_TRUE(testsupport::write_file("/tmp/wcf-other-file.conf", "theirs\n"));
    ASSERT_EQ(0, chown("/tmp/wcf-other-file.conf", other, other));

    EXPECT_EQ(-1, write_text("/tmp/wcf-other-link.conf", "psk=secret\n"));
    EXPECT_EQ(-1, write_text("/tmp/wcf-other-file.conf", "psk=secret\n"));

    char target[64] = {};
    ASSERT_GT(readlink("/tmp/wcf-other-link.conf", target, sizeof target - 1), 0);
    EXPECT_STREQ("/tmp/wcf-victim2", target);
    EXPECT_EQ("victim\n", testsupport::read_file("/tmp/wcf-victim2"));
    EXPECT_EQ("theirs\n", testsupport::read_file("/tmp/wcf-other-file.conf"));
    struct stat st;
    ASSERT_EQ(0, stat("/tmp/wcf-other-file.conf", &st));
    EXPECT_EQ(other, st.st_uid);
    EXPECT_EQ(1u, tmp_entries("wcf-other-link.conf").size());
    EXPECT_EQ(1u, tmp_entries("wcf-other-file.conf").size());
}

TEST(WriteConfigFile, FailureLeavesNoTemporaryFile) {
    ASSERT_EQ(0, mkdir("/tmp/wcf-dir.conf", 0700));
    EXPECT_EQ(-1, write_text("/tmp/wcf-dir.conf", "x\n")) << "a directory at the path";
    EXPECT_EQ(std::vector<std::string>{"wcf-dir.conf"}, tmp_entries("wcf-dir.conf"));

    EXPECT_EQ(-1, write_text("/tmp/wcf-missing-dir/x.conf", "x\n"));
    EXPECT_EQ(-1, write_config_file(nullptr, "x", 1));
}
