// SPDX-License-Identifier: GPL-2.0-or-later
// The wireless configuration command: information query, command
// dispatcher and display; and the interface-name parser of /proc/net/dev.
// The setting handlers live in iwconfig_set.cpp.
#include "wifi_api_internal.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>

char *iwconfig_get_ifname(char *name, int nsize, char *buf) {
    // Skip the leading white space (the POSIX locale's class, bytes taken
    // unsigned so that a high byte is never a negative index).
    while (*buf != '\0' && isspace(static_cast<unsigned char>(*buf))) {
        buf++;
    }
    // The last colon: an alias name (eth0:1) holds a colon of its own.
    char *colon = strrchr(buf, ':');
    if (colon == nullptr) {
        return nullptr;
    }
    long n = colon - buf;
    if (n >= nsize) {
        return nullptr;
    }
    memcpy(name, buf, static_cast<size_t>(n));
    name[n] = '\0';
    return colon;
}

// The details of a handler's failure, read by the error report below.
int errarg;
int errmax;

// ---- Wireless information query -------------------------------------------

namespace {

// The masked basic query. libiw has a three-argument routine of the same
// name (no mask); this four-argument one is the command unit's own and stays
// private to this file, so the two never meet outside overload resolution.
// 0 when the protocol name could be read, -1 when it could not.
int iw_get_basic_config(int skfd, const char *ifname, wireless_config *info,
                        unsigned int accessMask) {
    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);
    memset(info, 0, sizeof *info);

    if (iw_get_ext(skfd, ifname, SIOCGIWNAME, &wrq) < 0) {
        return -1;
    }
    memcpy(info->name, wrq.u.name, IFNAMSIZ);
    info->name[IFNAMSIZ] = '\0';

    if ((accessMask & IWGET_FREQ) != 0 && iw_get_ext(skfd, ifname, SIOCGIWFREQ, &wrq) >= 0) {
        info->has_freq = 1;
        info->freq = iw_freq2float(&wrq.u.freq);
        info->freq_flags = wrq.u.freq.flags;
    }
    if ((accessMask & IWGET_ESSID) != 0) {
        wrq.u.essid.pointer = info->essid;
        wrq.u.essid.length = IW_ESSID_MAX_SIZE + 2;
        wrq.u.essid.flags = 0;
        if (iw_get_ext(skfd, ifname, SIOCGIWESSID, &wrq) >= 0) {
            info->has_essid = 1;
            info->essid_on = wrq.u.essid.flags;
            info->essid_len = wrq.u.essid.length;
        }
    }
    if ((accessMask & IWGET_MODE) != 0 && iw_get_ext(skfd, ifname, SIOCGIWMODE, &wrq) >= 0) {
        info->has_mode = 1;
        // Unknown modes map to the table's last entry, "Unknown/bug".
        info->mode = wrq.u.mode < IW_NUM_OPER_MODE ? static_cast<int>(wrq.u.mode)
                                                   : IW_NUM_OPER_MODE;
    }
    return 0;
}

// Copies an interface name into a request's name field: at most IFNAMSIZ
// bytes, the rest zero (the kernel terminates a full-length name itself).
void set_ifr_name(char (&dst)[IFNAMSIZ], const char *ifname) {
    memset(dst, 0, sizeof dst);
    memcpy(dst, ifname, strnlen(ifname, IFNAMSIZ));
}

} // namespace

