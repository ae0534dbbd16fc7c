// SPDX-License-Identifier: GPL-2.0-or-later
// Child processes under chosen command names, for tests of the code that
// finds the daemons by name in /proc and stops them. Everything stays inside
// the test's own PID namespace.
#ifndef WIFI_TEST_PROCS_H
#define WIFI_TEST_PROCS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Path of a stand-in program of the build tree (standins/NAME).
std::string standin(const std::string &name);

// Starts `path` with argv[0] = `argv0` and the given arguments; `env` entries
// ("NAME=VALUE") are added to the environment. Returns once the program has
// replaced the child and catches or ignores SIGTERM (so a stop that follows
// meets the program, not a half-started child), or after 5 s; -1 when it
// could not be started.
pid_t spawn_named(const std::string &path, const std::string &argv0, const std::vector<std::string> &args = {},
                  const std::vector<std::string> &env = {});

// Live (not ended) processes whose argv[0] is exactly `name`.
std::vector<pid_t> pids_named(const std::string &name);

// The networks the running wpa_supplicant stand-in may join now, in its
// file's syntax (what its file or its control socket gave it): "" when none
// runs.
std::string supplicant_networks();

// Waits up to `ms` milliseconds, reaping ended children, until no live
// process named `name` is left; true once none is.
bool gone_within(const std::string &name, int ms = 3000);

// SIGKILLs every live process named `name` and reaps the ended children.
void kill_named(const std::string &name);

// Descriptors open in this process now (/proc/self/fd).
int open_descriptors();

// The processes of the namespace in state Z (the test program is its first
// process, so every orphan is its child), and the live ones whose argv[0]
// is one of `names`.
struct ProcessCounts {
    int zombies = 0;
    int named = 0;
};
ProcessCounts count_processes(const std::vector<std::string> &names);

// Reaps every child that has ended (the test process is the namespace's
// first process, so daemons that put themselves in the background end up as
// its children).
void reap_children();

} // namespace testsupport

#endif
