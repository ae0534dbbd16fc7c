// SPDX-License-Identifier: GPL-2.0-or-later
// Replay of the real kernel's answers captured on mac80211_hwsim
// (tests/fixtures/hwsim-6.1): range data, status requests, /proc/net/wireless
// and scan buffers.
#include "sim/sim_internal.h"
#include "support/support.h"

#include <errno.h>
#include <string.h>

#include <sstream>

namespace sim {

namespace {

// Loads captured kernel answers into a simulated interface. A status capture is read line by line,
// and each recognised line becomes a stored answer. The finished list then replaces the
// interface's answers, and a matching /proc/net/wireless text is installed under the interface's
// name. Scan and range captures are binary and are copied in without parsing. The status and scan
// loaders need an interface that find() already knows, and return false otherwise.
struct NamedRequest {
    const char *name;
    unsigned long request;
    // True when the answer is a separate buffer described by a length and flags; false when the
    // whole value fits in the iwreq_data union.
    bool point;
};

constexpr NamedRequest kRequests[] = {
    {"SIOCGIWNAME", SIOCGIWNAME, false},   {"SIOCGIWESSID", SIOCGIWESSID, true},
    {"SIOCGIWAP", SIOCGIWAP, false},       {"SIOCGIWFREQ", SIOCGIWFREQ, false},
    {"SIOCGIWMODE", SIOCGIWMODE, false},   {"SIOCGIWRATE", SIOCGIWRATE, false},
    {"SIOCGIWTXPOW", SIOCGIWTXPOW, false}, {"SIOCGIWRTS", SIOCGIWRTS, false},
    {"SIOCGIWFRAG", SIOCGIWFRAG, false},   {"SIOCGIWPOWER", SIOCGIWPOWER, false},
    {"SIOCGIWENCODE", SIOCGIWENCODE, true}, {"SIOCGIWSTATS", SIOCGIWSTATS, true},
    {"SIOCGIWRETRY", SIOCGIWRETRY, false}, {"SIOCGIWSENS", SIOCGIWSENS, false},
    {"SIOCGIWNICKN", SIOCGIWNICKN, true},  {"SIOCGIWGENIE", SIOCGIWGENIE, true},
    {"SIOCGIWAUTH", SIOCGIWAUTH, false},
};

// Captures spell errors by symbolic name, so only names listed here keep their own value on
// replay.
constexpr struct {
    const char *name;
    int value;
} kErrnos[] = {{"EOPNOTSUPP", EOPNOTSUPP}, {"EINVAL", EINVAL}, {"ENODEV", ENODEV},
               {"E2BIG", E2BIG},           {"EAGAIN", EAGAIN}, {"EPERM", EPERM}};

std::string unhex(const std::string &hex) {
    std::string out;
    // Two digits make one byte, and an odd last digit is dropped: "4a0" gives the single byte
    // 0x4a.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The value of "key=" in a status line ("" when absent).
std::string field(const std::string &line, const std::string &key) {
    size_t pos = 0;
    while ((pos = line.find(key + "=", pos)) != std::string::npos) {
        // A match counts only at the start of the line or after a space, so a longer key that
        // merely ends in this one is passed over.
        if (pos == 0 || line[pos - 1] == ' ') {
            size_t start = pos + key.size() + 1;
            size_t end = line.find(' ', start);
            // The value stops at the next space: "ret=-1 errno=EINVAL" gives "-1" for "ret".
            return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        pos++;
    }
    return std::string();
}

} // namespace

std::string range_fixture_bytes() { return testsupport::read_file(testsupport::fixture("range.bin")); }

namespace detail {
void load_default_range(Iface &w) {
    // Read once, on the first call; later calls reuse the same bytes.
    static const std::string bytes = range_fixture_bytes();
    // Clearing first leaves zeros in whatever a short or empty capture does not cover.
    memset(&w.range, 0, sizeof w.range);
    memcpy(&w.range, bytes.data(), std::min(bytes.size(), sizeof w.range));
    w.range_len = static_cast<uint16_t>(bytes.empty() ? 568 : bytes.size());
}
} // namespace detail

bool load_status_fixture(const std::string &iface, const std::string &state) {
    Iface *w = find(iface);
    if (w == nullptr) {
        return false;
    }
    std::string text = testsupport::read_file(testsupport::fixture("status-" + state + ".txt"));
    if (text.empty()) {
        return false;
    }
    // Reached only once the text is in hand, so a failed load leaves the earlier answers in place.
    w->clear_answers();
    std::istringstream in(text);
    std::string line;
    std::vector<Iface::Answer> answers;
    while (std::getline(in, line)) {
        std::string name = line.substr(0, line.find_first_of(" ("));
        if (name == "SIOCGIFFLAGS") {
            // Handled ahead of the table because its value comes from a hexadecimal "flags" field,
            // not from a raw dump.
            Iface::Answer a{SIOCGIFFLAGS, 0, 0, iwreq_data{}, std::string(), false};
            a.u.mode = static_cast<uint32_t>(std::stoul(field(line, "flags"), nullptr, 16));
            answers.push_back(a);
            continue;
        }
        const NamedRequest *nr = nullptr;
        for (const NamedRequest &r : kRequests) {
            if (name == r.name) {
                nr = &r;
            }
        }
        if (nr == nullptr) {
            continue;
        }
        bool seen = false;
        for (const Iface::Answer &a : answers) {
            seen = seen || a.request == nr->request;
        }
        if (seen) {
            continue;   // the first answer of a request stands (STATS and AUTH repeat)
        }
        Iface::Answer a{nr->request, 0, 0, iwreq_data{}, std::string(), nr->point};
        if (field(line, "ret") == "-1") {
            a.ret = -1;
            std::string e = field(line, "errno");
            // Fallback for an error name missing from kErrnos: "EBUSY" would replay as EINVAL.
            a.err = EINVAL;
            for (const auto &k : kErrnos) {
                if (e == k.name) {
                    a.err = k.value;
                }
            }
        } else if (nr->request == SIOCGIWAP) {
            std::string raw = unhex(field(line, "sockaddr"));
            memcpy(&a.u.ap_addr, raw.data(), std::min(raw.size(), sizeof a.u.ap_addr));
        } else if (nr->request == SIOCGIWSTATS) {
            // The table marks this request as a point too, so this branch must precede the general
            // one: the capture keeps its payload under "bytes", and the length is taken from that
            // payload.
            a.data = unhex(field(line, "bytes"));
            a.u.data.length = static_cast<uint16_t>(a.data.size());
        } else if (nr->point) {
            std::string raw = unhex(field(line, "raw_u"));
            memcpy(&a.u.data.length, raw.data(), 2);
            memcpy(&a.u.data.flags, raw.data() + 2, 2);
            a.data = unhex(field(line, "data"));
        } else {
            std::string raw = unhex(field(line, "raw_u"));
            // The union starts zeroed and the copy is capped at its size, so a short dump leaves
            // the rest zero.
            memcpy(&a.u, raw.data(), std::min(raw.size(), sizeof a.u));
        }
        answers.push_back(a);
    }
    w->answers = answers;
    // The fixture is the whole answer: the hwsim refusals are in it.
    for (const Iface::Answer &a : answers) {
        w->accept(a.request);
    }
    // "ap-nosta" has its own status capture but shares the "ap" text for /proc/net/wireless.
    std::string proc_state = state == "ap-nosta" ? "ap" : state;
    std::string proc = testsupport::read_file(testsupport::fixture("proc-net-wireless-" + proc_state + ".txt"));
    char name[32];
    snprintf(name, sizeof name, "%6s:", iface.c_str());
    // The search resumes after the inserted name. For "wlan0" the replacement is " wlan0:" again,
    // so searching from the same position would never end.
    for (size_t pos = proc.find(" wlan0:"); pos != std::string::npos; pos = proc.find(" wlan0:", pos + strlen(name))) {
        proc.replace(pos, 7, name);
    }
    // This text is not kept per interface, so loading another interface's status replaces it.
    set_proc_wireless(proc);
    return true;
}

bool load_scan_fixture(const std::string &iface, const std::string &state) {
    Iface *w = find(iface);
    if (w == nullptr) {
        return false;
    }
    std::string bytes = testsupport::read_file(testsupport::fixture("scan-" + state + ".bin"));
    if (bytes.empty()) {
        return false;
    }
    // Only the raw bytes are replaced; the interface's other scan settings stay as they were.
    w->scan.raw = bytes;
    return true;
}

} // namespace sim
