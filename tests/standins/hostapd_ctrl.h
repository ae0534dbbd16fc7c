/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The control interface of the hostapd stand-in, used when its configuration
 * has a line ctrl_interface=DIR (as the real program does).
 *
 * It listens on the datagram socket DIR/IFACE (IFACE from interface=) and
 * answers as the real hostapd 2.10 does: PING "PONG\n"; ATTACH and DETACH
 * "OK\n" (an attached sender gets the events as "<3>TEXT"); STA-FIRST the
 * first associated station and STA-NEXT MAC the one after MAC, each as its
 * address on the first line and then key=value lines (flags=, aid=,
 * signal=, connected_time=, ...), or an empty reply at the end of the list;
 * anything else "UNKNOWN COMMAND\n".
 *
 * Scripted events: STANDIN_HOSTAPD_SCRIPT names a file of lines "MS TEXT",
 * MS counted from the first ATTACH; at that time TEXT goes to every attached
 * socket. "AP-STA-CONNECTED MAC ..." adds MAC to the stations (signal= from
 * STANDIN_HOSTAPD_SIGNAL, or no signal line without it; connected_time=
 * counted from then), "AP-STA-DISCONNECTED MAC" removes it. A line "MS
 * PRINT TEXT" writes TEXT and a newline on standard output instead (the
 * daemon's own output while it runs). SIGTERM ends it (the socket removed,
 * exit 0). */
#ifndef STANDIN_HOSTAPD_CTRL_H
#define STANDIN_HOSTAPD_CTRL_H

#include "standin_record.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

struct hctrl_line {
    long ms;
    char text[256];
};

struct hctrl_station {
    char mac[18];
    long since_ms;
};

static struct hctrl_line hctrl_script[64];
static int hctrl_script_len;
static struct hctrl_station hctrl_stations[16];
static int hctrl_station_count;
static struct sockaddr_un hctrl_monitors[8];
static int hctrl_monitor_count;
static long hctrl_attach_ms = -1;
static char hctrl_path[sizeof(((struct sockaddr_un *)0)->sun_path)];

static long hctrl_now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* The ctrl_interface=DIR and interface=IFACE of the file: 1 when it has a
 * control interface. */
static int hctrl_read_conf(const char *conf, char *dir, size_t dir_size, char *ifname, size_t if_size) {
    FILE *f = fopen(conf, "r");
    if (f == NULL) {
        return 0;
    }
    char line[512];
    int found = 0;
    while (fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (strncmp(line, "ctrl_interface=", 15) == 0) {
            snprintf(dir, dir_size, "%.*s", (int)(dir_size - 1), line + 15);
            found = 1;
        } else if (strncmp(line, "interface=", 10) == 0) {
            snprintf(ifname, if_size, "%.*s", (int)(if_size - 1), line + 10);
        }
    }
    fclose(f);
    return found;
}

static void hctrl_read_script(void) {
    const char *path = getenv("STANDIN_HOSTAPD_SCRIPT");
    FILE *f = path != NULL && *path != '\0' ? fopen(path, "r") : NULL;
    if (f == NULL) {
        return;
    }
    char line[300];
    while (hctrl_script_len < 64 && fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        char *end;
        long ms = strtol(line, &end, 10);
        if (end == line || *end != ' ') {
            continue;
        }
        hctrl_script[hctrl_script_len].ms = ms;
        snprintf(hctrl_script[hctrl_script_len].text, sizeof hctrl_script[0].text, "%s", end + 1);
        hctrl_script_len++;
    }
    fclose(f);
}

/* Creates DIR (0770, as the real one) and the socket DIR/IFACE: its
 * descriptor, or -1 after a line on standard error. */
static int hctrl_open(const char *dir, const char *ifname) {
    mkdir(dir, 0770);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (snprintf(a.sun_path, sizeof a.sun_path, "%s/%s", dir, ifname) >= (int)sizeof a.sun_path) {
        fprintf(stderr, "ctrl_iface: path too long\n");
        return -1;
    }
    snprintf(hctrl_path, sizeof hctrl_path, "%s", a.sun_path);
    unlink(a.sun_path);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0) {
        fprintf(stderr, "ctrl_iface: bind %s: %s\n", a.sun_path, strerror(errno));
        return -1;
    }
    return fd;
}

static int hctrl_find(const char *mac) {
    for (int i = 0; i < hctrl_station_count; i++) {
        if (strncasecmp(hctrl_stations[i].mac, mac, 17) == 0) {
            return i;
        }
    }
    return -1;
}

/* The first word of text after its first that has the form of an address
 * (xx:xx:xx:xx:xx:xx), into mac: 1, or 0 when there is none. */
static int hctrl_mac_of(const char *text, char mac[18]) {
    const char *p = strchr(text, ' ');
    while (p != NULL) {
        p += strspn(p, " ");
        size_t n = strcspn(p, " ");
        if (n == 17 && p[2] == ':' && p[5] == ':' && p[14] == ':') {
            memcpy(mac, p, 17);
            mac[17] = '\0';
            return 1;
        }
        p = strchr(p, ' ');
    }
    return 0;
}

