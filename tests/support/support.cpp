// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/support.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testsupport {

int call_main(int (*entry)(int, char **), std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    return entry(static_cast<int>(args.size()), argv.data());
}

T_WIFI_INFO network(const std::string &ssid, int mode, const std::string &pwd) {
    T_WIFI_INFO w;
    memset(&w, 0, sizeof w);
    wifi_set_ssid(&w, ssid.c_str());
    wifi_set_security_mode(&w, static_cast<T_WIFI_SECURITY>(mode));
    wifi_set_password(&w, pwd.c_str());
    return w;
}

int sh(const std::string &cmd) {
    int rc = system(cmd.c_str());
    if (rc == -1) {
        return -1;
    }
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

std::string sh_out(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    for (;;) {
        size_t n = fread(buf, 1, sizeof buf, p);
        out.append(buf, n);
        // A signal handler installed without SA_RESTART (the library's
        // SIGCHLD handler, when the command's own process ends) can
        // interrupt the read before the output is all in.
        if (n == 0 && ferror(p) && errno == EINTR) {
            clearerr(p);
            continue;
        }
        if (n == 0) {
            break;
        }
    }
    pclose(p);
    return out;
}

bool make_link(const std::string &name) {
    return sh("ip tuntap add dev '" + name + "' mode tap 2>/dev/null") == 0;
}

void remove_link(const std::string &name) { sh("ip link del '" + name + "' 2>/dev/null"); }

void use_standins() {
    const char *old = getenv("PATH");
    std::string path = std::string(WIFI_TEST_STANDINS) + ":" + (old ? old : "/usr/sbin:/usr/bin:/sbin:/bin");
    setenv("PATH", path.c_str(), 1);
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool write_file(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
    return static_cast<bool>(f);
}

std::string fixture(const std::string &name) { return std::string(WIFI_TEST_FIXTURES) + "/" + name; }

int essid_road_clearing_end(const std::vector<sim::Request> &sets, size_t from) {
    if (from + 5 > sets.size()) {
        return -1;
    }
    const sim::Request &essid = sets[from];
    if (essid.request != SIOCSIWESSID || essid.flags() != 0) {
        return -1;
    }
    const int removed = IW_ENCODE_DISABLED | IW_ENCODE_NOKEY | IW_ENCODE_OPEN;
    for (int slot = 1; slot <= 4; slot++) {
        const sim::Request &key = sets[from + static_cast<size_t>(slot)];
        if (key.request != SIOCSIWENCODE || key.flags() != (slot | removed) || key.length() != 0) {
            return -1;
        }
    }
    return static_cast<int>(from) + 5;
}

static int redirect(int fd, const std::string &path) {
    fflush(nullptr);
    int saved = dup(fd);
    int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(f, fd);
    close(f);
    return saved;
}

static int capture_serial = 0;

Capture::Capture() {
    std::string base = "/tmp/capture." + std::to_string(getpid()) + "." + std::to_string(capture_serial++);
    out_path_ = base + ".out";
    err_path_ = base + ".err";
    saved_out_ = redirect(1, out_path_);
    saved_err_ = redirect(2, err_path_);
}

void Capture::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    fflush(nullptr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    out_ = read_file(out_path_);
    err_ = read_file(err_path_);
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
}

Capture::~Capture() { stop(); }

const std::string &Capture::out() {
    stop();
    return out_;
}

const std::string &Capture::err() {
    stop();
    return err_;
}

} // namespace testsupport
