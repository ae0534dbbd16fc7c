// SPDX-License-Identifier: GPL-2.0-or-later
// Scanning: the lists the library keeps of the last scan (every access point
// as a scan entry, strongest first; the strongest 63 as wifi_scan's records),
// and the decoding of a Wireless Extensions event stream into them. The
// elements are decoded by elements.cpp; the scan requests themselves are the
// radio backend's (radio.h), run by the scan operation (scan_op.cpp).
#include "radio.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>

#include <array>

namespace {

// wifi_scan's records: entries 1 to 63 hold the strongest 63 access points
// of the last scan; entry 0 is unused; entry 64 is never written.
constexpr int kScanListSize = 65;
constexpr int kMaxAps = 63;

// Decoding state of one scan: ap_num is one more than the number of access
// points begun so far; val_index is reset per scan and not read.
struct iwscan_state {
    int ap_num;
    int val_index;
};

} // namespace

static T_WIFI_INFO s_scanListArray[kScanListSize];

// Every access point of the last scan: in the radio's order while a scan is
// read, strongest first once it is finished (scan_list_finish). The heap
// blocks grow as entries come and are kept for the next scan, so a scan no
// larger than the largest one before allocates nothing. s_order and s_rank
// (as many as the entries' room) are the finishing's working space: the
// entries by strength, and each entry's place in that order.
static T_WIFI_SCAN_ENTRY *s_entries;
static int *s_order;
static int *s_rank;
static int s_entryCount;
static int s_entryRoom;
// Takes the events of a stream that arrive before its first address event.
static T_WIFI_SCAN_ENTRY s_scratch;

// ---- the lists ----------------------------------------------------------------

T_WIFI_INFO *scan_list_begin() {
    memset(s_scanListArray, 0, sizeof(T_WIFI_INFO) * (kScanListSize - 1));
    s_entryCount = 0;
    memset(&s_scratch, 0, sizeof s_scratch);
    return &s_scanListArray[1];
}

// Grows a heap block to room elements; false (the block kept
// as it was) when that fails.
template <typename T>
static bool grow(T **block, int room) {
    void *p = realloc(*block, sizeof(T) * static_cast<size_t>(room));
    if (p == nullptr) {
        return false;
    }
    *block = static_cast<T *>(p);
    return true;
}

T_WIFI_SCAN_ENTRY *scan_entry_add() {
    if (s_entryCount == s_entryRoom) {
        if (s_entryRoom > (1 << 20)) {
            return nullptr;
        }
        int room = s_entryRoom == 0 ? 16 : 2 * s_entryRoom;
        if (!grow(&s_entries, room) || !grow(&s_order, room) || !grow(&s_rank, room)) {
            return nullptr; // the blocks grown so far stay, with the old room
        }
        s_entryRoom = room;
    }
    T_WIFI_SCAN_ENTRY *e = &s_entries[s_entryCount++];
    memset(e, 0, sizeof *e);
    return e;
}

T_WIFI_SCAN_ENTRY *scan_entries(int *count) {
    *count = s_entryCount;
    return s_entries;
}

// The signal an entry is ordered by: its level in dBm, an unknown level (0)
// below every other.
static long strength(const T_WIFI_SCAN_ENTRY &e) {
    return e.info.signal_value == 0 ? -1000000L : e.info.signal_value;
}

// Strongest first; of two equally strong, the one the radio gave first.
static int by_strength(const void *a, const void *b) {
    const int ia = *static_cast<const int *>(a), ib = *static_cast<const int *>(b);
    long sa = strength(s_entries[ia]), sb = strength(s_entries[ib]);
    if (sa != sb) {
        return sa > sb ? -1 : 1;
    }
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}

// When the last scan that found access points was finished (monotonic),
// for scan_known_freqs.
static long long s_finished_us = 0;

int scan_known_freqs(const char *ssid, size_t ssid_len, int *freqs, int max, int max_age_ms) {
    if (s_finished_us == 0 || monotonic_us() - s_finished_us > max_age_ms * 1000LL) {
        return 0;
    }
    int count = 0;
    for (int i = 0; i < s_entryCount && count < max; i++) {
        const T_WIFI_SCAN_ENTRY &e = s_entries[i];
        if (strnlen(e.info.ssid, sizeof e.info.ssid - 1) != ssid_len || memcmp(e.info.ssid, ssid, ssid_len) != 0 ||
            e.freq_mhz <= 0) {
            continue;
        }
        bool seen = false;
        for (int k = 0; k < count && !seen; k++) {
            seen = freqs[k] == e.freq_mhz;
        }
        if (!seen) {
            freqs[count++] = e.freq_mhz;
        }
    }
    return count;
}

