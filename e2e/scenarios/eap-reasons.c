/* SPDX-License-Identifier: GPL-2.0-or-later */
/* wifi_connect_eap's reasons from the real supplicant against hostapd's EAP
 * server: a wrong password and a device certificate of another CA give
 * AUTH_FAILED (the server fails the exchange); a ca_cert that is not the
 * CA of the server's certificate, and a domain_suffix_match the server's
 * name does not end with, give SERVER_UNTRUSTED, with a line naming the
 * certificate's subject and the supplicant's error (its certificate error
 * comes before the same failure lines as a wrong password's). Each verdict
 * comes from the supplicant's event, before the time-out, and leaves no
 * supplicant. Then, joined by PEAP, a PEAP request without a CA and without
 * no_server_check is refused with nothing stopped: the supplicant and the
 * link stay. */
#include "eap.h"

static const struct row {
    const char *what;
    T_WIFI_EAP_METHOD method;
    const char *password;     /* NULL: alice's */
    const char *ca;           /* file in EAP_DIR, NULL: ca.pem */
    const char *client;       /* TLS: the device's files in EAP_DIR (NAME.pem, NAME.key), NULL: client */
    const char *domain;       /* NULL: wifi-e2e.test */
    T_WIFI_REASON reason;
    const char *printed;      /* a part of the line the call prints */
} rows[] = {
    {"wrong password, PEAP", WIFI_EAP_PEAP, "not-alices-password", NULL, NULL, NULL, WIFI_REASON_AUTH_FAILED, NULL},
    {"wrong password, TTLS", WIFI_EAP_TTLS, "not-alices-password", NULL, NULL, NULL, WIFI_REASON_AUTH_FAILED, NULL},
    {"device certificate of another CA", WIFI_EAP_TLS, NULL, NULL, "other-client", NULL, WIFI_REASON_AUTH_FAILED,
     NULL},
    {"server of another CA than ca_cert", WIFI_EAP_PEAP, NULL, "other-ca.pem", NULL, NULL,
     WIFI_REASON_SERVER_UNTRUSTED, "the network's server is not trusted: subject '/O=wifi-e2e/CN=wifi-e2e CA' (depth 1"},
    {"server name outside domain_suffix_match", WIFI_EAP_TTLS, NULL, NULL, NULL, "radius.example.org",
     WIFI_REASON_SERVER_UNTRUSTED,
     "the network's server is not trusted: subject '/O=wifi-e2e/CN=" EAP_SERVER "' (depth 0, reason 9: Domain suffix mismatch)"},
    /* A name alone: the server's certificate must verify against the
     * system's CAs, which do not hold the peers' CA. */
    {"name alone, CA not among the system's", WIFI_EAP_PEAP, NULL, "", NULL, "wifi-e2e.test",
     WIFI_REASON_SERVER_UNTRUSTED, "the network's server is not trusted: subject '/O=wifi-e2e/CN="},
};

int main(void)
{
    size_t i;
    T_WIFI_EAP e;
    T_WIFI_CONNECT_RESULT r;
    struct e2e_link link;
    const char *text;
    double took;
    long mark;
    int rc, supplicants;

    e2e_begin("eap-reasons");
    e2e_init_library();
    for (i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const struct row *w = &rows[i];
        int j;
        e2e_note("---- row %zu: %s", i + 1, w->what);
        eap_settings(&e, w->method);
        if (w->password)
            snprintf(e.password, sizeof e.password, "%s", w->password);
        if (w->ca)
            snprintf(e.ca_cert, sizeof e.ca_cert, w->ca[0] ? "%s/%s" : "%.0s%s", EAP_DIR, w->ca);
        if (w->client) {
            snprintf(e.identity, sizeof e.identity, "device-2");
            snprintf(e.client_cert, sizeof e.client_cert, "%s/%s.pem", EAP_DIR, w->client);
            snprintf(e.private_key, sizeof e.private_key, "%s/%s.key", EAP_DIR, w->client);
        }
        if (w->domain)
            snprintf(e.domain_suffix_match, sizeof e.domain_suffix_match, "%s", w->domain);
        mark = e2e_output_mark();
        rc = eap_call("hwsim-eap", &e, 40000, &r, &took);
        text = e2e_output_since(mark);
        CHECK(rc == -1, "%s: wifi_connect_eap returned %d", w->what, rc);
        CHECK(r.reason == w->reason, "%s: reason %s, not %s", w->what, eap_reason_name(r.reason),
              eap_reason_name(w->reason));
        CHECK(took < 35.0, "%s: took %.1f s, the time-out's time", w->what, took);
        if (w->printed)
            CHECK(strstr(text, w->printed) != NULL, "%s: no line with \"%s\"", w->what, w->printed);
        CHECK(strstr(text, EAP_PASSWORD) == NULL && strstr(text, "not-alices-password") == NULL,
              "%s: a password in the library's output", w->what);
        for (j = 0; j < 40 && e2e_count_processes("wpa_supplicant") > 0; j++)
            usleep(100000);
        CHECK(e2e_count_processes("wpa_supplicant") == 0, "%s: a supplicant still runs after the failure", w->what);
    }

    /* Joined, then a request the library refuses: nothing stops. */
    e2e_note("---- a refused request while joined");
    eap_settings(&e, WIFI_EAP_PEAP);
    rc = eap_call("hwsim-eap", &e, 40000, &r, &took);
    REQUIRE(rc == 0, "PEAP join returned %d (%s)", rc, eap_reason_name(r.reason));
    supplicants = e2e_count_processes("wpa_supplicant");
    e.ca_cert[0] = '\0';
    e.domain_suffix_match[0] = '\0';
    mark = e2e_output_mark();
    rc = eap_call("hwsim-eap", &e, 40000, &r, &took);
    text = e2e_output_since(mark);
    CHECK(rc == -1 && r.reason == WIFI_REASON_INVALID_ARGUMENT, "PEAP without a CA: returned %d, reason %s", rc,
          eap_reason_name(r.reason));
    CHECK(strstr(text, "Error: wifi_connect_eap: no ca_cert and no domain_suffix_match") != NULL,
          "PEAP without a CA: no line saying why");
    CHECK(strstr(text, "wpa_supplicant_stop") == NULL && strstr(text, "ifconfig") == NULL && strstr(text, "kill") == NULL,
          "PEAP without a CA: something was stopped or cycled");
    CHECK(took < 1.0, "PEAP without a CA: the refusal took %.2f s", took);
    CHECK(e2e_count_processes("wpa_supplicant") == supplicants && supplicants == 1,
          "the supplicant of the join did not stay (%d before, %d after)", supplicants,
          e2e_count_processes("wpa_supplicant"));
    CHECK(e2e_iw_link(&link) == 0 && link.connected, "the link did not stay after the refusal");
    rc = wifi_disconnect();
    CHECK(rc == 0, "wifi_disconnect returned %d", rc);
    return e2e_end();
}
