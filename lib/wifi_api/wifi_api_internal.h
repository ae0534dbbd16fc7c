// SPDX-License-Identifier: GPL-2.0-or-later
// Declarations shared by the library's own sources. Never installed.
#ifndef WIFI_API_INTERNAL_H
#define WIFI_API_INTERNAL_H

#include "wifi_api.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <sys/types.h>

// ---- Scope-bound owners: every descriptor, stream, directory and heap
// buffer an operation opens is released on every return path. -----------

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept {
        if (this != &o) {
            reset(o.release());
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

class UniqueFile {
public:
    UniqueFile() = default;
    explicit UniqueFile(FILE *f) : f_(f) {}
    ~UniqueFile() { reset(); }
    UniqueFile(const UniqueFile &) = delete;
    UniqueFile &operator=(const UniqueFile &) = delete;
    FILE *get() const { return f_; }
    bool ok() const { return f_ != nullptr; }
    FILE *release() {
        FILE *f = f_;
        f_ = nullptr;
        return f;
    }
    void reset(FILE *f = nullptr) {
        if (f_ != nullptr) {
            ::fclose(f_);
        }
        f_ = f;
    }

private:
    FILE *f_ = nullptr;
};

class UniqueDir {
public:
    explicit UniqueDir(DIR *d) : d_(d) {}
    ~UniqueDir() {
        if (d_ != nullptr) {
            ::closedir(d_);
        }
    }
    UniqueDir(const UniqueDir &) = delete;
    UniqueDir &operator=(const UniqueDir &) = delete;
    DIR *get() const { return d_; }
    bool ok() const { return d_ != nullptr; }

private:
    DIR *d_;
};

// A malloc'd buffer that can grow (realloc) and is freed on scope exit.
class HeapBuf {
public:
    HeapBuf() = default;
    ~HeapBuf() { ::free(p_); }
    HeapBuf(const HeapBuf &) = delete;
    HeapBuf &operator=(const HeapBuf &) = delete;
    // Resizes to n bytes; false (old buffer freed) when that fails.
    bool resize(size_t n) {
        void *q = ::realloc(p_, n);
        if (q == nullptr) {
            ::free(p_);
            p_ = nullptr;
            size_ = 0;
            return false;
        }
        p_ = q;
        size_ = n;
        return true;
    }
    void *get() const { return p_; }
    size_t size() const { return size_; }

private:
    void *p_ = nullptr;
    size_t size_ = 0;
};

// g_wifi_dev is exported and writable: every command vector and request
// gets a local, always terminated copy of at most 16 characters.
struct IfName {
    char name[17];
    IfName() {
        size_t n = strnlen(g_wifi_dev, sizeof name - 1);
        memcpy(name, g_wifi_dev, n);
        name[n] = '\0';
    }
};

// ---- log.cpp: the one output function ---------------------------------------
// Every line the library prints goes through these, with its level
// (WIFI_LOG_*) and the stream it has always gone to. Without the
// application's hook (wifi_api_set_log) the text reaches that stream as it
// is; with it, each complete line reaches the hook, without its newline.

void log_text(int level, FILE *stream, const char *text, size_t len);
void log_printf(int level, FILE *stream, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// puts: the line and a newline on standard output.
void log_puts(int level, const char *line);
void log_fputs(int level, const char *text, FILE *stream);
// perror: "what: <strerror(errno)>" on standard error; errno is kept.
void log_perror(const char *what);
// One whole line without its newline (a daemon's output, DEBUG detail):
// without a hook, ERROR goes to standard error and the others to standard
// output.
void log_line(int level, const char *line);
// Whether the application's hook is set.
bool log_hooked();

// ---- wifi_api.cpp: the interface brought up / taken down through the
// interface command. --------------------------------------------------------

// "ifconfig <g_wifi_dev> up"; the interface command's result.
int ifconfig_up();
// "ifconfig <g_wifi_dev> 0.0.0.0 down"; the interface command's result.
int ifconfig_down();

// ---- process.cpp: outside programs, configuration files, daemon stops --

// fork_redirect, giving the started child's process id in *child (-1 when
// nothing was started), so that a call can stop the program it gave up on.
FILE *fork_redirect_pid(void (*exec)(), pid_t *child);

// Microseconds on the monotonic clock.
long long monotonic_us();
// Sleeps until the monotonic time deadline_us (select_sleep for the time
// left): true once it is reached, false when a signal ended the sleep first.
bool sleep_until(long long deadline_us);
// Pauses sec seconds and us microseconds by the monotonic clock: a signal
// only resumes it.
void pause_full(int sec, int us);

// How long run_program waits for a program's own exit unless the caller
// says otherwise: the programs it waits for (the interface command, the
// daemons' starts, which put themselves in the background) end within a
// second or so.
constexpr int kProgramExitWait = 5; // seconds
// run_program's result for a program still running at the end of the wait.
constexpr int kProgramGaveUp = -2;
// How long "wpa_supplicant -B" may take to put itself in the background
// (the real one returns within a second; 0.8 s on an emulated machine).
constexpr int kSupplicantStartWait = 10; // seconds

// Starts an outside program without a shell: argv[0] is searched on PATH,
// argv ends with a null pointer. `shown` is printed on its own line just
// before the start (the system's own command text). With wait, SIGCHLD is
// blocked until the program's own exit (as system() does), for at most
// limit_s seconds, and its exit status is returned; a program still running
// then is stopped (SIGTERM, and SIGKILL when it is still there a second
// later; "run_program: <argv[0]>: still running after N s, stopped" on
// standard error) and the result is kProgramGaveUp. Without wait, 0 once it
// was started (the SIGCHLD handler of wifi_api_init reaps it). -1 when it
// could not be started (then "run_program: <argv[0]>: <reason>" goes to
// standard error) or, with wait, when it was ended by a signal. The program
// starts with no blocked signals and SIGTERM, SIGINT, SIGHUP, SIGPIPE,
// SIGCHLD and SIGALRM at their default actions (fork_redirect's child too).
int run_program(const char *shown, char *const argv[], bool wait, int limit_s = kProgramExitWait);

// Writes a configuration file at a fixed path: a new file (mode 0600) is
// created beside the path and renamed over it, replacing whatever is there
// (a file of any owner, or a link, which is never followed), so nothing
// planted at the path is ever written through and none can block the
// write. 0, or -1 (the caller prints its own "create %s error" line); on
// failure no temporary file is left behind.
int write_config_file(const char *path, const char *data, size_t len);

// Sends SIGTERM to the first process whose command begins with
// "wpa_supplicant"; does not wait. 0, or -1 when /proc cannot be read.
int wpa_supplicant_stop();

// The service daemons, as the stops find them by name in the process table.
enum class Daemon { Supplicant, DhcpClient, Hostapd, DhcpServer };

// Whether a process of that daemon is listed in /proc now, by the name rules
// of the stops (the calling process never counts; a zombie has no command
// line and is not listed): 1 listed, 0 not, -1 when /proc cannot be read.
int daemon_listed(Daemon d);

// Sends SIGTERM to every process named wpa_supplicant and waits, checking
// the process table every 10 ms, until none is listed or timeout_ms have
// passed: 0 when none is left, -1 otherwise.
int wpa_supplicant_stop_wait(int timeout_ms);

// Stops a program that a call started and has given up on (pid from
// fork_redirect_pid): SIGTERM, then SIGKILL when it is still listed a second
// later, waiting up to a second more for it to go. Nothing is sent once the
// process is no longer listed under the daemon's name (it has ended, or the
// number now belongs to another program). 0 once it is not listed, -1 when
// it still is.
int stop_given_up(pid_t pid, Daemon d);

// Stops, as stop_given_up does, every process listed as d whose whole
// command line is argv (null-terminated): a daemon that a call started and
// that has since put itself in the background under a new process id. 0
// once none is left, -1 when one stays or /proc cannot be read.
int stop_command(Daemon d, const char *const argv[]);

// ---- ip.cpp: the DHCP client ----------------------------------------------

// The bound of wifi_dhcp_client_start in milliseconds: 60000. Only the
// tests change it (they compile ip.cpp into themselves), so that a client
// that never reports its lease does not keep them waiting a minute.
extern int dhcp_client_wait_ms;

// The one DHCP client the library keeps: starts "udhcpc -i <g_wifi_dev> -t
// 10" (with "-f -s <script>" when script is not null: kept in the
// foreground, so that its process id and its output stay the client's; and
// extra_env added to its environment when not null) through
// fork_redirect_pid, with standard error joined to the pipe, after stopping
// the client that an earlier start of either road left
// (dhcp_client_stop_own). The stream of its output, or nullptr; the
// client's process id in *pid.
FILE *dhcp_client_spawn(const char *script, const char *extra_env, pid_t *pid);
// Stops the client the library last started, if it still runs (SIGTERM,
// SIGKILL a second later; up to 2 s), also once it has put itself in the
// background after its lease (found by its command line), then calls
// dhcp_own_client_stopped once, if set (the lease channel of
// wifi_dhcp_start sets it for its client). 0, or -1 when it is still
// listed.
int dhcp_client_stop_own();
extern void (*dhcp_own_client_stopped)();

// ---- dhcp_lease.cpp: the DHCP client of wifi_dhcp_start and its lease
// channel (a FIFO in kCtrlDir that the library's udhcpc script writes) ------

// The udhcpc script of wifi_dhcp_start: applies the lease with default.script
// beside it and reports each event on the lease channel. The installed path;
// only the tests change it.
extern const char *dhcp_lease_script;
// The supplicant rejoined after a loss (CONNECTED after DISCONNECTED, or
// LINK_UP after LINK_DOWN): the running client of wifi_dhcp_start is asked
// to renew (SIGUSR1).
void dhcp_rejoined();
// wifi_dhcp_stop for wifi_api_deinit.
void dhcp_async_stop();

// One line of the lease channel, parsed.
struct LeaseLine {
    enum Kind { Other, Deconfig, Bound, Renew } kind;
    T_WIFI_LEASE lease; // Bound, Renew: addresses in network order; obtained_ms 0
};
// Parses one line of wifi_api.script (without its newline, len bytes):
// true for a deconfig, and for a bound or renew with an address (the
// netmask from subnet=, else from the prefix of mask=; the gateway the first
// router; the first two DNS servers that are dotted addresses; lease_s the
// lease= number, 0 when it is none). False (kind Other, lease all zero)
// for every other line.
bool parse_lease_line(const char *text, size_t len, LeaseLine *out);

// ---- station.cpp: signal conversion shared with the scan decoder, and the
// interface's running flag. ---------------------------------------------------

struct link_stats {
    int signal; // dBm
    int noise;  // dBm
    int level;  // 0 to 4 bars
};

void iw_abstract_stats(struct link_stats *plink, const iwqual *qual, const iwrange *range,
                       int has_range);

// The interface's IFF_RUNNING flag (false when it cannot be read): set on a
// station once the link is up (the WPA handshake completed), on an access
// point once hostapd has set it up.
bool interface_running(const char *ifname);

// The supplicant configuration for the network of wi (open or WPA), written
// at path through write_config_file (mode 0600), with a first line
// "ctrl_interface=<ctrl_dir>" when ctrl_dir is not null. 0, or -1 with the
// "create %s error" line (or the line refusing a passphrase that holds a
// control character).
// With fields (an 802.1X network, eap.cpp), the network block is theirs.
struct NetFields;
int write_supplicant_conf(const T_WIFI_INFO *wi, const char *path, const char *ctrl_dir,
                          const NetFields *fields = nullptr);

// Starts "wpa_supplicant -B -i <g_wifi_dev> -Dnl80211 -c <conf_path>"
// without a shell, after func's "start wpa connect..." line, and waits up to
// kSupplicantStartWait seconds for it to go to the background: run_program's
// result (kProgramGaveUp when it was stopped at that bound).
int start_supplicant(const char *func, const char *conf_path);

// The ESSID road's join step: the WEP key stored (WEP modes), then the
// ESSID set by the network's own name. 0, or -1 with the line saying why.
int essid_road_join(const T_WIFI_INFO *ap);

// Checks the form of ap's WEP key as the ESSID road does, printing the same
// line: 0, -2 (not hexadecimal) or -3 (length).
int wep_key_check(const T_WIFI_INFO *ap);

// ---- supplicant_ctrl.cpp: the supplicant's control interface ---------------

// The library's own directory of control sockets (the supplicant's, named
// after the interface, and the library's client ends).
constexpr char kCtrlDir[] = "/run/wifi_api";

// Creates kCtrlDir (mode 0700) or checks the one there: a directory of this
// user, not a link (its mode set back to 0700 if it was opened up), and
// sweeps it (ctrl_dir_sweep). 0, or -1 with a line printed.
int ctrl_dir_prepare();
// Removes the library's own ends in kCtrlDir that outlived their process:
// client sockets ".client-PID-N" and lease channels ".dhcp-PID" whose PID is
// gone. The daemons' sockets are left alone. Prints nothing.
void ctrl_dir_sweep();

// One client socket of the supplicant of an interface: bound in kCtrlDir,
// connected to kCtrlDir/IFNAME, non-blocking, close-on-exec; the bound name
// is removed when it is closed (a socket that sent ATTACH sends DETACH
// first, without waiting for the reply).
class CtrlSocket {
public:
    CtrlSocket() = default;
    ~CtrlSocket();
    CtrlSocket(const CtrlSocket &) = delete;
    CtrlSocket &operator=(const CtrlSocket &) = delete;
    // 0, or -1 with errno (ENOENT / ECONNREFUSED: no supplicant listens;
    // ENOENT also when kCtrlDir is not a directory of this user, or a link).
    int open(const char *ifname);
    void close();
    bool ok() const { return fd_.ok(); }
    int fd() const { return fd_.get(); }
    // Sends one command: 0, or -1 with errno (ECONNREFUSED: the supplicant
    // has gone).
    int send(const char *cmd);
    // Opens the socket for ifname and sends ATTACH, waiting up to
    // timeout_ms for its "OK": 0, or -1 with errno (closed again).
    int attach(const char *ifname, int timeout_ms);
    // One datagram without waiting, NUL-terminated in buf (size bytes): its
    // length, 0 when none is pending, -1 on an error.
    ssize_t receive(char *buf, size_t size);
    // Sends cmd and waits up to timeout_ms for the reply (events met on the
    // way, lines beginning with '<', are passed over): the reply's length,
    // or -1 with errno (ETIMEDOUT).
    ssize_t request(const char *cmd, char *reply, size_t size, int timeout_ms);

private:
    UniqueFd fd_;
    bool attached_ = false;
    char local_[108] = "";
};

// One request on a socket of its own (never attached, so no event comes
// between): the reply's length, or -1.
ssize_t ctrl_request(const char *ifname, const char *cmd, char *reply, size_t size, int timeout_ms);

// The event lines the library acts on.
enum class SupKind {
    None,
    Connected,       // CTRL-EVENT-CONNECTED - Connection to BSSID completed ... (the address needed)
    Disconnected,    // CTRL-EVENT-DISCONNECTED bssid=... reason=N [locally_generated=1]
    TempDisabled,    // CTRL-EVENT-SSID-TEMP-DISABLED ... reason=WRONG_KEY|...
    AuthReject,      // CTRL-EVENT-AUTH-REJECT BSSID auth_type=N ... status_code=N
    AssocReject,     // CTRL-EVENT-ASSOC-REJECT bssid=... status_code=N
    NetworkNotFound, // CTRL-EVENT-NETWORK-NOT-FOUND
    ScanStarted,     // CTRL-EVENT-SCAN-STARTED
    ScanResults,     // CTRL-EVENT-SCAN-RESULTS
    ScanFailed,      // CTRL-EVENT-SCAN-FAILED ret=-N [retry=1]
    Trying,          // SME: Trying to authenticate with / Trying to associate with BSSID (... freq=N MHz)
    Terminating,     // CTRL-EVENT-TERMINATING
    EapStarted,      // CTRL-EVENT-EAP-STARTED
    EapSuccess,      // CTRL-EVENT-EAP-SUCCESS
    EapFailure,      // CTRL-EVENT-EAP-FAILURE
    EapCertError,    // CTRL-EVENT-EAP-TLS-CERT-ERROR reason=N depth=N subject='...' err='...'
};

// One parsed event line. Numbers not present (or not a number) are -1.
struct SupEvent {
    SupKind kind = SupKind::None;
    bool has_bssid = false;
    unsigned char bssid[6] = {0, 0, 0, 0, 0, 0};
    int reason_code = -1;      // DISCONNECTED, TEMP-DISABLED (a number)
    bool wrong_key = false;    // TEMP-DISABLED reason=WRONG_KEY
    int locally_generated = 0; // DISCONNECTED locally_generated=1
    int status_code = -1;      // AUTH-REJECT, ASSOC-REJECT
    int auth_type = -1;        // AUTH-REJECT (3: SAE)
    int freq_mhz = -1;         // Trying (freq=N MHz), any freq=N word
    bool auth_failed = false;  // TEMP-DISABLED reason=AUTH_FAILED (802.1X)
    int cert_depth = -1;       // EAP-TLS-CERT-ERROR depth=N (0: the server's own certificate)
    // EAP-TLS-CERT-ERROR: the certificate's subject and the supplicant's
    // error text, cut to fit; a control character in them is kept as '?'.
    char cert_subject[160] = "";
    char cert_error[96] = "";
};

// Parses one event line ("<3>CTRL-EVENT-..." or the text without the level):
// true with *ev filled when it is one of SupKind's lines, false (kind None)
// otherwise. Reads only the len bytes at line; stops at a newline.
bool parse_event_line(const char *line, size_t len, SupEvent *ev);

// The parts of a STATUS reply the library uses.
struct SupStatus {
    char wpa_state[24] = "";   // COMPLETED, SCANNING, ...
    bool has_bssid = false;
    unsigned char bssid[6] = {0, 0, 0, 0, 0, 0};
    int freq_mhz = -1;
    char key_mgmt[16] = "";    // in the configuration's words: WPA-PSK, SAE, NONE
};
// Parses a STATUS reply of len bytes: true when it had a wpa_state line.
bool parse_status(const char *text, size_t len, SupStatus *st);

// Whether a SCAN_RESULTS reply lists the SSID (compared as the supplicant
// prints it).
bool scan_results_have_ssid(const char *text, size_t len, const char *ssid, size_t ssid_len);
// Calls fn (when not null) with the flags ("[WPA2-PSK-CCMP][ESS]") of each
// line of a SCAN_RESULTS reply that lists the SSID: the number of such lines.
int scan_results_each(const char *text, size_t len, const char *ssid, size_t ssid_len,
                      void (*fn)(const char *flags, size_t flags_len, void *ctx), void *ctx);

// ---- events.cpp: the event descriptor --------------------------------------

// How long a command on the control socket may take to be answered.
constexpr int kCtrlReplyMs = 1000;

// The descriptor's monitor: a control socket attached to the library's
// supplicant on g_wifi_dev, read only by wifi_event_read. It exists only
// while the event descriptor is open (wifi_event_fd or an asynchronous
// start opened it, wifi_api_deinit not called since): the descriptor
// attaches it when it opens, when a supplicant's socket appears in kCtrlDir
// (another process started or restarted one), at each link change and when
// g_wifi_dev changes; it is closed when that socket goes, when the
// supplicant stops answering and at wifi_api_deinit. A connect reads its
// verdict on a socket of its own (CtrlSocket::attach), never on this one.
CtrlSocket &supplicant_monitor();
// A supplicant of the library's is (newly) up on g_wifi_dev (ifname is its
// name; the monitor follows g_wifi_dev): with the descriptor open, the
// monitor is attached to it afresh (ATTACH and STATUS sent, no wait for the
// replies), whatever the earlier socket had unread dropped with it, and the
// supplicant's state from that STATUS is the new start (no event for it).
// With the descriptor closed nothing is attached. 0 (attached, or nothing
// to attach to), or -1 with errno when the descriptor is open and the
// supplicant's socket could not be reached.
int supplicant_monitor_attach(const char *ifname);
// Detaches and closes the monitor (DETACH sent, its socket file removed);
// the descriptor attaches again at the next supplicant socket it sees.
void supplicant_monitor_close();
// Closes the event descriptor and everything behind it (wifi_api_deinit):
// the monitor, the further sources, and the DHCP client of wifi_dhcp_start
// (dhcp_async_stop).
void events_close();
// Opens the event descriptor if it is not open yet (an asynchronous call may
// start before the application asked for it): 0, or -1 with errno.
int events_open();
// A further source of events: fd joins the event descriptor, so that the
// application's poll wakes when fd is readable, and on_ready(ctx) runs inside
// wifi_event_read whenever no event is queued, to read what fd has without
// blocking and post events. At most 8 sources. 0, or -1 (descriptor not
// opened, table full). An operation's own time limit is a timerfd watched
// the same way.
int events_watch(int fd, void (*on_ready)(void *ctx), void *ctx);
// Takes fd out of the event descriptor (it is not closed).
void events_unwatch(int fd);
// Queues an event for wifi_event_read.
void events_post(const T_WIFI_EVENT &ev);

// Clears what the ESSID road of wifi_connect_ap stored in the driver (the
// radio backend's clear_join for g_wifi_dev's bounded copy; through the
// wireless extensions: the ESSID set "off", the WEP keys of slots 1 to 4
// removed, key mode open). cfg80211 otherwise joins that ESSID again at every
// interface up and competes with a supplicant. Prints nothing and has no
// result (a driver that refuses, in access point mode or without wireless
// extensions, holds none of it). wifi_disconnect calls it before its
// down/up cycle.
void clear_essid_road();
// The name of a passphrase mode as the refusals print it ("WPA/WPA2",
// "WPA3", "WPA2/WPA3"); nullptr for a mode without a passphrase.
const char *passphrase_mode_name(T_WIFI_SECURITY mode);
// For a passphrase mode (WPA, WPA3, WPA2/WPA3): false, after the line
// "Error: <caller>: password length(N) < 8. the password is too short for
// <mode name>.", when the passphrase has fewer than 8 characters (the field
// holds at most 63). True for every other mode.
bool passphrase_long_enough(const T_WIFI_INFO *ap, const char *caller);
// The supplicant's network block for the network of wi, from "network={"
// to "}" and its newline, NUL-terminated in buf (size bytes): the ssid line
// (hexadecimal when the SSID holds a control character, so no value can
// break a line), scan_ssid=1, the key management lines of the security mode
// (WPA: proto, key_mgmt=WPA-PSK, pairwise, group; WPA3: key_mgmt=SAE and
// ieee80211w=2; WPA2/WPA3: key_mgmt=WPA-PSK SAE and ieee80211w=1; any other
// mode: key_mgmt=NONE) and, for the passphrase modes, the psk line. The
// length written; -1 after the line "Error: <caller>: the password holds a
// control character" (a passphrase mode only); -2 when it does not fit.
// Every road that hands a network to the supplicant builds it here.
int wpa_network_block(const T_WIFI_INFO *wi, char *buf, size_t size, const char *caller);

// ---- eap.cpp: the 802.1X settings of a network ------------------------------

// One field of a supplicant network block, as its file and its control
// socket's SET_NETWORK take it: key and value (a string value in quotes).
// A secret (a password) is never printed.
struct NetField {
    const char *key = nullptr;
    char value[272] = "";
    bool secret = false;
};
constexpr int kNetMaxFields = 16;
// The fields of one network; wiped when it goes.
struct NetFields {
    NetField fields[kNetMaxFields];
    int count = 0;
    NetFields() = default;
    ~NetFields();
    NetFields(const NetFields &) = delete;
    NetFields &operator=(const NetFields &) = delete;
};

// The refusals of wifi_connect_eap, each with its line, before anything is
// stopped: no network or settings, no SSID, an unknown method, a text field
// without its terminator or with a control character or a quote, a method
// without what it needs (TLS: client_cert and private_key; PEAP and TTLS:
// identity and password, and a phase2 the method has), the server left
// unchecked without no_server_check, and a file that is not an absolute
// path, missing, unreadable, not a regular file or not PEM (an encrypted
// private key without its password too). Never prints a secret.
bool eap_acceptable(const T_WIFI_INFO *ap, const T_WIFI_EAP *eap);

// The supplicant's fields for the 802.1X network of ap (accepted by
// eap_acceptable): ssid (hexadecimal when it holds a control character or a
// quote), scan_ssid=1, key_mgmt=WPA-EAP WPA-EAP-SHA256, ieee80211w 1, or 2
// when the network requires protected management frames, eap, identity,
// anonymous_identity, password and phase2 (PEAP, TTLS), client_cert,
// private_key, private_key_passwd (TLS), ca_cert (or ca_path, the system's
// CA directory, when only the name is given) and domain_suffix_match
// (neither with no_server_check). false when a value does not fit.
bool eap_network_fields(const T_WIFI_INFO *ap, const T_WIFI_EAP *eap, bool pmf_required, NetFields *out);

// The fields as a network block of the supplicant's file, "network={" to
// "}" and its newline, NUL-terminated in buf: the length, or -1 (buf wiped)
// when it does not fit.
int net_fields_block(const NetFields &f, char *buf, size_t size);

// The verdict of an EAP event line: true with *reason for a certificate
// error (SERVER_UNTRUSTED, after a line with its subject, depth and error),
// an EAP failure or a temporary disable for AUTH_FAILED (AUTH_FAILED).
bool eap_judge(const SupEvent &ev, T_WIFI_REASON *reason);

// wifi_connect_eap's wait for the verdict when it is given none.
constexpr int kEapDefaultTimeoutMs = 20000;

// Whether the network of ap requires protected management frames with
// 802.1X-SHA256 (WPA3-Enterprise): every 802.1X access point of that SSID in
// the library's last scan does; where that scan did not see it, the scan
// results of the library's running supplicant show it with 802.1X-SHA256
// alone at every access point. false when neither has seen it.
bool eap_pmf_required(const T_WIFI_INFO *ap);

// connect.cpp: the wifi_connect road for an 802.1X network given as its
// fields (eap_network_fields), with eap_judge asked first about every
// event; the stops, the supplicant, the verdict and the result as
// wifi_connect's, under the name wifi_connect_eap. fields nullptr: the
// request was refused (WIFI_REASON_INVALID_ARGUMENT, nothing stopped).
int connect_eap_road(const T_WIFI_INFO *ap, const NetFields *fields, int timeout_ms, T_WIFI_CONNECT_RESULT *result);

// ---- scan.cpp: the lists of the last scan and the decoding of a Wireless
// Extensions event stream into them. Hidden like everything internal; the
// fuzz targets and the benchmark compile the library sources in and call
// these directly. ------------------------------------------------------------

// Starts the lists of a new scan: clears wifi_scan's records (entries 0 to
// 63) and drops every scan entry; returns record entry 1.
T_WIFI_INFO *scan_list_begin();
// A new zeroed scan entry at the end of the entries (in the radio's order
// until scan_list_finish); nullptr when no memory is left for it.
T_WIFI_SCAN_ENTRY *scan_entry_add();
// Ends the reading of a scan: completes every entry (elements_finish),
// orders the entries strongest first (unknown signal last, equals in the
// radio's order) and fills wifi_scan's records with the strongest 63 in the
// radio's order. The number of records (at most 63).
int scan_list_finish();
// The entries of the last scan and their number (after scan_list_finish:
// strongest first). Valid until the next scan_list_begin.
T_WIFI_SCAN_ENTRY *scan_entries(int *count);
// Room a scan stream buffer keeps after the stream's last byte: the event
// extraction copies an event's fixed part at its full size even when the
// event is shorter, so up to this many bytes past the end may be read.
constexpr int kScanStreamPad = 32;
// Decodes a scan event stream of len bytes into the lists (after
// scan_list_begin): one entry per access point, then scan_list_finish; its
// result, the number of records (at most 63). data must have len +
// kScanStreamPad bytes; the room after the stream is zeroed.
int scan_decode_stream(char *data, int len, struct iw_range *range, int has_range);

// ---- elements.cpp: information elements of scanned access points. ----------

// Applies every WPA and RSN element of an element buffer, in order, to
// pwifi->security_mode; other elements are passed over.
void iw_store_gen_ie(T_WIFI_INFO *pwifi, const unsigned char *buffer, int buflen);
// Adds what the elements of a buffer say to the entry: the AKM and cipher
// bits of every RSN and WPA element (a field an element stops before takes
// the standard's default), the protection from the RSN capabilities (the
// highest met), the widest width of the HT, VHT, HE and EHT operation
// elements, the standards of the HT/VHT/HE/EHT elements, WPS from its
// vendor element, hidden from the first SSID element (empty or all zero).
// Only whole elements are read; one that runs past the buffer ends the walk.
// May be called for several buffers of one access point (their bits add).
void elements_decode(T_WIFI_SCAN_ENTRY *e, const unsigned char *ies, size_t len);
// Completes an entry once everything of its access point is decoded: the
// width 20 where no element announced one, WEP ciphers for a WEP network
// without elements, and join_security from the AKM bits, the ciphers, the
// protection and info.security_mode.
void elements_finish(T_WIFI_SCAN_ENTRY *e);

// ---- iwconfig.cpp / iwconfig_set.cpp: the wireless configuration command.
// The dispatcher's table names the handlers; the handlers report details of
// a failure through errarg / errmax (process-wide, hidden). ---------------

// Index, from the first argument word of the failing command, of the word
// to quote with IWCMD_BAD_ARG / IWCMD_ARG_CONFLICT.
extern int errarg;
// The limit to quote with IWCMD_ARG_TOO_BIG.
extern int errmax;

// Handlers (iw_enum_handler): the number of argument words consumed, or a
// negative IWCMD_* code. Called with count >= the row's min_count.
int set_essid_info(int skfd, char *ifname, char *args[], int count);
int set_mode_info(int skfd, char *ifname, char *args[], int count);
int set_freq_info(int skfd, char *ifname, char *args[], int count);
int set_bitrate_info(int skfd, char *ifname, char *args[], int count);
int set_enc_info(int skfd, char *ifname, char *args[], int count);
int set_power_info(int skfd, char *ifname, char *args[], int count);
int set_nick_info(int skfd, char *ifname, char *args[], int count);
int set_nwid_info(int skfd, char *ifname, char *args[], int count);
int set_apaddr_info(int skfd, char *ifname, char *args[], int count);
int set_txpower_info(int skfd, char *ifname, char *args[], int count);
int set_sens_info(int skfd, char *ifname, char *args[], int count);
int set_retry_info(int skfd, char *ifname, char *args[], int count);
int set_rts_info(int skfd, char *ifname, char *args[], int count);
int set_frag_info(int skfd, char *ifname, char *args[], int count);
int set_modulation_info(int skfd, char *ifname, char *args[], int count);
int set_commit_info(int skfd, char *ifname, char *args[], int count);

#endif // WIFI_API_INTERNAL_H
