/* SPDX-License-Identifier: GPL-2.0-or-later */
/* The control interface of the wpa_supplicant stand-in, used when its
 * configuration has a line ctrl_interface=DIR (as the real program does).
 *
 * It listens on the datagram socket DIR/IFACE and answers as the real
 * supplicant 2.10 does: PING "PONG\n"; ATTACH and DETACH "OK\n" (an
 * attached sender gets the events); STATUS the lines of the real reply
 * (wpa_state=SCANNING until a connected line was played, then COMPLETED with
 * bssid=, freq=, ssid=, key_mgmt= as the real one words it: WPA2-PSK, SAE,
 * NONE, WPA2/IEEE 802.1X/EAP for a key_mgmt with WPA-EAP, or the word of
 * STANDIN_WPA_SUPPLICANT_KEY_MGMT there, WPA2-EAP-SHA256 say); SCAN_RESULTS the header line and one line per SSID of the file
 * STANDIN_WPA_SUPPLICANT_SCAN (one SSID a line, as the real one prints it,
 * with the flags [WPA2-PSK-CCMP][ESS], or "FLAGS<TAB>SSID" for others);
 * TERMINATE "OK\n", then CTRL-EVENT-TERMINATING to the attached and exit 0;
 * anything else "UNKNOWN COMMAND\n". SIGTERM: CTRL-EVENT-TERMINATING, exit 0.
 *
 * Scripted events: STANDIN_WPA_SUPPLICANT_SCRIPT names a file of lines
 * "MS TEXT", MS counted from the first ATTACH (so that a slow client, under
 * emulation say, misses nothing), or "@MS TEXT", counted from the daemon's
 * start. At that time TEXT goes as one datagram to every attached socket
 * (nobody gets it before ATTACH, as with the real one). A CTRL-EVENT-CONNECTED line makes STATUS say
 * COMPLETED with its address, a CTRL-EVENT-DISCONNECTED line SCANNING again.
 * Two words are actions: "MS CLOSE" closes the control socket (the program
 * keeps running) and "MS EXIT N" ends the program with status N.
 * STANDIN_WPA_SUPPLICANT_FREQ: the freq= of STATUS (default 2437).
 *
 * SCAN, as STANDIN_WPA_SUPPLICANT_SCAN_REPLY says (default "OK 50"):
 *  - "OK MS": "OK\n", CTRL-EVENT-SCAN-STARTED to the attached at once and
 *    CTRL-EVENT-SCAN-RESULTS MS later (a scan of its own on request);
 *  - "FAIL-BUSY MS": its own scan runs until MS after the first SCAN: every
 *    SCAN before then gets "FAIL-BUSY\n", and CTRL-EVENT-SCAN-RESULTS goes
 *    out at MS; a SCAN after that is answered as "OK 50";
 *  - "FAILED": "OK\n", then CTRL-EVENT-SCAN-FAILED ret=-16 retry=1 (the
 *    kernel refused its trigger: another scan of the radio runs);
 *  - "FAIL": "FAIL\n" (an interface it has disabled);
 *  - "SILENT": no reply at all.
 *
 * Its network list, as the real one keeps it: the file's network blocks
 * (ids 0, 1, ... in order), then ADD_NETWORK (the next id), SET_NETWORK ID
 * KEY VALUE, REMOVE_NETWORK ID|all, ENABLE_NETWORK / DISABLE_NETWORK
 * ID|all, SELECT_NETWORK ID, DISCONNECT (no joining until REASSOCIATE) and
 * REASSOCIATE; "OK\n" or "FAIL\n" (an unknown id; with
 * STANDIN_WPA_SUPPLICANT_NO_SAE, a key_mgmt naming SAE). The enabled
 * networks, while it may join, are written in the file's syntax to
 * /tmp/standin-wpa_supplicant.PID.networks, which the simulated driver
 * reads instead of the -c file (its association delays counted from that
 * file's time). At REASSOCIATE and SELECT_NETWORK the lines of
 * STANDIN_WPA_SUPPLICANT_JOIN_SCRIPT, or else of the script again, are
 * played instead of what is left of the script, MS (with or without '@')
 * counted from that request: each join gets its own events. Every request is
 * appended, one a line, to STANDIN_WPA_SUPPLICANT_CTRL_LOG when it is set.
 * STANDIN_WPA_SUPPLICANT_SCAN lines may also be "@BSSID FREQ SSID", for
 * networks of several access points. */
