#pragma once
// "ZMRSettings": the one settings object of the host, which every page sees.
// Reads and writes the user-settings store anew on every call (other
// processes' changes are seen at once), announces changes through
// GlobalSettingUpdate, and forwards update checks and firmware commands.
//
// Threads: slots on the GUI thread; the SettingsServiceCallback operations on
// the bus client's event thread (their signals reach pages queued). The last
// logged-in flag is touched on the event thread only.
#include <QObject>
#include <QString>
#include <ctime>
#include <memory>
#include <string>

#include "plugin/analytics/analytics_interface.h"
#include "plugin/proxies/settings_msgbus_proxy.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/user_settings.h"

class SettingsProxyQt : public QObject,
                        public SettingsServiceCallback,
                        public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
    Q_OBJECT
    Q_PROPERTY(bool allow_analytics READ GetAllowSendAnalytics)
    Q_PROPERTY(QString app_version READ GetAppVersString)
    Q_PROPERTY(bool auto_download READ GetAutoDownUpdates)
    Q_PROPERTY(bool auto_launch READ GetAutoLaunch)
    Q_PROPERTY(bool auto_play READ GetAutoPlayVideos)
    Q_PROPERTY(bool auto_sync_time READ GetAutoSyncCameraDateTime)
    Q_PROPERTY(bool auto_upload READ GetAutoUploadToCloud)
    Q_PROPERTY(bool battery_upload READ GetUploadToCloudOnBattery)
    Q_PROPERTY(bool hardware_acceleration READ GetUseHardwareAcc)
    Q_PROPERTY(int launch_counter READ GetLaunchCounter)
    Q_PROPERTY(QString locale_bcp47 READ GetLocaleBCP47Code)
    Q_PROPERTY(QString locale_country READ GetLocaleCountryName)
    Q_PROPERTY(QString locale_country_code READ GetLocaleCountryCode)
    Q_PROPERTY(QString locale_language READ GetLocaleLanguageCode)
    Q_PROPERTY(bool loop_playback READ GetLoopMediaPlayback)
    Q_PROPERTY(QString offload_dir READ GetOffloadDirectory)
    // The import folder (or the default one while none is chosen) as the full local path pages compare.
    Q_PROPERTY(QString offload_uri READ offloadDirectoryPath)
    // The system locale's name ("fr_FR"), which the pages' synchronous channel reads.
    Q_PROPERTY(QString locale READ localeName)
    Q_PROPERTY(bool show_cloud READ GetShowCloudMedia)
    Q_PROPERTY(bool show_unavailable READ GetShowUnavailableMedia)
    Q_PROPERTY(QString telemetry_units READ GetTelemetryUnits)
    Q_PROPERTY(QString features_json READ get_features_json)
    Q_PROPERTY(bool vestra_installed READ GetVestraInstalled)
    Q_PROPERTY(bool show_hevc_warning READ GetShowHevcWarning)

public:
    // settingsFolder: where the settings file lives ("" = the suite's
    // application-data folder). analytics: null makes an own
    // "settingsanalytics" proxy on bus; otherwise not owned.
    explicit SettingsProxyQt(KXMsgBus* bus, const std::string& settingsFolder = std::string(),
                             Kavex::Analytics::Desktop::AnalyticsInterface* analytics = nullptr,
                             QObject* parent = nullptr);
    ~SettingsProxyQt() override;

    // For callers inside the program.
    void setBoolSetting(const std::string& key, bool value);
    bool boolSetting(const std::string& key);
    // A text user setting; empty when absent.
    std::string stringSetting(const std::string& key) { return getString(key, std::string()); }
    // Store accessors, each on a fresh handle; they announce nothing. The setters answer
    // false when the store could not be written; a missing integer reads as 0.
    bool setStringSetting(const std::string& key, const std::string& value);
    bool setIntSetting(const std::string& key, int value);
    bool hasSetting(const std::string& key);
    int intSetting(const std::string& key);
    void sendSystemLanguage();
    QString offloadDirectoryPath();
    QString localeName() const;
    SettingsMsgBusProxy* busProxy() { return m_bus.get(); }

    // "%d-%d-%dT%d:%d:%d" read as UTC; 0 for an empty or short text.
    static time_t parseUtcDate(const std::string& text);
    // The country part of a locale name such as "en_US" (its characters after the third).
    static QString countryCodeFromLocaleName(const QString& name);

    void updateCheckAnswered(const std::string& serverVersion) override;
    void firmwareUpdateProgress(const KXMessageBus::DeviceService::KXFirmwareUpdateProgressMsg& msg) override;
    void firmwareUpdateFinished(const KXMessageBus::DeviceService::KXFirmwareUpdateCompletedMsg& msg) override;
    void authenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& msg) override;

