// SPDX-License-Identifier: GPL-2.0-or-later
// The radio requests of the station and access point functions: discovery,
// link status, the scan and the ESSID road. One small interface with two
// implementations, Wireless Extensions (radio_wext.cpp) and nl80211
// (radio_nl80211.cpp), chosen once by wifi_api_init. Everything above it (the
// element decoder, the record filling rules, every printed text) is shared,
// so the two cannot drift apart. Never installed.
#ifndef WIFI_API_RADIO_H
#define WIFI_API_RADIO_H

#include "wifi_api_internal.h"

#include <cstddef>

// How long a scan may wait for its results: from the start of the scan (the
// supplicant's, the radio's running one, or the library's own trigger) to
// the moment they can be read. An associated scan on an emulated radio takes
// about 18 s (off-channel dwell between data frames), 4-8 s when idle.
constexpr long kScanWaitUs = 25000000;

// The scan's result when it could not open its socket: nothing ran, and
// wifi_scan leaves the caller's count as it was.
constexpr int kScanNoSocket = -3;

// A join by network name (the ESSID road: WEP and the other modes that need
// no daemon), checked and prepared by wifi_connect_ap.
struct EssidJoin {
    const char *ssid = nullptr; // the name's bytes
    size_t ssid_len = 0;
    const char *essid_word = nullptr; // the ESSID command's word for the name
    bool wep = false;
    char key_text[27] = {}; // the key command's word: hex digits, or "s:" and characters
    unsigned char key[13] = {};     // the key's bytes (5 or 13)
    size_t key_len = 0;
    const char *mode_word = nullptr; // "open" or "restricted"
};

struct RadioBackend {
    const char *name; // "wext" or "nl80211", as wifi_api_backend() says
    // Whether ifname is a wireless station or access point interface that
    // this backend can drive.
    bool (*serves)(const char *ifname);
    // Fills the link status record (zeroed by the caller): 0, or -1 when the
    // interface is not one this backend can ask.
    int (*link_status)(const char *ifname, T_WIFI_INFO *out);
    // The steps of one scan, run by the scan operation (scan_op.cpp); one
    // scan at a time, so each backend keeps what it opened between the steps
    // itself. Nothing here prints: the operation prints every line.
    //
    // Opens what the scan of ifname needs (nl80211 joins the scan group here,
    // before any trigger, so that no end after it is missed): 0;
    // kScanNoSocket when no socket could be opened at all; -1 when the
    // interface cannot scan (no range data, old Wireless Extensions, no
    // nl80211 interface).
    int (*scan_open)(const char *ifname);
    // Asks the radio for an active scan of every channel: 0, or the negative
    // errno of the refusal (-EBUSY while another scan of the radio runs).
    int (*scan_trigger)();
    // A descriptor that becomes readable when a scan of the interface may
    // have ended (nl80211: the scan group), or -1 when the end is found by
    // trying the read (the Wireless Extensions answer EAGAIN until then).
    int (*scan_wait_fd)();
    // Reads what the wait descriptor holds, without blocking: true once a
    // scan of the interface ended (done or aborted).
    bool (*scan_ended)();
    // Reads the kernel's current scan results into the scan lists (no
    // trigger, no wait; prints nothing): the number of wifi_scan records
    // (scan_entries has every entry), or a negative errno (-EAGAIN while a
    // Wireless Extensions scan is still running, -E2BIG when the results do
    // not fit its largest buffer). Needs no scan_open.
    int (*read_results)(const char *ifname);
    // Closes what scan_open opened.
    void (*scan_close)();
    // Stores the WEP key of j for the join that follows: negative on failure.
    int (*store_wep_keys)(const char *ifname, const EssidJoin &j);
    // Starts the join by name: 0, or the request's non-zero result.
    int (*join_essid)(const char *ifname, const EssidJoin &j);
    // Ends what join_essid and store_wep_keys left in the driver, through
    // clear_essid_road before wifi_disconnect's down/up cycle; prints nothing
    // and has no result. Null when the backend leaves nothing there.
    void (*clear_join)(const char *ifname);
};

extern const RadioBackend kRadioWext;
extern const RadioBackend kRadioNl80211;

// Whether nl80211 lists ifname as a station or access point on a radio that
// supports multi-link operation (Wi-Fi 7), on which cfg80211 refuses every
// Wireless Extensions request: the automatic choice then takes nl80211
// without one (each would also make the kernel log a warning).
bool nl80211_refuses_wext(const char *ifname);

// The backend in use: the one discovery chose; before that, the one
// WIFI_API_BACKEND forces, else Wireless Extensions.
const RadioBackend &radio();

// 0-4 bars for a signal in dBm (shared by both backends' record filling).
int signal_bars(int dbm);

#endif // WIFI_API_RADIO_H
