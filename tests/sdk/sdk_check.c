/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Built as C99 against the installed header and library only. */
#include <wifi_api.h>
#include <errno.h>
#include <string.h>

int main(void)
{
    T_WIFI_INFO ap;
    unsigned int addr = 0;
    memset(&ap, 0, sizeof ap);
    wifi_set_ssid(&ap, "home");
    wifi_set_security_mode(&ap, WIFI_SECURITY_WPA);
    wifi_set_password(&ap, "passphrase");
    if (strcmp(ap.ssid, "home") != 0 || ap.security_mode != WIFI_SECURITY_WPA ||
        strcmp(ap.password, "passphrase") != 0)
        return 1;
    if (strcmp(g_wifi_dev, "wlan0") != 0)
        return 2;
    /* The WPA3 values are appended: the earlier ones keep their numbers. */
    wifi_set_security_mode(&ap, WIFI_SECURITY_WPA2_WPA3);
    if (WIFI_SECURITY_UNKNOWN != 4 || WIFI_SECURITY_WPA3 != 5 || ap.security_mode != 6)
        return 4;
    /* 802.1X: the values as documented; a request without settings is
     * refused before anything is stopped. */
    {
        T_WIFI_EAP eap;
        T_WIFI_CONNECT_RESULT r;
        int (*join)(const T_WIFI_INFO *, const T_WIFI_EAP *, int, T_WIFI_CONNECT_RESULT *) = wifi_connect_eap;
        memset(&eap, 0, sizeof eap);
        eap.method = WIFI_EAP_PEAP;
        eap.phase2 = WIFI_PHASE2_MSCHAPV2;
        if (WIFI_SECURITY_ENTERPRISE != 7 || WIFI_EAP_TLS != 1 || WIFI_EAP_PEAP != 2 || WIFI_EAP_TTLS != 3 ||
            WIFI_PHASE2_NONE != 0 || WIFI_PHASE2_PAP != 2 || WIFI_PHASE2_GTC != 3 ||
            WIFI_REASON_AUTH_FAILED != 8 || WIFI_REASON_SERVER_UNTRUSTED != 9)
            return 5;
        if (join(&ap, NULL, 0, &r) != -1 || r.reason != WIFI_REASON_INVALID_ARGUMENT)
            return 6;
    }
    if (IP_Addr_strtoint("192.168.1.1", &addr) != 0 || strcmp(ipaddr_to_string(addr), "192.168.1.1") != 0)
        return 3;
    {
        /* Scan entries: the call links, and the record and its bits are C99. */
        int (*scan_ex)(T_WIFI_SCAN_ENTRY **, int *) = wifi_scan_ex;
        T_WIFI_SCAN_ENTRY e;
        memset(&e, 0, sizeof e);
        e.akm = WIFI_AKM_PSK | WIFI_AKM_SAE | WIFI_AKM_8021X_SHA256;
        e.pairwise = WIFI_CIPHER_CCMP;
        e.standards = WIFI_STD_N | WIFI_STD_AX;
        e.join_security = WIFI_SECURITY_ENTERPRISE;
        if (scan_ex == 0 || e.join_security != 7 || e.akm != 0x89u || sizeof e.reserved != 8 * sizeof(unsigned int))
            return 5;
    }
    /* The DHCP client of the event loop: no client, no lease; a stop
     * without one is no error. */
    {
        T_WIFI_LEASE lease;
        int (*start)(void) = wifi_dhcp_start;
        memset(&lease, 0xff, sizeof lease);
        if (start == NULL || wifi_dhcp_lease(&lease) != -1 || errno != ENOENT || lease.ip_addr != 0 ||
            wifi_dhcp_stop() != 0 || WIFI_EVENT_DHCP_BOUND != 8 || WIFI_EVENT_DHCP_LOST != 10)
            return 6;
    }
    {
        /* The asynchronous scan, the channel choice and the scan codes link
         * and compile as C99; no scan is started. */
        int (*start)(void) = wifi_scan_start;
        int (*results)(T_WIFI_SCAN_ENTRY **, int *) = wifi_scan_results;
        int (*cancel)(void) = wifi_scan_cancel;
        int (*choose)(T_WIFI_INFO *, int) = softap_choose_channel;
        int codes[4] = {WIFI_SCAN_FAILED, WIFI_SCAN_READ_FAILED, WIFI_SCAN_BUSY, WIFI_SCAN_TIMED_OUT};
        if (start == 0 || results == 0 || cancel == 0 || choose == 0 || codes[2] != -4 || codes[3] != -5 ||
            WIFI_EVENT_SCAN_DONE != 7)
            return 7;
    }
    /* The connect calls link, with their declared types. */
    {
        int (*any)(const T_WIFI_INFO *, int, int, T_WIFI_CONNECT_RESULT *, int *) = wifi_connect_any;
        int (*start)(const T_WIFI_INFO *, int, int) = wifi_connect_start;
        int (*result)(T_WIFI_CONNECT_RESULT *, int *) = wifi_connect_result;
        int (*cancel)(void) = wifi_connect_cancel;
        if (any == 0 || start == 0 || result == 0 || cancel == 0 || WIFI_EVENT_CONNECT_DONE != 6)
            return 8;
    }
    /* The event kinds of the asynchronous calls, DHCP and the soft AP follow
     * the link events; the soft AP's stations and the daemons' log lines. */
    {
        T_WIFI_STATION st[2];
        int (*stations)(T_WIFI_STATION *, int) = softap_stations;
        int (*start_async)(const T_WIFI_INFO *) = softap_start_async;
        memset(st, 0, sizeof st);
        if (WIFI_EVENT_CONNECT_DONE != 6 || WIFI_EVENT_SCAN_DONE != 7 || WIFI_EVENT_DHCP_BOUND != 8 ||
            WIFI_EVENT_DHCP_RENEWED != 9 || WIFI_EVENT_DHCP_LOST != 10 || WIFI_EVENT_AP_STA_JOINED != 11 ||
            WIFI_EVENT_AP_STA_LEFT != 12 || WIFI_EVENT_AP_START_DONE != 13 || WIFI_LOG_DAEMON != 4)
            return 9;
        /* No access point of the library runs here. */
        if (start_async == 0 || stations(st, 2) != -1 || sizeof st[0].mac != 7 || st[0].signal_dbm != 0 ||
            st[0].connected_s != 0)
            return 10;
    }
    return 0;
}
