// SPDX-License-Identifier: GPL-2.0-or-later
// The 802.1X settings of a network (WPA2/WPA3-Enterprise): what a join
// needs before anything is stopped, the supplicant's network fields that
// carry them, and the verdict of the supplicant's EAP events.
//
// Each value goes into the supplicant's file or over its control socket as
// one quoted string. The supplicant reads a quoted value up to its last
// quote and has no escapes there, so a value with a quote or a control
// character (a newline ends a line of the file, or a command) is refused
// rather than written. The secrets (password, private key password) are
// marked, so that nothing prints them.
#include "wifi_api_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>

namespace {

constexpr const char kFn[] = "wifi_connect_eap";

// The supplicant's certificate directory when the network's name is given
// without a CA of its own: the system's trusted CAs then sign the server.
constexpr char kSystemCaDir[] = "/etc/ssl/certs";

// How much of a file is read to tell whether it is PEM: a PEM file may
// begin with text of its own (openssl's -text output, say) before the
// armour.
constexpr size_t kPemLook = 64 * 1024;

// The method as the caller's bytes say it: a C caller may store any number
// in the enumeration, and reading such a value as the enumeration is
// undefined in C++.
int method_of(const T_WIFI_EAP *eap) {
    int m;
    static_assert(sizeof m == sizeof eap->method, "T_WIFI_EAP_METHOD is an int");
    memcpy(&m, &eap->method, sizeof m);
    return m;
}

template <size_t N>
size_t field_len(const char (&field)[N]) {
    return strnlen(field, N);
}

// A text field fits its array with its terminator and holds nothing that
// could end or break a quoted value.
bool field_ok(const char *name, const char *s, size_t size) {
    const size_t n = strnlen(s, size);
    if (n == size) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the %s field has no terminating NUL within its %zu bytes\n", kFn,
                   name, size);
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f || c == '"') {
            log_printf(WIFI_LOG_ERROR, stdout,
                       "Error: %s: the %s field holds a control character or a quote (character %zu)\n", kFn, name,
                       i + 1);
            return false;
        }
    }
    return true;
}

enum class Pem { Certificate, PrivateKey };

bool contains(const char *hay, size_t n, const char *needle) { return memmem(hay, n, needle, strlen(needle)) != nullptr; }

// The file a path field names: an absolute path (the supplicant runs in /)
// of a regular file this process can read, in PEM form of the kind wanted.
// *encrypted: a private key that needs its password.
bool pem_file_ok(const char *name, const char *path, Pem kind, bool *encrypted = nullptr) {
    if (path[0] != '/') {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the %s file %s is not an absolute path\n", kFn, name, path);
        return false;
    }
    // Non-blocking, so that a FIFO planted at the path cannot hold the call.
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (!fd.ok()) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the %s file %s: %s\n", kFn, name, path, strerror(errno));
        return false;
    }
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the %s file %s is not a regular file\n", kFn, name, path);
        return false;
    }
    HeapBuf buf;
    if (!buf.resize(kPemLook)) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: no memory to read the %s file\n", kFn, name);
        return false;
    }
    char *text = static_cast<char *>(buf.get());
    size_t len = 0;
    while (len < kPemLook) {
        ssize_t n = read(fd.get(), text + len, kPemLook - len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the %s file %s: %s\n", kFn, name, path, strerror(errno));
            return false;
        }
        if (n == 0) {
            break;
        }
        len += static_cast<size_t>(n);
    }
    const bool pem = kind == Pem::Certificate ? contains(text, len, "-----BEGIN CERTIFICATE-----")
                                              : contains(text, len, "-----BEGIN ") && contains(text, len, "PRIVATE KEY-----");
    if (encrypted != nullptr) {
        *encrypted = contains(text, len, "-----BEGIN ENCRYPTED PRIVATE KEY-----") || contains(text, len, "Proc-Type: 4,ENCRYPTED");
    }
    // The key's bytes do not stay in freed memory.
    explicit_bzero(text, len);
    if (!pem) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the %s file %s is not a PEM %s\n", kFn, name, path,
                   kind == Pem::Certificate ? "certificate" : "private key");
        return false;
    }
    return true;
}

