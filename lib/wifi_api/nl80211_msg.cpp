// SPDX-License-Identifier: GPL-2.0-or-later
// Taking nl80211 messages apart (nl80211_msg.h). libnl's attribute parser
// does the bounds: every attribute is checked against the message and, with
// the policies below, against the size of its kind before it is read.
#include "nl80211_msg.h"

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <errno.h>
#include <string.h>

namespace {

// The generic netlink header of the message at msg, when the message is
// whole, belongs to family and carries attributes; null otherwise.
genlmsghdr *genl_header(const void *msg, size_t len, int family) {
    // nlmsg_ok takes the length as an int, so a larger size_t would change value in the cast
    // below.
    if (msg == nullptr || len > static_cast<size_t>(INT32_MAX)) {
        return nullptr;
    }
    auto *nlh = static_cast<nlmsghdr *>(const_cast<void *>(msg));
    // The order matters: nlmsg_ok proves that the header and the length it claims fit in len, and
    // the type is read after that.
    if (!nlmsg_ok(nlh, static_cast<int>(len)) || nlh->nlmsg_type != family ||
        !genlmsg_valid_hdr(nlh, 0)) {
        return nullptr;
    }
    return static_cast<genlmsghdr *>(nlmsg_data(nlh));
}

// tb needs max + 1 entries, as attribute numbers index it directly. nla_parse clears it first, so
// an absent attribute reads as null; numbers above max are skipped.
bool parse_attrs(genlmsghdr *g, nlattr **tb, int max, nla_policy *policy) {
    return nla_parse(tb, max, genlmsg_attrdata(g, 0), genlmsg_attrlen(g, 0), policy) == 0;
}

// The top-level attributes the library reads, with the size of their kind.
nla_policy *top_policy() {
    // Static storage starts zeroed, so an attribute without an entry here is NLA_UNSPEC with no
    // minimum length. Reading a further attribute by a fixed size needs an entry first.
    static nla_policy p[NL80211_ATTR_MAX + 1];
    static bool ready = false;
    if (!ready) {
        p[NL80211_ATTR_IFINDEX].type = NLA_U32;
        p[NL80211_ATTR_IFNAME].type = NLA_STRING;
        p[NL80211_ATTR_IFTYPE].type = NLA_U32;
        p[NL80211_ATTR_BSS].type = NLA_NESTED;
        p[NL80211_ATTR_STA_INFO].type = NLA_NESTED;
        p[NL80211_ATTR_MLO_SUPPORT].type = NLA_FLAG;
        ready = true;
    }
    return p;
}

} // namespace

bool nl80211_parse_iface(const void *msg, size_t len, int family, NlIface *out) {
    genlmsghdr *g = genl_header(msg, len, family);
    if (g == nullptr || g->cmd != NL80211_CMD_NEW_INTERFACE) {
        return false;
    }
    nlattr *tb[NL80211_ATTR_MAX + 1];
    // The index is the one required attribute. Both failures return before the first write to out,
    // so a refused message leaves the record untouched.
    if (!parse_attrs(g, tb, NL80211_ATTR_MAX, top_policy()) || tb[NL80211_ATTR_IFINDEX] == nullptr) {
        return false;
    }
    out->ifindex = nla_get_u32(tb[NL80211_ATTR_IFINDEX]);
    if (tb[NL80211_ATTR_IFNAME] != nullptr) {
        // The policy checked the terminating NUL inside the attribute.
        snprintf(out->name, sizeof out->name, "%s", static_cast<const char *>(nla_data(tb[NL80211_ATTR_IFNAME])));
    }
    // Type 0 is a valid value, so has_type tells a reported 0 from an absent attribute.
    if (tb[NL80211_ATTR_IFTYPE] != nullptr) {
        out->has_type = true;
        out->iftype = nla_get_u32(tb[NL80211_ATTR_IFTYPE]);
    }
    return true;
}

