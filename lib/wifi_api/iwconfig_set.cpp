// SPDX-License-Identifier: GPL-2.0-or-later
// The setting handlers of the wireless configuration command. Each reads
// its argument words, builds one Wireless Extensions setting request and
// sends it (some read the current setting first); it returns the number of
// words consumed or a negative IWCMD_* code, with errarg / errmax set for
// the dispatcher's message.
#include "wifi_api_internal.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <cstddef>

namespace {

// A modifier word of the power and retry commands: the bits it adds, and the
// bits that must not be set already.
struct iwconfig_modifier {
    const char *cmd;
    __u16 flag;
    __u16 exclude;
};

constexpr iwconfig_modifier iwmod_power[] = {
    {"min", IW_POWER_MIN, IW_POWER_MAX},
    {"max", IW_POWER_MAX, IW_POWER_MIN},
    {"period", IW_POWER_PERIOD, IW_POWER_TIMEOUT | IW_POWER_SAVING},
    {"timeout", IW_POWER_TIMEOUT, IW_POWER_PERIOD | IW_POWER_SAVING},
    {"saving", IW_POWER_SAVING, IW_POWER_PERIOD | IW_POWER_TIMEOUT},
};
constexpr int kPowerMods = static_cast<int>(sizeof iwmod_power / sizeof iwmod_power[0]);

constexpr iwconfig_modifier iwmod_retry[] = {
    {"min", IW_RETRY_MIN, IW_RETRY_MAX},
    {"max", IW_RETRY_MAX, IW_RETRY_MIN},
    {"short", IW_RETRY_SHORT, IW_RETRY_LONG},
    {"long", IW_RETRY_LONG, IW_RETRY_SHORT},
    {"limit", IW_RETRY_LIMIT, IW_RETRY_LIFETIME},
    {"lifetime", IW_RETRY_LIFETIME, IW_RETRY_LIMIT},
};
constexpr int kRetryMods = static_cast<int>(sizeof iwmod_retry / sizeof iwmod_retry[0]);

// Reads leading modifier words. The index of the first other word with the
// gathered flags in *pout; -5 (errarg set) for a word that contradicts an
// earlier one; -2 when no word is left for the value.
int parse_modifiers(char **args, int count, __u16 *pout, const iwconfig_modifier *modifier,
                    int modnum) {
    __u16 flags = 0;
    int i = 0;
    while (i < count) {
        int k = 0;
        while (k < modnum && strcasecmp(args[i], modifier[k].cmd) != 0) {
            k++;
        }
        if (k == modnum) {
            break;
        }
        if ((flags & modifier[k].exclude) != 0) {
            errarg = i;
            return IWCMD_ARG_CONFLICT;
        }
        flags = static_cast<__u16>(flags | modifier[k].flag);
        i++;
    }
    if (i >= count) {
        return IWCMD_TOO_FEW_ARGS;
    }
    *pout = flags;
    return i;
}

// ---- Word readers ----------------------------------------------------------

bool is_word(const char *word, const char *keyword) { return strcasecmp(word, keyword) == 0; }

// The word's first n characters equal the keyword's first n (any case).
bool is_abbrev(const char *word, const char *keyword, size_t n) {
    return strncasecmp(word, keyword, n) == 0;
}

// A C integer at the start of the word (decimal, 0x hexadecimal or 0 octal,
// signed), as "%i" reads it. base 16 reads it as "%lX" does. False when no
// character could be read, or when the number does not fit in an int (so an
// over-long number is refused rather than cut to a different value).
bool read_int(const char *word, int *out, int base = 0) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(word, &end, base);
    if (end == word || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// An index word "[%i]".
bool read_index(const char *word, int *out) { return word[0] == '[' && read_int(word + 1, out); }

// A floating-point number at the start of the word; *unit is the character
// right after it. Infinities and NaN are no numbers here.
bool read_number(const char *word, double *out, char *unit) {
    char *end = nullptr;
    double v = strtod(word, &end);
    if (end == word || !isfinite(v)) {
        return false;
    }
    *out = v;
    *unit = *end;
    return true;
}

// Frequency and bit rate units (case matters).
double scale_unit(double v, char unit) {
    switch (unit) {
    case 'G':
        return v * 1e9;
    case 'M':
        return v * 1e6;
    case 'k':
        return v * 1e3;
    default:
        return v;
    }
}

// Truncates toward zero into a signed 32-bit value; false when it does not
// fit (a converted value must never wrap into another one).
bool to_int32(double v, __s32 *out) {
    double t = trunc(v);
    if (!(t >= static_cast<double>(INT32_MIN) && t <= static_cast<double>(INT32_MAX))) {
        return false;
    }
    *out = static_cast<__s32>(t);
    return true;
}

// A time value of the power and retry commands: seconds by default, "u"
// microseconds, "m" milliseconds. A parameter the driver marks relative
// (range flag 0x0004) is sent unscaled with the relative flag on drivers
// after Wireless Extension 20, scaled by a million on older ones.
bool time_value(double v, char unit, int range_flags, int we_version, __u16 *flags,
                __s32 *out) {
    double scaled;
    if ((range_flags & IW_POWER_RELATIVE) != 0) {
        if (we_version > 20) {
            *flags = static_cast<__u16>(*flags | IW_POWER_RELATIVE);
            scaled = v;
        } else {
            scaled = v * 1e6;
        }
    } else if (unit == 'u') {
        scaled = v;
    } else if (unit == 'm') {
        scaled = v * 1e3;
    } else {
        scaled = v * 1e6;
    }
    return to_int32(scaled, out);
}

// The driver's range data, all zero when they cannot be read.
void read_range(int skfd, const char *ifname, iwrange *range) {
    // Cleared first: a driver may fill less than libiw's record (the real
    // kernel's is 20 bytes shorter, without the power saving flags).
    memset(range, 0, sizeof *range);
    if (iw_get_range_info(skfd, ifname, range) < 0) {
        memset(range, 0, sizeof *range);
    }
}

// One setting request; -6 when the driver refuses it.
int send_set(int skfd, const char *ifname, int request, struct iwreq *wrq) {
    return iw_set_ext(skfd, ifname, request, wrq) < 0 ? IWCMD_SET_FAILED : 0;
}

// One reading request; -7 when the driver refuses it.
int send_get(int skfd, const char *ifname, int request, struct iwreq *wrq) {
    return iw_get_ext(skfd, ifname, request, wrq) < 0 ? IWCMD_GET_FAILED : 0;
}

// Kernels up to Wireless Extension 20 count the NUL after an ESSID or a
// nickname in its length (an unknown version counts as old).
__u16 name_length(size_t len) {
    return static_cast<__u16>(iw_get_kernel_we_version() <= 20 ? len + 1 : len);
}

// "auto" and then "fixed" after a value: the flag the later word leaves.
// Returns the index after the words taken.
template <typename Set>
int auto_then_fixed(char *args[], int count, int i, Set set_fixed) {
    if (i < count && is_word(args[i], "auto")) {
        set_fixed(false);
        i++;
    }
    if (i < count && is_word(args[i], "fixed")) {
        set_fixed(true);
        i++;
    }
    return i;
}

// "rts" and "frag": one handler for two requests.
int set_threshold(int skfd, char *ifname, char *args[], int request) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    wrq.u.param.value = -1;
    wrq.u.param.fixed = 1;
    wrq.u.param.disabled = 0;
    if (is_word(args[0], "off")) {
        wrq.u.param.disabled = 1;
    } else if (is_word(args[0], "auto")) {
        wrq.u.param.fixed = 0;
    } else if (is_word(args[0], "fixed")) {
        int rc = send_get(skfd, ifname, request + 1, &wrq);
        if (rc < 0) {
            return rc;
        }
        wrq.u.param.fixed = 1;
    } else {
        int v;
        if (!read_int(args[0], &v)) {
            errarg = 0;
            return IWCMD_BAD_ARG;
        }
        wrq.u.param.value = v;
    }
    int rc = send_set(skfd, ifname, request, &wrq);
    return rc < 0 ? rc : 1;
}

void iw_broad_ether(struct sockaddr *sap) {
    sap->sa_family = ARPHRD_ETHER;
    memset(sap->sa_data, 0xFF, ETH_ALEN);
}

void iw_null_ether(struct sockaddr *sap) {
    sap->sa_family = ARPHRD_ETHER;
    memset(sap->sa_data, 0x00, ETH_ALEN);
}

} // namespace

