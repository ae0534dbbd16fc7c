// SPDX-License-Identifier: GPL-2.0-or-later
// The library's signal handling inside an application that has children
// and handlers of its own: what the library takes over (SIGCHLD from
// start-up on, SIGALRM and the real-time timer during the association
// waits), what an application then sees of its own children, and the
// library's waits under a storm of the application's own signals. On the
// simulated wireless driver with the stand-in daemons.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/procs.h"
#include "support/support.h"
#include "wifi_api.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

using testsupport::Capture;
using testsupport::sh;

using testsupport::network;

namespace {

volatile sig_atomic_t g_app_chld = 0;
volatile sig_atomic_t g_app_alrm = 0;
volatile sig_atomic_t g_app_usr1 = 0;

void app_chld(int) { g_app_chld = g_app_chld + 1; }
void app_alrm(int) { g_app_alrm = g_app_alrm + 1; }
void app_usr1(int) { g_app_usr1 = g_app_usr1 + 1; }

// The application's own handler, as an application would install it.
void install(int sig, void (*fn)(int), int flags) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = fn;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(0, sigaction(sig, &sa, nullptr));
}

struct sigaction current(int sig) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigaction(sig, nullptr, &sa);
    return sa;
}

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Sleeps the whole time, through any interruption.
void sleep_through(double seconds) {
    double end = now() + seconds;
    for (double left = seconds; left > 0; left = end - now()) {
        struct timespec ts = {static_cast<time_t>(left), static_cast<long>((left - static_cast<long>(left)) * 1e9)};
        nanosleep(&ts, nullptr);
    }
}

// The application's signal storm: SIGUSR1 every 10 ms (or every_ms) from a
// timer of the process, to a handler installed without SA_RESTART, so that
// every blocking call of the library in between returns EINTR again and
// again.
class Storm {
public:
    explicit Storm(long every_ms = 10) {
        install(SIGUSR1, app_usr1, 0);
        g_app_usr1 = 0;
        struct sigevent ev;
        memset(&ev, 0, sizeof ev);
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGUSR1;
        EXPECT_EQ(0, timer_create(CLOCK_MONOTONIC, &ev, &timer_));
        const long ns = every_ms * 1000 * 1000;
        struct itimerspec its = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
        EXPECT_EQ(0, timer_settime(timer_, 0, &its, nullptr));
    }
    ~Storm() { stop(); }
    // Stops the timer; the number of signals that arrived.
    int stop() {
        if (!stopped_) {
            timer_delete(timer_);
            stopped_ = true;
        }
        return g_app_usr1;
    }

private:
    timer_t timer_{};
    bool stopped_ = false;
};

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        strcpy(g_wifi_dev, "wlan0");
        w_ = &sim::add("wlan0");
        ASSERT_EQ(0, sh("ip link set wlan0 up && ip addr add 192.168.50.18/24 dev wlan0"));
        sim::AccessPoint ap;
        ap.essid = "home";
        ap.security = sim::Security::Wpa2Psk;
        ap.passphrase = "correct-horse";
        w_->aps = {ap};
        testsupport::use_standins();
        for (const char *v : {"STANDIN_WPA_SUPPLICANT_ARGS", "STANDIN_HOSTAPD_ARGS", "STANDIN_DNSMASQ_ARGS",
                              "STANDIN_IFCONFIG_ARGS", "STANDIN_UDHCPC_ARGS"}) {
            setenv(v, "/dev/null", 1);
        }
        signal(SIGALRM, SIG_DFL);
        signal(SIGUSR1, SIG_DFL);
        alarm(0);
    }

    void TearDown() override {
        for (const char *d : {"wpa_supplicant", "hostapd", "dnsmasq", "udhcpc"}) {
            testsupport::kill_named(d);
        }
        testsupport::reap_children();
        signal(SIGUSR1, SIG_DFL);
        sim::reset();
    }

    // Start-up afresh (deinit first, so the handler is installed again).
    void start_up() {
        Capture quiet;
        wifi_api_deinit();
        ASSERT_EQ(0, wifi_api_init());
    }

    sim::Iface *w_ = nullptr;
};

} // namespace