bool nl80211_parse_bss(const void *msg, size_t len, int family, NlBss *out) {
    genlmsghdr *g = genl_header(msg, len, family);
    if (g == nullptr || g->cmd != NL80211_CMD_NEW_SCAN_RESULTS) {
        return false;
    }
    nlattr *tb[NL80211_ATTR_MAX + 1];
    // The kernel's scan-finished notification uses this same command but carries no BSS, so it
    // ends here with false.
    if (!parse_attrs(g, tb, NL80211_ATTR_MAX, top_policy()) || tb[NL80211_ATTR_BSS] == nullptr) {
        return false;
    }
    static nla_policy bp[NL80211_BSS_MAX + 1];
    bp[NL80211_BSS_BSSID].type = NLA_UNSPEC;
    // NLA_UNSPEC has no size of its own; this minimum is what keeps the 6-byte memcpy below inside
    // the attribute.
    bp[NL80211_BSS_BSSID].minlen = 6;
    bp[NL80211_BSS_FREQUENCY].type = NLA_U32;
    bp[NL80211_BSS_CAPABILITY].type = NLA_U16;
    bp[NL80211_BSS_SIGNAL_MBM].type = NLA_U32;
    bp[NL80211_BSS_STATUS].type = NLA_U32;
    bp[NL80211_BSS_SEEN_MS_AGO].type = NLA_U32;
    nlattr *bss[NL80211_BSS_MAX + 1];
    // The nested attributes get their own table and policy, since their numbers start afresh
    // inside the BSS. Nothing is written to out until this has passed.
    if (nla_parse_nested(bss, NL80211_BSS_MAX, tb[NL80211_ATTR_BSS], bp) != 0 ||
        bss[NL80211_BSS_BSSID] == nullptr) {
        return false;
    }
    if (tb[NL80211_ATTR_IFINDEX] != nullptr) {
        out->ifindex = nla_get_u32(tb[NL80211_ATTR_IFINDEX]);
    }
    out->has_bssid = true;
    memcpy(out->bssid, nla_data(bss[NL80211_BSS_BSSID]), 6);
    if (bss[NL80211_BSS_FREQUENCY] != nullptr) {
        out->freq_mhz = nla_get_u32(bss[NL80211_BSS_FREQUENCY]);
    }
    if (bss[NL80211_BSS_SIGNAL_MBM] != nullptr) {
        out->has_signal = true;
        // The attribute is signed but is read through the unsigned getter; the cast restores the
        // sign. For example 4294960796 becomes -6500, which is -65 dBm.
        out->signal_mbm = static_cast<int32_t>(nla_get_u32(bss[NL80211_BSS_SIGNAL_MBM]));
    }
    if (bss[NL80211_BSS_CAPABILITY] != nullptr) {
        out->capability = nla_get_u16(bss[NL80211_BSS_CAPABILITY]);
    }
    if (bss[NL80211_BSS_INFORMATION_ELEMENTS] != nullptr) {
        // No copy is made: the pointer holds as long as the caller keeps the message buffer
        // unchanged. The policy sets no minimum here, so ies_len may be 0.
        out->ies = static_cast<const unsigned char *>(nla_data(bss[NL80211_BSS_INFORMATION_ELEMENTS]));
        out->ies_len = static_cast<size_t>(nla_len(bss[NL80211_BSS_INFORMATION_ELEMENTS]));
    }
    if (bss[NL80211_BSS_SEEN_MS_AGO] != nullptr) {
        out->has_seen_ms_ago = true;
        out->seen_ms_ago = nla_get_u32(bss[NL80211_BSS_SEEN_MS_AGO]);
    }
    // Status 0 is a real state (authenticated), so has_status is needed to tell it from no status
    // at all.
    if (bss[NL80211_BSS_STATUS] != nullptr) {
        out->has_status = true;
        out->status = nla_get_u32(bss[NL80211_BSS_STATUS]);
    }
    return true;
}

bool nl80211_parse_station(const void *msg, size_t len, int family, NlStation *out) {
    genlmsghdr *g = genl_header(msg, len, family);
    if (g == nullptr || g->cmd != NL80211_CMD_NEW_STATION) {
        return false;
    }
    nlattr *tb[NL80211_ATTR_MAX + 1];
    if (!parse_attrs(g, tb, NL80211_ATTR_MAX, top_policy()) || tb[NL80211_ATTR_STA_INFO] == nullptr) {
        return false;
    }
    static nla_policy sp[NL80211_STA_INFO_MAX + 1];
    sp[NL80211_STA_INFO_SIGNAL].type = NLA_U8;
    nlattr *sta[NL80211_STA_INFO_MAX + 1];
    if (nla_parse_nested(sta, NL80211_STA_INFO_MAX, tb[NL80211_ATTR_STA_INFO], sp) != 0) {
        return false;
    }
    // A station without a signal still counts as parsed: the result is true and has_signal keeps
    // the caller's value.
    if (sta[NL80211_STA_INFO_SIGNAL] != nullptr) {
        out->has_signal = true;
        // The byte holds a signed dBm value: 200 read as int8_t gives -56. Without the cast it
        // would come out as a positive number.
        out->signal_dbm = static_cast<int8_t>(nla_get_u8(sta[NL80211_STA_INFO_SIGNAL]));
    }
    return true;
}

bool nl80211_parse_wiphy(const void *msg, size_t len, int family, NlWiphy *out) {
    genlmsghdr *g = genl_header(msg, len, family);
    if (g == nullptr || g->cmd != NL80211_CMD_NEW_WIPHY) {
        return false;
    }
    nlattr *tb[NL80211_ATTR_MAX + 1];
    if (!parse_attrs(g, tb, NL80211_ATTR_MAX, top_policy())) {
        return false;
    }
    // A flag has no payload; its presence is the value. mlo is not reset when it is absent, so one
    // record can be passed through every part of a split dump.
    if (tb[NL80211_ATTR_MLO_SUPPORT] != nullptr) {
        out->mlo = true;
    }
    return true;
}

