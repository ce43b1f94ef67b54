#pragma once
// One offscreen QApplication for the page tests and an event-loop wait.
#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>

namespace pagetest {

inline QApplication* app() {
    static int argc = 1;
    static char name[] = "lib_desktop_catalog_tests";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Web views here play no media: keep their media back end from scanning its plug-ins.
    setenv("GST_REGISTRY_UPDATE", "no", 1);
    static QApplication* instance = new QApplication(argc, argv);
    return instance;
}

// Runs the event loop until pred holds or timeoutMs passed; returns pred().
inline bool runUntil(const std::function<bool()>& pred, int timeoutMs = 15000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

}  // namespace pagetest