const char *method_word(int method) {
    switch (method) {
    case WIFI_EAP_TLS: return "TLS";
    case WIFI_EAP_PEAP: return "PEAP";
    case WIFI_EAP_TTLS: return "TTLS";
    default: return nullptr;
    }
}

// The inner authentication as the supplicant's phase2 value: PEAP's inner
// methods are EAP methods ("auth=" names them), TTLS carries MSCHAPv2 and
// PAP bare and GTC inside EAP ("autheap="). nullptr for a pair that does
// not exist (PAP inside PEAP) or an unknown value.
const char *phase2_text(int method, int phase2) {
    if (method == WIFI_EAP_PEAP) {
        switch (phase2) {
        case WIFI_PHASE2_NONE:
        case WIFI_PHASE2_MSCHAPV2: return "auth=MSCHAPV2";
        case WIFI_PHASE2_GTC: return "auth=GTC";
        default: return nullptr;
        }
    }
    switch (phase2) {
    case WIFI_PHASE2_NONE:
    case WIFI_PHASE2_PAP: return "auth=PAP";
    case WIFI_PHASE2_MSCHAPV2: return "auth=MSCHAPV2";
    case WIFI_PHASE2_GTC: return "autheap=GTC";
    default: return nullptr;
    }
}

} // namespace

bool eap_acceptable(const T_WIFI_INFO *ap, const T_WIFI_EAP *eap) {
    if (ap == nullptr || eap == nullptr) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: no network or no 802.1X settings given\n", kFn);
        return false;
    }
    if (ap->ssid[0] == '\0') {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the ssid is null\n", kFn);
        return false;
    }
    const int method = method_of(eap);
    if (method_word(method) == nullptr) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: unknown EAP method %d\n", kFn, method);
        return false;
    }
    // Every text field first: a field without its terminator would be read
    // past its end by everything below.
    struct Text {
        const char *name;
        const char *s;
        size_t size;
    };
    const Text texts[] = {
        {"identity", eap->identity, sizeof eap->identity},
        {"anonymous_identity", eap->anonymous_identity, sizeof eap->anonymous_identity},
        {"password", eap->password, sizeof eap->password},
        {"ca_cert", eap->ca_cert, sizeof eap->ca_cert},
        {"client_cert", eap->client_cert, sizeof eap->client_cert},
        {"private_key", eap->private_key, sizeof eap->private_key},
        {"private_key_password", eap->private_key_password, sizeof eap->private_key_password},
        {"domain_suffix_match", eap->domain_suffix_match, sizeof eap->domain_suffix_match},
    };
    for (const Text &t : texts) {
        if (!field_ok(t.name, t.s, t.size)) {
            return false;
        }
    }
    if (method == WIFI_EAP_TLS) {
        if (eap->client_cert[0] == '\0' || eap->private_key[0] == '\0') {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: EAP-TLS needs client_cert and private_key\n", kFn);
            return false;
        }
        if (eap->phase2 != WIFI_PHASE2_NONE) {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: EAP-TLS has no phase2 (phase2 %d given)\n", kFn, eap->phase2);
            return false;
        }
    } else {
        if (eap->identity[0] == '\0' || eap->password[0] == '\0') {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: %s needs an identity and a password\n", kFn, method_word(method));
            return false;
        }
        if (phase2_text(method, eap->phase2) == nullptr) {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: phase2 %d does not go with %s\n", kFn, eap->phase2,
                       method_word(method));
            return false;
        }
    }
    if (eap->no_server_check != 0 && eap->no_server_check != 1) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: no_server_check is %d, not 0 or 1\n", kFn, eap->no_server_check);
        return false;
    }
    const bool check_server = eap->no_server_check == 0;
    if (check_server && eap->ca_cert[0] == '\0' && eap->domain_suffix_match[0] == '\0') {
        log_printf(WIFI_LOG_ERROR, stdout,
                   "Error: %s: no ca_cert and no domain_suffix_match: nothing would check the network's server "
                   "(no_server_check 1 joins without a check)\n",
                   kFn);
        return false;
    }
    if (check_server && eap->ca_cert[0] != '\0' && !pem_file_ok("ca_cert", eap->ca_cert, Pem::Certificate)) {
        return false;
    }
    if (method == WIFI_EAP_TLS) {
        bool encrypted = false;
        if (!pem_file_ok("client_cert", eap->client_cert, Pem::Certificate) ||
            !pem_file_ok("private_key", eap->private_key, Pem::PrivateKey, &encrypted)) {
            return false;
        }
        if (encrypted && eap->private_key_password[0] == '\0') {
            log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the private_key file %s is encrypted and no private_key_password is given\n",
                       kFn, eap->private_key);
            return false;
        }
    }
    return true;
}

