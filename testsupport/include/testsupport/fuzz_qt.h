#pragma once
// For libFuzzer targets of Qt code (included by the one harness file): the
// application on the offscreen platform, made once in the scratch home, and
// the allocations of the libraries below Qt that live as long as the process
// (as in cmake/sanitizers/lsan.supp), which the leak check at exit skips.
#include <QApplication>

#include <cstdlib>

#include "testsupport/fuzz_scratch.h"

namespace kztest {

inline QApplication* startFuzzApplication(int* argc, char*** argv) {
    useFuzzScratchHome();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* application = new QApplication(*argc, *argv);
    return application;
}

}  // namespace kztest

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt5WebKit.so\nleak:libLLVM\nleak:swrast_dri.so\nleak:libgallium\n"
           "leak:libEGL_mesa.so\nleak:libglapi.so\n";
}
