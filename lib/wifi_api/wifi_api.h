/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * wifi_api: a small Wi-Fi control interface for embedded Linux.
 *
 * Every call runs on the caller's thread. The blocking calls return when
 * they are done, within the bound their comment gives (a connect up to 38 s;
 * README.md lists them all under "Time bounds"): every wait on an outside
 * program has a deadline, and a program the call gives up on there is
 * stopped (SIGTERM, then SIGKILL a second later). Beside them, the
 * asynchronous calls (wifi_scan_start, wifi_connect_start, wifi_dhcp_start,
 * softap_start_async) return at once and report their outcome on the event
 * descriptor of wifi_event_fd(), which the application puts in its own poll
 * loop (see "Asynchronous operations" below). The library keeps
 * process-wide state and no locks: only one thread at a time may call into
 * it.
 *
 * Process-wide state the library takes over:
 *  - SIGCHLD, from wifi_api_init() on: a handler (SA_SIGINFO, no SA_RESTART)
 *    that reaps every ended child. Blocking calls elsewhere in the process may
 *    therefore return early with EINTR when a child ends. It is never restored.
 *  - SIGALRM, during the association waits of wifi_connect_ap(): alarm(13) on
 *    the supplicant path, alarm(5) on the ESSID path; any alarm the
 *    application had pending is replaced, and the handler stays installed.
 *    wifi_connect() and the event calls take over no signal.
 *  - The directory /run/wifi_api (mode 0700): the control sockets of the
 *    supplicant that wifi_connect() starts, and its configuration file.
 * The programs it starts begin with no blocked signal and with SIGTERM,
 * SIGINT, SIGHUP, SIGPIPE, SIGCHLD and SIGALRM at their default actions,
 * whatever the application has blocked or ignored.
 *
 * Progress and errors are printed as plain text lines on standard output
 * (a few on standard error), or handed to the application's log hook
 * (wifi_api_set_log). Results: 0 on success, -1 on failure, unless a
 * function says otherwise. Addresses in T_IP_INFO are IPv4 in network byte
 * order (the first number of the dotted form in the lowest-addressed byte).
 */
#ifndef WIFI_API_H
#define WIFI_API_H

/* libiw's header needs the BSD names of <net/if.h> (ifr_name and the like),
 * which a strict -std=c99 hides: the pkg-config file and the CMake package
 * define _DEFAULT_SOURCE, and so does this header when it comes first. */
#if !defined(_DEFAULT_SOURCE) && !defined(_GNU_SOURCE)
#define _DEFAULT_SOURCE 1
#endif

#include <stddef.h>
#include <stdio.h>
#include <iwlib.h> /* struct wireless_info, struct iw_range and the Wireless Extensions */

#if defined(WIFI_API_BUILDING)
#define WIFI_API_EXPORT __attribute__((visibility("default")))
#else
#define WIFI_API_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Security of a network to join, of a scanned access point, of the soft AP. */
typedef enum {
    WIFI_SECURITY_OPEN = 0,       /* no encryption */
    WIFI_SECURITY_WPA = 1,        /* WPA or WPA2 with a pre-shared passphrase */
    WIFI_SECURITY_WEP_PSK = 2,    /* WEP, open-system authentication */
    WIFI_SECURITY_WEP_SHARED = 3, /* WEP, shared-key authentication */
    WIFI_SECURITY_UNKNOWN = 4,    /* a scheme the scan decoding does not recognise */
    /* WPA3-Personal (SAE) only. The scan reports it for an access point whose
     * RSN element offers a SAE key management (SAE, FT-SAE, SAE with extended
     * key) and no PSK. wifi_connect_ap writes key_mgmt=SAE and ieee80211w=2
     * (protected management frames required); the soft AP writes
     * wpa_key_mgmt=SAE, ieee80211w=2, wpa=2, rsn_pairwise=CCMP. Needs a
     * passphrase of 8-63 characters. */
    WIFI_SECURITY_WPA3 = 5,
    /* WPA2/WPA3 transition: never reported by the scan (a transition access
     * point offers PSK too and scans as WIFI_SECURITY_WPA). wifi_connect_ap
     * writes key_mgmt=WPA-PSK SAE and ieee80211w=1, so the supplicant takes
     * SAE where the network offers it and PSK otherwise: it joins WPA2-only,
     * transition and WPA3-only networks alike. The soft AP writes
     * wpa_key_mgmt=WPA-PSK SAE, ieee80211w=1, wpa=2, rsn_pairwise=CCMP.
     * Needs a passphrase of 8-63 characters. */
    WIFI_SECURITY_WPA2_WPA3 = 6,
    /* WPA2/WPA3-Enterprise (802.1X key management: an identity, a password
     * or a client certificate checked by the network's authentication
     * server). wifi_scan_ex() gives it as join_security for such networks
     * (wifi_scan() keeps reporting them as WIFI_SECURITY_WPA); only
     * wifi_connect_eap() joins it, the other connect calls refuse it. */
    WIFI_SECURITY_ENTERPRISE = 7
} T_WIFI_SECURITY;

/*
 * One record for four roles: the link status, a scan entry, the network to
 * join and the soft access point's configuration.
 */
typedef struct {
    char isConnect;         /* 1 when associated (link status only) */
    char ssid[33];          /* network name, at most 32 bytes, NUL-terminated */
    char ap_mac_addr[7];    /* BSSID: 6 raw bytes in transmission order, then 0 */
    double freq;            /* channel frequency (GHz in scans; see wifi_get_status) */
    int channel;            /* channel number; negative when it cannot be derived */
    int signal_value;       /* signal level in dBm (negative), 0 when unknown */
    int signal_level;       /* 0 to 4 bars */
    T_WIFI_SECURITY security_mode;
    char password[64];      /* WPA passphrase (8-63) or WEP key, NUL-terminated */
} T_WIFI_INFO;

/* IPv4 configuration of an interface; every address in network byte order. */
typedef struct {
    unsigned int ip_addr;
    unsigned int netmask;
    unsigned int gateway;
    unsigned int primaryDNS;
    unsigned int backupDNS;
    char mac_addr[7];       /* 6 raw bytes, then 0 */
} T_IP_INFO;

/* Access mask of iwconfig_get_info(): a set bit asks for that query. */
#define IWGET_ESSID   0x001u
#define IWGET_AP_ADDR 0x002u
#define IWGET_MODE    0x004u
#define IWGET_FREQ    0x008u
#define IWGET_BITRATE 0x010u
#define IWGET_TXPOWER 0x020u
#define IWGET_RTS     0x040u
#define IWGET_FRAG    0x080u
#define IWGET_STATS   0x100u
#define IWGET_POWER   0x400u
#define IWGET_ALL     0xFFFFFFFFu

/* Result codes of the wireless configuration command's handlers. */
#define IWCMD_TOO_FEW_ARGS  (-2)
#define IWCMD_BAD_ARG       (-3)
#define IWCMD_ARG_TOO_BIG   (-4)
#define IWCMD_ARG_CONFLICT  (-5)
#define IWCMD_SET_FAILED    (-6)
#define IWCMD_GET_FAILED    (-7)

/* The wireless interface every operation addresses; "wlan0" until discovery. */
WIFI_API_EXPORT extern char g_wifi_dev[17];

/* ---- Start-up -------------------------------------------------------- */