// ---- Handlers --------------------------------------------------------------

int set_essid_info(int skfd, char *ifname, char *args[], int count) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    // Room for the longest escaped ESSID word accepted and a NUL.
    char essid[4 * IW_ESSID_MAX_SIZE + 1];
    memset(essid, 0, sizeof essid);
    size_t len = 0;
    int consumed = 1;

    if (is_word(args[0], "off") || is_word(args[0], "any")) {
        wrq.u.essid.flags = 0;
    } else if (is_word(args[0], "on")) {
        wrq.u.essid.pointer = essid;
        wrq.u.essid.length = IW_ESSID_MAX_SIZE + 2;
        wrq.u.essid.flags = 0;
        int rc = send_get(skfd, ifname, SIOCGIWESSID, &wrq);
        if (rc < 0) {
            return rc;
        }
        wrq.u.essid.flags = 1;
        // Keep the driver's length, never beyond what it was given.
        len = wrq.u.essid.length <= IW_ESSID_MAX_SIZE + 2 ? wrq.u.essid.length
                                                          : IW_ESSID_MAX_SIZE + 2;
    } else {
        // "-" or "--" lets a network be called "off", "any" or "on".
        int w = 0;
        if (strcmp(args[0], "-") == 0 || strcmp(args[0], "--") == 0) {
            if (count < 2) {
                return IWCMD_TOO_FEW_ARGS;
            }
            w = 1;
        }
        if (strlen(args[w]) > 4 * IW_ESSID_MAX_SIZE) {
            errmax = IW_ESSID_MAX_SIZE;
            return IWCMD_ARG_TOO_BIG;
        }
        int n = iw_essid_unescape(essid, args[w]);
        if (n > IW_ESSID_MAX_SIZE) {
            errmax = IW_ESSID_MAX_SIZE;
            return IWCMD_ARG_TOO_BIG;
        }
        len = n > 0 ? static_cast<size_t>(n) : 0;
        wrq.u.essid.flags = 1;
        consumed = w + 1;
        int index;
        if (consumed < count && read_index(args[consumed], &index) && index >= 1 &&
            index <= 254) {
            wrq.u.essid.flags = static_cast<__u16>(index);
            consumed++;
        }
    }

    wrq.u.essid.pointer = essid;
    wrq.u.essid.length = name_length(len);
    int rc = send_set(skfd, ifname, SIOCSIWESSID, &wrq);
    return rc < 0 ? rc : consumed;
}

