#pragma once
// A host for plug-in tests that records what a plug-in asks of it (resource
// mappings, menu items, ready pages) and, like the real host, connects and
// shows a plug-in whose page reports ready. Test programs that include it
// list it among their sources, so that moc sees it.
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
