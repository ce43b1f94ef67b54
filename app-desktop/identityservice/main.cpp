/*
 * Hands the process arguments to identityServiceMain, whose result becomes the exit status.
 */
#include "app-desktop/identityservice/identity_msgbus.h"

int main(int argc, char** argv) { return identityServiceMain(argc, argv); }
