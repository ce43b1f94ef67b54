#pragma once
// A plug-in view that native output windows serve, in a host-like main window
// with a menu bar above it: for the tests of the output windows here and of
// the engine's OpenGL output. Counts the refreshes it is asked for.
#include <QMainWindow>
#include <QMenuBar>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "plugin/kavex_host.h"
#include "plugin/kavex_web_view.h"

namespace outputtest {

struct NullHost : KavexHost {
    QObject app;
    QObject* appObject() override { return &app; }
    QObject* settingsObject() override { return nullptr; }
    void* openGLContext() override { return nullptr; }
    void quoteJSON(const std::string& in, std::string& out, char) override { out = in; }
    void pluginPreferencesSchema(std::string& out) override { out = "{}"; }
    void triggerMenuItem(const std::string&) override {}
    void addResourceMapping(QString, QString) override {}
};

class ServedView : public KavexWebView {
public:
    ServedView(KavexHost* host, QWidget* parent) : KavexWebView(host, parent, "KavexOutputTestPlugin") {}
    QString pagePath() override { return "/kavex/html/output.html"; }
    QString resourceKey() override { return "qrc-output-test"; }
    void refreshOutput() override {
        ++refreshes;
        if (onRefresh) onRefresh();
    }
    void showPlugin(QString) override {}
    void parseCommandLine(int, char**) override {}
    const char* name() override { return "KavexOutputTestPlugin"; }
    void configurationSchema(QString& out) override { out = "{}"; }
    void defaultConfiguration(QString& out) override { out = "{}"; }
    int setPluginPreferences(QString) override { return 0; }
    void connectMessageBus() override {}

    int refreshes = 0;
    std::function<void()> onRefresh;
};

// The host's window: a menu bar, the view below it filling the rest.
struct HostWindow {
    explicit HostWindow(int width = 800, int height = 600, bool withMenuBar = true) {
        if (withMenuBar) window.menuBar()->addMenu("File");
        view = new ServedView(&host, &window);
        window.setCentralWidget(view);
        window.resize(width, height);
    }
    NullHost host;
    QMainWindow window;
    ServedView* view;
};

}  // namespace outputtest