int iwconfig_get_info(int skfd, char *ifname, struct wireless_info *info,
                      unsigned int accessMask) {
    memset(info, 0, sizeof *info);

    if (iw_get_basic_config(skfd, ifname, &info->b, accessMask) < 0) {
        // No wireless extensions: tell a missing interface from a wired one.
        struct ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        set_ifr_name(ifr.ifr_name, ifname);
        memset(info, 0, sizeof *info);
        if (ioctl(skfd, SIOCGIFFLAGS, &ifr) < 0) {
            return -ENODEV;
        }
        return -EOPNOTSUPP;
    }

    if (iw_get_range_info(skfd, ifname, &info->range) >= 0) {
        info->has_range = 1;
    }

    struct iwreq wrq;
    memset(&wrq, 0, sizeof wrq);

    if ((accessMask & IWGET_AP_ADDR) != 0 && iw_get_ext(skfd, ifname, SIOCGIWAP, &wrq) >= 0) {
        info->has_ap_addr = 1;
        memcpy(&info->ap_addr, &wrq.u.ap_addr, sizeof info->ap_addr);
    }
    if ((accessMask & IWGET_BITRATE) != 0 && iw_get_ext(skfd, ifname, SIOCGIWRATE, &wrq) >= 0) {
        info->has_bitrate = 1;
        memcpy(&info->bitrate, &wrq.u.bitrate, sizeof info->bitrate);
    }
    if ((accessMask & IWGET_POWER) != 0) {
        wrq.u.power.flags = 0;
        if (iw_get_ext(skfd, ifname, SIOCGIWPOWER, &wrq) >= 0) {
            info->has_power = 1;
            memcpy(&info->power, &wrq.u.power, sizeof info->power);
        }
    }
    if ((accessMask & IWGET_STATS) != 0 &&
        iw_get_stats(skfd, ifname, &info->stats, &info->range, info->has_range) >= 0) {
        info->has_stats = 1;
    }
    // Drivers before Wireless Extension 10 have no transmit power request.
    if ((accessMask & IWGET_TXPOWER) != 0 && info->has_range != 0 &&
        info->range.we_version_compiled > 9 &&
        iw_get_ext(skfd, ifname, SIOCGIWTXPOW, &wrq) >= 0) {
        info->has_txpower = 1;
        memcpy(&info->txpower, &wrq.u.txpower, sizeof info->txpower);
    }
    if ((accessMask & IWGET_RTS) != 0 && iw_get_ext(skfd, ifname, SIOCGIWRTS, &wrq) >= 0) {
        info->has_rts = 1;
        memcpy(&info->rts, &wrq.u.rts, sizeof info->rts);
    }
    if ((accessMask & IWGET_FRAG) != 0 && iw_get_ext(skfd, ifname, SIOCGIWFRAG, &wrq) >= 0) {
        info->has_frag = 1;
        memcpy(&info->frag, &wrq.u.frag, sizeof info->frag);
    }
    return 0;
}

// ---- Information display ---------------------------------------------------