/* Finds the first wireless interface of /proc/net/dev, records it in
 * g_wifi_dev, chooses the kernel interface the radio requests go through
 * (see wifi_api_backend()), installs the SIGCHLD handler (for the whole
 * process, never restored) and brings the interface up. Prints
 * "init_wifi_api" and "Found Wi-Fi device: NAME". A second call after
 * success does nothing more and returns 0. -1 when no wireless interface
 * was found, or the handler was refused.
 *
 * The environment variable WIFI_API_BACKEND, read here, chooses how:
 *  - "auto" (or unset, or any other value): an interface that answers the
 *    Wireless Extensions name request is driven through the Wireless
 *    Extensions, as before; one that does not (a driver that offers nl80211
 *    only) through nl80211, when nl80211 lists it as a station or access
 *    point interface. An interface of a Wi-Fi 7 radio (one that nl80211
 *    says supports multi-link operation), on which the kernel refuses every
 *    Wireless Extensions request, goes to nl80211 without being sent one;
 *  - "wext": only interfaces that answer the Wireless Extensions count;
 *  - "nl80211": only interfaces that nl80211 lists count, and every radio
 *    request of the station and access point functions (link status, scan,
 *    the ESSID join of WEP networks) goes through nl80211.
 * Loopback interfaces are passed over without a wireless request.
 * The records and printed texts of every function are the same with both.
 * iwconfig_main(), iwconfig_get_info() and display_interfaces() always use
 * the Wireless Extensions: on an interface without them they print an error
 * line and fail. Returns at once (kernel requests only). */
WIFI_API_EXPORT int wifi_api_init(void);

/* The kernel interface the radio requests go through: "wext" (Wireless
 * Extensions) or "nl80211". Before wifi_api_init() has found an interface:
 * "nl80211" when WIFI_API_BACKEND is "nl80211", else "wext". Never NULL;
 * the string is static. Returns at once. */
WIFI_API_EXPORT const char *wifi_api_backend(void);

/* Forgets that wifi_api_init() succeeded, ends a scan of wifi_scan_start()
 * still in progress (as wifi_scan_cancel()), closes the event descriptor of
 * wifi_event_fd() (with the supplicant socket behind it, detached, its file
 * removed) and stops the DHCP client of wifi_dhcp_start() as
 * wifi_dhcp_stop() does; the handler stays installed. */
WIFI_API_EXPORT void wifi_api_deinit(void);

/* Takes the interface name out of one line of /proc/net/dev into name
 * (nsize bytes). Returns the address of the name's colon in buf, or NULL. */
WIFI_API_EXPORT char *iwconfig_get_ifname(char *name, int nsize, char *buf);

/* ---- Process, file and address utilities ---------------------------- */

/* Starts exec() in a child whose standard output (descriptor 1, whatever
 * numbers the pipe got) is a pipe and returns a stream on its read end at
 * once, or NULL. The child has no other descriptor open, no blocked signal,
 * and the signals above at their default actions. When exec() returns, the
 * stream carries the line "fork_redirect_error_indicate". The ended child is
 * reaped by the SIGCHLD handler of wifi_api_init(). */
WIFI_API_EXPORT FILE *fork_redirect(void (*exec)(void));

/* Sleeps sec seconds and us microseconds; a signal ends it early. */
WIFI_API_EXPORT void select_sleep(int sec, int us);

/* Reads at most len bytes of a file into buf (len + 1 bytes) and NUL-
 * terminates them. Returns the count, or -1 with buf empty. This and the
 * address helpers below return at once. */
WIFI_API_EXPORT int read_to_buf(const char *filename, void *buf, int len);

/* Dotted text of a network-order address, in one static buffer that the
 * next conversion overwrites. */
WIFI_API_EXPORT const char *ipaddr_to_string(unsigned int ipaddr);

/* Parses four decimal numbers separated by dots into *ipAddr; 0 or -1. */
WIFI_API_EXPORT int IP_Addr_strtoint(const char *ipStr, unsigned int *ipAddr);

/* ---- Daemon stop (processes found by name in /proc, sent SIGTERM) ----- */

/* Stops hostapd and waits up to about 5 s for it to go; -1 if it stays. */
WIFI_API_EXPORT int softap_stop(void);
/* Stops dnsmasq and waits up to about 3 s for it to go; -1 if it stays. */
WIFI_API_EXPORT int softap_dhcp_server_stop(void);
/* Stops every udhcpc (SIGTERM); returns at once, without waiting. */
WIFI_API_EXPORT int wifi_dhcp_client_stop(void);

/* ---- Station ----------------------------------------------------------- */

/* Link status of g_wifi_dev: association, SSID, BSSID, channel, frequency
 * and signal. The record is cleared first; -1 (record all zero) when the
 * interface has no wireless extensions. Prints nothing. These two return at
 * once. */
WIFI_API_EXPORT int wifi_get_status(T_WIFI_INFO *wifi);
/* 1 when associated, 0 when not or when the status cannot be read. */
WIFI_API_EXPORT int wifi_check_associated(void);

/* Leaves the network: stops the supplicant (without waiting for it), takes
 * the interface down with address 0.0.0.0, waits one second and brings it
 * up. The second lasts its whole time by the monotonic clock (a signal only
 * resumes it). About 1 s. Returns the result of bringing it up.
 * Before taking the interface down it sets the ESSID "off" and removes the
 * WEP keys of slots 1 to 4, which a join by ESSID (WEP and the modes without
 * a supplicant) stores in the driver: cfg80211 keeps them and joins that
 * ESSID again at every interface up, in competition with a supplicant
 * started later. A driver that refuses these requests (access point mode,
 * no wireless extensions) changes neither the result nor the output. */
WIFI_API_EXPORT int wifi_disconnect(void);

/* Joins the network described by ap (ssid, security_mode, password) after
 * stopping the access point daemons, the DHCP client and any earlier
 * association. Open, WPA, WPA3 and WPA2/WPA3 networks go through
 * wpa_supplicant (13 s wait, SIGALRM taken over; /tmp/wpa_supplicant.conf
 * holds key_mgmt=NONE, WPA-PSK, SAE with ieee80211w=2, or WPA-PSK SAE with
 * ieee80211w=1; the three passphrase modes need 8-63 characters). With
 * WPA3 or WPA2/WPA3, a supplicant that refuses its file at once (one built
 * without SAE exits with status 255 at key_mgmt=SAE) is -1 without the
 * wait, with a line saying so. WEP and other modes go through the ESSID
 * command (5 s wait; the network is joined by its own name, also one called
 * "any", "off" or "on"). On the supplicant path success needs the interface running too
 * (the handshake completed), so a wrong passphrase ends in the timeout.
 * With WEP the association does not prove the key: on cfg80211 drivers the
 * open/shared choice (WIFI_SECURITY_WEP_PSK / _WEP_SHARED) does not set the
 * authentication, which the kernel negotiates (open system, then shared
 * key), so either mode joins either kind of WEP network with the right key;
 * a shared-key network with a wrong key ends in the timeout, but an
 * open-system network associates whatever the key, and a wrong key shows
 * only when traffic (DHCP) fails.
 * 0 once associated, -1 otherwise. Obtains no address.
 * Blocks up to 32 s on the supplicant path: the stops (DHCP server up to
 * 3 s, access point up to 5 s), the 1 s disconnect, wpa_supplicant -B up to
 * 10 s to put itself in the background (one that has not by then is stopped
 * and the call returns -1), then the 13 s association wait. Up to 14 s on
 * the ESSID path (the stops, the disconnect, the 5 s wait). */
WIFI_API_EXPORT int wifi_connect_ap(const T_WIFI_INFO *ap);