int set_mode_info(int skfd, char *ifname, char *args[], int count) {
    (void)count;
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    unsigned int mode = IW_NUM_OPER_MODE;
    int v;
    if (read_int(args[0], &v)) {
        mode = static_cast<unsigned int>(v);
    } else {
        // The first mode whose name begins with the word's first 3 letters.
        for (unsigned int k = 0; k < IW_NUM_OPER_MODE; k++) {
            if (is_abbrev(args[0], iw_operation_mode[k], 3)) {
                mode = k;
                break;
            }
        }
    }
    if (mode >= IW_NUM_OPER_MODE) {
        errarg = 0;
        return IWCMD_BAD_ARG;
    }
    wrq.u.mode = mode;
    int rc = send_set(skfd, ifname, SIOCSIWMODE, &wrq);
    return rc < 0 ? rc : 1;
}

int set_freq_info(int skfd, char *ifname, char *args[], int count) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    int i = 1;
    if (is_word(args[0], "auto")) {
        wrq.u.freq.m = -1;
        wrq.u.freq.e = 0;
        wrq.u.freq.flags = IW_FREQ_AUTO;
    } else if (is_word(args[0], "fixed")) {
        int rc = send_get(skfd, ifname, SIOCGIWFREQ, &wrq);
        if (rc < 0) {
            return rc;
        }
        wrq.u.freq.flags = IW_FREQ_FIXED;
    } else {
        double freq;
        char unit;
        if (!read_number(args[0], &freq, &unit)) {
            errarg = 0;
            return IWCMD_BAD_ARG;
        }
        // A value below 10^9 goes out as mantissa with exponent 0, so a
        // channel number reaches the driver unchanged.
        iw_float2freq(scale_unit(freq, unit), &wrq.u.freq);
        wrq.u.freq.flags = IW_FREQ_FIXED;
        i = auto_then_fixed(args, count, i, [&wrq](bool fixed) {
            wrq.u.freq.flags = fixed ? IW_FREQ_FIXED : IW_FREQ_AUTO;
        });
    }
    int rc = send_set(skfd, ifname, SIOCSIWFREQ, &wrq);
    return rc < 0 ? rc : i;
}

