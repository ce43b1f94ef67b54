/*
 * Passes the command line to brokerAdapterMain and returns its exit code.
 */
#include "app-desktop/msgbus/broker_adapter.h"

int main(int argc, char** argv) { return brokerAdapterMain(argc, argv); }