WIFI_API_EXPORT void wifi_set_ssid(T_WIFI_INFO *ap, const char *ssid);
WIFI_API_EXPORT void wifi_set_security_mode(T_WIFI_INFO *ap, const T_WIFI_SECURITY mode);
WIFI_API_EXPORT void wifi_set_password(T_WIFI_INFO *ap, const char *pwd);

/* Scans g_wifi_dev and hands out up to 63 records in the library's own
 * list, valid until the next scan (of any kind): 0 with *scan_list and
 * *apnum set, -1 with
 * *scan_list NULL and *apnum the failed scan's code (0 when nothing was
 * found; the WIFI_SCAN_* codes below otherwise).
 * It works in every state of the link and leaves the link as it is: while a
 * supplicant of the library's runs (associated, joining again, or scanning
 * by itself) the scan is asked of that supplicant over its control socket in
 * /run/wifi_api (or, when it is busy scanning, its own scan is waited for);
 * otherwise the radio is asked, and a scan the radio is already running
 * (EBUSY) is waited for. The results are read from the kernel either way, so
 * the records and texts are the same. More than 63 access points in range:
 * the list keeps the 63 strongest (by signal level; one of unknown level
 * counts as the weakest, and of equally strong ones those the radio
 * reported first), in the order the radio reported them; wifi_scan_ex()
 * gives them all. The Wireless Extensions road reads them through nl80211
 * when their result passes its 64 KB limit (about 100 access points) and
 * nl80211 serves the interface; otherwise such a scan fails with
 * WIFI_SCAN_READ_FAILED as before.
 * Blocks until the results are read: up to 25 s of waiting for them (an
 * associated scan takes about 18 s on an emulated radio, 4-8 s idle), then
 * the reading (kernel requests; nl80211 allows each reply 5 s): 30 s at
 * most. A failure prints one line on standard error that says what happened
 * ("doesn't support scanning", "Failed to read scan data", "Scan busy",
 * "Scan timed out"). Called while wifi_scan_start()'s scan runs, it runs
 * that scan to its end and returns its outcome (its WIFI_EVENT_SCAN_DONE is
 * still posted). Takes over no signal. */
WIFI_API_EXPORT int wifi_scan(T_WIFI_INFO **scan_list, int *apnum);

/* ---- Scan entries that say how to join ---------------------------------
 *
 * The record of wifi_scan_ex() and wifi_scan_results(): the T_WIFI_INFO that
 * wifi_scan() gives, plus what the access point's elements say of its key
 * management, ciphers, protected management frames, width and standards.
 */

/* Key management suites an access point offers (T_WIFI_SCAN_ENTRY.akm). */
#define WIFI_AKM_PSK          0x0001u /* 00-0f-ac-2 (and WPA's 00-50-f2-2) */
#define WIFI_AKM_PSK_SHA256   0x0002u /* 00-0f-ac-6 */
#define WIFI_AKM_FT_PSK       0x0004u /* 00-0f-ac-4 */
#define WIFI_AKM_SAE          0x0008u /* 00-0f-ac-8 */
#define WIFI_AKM_FT_SAE       0x0010u /* 00-0f-ac-9 */
#define WIFI_AKM_SAE_EXT      0x0020u /* 00-0f-ac-24 (and FT, 25) */
#define WIFI_AKM_8021X        0x0040u /* 00-0f-ac-1 (and WPA's 00-50-f2-1) */
#define WIFI_AKM_8021X_SHA256 0x0080u /* 00-0f-ac-5 */
#define WIFI_AKM_FT_8021X     0x0100u /* 00-0f-ac-3 */
#define WIFI_AKM_SUITE_B_192  0x0200u /* 00-0f-ac-12 */
#define WIFI_AKM_OWE          0x0400u /* 00-0f-ac-18 */

/* Ciphers (T_WIFI_SCAN_ENTRY.pairwise and .group). */
#define WIFI_CIPHER_WEP       0x01u   /* WEP-40 or WEP-104 */
#define WIFI_CIPHER_TKIP      0x02u
#define WIFI_CIPHER_CCMP      0x04u   /* CCMP-128 */
#define WIFI_CIPHER_GCMP      0x08u   /* GCMP-128 */
#define WIFI_CIPHER_CCMP_256  0x10u
#define WIFI_CIPHER_GCMP_256  0x20u

/* Standards an access point announces (T_WIFI_SCAN_ENTRY.standards). */
#define WIFI_STD_N            0x1u    /* 802.11n: an HT element */
#define WIFI_STD_AC           0x2u    /* 802.11ac: a VHT element */
#define WIFI_STD_AX           0x4u    /* 802.11ax: an HE element */
#define WIFI_STD_BE           0x8u    /* 802.11be: an EHT element */

typedef struct {
    T_WIFI_INFO info;       /* the record wifi_scan() gives for this access point */
    int freq_mhz;           /* channel frequency in MHz */
    unsigned int akm;       /* WIFI_AKM_* bits of every RSN and WPA element (an element that
                               ends before its list counts as 802.1X, as the standard has
                               it); 0 for open and WEP networks */
    unsigned int pairwise;  /* WIFI_CIPHER_* bits of the pairwise lists (an element that ends
                               before its list: CCMP for RSN, TKIP for WPA); WIFI_CIPHER_WEP
                               for a WEP network, which has no such element */
    unsigned int group;     /* WIFI_CIPHER_* bit of the group cipher (both bits when a WPA
                               and an RSN element name different ones) */
    int pmf;                /* protected management frames, from the RSN capabilities:
                               0 not offered, 1 capable (MFPC), 2 required (MFPR) */
    int width_mhz;          /* widest channel width the HT, VHT, HE and EHT operation
                               elements announce: 20, 40, 80, 160 (also for 80+80) or 320 */
    unsigned int standards; /* WIFI_STD_* bits: an HT, VHT, HE or EHT capabilities or
                               operation element (HE and EHT are extension elements) */
    int wps;                /* 1 when the access point announces WPS (vendor element
                               00:50:F2 type 4) */
    int hidden;             /* 1 when the name in its elements is empty or all zero bytes
                               (info.ssid is then empty) */
    int age_ms;             /* how long ago the radio last received a frame of it, in
                               milliseconds, as the kernel keeps it: nl80211's "seen ms ago"
                               of the BSS; through the Wireless Extensions, cfg80211's
                               "Last beacon: N ms ago" text of the scan result; 0 from a
                               driver that gives neither */
    T_WIFI_SECURITY join_security; /* the value to hand to wifi_connect(): OPEN, WEP_PSK
                               (or WEP_SHARED where the driver says shared key), WPA (PSK:
                               00-0f-ac-2 or WPA's 00-50-f2-2), WPA2_WPA3 (PSK and SAE, or
                               PSK with protection required, which only the transition
                               network block joins), WPA3 (SAE, 00-0f-ac-8, with no PSK),
                               ENTERPRISE (802.1X key management 1, 5 or 3 with neither PSK
                               nor SAE: for wifi_connect_eap()), or UNKNOWN for what the
                               library cannot join (OWE, Suite B, FT or SHA-256 variants of
                               PSK or SAE alone, pairwise or group ciphers other than CCMP
                               and TKIP) */
    unsigned int reserved[8]; /* 0; room for later fields at the same size */
} T_WIFI_SCAN_ENTRY;