#ifndef STANDIN_WPA_SUPPLICANT_CTRL_H
#define STANDIN_WPA_SUPPLICANT_CTRL_H

#include "standin_record.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

struct ctrl_line {
    long ms;
    int from_start; /* "@MS": from the daemon's start, else from the first ATTACH */
    char text[512];
};

static struct ctrl_line ctrl_script[64];
static int ctrl_script_len;
static struct sockaddr_un ctrl_monitors[8];
static int ctrl_monitor_count;
static long ctrl_attach_ms = -1; /* the first ATTACH, on the monotonic clock */
static char ctrl_path[sizeof(((struct sockaddr_un *)0)->sun_path)];
static char ctrl_ssid[64];
static char ctrl_key_mgmt[32] = "NONE";
static char ctrl_bssid[18];
static int ctrl_completed;
static long ctrl_scan_due = -1;  /* when the running scan's end event goes out */
static const char *ctrl_scan_end = "<3>CTRL-EVENT-SCAN-RESULTS ";
static int ctrl_scan_started;   /* CTRL-EVENT-SCAN-STARTED due (after the reply, as the real one) */
static long ctrl_busy_until = -1; /* "FAIL-BUSY MS": the end of its own scan */

/* The network list. */
/* STATUS's key_mgmt for a network's key_mgmt value, as the real one words
 * what it joined with. */
static const char *ctrl_key_mgmt_word(const char *k) {
    const char *word = getenv("STANDIN_WPA_SUPPLICANT_KEY_MGMT");
    if (strstr(k, "WPA-EAP") != NULL) {
        return word != NULL && *word != '\0' ? word : "WPA2/IEEE 802.1X/EAP";
    }
    if (strstr(k, "SAE") != NULL && strstr(k, "WPA-PSK") == NULL) {
        return "SAE";
    }
    return strstr(k, "WPA-PSK") != NULL ? "WPA2-PSK" : "NONE";
}

struct ctrl_field {
    char key[32];
    char value[300];
};
struct ctrl_network {
    int id;
    int enabled;
    int nfields;
    struct ctrl_field fields[32];
};
static struct ctrl_network ctrl_nets[20];
static int ctrl_net_count;
static int ctrl_next_id;
static int ctrl_disconnected;

static struct ctrl_network *ctrl_net(int id) {
    for (int i = 0; i < ctrl_net_count; i++) {
        if (ctrl_nets[i].id == id) {
            return &ctrl_nets[i];
        }
    }
    return NULL;
}

static struct ctrl_network *ctrl_add_net(void) {
    if (ctrl_net_count == 20) {
        return NULL;
    }
    struct ctrl_network *n = &ctrl_nets[ctrl_net_count++];
    memset(n, 0, sizeof *n);
    n->id = ctrl_next_id++;
    return n;
}

static void ctrl_set_field(struct ctrl_network *n, const char *key, const char *value) {
    for (int i = 0; i < n->nfields; i++) {
        if (strcmp(n->fields[i].key, key) == 0) {
            snprintf(n->fields[i].value, sizeof n->fields[i].value, "%s", value);
            return;
        }
    }
    if (n->nfields < 32) {
        snprintf(n->fields[n->nfields].key, sizeof n->fields[0].key, "%s", key);
        snprintf(n->fields[n->nfields].value, sizeof n->fields[0].value, "%s", value);
        n->nfields++;
    }
}

static const char *ctrl_field(const struct ctrl_network *n, const char *key) {
    for (int i = 0; i < n->nfields; i++) {
        if (strcmp(n->fields[i].key, key) == 0) {
            return n->fields[i].value;
        }
    }
    return NULL;
}

static void ctrl_networks_path(char *out, size_t size) {
    snprintf(out, size, "/tmp/standin-wpa_supplicant.%d.networks", (int)getpid());
}

/* The networks it may join now, for the simulated driver; STATUS's ssid and
 * key management from the first of them. */