/* Keeps the station list as the played line says. */
static void hctrl_play(const char *text) {
    char mac[18] = "";
    if (strncmp(text, "AP-STA-CONNECTED ", 17) == 0 && hctrl_mac_of(text, mac) && hctrl_find(mac) < 0 &&
        hctrl_station_count < 16) {
        snprintf(hctrl_stations[hctrl_station_count].mac, sizeof mac, "%s", mac);
        hctrl_stations[hctrl_station_count++].since_ms = hctrl_now_ms();
    } else if (strncmp(text, "AP-STA-DISCONNECTED ", 20) == 0 && hctrl_mac_of(text, mac)) {
        int i = hctrl_find(mac);
        if (i >= 0) {
            hctrl_stations[i] = hctrl_stations[--hctrl_station_count];
        }
    }
}

static void hctrl_station_text(int i, char *out, size_t size) {
    const char *signal = getenv("STANDIN_HOSTAPD_SIGNAL");
    char signal_line[32] = "";
    if (signal != NULL && *signal != '\0') {
        snprintf(signal_line, sizeof signal_line, "signal=%s\n", signal);
    }
    snprintf(out, size,
             "%s\nflags=[AUTH][ASSOC][AUTHORIZED]\naid=%d\ncapability=0x421\nlisten_interval=5\n"
             "supported_rates=82 84 8b 96\ntimeout_next=NULLFUNC POLL\nrx_packets=12\ntx_packets=9\n"
             "inactive_msec=1200\n%sconnected_time=%ld\n",
             hctrl_stations[i].mac, i + 1, signal_line, (hctrl_now_ms() - hctrl_stations[i].since_ms) / 1000);
}

static void hctrl_reply(int fd, const char *cmd, const struct sockaddr_un *from, socklen_t from_len) {
    char reply[2048];
    reply[0] = '\0';
    if (strcmp(cmd, "PING") == 0) {
        snprintf(reply, sizeof reply, "PONG\n");
    } else if (strcmp(cmd, "ATTACH") == 0) {
        if (hctrl_monitor_count < 8) {
            hctrl_monitors[hctrl_monitor_count++] = *from;
        }
        if (hctrl_attach_ms < 0) {
            hctrl_attach_ms = hctrl_now_ms();
        }
        snprintf(reply, sizeof reply, "OK\n");
    } else if (strcmp(cmd, "DETACH") == 0) {
        for (int i = 0; i < hctrl_monitor_count; i++) {
            if (strcmp(hctrl_monitors[i].sun_path, from->sun_path) == 0) {
                hctrl_monitors[i] = hctrl_monitors[--hctrl_monitor_count];
                break;
            }
        }
        snprintf(reply, sizeof reply, "OK\n");
    } else if (strcmp(cmd, "STA-FIRST") == 0) {
        if (hctrl_station_count > 0) {
            hctrl_station_text(0, reply, sizeof reply);
        }
    } else if (strncmp(cmd, "STA-NEXT ", 9) == 0) {
        int i = hctrl_find(cmd + 9);
        if (i >= 0 && i + 1 < hctrl_station_count) {
            hctrl_station_text(i + 1, reply, sizeof reply);
        } else if (i < 0) {
            snprintf(reply, sizeof reply, "FAIL\n");
        }
    } else {
        snprintf(reply, sizeof reply, "UNKNOWN COMMAND\n");
    }
    (void)sendto(fd, reply, strlen(reply), 0, (const struct sockaddr *)from, from_len);
}

/* Requests and the script until SIGTERM (standin_catch_term first). */
static void hctrl_run(int fd) {
    int next = 0;
    while (!standin_term) {
        long now = hctrl_now_ms();
        while (next < hctrl_script_len && hctrl_attach_ms >= 0 && hctrl_attach_ms + hctrl_script[next].ms <= now) {
            const char *text = hctrl_script[next++].text;
            if (strncmp(text, "PRINT ", 6) == 0) {
                printf("%s\n", text + 6);
                fflush(stdout);
                continue;
            }
            hctrl_play(text);
            char event[300];
            snprintf(event, sizeof event, "<3>%s", text);
            for (int i = 0; i < hctrl_monitor_count; i++) {
                (void)sendto(fd, event, strlen(event), MSG_DONTWAIT, (struct sockaddr *)&hctrl_monitors[i],
                             sizeof hctrl_monitors[i]);
            }
        }
        long wait = next < hctrl_script_len && hctrl_attach_ms >= 0 ? hctrl_attach_ms + hctrl_script[next].ms - now
                                                                    : 1000;
        if (wait < 0) {
            wait = 0;
        }
        struct timespec ts = {wait / 1000, (wait % 1000) * 1000000};
        struct pollfd p = {fd, POLLIN, 0};
        if (ppoll(&p, 1, &ts, &standin_old_mask) > 0 && (p.revents & POLLIN)) {
            char cmd[256];
            struct sockaddr_un from;
            socklen_t from_len = sizeof from;
            ssize_t n = recvfrom(fd, cmd, sizeof cmd - 1, 0, (struct sockaddr *)&from, &from_len);
            if (n > 0) {
                cmd[n] = '\0';
                hctrl_reply(fd, cmd, &from, from_len);
            }
        }
    }
    close(fd);
    unlink(hctrl_path);
}

#endif
