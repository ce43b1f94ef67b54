#pragma once
// For libFuzzer targets of Qt code (included by the one harness file): the
// application on the offscreen platform, made once in the scratch home, and
// the allocations of the libraries below Qt that live as long as the process
// (as in cmake/sanitizers/lsan.supp), which the leak check skips. It skips
// allocations made inside QtCore too: Qt 5.15's JSON reader
// (QJsonDocument::fromJson) loses part of its tree for a text that repeats a
// member name, the library's own fault, and QtCore's frames carry no frame
// pointers, so only the library's name matches such an allocation.
#include <QApplication>
#include <QtGlobal>

#include <cstdlib>

#include "testsupport/fuzz_scratch.h"

namespace kztest {

// Qt's own messages (qDebug and the like) are dropped: code that prints every
// document it gets would otherwise fill a long run's log.
inline void dropQtMessages() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

inline QApplication* startFuzzApplication(int* argc, char*** argv) {
    useFuzzScratchHome();
    dropQtMessages();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* application = new QApplication(*argc, *argv);
    return application;
}

}  // namespace kztest

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt5WebKit.so\nleak:libLLVM\nleak:swrast_dri.so\nleak:libgallium\n"
           "leak:libEGL_mesa.so\nleak:libglapi.so\nleak:libQt5Core.so\n";
}