/* Scans as wifi_scan() does (the same request, wait and failures) and hands
 * out every access point in range, with no cap, strongest first (by signal
 * level; unknown level last; of equally strong ones, those the radio
 * reported first). The list is the library's own, valid until the next scan
 * of either kind: 0 with *list and *count set, -1 with *list NULL and
 * *count the failed scan's code (0 when nothing was found; untouched when
 * no request could be made at all, as with wifi_scan()). Each entry's info
 * is the record wifi_scan() gives for that access point. Runs the scan
 * operation of wifi_scan() (the same roads, bound and lines): blocks up to
 * 30 s. */
WIFI_API_EXPORT int wifi_scan_ex(T_WIFI_SCAN_ENTRY **list, int *count);

/* ---- Asynchronous operations ---------------------------------------------
 *
 * The one rule of every start call (wifi_scan_start(), and the connect, DHCP
 * and access point starts beside it):
 *  - it returns at once, after its refusals: 0 when the operation was
 *    started, -1 with errno when it was refused (EBUSY: an operation of the
 *    same kind is still in progress, whoever started it);
 *  - its outcome arrives as an event on the descriptor of wifi_event_fd()
 *    (its own WIFI_EVENT_*_DONE kind), also when it failed at once;
 *  - one operation of a kind runs at a time: a second start gives -1 with
 *    EBUSY until the first is done (its event was posted) or cancelled;
 *  - operations progress inside wifi_event_read(): there is no thread and no
 *    signal, so the application calls wifi_event_read() until EAGAIN whenever
 *    the descriptor is readable (the descriptor also becomes readable for the
 *    operation's own timers and sockets; those wake-ups give EAGAIN);
 *  - a cancel ends the operation in progress, leaves no socket, timer or file
 *    of it behind, and no event follows it.
 * The blocking call of each kind runs the same operation to its end.
 */

/* ---- Asynchronous scan, and the codes of a failed scan -------------------- */

/* A failed scan's code, in wifi_scan()'s *apnum and in the reason_code of
 * WIFI_EVENT_SCAN_DONE. */
#define WIFI_SCAN_FAILED      (-1) /* the scan could not be started: the interface cannot scan
                                      (down, access point mode, no such interface) */
#define WIFI_SCAN_READ_FAILED (-2) /* its results could not be read */
#define WIFI_SCAN_BUSY        (-4) /* another scan (the supplicant's own, or one the radio was
                                      running) held the radio to the end of the 25 s wait */
#define WIFI_SCAN_TIMED_OUT   (-5) /* the scan started but gave no results within 25 s */

/* Starts a scan of g_wifi_dev, the operation wifi_scan() runs (the same
 * roads, records and lines), and returns at once: 0, or -1 with errno
 * (EBUSY while a scan of the library runs, whoever started it; the errno of
 * the event descriptor when it cannot be opened). The outcome arrives as
 * WIFI_EVENT_SCAN_DONE with reason_code the count of entries (every access
 * point in range, as wifi_scan_ex() counts them), or a negative WIFI_SCAN_*
 * code; wifi_scan_results() then gives the entries.
 * Opens the event descriptor if it is not open yet; while it runs, its
 * sockets and a timer are sources of that descriptor. Takes over no
 * signal. */
WIFI_API_EXPORT int wifi_scan_start(void);

/* The entries of the last successful scan (of any kind: wifi_scan_start(),
 * wifi_scan(), wifi_scan_ex()), the records of wifi_scan_ex(): every access
 * point, strongest first, in the library's own list, valid until the next
 * scan. 0 with *list and *count (*list NULL when the count is 0), or -1
 * with errno EBUSY while a scan runs, ENODATA when the last scan failed (or
 * none ran), EINVAL for a NULL argument. Returns at once. */
WIFI_API_EXPORT int wifi_scan_results(T_WIFI_SCAN_ENTRY **list, int *count);

/* Ends the scan that wifi_scan_start() started: its sockets (the
 * supplicant's client socket file included) and timer are closed, and no
 * WIFI_EVENT_SCAN_DONE follows. A scan the radio itself is running goes on
 * to its end (a few seconds; the next scan waits for it). 0, also when no
 * scan ran. Returns at once. */
WIFI_API_EXPORT int wifi_scan_cancel(void);

/* ---- Connect with a reason, and link events ---------------------------
 *
 * A second road beside wifi_connect_ap(): it drives the supplicant through
 * its control socket and returns as soon as the supplicant says how the join
 * ended, with the reason. Neither call below takes over any signal: no
 * alarm, no handler (only the SIGCHLD handler of wifi_api_init() stays as it
 * is), no thread.
 */

/* Why wifi_connect() ended as it did. */
typedef enum {
    WIFI_REASON_NONE = 0,             /* joined: the link is up */
    WIFI_REASON_WRONG_KEY = 1,        /* the passphrase or key was refused */
    WIFI_REASON_NOT_FOUND = 2,        /* no access point with that SSID in range */
    WIFI_REASON_REJECTED = 3,         /* the access point refused us (status_code says why) */
    WIFI_REASON_TIMEOUT = 4,          /* no verdict within the time given */
    WIFI_REASON_NO_SUPPLICANT = 5,    /* wpa_supplicant is missing or ended at its start */
    WIFI_REASON_INVALID_ARGUMENT = 6, /* the record was refused; nothing was stopped */
    WIFI_REASON_FAILED = 7,           /* the library could not do its part (a file, a
                                         socket, the interface, a driver request) */
    WIFI_REASON_AUTH_FAILED = 8,      /* 802.1X: the EAP exchange failed (wrong identity or
                                         password, client certificate refused) */
    WIFI_REASON_SERVER_UNTRUSTED = 9  /* 802.1X: the server's certificate does not verify
                                         against ca_cert, or its name does not match
                                         domain_suffix_match */
} T_WIFI_REASON;

/* What wifi_connect() found out. Every field is set on every return. */
typedef struct {
    T_WIFI_REASON reason;
    int status_code;        /* the access point's 802.11 status code, 0 when none */
    char bssid[7];          /* the access point joined (or refusing): 6 raw bytes, then 0;
                               all zero when none */
    int freq_mhz;           /* its channel's frequency in MHz, 0 when unknown */
    char key_mgmt[16];      /* key management in use: "WPA-PSK", "SAE", "NONE"
                               (the supplicant's word); "WEP" on the ESSID road;
                               empty when not joined */
    int elapsed_ms;         /* time the call took, on the monotonic clock */
    int exit_status;        /* WIFI_REASON_NO_SUPPLICANT: the supplicant's exit
                               status when it ended at its start, -1 when it
                               could not be started at all or went away later;
                               0 otherwise */
} T_WIFI_CONNECT_RESULT;

/* Joins the network of ap (same record, security values and refusals as
 * wifi_connect_ap; every refusal before anything is stopped) and says why it
 * did not: wifi_connect_any(ap, 1, timeout_ms, result, NULL), with its lines
 * under the name wifi_connect.
 * WEP networks go the ESSID road of wifi_connect_ap (no supplicant): every
 * supplicant is ended first, and WIFI_REASON_TIMEOUT comes when no
 * association showed within timeout_ms (0 or less: 5000, as
 * wifi_connect_ap; the driver cannot tell a wrong shared key from a network
 * out of range): 12 s + timeout_ms at most. */
WIFI_API_EXPORT int wifi_connect(const T_WIFI_INFO *ap, int timeout_ms, T_WIFI_CONNECT_RESULT *result);