// From start-up on, SIGCHLD is the library's: the application's handler is
// replaced (no SA_RESTART any more), stays replaced after deinit, and is
// never called again; the library's reaps the application's children too.
TEST_F(Signals, StartUpReplacesTheApplicationsSigchldHandlerForGood) {
    install(SIGCHLD, app_chld, SA_RESTART);
    g_app_chld = 0;
    start_up();

    struct sigaction sa = current(SIGCHLD);
    EXPECT_NE(reinterpret_cast<void *>(app_chld), reinterpret_cast<void *>(sa.sa_handler));
    EXPECT_TRUE(sa.sa_flags & SA_SIGINFO);
    EXPECT_FALSE(sa.sa_flags & SA_RESTART);
    wifi_api_deinit();
    EXPECT_EQ(reinterpret_cast<void *>(sa.sa_sigaction), reinterpret_cast<void *>(current(SIGCHLD).sa_sigaction));

    pid_t pid = fork();
    if (pid == 0) {
        _exit(7);
    }
    sleep_through(0.3);
    int status = 0;
    errno = 0;
    EXPECT_EQ(-1, waitpid(pid, &status, 0));
    EXPECT_EQ(ECHILD, errno) << "reaped by the library's handler";
    EXPECT_EQ(0, g_app_chld) << "the application's handler was called";
}

// What an application sees of its own child once the library's handler is
// in place: the status of a child that ends before the application waits
// for it is lost (waitpid: ECHILD), and a blocking call of the application
// returns EINTR when a child ends. Blocking SIGCHLD from the fork to the
// waitpid keeps the child for the application.
TEST_F(Signals, TheApplicationsOwnChildren) {
    start_up();

    // Unprotected: the handler reaps the child first.
    pid_t pid = fork();
    if (pid == 0) {
        _exit(7);
    }
    sleep_through(0.3);
    int status = 0;
    errno = 0;
    EXPECT_EQ(-1, waitpid(pid, &status, 0));
    EXPECT_EQ(ECHILD, errno);

    // SIGCHLD blocked around fork and waitpid: the status is the application's.
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &chld, &old));
    pid = fork();
    if (pid == 0) {
        _exit(7);
    }
    sleep_through(0.3);
    status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    ASSERT_EQ(0, sigprocmask(SIG_SETMASK, &old, nullptr));

    // A read with nothing to read returns EINTR when a child ends.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid = fork();
    if (pid == 0) {
        close(fds[1]);
        usleep(100 * 1000);
        _exit(0);
    }
    char c;
    errno = 0;
    EXPECT_EQ(-1, read(fds[0], &c, 1));
    EXPECT_EQ(EINTR, errno);
    close(fds[0]);
    close(fds[1]);
}

// A connect (both association waits) replaces the application's SIGALRM
// handler and does not restore it; the real-time timer the application had
// set (alarm, or an ITIMER_REAL interval timer: they are one timer) is
// cancelled.
TEST_F(Signals, ConnectTakesOverSigalrmAndTheRealTimeTimer) {
    start_up();
    sim::AccessPoint ap = w_->aps[0];
    w_->associate_now(ap);
    const T_WIFI_INFO nets[] = {network("home", WIFI_SECURITY_WPA, "correct-horse"),
                                network("home", WIFI_SECURITY_WEP_PSK, "abcde")};
    for (const T_WIFI_INFO &net : nets) {
        SCOPED_TRACE(net.security_mode);
        install(SIGALRM, app_alrm, SA_RESTART);
        g_app_alrm = 0;
        struct itimerval every = {{30, 0}, {30, 0}};
        ASSERT_EQ(0, setitimer(ITIMER_REAL, &every, nullptr));

        Capture cap;
        int rc = wifi_connect_ap(&net);
        cap.stop();
        ASSERT_EQ(0, rc) << cap.out();

        struct itimerval left;
        ASSERT_EQ(0, getitimer(ITIMER_REAL, &left));
        EXPECT_EQ(0, left.it_value.tv_sec + left.it_value.tv_usec) << "the application's timer still runs";
        EXPECT_EQ(0, left.it_interval.tv_sec + left.it_interval.tv_usec);
        EXPECT_NE(reinterpret_cast<void *>(app_alrm), reinterpret_cast<void *>(current(SIGALRM).sa_handler));

        Capture after;
        raise(SIGALRM);
        after.stop();
        EXPECT_EQ(0, g_app_alrm);
        EXPECT_EQ("[WiFi API] time out!!!\n", after.out()) << "the library's handler answers SIGALRM now";
    }
}

