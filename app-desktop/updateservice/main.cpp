/*
 * Hands the process arguments to updateServiceMain and returns its result as the exit status.
 */
#include "app-desktop/updateservice/update_service.h"

int main(int argc, char** argv) { return updateServiceMain(argc, argv); }
