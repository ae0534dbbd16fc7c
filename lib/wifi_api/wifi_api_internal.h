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
#include <new>
#include <string_view>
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

// A static object made in place at its first use and never destroyed: a
// static object with a destructor would need the C++ runtime library (on ARM
// EABI its exit-time registration lives there), which the library does
// without. For static storage only (zero-initialised); the process's exit
// closes what it holds.
template <class T> class InPlace {
public:
    T &get() {
        if (!made_) {
            new (storage_) T();
            made_ = true;
        }
        return *reinterpret_cast<T *>(storage_);
    }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
    bool made_;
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

// The programs' own output while the log hook is set: run_program gives a
// program /dev/null as standard input and one pipe (1 MiB, non-blocking at
// both ends) as standard output and error, and hands its lines to the
// output function as WIFI_LOG_DAEMON while it waits for the program's exit.
// The pipe of a program that may still write afterwards (hostapd in the
// background, a daemon that kept it) stays in a table of up to four
// outputs, joined to the event descriptor (events_watch) and drained here;
// once a pipe is full the program's further lines are lost (it never blocks
// on them). Without the hook nothing changes: the program has the caller's
// descriptors. Reads what every kept pipe holds, without blocking.
void daemon_output_drain();

// Writes a configuration file at a fixed path: a new file (mode 0600) is
// created beside the path and renamed over it, replacing whatever is there
// (a file of any owner, or a link, which is never followed), so nothing
// planted at the path is ever written through and none can block the
// write. 0, or -1 (the caller prints its own "create %s error" line); on
// failure no temporary file is left behind.
int write_config_file(const char *path, const char *data, size_t len);

// softap_stop's stop of the daemon: SIGTERM to the first process named
// hostapd, then up to 5 s (checks every second) until none is listed: 0,
// or -1 when one stays or /proc cannot be read.
int hostapd_stop();

// Sends SIGTERM to the first process whose command begins with
// "wpa_supplicant"; does not wait. 0, or -1 when /proc cannot be read.
int wpa_supplicant_stop();

// The service daemons, as the stops find them by name in the process table.
enum class Daemon { Supplicant, DhcpClient, Hostapd, DhcpServer };

// Whether a process of that daemon is listed in /proc now, by the name rules
// of the stops (the calling process never counts; a zombie has no command
// line and is not listed): 1 listed, 0 not, -1 when /proc cannot be read.
int daemon_listed(Daemon d);

// Sends sig to the first process listed under the daemon's name, after the
// stops' line "kill <name>. pid = <pid>", without waiting (the first step of
// a daemon stop): its process id, 0 when none is listed, -1 when /proc
// cannot be read (after the line "FUNC: can not open /proc" when func is
// given). Nothing is sent (nor printed) when the first one listed is skip
// (signalled already).
pid_t daemon_signal_first(Daemon d, int sig, pid_t skip = 0, const char *func = nullptr);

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
// The interface's flags (SIOCGIFFLAGS) into *flags: false when they cannot
// be read.
bool interface_flags(const char *ifname, short *flags);

// The supplicant configuration for the network of wi (open or WPA), written
// at path through write_config_file (mode 0600), with a first line
// "ctrl_interface=<ctrl_dir>" when ctrl_dir is not null. 0, or -1 with the
// "create %s error" line (or the line refusing a passphrase that holds a
// control character).
int write_supplicant_conf(const T_WIFI_INFO *wi, const char *path, const char *ctrl_dir);

// Starts "wpa_supplicant -B -i <g_wifi_dev> -Dnl80211 -c <conf_path>"
// without a shell, after func's "start wpa connect..." line, and waits up to
// kSupplicantStartWait seconds for it to go to the background: run_program's
// result (kProgramGaveUp when it was stopped at that bound).
// Without wait, it returns once the program was started (the SIGCHLD handler
// of wifi_api_init reaps it): 0, or -1 when it could not be started.
int start_supplicant(const char *func, const char *conf_path, bool wait = true);

// wifi_disconnect up to its one-second pause: the supplicant stopped, the
// ESSID road cleared, the interface taken down. wifi_disconnect then pauses
// and brings the interface up (ifconfig_up); the access point start does
// the same without blocking.
void disconnect_begin();

// The ESSID road's join step: the WEP key stored (WEP modes), then the
// ESSID set by the network's own name. 0, or -1 with the line saying why.
int essid_road_join(const T_WIFI_INFO *ap);

// Checks the form of ap's WEP key as the ESSID road does, printing the same
// line: 0, -2 (not hexadecimal) or -3 (length).
int wep_key_check(const T_WIFI_INFO *ap);

// ---- supplicant_ctrl.cpp: text helpers of the control interfaces' parsers
// (the supplicant's, hostapd's and the DHCP lease channel's lines) ----------

// s.substr(pos, n) without its exception (the library needs no C++ runtime
// library): pos past the end gives an empty view.
std::string_view sub(std::string_view s, size_t pos, size_t n = std::string_view::npos);
// The value of a hexadecimal digit, -1 for any other character.
int hex_digit(char c);
// "aa:bb:cc:dd:ee:ff" exactly (17 characters) into out: true, or false
// with out partly written.
bool parse_mac(std::string_view s, unsigned char out[6]);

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
    int network_id = -1;       // CONNECTED [id=N ...], TEMP-DISABLED id=N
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

// One access point of a SCAN_RESULTS reply.
struct SupBss {
    unsigned char bssid[6];
    int freq_mhz;
};
// The access points a SCAN_RESULTS reply lists with the SSID (the
// supplicant's own BSS table): their count, of which at most max are stored
// in out (out may be null with max 0).
int scan_results_bss(const char *text, size_t len, const char *ssid, size_t ssid_len, SupBss *out, int max);
// The SSID of the access point bssid in a SCAN_RESULTS reply, as the
// supplicant prints it (ssid_text), NUL-terminated in out: false when the
// reply does not list it.
bool scan_results_ssid_of(const char *text, size_t len, const unsigned char bssid[6], char *out, size_t size);
// How the supplicant prints an SSID in its replies (printable ASCII as it
// is, '"' and '\\' escaped, \\e \\n \\r \\t, others \\xNN), NUL-terminated in
// out: the length of the whole text.
size_t ssid_text(const char *ssid, size_t len, char *out, size_t size);

// ---- supplicant.cpp: the supplicant the library keeps ---------------------
//
// One wpa_supplicant of the library's own runs on g_wifi_dev, with its
// control socket in kCtrlDir. A join tells it the networks over that socket
// while it answers; it is started (with the same networks in its file) only
// when none of ours runs or the running one refuses what it is told.

// The known networks a connect may hold at once.
constexpr int kMaxNetworks = 16;
// Frequencies of one network tried first.
constexpr int kMaxKnownFreqs = 8;
// How long the library's last scan is trusted for the channels of a network.
constexpr int kScanTrustMs = 60000;

// One setting of a network: the supplicant's key and its value in the
// supplicant's own syntax (a string in its double quotes, or hexadecimal
// bytes; a number; words), as "key=value" in its file or "SET_NETWORK id key
// value" on its socket. Values may be secrets: they go only into the 0600
// file or over the socket, never on a command line or a printed line.
struct NetField {
    const char *key = nullptr;
    // Room for a quoted path of the 802.1X settings (255 bytes and quotes).
    char value[260] = "";
};

// A network handed to the kept supplicant.
struct SupNetwork {
    char ssid[33] = "";     // raw, for matching the supplicant's scan results
    size_t ssid_len = 0;
    bool pmf_required = false; // ieee80211w=2 unless a field sets it
    NetField fields[24];
    int field_count = 0;
    int freqs[kMaxKnownFreqs] = {};  // MHz: scanned first, then every channel
    int freq_count = 0;
    // Adds a field (printf format for the value): false when the table or
    // the value is full (nothing added then).
    bool add(const char *key, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    // Wipes every value (they may hold a passphrase).
    void wipe();
};

// The fields of an open, WPA, WPA3 or WPA2/WPA3 network (the network block
// of wpa_network_block in field form): 0, -1 after the caller's line refusing
// the passphrase, -2 when it does not fit.
int wpa_network_fields(const T_WIFI_INFO *wi, SupNetwork *net, const char *caller);

// The kept supplicant's file, beside its control socket.
constexpr char kKeptConfPath[] = "/run/wifi_api/wpa_supplicant.conf";

// Whether a supplicant of ours answers on its control socket for ifname.
bool kept_supplicant_answers(const char *ifname);
// Writes kKeptConfPath with the control interface and the networks (the
// first one preferred: priorities count..1; scan_freq where frequencies are
// known); in the supplicant the networks get the ids 0..count-1. 0, or -1
// with the "create %s error" line.
int kept_supplicant_write(const SupNetwork *nets, int count);
// Tells the running supplicant the networks on s: DISCONNECT, REMOVE_NETWORK
// all, ADD_NETWORK and SET_NETWORK for each (its id in ids[i]), ENABLE_NETWORK
// each, REASSOCIATE; no SAVE_CONFIG, so its file is left as it is. Each reply
// is waited for until the monotonic deadline_us. 0, or -1 with why (the
// request that was refused, without its value) when it cannot serve them.
int kept_supplicant_configure(CtrlSocket &s, const SupNetwork *nets, int count, int *ids, long long deadline_us,
                              char *why, size_t why_size);
// Drops scan_freq from every network that has one (after the first attempt
// on the known frequencies): the supplicant scans every channel from then on.
void kept_supplicant_widen(CtrlSocket &s, const SupNetwork *nets, const int *ids, int count, int reply_ms);
// Ends every supplicant: ours through its socket (TERMINATE), any other (and
// ours, if it did not listen) by the process table, with its control socket
// file removed when it has gone. 0 once none runs, -1 otherwise. Blocks up
// to 1 s for the reply and 3 s for the exit.
int kept_supplicant_end(const char *ifname);
// Removes the control socket file a supplicant of ifname left behind (one
// ended before it closed it, or killed): call once none runs.
void kept_supplicant_forget_socket(const char *ifname);

// ---- scan.cpp: what the last scan saw --------------------------------------

// The frequencies (MHz) at which the library's last successful scan saw the
// SSID, when that scan is at most max_age_ms old: their count (at most max),
// 0 when it did not see it or is older.
int scan_known_freqs(const char *ssid, size_t ssid_len, int *freqs, int max, int max_age_ms);

// ---- connect.cpp: the connect machine --------------------------------------

// Judges an event line the common parser does not decide (802.1X's
// EAP-FAILURE, certificate errors): true with *reason set when the line
// decides the network it concerns.
typedef bool (*ExtraVerdict)(const char *line, size_t len, T_WIFI_REASON *reason);

// The connect of every supplicant road: the networks (in order of
// preference, 1 to kMaxNetworks), already checked by the caller, go to the
// kept supplicant and the machine follows its events to the verdict, as
// wifi_connect_any does (same stops, bounds, lines under the name func,
// result and *joined). extra may be null.
int connect_networks(const char *func, SupNetwork *nets, int count, int timeout_ms, ExtraVerdict extra,
                     T_WIFI_CONNECT_RESULT *result, int *joined);
// The end of a call whose request was refused before anything was stopped:
// the result (WIFI_REASON_INVALID_ARGUMENT) and its line under the name
// func. -1.
int connect_refused(const char *func, T_WIFI_CONNECT_RESULT *result);

// Cancels an asynchronous connect in progress (wifi_api_deinit).
void connect_deinit();

// ---- hostapd_ctrl.cpp: hostapd's control interface --------------------------

// The directory of hostapd's control sockets, inside kCtrlDir (apart from
// the supplicant's sockets, which are named after the interface too).
constexpr char kHostapdCtrlDir[] = "/run/wifi_api/hostapd";
// Prepares kHostapdCtrlDir (kCtrlDir first), a directory of this user with
// mode 0700, for the configuration's ctrl_interface line: 0, or -1 (then
// the access point runs without the control interface).
int hostapd_ctrl_prepare();
// Attaches to the control socket of the hostapd of ifname, waiting up to
// timeout_ms for it to appear, and joins it to the event descriptor:
// AP-STA-CONNECTED / AP-STA-DISCONNECTED become WIFI_EVENT_AP_STA_JOINED /
// WIFI_EVENT_AP_STA_LEFT. 0, or -1 with errno.
int hostapd_ctrl_attach(const char *ifname, int timeout_ms);
// One attempt of hostapd_ctrl_attach, without waiting: 0, or -1 with errno
// (ENOENT / ECONNREFUSED while the socket is not there yet).
int hostapd_ctrl_attach_now(const char *ifname);
// Detaches and closes it (softap_stop, wifi_api_deinit).
void hostapd_ctrl_close();
// One event line of hostapd ("<3>AP-STA-CONNECTED 02:00:00:00:01:00 ...",
// len bytes at most): true with *ev filled (AP_STA_JOINED / AP_STA_LEFT, the
// address in bssid) when its first word after the optional "<LEVEL>" is
// AP-STA-CONNECTED or AP-STA-DISCONNECTED and one of the three words after
// it is an address (a hostapd that names the interface first is read too).
bool hostapd_station_event(const char *line, size_t len, T_WIFI_EVENT *ev);
// One station of a STA-FIRST / STA-NEXT reply of len bytes: its address on
// the first line, then key=value lines (signal=, connected_time=; a field
// without its line stays 0). True with *st and the address as text filled;
// false when the reply names no station (empty, FAIL).
bool hostapd_parse_station(const char *text, size_t len, T_WIFI_STATION *st, char (&mac_text)[18]);
// When the event descriptor opens: attaches, without waiting, to a hostapd
// of the library's that runs on g_wifi_dev (one another process started),
// unless one is attached already. Nothing happens when none answers.
void hostapd_ctrl_adopt();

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
// For a passphrase mode: false, after the line "Error: <caller>: the password
// holds a control character" (a byte below 32) or "... holds a character
// that is not printable ASCII" (127 and above), unless every byte of the
// passphrase is printable ASCII (32-126), as the supplicant and hostapd take
// it. True for every other mode.
bool passphrase_printable(const T_WIFI_INFO *ap, const char *caller);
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
// (neither with no_server_check); the SSID for matching, and the
// frequencies at which the library's last scan saw it. false when a value
// does not fit.
bool eap_network_fields(const T_WIFI_INFO *ap, const T_WIFI_EAP *eap, bool pmf_required, SupNetwork *out);

// The verdict of an EAP event line: true with *reason for a certificate
// error (SERVER_UNTRUSTED, after a line with its subject, depth and error),
// an EAP failure or a temporary disable for AUTH_FAILED (AUTH_FAILED).
bool eap_judge(const SupEvent &ev, T_WIFI_REASON *reason);
// eap_judge of one event line, as the connect machine's ExtraVerdict.
bool eap_verdict(const char *line, size_t len, T_WIFI_REASON *reason);

// wifi_connect_eap's wait for the verdict when it is given none.
constexpr int kEapDefaultTimeoutMs = 20000;

// Whether the network of ap requires protected management frames with
// 802.1X-SHA256 (WPA3-Enterprise): every 802.1X access point of that SSID in
// the library's last scan does; where that scan did not see it, the scan
// results of the library's running supplicant show it with 802.1X-SHA256
// alone at every access point. false when neither has seen it.
bool eap_pmf_required(const T_WIFI_INFO *ap);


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
