/*
 * Passes the command line to musicServiceMain, whose return value becomes the exit status.
 */
#include "app-desktop/musicservice/music_service_process.h"

int main(int argc, char** argv) { return musicServiceMain(argc, argv); }