/* Joins the most preferred network in range of networks[0..count-1] (order
 * of preference, the first preferred; count 1 to 16; open, WPA, WPA3 and
 * WPA2/WPA3 records; a WEP record only alone). Every record gets the
 * refusals of wifi_connect_ap, and a passphrase must be printable ASCII
 * (32-126); any refusal comes before anything is stopped
 * (WIFI_REASON_INVALID_ARGUMENT).
 *
 * The library keeps one wpa_supplicant on g_wifi_dev, with its control
 * socket in /run/wifi_api/ (a directory of mode 0700). The access point
 * daemons and the DHCP client are stopped first. While that supplicant
 * runs and answers, it is told the networks over its socket (its earlier
 * networks removed; no restart, no interface cycle, its file left as it
 * was). Otherwise (none of ours runs, or the running one refuses a setting:
 * a line says which, and that a new one starts) every supplicant is ended
 * (at most about 4 s), what an earlier join by ESSID stored is cleared,
 * and a new one starts on its own file /run/wifi_api/wpa_supplicant.conf
 * (mode 0600; the passphrases go only there or over the socket). All the
 * networks go to that one supplicant with priorities in their order, so
 * it joins the most preferred in range and, after a loss, moves to the best
 * known network in range by itself (wifi_event_read tells of it).
 *
 * Known channels: when the record carries a frequency or channel (as a
 * scan's records do), or the library's own last wifi_scan() saw the SSID
 * no more than 60 s before, the first attempt scans those channels only;
 * after it every channel is scanned, so a network that moved is still
 * found.
 *
 * Returns 0 as soon as the supplicant reports the connection and the
 * interface runs (IFF_RUNNING), with *joined the index of the network
 * joined; -1 otherwise, with *joined -1. result (may be NULL) is that
 * join's, or on failure that of the most preferred network that was in
 * range (WIFI_REASON_NOT_FOUND when none was). A refusal by one access
 * point (WIFI_REASON_REJECTED) or a scan without the network
 * (WIFI_REASON_NOT_FOUND) ends the call early only when the supplicant's
 * own list of access points holds no other one of that SSID left to try;
 * otherwise the call waits for its next attempt. A wrong key
 * (WIFI_REASON_WRONG_KEY) ends a network at once: its access points share
 * it. The supplicant keeps running after success and joins again by itself
 * after a loss; wifi_disconnect() ends it. After a failure it is ended.
 *
 * timeout_ms: the wait for the verdict, after the stops; 0 or less means
 * 15000. Blocks for the stops (DHCP server up to 3 s, access point up to
 * 5 s, then up to 4 s to end a supplicant that cannot serve the request),
 * then for timeout_ms, or 20 s when that is longer and a supplicant is
 * started (3 s for the running one to take the networks, 4 s to end it,
 * and "wpa_supplicant -B", which is stopped at 12 s), then up to 6 s to
 * read its scan results and end it: 12 s + max(timeout_ms, 20 s) + 6 s at
 * most. joined may be NULL. Takes over no signal. Prints progress lines as
 * wifi_connect_ap does, never a passphrase. */
WIFI_API_EXPORT int wifi_connect_any(const T_WIFI_INFO *networks, int count, int timeout_ms,
                                     T_WIFI_CONNECT_RESULT *result, int *joined);

/* The asynchronous connect: wifi_connect_any() without blocking, under the
 * one rule of the asynchronous operations. Takes the same arguments and
 * makes the same refusals before anything is stopped: -1 with errno EINVAL
 * (the refusing line printed; wifi_connect_result() then gives
 * WIFI_REASON_INVALID_ARGUMENT), or EBUSY while a connect started so runs.
 * Otherwise 0, at once: the daemons are signalled and waited for from the
 * event descriptor (DHCP server up to 3 s, access point up to 5 s), the
 * running supplicant is told the networks (requests on its socket answered
 * within a few milliseconds; a supplicant that does not answer holds one
 * wifi_event_read() up to 1 s, and its reconfiguration up to 3 s), or every
 * supplicant is ended (waited for from the descriptor, 3 s at most) and a
 * new one started without waiting for "wpa_supplicant -B" (its control
 * socket tells; one without a socket after 10 s is stopped, and its exit
 * status is not known: exit_status -1). Each step runs inside
 * wifi_event_read(); the interface cycle and the supplicant's start
 * (an ifconfig twice, a fork) happen in one of them. The verdict, that of
 * wifi_connect_any() within the same bounds, arrives as
 * WIFI_EVENT_CONNECT_DONE (reason_code the T_WIFI_REASON; bssid and
 * freq_mhz of the access point joined). While it runs, the blocking
 * connects refuse to start (WIFI_REASON_FAILED, errno EBUSY). Opens the
 * event descriptor if it is not open yet. Takes over no signal. */
WIFI_API_EXPORT int wifi_connect_start(const T_WIFI_INFO *networks, int count, int timeout_ms);

/* The whole result of the last asynchronous connect, with *joined the index
 * of the network joined (-1 on failure); either pointer may be NULL. 0, or
 * -1 with errno EBUSY while it runs, ENODATA when none has ended (or it was
 * cancelled). Returns at once. */
WIFI_API_EXPORT int wifi_connect_result(T_WIFI_CONNECT_RESULT *result, int *joined);

/* Ends the asynchronous connect in progress: its socket (and its client
 * socket file) and timer are closed and no WIFI_EVENT_CONNECT_DONE follows.
 * A supplicant it started is ended (waited for, up to about 4 s), with its
 * control socket file and its configuration file removed; a running
 * supplicant it was telling the networks is told to DISCONNECT and keeps
 * running. The daemons it stopped stay stopped. 0, also when none runs. */
WIFI_API_EXPORT int wifi_connect_cancel(void);

/* Kinds of link event. */
typedef enum {
    WIFI_EVENT_CONNECTED = 1,    /* the supplicant joined (bssid, freq_mhz) */
    WIFI_EVENT_DISCONNECTED = 2, /* the supplicant lost the network (reason_code,
                                    locally_generated, bssid) */
    WIFI_EVENT_RECONNECTING = 3, /* the supplicant is trying to join again */
    WIFI_EVENT_LINK_DOWN = 4,    /* g_wifi_dev stopped running (IFF_RUNNING off) */
    WIFI_EVENT_LINK_UP = 5,      /* g_wifi_dev runs again (IFF_RUNNING on) */
    WIFI_EVENT_CONNECT_DONE = 6, /* wifi_connect_start() ended: reason_code is the
                                    T_WIFI_REASON, bssid and freq_mhz the access point
                                    joined; wifi_connect_result() gives the rest */
    WIFI_EVENT_SCAN_DONE = 7,    /* wifi_scan_start() ended: reason_code is the count of
                                    entries, or a negative code on failure */
    WIFI_EVENT_DHCP_BOUND = 8,   /* the DHCP client of wifi_dhcp_start() got a lease */
    WIFI_EVENT_DHCP_RENEWED = 9, /* it renewed the lease */
    WIFI_EVENT_DHCP_LOST = 10,   /* the lease was lost or expired */
    WIFI_EVENT_AP_STA_JOINED = 11, /* a station joined the soft AP (bssid: its MAC) */
    WIFI_EVENT_AP_STA_LEFT = 12, /* a station left the soft AP (bssid: its MAC) */
    WIFI_EVENT_AP_START_DONE = 13 /* softap_start_async() ended: reason_code 0 when the
                                     access point runs, -1 on failure */
} T_WIFI_EVENT_TYPE;

