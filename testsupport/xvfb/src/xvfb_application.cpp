/*
 * Creates the process's one Qt application on its own Xvfb server and runs X11 tools against the
 * same display. The first successful call stores server and application in a shared state, and
 * later calls return that application. A failed server start is stored too, so it is not tried
 * again. The environment and the Qt attribute must be set before the application is constructed.
 */
#include "testsupport/xvfb/xvfb_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>

#include "testsupport/xvfb_server.h"

namespace kztest {
namespace {

struct State {
    XvfbServer* server = nullptr;  // never deleted: the application's connection needs it to the end
    QApplication* app = nullptr;
    std::string failure;
};

State& state() {
    static State s;
    return s;
}

// As for a missing tool: a skip, and on CI a failure.
QApplication* refuse(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    if (onCi()) ADD_FAILURE() << reason;
    return nullptr;
}

}  // namespace

QApplication* xvfbApplication(std::string* why) {
    State& s = state();
    if (s.app) return s.app;
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        auto* widgets = qobject_cast<QApplication*>(existing);
        const std::string platform = QGuiApplication::platformName().toStdString();
        // An xcb application made elsewhere is used as it is, with no server started here.
        if (widgets && platform == "xcb") return widgets;
        return refuse(why,
                      "this process's Qt application runs on the \"" + platform +
                          "\" platform, not on X11: run this suite in a process of its own (ctest does)");
    }
    if (!s.failure.empty()) return refuse(why, s.failure);
    s.server = new XvfbServer(1920, 1080);
    if (!s.server->running()) {
        s.failure = s.server->error();
        delete s.server;
        s.server = nullptr;
        return refuse(why, s.failure);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", s.server->display().c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Web views here play no media: keep their media back end from scanning its plug-ins.
    setenv("GST_REGISTRY_UPDATE", "no", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt keeps using argc and argv after the constructor, so both must live as long as the
    // application.
    static int argc = 1;
    static char name[] = "kz_xvfb_tests";
    static char* argv[] = {name, nullptr};
    s.app = new QApplication(argc, argv);
    return s.app;
}

std::string xvfbDisplay() {
    State& s = state();
    if (s.server) return s.server->display();
    const char* display = std::getenv("DISPLAY");
    return display ? std::string(display) : std::string();
}

CommandResult xvfbCommand(const std::vector<std::string>& argv) {
    // env sets DISPLAY for this one command, so the tool reaches the right server whatever display
    // the process itself inherited.
    std::vector<std::string> full = {"env", "DISPLAY=" + xvfbDisplay()};
    full.insert(full.end(), argv.begin(), argv.end());
    return runCommand(full);
}

}  // namespace kztest
