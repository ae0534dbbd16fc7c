// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated wireless driver of the test suites.
//
// This kernel has no Wireless Extensions, so the test executables carry a
// model of a cfg80211-style driver behind the real ioctl entry point: the
// driver's `ioctl` (defined in sim_driver.cpp, exported by the executable)
// answers the wireless requests (0x8B00-0x8BFF) for the interfaces a test has
// declared wireless with sim::add(), overlays IFF_RUNNING in SIOCGIFFLAGS for
// them, and passes everything else to libc. It also serves /proc/net/wireless
// (fopen and open of that path). The library and libiw run their real code
// against it.
//
// The interfaces themselves are real (tap devices in the test's network
// namespace), so interface requests and /proc/net/dev are the kernel's own.
// Defaults are the answers the real kernel gave on mac80211_hwsim (see
// tests/fixtures/hwsim-6.1/README.md). Everything is reset by sim::reset();
// call it in SetUp() of every fixture that uses the driver.
//
// Not thread-safe: the library is single-threaded and so are the tests. The
// requests of undeclared interfaces and of other kinds go to libc without
// touching the driver state or allocating.
#ifndef WIFI_TEST_SIM_DRIVER_H
#define WIFI_TEST_SIM_DRIVER_H

#include <iwlib.h>
#include <stdint.h>
#include <sys/socket.h>

#include <array>
#include <string>
#include <vector>

namespace sim {

// ---------------------------------------------------------------------------
// Scenario: the access points the radio can see.

enum class Security {
    Open,         // no privacy
    Wep,          // privacy bit only (no RSN/WPA element)
    WpaPsk,       // WPA v1 vendor element, PSK
    Wpa2Psk,      // RSN element, PSK, CCMP
    WpaWpa2Psk,   // both elements (mixed mode, TKIP+CCMP)
    Wpa3Sae,      // RSN element, SAE alone, CCMP, management frame protection
                  // required (both MFP bits): a station needs key_mgmt with SAE
                  // and ieee80211w 1 or 2
    Wpa2Wpa3,     // RSN element, PSK then SAE, CCMP, MFP capable (transition):
                  // PSK or SAE; SAE is taken where the station offers both and
                  // has ieee80211w 1 or 2
    Wpa2Eap,      // RSN element, 802.1X, CCMP (WPA2-Enterprise): a station
                  // needs key_mgmt with WPA-EAP
    Wpa3Eap,      // RSN element, 802.1X-SHA256 alone, CCMP, management frame
                  // protection required (WPA3-Enterprise): a station needs
                  // WPA-EAP-SHA256 and ieee80211w 1 or 2
                  // The EAP exchange itself is not modelled: the supplicant
                  // stand-in's script plays its events; the link runs
                  // whenever the key management fits.
};

// How the security elements appear in the scan stream.
enum class IeStyle {
    GenIe,        // one IWEVGENIE event with all the elements, SSID first (real cfg80211)
    CustomText,   // IWEVCUSTOM "wpa_ie=<hex>" / "rsn_ie=<hex>" texts (older drivers)
    None,         // no element event at all
};

// Which frequency events a scan cell carries.
enum class FreqEvents {
    Both,         // channel (m=ch, e=0) then frequency (m=MHz, e=6): the real kernel
    ChannelOnly,
    FreqOnly,
};

struct AccessPoint {
    std::string bssid = "02:00:00:00:01:00";   // "aa:bb:cc:dd:ee:ff"
    std::string essid = "sim-open";
    bool hidden = false;          // scan shows ESSID length 0 (association by name still works)
    uint16_t essid_flags = 1;     // flags of the scan's ESSID event (the real kernel: 1, even hidden)
    int channel = 1;              // used when freq_mhz is 0
    int freq_mhz = 0;             // 0: derived from channel
    FreqEvents freq_events = FreqEvents::Both;
    iw_quality qual = {70, 0xE2, 0, 0x4b};     // -30 dBm, as hwsim
    uint32_t mode = IW_MODE_MASTER;            // mode event of the cell

    Security security = Security::Open;
    std::string passphrase;       // WPA/WPA2/WPA3: the passphrase the AP accepts (PSK and SAE)
    std::string wep_key;          // WEP: the key bytes (5 or 13 bytes)
    bool shared_key = false;      // WEP: shared-key authentication only (the right key
                                  // needed, in either key mode; see Iface::restricted)
    int encode_flags = -1;        // scan ENCODE event flags; -1: 0x8000 open, 0x0800 otherwise

