#pragma once
// A host for plug-in tests that records what a plug-in asks of it (resource
// mappings, menu items, ready pages) and, like the real host, connects and
// shows a plug-in whose page reports ready. Test programs that include it
// list it among their sources, so that moc sees it.
#include <QCoreApplication>
#include <QEvent>
#include <QLibrary>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugin/kavex_host.h"
#include "plugin/kavex_plugin.h"
#include "plugin/settings_proxy_qt.h"

namespace hosttest {

class RecordingHost : public QObject, public KavexHost {
    Q_OBJECT
public:
    QObject* appObject() override { return this; }
    QObject* settingsObject() override { return settings.get(); }
    void* openGLContext() override { return glContext; }
    void quoteJSON(const std::string& input, std::string& output, char quote) override {
        output = input;
        std::replace(output.begin(), output.end(), quote, '"');
    }
    void pluginPreferencesSchema(std::string& output) override { output = "{}"; }
    void triggerMenuItem(const std::string& id) override { menuItems.push_back(id); }
    void addResourceMapping(QString key, QString root) override { mappings << key + "=" + root; }

    std::unique_ptr<SettingsProxyQt> settings;
    void* glContext = nullptr;  // not owned
    std::vector<std::string> menuItems;
    QStringList mappings;
    QStringList ready;
    KavexPlugin* plugin = nullptr;

    // A plug-in module made as the host makes it: its factory given this host, the test broker's port,
    // the command line after the program's name. Null, with the reason, when the module has no factory.
    KavexPlugin* load(const char* file, int brokerPort, std::vector<std::string> args = {}, QString* error = nullptr) {
        QLibrary lib(QString::fromUtf8(file));
        auto factory = reinterpret_cast<MakePluginWidgetFunction>(lib.resolve("makePluginWidget"));
        if (!factory) {
            if (error) *error = lib.errorString();
            return nullptr;
        }
        plugin = factory(this);
        plugin->msgbus_port = brokerPort;
        args.insert(args.begin(), "KavexZuno");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        plugin->parseCommandLine(int(args.size()), argv.data());
        return plugin;
    }
    // The plug-in goes before this host; what it left for deletion goes on the next turn.
    void unload() {
        delete plugin;
        plugin = nullptr;
        ready.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

public slots:
    // As the real host: a ready page gets its bus, then is shown.
    void uiReady(QString name) {
        ready << name;
        if (!plugin) return;
        plugin->connectMessageBus();
        plugin->showPlugin("{}");
    }
};

}  // namespace hosttest