bool eap_network_fields(const T_WIFI_INFO *ap, const T_WIFI_EAP *eap, bool pmf_required, SupNetwork *out) {
    *out = SupNetwork();
    const int method = method_of(eap);
    const size_t ssid_len = strnlen(ap->ssid, sizeof ap->ssid - 1);
    memcpy(out->ssid, ap->ssid, ssid_len);
    out->ssid[ssid_len] = '\0';
    out->ssid_len = ssid_len;
    out->freq_count = scan_known_freqs(out->ssid, ssid_len, out->freqs, kMaxKnownFreqs, kScanTrustMs);
    bool ssid_hex = false;
    for (size_t i = 0; i < ssid_len; i++) {
        const unsigned char c = static_cast<unsigned char>(ap->ssid[i]);
        ssid_hex = ssid_hex || c < 0x20 || c == 0x7f || c == '"';
    }
    bool ok;
    if (ssid_hex) {
        char hex[2 * 32 + 1];
        for (size_t i = 0; i < ssid_len; i++) {
            snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned char>(ap->ssid[i]));
        }
        hex[2 * ssid_len] = '\0';
        ok = out->add("ssid", "%s", hex);
    } else {
        ok = out->add("ssid", "\"%s\"", out->ssid);
    }
    ok = ok && out->add("scan_ssid", "1");
    // 802.1X with SHA-1 or SHA-256 key derivation, whichever the network
    // offers; protected management frames where it can, and always where it
    // requires them (WPA3-Enterprise), so that no access point of that name
    // without them is taken.
    ok = ok && out->add("key_mgmt", "WPA-EAP WPA-EAP-SHA256");
    ok = ok && out->add("ieee80211w", "%d", pmf_required ? 2 : 1);
    out->pmf_required = pmf_required;
    ok = ok && out->add("eap", "%s", method_word(method));
    if (eap->identity[0] != '\0') {
        ok = ok && out->add("identity", "\"%s\"", eap->identity);
    }
    if (method != WIFI_EAP_TLS) {
        if (eap->anonymous_identity[0] != '\0') {
            ok = ok && out->add("anonymous_identity", "\"%s\"", eap->anonymous_identity);
        }
        ok = ok && out->add("password", "\"%s\"", eap->password);
        ok = ok && out->add("phase2", "\"%s\"", phase2_text(method, eap->phase2));
    } else {
        ok = ok && out->add("client_cert", "\"%s\"", eap->client_cert);
        ok = ok && out->add("private_key", "\"%s\"", eap->private_key);
        if (eap->private_key_password[0] != '\0') {
            ok = ok && out->add("private_key_passwd", "\"%s\"", eap->private_key_password);
        }
    }
    if (eap->no_server_check == 0) {
        if (eap->ca_cert[0] != '\0') {
            ok = ok && out->add("ca_cert", "\"%s\"", eap->ca_cert);
        } else {
            ok = ok && out->add("ca_path", "\"%s\"", kSystemCaDir);
        }
        if (eap->domain_suffix_match[0] != '\0') {
            ok = ok && out->add("domain_suffix_match", "\"%s\"", eap->domain_suffix_match);
        }
    }
    if (!ok) {
        out->wipe();
    }
    return ok;
}