    // Bit rates of the cell (bit/s), at most 8 per event as the real kernel packs them.
    std::vector<int32_t> rates = {1000000, 2000000, 5500000, 11000000, 6000000, 9000000,
                                  12000000, 18000000, 24000000, 36000000, 48000000, 54000000};
    std::vector<std::string> custom = {"tsf=0000000000000000", " Last beacon: 20ms ago"};
    IeStyle ie_style = IeStyle::GenIe;
    // Element bytes (id, len, body) of the IWEVGENIE event. Empty: built from
    // essid/security (SSID, rates, DS parameter, then RSN/WPA elements).
    std::string ies;
    // Elements the default `ies` carries after the hwsim ones (before the WPA
    // element): HT/VHT/HE/EHT capabilities and operation, WPS, a second RSN
    // element, as the access point would announce them.
    std::string extra_ies;
    std::string extra_events;     // raw event bytes appended at the end of the cell

    // Link once associated.
    int32_t link_rate = 24000000; // SIOCGIWRATE while associated
    double assoc_delay = 0;       // seconds before association completes (added to Iface::assoc_delay)

    // Element bytes derived from security (also used for the default `ies`).
    std::string rsn_element() const;   // "" when the security has none
    std::string wpa_element() const;
    std::string element_bytes() const; // what the IWEVGENIE event carries
    int frequency_mhz() const;
};

// Channel number <-> MHz (2.4 GHz 1-14, 5 GHz).
int channel_to_mhz(int channel);
int mhz_to_channel(int mhz);

// ---------------------------------------------------------------------------
// Requests that reached the driver.

struct Request {
    unsigned long request = 0;    // e.g. SIOCSIWESSID
    std::string ifname;
    bool is_set = false;          // SIOCSIW* (even number), else a GET
    int ret = 0;                  // what the driver answered (0 or -1)
    int err = 0;                  // errno when ret is -1
    iwreq_data u{};               // the union as the caller passed it (pointer not usable)
    std::string data;             // copy of the pointed-to bytes (point requests, u.data.length bytes)

    // Decoded views of `u`.
    const iw_freq &freq() const { return u.freq; }
    const iw_param &param() const { return u.param; }  // rate, txpower, rts, frag, power, sens, retry, nwid
    uint16_t length() const { return u.data.length; }
    uint16_t flags() const { return u.data.flags; }
    uint32_t mode() const { return u.mode; }
    const sockaddr &addr() const { return u.ap_addr; }
};

// Everything the driver was asked since the last clear_requests()/reset(),
// GET and SET in order (`is_set` tells them apart).
const std::vector<Request> &requests();
std::vector<Request> set_requests();                  // the SETs only, in order
const Request *last_set(unsigned long request, const std::string &ifname = "");
const Request *last(unsigned long request, const std::string &ifname = "");  // GET or SET
int count(unsigned long request, const std::string &ifname = "");
void clear_requests();

// ---------------------------------------------------------------------------
// Scan behaviour of one interface.

struct ScanBehaviour {
    int trigger_errno = 0;        // SIOCSIWSCAN refused with this errno (EPERM, EBUSY, ...)
    int eagain_reads = 0;         // the first N reads after each trigger answer EAGAIN; -1: for ever
    int read_errno = 0;           // every read refused with this errno (after the EAGAIN ones)
    bool size_hint = false;       // on E2BIG report the needed size in u.data.length, and a
                                  // buffer of exactly the result size is enough (the real
                                  // kernel leaves the length unchanged and needs result+1)
    bool needs_trigger = false;   // a read without an earlier trigger answers EAGAIN
    std::string raw;              // non-empty: served as the whole stream instead of the cells
    // A scan that runs for a while, as the kernel's does: while one runs,
    // every read answers EAGAIN and every trigger EBUSY (cfg80211 holds one
    // scan request per radio). duration_ms: how long each accepted trigger's
    // scan runs (0: done at once). busy_for(ms): a scan someone else started
    // (the supplicant's own, say) runs from now on for ms.
    int duration_ms = 0;
    long long running_until_ms = 0; // monotonic; the scan running now ends then
    void busy_for(int ms);

