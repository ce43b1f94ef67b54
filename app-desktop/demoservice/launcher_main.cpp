#include "app-desktop/demoservice/demo_launcher.h"

int main(int argc, char** argv) { return demoLauncherMain(argc, argv); }
