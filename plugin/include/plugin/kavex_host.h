#pragma once
// What the desktop host offers every plug-in it loads. One object serves all
// plug-ins and lives as long as the host's main window; plug-ins never delete
// it. Called on the GUI thread only.
#include <QObject>
#include <QString>
#include <string>

class KavexHost {
public:
    // The object every page sees as "qkavexapp".
    virtual QObject* appObject() = 0;
    // The settings object every page sees as "ZMRSettings"; null until created.
    virtual QObject* settingsObject() = 0;
    // The shared OpenGL context of the main window (opaque).
    virtual void* openGLContext() = 0;
    // A copy of input with every quote character replaced by a double quote.
    virtual void quoteJSON(const std::string& input, std::string& output, char quote) = 0;
    // The JSON schema of plug-in preferences.
    virtual void pluginPreferencesSchema(std::string& output) = 0;
    virtual void triggerMenuItem(const std::string& menuItemId) = 0;
    // Records the root under which a plug-in's resource key is served.
    virtual void addResourceMapping(QString key, QString root) = 0;

protected:
    // Never deleted through this interface.
    ~KavexHost() = default;
};