// A SIGALRM of the application during a connect counts as the association
// timeout: the join is given up early.
TEST_F(Signals, AnApplicationsSigalrmDuringConnectEndsTheWait) {
    start_up();
    w_->assoc_delay = 5.0;
    pid_t self = getpid();
    pid_t sender = fork();
    if (sender == 0) {
        usleep(1500 * 1000); // inside the association wait (after the one-second pause)
        kill(self, SIGALRM);
        _exit(0);
    }
    T_WIFI_INFO net = network("home", WIFI_SECURITY_WPA, "correct-horse");
    Capture cap;
    double t0 = now();
    int rc = wifi_connect_ap(&net);
    double elapsed = now() - t0;
    cap.stop();
    EXPECT_EQ(-1, rc);
    EXPECT_NE(std::string::npos, cap.out().find("[WiFi API] time out!!!\n")) << cap.out();
    EXPECT_NE(std::string::npos, cap.out().find("[WiFi API]wpa_encryption: wpa connected fail\n")) << cap.out();
    EXPECT_LT(elapsed, 5.0) << "the join went on after the signal";
}

// Every wait of the library under the application's signal storm: the
// association wait, the scan's wait, the DHCP client's read, the supplicant
// start, the daemon stops' waits; each ends as it would without the storm.
// Only select_sleep, by its own contract, ends early on a signal.
TEST_F(Signals, TheLibrarysWaitsSurviveTheApplicationsSignals) {
    start_up();
    setenv("STANDIN_UDHCPC_SCRIPT", (std::string(WIFI_TEST_SOURCE_DIR) + "/share/udhcpc/default.script").c_str(), 1);
    setenv("STANDIN_UDHCPC_DELAY_MS", "1000", 1);
    ASSERT_TRUE(testsupport::write_file("/tmp/resolv.conf", "nameserver 10.255.0.1\n"));
    ASSERT_EQ(0, sh("mount --bind /tmp/resolv.conf /etc/resolv.conf"));
    w_->assoc_delay = 2.0;
    w_->scan.eagain_reads = 3;
    pid_t hostapd = testsupport::spawn_named(testsupport::standin("namedproc"), "hostapd", {"linger=1500"});
    pid_t dnsmasq = testsupport::spawn_named(testsupport::standin("namedproc"), "dnsmasq", {"linger=1500"});
    ASSERT_GT(hostapd, 0);
    ASSERT_GT(dnsmasq, 0);

    Capture cap;
    Storm storm;
    double t0 = now();
    int stop_server = softap_dhcp_server_stop();
    double server_stop_time = now() - t0;
    t0 = now();
    int stop_ap = softap_stop();
    double ap_stop_time = now() - t0;

    T_WIFI_INFO net = network("home", WIFI_SECURITY_WPA, "correct-horse");
    t0 = now();
    int joined = wifi_connect_ap(&net);
    double join_time = now() - t0;

    T_WIFI_INFO *list = nullptr;
    int n = 0;
    int scanned = wifi_scan(&list, &n);

    T_IP_INFO ip;
    memset(&ip, 0, sizeof ip);
    int leased = wifi_dhcp_client_start(&ip);

    t0 = now();
    select_sleep(2, 0);
    double slept = now() - t0;
    int signals = storm.stop();
    cap.stop();
    sh("umount /etc/resolv.conf");
    unsetenv("STANDIN_UDHCPC_DELAY_MS");
    unsetenv("STANDIN_UDHCPC_SCRIPT");

    EXPECT_GT(signals, 100) << "the storm did not blow";
    EXPECT_EQ(0, stop_server) << "a dnsmasq that takes 1.5 s to go";
    EXPECT_GE(server_stop_time, 1.4);
    EXPECT_EQ(0, stop_ap) << "a hostapd that takes 1.5 s to go";
    EXPECT_GE(ap_stop_time, 1.4);
    EXPECT_TRUE(testsupport::pids_named("hostapd").empty() && testsupport::pids_named("dnsmasq").empty());
    EXPECT_EQ(0, joined) << cap.out();
    EXPECT_GE(join_time, 2.0) << "association completes 2 s after the supplicant starts";
    EXPECT_EQ(0, scanned);
    EXPECT_EQ(1, n);
    EXPECT_EQ(0, leased) << cap.out();
    EXPECT_EQ("192.168.50.18", std::string(ipaddr_to_string(ip.ip_addr)));
    EXPECT_LT(slept, 1.0) << "select_sleep ends early on a signal";
}

