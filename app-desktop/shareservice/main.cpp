#include "app-desktop/shareservice/share_service_process.h"

int main(int argc, char** argv) { return shareServiceMain(argc, argv); }