int scan_list_finish() {
    const int n = s_entryCount;
    if (n > 0) {
        s_finished_us = monotonic_us();
    }
    for (int i = 0; i < n; i++) {
        elements_finish(&s_entries[i]);
        s_order[i] = i;
    }
    if (n == 0) {
        return 0;
    }
    qsort(s_order, static_cast<size_t>(n), sizeof(int), by_strength);
    for (int k = 0; k < n; k++) {
        s_rank[s_order[k]] = k;
    }

    // wifi_scan's records: the strongest 63, in the radio's order.
    int records = 0;
    for (int i = 0; i < n; i++) {
        if (s_rank[i] < kMaxAps) {
            s_scanListArray[1 + records++] = s_entries[i].info;
        }
    }

    // The entries, strongest first: each swap puts one entry in its place.
    for (int i = 0; i < n; i++) {
        while (s_rank[i] != i) {
            const int j = s_rank[i];
            T_WIFI_SCAN_ENTRY t = s_entries[j];
            s_entries[j] = s_entries[i];
            s_entries[i] = t;
            s_rank[i] = s_rank[j];
            s_rank[j] = j;
        }
    }
    return records;
}

// ---- event decoding --------------------------------------------------------

// Value of one hexadecimal character of a driver's element text; characters
// outside 0-9 and a-f are taken as upper-case digits, unchecked.
static int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 55;
}

// A driver text "wpa_ie=<hex>" or "rsn_ie=<hex>": the element bytes go to
// the element decoders. cfg80211's " Last beacon: <N>ms ago" gives the
// entry's age. Other texts are ignored.
static void store_custom_text(T_WIFI_SCAN_ENTRY *entry, const char *text, int length) {
    static constexpr char kLastBeacon[] = " Last beacon: ";
    constexpr int kLastBeaconLen = sizeof kLastBeacon - 1;
    if (length > kLastBeaconLen && memcmp(text, kLastBeacon, kLastBeaconLen) == 0) {
        long ms = 0;
        int i = kLastBeaconLen;
        for (; i < length && text[i] >= '0' && text[i] <= '9' && ms < 1000000000L; i++) {
            ms = ms * 10 + (text[i] - '0');
        }
        if (i > kLastBeaconLen && length - i >= 2 && memcmp(text + i, "ms", 2) == 0) {
            entry->age_ms = static_cast<int>(ms);
        }
        return;
    }
    if (length < 8) {
        return;
    }
    if (memcmp(text, "wpa_ie=", 7) != 0 && memcmp(text, "rsn_ie=", 7) != 0) {
        return;
    }
    // Custom texts are at most 256 characters, so at most 124 bytes.
    std::array<unsigned char, (IW_CUSTOM_MAX - 7) / 2> ie{};
    size_t n = static_cast<size_t>(length - 7) / 2;
    if (n > ie.size()) {
        n = ie.size();
    }
    const unsigned char *hex = reinterpret_cast<const unsigned char *>(text) + 7;
    for (size_t i = 0; i < n; i++) {
        ie[i] = static_cast<unsigned char>((hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1])) & 0xFF);
    }
    iw_store_gen_ie(&entry->info, ie.data(), static_cast<int>(n));
    elements_decode(entry, ie.data(), n);
}

