// SPDX-License-Identifier: GPL-2.0-or-later
// The front end's entry point, separate from main() so that the test suite
// can run it in a process that carries the simulated wireless driver.
#ifndef WIFICTL_H
#define WIFICTL_H

// Runs one wifictl command line; the process's exit status (0 success,
// 1 failure, 2 usage error). Redirects the process's standard output for
// the library's lines, so it is meant to run once per process.
int wifictl_main(int argc, char **argv);

#endif
