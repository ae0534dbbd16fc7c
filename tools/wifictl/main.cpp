// SPDX-License-Identifier: GPL-2.0-or-later
#include "wifictl.h"

// Hands the process arguments to wifictl_main and returns its exit status.
int main(int argc, char **argv) { return wifictl_main(argc, argv); }