int set_bitrate_info(int skfd, char *ifname, char *args[], int count) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    wrq.u.bitrate.flags = 0;
    int i = 1;
    if (is_word(args[0], "auto")) {
        wrq.u.bitrate.value = -1;
        wrq.u.bitrate.fixed = 0;
    } else if (is_word(args[0], "fixed")) {
        int rc = send_get(skfd, ifname, SIOCGIWRATE, &wrq);
        if (rc < 0) {
            return rc;
        }
        wrq.u.bitrate.fixed = 1;
    } else {
        double rate;
        char unit;
        __s32 value;
        if (!read_number(args[0], &rate, &unit) || !to_int32(scale_unit(rate, unit), &value)) {
            errarg = 0;
            return IWCMD_BAD_ARG;
        }
        wrq.u.bitrate.value = value;
        wrq.u.bitrate.fixed = 1;
        // Each qualifier once, in this order; others are left to the
        // dispatcher.
        if (i < count && is_word(args[i], "auto")) {
            wrq.u.bitrate.fixed = 0;
            i++;
        }
        if (i < count && is_word(args[i], "fixed")) {
            wrq.u.bitrate.fixed = 1;
            i++;
        }
        if (i < count && is_word(args[i], "unicast")) {
            wrq.u.bitrate.flags |= IW_BITRATE_UNICAST;
            i++;
        }
        if (i < count && is_word(args[i], "broadcast")) {
            wrq.u.bitrate.flags |= IW_BITRATE_BROADCAST;
            i++;
        }
    }
    int rc = send_set(skfd, ifname, SIOCSIWRATE, &wrq);
    return rc < 0 ? rc : i;
}

