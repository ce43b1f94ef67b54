/*
 * Hands the command line to runExportWorker and returns its exit code.
 */
#include "app-desktop/exportworker/export_worker.h"

int main(int argc, char** argv) { return KXMessageBus::KXExport::runExportWorker(argc, argv); }
