#include "app-desktop/host/host_main.h"

int kavexHostMain(int, char**) { return 0; }