/* One link event. Fields a kind does not carry are 0. */
typedef struct {
    T_WIFI_EVENT_TYPE type;
    int reason_code;        /* DISCONNECTED: the 802.11 reason code */
    int locally_generated;  /* DISCONNECTED: 1 when this station ended the link */
    char bssid[7];          /* CONNECTED, DISCONNECTED: 6 raw bytes, then 0 */
    int freq_mhz;           /* CONNECTED: MHz, 0 when unknown */
} T_WIFI_EVENT;

/* A descriptor to put in the application's own poll/epoll loop: readable
 * when wifi_event_read() has an event (or has input to look at: it may then
 * give EAGAIN). Behind it the kernel's link messages (g_wifi_dev starting
 * or stopping to run), a watch on /run/wifi_api and, while a supplicant of
 * the library's runs, a control socket attached to it. That socket is
 * attached only while this descriptor is open: attached afresh when it
 * opens and after each wifi_connect() (what the supplicant sent before is
 * dropped, so no event is stale), and detached, its socket file removed,
 * when the supplicant goes and at wifi_api_deinit(). While the hostapd of
 * softap_start() runs: its control socket (stations joining and leaving)
 * and, with the log hook set, its output (read inside wifi_event_read(),
 * which hands the lines to the hook). In access point mode LINK_DOWN and
 * LINK_UP keep their meaning, the interface's running flag: hostapd setting
 * the access point up (or the interface going down), never a station; the
 * stations are AP_STA_JOINED and AP_STA_LEFT. Opened at the first
 * call (or by an asynchronous start such as wifi_dhcp_start()) and kept
 * (non-blocking, close-on-exec) until wifi_api_deinit() closes it; the same
 * number on every call. An application that opens it must read it: what
 * it leaves unread fills the supplicant's queue. -1 with errno when it
 * cannot be opened. Never blocks. */
WIFI_API_EXPORT int wifi_event_fd(void);

/* Takes the next pending event into *ev: 0, or -1 with errno EAGAIN when
 * nothing is pending (it never blocks), or another errno when the descriptor
 * cannot be opened or read. Lines and messages that are no event are passed
 * over. Call it until EAGAIN each time the descriptor is readable: one
 * message can carry several events. A supplicant of the library's started
 * (or restarted) by another process is attached as soon as its control
 * socket appears in /run/wifi_api, and its state then (STATUS) is compared
 * with the one last reported: a difference comes as CONNECTED or
 * DISCONNECTED. When the kernel dropped link messages (a burst of changes
 * of other interfaces overflowed the socket), the link state is asked for
 * again once the socket is drained, and LINK_UP or LINK_DOWN comes when it
 * differs from the one last reported. After a loss (DISCONNECTED or
 * LINK_DOWN), the next CONNECTED or LINK_UP asks the DHCP client of
 * wifi_dhcp_start() to renew its lease. Takes over no signal. */
WIFI_API_EXPORT int wifi_event_read(T_WIFI_EVENT *ev);

/* ---- IP configuration ------------------------------------------------ */

/* The lease of the DHCP client of wifi_dhcp_start(); addresses in network
 * byte order, as in T_IP_INFO. */
typedef struct {
    unsigned int ip_addr;
    unsigned int netmask;
    unsigned int gateway;
    unsigned int primaryDNS;
    unsigned int backupDNS;
    int lease_s;            /* the lease time in seconds, 0 when the server gave none */
    long long obtained_ms;  /* when it was obtained or renewed, monotonic clock, ms */
    unsigned int reserved[8];
} T_WIFI_LEASE;

/* Runs udhcpc on g_wifi_dev and waits for its lease (or its tenth
 * discover, or the end of its output); on success fills *ip. 0 or -1. The
 * client keeps running (udhcpc goes to the background after its lease).
 * The library keeps one client: a client that an earlier
 * wifi_dhcp_client_start() or wifi_dhcp_start() of this process started
 * and that still runs, in the background too (found by its command line),
 * is stopped first (SIGTERM, SIGKILL a second later; 2 s at worst,
 * milliseconds for a client that ends at SIGTERM).
 * Then blocks for as long as the client takes (about 30 s without a server)
 * and 60 s at most: a client that has reported neither its lease nor its
 * tenth discover by then is stopped (SIGTERM, SIGKILL a second later: 64 s
 * at worst with the first stop) and the call returns -1 with the line
 * "[WiFi]Error: udhcpc gave no lease within 60 s; stopped".
 * udhcpc's event script must print a line containing "dhcp_done_indicate"
 * once the lease is applied: the library installs such a script
 * (default.script, in WIFI_API_UDHCPC_SCRIPT_DIR, /etc/udhcpc on Debian). */
WIFI_API_EXPORT int wifi_dhcp_client_start(T_IP_INFO *ip);

/* The DHCP client on the event loop. Starts udhcpc on g_wifi_dev, kept in
 * the foreground, with the library's own event script ("udhcpc -i
 * <g_wifi_dev> -t 10 -f -s <script>": wifi_api.script beside
 * default.script, which it runs to apply each lease to the interface, its
 * routes and /etc/resolv.conf) and returns at once:
 * 0, or -1 with errno. EBUSY: a client of wifi_dhcp_start() runs already
 * (wifi_dhcp_stop() it first). A client of wifi_dhcp_client_start() that
 * still runs is stopped first (milliseconds; 2 s at worst for a client that
 * ignores SIGTERM). Opens the event descriptor of wifi_event_fd() if it is
 * not open. The script reports to the library over a FIFO of this process
 * in /run/wifi_api (a directory of mode 0700). The lease then comes on the
 * descriptor: WIFI_EVENT_DHCP_BOUND for a lease, WIFI_EVENT_DHCP_RENEWED
 * when it is renewed, WIFI_EVENT_DHCP_LOST when it is lost or expires and
 * when the client ends (stopped by wifi_dhcp_client_stop() or wifi_connect(),
 * or unable to start: then the line "[WiFi]Error: udhcpc error"); the client
 * retries by itself while no server answers. After a loss of the network
 * (DISCONNECTED or LINK_DOWN), the next CONNECTED or LINK_UP read from the
 * descriptor asks the client to renew (SIGUSR1): RENEWED (or BOUND) follows
 * when the server answers. The client's own output reaches the log hook of
 * wifi_api_set_log() as WIFI_LOG_DAEMON lines; without a hook it is
 * dropped. Takes over no signal. */
WIFI_API_EXPORT int wifi_dhcp_start(void);

/* The lease of the client of wifi_dhcp_start() into *lease: 0, or -1 with
 * errno ENOENT (record all zero) when it holds none (not started, no answer
 * yet, lost, stopped), EINVAL for NULL. Returns at once. */
WIFI_API_EXPORT int wifi_dhcp_lease(T_WIFI_LEASE *lease);

/* Stops the client of wifi_dhcp_start() (SIGTERM, SIGKILL a second later)
 * and waits until it has gone, then closes and removes its FIFO; no event
 * follows. It leaves no process and no file behind; the address stays on
 * the interface. 0 (also when none runs), or -1 when the client is still
 * there after the stop. Blocks for milliseconds (2 s at worst for a client
 * that ignores SIGTERM). */
WIFI_API_EXPORT int wifi_dhcp_stop(void);

/* Address, netmask, MAC (interface), gateway (/proc/net/route) and DNS
 * servers (/etc/resolv.conf) of g_wifi_dev / of ifname. Return at once. */
WIFI_API_EXPORT int wifi_get_ip_info(T_IP_INFO *ip);
WIFI_API_EXPORT int get_ip_info(const char *ifname, T_IP_INFO *ip);
WIFI_API_EXPORT int get_ip_addr(const char *ifname, unsigned int *p_ip_addr);
WIFI_API_EXPORT void print_ip_info(const T_IP_INFO *ip);

