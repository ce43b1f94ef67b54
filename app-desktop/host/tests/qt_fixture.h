#pragma once
// One offscreen QApplication for the in-process window tests, and a capture
// of Qt's debug output.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QStringList>

#include <cstdlib>
#include <functional>
#include <mutex>

#include "testsupport/testsupport.h"

namespace hosttest {

inline QApplication* qtApp() {
    static int argc = 1;
    static char name[] = "app_desktop_host_tests";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Web views here play no media: keep their media back end from scanning its plug-ins.
    setenv("GST_REGISTRY_UPDATE", "no", 1);
    // The pop-ups' browser engine, offscreen: software drawing, and (tests run as root here)
    // no sandbox; both only in tests.
    static QApplication* app = [] {
        // A suite of the same program that needed real windows made the application already.
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        setenv("QT_QUICK_BACKEND", "software", 0);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return app;
}

// Worker threads (the shutdown watchers, say) log while the test reads: the
// list is only touched under its lock, and readers get a copy.
struct CapturedMessages {
    std::mutex lock;
    QStringList messages;
};
inline CapturedMessages& capturedMessageStore() {
    static CapturedMessages store;
    return store;
}

inline QStringList capturedMessages() {
    CapturedMessages& store = capturedMessageStore();
    std::lock_guard<std::mutex> g(store.lock);
    return store.messages;
}

inline void captureQtMessages() {
    {
        CapturedMessages& store = capturedMessageStore();
        std::lock_guard<std::mutex> g(store.lock);
        store.messages.clear();
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
        CapturedMessages& store = capturedMessageStore();
        std::lock_guard<std::mutex> g(store.lock);
        store.messages << msg;
    });
}

// The host showed the plug-in since the capture began (its page ready and focused).
inline bool pluginShown(const QString& plugin) {
    return kztest::pluginShown(capturedMessages().join("\n").toStdString(), plugin.toStdString());
}

// Runs the event loop until pred holds or timeoutMs passed; returns pred().
inline bool processUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    // The answer that ended the wait is the one returned: asking again could see a later state.
    bool met = pred();
    while (!met && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        met = pred();
    }
    return met;
}

// Runs the event loop, sleeping between looks, until pred holds or timeoutMs passed; returns pred().
// Long waits (an export, a download) leave the processor to the services and workers they wait for.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
    if (pred()) return true;
    QEventLoop loop;
    QTimer look, limit;
    bool met = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if ((met = pred())) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(25);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    return met || pred();
}

}  // namespace hosttest