signals:
    void UpdaterAvailableNow(QString jsonResult);
    void FirmwareUpdateProgress(QString jsonResult);
    void FirmwareUpdateFinish(QString jsonResult);
    void GlobalSettingUpdate(QString jsonResult);

public slots:
    // Announce {key: value} to the pages; for callers inside the program (a page cannot pass the key).
    void EmitGlobalSettingUpdateSignal(const std::string& key, bool value);
    void EmitGlobalSettingUpdateSignal(const std::string& key, const QString& value);
    void CameraSettingsUpdate(QString deviceId, QString friendlyName, QString offloadDirectory, bool autoImport,
                              bool autoDelete);
    void UpdateFirmware(QString deviceId);
    void CheckForUpdatesNow();
    // Setters answer 0 when the value is stored, 1 when the store refused it
    // (then nothing is announced): a page told 0 would take a setting for kept
    // that the file does not hold.
    int SetAutoLaunch(bool doAutoLaunch);
    bool GetAutoLaunch();
    int SetAutoDownUpdates(bool doAutoDownload);
    bool GetAutoDownUpdates();
    int SetAutoPlayVideos(bool doAutoPlay);
    bool GetAutoPlayVideos();
    int SetUseHardwareAcc(bool doHardwareAcc);
    bool GetUseHardwareAcc();
    int SetTelemetryUnits(QString telemetryUnits);
    QString GetTelemetryUnits();
    int SetAllowSendAnalyticsFromCloud(bool doSendAnalytics, int date);
    int SetAllowSendAnalyticsFromSettings(bool doSendAnalytics, int date);
    bool GetAllowSendAnalytics();
    int SetAutoSyncCameraDateTime(bool doSync);
    bool GetAutoSyncCameraDateTime();
    int SetShowUnavailableMedia(bool show);
    bool GetShowUnavailableMedia();
    int SetShowCloudMedia(bool show);
    bool GetShowCloudMedia();
    int SetLoopMediaPlayback(bool bDoLooping);
    bool GetLoopMediaPlayback();
    QString GetAppVersString();
    QString GetOffloadDirectory();
    // For callers inside the program: pages have no KavexFileURI to pass or read.
    KavexFileURI GetOffloadDirectoryURI();
    int SetOffloadDirectory(KavexFileURI directoryURI);
    int SetAutoUploadToCloud(bool doAutoUpload);
    bool GetAutoUploadToCloud();
    int SetUploadToCloudOnBattery(bool doUploadOnBattery);
    bool GetUploadToCloudOnBattery();
    int GetLaunchCounter();
    void SetCameraSyncDontShowDialog(QString cameraDeviceId, bool dontShowAnymore);
    bool GetCameraSyncDontShowDialog(QString cameraDeviceId);
    QString GetLocaleLanguageCode();
    QString GetLocaleBCP47Code();
    QString GetLocaleCountryName();
    QString GetLocaleCountryCode();
    QString get_features_json();
    bool GetVestraInstalled();
    bool GetShowHevcWarning();
    int SetShowHevcWarning(bool show);
    QString localStorage_getItem(QString iKey);
    void localStorage_setItem(QString iKey, QString iValue);
    void localStorage_removeItem(QString iKey);

private:
    KXUserSettings store();
    bool getBool(const char* key, bool missing);
    int getInt(const char* key, int missing);
    std::string getString(const std::string& key, const std::string& missing);
    int setBoolAndAnnounce(const char* key, bool value);
    int storeAllowAnalytics(bool value, int date);

    std::string m_settingsFolder;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsInterface> m_ownAnalytics;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics;
    std::unique_ptr<SettingsMsgBusProxy> m_bus;
    bool m_lastLoggedIn = false;  // event thread only
};
