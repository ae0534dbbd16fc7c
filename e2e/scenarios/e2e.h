/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * Helpers of the real-radio scenarios. Each scenario is a program that calls
 * the public API of libwifi_api on the VM's wlan0 and checks the results
 * against independent oracles: iw and ip, the peers' own state (their
 * hostapd, dnsmasq lease files, the peer station) and the files the library
 * writes.
 *
 * A scenario runs with standard output and standard error in one log file
 * (the harness redirects them; never a pipe, since a daemon the library
 * starts in the background keeps them open). The library's own lines land
 * there too, and e2e_output_since() reads them back.
 *
 * Failed checks print a line beginning "FAIL" (the harness reports the
 * first); the program's exit status is 0 only when no check failed.
 */
#ifndef E2E_H
#define E2E_H

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wifi_api.h>

/* Starts a scenario: line-buffered standard output, the name in the log. */
void e2e_begin(const char *name);
/* Ends it: prints the verdict and returns the exit status for main(). */
int e2e_end(void);

/* A failed check: "FAIL file:line: message", counted. */
void e2e_fail(const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
#define CHECK(cond, ...) \
    do { if (!(cond)) e2e_fail(__FILE__, __LINE__, __VA_ARGS__); } while (0)
/* A check the rest of the scenario depends on: fails and ends it. */
#define REQUIRE(cond, ...) \
    do { if (!(cond)) { e2e_fail(__FILE__, __LINE__, __VA_ARGS__); exit(e2e_end()); } } while (0)

/* Prints a progress note into the log. */
void e2e_note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Runs a shell command (an oracle or a peer action) with its output into a
 * file, copies both into the log and, when out is not NULL, into out
 * (NUL-terminated, cut to size). Returns the command's exit status, or -1. */
int e2e_sh(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

/* Position in the log, and the text written to it since that position
 * (library output included), in a buffer of the helpers' own that the next
 * call overwrites. */
long e2e_output_mark(void);
const char *e2e_output_since(long mark);

/* Seconds since an arbitrary fixed point (monotonic clock). */
double e2e_now(void);

/* "aa:bb:cc:dd:ee:ff" of 6 raw bytes, in one of four rotating buffers. */
const char *e2e_mac(const char *raw);
/* Parses "aa:bb:..." into 6 bytes; 0 or -1. */
int e2e_parse_mac(const char *text, unsigned char raw[6]);

/* One access point of the layout, as its peer runs it (/run/e2e/aps). */
struct e2e_ap {
    char ssid[33];
    char bssid[18];
    int channel;
    int freq_mhz;
    char security[16]; /* open, wpa2, wpa, wep-open, wep-shared, wpa3, wpa2-wpa3, wpa2-eap, wpa3-eap */
    char secret[64];
    char address[16];  /* the peer's own address on that AP, or "" */
    int hidden;
};
/* Reads the layout's access points; returns the count (at most max). */
int e2e_layout_aps(struct e2e_ap *aps, int max);
/* The layout's access point with that SSID, or NULL (kept in a static). */
const struct e2e_ap *e2e_ap_by_ssid(const char *ssid);

/* The link as `iw dev wlan0 link` reports it. */
struct e2e_link {
    int connected;
    char bssid[18];
    char ssid[33];
    int freq_mhz;
};
int e2e_iw_link(struct e2e_link *link);

/* Waits, polling `iw dev wlan0 link` every 0.2 s for at most timeout
 * seconds, until connected equals want. Returns 1 when it did. */
int e2e_wait_link(int want, double timeout);

/* Number of running processes whose command name (comm) is exactly name. */
int e2e_count_processes(const char *name);

/* 1 when `ip link` shows wlan0 (or ifname) with the UP flag, 0 when not, -1 on error. */
int e2e_ip_link_up(const char *ifname);

/* Mode bits of a file, or -1. */
int e2e_file_mode(const char *path);
/* Reads a whole small file into a buffer of the helpers' own; NULL if none. */
const char *e2e_read_file(const char *path);

/* wifi_api_init() as every scenario starts, checked. */
void e2e_init_library(void);
/* wifi_connect_ap() with the layout's SSID, mode and secret; the result. */
int e2e_connect(const char *ssid, T_WIFI_SECURITY mode, const char *secret);

/* Dotted text of a network-order address, in rotating buffers. */
const char *e2e_ip(unsigned int addr);

/* Waits (at most timeout seconds) until `iw dev wlan0 info` shows wlan0 as
 * an access point with that SSID on that channel. Returns 1 when it did. */
int e2e_wait_ap(const char *ssid, int channel, double timeout);

/* The peer station of the soft AP layout: its interface and MAC address. */
int e2e_peer_station(char ifname[16], char mac[18]);

/* Peer station number index (0 the first) of the soft AP layout, from the
 * lines of /run/e2e/peer-station. 0, or -1 when the layout has none. */
int e2e_peer_station_n(int index, char ifname[16], char mac[18]);

/* The peer interface (in the namespace "peer") whose address is bssid, the
 * layout's access point with that BSSID; 0, or -1 when none has it. */
int e2e_peer_ifname(const char *bssid, char ifname[16]);

/* A station as the hostapd of the peer access point with that BSSID reports
 * it (`hostapd_cli sta` on the AP's interface): 1 when it is listed and authorized, 0 when listed
 * but not authorized, -1 when not listed. akm gets its AKMSuiteSelector
 * ("00-0f-ac-8" for SAE, "00-0f-ac-2" for PSK), mfp 1 when hostapd shows
 * the [MFP] flag (protected management frames in use). */
int e2e_peer_ap_station(const char *ap_bssid, const char *mac, char akm[32], int *mfp);

/* "yes", "no" or "" (not listed): the MFP line of `iw dev IFNAME station
 * dump` for the station with that address, in a buffer of the helpers' own. */
const char *e2e_iw_station_mfp(const char *ifname, const char *mac);

/* The peer control script (e2e/guest/peerctl.sh). */
const char *e2e_peerctl(void);

#endif
