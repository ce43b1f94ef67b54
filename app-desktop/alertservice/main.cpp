/*
 * Hands the process arguments to alertServiceMain and returns its exit status unchanged.
 */
#include "app-desktop/alertservice/alert_service_process.h"

int main(int argc, char** argv) { return alertServiceMain(argc, argv); }