static void ctrl_write_networks(void) {
    char path[96], tmp[112];
    ctrl_networks_path(path, sizeof path);
    snprintf(tmp, sizeof tmp, "%s.new", path);
    FILE *f = fopen(tmp, "w");
    if (f == NULL) {
        return;
    }
    int first = 1;
    for (int i = 0; i < ctrl_net_count && !ctrl_disconnected; i++) {
        const struct ctrl_network *n = &ctrl_nets[i];
        if (!n->enabled) {
            continue;
        }
        fprintf(f, "network={\n");
        for (int k = 0; k < n->nfields; k++) {
            fprintf(f, "%s=%s\n", n->fields[k].key, n->fields[k].value);
        }
        fprintf(f, "}\n");
        const char *ssid = ctrl_field(n, "ssid");
        const char *km = ctrl_field(n, "key_mgmt");
        if (first && ssid != NULL && ssid[0] == '"') {
            snprintf(ctrl_ssid, sizeof ctrl_ssid, "%s", ssid + 1);
            ctrl_ssid[strcspn(ctrl_ssid, "\"")] = '\0';
        }
        if (first && km != NULL) {
            snprintf(ctrl_key_mgmt, sizeof ctrl_key_mgmt, "%s", ctrl_key_mgmt_word(km));
        }
        first = 0;
    }
    fclose(f);
    rename(tmp, path);
}


/* The ctrl_interface=DIR of the file, the first network's ssid and key
 * management: 1 when the file has a control interface. */
static int ctrl_read_conf(const char *conf, char *dir, size_t dir_size) {
    FILE *f = fopen(conf, "r");
    if (f == NULL) {
        return 0;
    }
    char line[512];
    int found = 0;
    struct ctrl_network *cur = NULL;
    while (fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        const char *p = line + strspn(line, " \t");
        if (strncmp(p, "network={", 9) == 0) {
            cur = ctrl_add_net();
            if (cur != NULL) {
                cur->enabled = 1;
            }
            continue;
        }
        if (p[0] == '}') {
            cur = NULL;
            continue;
        }
        if (cur != NULL && strchr(p, '=') != NULL) {
            char key[32];
            size_t k = strcspn(p, "=");
            snprintf(key, sizeof key, "%.*s", (int)(k < 31 ? k : 31), p);
            ctrl_set_field(cur, key, p + k + 1);
        }
        if (strncmp(p, "ctrl_interface=", 15) == 0) {
            snprintf(dir, dir_size, "%s", p + 15);
            found = 1;
        } else if (strncmp(p, "ssid=\"", 6) == 0 && ctrl_ssid[0] == '\0') {
            snprintf(ctrl_ssid, sizeof ctrl_ssid, "%s", p + 6);
            ctrl_ssid[strcspn(ctrl_ssid, "\"")] = '\0';
        } else if (strncmp(p, "key_mgmt=", 9) == 0) {
            snprintf(ctrl_key_mgmt, sizeof ctrl_key_mgmt, "%s", ctrl_key_mgmt_word(p + 9));
        }
    }
    fclose(f);
    return found;
}

/* The script's lines from file path; MS of each counted from base_ms when
 * base_ms >= 0 (then every line is due from that time). */
static void ctrl_read_script_file(const char *path, long base_ms);

static void ctrl_read_script(void) { ctrl_read_script_file(getenv("STANDIN_WPA_SUPPLICANT_SCRIPT"), -1); }

static void ctrl_read_script_file(const char *path, long base_ms) {
    FILE *f = path != NULL && *path != '\0' ? fopen(path, "r") : NULL;
    if (f == NULL) {
        return;
    }
    char line[600];
    while (ctrl_script_len < 64 && fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        char *end;
        const int from_start = line[0] == '@';
        long ms = strtol(line + from_start, &end, 10);
        if (end == line + from_start || *end != ' ') {
            continue;
        }
        ctrl_script[ctrl_script_len].ms = base_ms >= 0 ? base_ms + ms : ms;
        ctrl_script[ctrl_script_len].from_start = base_ms >= 0 ? 2 : from_start;
        snprintf(ctrl_script[ctrl_script_len].text, sizeof ctrl_script[0].text, "%s", end + 1);
        ctrl_script_len++;
    }
    fclose(f);
}

