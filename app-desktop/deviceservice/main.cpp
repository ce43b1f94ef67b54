/*
 * Passes the command line to deviceServiceMain and returns its result as the exit code.
 */
#include "app-desktop/deviceservice/core/process_device.h"

int main(int argc, char** argv) { return deviceServiceMain(argc, argv); }