int set_enc_info(int skfd, char *ifname, char *args[], int count) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    unsigned char key[IW_ENCODING_TOKEN_MAX];
    memset(key, 0, sizeof key);
    int i = 0;

    if (is_word(args[0], "on")) {
        // Re-enable the current key: read it and send it back enabled.
        wrq.u.encoding.pointer = key;
        wrq.u.encoding.length = IW_ENCODING_TOKEN_MAX;
        wrq.u.encoding.flags = 0;
        int rc = send_get(skfd, ifname, SIOCGIWENCODE, &wrq);
        if (rc < 0) {
            return rc;
        }
        if (wrq.u.encoding.length > IW_ENCODING_TOKEN_MAX) {
            wrq.u.encoding.length = IW_ENCODING_TOKEN_MAX;
        }
        wrq.u.encoding.flags &= static_cast<__u16>(~IW_ENCODE_DISABLED);
        i = 1;
    } else {
        // Key, index, "off" and the modes in any order, until a pass over
        // the current word takes nothing.
        wrq.u.encoding.pointer = nullptr;
        wrq.u.encoding.length = 0;
        wrq.u.encoding.flags = 0;
        int before;
        do {
            before = i;
            if (i < count) {
                int n = iw_in_key_full(skfd, ifname, args[i], key, &wrq.u.encoding.flags);
                if (n > 0) {
                    wrq.u.encoding.pointer = key;
                    wrq.u.encoding.length = static_cast<__u16>(n);
                    i++;
                }
            }
            int index;
            if (i < count && read_index(args[i], &index) && index >= 1 && index <= 254) {
                wrq.u.encoding.flags = static_cast<__u16>(wrq.u.encoding.flags | index);
                i++;
            }
            if (i < count && is_word(args[i], "off")) {
                wrq.u.encoding.flags |= IW_ENCODE_DISABLED;
                i++;
            }
            if (i < count && is_word(args[i], "open")) {
                wrq.u.encoding.flags |= IW_ENCODE_OPEN;
                i++;
            }
            if (i < count && is_abbrev(args[i], "restricted", 5)) {
                wrq.u.encoding.flags |= IW_ENCODE_RESTRICTED;
                i++;
            }
            if (i < count && is_abbrev(args[i], "temporary", 4)) {
                wrq.u.encoding.flags |= IW_ENCODE_TEMP;
                i++;
            }
        } while (i != before);

        if (wrq.u.encoding.pointer == nullptr) {
            wrq.u.encoding.flags |= IW_ENCODE_NOKEY;
        }
        if (i == 0) {
            errarg = 0;
            return IWCMD_BAD_ARG;
        }
    }
    int rc = send_set(skfd, ifname, SIOCSIWENCODE, &wrq);
    return rc < 0 ? rc : i;
}

int set_power_info(int skfd, char *ifname, char *args[], int count) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    int i = 1;

    if (is_word(args[0], "off")) {
        wrq.u.power.disabled = 1;
    } else if (is_word(args[0], "on")) {
        wrq.u.power.flags = 0;
        int rc = send_get(skfd, ifname, SIOCGIWPOWER, &wrq);
        if (rc < 0) {
            return rc;
        }
        wrq.u.power.disabled = 0;
    } else {
        __u16 flags = 0;
        i = parse_modifiers(args, count, &flags, iwmod_power, kPowerMods);
        if (i < 0) {
            return i;
        }
        int first = i;
        wrq.u.power.disabled = 0;

        double v;
        char unit;
        if (read_number(args[i], &v, &unit)) {
            iwrange range;
            read_range(skfd, ifname, &range);
            int range_flags;
            switch (flags & IW_POWER_TYPE) {
            case IW_POWER_TIMEOUT:
                range_flags = range.pmt_flags;
                break;
            case IW_POWER_SAVING:
                range_flags = range.pms_flags;
                break;
            default:
                range_flags = range.pmp_flags;
                break;
            }
            __s32 value;
            if (!time_value(v, unit, range_flags, range.we_version_compiled, &flags, &value)) {
                errarg = i;
                return IWCMD_BAD_ARG;
            }
            wrq.u.power.value = value;
            if ((flags & IW_POWER_TYPE) == 0) {
                flags |= IW_POWER_PERIOD;
            }
            i++;
        }

        // The receive / send mode, any of the words that match.
        if (i < count) {
            const char *w = args[i];
            if (is_word(w, "all")) {
                flags |= IW_POWER_ALL_R;
            }
            if (is_abbrev(w, "unicast", 4)) {
                flags |= IW_POWER_UNICAST_R;
            }
            if (is_abbrev(w, "multicast", 5)) {
                flags |= IW_POWER_MULTICAST_R;
            }
            if (is_abbrev(w, "force", 5)) {
                flags |= IW_POWER_FORCE_S;
            }
            if (is_word(w, "repeat")) {
                flags |= IW_POWER_REPEATER;
            }
            if ((flags & IW_POWER_MODE) != 0) {
                i++;
            }
        }
        if (i == first) {
            errarg = first;
            return IWCMD_BAD_ARG;
        }
        wrq.u.power.flags = flags;
    }
    int rc = send_set(skfd, ifname, SIOCSIWPOWER, &wrq);
    return rc < 0 ? rc : i;
}