/* Creates the socket (before the daemon forks, as the real one has it open
 * once it reports its start): its descriptor, or -1. */
static int ctrl_open(const char *dir, const char *ifname) {
    mkdir(dir, 0770);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (strlen(dir) + 1 + strlen(ifname) >= sizeof a.sun_path) {
        fprintf(stderr, "ctrl_iface: path too long\n");
        return -1;
    }
    strcpy(a.sun_path, dir);
    strcat(a.sun_path, "/");
    strcat(a.sun_path, ifname);
    strcpy(ctrl_path, a.sun_path);
    unlink(a.sun_path);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0) {
        fprintf(stderr, "ctrl_iface: bind %s: %s\n", a.sun_path, strerror(errno));
        return -1;
    }
    return fd;
}

static void ctrl_send_all(int fd, const char *text) {
    for (int i = 0; i < ctrl_monitor_count; i++) {
        (void)sendto(fd, text, strlen(text), MSG_DONTWAIT, (struct sockaddr *)&ctrl_monitors[i],
                     sizeof ctrl_monitors[i]);
    }
}

static void ctrl_play(const char *text) {
    const char *body = text[0] == '<' && strchr(text, '>') != NULL ? strchr(text, '>') + 1 : text;
    if (strncmp(body, "CTRL-EVENT-CONNECTED - Connection to ", 37) == 0) {
        snprintf(ctrl_bssid, sizeof ctrl_bssid, "%.17s", body + 37);
        ctrl_completed = 1;
    } else if (strncmp(body, "CTRL-EVENT-DISCONNECTED", 23) == 0) {
        ctrl_completed = 0;
    }
}

static long ctrl_now_ms(void);
static int ctrl_next;

/* "all" or a network id: 1 when the id names no network. */
static int ctrl_each(const char *arg, void (*fn)(struct ctrl_network *, int), int v) {
    if (strcmp(arg, "all") == 0) {
        for (int i = 0; i < ctrl_net_count; i++) {
            fn(&ctrl_nets[i], v);
        }
        return 0;
    }
    struct ctrl_network *n = ctrl_net(atoi(arg));
    if (n == NULL) {
        return 1;
    }
    fn(n, v);
    return 0;
}

static void ctrl_enable(struct ctrl_network *n, int v) { n->enabled = v; }

static void ctrl_remove(struct ctrl_network *n, int v) {
    (void)v;
    n->id = -1;
}

static void ctrl_drop_removed(void) {
    int o = 0;
    for (int i = 0; i < ctrl_net_count; i++) {
        if (ctrl_nets[i].id >= 0) {
            ctrl_nets[o++] = ctrl_nets[i];
        }
    }
    ctrl_net_count = o;
}

/* A join starts: the networks go to the driver and the join script plays. */
static void ctrl_join(void) {
    ctrl_disconnected = 0;
    ctrl_write_networks();
    const char *path = getenv("STANDIN_WPA_SUPPLICANT_JOIN_SCRIPT");
    if (path == NULL || *path == '\0') {
        path = getenv("STANDIN_WPA_SUPPLICANT_SCRIPT");
    }
    if (path != NULL && *path != '\0') {
        ctrl_script_len = 0;
        ctrl_next = 0;
        ctrl_read_script_file(path, ctrl_now_ms());
    }
}

/* The link given up on our side, as the real one reports it. */
static void ctrl_leave(int fd) {
    if (ctrl_completed) {
        char line[128];
        snprintf(line, sizeof line, "<3>CTRL-EVENT-DISCONNECTED bssid=%s reason=3 locally_generated=1", ctrl_bssid);
        ctrl_send_all(fd, line);
        ctrl_completed = 0;
    }
}

