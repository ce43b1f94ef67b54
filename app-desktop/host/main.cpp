/*
 * Hands the command line to kavexHostMain and exits with its result.
 */
#include "app-desktop/host/host_main.h"

int main(int argc, char** argv) { return kavexHostMain(argc, argv); }