    // Counters (also reset by Iface::reset_scan_counters()).
    int triggers = 0;
    int reads = 0;
    std::vector<uint16_t> read_lengths;  // u.data.length of every read, in order
    std::string last_trigger_data;       // bytes passed with the last trigger (struct iw_scan_req)
    uint16_t last_trigger_flags = 0;
    int reads_since_trigger = 0;
};

// Both scan requests answer ENETDOWN while the interface is down, and
// SIOCSIWSCAN answers EOPNOTSUPP in access point mode, as cfg80211 does.
//
// Builds the event stream of `aps` as this machine's 64-bit kernel lays it
// out (header u16 len, u16 cmd, 4 zero bytes, payload at +8; point data at
// +16; packed without alignment).
std::string build_scan_stream(const std::vector<AccessPoint> &aps);
// Raw event helpers, for hand-made (and malformed) streams.
std::string event(uint16_t cmd, const std::string &payload);          // value event
std::string point_event(uint16_t cmd, const std::string &data, uint16_t flags = 0);

// ---------------------------------------------------------------------------
// One wireless interface.

struct Iface {
    std::string name;

    // Driver state (what GET requests answer and SET requests change).
    char protocol[IFNAMSIZ] = "IEEE 802.11";  // SIOCGIWNAME
    // The ESSID set by SIOCSIWESSID (trailing NUL stripped). The ESSID and
    // nickname lengths follow the kernel's compatibility rule: a request
    // whose length is 33 (or a SET whose last byte is NUL) counts a NUL, so
    // a GET with in_length 33 returns length+1 (the NUL), any other in_length
    // returns the bare length.
    std::string essid;
    uint16_t essid_flags = 0;     // flags of the last SIOCSIWESSID (0: any/off)
    uint32_t mode = IW_MODE_INFRA;
    iw_freq freq{};               // the frequency set by SIOCSIWFREQ (normalised to MHz, e=6)
    bool freq_set = false;        // SIOCGIWFREQ answers EINVAL while unassociated and unset
    sockaddr ap_addr{};           // wanted AP set by SIOCSIWAP (family 1)
    iw_param bitrate{};           // set by SIOCSIWRATE
    bool bitrate_set = false;     // SIOCGIWRATE answers EOPNOTSUPP unassociated and unset
    iw_param txpower = {20, 1, 0, 0};          // dBm, fixed (value 0 while the interface is down)
    iw_param rts = {-1, 1, 1, 0};
    iw_param frag = {-1, 1, 1, 0};
    iw_param power = {0, 0, 1, 0};
    iw_param sens{};
    iw_param nwid{};
    iw_param retry = {7, 0, 0, IW_RETRY_LIMIT | IW_RETRY_SHORT};
    uint32_t modulation = 0;
    std::string nickname;
    // WEP: four key slots, the current index (0-3), the key mode.
    std::array<std::string, 4> keys;
    int key_index = -1;           // -1: none chosen yet (reads as slot 0, like cfg80211)
    bool encryption = false;      // a key is in use (not IW_ENCODE_DISABLED)
    bool restricted = false;      // IW_ENCODE_RESTRICTED (shared key) against OPEN: stored and
                                  // answered, but, as on cfg80211, it does not choose the
                                  // authentication of an association
    iw_statistics stats{};        // while associated (qual taken from the AP); add() sets
                                  // discard.misc 5 as hwsim

    // Range data, as the kernel gives it: `range_len` bytes of `range`
    // (568, the kernel's struct; libiw's is 588). Default: range.bin.
    iw_range range{};
    uint16_t range_len = 568;
    int range_errno = 0;          // non-zero: SIOCGIWRANGE refused with it