/* The list requests: 1 when cmd was one (reply filled). */
static int ctrl_list_request(int fd, const char *cmd, char *reply, size_t size) {
    const char *arg;
    int bad = 0;
    if (strcmp(cmd, "ADD_NETWORK") == 0) {
        struct ctrl_network *n = ctrl_add_net();
        if (n == NULL) {
            snprintf(reply, size, "FAIL\n");
        } else {
            snprintf(reply, size, "%d\n", n->id);
        }
        return 1;
    }
    if (strncmp(cmd, "SET_NETWORK ", 12) == 0) {
        char *end;
        long id = strtol(cmd + 12, &end, 10);
        struct ctrl_network *n = end != cmd + 12 && *end == ' ' ? ctrl_net((int)id) : NULL;
        const char *key = n != NULL ? end + 1 : NULL;
        const char *sp = key != NULL ? strchr(key, ' ') : NULL;
        if (sp == NULL) {
            bad = 1;
        } else {
            char k[32];
            snprintf(k, sizeof k, "%.*s", (int)(sp - key < 31 ? sp - key : 31), key);
            if (standin_flag("STANDIN_WPA_SUPPLICANT_NO_SAE") && strcmp(k, "key_mgmt") == 0 && strstr(sp + 1, "SAE") != NULL) {
                bad = 1;
            } else if (sp[1] == '\0') {
                /* An empty value clears the setting. */
                for (int i = 0; i < n->nfields; i++) {
                    if (strcmp(n->fields[i].key, k) == 0) {
                        n->fields[i] = n->fields[--n->nfields];
                        break;
                    }
                }
            } else {
                ctrl_set_field(n, k, sp + 1);
            }
        }
    } else if (strncmp(cmd, "REMOVE_NETWORK ", 15) == 0) {
        arg = cmd + 15;
        ctrl_leave(fd);
        bad = ctrl_each(arg, ctrl_remove, 0);
        ctrl_drop_removed();
        ctrl_write_networks();
    } else if (strncmp(cmd, "ENABLE_NETWORK ", 15) == 0) {
        bad = ctrl_each(cmd + 15, ctrl_enable, 1);
    } else if (strncmp(cmd, "DISABLE_NETWORK ", 16) == 0) {
        bad = ctrl_each(cmd + 16, ctrl_enable, 0);
        ctrl_write_networks();
    } else if (strncmp(cmd, "SELECT_NETWORK ", 15) == 0) {
        struct ctrl_network *n = ctrl_net(atoi(cmd + 15));
        bad = n == NULL;
        if (!bad) {
            ctrl_each("all", ctrl_enable, 0);
            n->enabled = 1;
            ctrl_join();
        }
    } else if (strcmp(cmd, "DISCONNECT") == 0) {
        ctrl_leave(fd);
        ctrl_disconnected = 1;
        ctrl_write_networks();
    } else if (strcmp(cmd, "REASSOCIATE") == 0) {
        ctrl_join();
    } else {
        return 0;
    }
    snprintf(reply, size, bad ? "FAIL\n" : "OK\n");
    return 1;
}

/* SCAN: the reply, and the scan's events as the reply setting says. */
static void ctrl_scan(int fd, char *reply, size_t size) {
    const char *how = getenv("STANDIN_WPA_SUPPLICANT_SCAN_REPLY");
    if (how == NULL || *how == '\0') {
        how = "OK 50";
    }
    long now = ctrl_now_ms();
    if (strncmp(how, "FAIL-BUSY ", 10) == 0) {
        if (ctrl_busy_until < 0) {
            ctrl_busy_until = now + atol(how + 10);
            ctrl_scan_due = ctrl_busy_until;
        }
        if (now < ctrl_busy_until) {
            snprintf(reply, size, "FAIL-BUSY\n");
            return;
        }
        how = "OK 50";
    }
    if (strcmp(how, "SILENT") == 0) {
        return;
    }
    if (strcmp(how, "FAIL") == 0) {
        snprintf(reply, size, "FAIL\n");
        return;
    }
    if (ctrl_scan_due >= 0) {
        snprintf(reply, size, "FAIL-BUSY\n"); /* a scan of its own runs */
        return;
    }
    (void)fd;
    snprintf(reply, size, "OK\n");
    if (strcmp(how, "FAILED") == 0) {
        ctrl_scan_end = "<3>CTRL-EVENT-SCAN-FAILED ret=-16 retry=1";
        ctrl_scan_due = now;
        return;
    }
    ctrl_scan_end = "<3>CTRL-EVENT-SCAN-RESULTS ";
    ctrl_scan_started = 1;
    ctrl_scan_due = now + (strncmp(how, "OK ", 3) == 0 ? atol(how + 3) : 50);
}