namespace {

constexpr int kTextBuf = 256;

// Starts a new line inside the block: the following lines are indented.
void new_line(int &tokens) {
    log_fputs(WIFI_LOG_INFO, "\n          ", stdout);
    tokens = 0;
}

void display_info(struct wireless_info *info, char *ifname) {
    char buffer[kTextBuf];
    int tokens = 3;

    log_printf(WIFI_LOG_INFO, stdout, "%-8.16s  %s  ", ifname, info->b.name);

    if (info->b.has_essid != 0) {
        if (info->b.essid_on != 0) {
            // The length is the driver's; never read past the record's
            // field. The real kernel counts the terminating NUL of the ESSID
            // in the length: one trailing NUL inside the length is not part
            // of the name and is not shown (any other byte is escaped).
            int len = info->b.essid_len;
            if (len < 0) {
                len = 0;
            }
            if (len > static_cast<int>(sizeof info->b.essid)) {
                len = static_cast<int>(sizeof info->b.essid);
            }
            if (len > 0 && info->b.essid[len - 1] == '\0') {
                len--;
            }
            char essid[4 * sizeof info->b.essid + 1];
            iw_essid_escape(essid, info->b.essid, len);
            if ((info->b.essid_on & 0xFE) != 0) {
                log_printf(WIFI_LOG_INFO, stdout, "ESSID:\"%s\" [%d]  ", essid, info->b.essid_on & 0xFF);
            } else {
                log_printf(WIFI_LOG_INFO, stdout, "ESSID:\"%s\"  ", essid);
            }
        } else {
            log_fputs(WIFI_LOG_INFO, "ESSID:off/any  ", stdout);
        }
        new_line(tokens);
    }

    if (info->b.has_mode != 0) {
        log_printf(WIFI_LOG_INFO, stdout, "Mode:%s  ", iw_operation_mode[info->b.mode]);
        tokens += 3;
    }

    if (info->b.has_freq != 0) {
        double freq = info->b.freq;
        // A channel number: shown as its frequency when the range lists it.
        if (info->has_range != 0 && freq < 1000.0) {
            iw_channel_to_freq(static_cast<int>(freq), &freq, &info->range);
        }
        iw_print_freq(buffer, kTextBuf, freq, -1, info->b.freq_flags);
        log_printf(WIFI_LOG_INFO, stdout, "%s  ", buffer);
        tokens += 4;
    }

    if (info->has_ap_addr != 0) {
        if (tokens > 8) {
            new_line(tokens);
        }
        tokens += 6;
        if (info->b.has_mode != 0 && info->b.mode == IW_MODE_ADHOC) {
            log_fputs(WIFI_LOG_INFO, "Cell:", stdout);
        } else {
            log_fputs(WIFI_LOG_INFO, "Access Point:", stdout);
        }
        log_printf(WIFI_LOG_INFO, stdout, " %s   ", iw_sawap_ntop(&info->ap_addr, buffer));
    }

    if (info->has_bitrate != 0) {
        if (tokens > 11) {
            new_line(tokens);
        }
        tokens += 3;
        iw_print_bitrate(buffer, kTextBuf, info->bitrate.value);
        log_printf(WIFI_LOG_INFO, stdout, "Bit Rate%c%s   ", info->bitrate.fixed != 0 ? '=' : ':', buffer);
    }

    if (info->has_txpower != 0) {
        if (tokens > 11) {
            new_line(tokens);
        }
        tokens += 3;
        iw_print_txpower(buffer, kTextBuf, &info->txpower);
        log_printf(WIFI_LOG_INFO, stdout, "Tx-Power%c%s   ", info->txpower.fixed != 0 ? '=' : ':', buffer);
    }

    new_line(tokens);

    if (info->has_rts != 0) {
        if (info->rts.disabled != 0) {
            log_fputs(WIFI_LOG_INFO, "RTS thr:off   ", stdout);
        } else {
            log_printf(WIFI_LOG_INFO, stdout, "RTS thr%c%d B   ", info->rts.fixed != 0 ? '=' : ':', info->rts.value);
        }
        tokens += 3;
    }

    if (info->has_frag != 0) {
        if (tokens > 10) {
            new_line(tokens);
        }
        tokens += 4;
        if (info->frag.disabled != 0) {
            log_fputs(WIFI_LOG_INFO, "Fragment thr:off", stdout);
        } else {
            log_printf(WIFI_LOG_INFO, stdout, "Fragment thr%c%d B   ", info->frag.fixed != 0 ? '=' : ':', info->frag.value);
        }
    }

    if (tokens > 0) {
        new_line(tokens);
    }

    if (info->has_power != 0) {
        log_fputs(WIFI_LOG_INFO, "Power Management", stdout);
        if (info->power.disabled != 0) {
            log_fputs(WIFI_LOG_INFO, ":off", stdout);
        } else {
            if ((info->power.flags & IW_POWER_TYPE) != 0) {
                iw_print_pm_value(buffer, kTextBuf, info->power.value, info->power.flags,
                                  info->range.we_version_compiled);
                log_printf(WIFI_LOG_INFO, stdout, "%s  ", buffer);
            }
            iw_print_pm_mode(buffer, kTextBuf, info->power.flags);
            log_printf(WIFI_LOG_INFO, stdout, "%s", buffer);
            if (info->power.flags == 0) {
                log_fputs(WIFI_LOG_INFO, ":on", stdout);
            }
        }
        new_line(tokens);
    }

    if (info->has_stats != 0) {
        iw_print_stats(buffer, kTextBuf, &info->stats.qual, &info->range, info->has_range);
        log_printf(WIFI_LOG_INFO, stdout, "Link %s\n", buffer);
        if (info->range.we_version_compiled > 11) {
            log_printf(WIFI_LOG_ERROR, stdout, "          Rx invalid nwid:%d  Rx invalid crypt:%d  Rx invalid frag:%d\n"
                   "          Tx excessive retries:%d  Invalid misc:%d   Missed beacon:%d\n",
                   info->stats.discard.nwid, info->stats.discard.code,
                   info->stats.discard.fragment, info->stats.discard.retries,
                   info->stats.discard.misc, info->stats.miss.beacon);
        } else {
            log_printf(WIFI_LOG_ERROR, stdout, "          Rx invalid nwid:%d  invalid crypt:%d  invalid misc:%d\n",
                   info->stats.discard.nwid, info->stats.discard.code,
                   info->stats.discard.misc);
        }
    }

    log_text(WIFI_LOG_INFO, stdout, "\n", 1);
}

// Reads and prints the state of one interface (an iw_enum_handler, so that
// iw_enum_devices can visit every interface); args and count are not used.
// The query's result: 0, -19 or -95.
int print_info(int skfd, char *ifname, char *args[], int count) {
    (void)args;
    (void)count;
    struct wireless_info info;
    int rc = iwconfig_get_info(skfd, ifname, &info, IWGET_ALL);
    if (rc == -EOPNOTSUPP) {
        log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  no wireless extensions.\n\n", ifname);
    } else if (rc != 0) {
        log_printf(WIFI_LOG_ERROR, stderr, "%-8.16s  %s\n\n", ifname, strerror(-rc));
    } else {
        display_info(&info, ifname);
    }
    return rc;
}

// ---- Command dispatcher ----------------------------------------------------

struct iwconfig_entry {
    const char *cmd;       // command word
    iw_enum_handler fn;    // handler
    int min_count;         // fewest argument words after the command word
    int request;           // setting request, shown in error messages
    const char *name;      // description shown in error messages
    const char *argsname;  // argument synopsis of the usage text
};
using iwconfig_cmd = iwconfig_entry;

constexpr iwconfig_cmd iwconfig_cmds[] = {
    {"essid", set_essid_info, 1, SIOCSIWESSID, "Set ESSID", "{NNN|any|on|off}"},
    {"mode", set_mode_info, 1, SIOCSIWMODE, "Set Mode", "{managed|ad-hoc|master|...}"},
    {"freq", set_freq_info, 1, SIOCSIWFREQ, "Set Frequency", "N.NNN[k|M|G]"},
    {"channel", set_freq_info, 1, SIOCSIWFREQ, "Set Frequency", "N"},
    {"bit", set_bitrate_info, 1, SIOCSIWRATE, "Set Bit Rate", "{N[k|M|G]|auto|fixed}"},
    {"rate", set_bitrate_info, 1, SIOCSIWRATE, "Set Bit Rate", "{N[k|M|G]|auto|fixed}"},
    {"enc", set_enc_info, 1, SIOCSIWENCODE, "Set Encode", "{NNNN-NNNN|off}"},
    {"key", set_enc_info, 1, SIOCSIWENCODE, "Set Encode", "{NNNN-NNNN|off}"},
    {"power", set_power_info, 1, SIOCSIWPOWER, "Set Power Management",
     "{period N|timeout N|saving N|off}"},
    {"nickname", set_nick_info, 1, SIOCSIWNICKN, "Set Nickname", "NNN"},
    {"nwid", set_nwid_info, 1, SIOCSIWNWID, "Set NWID", "{NN|on|off}"},
    {"ap", set_apaddr_info, 1, SIOCSIWAP, "Set AP Address", "{N|off|auto}"},
    {"txpower", set_txpower_info, 1, SIOCSIWTXPOW, "Set Tx Power", "{NmW|NdBm|off|auto}"},
    {"sens", set_sens_info, 1, SIOCSIWSENS, "Set Sensitivity", "N"},
    {"retry", set_retry_info, 1, SIOCSIWRETRY, "Set Retry Limit", "{limit N|lifetime N}"},
    {"rts", set_rts_info, 1, SIOCSIWRTS, "Set RTS Threshold", "{N|auto|fixed|off}"},
    {"frag", set_frag_info, 1, SIOCSIWFRAG, "Set Fragmentation Threshold",
     "{N|auto|fixed|off}"},
    {"modulation", set_modulation_info, 1, SIOCSIWMODUL, "Set Modulation",
     "{11g|11a|CCK|OFDMg|...}"},
    {"commit", set_commit_info, 0, SIOCSIWCOMMIT, "Commit changes", ""},
    {nullptr, nullptr, 0, 0, nullptr, nullptr},
};
static_assert(sizeof iwconfig_cmds / sizeof iwconfig_cmds[0] == 20,
              "19 commands and the end row");

void iw_usage() {
    log_fputs(WIFI_LOG_ERROR, "Usage: iwconfig [interface]\n", stderr);
    for (const iwconfig_cmd *c = iwconfig_cmds; c->cmd != nullptr; c++) {
        log_printf(WIFI_LOG_ERROR, stderr, "                interface %s %s\n", c->cmd, c->argsname);
    }
    log_fputs(WIFI_LOG_ERROR, "       Check man pages for more details.\n", stderr);
}

// The row of a command word: an exact word (any case) wins; otherwise the
// word is a prefix of one command or of aliases sharing one handler. Null,
// after printing why, for an unknown or ambiguous word.
const iwconfig_cmd *find_command(const char *cmd) {
    size_t len = strlen(cmd);
    const iwconfig_cmd *found = nullptr;
    bool ambiguous = false;
    for (const iwconfig_cmd *c = iwconfig_cmds; c->cmd != nullptr; c++) {
        if (strncasecmp(c->cmd, cmd, len) != 0) {
            continue;
        }
        if (c->cmd[len] == '\0') {
            return c;
        }
        if (found == nullptr) {
            found = c;
        } else if (found->fn != c->fn) {
            ambiguous = true;
        }
    }
    if (found == nullptr) {
        log_printf(WIFI_LOG_ERROR, stderr, "iwconfig: unknown command \"%s\"\n", cmd);
        return nullptr;
    }
    if (ambiguous) {
        log_printf(WIFI_LOG_ERROR, stderr, "iwconfig: command \"%s\" is ambiguous\n", cmd);
        return nullptr;
    }
    return found;
}

// The header and the code's line for a handler's negative result; err is
// the errno saved right after the handler returned.
void report_error(const iwconfig_cmd *iwcmd, int ret, char **args, int count, char *ifname,
                  int err) {
    int request = iwcmd->request + (ret == IWCMD_GET_FAILED ? 1 : 0);
    log_printf(WIFI_LOG_ERROR, stderr, "Error for wireless request \"%s\" (%X) :\n", iwcmd->name,
            static_cast<unsigned int>(request));
    switch (ret) {
    case IWCMD_TOO_FEW_ARGS:
        log_fputs(WIFI_LOG_ERROR, "    too few arguments.\n", stderr);
        break;
    case IWCMD_BAD_ARG:
    case IWCMD_ARG_CONFLICT: {
        int i = errarg;
        if (i >= count) {
            i = count - 1;
        }
        if (i < 0) {
            i = 0;
        }
        const char *word = count > 0 ? args[i] : "";
        if (ret == IWCMD_BAD_ARG) {
            log_printf(WIFI_LOG_ERROR, stderr, "    invalid argument \"%s\".\n", word);
        } else {
            log_printf(WIFI_LOG_ERROR, stderr, "    conflicting argument \"%s\".\n", word);
        }
        break;
    }
    case IWCMD_ARG_TOO_BIG:
        log_printf(WIFI_LOG_ERROR, stderr, "    argument too big (max %d)\n", errmax);
        break;
    case IWCMD_SET_FAILED:
        log_printf(WIFI_LOG_ERROR, stderr, "    SET failed on device %-1.16s ; %s.\n", ifname, strerror(err));
        break;
    case IWCMD_GET_FAILED:
        log_printf(WIFI_LOG_ERROR, stderr, "    GET failed on device %-1.16s ; %s.\n", ifname, strerror(err));
        break;
    default:
        break;
    }
}

// Runs the commands in args[0..count-1] on ifname. 0 when all ran, -1 for
// an unknown or ambiguous command word, else the first negative code; the
// commands before a failing one stay applied.
int set_info(int skfd, char **args, int count, char *ifname) {
    while (count > 0) {
        const iwconfig_cmd *iwcmd = find_command(args[0]);
        if (iwcmd == nullptr) {
            return -1;
        }
        args++;
        count--;

        int ret;
        int err = 0;
        if (count < iwcmd->min_count) {
            ret = IWCMD_TOO_FEW_ARGS;
        } else {
            errno = 0;
            ret = iwcmd->fn(skfd, ifname, args, count);
            err = errno;
        }
        if (ret < 0) {
            report_error(iwcmd, ret, args, count, ifname, err);
            return ret;
        }
        if (ret >= count) {
            break;
        }
        args += ret;
        count -= ret;
    }
    return 0;
}

} // namespace

int iwconfig_main(int argc, char **argv) {
    if (argc < 1 || argv == nullptr) {
        return -1;
    }
    argv[argc] = nullptr;

    UniqueFd skfd(iw_sockets_open());
    if (!skfd.ok()) {
        return -1;
    }

    int rc;
    if (argc == 1) {
        iw_enum_devices(skfd.get(), print_info, nullptr, 0);
        rc = 0;
    } else if (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0) {
        iw_usage();
        rc = 0;
    } else if (strcmp(argv[1], "-v") == 0 || strcmp(argv[1], "--version") == 0) {
        rc = iw_print_version_info("iwconfig");
    } else {
        // "--" lets an interface name that looks like an option follow.
        if (argc > 2 && strcmp(argv[1], "--") == 0) {
            argv++;
            argc--;
        }
        if (argc == 2) {
            rc = print_info(skfd.get(), argv[1], nullptr, 0);
        } else {
            rc = set_info(skfd.get(), argv + 2, argc - 2, argv[1]);
        }
    }
    return rc;
}