    // Scenario.
    std::vector<AccessPoint> aps;
    ScanBehaviour scan;
    double assoc_delay = 0;       // seconds before an association completes
    // A supplicant with a wrong passphrase: the AP address is non-zero for
    // `wrong_psk_on` seconds, then zero for `wrong_psk_off`, cyclically
    // (the real radio: about 4 s of handshake retries, 10 s disabled);
    // IFF_RUNNING is never set.
    double wrong_psk_on = 4.0;
    double wrong_psk_off = 10.0;
    // cfg80211 keeps an ESSID set through SIOCSIWESSID and joins it again at
    // every interface up, in competition with a supplicant: while such an
    // ESSID is stored (flags on, station mode), a supplicant never
    // associates (the real radio: every WPA2 join failed after a WEP join to
    // a network not in range). Taking the interface down while joined
    // through the ESSID ends that connection, and cfg80211 then forgets the
    // ESSID; one whose join never succeeded stays. The count of interface
    // ups (SIOCSIFFLAGS) at which a stored ESSID was joined again:
    int essid_rejoins = 0;
    // A driver that offers nl80211 only: every wireless request (0x8B00-
    // 0x8BFF) is refused with EOPNOTSUPP, and still logged.
    bool no_wext = false;
    // The key management the supplicant path joined with, once associated
    // through it: "NONE", "WPA-PSK" or "SAE" (what hostapd's all_sta tells on
    // the real radio); "" otherwise.
    std::string joined_key_mgmt;
    bool ap_mode = false;         // acting as access point (also when mode is 3 or a
                                  // hostapd with interface=<name> has come up)
    // A hostapd counts as up once it catches SIGTERM (a hostapd that exits at
    // start-up never does) and has run for this many seconds (the real
    // radio: about 0.5 s); until then the interface stays a station.
    double ap_up_delay = 0;

    // Refuse a request with an errno: every call (nth 0) or only the nth call
    // (1-based) from now on. Takes precedence over answers and the model.
    void refuse(unsigned long request, int err, int nth = 0);
    // Remove the refusals of that request (including the hwsim defaults:
    // SIOCS/GIWSENS, SIOCS/GIWNICKN, SIOCS/GIWNWID, SIOCS/GIWMODUL,
    // SIOCGIWGENIE, SIOCGIWAUTH, all EOPNOTSUPP).
    void accept(unsigned long request);
    void accept_all();

    // Answer a GET with fixed bytes instead of the model: a value request
    // with the union `u`, a point request with `flags` and `data` (length
    // data.size(), or `length` when >= 0).
    void answer(unsigned long request, const iwreq_data &u);
    void answer_point(unsigned long request, uint16_t flags, const std::string &data, int length = -1);
    void clear_answers();

    // Association control for tests that only need a state.
    // Associated at once, until disassociate() (even while the interface is
    // down; IFF_RUNNING still needs IFF_UP).
    void associate_now(const AccessPoint &ap);
    void disassociate();

    // The link as the driver sees it now (evaluates the supplicant and ESSID paths).
    bool associated();
    const AccessPoint *current_ap();             // nullptr when not associated

    void reset_scan_counters();

    // Internal bookkeeping (used by the driver).
    struct Refusal { unsigned long request; int err; int nth; int calls; };
    struct Answer { unsigned long request; int ret; int err; iwreq_data u; std::string data; bool point; };
    std::vector<Refusal> refusals;
    std::vector<Answer> answers;
    bool forced = false;
    AccessPoint forced_ap;
    bool created_link = false;
    double essid_path_since = -1;  // monotonic time the ESSID/keys last changed
};

// ---------------------------------------------------------------------------
// Global control.

// Forgets every interface (removing the tap links add() created), the
// request log, the kernel version and every override.
void reset();
// Declares an interface wireless (hwsim defaults). Creates the tap device
// with testsupport::make_link() when it does not exist yet. Returns the same
// Iface when called again for the name.
Iface &add(const std::string &name);
Iface *find(const std::string &name);
void remove(const std::string &name);

// Wireless Extension version in the second header line of /proc/net/wireless
// (what iw_get_kernel_we_version() reads). Default 22.
void set_kernel_we_version(int version);
// Replace /proc/net/wireless by this text (empty: generated from the state).
void set_proc_wireless(const std::string &text);
// What /proc/net/wireless reads now.
std::string proc_wireless_text();

// Replays the real kernel's answers: status-<state>.txt (state: "down",
// "unassociated", "associated", "ap", "ap-nosta") becomes fixed answers for
// every GET request listed there (return code, errno, union bytes and data),
// IFF_RUNNING as in the file's SIOCGIFFLAGS line, and /proc/net/wireless as
// in proc-net-wireless-<state>.txt with wlan0 renamed to the interface.
// Returns false when the fixture cannot be read.
bool load_status_fixture(const std::string &iface, const std::string &state);
// scan-<state>.bin ("unassociated", "associated") as the interface's scan stream.
bool load_scan_fixture(const std::string &iface, const std::string &state);
// The bytes of range.bin (568).
std::string range_fixture_bytes();

} // namespace sim

#endif