bool eap_judge(const SupEvent &ev, T_WIFI_REASON *reason) {
    switch (ev.kind) {
    case SupKind::EapCertError:
        // The supplicant refused the server's certificate. It fails the
        // exchange next (EAP-FAILURE, then a temporary disable for
        // AUTH_FAILED): this line, first, tells that the server was at fault.
        log_printf(WIFI_LOG_ERROR, stdout,
                   "[WiFi API]%s: the network's server is not trusted: subject '%s' (depth %d, reason %d: %s)\n", kFn,
                   ev.cert_subject, ev.cert_depth, ev.reason_code, ev.cert_error[0] != '\0' ? ev.cert_error : "unknown");
        *reason = WIFI_REASON_SERVER_UNTRUSTED;
        return true;
    case SupKind::EapFailure:
        *reason = WIFI_REASON_AUTH_FAILED;
        return true;
    case SupKind::TempDisabled:
        if (ev.auth_failed) {
            *reason = WIFI_REASON_AUTH_FAILED;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool eap_verdict(const char *line, size_t len, T_WIFI_REASON *reason) {
    SupEvent ev;
    return parse_event_line(line, len, &ev) && eap_judge(ev, reason);
}

int wifi_connect_eap(const T_WIFI_INFO *ap, const T_WIFI_EAP *eap, int timeout_ms, T_WIFI_CONNECT_RESULT *result) {
    if (!eap_acceptable(ap, eap)) {
        return connect_refused(kFn, result);
    }
    SupNetwork net;
    if (!eap_network_fields(ap, eap, eap_pmf_required(ap), &net)) {
        log_printf(WIFI_LOG_ERROR, stdout, "Error: %s: the settings do not fit the supplicant's fields\n", kFn);
        return connect_refused(kFn, result);
    }
    return connect_networks(kFn, &net, 1, timeout_ms > 0 ? timeout_ms : kEapDefaultTimeoutMs, eap_verdict, result,
                            nullptr);
}

bool eap_pmf_required(const T_WIFI_INFO *ap) {
    const size_t ssid_len = strnlen(ap->ssid, sizeof ap->ssid - 1);
    // The library's own last scan, where it saw the network: its RSN
    // elements say it exactly (protection required, 802.1X-SHA256).
    int count = 0;
    const T_WIFI_SCAN_ENTRY *entries = scan_entries(&count);
    int seen = 0, required = 0;
    for (int i = 0; i < count; i++) {
        const T_WIFI_SCAN_ENTRY &e = entries[i];
        if (strnlen(e.info.ssid, sizeof e.info.ssid - 1) != ssid_len || memcmp(e.info.ssid, ap->ssid, ssid_len) != 0 ||
            (e.akm & (WIFI_AKM_8021X | WIFI_AKM_8021X_SHA256)) == 0) {
            continue;
        }
        seen++;
        required += e.pmf == 2 && (e.akm & WIFI_AKM_8021X_SHA256) != 0;
    }
    if (seen > 0) {
        return required == seen;
    }
    // The supplicant's flags name an RSN network's key management list:
    // "[WPA2-EAP-SHA256-CCMP]" when it is 802.1X-SHA256 alone, as a
    // WPA3-Enterprise access point offers it (beside protected management
    // frames required, which the flags do not show), "[WPA2-EAP-CCMP]" or
    // "[WPA2-EAP+EAP-SHA256-CCMP]" when SHA-1 is offered too. Required when
    // every access point of the name offers SHA-256 alone.
    IfName ifn;
    char reply[8192];
    ssize_t n = ctrl_request(ifn.name, "SCAN_RESULTS", reply, sizeof reply, kCtrlReplyMs);
    if (n <= 0) {
        return false;
    }
    struct Count {
        int sha256_only = 0;
    } only;
    auto each = [](const char *flags, size_t len, void *ctx) {
        static const char kOnly[] = "[WPA2-EAP-SHA256-";
        if (memmem(flags, len, kOnly, sizeof kOnly - 1) != nullptr) {
            static_cast<Count *>(ctx)->sha256_only++;
        }
    };
    int listed = scan_results_each(reply, static_cast<size_t>(n), ap->ssid, ssid_len, each, &only);
    return listed > 0 && only.sha256_only == listed;
}