int set_nick_info(int skfd, char *ifname, char *args[], int count) {
    (void)count;
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    size_t len = strlen(args[0]);
    if (len > IW_ESSID_MAX_SIZE) {
        errmax = IW_ESSID_MAX_SIZE;
        return IWCMD_ARG_TOO_BIG;
    }
    wrq.u.essid.pointer = args[0];
    wrq.u.essid.length = name_length(len);
    int rc = send_set(skfd, ifname, SIOCSIWNICKN, &wrq);
    return rc < 0 ? rc : 1;
}

int set_nwid_info(int skfd, char *ifname, char *args[], int count) {
    (void)count;
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    if (is_word(args[0], "off") || is_word(args[0], "any")) {
        wrq.u.nwid.disabled = 1;
    } else if (is_word(args[0], "on")) {
        int rc = send_get(skfd, ifname, SIOCGIWNWID, &wrq);
        if (rc < 0) {
            return rc;
        }
        wrq.u.nwid.disabled = 0;
    } else {
        int v;
        if (!read_int(args[0], &v, 16)) {
            errarg = 0;
            return IWCMD_BAD_ARG;
        }
        wrq.u.nwid.value = v;
        wrq.u.nwid.disabled = 0;
    }
    wrq.u.nwid.fixed = 1;
    int rc = send_set(skfd, ifname, SIOCSIWNWID, &wrq);
    return rc < 0 ? rc : 1;
}

int set_apaddr_info(int skfd, char *ifname, char *args[], int count) {
    (void)count;
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    if (is_word(args[0], "auto") || is_word(args[0], "any")) {
        iw_broad_ether(&wrq.u.ap_addr);
    } else if (is_word(args[0], "off")) {
        iw_null_ether(&wrq.u.ap_addr);
    } else if (iw_in_addr(skfd, ifname, args[0], &wrq.u.ap_addr) < 0) {
        errarg = 0;
        return IWCMD_BAD_ARG;
    }
    int rc = send_set(skfd, ifname, SIOCSIWAP, &wrq);
    return rc < 0 ? rc : 1;
}

int set_txpower_info(int skfd, char *ifname, char *args[], int count) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    wrq.u.txpower.value = -1;
    wrq.u.txpower.fixed = 1;
    wrq.u.txpower.disabled = 0;
    wrq.u.txpower.flags = IW_TXPOW_DBM;
    int i = 1;

    if (is_word(args[0], "off")) {
        wrq.u.txpower.disabled = 1;
    } else if (is_word(args[0], "auto")) {
        wrq.u.txpower.fixed = 0;
    } else if (is_word(args[0], "on") || is_word(args[0], "fixed")) {
        bool fixed = is_word(args[0], "fixed");
        int rc = send_get(skfd, ifname, SIOCGIWTXPOW, &wrq);
        if (rc < 0) {
            return rc;
        }
        if (fixed) {
            wrq.u.txpower.fixed = 1;
        }
        wrq.u.txpower.disabled = 0;
    } else {
        iwrange range;
        read_range(skfd, ifname, &range);
        int power;
        if (!read_int(args[0], &power)) {
            errarg = 0;
            return IWCMD_BAD_ARG;
        }
        bool mwatt = strchr(args[0], 'm') != nullptr && strchr(args[0], 'd') == nullptr;
        if ((range.txpower_capa & IW_TXPOW_RELATIVE) != 0) {
            // Relative units have no milliwatts.
            if (mwatt) {
                errarg = 0;
                return IWCMD_BAD_ARG;
            }
            wrq.u.txpower.flags = IW_TXPOW_RELATIVE;
        } else if ((range.txpower_capa & IW_TXPOW_MWATT) != 0) {
            if (!mwatt) {
                // 10^(dBm/10) fits an int only up to 93 dBm.
                if (power > 93) {
                    errarg = 0;
                    return IWCMD_BAD_ARG;
                }
                power = iw_dbm2mwatt(power);
            }
            wrq.u.txpower.flags = IW_TXPOW_MWATT;
        } else {
            if (mwatt) {
                // Below 1 mW there is no dBm value to convert to.
                if (power < 1) {
                    errarg = 0;
                    return IWCMD_BAD_ARG;
                }
                power = iw_mwatt2dbm(power);
            }
            wrq.u.txpower.flags = IW_TXPOW_DBM;
        }
        wrq.u.txpower.value = power;
        i = auto_then_fixed(args, count, i, [&wrq](bool fixed) {
            wrq.u.txpower.fixed = fixed ? 1 : 0;
        });
    }
    int rc = send_set(skfd, ifname, SIOCSIWTXPOW, &wrq);
    return rc < 0 ? rc : i;
}