/* ---- Soft access point ------------------------------------------------- */

/* One station associated with the soft AP (softap_stations()). */
typedef struct {
    char mac[7];            /* 6 raw bytes, then 0 */
    int signal_dbm;         /* last signal in dBm, 0 when unknown */
    int connected_s;        /* seconds since it joined */
    unsigned int reserved[4];
} T_WIFI_STATION;

WIFI_API_EXPORT void softap_set_ssid(T_WIFI_INFO *softap, const char *ssid);
/* A passphrase makes a WPA2 network; NULL an open one. */
WIFI_API_EXPORT void softap_set_password(T_WIFI_INFO *softap, const char *pwd);
/* A non-zero channel is stored as it is (checked by softap_start). 0 scans
 * (as wifi_scan(), also while associated) and takes the least used channel
 * (1-13 / 149-161); an empty scan gives 1 / 149. A failed scan also stores
 * 1 / 149, but its line says that the scan failed and why, and that the
 * channel may be in use (softap_choose_channel() refuses instead). The
 * interface scans only in station mode, so a running access point (hostapd)
 * is stopped first, with a line saying so: softap_start or softap_restart
 * starts it again. A channel of 0 blocks up to 35 s (that stop up to 5 s,
 * the scan up to 30 s); any other returns at once. */
WIFI_API_EXPORT void softap_set_channel(T_WIFI_INFO *softap, const int channel);
WIFI_API_EXPORT void softap_set_5G_channel(T_WIFI_INFO *softap, const int channel);
/* Scans as softap_set_channel(softap, 0) does and stores the least used
 * channel of the band (band_ghz 2: 1-13; 5: 149, 153, 157, 161) in
 * softap->channel, with the same lines: the channel chosen, or -1 with a
 * line saying why and softap->channel left as it was (a failed scan, with
 * its reason; a band other than 2 or 5). Blocks as softap_set_channel(..., 0)
 * does: up to 35 s. */
WIFI_API_EXPORT int softap_choose_channel(T_WIFI_INFO *softap, int band_ghz);

/* Validates the record, stops station mode and every daemon, writes
 * /tmp/hostapd.conf (mode 0600) and starts hostapd in the background, then
 * waits up to about 5 s for it to come up: 0 as soon as the interface runs
 * (IFF_RUNNING) with hostapd, or when hostapd still runs at the end of the
 * wait; -1 when hostapd could not be started or has ended (on a channel the
 * regulatory domain forbids, or a setting it refuses: its own output, on
 * the caller's standard output, or as WIFI_LOG_DAEMON lines to the log hook
 * when one is set, tells why; for WPA3 a line adds that a hostapd built
 * without SAE refuses wpa_key_mgmt=SAE). The line after driver=nl80211,
 * ctrl_interface=/run/wifi_api/hostapd, gives hostapd its control interface
 * (left out when that directory cannot be made a directory of this user,
 * mode 0700): once hostapd is up the library attaches to it (waiting up to
 * 1 s more for its socket), and the event descriptor carries
 * WIFI_EVENT_AP_STA_JOINED and WIFI_EVENT_AP_STA_LEFT. Security: the
 * record's security_mode chooses it only for WIFI_SECURITY_WPA3
 * (wpa_key_mgmt=SAE, ieee80211w=2) and WIFI_SECURITY_WPA2_WPA3
 * (wpa_key_mgmt=WPA-PSK SAE, ieee80211w=1), both wpa=2 and
 * rsn_pairwise=CCMP with the passphrase (8-63 characters, required); any
 * other mode gives WPA2-PSK with a passphrase and an open network without.
 * Blocks up to 15 s: the stops (DHCP server up to 3 s, access point up to
 * 5 s), the 1 s disconnect, that wait and the attach. The restart stops the
 * access point first (up to 5 s) and returns -1 without starting anything
 * when it stays: up to 20 s. */
WIFI_API_EXPORT int softap_start(const T_WIFI_INFO *softap);
WIFI_API_EXPORT int softap_restart(const T_WIFI_INFO *softap);

/* softap_start without blocking: the same refusals (with the same lines,
 * -1 at once, nothing stopped) and the same steps, files, command and
 * lines, driven by the event descriptor: returns 0 at once, and the
 * outcome arrives as WIFI_EVENT_AP_START_DONE (reason_code 0 when the
 * access point runs, -1 when it could not be started or ended, as
 * softap_start's result) from wifi_event_read(), within softap_start's
 * 15 s. The steps (the daemons' stops, the disconnect's one-second pause,
 * the wait for hostapd) run inside wifi_event_read() as their time comes,
 * each at once; the application's loop polls wifi_event_fd() as usual. One
 * start at a time: -1 with errno EBUSY while one runs; -1 with the errno of
 * the event descriptor or its timer when they cannot be opened. Takes over
 * no signal. */
WIFI_API_EXPORT int softap_start_async(const T_WIFI_INFO *softap);

/* The stations associated with the library's access point now, asked of
 * hostapd's control interface (STA-FIRST / STA-NEXT): fills up to max
 * records of list (in hostapd's order; signal_dbm 0 when hostapd reports no
 * signal) and returns the number of stations, which may be more than max
 * (then only the first max are filled; 256 are asked for at most). -1 with
 * errno when no hostapd of the library's answers (none runs, or it has no
 * control interface: ENOENT or ECONNREFUSED), EINVAL for max < 0 or a NULL
 * list with max > 0. list may be NULL with max 0 to count them. Each
 * request may wait up to 1 s for hostapd's reply: about 1 s per station at
 * worst, at once as a rule. Takes over no signal. */
WIFI_API_EXPORT int softap_stations(T_WIFI_STATION *list, int max);

/* Gives g_wifi_dev the local address (the system's ifconfig program) and
 * starts dnsmasq with a pool derived from it (/tmp/dnsmasq.conf, mode 0600):
 * the other addresses of its /24 on the side of the local address with more
 * room, 12 h leases. Stops a running dnsmasq first (up to about 3 s), then
 * waits one second between the two programs (its whole second: a signal
 * only resumes it). ifconfig may take up to 5 s and dnsmasq up to 5 s to put
 * itself in the background; one still running then is stopped (SIGTERM,
 * SIGKILL a second later): the call goes on after ifconfig whatever its
 * result, and returns -1 for such a dnsmasq. Up to 18 s in all. 0 once
 * dnsmasq was started; -1 when the file cannot be written or dnsmasq cannot
 * be started or does not return. The restart returns -1 without starting
 * anything when the old dnsmasq stays: up to 21 s. */
WIFI_API_EXPORT int softap_dhcp_server_start(const unsigned int local_ip_addr);
WIFI_API_EXPORT int softap_dhcp_server_restart(const unsigned int local_ip_addr);

/* ---- 802.1X (WPA2/WPA3-Enterprise) -------------------------------------- */

typedef enum {
    WIFI_EAP_TLS = 1,       /* a client certificate and its key */
    WIFI_EAP_PEAP = 2,      /* identity and password inside a TLS tunnel */
    WIFI_EAP_TTLS = 3       /* identity and password inside a TLS tunnel */
} T_WIFI_EAP_METHOD;

/* Inner authentication of PEAP and TTLS (T_WIFI_EAP.phase2). */
#define WIFI_PHASE2_NONE     0 /* the method's usual one (PEAP: MSCHAPv2, TTLS: PAP) */
#define WIFI_PHASE2_MSCHAPV2 1
#define WIFI_PHASE2_PAP      2
#define WIFI_PHASE2_GTC      3

