/*
 * Hands the command line to exporterServiceMain and returns its exit code.
 */
#include "app-desktop/exporterservice/exporter_service.h"

int main(int argc, char** argv) { return exporterServiceMain(argc, argv); }
