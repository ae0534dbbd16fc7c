// The interface configuration command.
#include "wifi_api_internal.h"

// Placeholder until the interface command lands: refuses every vector.
int ifconfig_main(int, char **) { return -1; }
