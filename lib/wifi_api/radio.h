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

// The time a scan may take from its trigger to its last result.
constexpr long kScanBudgetUs = 15000000;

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
    // One scan into the scan list (*list its entry 1): the number of access
    // points, -1 when the scan cannot be started, -2 when its result cannot
    // be read, kScanNoSocket when no request could be made at all.
    int (*scan)(const char *ifname, T_WIFI_INFO **list);
    // Reads the kernel's current scan results into the scan lists (no
    // trigger, no wait; prints nothing): the number of wifi_scan records
    // (scan_entries has every entry), or a negative errno (-EAGAIN while a
    // Wireless Extensions scan is still running).
    int (*read_results)(const char *ifname);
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

// The backend in use: the one discovery chose; before that, the one
// WIFI_API_BACKEND forces, else Wireless Extensions.
const RadioBackend &radio();

// 0-4 bars for a signal in dBm (shared by both backends' record filling).
int signal_bars(int dbm);

#endif // WIFI_API_RADIO_H
