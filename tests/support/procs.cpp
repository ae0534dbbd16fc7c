// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/procs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/support.h"

namespace testsupport {

std::string standin(const std::string &name) { return std::string(WIFI_TEST_STANDINS) + "/" + name; }

namespace {

std::string proc_argv0(pid_t pid) {
    std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    return cmdline.substr(0, cmdline.find('\0'));
}

// True when the process has replaced its image with `path` and has a
// disposition for SIGTERM other than the default (caught or ignored).
bool ready(pid_t pid, const std::string &argv0) {
    if (proc_argv0(pid) != argv0) {
        return false;
    }
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long term = 1ull << (SIGTERM - 1);
    for (const char *key : {"SigCgt:", "SigIgn:"}) {
        size_t at = status.find(key);
        if (at != std::string::npos && (strtoull(status.c_str() + at + strlen(key), nullptr, 16) & term) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

pid_t spawn_named(const std::string &path, const std::string &argv0, const std::vector<std::string> &args,
                  const std::vector<std::string> &env) {
    std::vector<std::string> words;
    words.push_back(argv0);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    std::vector<std::string> envs = env;
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        for (std::string &e : envs) {
            putenv(&e[0]);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    for (int i = 0; i < 500 && !ready(pid, argv0); ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return -1;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return pid;
}

std::string supplicant_networks() {
    std::vector<pid_t> pids = pids_named("wpa_supplicant");
    if (pids.size() != 1) {
        return "";
    }
    std::string out;
    FILE *f = fopen(("/tmp/standin-wpa_supplicant." + std::to_string(pids[0]) + ".networks").c_str(), "r");
    if (f != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            out.append(buf, n);
        }
        fclose(f);
    }
    return out;
}

std::vector<pid_t> pids_named(const std::string &name) {
    std::vector<pid_t> pids;
    DIR *d = opendir("/proc");
    if (d == nullptr) {
        return pids;
    }
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        pid_t pid = atoi(e->d_name);
        if (proc_argv0(pid) == name) {
            pids.push_back(pid);
        }
    }
    closedir(d);
    return pids;
}

int open_descriptors() {
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    int n = 0;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    closedir(d);
    return n - 1; // the directory's own
}

ProcessCounts count_processes(const std::vector<std::string> &names) {
    ProcessCounts c;
    DIR *d = opendir("/proc");
    if (d == nullptr) {
        return c;
    }
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        std::string dir = std::string("/proc/") + e->d_name;
        std::string stat = read_file(dir + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) {
            continue;
        }
        if (stat[close + 2] == 'Z') {
            ++c.zombies;
            continue;
        }
        std::string cmd = read_file(dir + "/cmdline");
        cmd = cmd.substr(0, cmd.find('\0'));
        for (const std::string &name : names) {
            if (cmd == name) {
                ++c.named;
            }
        }
    }
    closedir(d);
    return c;
}

void reap_children() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

void kill_named(const std::string &name) {
    for (pid_t pid : pids_named(name)) {
        kill(pid, SIGKILL);
    }
    // Let the kernel finish them, then reap what is ours.
    for (int i = 0; i < 200 && !pids_named(name).empty(); ++i) {
        reap_children();
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    reap_children();
}

bool gone_within(const std::string &name, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        reap_children();
        if (pids_named(name).empty()) {
            return true;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    reap_children();
    return pids_named(name).empty();
}

} // namespace testsupport
