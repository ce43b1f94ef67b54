#pragma once
// The interface the host holds for every loaded plug-in, and the factory
// every plug-in library exports. All calls come on the GUI thread.
#include <QMap>
#include <QString>
#include <QtPlugin>

#include <functional>

#include "sdk-core/platform/file_uri.h"

class KavexHost;
class QResizeEvent;
class QWidget;
class QWindowStateChangeEvent;

// Ordered map from resource key (such as "qrc-settings") to its root: "qrc:"
// for the built-in resources, else a local folder.
using KavexResourceMap = QMap<QString, QString>;

class KavexPlugin {
public:
    virtual ~KavexPlugin() = default;

    virtual QWidget* getWidget() = 0;
    // Takes the plug-in's own options and registers its resource key with the host.
    virtual void parseCommandLine(int argc, char** argv) = 0;
    // NUL-terminated, valid as long as the library is loaded.
    virtual const char* name() = 0;
    // Loads the page once; later calls do nothing.
    virtual void loadUI(const KavexResourceMap& resourceMap) = 0;
    virtual void showPlugin(QString configurationJson) = 0;
    virtual void configurationSchema(QString& schemaOut) = 0;
    virtual void hidePlugin() = 0;
    virtual void defaultConfiguration(QString& preferencesOut) = 0;
    // 0 when accepted.
    virtual int setPluginPreferences(QString preferencesJson) = 0;
    virtual bool isUILoaded() = 0;
    // Connects the plug-in's own bus connection to msgbus_port when not connected.
    virtual void connectMessageBus() = 0;
    virtual void offloadDirectoryChanged(KavexFileURI folder) = 0;
    virtual void addWatchFolder(KavexFileURI folder, bool index) = 0;
    virtual void shutdown() = 0;
    virtual void hostResized(QResizeEvent* event) = 0;
    virtual void exitFullScreen(QWindowStateChangeEvent* event) = 0;
    virtual void startShutdown() = 0;
    // Announcements to the host: Qt signals of the plug-in class, which the host
    // connects through the plug-in's widget.
    virtual void onPluginShow(QString pluginConfigurationJSONStringOut) = 0;
    virtual void onPluginHide() = 0;

    // Written by the host right after the factory returns.
    int msgbus_port = 0;
};

#define KavexPlugin_iid "com.kavex.zuno.KavexPlugin"
Q_DECLARE_INTERFACE(KavexPlugin, KavexPlugin_iid)

// The one export of a plug-in library, resolved by name with QLibrary.
extern "C" {
typedef KavexPlugin* (*MakePluginWidgetFunction)(KavexHost* host);
}

// What a library's makePluginWidget answers: the plug-in made by make, or null
// when its construction throws (logged under the plug-in's name), so that the
// host skips that library instead of ending.
KavexPlugin* makePluginOrNull(const char* name, const std::function<KavexPlugin*()>& make);
