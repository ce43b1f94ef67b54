#pragma once
// The host's settings object, the page object "ZMRSettings": the plug-in
// framework's settings object, whose meta-object the pages rely on, on the
// host's bus connection. It keeps that meta-object unchanged (no Q_OBJECT
// here). Slots on the main thread; bus answers on its proxy's event thread.
// The bus half is the framework's own SettingsMsgBusProxy, one class for the
// host and the plug-ins, so its operations keep the framework's names
// (checkForUpdates, cloudSettingChanged, offloadSettingChanged).
#include <string>

#include "plugin/settings_proxy_qt.h"

class HostSettingsProxyQt : public SettingsProxyQt {
public:
    // settingsFolder: "" = the suite's settings folder. Reports its own
    // analytics under "settingsanalytics".
    HostSettingsProxyQt(KXMsgBus* bus, const std::string& settingsFolder = std::string(), QObject* parent = nullptr)
        : SettingsProxyQt(bus, settingsFolder, nullptr, parent) {}

    // Publishes the UI language (retained) once, after the identity wait.
    void sendLocaleToServices() { sendSystemLanguage(); }
};