static void ctrl_reply(int fd, const char *cmd, const struct sockaddr_un *from, socklen_t from_len) {
    char reply[4096];
    reply[0] = '\0';
    const char *log = getenv("STANDIN_WPA_SUPPLICANT_CTRL_LOG");
    if (log != NULL && *log != '\0') {
        char line[300];
        int n = snprintf(line, sizeof line, "%s\n", cmd);
        standin_append(log, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    }
    if (ctrl_list_request(fd, cmd, reply, sizeof reply)) {
    } else if (strcmp(cmd, "SCAN") == 0) {
        ctrl_scan(fd, reply, sizeof reply);
        if (reply[0] == '\0') {
            return;
        }
    } else if (strcmp(cmd, "PING") == 0) {
        snprintf(reply, sizeof reply, "PONG\n");
    } else if (strcmp(cmd, "ATTACH") == 0) {
        if (ctrl_monitor_count < 8) {
            ctrl_monitors[ctrl_monitor_count++] = *from;
        }
        if (ctrl_attach_ms < 0) {
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            ctrl_attach_ms = (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
        }
        snprintf(reply, sizeof reply, "OK\n");
    } else if (strcmp(cmd, "DETACH") == 0) {
        for (int i = 0; i < ctrl_monitor_count; i++) {
            if (strcmp(ctrl_monitors[i].sun_path, from->sun_path) == 0) {
                ctrl_monitors[i] = ctrl_monitors[--ctrl_monitor_count];
                break;
            }
        }
        snprintf(reply, sizeof reply, "OK\n");
    } else if (strcmp(cmd, "STATUS") == 0) {
        const char *freq = getenv("STANDIN_WPA_SUPPLICANT_FREQ");
        if (ctrl_completed) {
            snprintf(reply, sizeof reply,
                     "bssid=%s\nfreq=%s\nssid=%s\nid=0\nmode=station\nwifi_generation=4\n"
                     "pairwise_cipher=%s\ngroup_cipher=%s\nkey_mgmt=%s\nwpa_state=COMPLETED\n"
                     "address=02:00:00:00:00:01\nuuid=5d5ba1e4-2bd5-5a70-9bd0-28a9b2fbd5ef\n",
                     ctrl_bssid, freq != NULL && *freq != '\0' ? freq : "2437", ctrl_ssid,
                     strcmp(ctrl_key_mgmt, "NONE") == 0 ? "NONE" : "CCMP",
                     strcmp(ctrl_key_mgmt, "NONE") == 0 ? "NONE" : "CCMP", ctrl_key_mgmt);
        } else {
            snprintf(reply, sizeof reply,
                     "wpa_state=SCANNING\naddress=02:00:00:00:00:01\nuuid=5d5ba1e4-2bd5-5a70-9bd0-28a9b2fbd5ef\n");
        }
    } else if (strcmp(cmd, "SCAN_RESULTS") == 0) {
        size_t len = (size_t)snprintf(reply, sizeof reply, "bssid / frequency / signal level / flags / ssid\n");
        const char *path = getenv("STANDIN_WPA_SUPPLICANT_SCAN");
        FILE *f = path != NULL && *path != '\0' ? fopen(path, "r") : NULL;
        char ssid[200];
        while (f != NULL && fgets(ssid, sizeof ssid, f) != NULL && len < sizeof reply - 300) {
            ssid[strcspn(ssid, "\n")] = '\0';
            char bssid[18] = "02:00:00:00:02:00";
            int freq = 2437;
            char *name = ssid;
            if (ssid[0] == '@' && sscanf(ssid + 1, "%17s %d", bssid, &freq) == 2) {
                char *sp = strchr(strchr(ssid, ' ') + 1, ' ');
                name = sp != NULL ? sp + 1 : ssid + strlen(ssid);
            }
            /* "FLAGS<TAB>SSID" gives the flags of that line. */
            char *tab = strchr(name, '\t');
            const char *flags = "[WPA2-PSK-CCMP][ESS]";
            if (tab != NULL) {
                *tab = '\0';
                flags = name;
                name = tab + 1;
            }
            len += (size_t)snprintf(reply + len, sizeof reply - len, "%s\t%d\t-30\t%s\t%s\n", bssid, freq, flags, name);
        }
        if (f != NULL) {
            fclose(f);
        }
    } else if (strcmp(cmd, "TERMINATE") == 0) {
        snprintf(reply, sizeof reply, "OK\n");
    } else {
        snprintf(reply, sizeof reply, "UNKNOWN COMMAND\n");
    }
    (void)sendto(fd, reply, strlen(reply), 0, (const struct sockaddr *)from, from_len);
}

static long ctrl_now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void ctrl_forget_networks(void) {
    char path[96];
    ctrl_networks_path(path, sizeof path);
    unlink(path);
}

static void ctrl_terminate(int fd) {
    ctrl_forget_networks();
    ctrl_send_all(fd, "<3>CTRL-EVENT-TERMINATING");
    close(fd);
    unlink(ctrl_path);
}

/* The daemon's life with a control socket: requests, the script, SIGTERM.
 * Returns the exit status. */
/* When a line is due (monotonic ms), or -1 while its clock has not started. */
static long ctrl_due(const struct ctrl_line *l, long start_ms) {
    if (l->from_start == 2) {
        return l->ms;
    }
    if (l->from_start) {
        return start_ms + l->ms;
    }
    return ctrl_attach_ms < 0 ? -1 : ctrl_attach_ms + l->ms;
}


static int ctrl_run(int fd, long start_ms) {
    ctrl_write_networks();
    for (;;) {
        if (standin_term) {
            if (fd >= 0) {
                ctrl_terminate(fd);
            }
            ctrl_forget_networks();
            return 0;
        }
        long now = ctrl_now_ms();
        while (ctrl_next < ctrl_script_len && ctrl_due(&ctrl_script[ctrl_next], start_ms) >= 0 &&
               ctrl_due(&ctrl_script[ctrl_next], start_ms) <= now) {
            const char *text = ctrl_script[ctrl_next++].text;
            if (strcmp(text, "CLOSE") == 0) {
                if (fd >= 0) {
                    close(fd);
                    unlink(ctrl_path);
                    fd = -1;
                }
            } else if (strncmp(text, "EXIT ", 5) == 0) {
                ctrl_forget_networks();
                if (fd >= 0) {
                    close(fd);
                    unlink(ctrl_path);
                }
                return atoi(text + 5);
            } else {
                ctrl_play(text);
                if (fd >= 0) {
                    ctrl_send_all(fd, text);
                }
            }
        }
        if (ctrl_scan_started) {
            ctrl_scan_started = 0;
            if (fd >= 0) {
                ctrl_send_all(fd, "<3>CTRL-EVENT-SCAN-STARTED ");
            }
        }
        if (ctrl_scan_due >= 0 && ctrl_scan_due <= now) {
            ctrl_scan_due = -1;
            if (fd >= 0) {
                ctrl_send_all(fd, ctrl_scan_end);
            }
            ctrl_scan_end = "<3>CTRL-EVENT-SCAN-RESULTS ";
        }
        long due = ctrl_next < ctrl_script_len ? ctrl_due(&ctrl_script[ctrl_next], start_ms) : -1;
        if (ctrl_scan_due >= 0 && (due < 0 || ctrl_scan_due < due)) {
            due = ctrl_scan_due;
        }
        long wait = due >= 0 ? due - now : 1000;
        if (wait < 0) {
            wait = 0;
        }
        struct timespec ts = {wait / 1000, (wait % 1000) * 1000000};
        struct pollfd p = {fd, POLLIN, 0};
        int r = ppoll(&p, fd >= 0 ? 1 : 0, &ts, &standin_old_mask);
        if (r > 0 && (p.revents & POLLIN)) {
            char cmd[256];
            struct sockaddr_un from;
            socklen_t from_len = sizeof from;
            ssize_t n = recvfrom(fd, cmd, sizeof cmd - 1, 0, (struct sockaddr *)&from, &from_len);
            if (n > 0) {
                cmd[n] = '\0';
                ctrl_reply(fd, cmd, &from, from_len);
                if (strcmp(cmd, "TERMINATE") == 0) {
                    ctrl_terminate(fd);
                    return 0;
                }
            }
        }
    }
}

#endif
