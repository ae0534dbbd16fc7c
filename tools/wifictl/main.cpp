#include "wifictl.h"

int main(int argc, char **argv) { return wifictl_main(argc, argv); }
