#include "app-desktop/analyticsservice/analytics_msgbus.h"

int main(int argc, char** argv) { return analyticsServiceMain(argc, argv); }
