// SPDX-License-Identifier: GPL-2.0-or-later
// The nl80211 messages the library reads, taken apart from their raw bytes:
// an interface, a BSS of the scan dump (with its information elements), a
// station, and the scan notifications. Pure functions without state, so the
// unit tests and the fuzz target run them on captured and damaged messages.
// Never installed.
#ifndef WIFI_API_NL80211_MSG_H
#define WIFI_API_NL80211_MSG_H

#include <stddef.h>
#include <stdint.h>

// An interface as nl80211 lists it (NL80211_CMD_NEW_INTERFACE).
struct NlIface {
    uint32_t ifindex = 0;
    char name[17] = {};
    bool has_type = false;
    uint32_t iftype = 0; // enum nl80211_iftype
};

// One BSS of the scan dump (NL80211_CMD_NEW_SCAN_RESULTS with NL80211_ATTR_BSS).
// ies points into the message.
struct NlBss {
    uint32_t ifindex = 0;
    bool has_bssid = false;
    unsigned char bssid[6] = {};
    uint32_t freq_mhz = 0; // 0 when not given
    bool has_signal = false;
    int32_t signal_mbm = 0; // 100 * dBm
    uint16_t capability = 0;
    const unsigned char *ies = nullptr;
    size_t ies_len = 0;
    bool has_status = false;
    uint32_t status = 0; // enum nl80211_bss_status
    bool has_seen_ms_ago = false;
    uint32_t seen_ms_ago = 0; // how long ago the radio last received a frame of it
};

// A station (NL80211_CMD_NEW_STATION): the signal of its last frame.
struct NlStation {
    bool has_signal = false;
    int signal_dbm = 0;
};

// A radio as nl80211 describes it (NL80211_CMD_NEW_WIPHY; a split dump
// spreads one radio over many messages, each with a part of it).
struct NlWiphy {
    // Multi-link operation (Wi-Fi 7) supported: cfg80211 then refuses every
    // Wireless Extensions request on the radio's interfaces.
    bool mlo = false;
};

// What a message on the "scan" group says.
enum class NlScanEvent { Other, Started, Done, Aborted };

// Each parser reads the one message at msg, with len bytes available (the
// message's own length must fit in them), and checks that it is a generic
// netlink message of the family `family` with the command it expects. An
// attribute shorter than its kind, or running past the message, makes the
// message invalid: false, and the record is left as it was or partly filled.
bool nl80211_parse_iface(const void *msg, size_t len, int family, NlIface *out);
bool nl80211_parse_bss(const void *msg, size_t len, int family, NlBss *out);
bool nl80211_parse_station(const void *msg, size_t len, int family, NlStation *out);
// Sets what this part of a radio's description tells (a part without it
// leaves the record as it was).
bool nl80211_parse_wiphy(const void *msg, size_t len, int family, NlWiphy *out);
// The kind of a scan group message, and its interface index in *ifindex
// (0 when it names none); Other for anything else or an invalid message.
NlScanEvent nl80211_parse_scan_event(const void *msg, size_t len, int family, uint32_t *ifindex);

// What one message of the kernel's answer to a request is.
enum class NlReply {
    Data,  // a reply message for the caller
    Done,  // the acknowledgement, or the end of a dump without an error
    Error, // the kernel's refusal, an error carried by the end of a dump, or a cut message
};

// Classifies the netlink message at msg (len bytes available; its own
// length must fit in them): Error with *error the negative errno (-EIO for a
// message too short for its kind), otherwise *error 0. *interrupted is set
// (never cleared) when the message carries NLM_F_DUMP_INTR: the kernel's
// table changed while the dump was read, so the dump as a whole is not
// consistent.
NlReply nl80211_reply_kind(const void *msg, size_t len, int *error, bool *interrupted);

// The channel number of a frequency in MHz (2.4, 5 and 6 GHz bands); -1
// for a frequency that is no channel.
int nl80211_freq_to_channel(uint32_t mhz);

#endif // WIFI_API_NL80211_MSG_H