NlScanEvent nl80211_parse_scan_event(const void *msg, size_t len, int family, uint32_t *ifindex) {
    *ifindex = 0;
    genlmsghdr *g = genl_header(msg, len, family);
    if (g == nullptr) {
        return NlScanEvent::Other;
    }
    NlScanEvent kind;
    switch (g->cmd) {
    case NL80211_CMD_TRIGGER_SCAN:
        kind = NlScanEvent::Started;
        break;
    case NL80211_CMD_NEW_SCAN_RESULTS:
        kind = NlScanEvent::Done;
        break;
    case NL80211_CMD_SCAN_ABORTED:
        kind = NlScanEvent::Aborted;
        break;
    default:
        return NlScanEvent::Other;
    }
    nlattr *tb[NL80211_ATTR_MAX + 1];
    // A known command with damaged attributes is reported as Other, not as its event, and *ifindex
    // stays 0.
    if (!parse_attrs(g, tb, NL80211_ATTR_MAX, top_policy())) {
        return NlScanEvent::Other;
    }
    if (tb[NL80211_ATTR_IFINDEX] != nullptr) {
        *ifindex = nla_get_u32(tb[NL80211_ATTR_IFINDEX]);
    }
    return kind;
}

NlReply nl80211_reply_kind(const void *msg, size_t len, int *error, bool *interrupted) {
    *error = 0;
    if (msg == nullptr || len > static_cast<size_t>(INT32_MAX)) {
        *error = -EIO;
        return NlReply::Error;
    }
    auto *nlh = static_cast<nlmsghdr *>(const_cast<void *>(msg));
    if (!nlmsg_ok(nlh, static_cast<int>(len))) {
        *error = -EIO;
        return NlReply::Error;
    }
    // Tested before the type, so the mark is noted on data, end and error messages alike.
    if ((nlh->nlmsg_flags & NLM_F_DUMP_INTR) != 0) {
        *interrupted = true;
    }
    // nlmsg_ok has ensured that nlmsg_len covers the 16-byte header, so this cannot wrap below
    // zero. A length of 20 leaves 4 bytes, just enough for the int after NLMSG_DONE.
    const size_t payload = nlh->nlmsg_len - NLMSG_HDRLEN;
    int code = 0;
    switch (nlh->nlmsg_type) {
    case NLMSG_DONE:
        // Since Linux 4.x the end of a dump carries the dump's own result
        // (an int, 0 when it went well); older kernels send no payload.
        if (payload >= sizeof code) {
            memcpy(&code, nlmsg_data(nlh), sizeof code);
        }
        if (code < 0) {
            *error = code;
            return NlReply::Error;
        }
        return NlReply::Done;
    case NLMSG_ERROR:
        // An nlmsgerr is the int code followed by the header of the refused request, 20 bytes
        // together; anything shorter is a cut message.
        if (payload < sizeof(nlmsgerr)) {
            *error = -EIO;
            return NlReply::Error;
        }
        memcpy(&code, nlmsg_data(nlh), sizeof code); // nlmsgerr.error comes first
        if (code == 0) {
            return NlReply::Done; // the acknowledgement
        }
        *error = code < 0 ? code : -EIO;
        return NlReply::Error;
    // The family is not checked here; the parsers above do that when they are given the message.
    default:
        return NlReply::Data;
    }
}

int nl80211_freq_to_channel(uint32_t mhz) {
    // Channel 14 lies off the 5 MHz grid of the others: 2484 - 2407 = 77 is no multiple of 5.
    if (mhz == 2484) {
        return 14;
    }
    // mhz is unsigned, so the lower bound must come before the subtraction. 2412 gives 1, 2437
    // gives 6 and 2472 gives 13.
    if (mhz >= 2412 && mhz <= 2472 && (mhz - 2407) % 5 == 0) {
        return static_cast<int>((mhz - 2407) / 5);
    }
    // The 6 GHz band: 5955 gives 1 and 7115 gives 233. Numbers repeat between bands, so a channel
    // alone does not identify a frequency.
    if (mhz >= 5955 && mhz <= 7115 && (mhz - 5950) % 5 == 0) {
        return static_cast<int>((mhz - 5950) / 5);
    }
    // This one lies below the 5950 base, so the formula above cannot produce it.
    if (mhz == 5935) {
        return 2; // 6 GHz channel 2
    }
    // Each 5 MHz step is accepted, whether or not a channel is in use there: 5180 gives 36, 5185
    // gives 37.
    if (mhz > 5000 && mhz <= 5895 && mhz % 5 == 0) {
        return static_cast<int>((mhz - 5000) / 5);
    }
    // These channels count from 4000 instead of 5000: 4910 gives 182 and 4980 gives 196.
    if (mhz >= 4910 && mhz <= 4980 && mhz % 5 == 0) {
        return static_cast<int>((mhz - 4000) / 5);
    }
    return -1;
}
