#pragma once
// The boundary between the host and its plug-in libraries ("*.kavex" beside
// the program). Each library exports
//   extern "C" KavexPlugin* makePluginWidget(KavexHost* host);
// which makes the library's plug-in (no parent) or returns null. Everything
// here is called on the main thread.
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QWidget;
class QResizeEvent;
class QEvent;
class KavexFileURIObj;
using KavexFileURI = std::shared_ptr<KavexFileURIObj>;

// What the host offers every plug-in; lives as long as the main window.
class KavexHost {
public:
    // The page object every page sees as "qkavexapp".
    virtual QObject* appObject() = 0;
    // "ZMRSettings"; null until start-up made it.
    virtual QObject* settingsObject() = 0;
    // Shared GL context for plug-in views; null when none could be made.
    virtual void* openGLContext() = 0;
    // Copy of input with every quote character replaced by '"'.
    virtual void quoteJSON(const std::string& input, std::string& output, char quote) = 0;
    virtual void pluginPreferencesSchema(std::string& output) = 0;
    virtual void triggerMenuItem(const std::string& menuItemId) = 0;
    virtual void addResourceMapping(QString key, QString root) = 0;

protected:
    ~KavexHost() = default;
};

using KavexResourceRoots = std::map<std::string, std::string>;

class KavexPlugin {
public:
    virtual ~KavexPlugin() = default;
    // Broker port, written by the host right after makePluginWidget.
    int32_t msgbusPort = 0;

    virtual QWidget* getWidget() = 0;
    virtual void parseCommandLine(int argc, char** argv) = 0;
    // Owned by the plug-in, valid for its lifetime.
    virtual const char* name() = 0;
    virtual void loadUI(const KavexResourceRoots& roots) = 0;
    virtual void showPlugin(const std::string& configurationJSON) = 0;
    virtual void configurationSchema(std::string& output) = 0;
    virtual void hidePlugin() = 0;
    virtual void defaultConfiguration(std::string& output) { output = "{}"; }
    virtual int setPreferences(const std::string&) { return 0; }
    virtual bool isUILoaded() = 0;
    virtual void connectMessageBus() = 0;
    virtual void offloadFolderChanged(KavexFileURI) {}
    virtual void addWatchFolder(KavexFileURI, bool) {}
    virtual void shutdown() = 0;
    virtual void hostResized(QResizeEvent*) {}
    virtual void exitFullScreen(QEvent*) {}
    virtual void startShutdown() {}
};

extern "C" {
typedef KavexPlugin* (*KavexPluginFactory)(KavexHost* host);
}