int set_sens_info(int skfd, char *ifname, char *args[], int count) {
    (void)count;
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    int v;
    if (!read_int(args[0], &v)) {
        errarg = 0;
        return IWCMD_BAD_ARG;
    }
    wrq.u.sens.value = v;
    int rc = send_set(skfd, ifname, SIOCSIWSENS, &wrq);
    return rc < 0 ? rc : 1;
}

int set_retry_info(int skfd, char *ifname, char *args[], int count) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    __u16 flags = 0;
    int i = parse_modifiers(args, count, &flags, iwmod_retry, kRetryMods);
    if (i < 0) {
        return i;
    }
    if ((flags & IW_RETRY_TYPE) == 0) {
        flags |= IW_RETRY_LIMIT;
    }
    wrq.u.retry.disabled = 0;

    double v;
    char unit;
    if (!read_number(args[i], &v, &unit)) {
        errarg = i;
        return IWCMD_BAD_ARG;
    }
    __s32 value;
    bool ok;
    if ((flags & IW_RETRY_LIFETIME) != 0) {
        iwrange range;
        read_range(skfd, ifname, &range);
        ok = time_value(v, unit, range.r_time_flags, range.we_version_compiled, &flags, &value);
    } else {
        ok = to_int32(v, &value);
    }
    if (!ok) {
        errarg = i;
        return IWCMD_BAD_ARG;
    }
    wrq.u.retry.value = value;
    wrq.u.retry.flags = flags;
    i++;
    int rc = send_set(skfd, ifname, SIOCSIWRETRY, &wrq);
    return rc < 0 ? rc : i;
}

int set_rts_info(int skfd, char *ifname, char *args[], int count) {
    (void)count;
    return set_threshold(skfd, ifname, args, SIOCSIWRTS);
}

int set_frag_info(int skfd, char *ifname, char *args[], int count) {
    (void)count;
    return set_threshold(skfd, ifname, args, SIOCSIWFRAG);
}

int set_modulation_info(int skfd, char *ifname, char *args[], int count) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    int i = 1;
    if (is_word(args[0], "auto")) {
        wrq.u.param.fixed = 0;
    } else if (is_word(args[0], "fixed")) {
        int rc = send_get(skfd, ifname, SIOCGIWMODUL, &wrq);
        if (rc < 0) {
            return rc;
        }
        wrq.u.param.fixed = 1;
    } else {
        // As many modulation names as follow, their masks combined.
        unsigned int mask = 0;
        i = 0;
        while (i < count) {
            int k = 0;
            while (k < IW_SIZE_MODUL_LIST && !is_word(args[i], iw_modul_list[k].cmd)) {
                k++;
            }
            if (k == IW_SIZE_MODUL_LIST) {
                break;
            }
            mask |= iw_modul_list[k].mask;
            i++;
        }
        if (i == 0) {
            errarg = 0;
            return IWCMD_BAD_ARG;
        }
        wrq.u.param.value = static_cast<__s32>(mask);
        i = auto_then_fixed(args, count, i, [&wrq](bool fixed) {
            wrq.u.param.fixed = fixed ? 1 : 0;
        });
    }
    int rc = send_set(skfd, ifname, SIOCSIWMODUL, &wrq);
    return rc < 0 ? rc : i;
}

int set_commit_info(int skfd, char *ifname, char *args[], int count) {
    (void)args;
    (void)count;
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    int rc = send_set(skfd, ifname, SIOCSIWCOMMIT, &wrq);
    return rc < 0 ? rc : 0;
}
