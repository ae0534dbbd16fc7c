/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Built as C99 against the installed header and library only. */
#include <wifi_api.h>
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
            return 7;
        /* No access point of the library runs here. */
        if (start_async == 0 || stations(st, 2) != -1 || sizeof st[0].mac != 7 || st[0].signal_dbm != 0 || st[0].connected_s != 0)
            return 8;
    }
    return 0;
}
