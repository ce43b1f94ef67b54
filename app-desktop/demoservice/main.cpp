#include "app-desktop/demoservice/demo_service.h"

int main(int argc, char** argv) { return demoServiceMain(argc, argv); }
