#pragma once
// The host's settings objects: HostSettingsMsgBusProxy carries update, firmware
// and account answers from the bus; HostSettingsProxyQt is the page object
// "ZMRSettings" over the user-settings store. Bus handlers run on the proxy's
// event thread and only emit signals (Qt queues them to the pages); slots run
// on the main thread. Only topics and sizes are logged, never payloads.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"

class HostSettingsMsgBusProxy : public KXMsgBusClient {
public:
    struct Callback {
        std::function<void(const std::string& serverVersion)> updaterAvailable;
        std::function<void(const std::string& json)> firmwareProgress;
        std::function<void(const std::string& json)> firmwareFinished;
        std::function<void(const KXMsgBusMessage&)> authentication;
    };
    HostSettingsMsgBusProxy(KXMsgBus* bus, Callback callback);
    ~HostSettingsMsgBusProxy() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void checkForUpdatesNow(const std::string& currentVersion, bool autoDownload);
    void offloadSettingsChanged(const std::string& key);
    void cloudSettingsChanged(const std::string& key);
    void sendSystemLanguage(const std::string& languageCode);

private:
    Callback m_callback;
};

class HostSettingsProxyQt : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool auto_launch READ GetAutoLaunch)
    Q_PROPERTY(bool auto_play READ GetAutoPlayVideos)
    Q_PROPERTY(int launch_counter READ GetLaunchCounter)
    Q_PROPERTY(QString offload_dir READ GetOffloadDirectory)
    Q_PROPERTY(QString locale_bcp47 READ GetLocaleBCP47Code)

public:
    // settingsFolder: "" = the suite's settings folder.
    HostSettingsProxyQt(KXMsgBus* bus, const std::string& settingsFolder = std::string(), QObject* parent = nullptr);
    ~HostSettingsProxyQt() override;

    // Publishes the UI language (retained) once, after the identity wait.
    void sendLocaleToServices();
    // Applies an account status: consent and date, or a cleared date after sign-out.
    void handleAuthentication(const KXMsgBusMessage& message);

signals:
    void UpdaterAvailableNow(QString jsonResult);
    void FirmwareUpdateProgress(QString jsonResult);
    void FirmwareUpdateFinish(QString jsonResult);
    void GlobalSettingUpdate(QString jsonResult);

public slots:
    int setBoolSetting(QString key, bool value);
    int SetAutoLaunch(bool v) { return setBoolSetting("AutoLaunchZMR", v); }
    bool GetAutoLaunch() { return boolOf("AutoLaunchZMR"); }
    int SetAutoDownUpdates(bool v) { return setBoolSetting("AutoDownloadUpdates", v); }
    bool GetAutoDownUpdates() { return boolOf("AutoDownloadUpdates"); }
    int SetAutoPlayVideos(bool v) { return setBoolSetting("AutoPlayVideos", v); }
    bool GetAutoPlayVideos() { return boolOf("AutoPlayVideos"); }
    int SetUseHardwareAcc(bool v) { return setBoolSetting("UseHardwareAcceleration", v); }
    bool GetUseHardwareAcc() { return boolOf("UseHardwareAcceleration"); }
    int SetAutoSyncCameraDateTime(bool v) { return setBoolSetting("AutoSyncCameraDateTime", v); }
    bool GetAutoSyncCameraDateTime() { return boolOf("AutoSyncCameraDateTime"); }
    int SetLoopMediaPlayback(bool v) { return setBoolSetting("LoopMediaPlayback", v); }
    bool GetLoopMediaPlayback() { return boolOf("LoopMediaPlayback"); }
    int SetUploadToCloudOnBattery(bool v);
    bool GetUploadToCloudOnBattery() { return boolOf("UploadToCloudOnBattery"); }
    int SetAllowSendAnalyticsFromSettings(bool allow, int date);
    int SetAllowSendAnalyticsFromCloud(bool allow, int date);
    bool GetAllowSendAnalytics() { return boolOf("AllowSendAnalytics"); }
    int GetLaunchCounter();
    QString GetOffloadDirectory();
    QString GetAppVersString();
    QString GetLocaleBCP47Code();
    QString GetLocaleLanguageCode();
    void CheckForUpdatesNow();
    QString localStorage_getItem(QString key);
    void localStorage_setItem(QString key, QString value);
    void localStorage_removeItem(QString key);

private:
    bool boolOf(const char* key);
    void emitGlobal(const QString& key, const QJsonValue& value);

    std::string m_folder;
    std::unique_ptr<HostSettingsMsgBusProxy> m_proxy;
    bool m_wasSignedIn = false;
};
