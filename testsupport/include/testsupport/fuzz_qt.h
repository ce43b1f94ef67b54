#pragma once
// For libFuzzer targets of Qt code (included by the one harness file): the
// application on the offscreen platform, made once in the scratch home, and
// the allocations of the libraries below Qt that live as long as the process
// (as in cmake/sanitizers/lsan.supp), which the leak check skips. QtCore's
// are not skipped (a leak of a slot has QtCore's frames in its stack): the
// inputs Qt's JSON reader leaks on are skipped by the harness instead
// (qtJsonReaderLeaksOn).
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "testsupport/fuzz_json.h"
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

// True for an input Qt's JSON reader would lose memory on (a member named
// twice), read as the harness reads it: invalid UTF-8 becomes U+FFFD, so two
// names that differ there are the same name to Qt.
inline bool qtJsonReaderLeaksOn(const uint8_t* data, size_t size) {
    const QByteArray text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)).toUtf8();
    return repeatsJsonMemberName(std::string(text.constData(), size_t(text.size())));
}

}  // namespace kztest

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt5WebKit.so\nleak:libLLVM\nleak:swrast_dri.so\nleak:libgallium\n"
           "leak:libEGL_mesa.so\nleak:libglapi.so\n";
}
