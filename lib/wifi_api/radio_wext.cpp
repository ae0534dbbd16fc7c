// SPDX-License-Identifier: GPL-2.0-or-later
// The radio requests through the Wireless Extensions: the name request for
// discovery, the wireless state for the link status, the scan trigger and
// its event stream, and the ESSID road through the wireless configuration
// command (keys, then the name).
#include "radio.h"

#include <errno.h>
#include <string.h>

namespace {

// The buffer sizes of the scan read.
constexpr size_t kFirstBufSize = 4096;
constexpr size_t kMaxBufSize = 65535; // the request's 16-bit length field

// ---- discovery -------------------------------------------------------------

bool wext_serves(const char *ifname) {
    UniqueFd skfd(iw_sockets_open());
    if (!skfd.ok()) {
        return false;
    }
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    return iw_get_ext(skfd.get(), ifname, SIOCGIWNAME, &wrq) >= 0;
}

// ---- link status -----------------------------------------------------------

// Reduces the wireless state of the interface to a link status record.
void extract_wifi_info(T_WIFI_INFO *pwifi, struct wireless_info *pinfo) {
    memset(pwifi, 0, sizeof *pwifi);

    // Network name: as a string, so the NUL that the kernel counts in the
    // length of an associated ESSID is not part of it. An ESSID reported
    // as off leaves the name empty.
    if (pinfo->b.has_essid != 0 && pinfo->b.essid_on != 0 && pinfo->b.essid[0] != '\0') {
        size_t n = strnlen(pinfo->b.essid, sizeof pwifi->ssid - 1);
        memcpy(pwifi->ssid, pinfo->b.essid, n);
        pwifi->ssid[n] = '\0';
    }

    // Frequency and channel. A value below 1000 is a channel number, which
    // the driver's frequency list may turn into a frequency.
    if (pinfo->b.has_freq != 0) {
        double f = pinfo->b.freq;
        int channel = -1;
        if (pinfo->has_range != 0 && f < 1000.0) {
            channel = iw_channel_to_freq(static_cast<int>(f), &f, &pinfo->range);
        }
        if (f < 1000.0) {
            pwifi->channel = static_cast<int>(f);
            pwifi->freq = 0.0;
        } else {
            if (channel < 0 && pinfo->has_range != 0) {
                channel = iw_freq_to_channel(f, &pinfo->range);
            }
            pwifi->channel = channel;
            if (f >= 1e9) {
                pwifi->freq = f / 1e9;
            } else if (f >= 1e6) {
                pwifi->freq = f / 1e6;
            } else {
                pwifi->freq = f / 1e3;
            }
        }
    }

    // Access point: associated exactly when its address has a non-zero byte.
    if (pinfo->has_ap_addr != 0) {
        memcpy(pwifi->ap_mac_addr, pinfo->ap_addr.sa_data, 6);
        pwifi->isConnect = 0;
        for (int i = 0; i < 6; i++) {
            if (pinfo->ap_addr.sa_data[i] != 0) {
                pwifi->isConnect = 1;
            }
        }
    }

    if (pinfo->has_stats != 0) {
        struct link_stats ls;
        iw_abstract_stats(&ls, &pinfo->stats.qual, &pinfo->range, pinfo->has_range);
        pwifi->signal_value = ls.signal;
        pwifi->signal_level = ls.level;
    }
}

int wext_link_status(const char *ifname, T_WIFI_INFO *out) {
    UniqueFd skfd(iw_sockets_open());
    if (!skfd.ok()) {
        return -1;
    }
    char name[17];
    snprintf(name, sizeof name, "%s", ifname);
    struct wireless_info info;
    if (iwconfig_get_info(skfd.get(), name, &info, IWGET_ALL) != 0) {
        return -1;
    }
    extract_wifi_info(out, &info);
    return 0;
}

// ---- the scan --------------------------------------------------------------

// What scan_open opened for the scan steps (one scan at a time).
int s_scan_fd = -1;
char s_scan_ifname[17];
struct iw_range s_scan_range;

int wext_scan_open(const char *ifname) {
    snprintf(s_scan_ifname, sizeof s_scan_ifname, "%s", ifname);
    s_scan_fd = iw_sockets_open();
    if (s_scan_fd < 0) {
        return kScanNoSocket;
    }
    memset(&s_scan_range, 0, sizeof s_scan_range);
    if (iw_get_range_info(s_scan_fd, s_scan_ifname, &s_scan_range) < 0 || s_scan_range.we_version_compiled <= 13) {
        return -1;
    }
    return 0;
}

void wext_scan_close() {
    if (s_scan_fd >= 0) {
        ::close(s_scan_fd);
        s_scan_fd = -1;
    }
}

// All channels, no ESSID restriction. EPERM (the driver's answer when
// someone else started the scan) is given as it is: the results are read at
// once.
int wext_scan_trigger() {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    wrq.u.data.pointer = nullptr;
    wrq.u.data.length = 0;
    wrq.u.data.flags = 0;
    if (iw_set_ext(s_scan_fd, s_scan_ifname, SIOCSIWSCAN, &wrq) < 0) {
        return -errno;
    }
    return 0;
}

// The end of a scan shows in the read itself (EAGAIN until then).
int wext_scan_wait_fd() { return -1; }
bool wext_scan_ended() { return false; }

// Reads the driver's current scan results into buffer (growing it on E2BIG
// from *bufsize, to the driver's size hint or by doubling, up to the
// request's limit) and decodes them into the scan lists: the number of
// records, or a negative errno (-EAGAIN while the results are not ready).
int read_scan_results(int skfd, const char *ifname, struct iw_range *range, HeapBuf &buffer, size_t *bufsize) {
    scan_list_begin();
    struct iwreq wrq;
    for (;;) {
        if (!buffer.resize(*bufsize + kScanStreamPad)) {
            return -ENOMEM;
        }
        memset(&wrq, 0, sizeof wrq);
        wrq.u.data.pointer = buffer.get();
        wrq.u.data.length = static_cast<__u16>(*bufsize);
        wrq.u.data.flags = 0;
        if (iw_get_ext(skfd, ifname, SIOCGIWSCAN, &wrq) >= 0) {
            break;
        }
        int err = errno;
        if (err == E2BIG && range->we_version_compiled > 16 && *bufsize < kMaxBufSize) {
            // Grow to the size the driver asks for, or double.
            if (wrq.u.data.length > *bufsize) {
                *bufsize = wrq.u.data.length;
            } else {
                *bufsize *= 2;
            }
            if (*bufsize > kMaxBufSize) {
                *bufsize = kMaxBufSize;
            }
            continue;
        }
        return -err;
    }
    if (wrq.u.data.length == 0) {
        return scan_list_finish();
    }
    // Never decode past the buffer, whatever length the driver reports.
    int len = wrq.u.data.length < *bufsize ? wrq.u.data.length : static_cast<int>(*bufsize);
    return scan_decode_stream(static_cast<char *>(buffer.get()), len, range, 1);
}

// The results as they are now, with a socket and range data of their own.
int wext_read_results(const char *ifname) {
    UniqueFd skfd(iw_sockets_open());
    if (!skfd.ok()) {
        return -errno;
    }
    struct iw_range range;
    memset(&range, 0, sizeof range);
    if (iw_get_range_info(skfd.get(), ifname, &range) < 0 || range.we_version_compiled <= 13) {
        return -EOPNOTSUPP;
    }
    HeapBuf buffer;
    size_t bufsize = kFirstBufSize;
    return read_scan_results(skfd.get(), ifname, &range, buffer, &bufsize);
}

// ---- the ESSID road --------------------------------------------------------

// The key in the four slots, with the authentication word.
int wext_store_wep_keys(const char *ifname, const EssidJoin &j) {
    char name[17];
    snprintf(name, sizeof name, "%s", ifname);
    char key_text[sizeof j.key_text];
    memcpy(key_text, j.key_text, sizeof key_text);
    char mode_buf[11];
    snprintf(mode_buf, sizeof mode_buf, "%s", j.mode_word);
    char prog[] = "iwconfig";
    char cmd[] = "key";
    for (int slot = 1; slot <= 4; slot++) {
        char slot_word[8];
        snprintf(slot_word, sizeof slot_word, "[%d]", slot);
        char *argv[8] = {prog, name, cmd, slot_word, key_text, mode_buf, nullptr, nullptr};
        if (iwconfig_main(6, argv) < 0) {
            return -1;
        }
    }
    return 0;
}

// "--" before the name: a network called "any", "off" or "on" is joined by
// that name, not taken as the command's keyword.
int wext_join_essid(const char *ifname, const EssidJoin &j) {
    char name[17];
    snprintf(name, sizeof name, "%s", ifname);
    char essid[129];
    snprintf(essid, sizeof essid, "%s", j.essid_word);
    char prog[] = "iwconfig";
    char cmd[] = "essid";
    char dashes[] = "--";
    char *argv[8] = {prog, name, cmd, dashes, essid, nullptr, nullptr, nullptr};
    return iwconfig_main(5, argv);
}

// What the two commands above stored: the ESSID set "off" (flags 0: no
// network), then the keys of slots 1 to 4 (the slots the key command fills)
// removed, with the key mode back to open. cfg80211 keeps an ESSID set
// through the wireless extensions, even after a join that failed, and joins
// it again at every interface up. A refusal means nothing of the road is
// stored there (no wireless extensions; access point mode, where cfg80211
// refuses both requests), so each request's result is left aside and
// nothing is printed.
void wext_clear_join(const char *ifname) {
    UniqueFd skfd(iw_sockets_open());
    if (!skfd.ok()) {
        return;
    }
    char none[1] = {'\0'};
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    wrq.u.essid.pointer = none;
    wrq.u.essid.length = 0;
    wrq.u.essid.flags = 0;
    (void)iw_set_ext(skfd.get(), ifname, SIOCSIWESSID, &wrq);
    for (int slot = 1; slot <= 4; slot++) {
        memset(&wrq, 0, sizeof wrq);
        wrq.u.encoding.pointer = nullptr;
        wrq.u.encoding.length = 0;
        wrq.u.encoding.flags =
            static_cast<__u16>(slot | IW_ENCODE_DISABLED | IW_ENCODE_NOKEY | IW_ENCODE_OPEN);
        (void)iw_set_ext(skfd.get(), ifname, SIOCSIWENCODE, &wrq);
    }
}

} // namespace

const RadioBackend kRadioWext = {
    "wext",          wext_serves,       wext_link_status,  wext_scan_open,      wext_scan_trigger,
    wext_scan_wait_fd, wext_scan_ended, wext_read_results, wext_scan_close,     wext_store_wep_keys,
    wext_join_essid, wext_clear_join,
};