// The one-second pauses of wifi_disconnect (between interface down and up)
// and of softap_dhcp_server_start (between the address and dnsmasq) last
// their whole second by the monotonic clock whatever signal arrives: the
// library's own SIGCHLD when a child ends 0.2 s in (a daemon just stopped,
// say), or an application's timer every 100 ms.
TEST_F(Signals, TheOneSecondPausesLastTheirTimeThroughSignals) {
    start_up();
    struct Call {
        const char *name;
        int (*run)();
    };
    const Call calls[] = {
        {"wifi_disconnect", [] { return wifi_disconnect(); }},
        {"softap_dhcp_server_start", [] {
             unsigned int a = 0;
             IP_Addr_strtoint("192.168.60.1", &a);
             return softap_dhcp_server_start(a);
         }},
    };
    for (const Call &c : calls) {
        for (bool child : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (child ? ": a child ends 0.2 s in" : ": application timer"));
            std::unique_ptr<Storm> storm;
            if (child) {
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    usleep(200 * 1000);
                    _exit(0);
                }
            } else {
                storm = std::make_unique<Storm>(100);
            }
            Capture cap;
            double t0 = now();
            int rc = c.run();
            double elapsed = now() - t0;
            cap.stop();
            if (storm) {
                EXPECT_GE(storm->stop(), 5) << "the timer did not fire during the call";
            }
            EXPECT_EQ(0, rc) << cap.out() << cap.err();
            EXPECT_GE(elapsed, 1.0) << "the pause was cut short";
            EXPECT_LT(elapsed, 5.0);
            testsupport::kill_named("dnsmasq");
        }
    }
}

// The supplicant path's 13-second limit holds under the storm: a join that
// never completes ends with the timeout, not before it and not never.
TEST_F(Signals, TheAssociationTimeoutHoldsUnderTheApplicationsSignals) {
    start_up();
    T_WIFI_INFO net = network("elsewhere", WIFI_SECURITY_WPA, "correct-horse");
    Capture cap;
    Storm storm;
    double t0 = now();
    int rc = wifi_connect_ap(&net);
    double elapsed = now() - t0;
    int signals = storm.stop();
    cap.stop();
    EXPECT_GT(signals, 500);
    EXPECT_EQ(-1, rc);
    EXPECT_NE(std::string::npos, cap.out().find("[WiFi API] time out!!!\n")) << cap.out();
    EXPECT_GE(elapsed, 13.0);
    EXPECT_LT(elapsed, 30.0);
}