// Applies one event of the stream to the entry under the cursor; an address
// event first moves the cursor to a new entry. False when no entry can be
// added: the decoding ends there.
static bool store_scanning_token(struct stream_descr *stream, struct iw_event *event, iwscan_state *state,
                                 struct iw_range *iw_range, int has_range, T_WIFI_SCAN_ENTRY **pentry) {
    (void)stream;
    if (event->cmd == SIOCGIWAP) {
        T_WIFI_SCAN_ENTRY *e = scan_entry_add();
        if (e == nullptr) {
            return false;
        }
        *pentry = e;
        memcpy(e->info.ap_mac_addr, event->u.ap_addr.sa_data, 6);
        state->ap_num++;
        return true;
    }
    T_WIFI_SCAN_ENTRY *entry = *pentry;
    T_WIFI_INFO *pwifi = &entry->info;
    switch (event->cmd) {
    case SIOCGIWFREQ: {
        double value = iw_freq2float(&event->u.freq);
        int channel = -1;
        if (has_range) {
            channel = iw_freq_to_channel(value, iw_range);
        }
        pwifi->freq = value / 1000000000.0;
        pwifi->channel = channel;
        // A value below 1000 is a channel number; the range's list gives
        // its frequency.
        double hz = value;
        if (!(value >= 1000.0)) {
            hz = 0;
            if (value >= 0 && has_range) {
                iw_channel_to_freq(static_cast<int>(value), &hz, iw_range);
            }
        }
        if (hz >= 1e6 && hz < 1e12) {
            entry->freq_mhz = static_cast<int>(hz / 1e6 + 0.5);
        }
        break;
    }
    case SIOCGIWESSID: {
        char essid[IW_ESSID_MAX_SIZE + 1];
        memset(essid, 0, sizeof essid);
        size_t n = 0;
        if (event->u.essid.pointer != nullptr && event->u.essid.length != 0) {
            n = event->u.essid.length;
            if (n > sizeof essid) {
                n = sizeof essid;
            }
            memcpy(essid, event->u.essid.pointer, n);
        }
        if (event->u.essid.flags != 0) {
            // A 33-byte name is cut to the 32 characters the record holds.
            memcpy(pwifi->ssid, essid, sizeof pwifi->ssid - 1);
            pwifi->ssid[sizeof pwifi->ssid - 1] = '\0';
        } else {
            pwifi->ssid[0] = '\0'; // hidden
        }
        // Hidden: no name, or a name of zero bytes, as the SSID element
        // says it (elements_decode).
        bool zero = true;
        for (size_t i = 0; i < n; i++) {
            zero = zero && essid[i] == 0;
        }
        entry->hidden = event->u.essid.flags == 0 || zero ? 1 : 0;
        break;
    }
    case SIOCGIWENCODE: {
        unsigned flags = event->u.data.flags;
        if (flags & IW_ENCODE_DISABLED) {
            pwifi->security_mode = WIFI_SECURITY_OPEN;
        } else {
            if (pwifi->security_mode == WIFI_SECURITY_OPEN || pwifi->security_mode == WIFI_SECURITY_UNKNOWN) {
                pwifi->security_mode = WIFI_SECURITY_WEP_PSK;
            }
            if (flags & IW_ENCODE_RESTRICTED) {
                pwifi->security_mode = WIFI_SECURITY_WEP_SHARED;
            }
            if (flags & IW_ENCODE_OPEN) {
                pwifi->security_mode = WIFI_SECURITY_WEP_PSK;
            }
        }
        break;
    }
    case IWEVQUAL: {
        struct link_stats stats;
        iw_abstract_stats(&stats, &event->u.qual, iw_range, has_range);
        pwifi->signal_value = stats.signal;
        pwifi->signal_level = stats.level;
        break;
    }
    case IWEVGENIE:
        if (event->u.data.pointer != nullptr) {
            const auto *ies = static_cast<const unsigned char *>(event->u.data.pointer);
            iw_store_gen_ie(pwifi, ies, event->u.data.length);
            elements_decode(entry, ies, event->u.data.length);
        }
        break;
    case IWEVCUSTOM:
        if (event->u.data.pointer != nullptr) {
            store_custom_text(entry, static_cast<const char *>(event->u.data.pointer), event->u.data.length);
        }
        break;
    default: // name, network id, mode, bit rates and the rest
        break;
    }
    return true;
}

// Whether the next event lies inside the stream. The event extraction trusts
// an event's length field, so an event that claims more bytes than the
// stream holds would be read (and its payload handed out) past the end of
// the buffer; such an event is malformed and ends the decoding. (An event
// shorter than the fixed part of its kind is still copied at full size by
// the extraction: the zeroed room after the stream takes that read.)
static bool next_event_fits(const struct stream_descr &stream) {
    if (stream.value != nullptr) {
        return true; // a further value of the event being read
    }
    ptrdiff_t left = stream.end - stream.current;
    if (left < IW_EV_LCP_PK_LEN) {
        return true; // the extraction reports the end of the stream
    }
    __u16 evlen;
    memcpy(&evlen, stream.current, sizeof evlen);
    return evlen <= left;
}

// A payload that the extraction hands out must lie inside the stream; one
// that does not is dropped as if the extraction had rejected it.
static void bound_payload(const struct stream_descr &stream, const char *data, struct iw_event *iwe) {
    if (iwe->cmd != SIOCGIWESSID && iwe->cmd != IWEVGENIE && iwe->cmd != IWEVCUSTOM) {
        return;
    }
    const char *p = static_cast<const char *>(iwe->u.data.pointer);
    if (p != nullptr && (p < data || iwe->u.data.length > stream.end - p)) {
        iwe->u.data.pointer = nullptr;
    }
}

int scan_decode_stream(char *data, int len, struct iw_range *range, int has_range) {
    iwscan_state state = {1, 0};
    T_WIFI_SCAN_ENTRY *cursor = &s_scratch;
    struct stream_descr stream;
    struct iw_event iwe;
    memset(data + len, 0, kScanStreamPad);
    iw_init_event_stream(&stream, data, len);
    while (next_event_fits(stream) && iw_extract_event_stream(&stream, &iwe, range->we_version_compiled) > 0) {
        bound_payload(stream, data, &iwe);
        if (!store_scanning_token(&stream, &iwe, &state, range, has_range, &cursor)) {
            break; // no room for another entry: the ones before it stay
        }
    }
    return scan_list_finish();
}
