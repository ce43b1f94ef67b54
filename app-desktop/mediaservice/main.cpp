/*
 * Hands the command line to mediaServiceMain and returns its exit code.
 */
#include "app-desktop/mediaservice/media_service_process.h"

int main(int argc, char** argv) { return mediaServiceMain(argc, argv); }