/* How to authenticate on an 802.1X network. Text fields are NUL-terminated;
 * the paths name PEM files. */
typedef struct {
    T_WIFI_EAP_METHOD method;
    int phase2;                     /* WIFI_PHASE2_* */
    char identity[128];
    char anonymous_identity[128];   /* the outer identity of PEAP/TTLS; empty: identity */
    char password[128];             /* PEAP/TTLS */
    char ca_cert[256];              /* the CA that signs the server's certificate */
    char client_cert[256];          /* TLS */
    char private_key[256];          /* TLS */
    char private_key_password[128]; /* TLS, when the key is encrypted */
    char domain_suffix_match[256];  /* the server's name must end with this */
    int no_server_check;            /* 1 to join without checking the server at all */
    unsigned int reserved[8];
} T_WIFI_EAP;

/* Joins the 802.1X network ap->ssid (WPA2- or WPA3-Enterprise; the rest of
 * ap is not used) with the settings of eap, on the road of wifi_connect():
 * the same stops, the library's supplicant with its control socket, the
 * same result record and reasons, and two more: WIFI_REASON_AUTH_FAILED
 * (the exchange failed: a wrong identity or password, a client certificate
 * the server refuses) and WIFI_REASON_SERVER_UNTRUSTED (the server's
 * certificate does not verify against ca_cert, or its name does not end
 * with domain_suffix_match; a line gives its subject and the supplicant's
 * error). The network block holds key_mgmt=WPA-EAP WPA-EAP-SHA256 with
 * ieee80211w=1 (protected management frames where the network offers them),
 * or ieee80211w=2 where a scan shows that the network requires them with
 * 802.1X-SHA256 (WPA3-Enterprise): the library's last scan (wifi_scan(),
 * wifi_scan_ex()) where it saw the network, else the scan results of a
 * supplicant of the library's that runs (802.1X-SHA256 alone); the method
 * (eap=TLS, PEAP or TTLS), identity, anonymous_identity, password and
 * phase2 (PEAP: auth=MSCHAPV2 by default or auth=GTC; TTLS: auth=PAP by
 * default, auth=MSCHAPV2 or autheap=GTC), client_cert, private_key and
 * private_key_passwd (TLS), ca_cert and domain_suffix_match. With only
 * domain_suffix_match, the server's certificate must verify against the
 * system's CAs (ca_path=/etc/ssl/certs). With no_server_check 1 the server
 * is not checked at all and ca_cert and domain_suffix_match are not used.
 * Refused with WIFI_REASON_INVALID_ARGUMENT, with a line saying why and
 * before anything is stopped: ap or eap NULL, no SSID, an unknown method, a
 * text field without its NUL or holding a control character or a '"'
 * (nothing may break the supplicant's file), TLS without client_cert and
 * private_key (or with a phase2), PEAP or TTLS without identity and
 * password (or with a phase2 the method does not have, PAP in PEAP), no
 * ca_cert and no domain_suffix_match unless no_server_check is 1, a file
 * that is not an absolute path, is missing, unreadable, not a regular file
 * or not PEM (a certificate, or a private key), and an encrypted private key
 * without private_key_password.
 * The password and the key password go only into the supplicant's file
 * (mode 0600, in /run/wifi_api/) or over its control socket, and are never
 * printed nor put on a command line. timeout_ms: the wait for the verdict, after the stops; 0 or less
 * means 20000 (an 802.1X exchange takes longer than a passphrase join).
 * Blocks as wifi_connect_any() does for one network, after up to 1 s to ask
 * a running supplicant of the library's for its scan results (the refusals
 * read at most 64 KB of each file): 13 s + max(timeout_ms, 20 s) + 6 s at
 * most (39 s by default). result may be NULL. Takes over no signal. */
WIFI_API_EXPORT int wifi_connect_eap(const T_WIFI_INFO *ap, const T_WIFI_EAP *eap, int timeout_ms,
                                     T_WIFI_CONNECT_RESULT *result);

/* ---- Log hook ------------------------------------------------------------ */

/* Levels of the lines handed to the log hook of wifi_api_set_log(). */
#define WIFI_LOG_ERROR  1 /* a failure and why */
#define WIFI_LOG_INFO   2 /* progress: the texts the library prints */
#define WIFI_LOG_DEBUG  3 /* detail */
#define WIFI_LOG_DAEMON 4 /* a line of a daemon's own output (hostapd, ...) */

/* Sends every line the library prints to fn instead of standard output and
 * standard error: fn(level, line, ctx) with a WIFI_LOG_* level and the line
 * without its newline (the same texts as without a hook). fn is called only
 * from inside the library's own calls, on the calling thread; it must not
 * call back into the library. The line is valid only during the call.
 * While fn is set, the programs the library starts (hostapd, wpa_supplicant
 * -B, dnsmasq, ifconfig) get /dev/null as standard input and a pipe of the
 * library's as standard output and error, and never need a terminal; their
 * lines reach fn as WIFI_LOG_DAEMON: while a call waits for the program,
 * and for hostapd, which runs on, from the event descriptor (readable when
 * hostapd has printed; wifi_event_read() hands the lines over) and from the
 * library's later calls. The pipe holds 1 MiB and never blocks the daemon:
 * lines that find it full are lost. A daemon started with fn set keeps that
 * pipe: once the application has ended, the daemon's next line ends it
 * (SIGPIPE), so stop the access point before the application ends, or start
 * it without a hook. A daemon started without a hook keeps the
 * application's descriptors. NULL restores the output to the standard
 * streams exactly as before (lines still read from a kept pipe then go to
 * standard output). Returns at once. */
WIFI_API_EXPORT void wifi_api_set_log(void (*fn)(int level, const char *line, void *ctx), void *ctx);

/* ---- Command engines --------------------------------------------------- */

/* Wireless configuration command: argv[0] program name, argv[1] interface,
 * then command words. argv needs room for argc + 1 entries. Returns 0, -1
 * for an unknown word, or a negative IWCMD_* code; messages on stderr. The
 * command engines and their helpers below return at once (kernel requests
 * only). */
WIFI_API_EXPORT int iwconfig_main(int argc, char **argv);

/* Reads the wireless state of ifname under accessMask (IWGET_*). 0, -19 (no
 * such interface) or -95 (no wireless extensions; record all zero). */
WIFI_API_EXPORT int iwconfig_get_info(int skfd, char *ifname, struct wireless_info *info,
                                      unsigned int accessMask);

/* Interface configuration command: argv[0] program name, argv[1] interface,
 * then words (address, netmask, mtu, up, down, ...). Returns the number of
 * failed steps, or -1 when refused. */
WIFI_API_EXPORT int ifconfig_main(int argc, char **argv);

/* Address, netmask and MAC address of ifname into *ifcfg; 0 or -1. */
WIFI_API_EXPORT int display_interfaces(const char *ifname, T_IP_INFO *ifcfg);

/* Helpers of the interface command. */
WIFI_API_EXPORT char *safe_strncpy(char *dst, const char *src, size_t size);
WIFI_API_EXPORT char *bb_xstrdup(const char *s);
WIFI_API_EXPORT FILE *bb_xfopen(const char *path, const char *mode);
WIFI_API_EXPORT int bb_xopen3(const char *pathname, int flags, int mode);
WIFI_API_EXPORT int bb_xsocket(int domain, int type, int protocol);

#ifdef __cplusplus
}
#endif

#endif /* WIFI_API_H */
