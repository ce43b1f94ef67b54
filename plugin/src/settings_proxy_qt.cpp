#include "plugin/settings_proxy_qt.h"

#include <QLocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>

#include <rapidjson/document.h>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/proxies/service_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/user_folders.h"
#include "sdk-core/platform/file_manager.h"
#include "plugin/page_signal.h"

using Kavex::Analytics::Desktop::AnalyticsMsgBusProxy;

namespace {
constexpr const char* kOffloadKey = "OffloadDirectoryURI";
constexpr const char* kLocalStoragePrefix = "LocalStorageDomain_";
constexpr const char* kCameraSyncPrefix = "CameraSyncDontShowDialog";
constexpr const char* kPreferencesClick = "settings_preferences_click";

enum class StoredKind { Missing, Bool, Number, String, Other };

// The JSON kind of a stored value, read from the settings file itself: the
// store's typed getters answer false/0/"" both for such a value and for one
// of another kind, and only the latter must fall back to the default.
StoredKind storedKind(KXUserSettingsObj* store, const std::string& key) {
    auto* local = dynamic_cast<KXUserSettings_Win*>(store);
    if (!local)
        return StoredKind::Other;
    std::ifstream in(local->settingsPath());
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    if (!doc.IsObject())
        return StoredKind::Missing;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        if (strcasecmp(it->name.GetString(), key.c_str()) != 0)
            continue;
        if (it->value.IsBool())
            return StoredKind::Bool;
        if (it->value.IsNumber())
            return StoredKind::Number;
        if (it->value.IsString())
            return StoredKind::String;
        return StoredKind::Other;
    }
    return StoredKind::Missing;
}

std::string utf8(const QString& text) { return text.toStdString(); }
}  // namespace

SettingsProxyQt::SettingsProxyQt(KXMsgBus* bus, const std::string& settingsFolder,
                                 Kavex::Analytics::Desktop::AnalyticsInterface* analytics, QObject* parent)
    : QObject(parent), m_settingsFolder(settingsFolder), m_analytics(analytics) {
    // The reporter comes before the bus half: on a connected bus the retained
    // authentication status reaches the bus half at once, and its consent step
    // reports through the reporter, which must exist by then.
    if (!m_analytics) {
        m_ownAnalytics = std::make_unique<AnalyticsMsgBusProxy>(bus, "settingsanalytics", this);
        m_analytics = m_ownAnalytics.get();
    }
    m_bus = std::make_unique<SettingsMsgBusProxy>(bus, this);
}

SettingsProxyQt::~SettingsProxyQt() {
    m_bus.reset();
    m_ownAnalytics.reset();
}

KXUserSettings SettingsProxyQt::store() { return newUserSettings(m_settingsFolder); }

// One handle answers both the existence test and the value: a second handle would read the
// same file again for the same answer.
bool SettingsProxyQt::getBool(const char* key, bool missing) {
    KXUserSettings s = store();
    if (!s || !s->ValueExistsForKey(key))
        return missing;
    const bool value = s->ValueForKeyBool(key);
    if (!value && storedKind(s.get(), key) != StoredKind::Bool) {
        KX_LOG_WARNING("SettingsProxyQt: setting %s is not a Boolean; using its default\n", key);
        return missing;
    }
    return value;
}

int SettingsProxyQt::getInt(const char* key, int missing) {
    KXUserSettings s = store();
    if (!s || !s->ValueExistsForKey(key))
        return missing;
    const int value = s->ValueForKeyInt(key);
    if (value == 0 && storedKind(s.get(), key) != StoredKind::Number) {
        KX_LOG_WARNING("SettingsProxyQt: setting %s is not a number; using its default\n", key);
        return missing;
    }
    return value;
}

std::string SettingsProxyQt::getString(const std::string& key, const std::string& missing) {
    KXUserSettings s = store();
    if (!s || !s->ValueExistsForKey(key))
        return missing;
    std::string value = s->ValueForKeyString(key);
    if (value.empty() && storedKind(s.get(), key) != StoredKind::String) {
        KX_LOG_WARNING("SettingsProxyQt: setting %s is not a text; using its default\n", key.c_str());
        return missing;
    }
    return value;
}

void SettingsProxyQt::EmitGlobalSettingUpdateSignal(const std::string& key, bool value) {
    kxpage::emitOnOwnThread(this, &SettingsProxyQt::GlobalSettingUpdate,
        QString::fromStdString(KXJsonObjectText().add(key, value).str()));
}

void SettingsProxyQt::EmitGlobalSettingUpdateSignal(const std::string& key, const QString& value) {
    kxpage::emitOnOwnThread(this, &SettingsProxyQt::GlobalSettingUpdate,
        QString::fromStdString(KXJsonObjectText().add(key, utf8(value)).str()));
}

// A store that cannot be written is logged here and below: nothing else tells of it, as a
// page does not read the setters' answers.
int SettingsProxyQt::setBoolAndAnnounce(const char* key, bool value) {
    KXUserSettings s = store();
    if (!s || !s->SetValueForKey(key, value)) {
        KX_LOG_ERROR("SettingsProxyQt: cannot store setting %s\n", key);
        return 1;
    }
    EmitGlobalSettingUpdateSignal(key, value);
    return 0;
}

void SettingsProxyQt::setBoolSetting(const std::string& key, bool value) { setBoolAndAnnounce(key.c_str(), value); }

bool SettingsProxyQt::boolSetting(const std::string& key) {
    KXUserSettings s = store();
    return s && s->ValueForKeyBool(key);
}

bool SettingsProxyQt::setStringSetting(const std::string& key, const std::string& value) {
    KXUserSettings s = store();
    return s && s->SetValueForKey(key, value);
}

bool SettingsProxyQt::setIntSetting(const std::string& key, int value) {
    KXUserSettings s = store();
    return s && s->SetValueForKey(key, static_cast<int32_t>(value));
}

bool SettingsProxyQt::hasSetting(const std::string& key) {
    KXUserSettings s = store();
    return s && s->ValueExistsForKey(key);
}

int SettingsProxyQt::intSetting(const std::string& key) {
    KXUserSettings s = store();
    return s ? s->ValueForKeyInt(key) : 0;
}

int SettingsProxyQt::SetAutoLaunch(bool v) {
    if (setBoolAndAnnounce("AutoLaunchZMR", v) != 0)
        return 1;
    m_analytics->reportUseKavexAppFlag(kPreferencesClick, v);
    return 0;
}
bool SettingsProxyQt::GetAutoLaunch() { return getBool("AutoLaunchZMR", true); }
int SettingsProxyQt::SetAutoDownUpdates(bool v) { return setBoolAndAnnounce("AutoDownloadUpdates", v); }
bool SettingsProxyQt::GetAutoDownUpdates() { return getBool("AutoDownloadUpdates", true); }
int SettingsProxyQt::SetAutoPlayVideos(bool v) { return setBoolAndAnnounce("AutoPlayVideos", v); }
bool SettingsProxyQt::GetAutoPlayVideos() { return getBool("AutoPlayVideos", false); }
int SettingsProxyQt::SetUseHardwareAcc(bool v) { return setBoolAndAnnounce("UseHardwareAcceleration", v); }
bool SettingsProxyQt::GetUseHardwareAcc() { return getBool("UseHardwareAcceleration", false); }
int SettingsProxyQt::SetShowUnavailableMedia(bool v) { return setBoolAndAnnounce("ShowUnavailableMedia", v); }
bool SettingsProxyQt::GetShowUnavailableMedia() { return getBool("ShowUnavailableMedia", false); }
int SettingsProxyQt::SetShowCloudMedia(bool v) { return setBoolAndAnnounce("ShowCloudMedia", v); }
bool SettingsProxyQt::GetShowCloudMedia() { return getBool("ShowCloudMedia", true); }
int SettingsProxyQt::SetLoopMediaPlayback(bool v) { return setBoolAndAnnounce("LoopMediaPlayback", v); }
bool SettingsProxyQt::GetLoopMediaPlayback() { return getBool("LoopMediaPlayback", false); }
bool SettingsProxyQt::GetAllowSendAnalytics() { return getBool("AllowSendAnalytics", false); }
bool SettingsProxyQt::GetAutoSyncCameraDateTime() { return getBool("AutoSyncCameraDateTime", false); }
bool SettingsProxyQt::GetAutoUploadToCloud() { return getBool("AutoUploadToCloud", false); }
bool SettingsProxyQt::GetUploadToCloudOnBattery() { return getBool("UploadToCloudOnBattery", false); }
bool SettingsProxyQt::GetVestraInstalled() { return getBool("KavexVestraInstalled", true); }
bool SettingsProxyQt::GetShowHevcWarning() { return getBool("ShowHevcWarning", true); }
int SettingsProxyQt::GetLaunchCounter() { return getInt("LaunchCounter", 0); }
QString SettingsProxyQt::GetAppVersString() { return QString::fromStdString(getString("AppVersion", "")); }

int SettingsProxyQt::SetTelemetryUnits(QString units) {
    KXUserSettings s = store();
    if (!s || !s->SetValueForKey("TelemetryUnits", utf8(units)))
        return 1;
    EmitGlobalSettingUpdateSignal("TelemetryUnits", units);
    return 0;
}
QString SettingsProxyQt::GetTelemetryUnits() { return QString::fromStdString(getString("TelemetryUnits", "imperial")); }

int SettingsProxyQt::SetAutoSyncCameraDateTime(bool v) {
    if (setBoolAndAnnounce("AutoSyncCameraDateTime", v) != 0)
        return 1;
    m_analytics->reportAutoSyncCameraTimeSetting(kPreferencesClick, v);
    return 0;
}

int SettingsProxyQt::SetAutoUploadToCloud(bool v) {
    if (setBoolAndAnnounce("AutoUploadToCloud", v) != 0)
        return 1;
    KX_LOG_NOISE("SettingsProxyQt: doAutoUpload %s\n", v ? "true" : "false");
    m_bus->cloudSettingChanged("AutoUploadToCloud");
    return 0;
}

int SettingsProxyQt::SetUploadToCloudOnBattery(bool v) {
    if (setBoolAndAnnounce("UploadToCloudOnBattery", v) != 0)
        return 1;
    KX_LOG_NOISE("SettingsProxyQt: doUploadOnBattery %s\n", v ? "true" : "false");
    m_bus->cloudSettingChanged("UploadToCloudOnBattery");
    return 0;
}

int SettingsProxyQt::SetShowHevcWarning(bool v) {
    KXUserSettings s = store();
    if (!s || !s->SetValueForKey("ShowHevcWarning", v))
        return 1;
    KX_LOG_NOISE("SettingsProxyQt: ShowHevcWarning %s\n", v ? "true" : "false");
    return 0;
}

void SettingsProxyQt::SetCameraSyncDontShowDialog(QString cameraDeviceId, bool v) {
    KXUserSettings s = store();
    const std::string key = kCameraSyncPrefix + utf8(cameraDeviceId);
    if (!s || !s->SetValueForKey(key, v)) KX_LOG_ERROR("SettingsProxyQt: cannot store setting %s\n", key.c_str());
}

bool SettingsProxyQt::GetCameraSyncDontShowDialog(QString cameraDeviceId) {
    const std::string key = kCameraSyncPrefix + utf8(cameraDeviceId);
    return getBool(key.c_str(), false);
}

int SettingsProxyQt::storeAllowAnalytics(bool value, int date) {
    KXUserSettings s = store();
    if (!s || !s->SetValueForKey("AllowSendAnalytics", value) ||
        !s->SetValueForKey("AllowSendAnalyticsDate", static_cast<int32_t>(date)))
        return 1;
    return 0;
}

int SettingsProxyQt::SetAllowSendAnalyticsFromSettings(bool v, int date) {
    if (storeAllowAnalytics(v, date) != 0)
        return 1;
    EmitGlobalSettingUpdateSignal("AllowSendAnalytics", v);
    m_analytics->reportPrivacyOpt(!v);
    m_analytics->reportAnalyticsOptIn(std::string(), v);
    return 0;
}

int SettingsProxyQt::SetAllowSendAnalyticsFromCloud(bool v, int date) {
    if (storeAllowAnalytics(v, date) != 0)
        return 1;
    m_analytics->reportPrivacyOpt(!v);
    return 0;
}

KavexFileURI SettingsProxyQt::GetOffloadDirectoryURI() {
    // A stored empty text names no folder: it answers the default as a missing key does, so
    // that no caller offloads into or watches an empty path.
    const std::string stored = getString(kOffloadKey, "");
    if (!stored.empty())
        return makeFileURI(stored);
    std::unique_ptr<KavexFileManager> files(newFileManager());
    return files->picturesDirectory()->withChild("Kavex");
}

QString SettingsProxyQt::offloadDirectoryPath() {
    KavexFileURI uri = GetOffloadDirectoryURI();
    return uri ? QString::fromStdString(uri->getAbsolutePath()) : QString();
}

QString SettingsProxyQt::localeName() const { return QLocale::system().name(); }

QString SettingsProxyQt::GetOffloadDirectory() {
    std::string path;
    if (!getString(kOffloadKey, "").empty())
        path = GetOffloadDirectoryURI()->getAbsolutePath();
    const QString text = QString::fromStdString(path);
    EmitGlobalSettingUpdateSignal(kOffloadKey, text);
    return text;
}

int SettingsProxyQt::SetOffloadDirectory(KavexFileURI directoryURI) {
    const std::string path = directoryURI ? directoryURI->getAbsolutePath() : std::string();
    KX_LOG_INFO("%s: directoryURI = [%s]\n", "SettingsProxyQt::SetOffloadDirectory", path.c_str());
    // Imports and exports write into it: a folder that is there must be a media folder.
    const MediaFolderVerdict verdict = userMediaFolderVerdict(path);
    if (isRefusedMediaFolder(verdict)) {
        KX_LOG_ERROR("%s: [%s] refused: %s\n", "SettingsProxyQt::SetOffloadDirectory", path.c_str(),
                     mediaFolderVerdictName(verdict));
        return 1;
    }
    KXUserSettings s = store();
    if (path.empty() || !s || !s->SetValueForKey(kOffloadKey, path))
        return 1;
    m_bus->offloadSettingChanged(kOffloadKey);
    m_analytics->reportImportFolderPath(kPreferencesClick, std::string());
    EmitGlobalSettingUpdateSignal(kOffloadKey, QString::fromStdString(path));
    return 0;
}

QString SettingsProxyQt::GetLocaleBCP47Code() {
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QString() : languages.first();
}
QString SettingsProxyQt::GetLocaleLanguageCode() { return GetLocaleBCP47Code(); }
QString SettingsProxyQt::GetLocaleCountryName() { return QLocale::countryToString(QLocale::system().country()); }
QString SettingsProxyQt::countryCodeFromLocaleName(const QString& name) { return name.mid(3); }
QString SettingsProxyQt::GetLocaleCountryCode() { return countryCodeFromLocaleName(QLocale::system().name()); }

void SettingsProxyQt::sendSystemLanguage() { m_bus->sendSystemLanguage(utf8(GetLocaleBCP47Code())); }

QString SettingsProxyQt::get_features_json() {
    const std::string flags = getString("FeatureFlags", "");
    if (!flags.empty())
        KX_LOG_INFO("SettingsProxyQt::get_features_json: %s\n", flags.c_str());
    return QString::fromStdString(flags);
}

QString SettingsProxyQt::localStorage_getItem(QString iKey) {
    return QString::fromStdString(getString(kLocalStoragePrefix + utf8(iKey), ""));
}

void SettingsProxyQt::localStorage_setItem(QString iKey, QString iValue) {
    KXUserSettings s = store();
    if (!s || !s->SetValueForKey(kLocalStoragePrefix + utf8(iKey), utf8(iValue)))
        KX_LOG_ERROR("SettingsProxyQt::localStorage_setItem: cannot store item %s\n", utf8(iKey).c_str());
}

void SettingsProxyQt::localStorage_removeItem(QString iKey) {
    KXUserSettings s = store();
    if (!s || !s->RemoveValueForKey(kLocalStoragePrefix + utf8(iKey)) || !s->Synchronize())
        KX_LOG_ERROR("SettingsProxyQt::localStorage_removeItem: cannot remove item %s\n", utf8(iKey).c_str());
}

void SettingsProxyQt::CameraSettingsUpdate(QString deviceId, QString friendlyName, QString offloadDirectory,
                                           bool autoImport, bool autoDelete) {
    m_bus->cameraSettingsUpdate(utf8(deviceId), utf8(friendlyName), utf8(offloadDirectory), autoImport, autoDelete);
}

void SettingsProxyQt::UpdateFirmware(QString deviceId) { m_bus->updateFirmware(utf8(deviceId)); }

void SettingsProxyQt::CheckForUpdatesNow() {
    m_bus->checkForUpdates(getString("AppVersion", ""), getBool("AutoDownloadUpdates", true));
}

void SettingsProxyQt::updateCheckAnswered(const std::string& serverVersion) {
    kxpage::emitOnOwnThread(this, &SettingsProxyQt::UpdaterAvailableNow,
        QString::fromStdString(KXJsonObjectText().add("server_version", serverVersion).str()));
}

void SettingsProxyQt::firmwareUpdateProgress(const KXMessageBus::DeviceService::KXFirmwareUpdateProgressMsg& msg) {
    KXJsonObjectText j;
    j.add("device_id", msg.getDeviceId())
        .add("friendly_name", msg.getFriendlyName())
        .add("transfer_phase", msg.getFirmwareUpdateTransferPhase())
        .add("firmware_update_progress_percent", msg.getProgressPercent());
    kxpage::emitOnOwnThread(this, &SettingsProxyQt::FirmwareUpdateProgress, QString::fromStdString(j.str()));
}

void SettingsProxyQt::firmwareUpdateFinished(const KXMessageBus::DeviceService::KXFirmwareUpdateCompletedMsg& msg) {
    KXJsonObjectText j;
    j.add("device_id", msg.getDeviceId()).add("friendly_name", msg.getFriendlyName()).add("error_code", msg.getErrorCode());
    kxpage::emitOnOwnThread(this, &SettingsProxyQt::FirmwareUpdateFinish, QString::fromStdString(j.str()));
}

time_t SettingsProxyQt::parseUtcDate(const std::string& text) {
    struct tm t = {};
    int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                        &t.tm_sec);
    if (n != 6)
        return 0;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // Read as UTC at once: local time with the zone's offset added back gives the same
    // seconds, but an hour off on the days the clocks change.
    return timegm(&t);
}

void SettingsProxyQt::authenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& msg) {
    if (msg.getReturnCode().getCode() < 0)
        return;
    const bool optIn = msg.getAnalyticsOpt() != 0;
    const int date = static_cast<int>(parseUtcDate(msg.getAnalyticsOptDate()));
    const bool loggedIn = msg.getLoggedIn();
    if (!m_lastLoggedIn || loggedIn) {
        SetAllowSendAnalyticsFromCloud(optIn, date);
    } else {
        // A sign-out forgets when the choice was made, not the choice.
        if (!setIntSetting("AllowSendAnalyticsDate", 0))
            KX_LOG_ERROR("SettingsProxyQt::authenticationStatus: cannot store AllowSendAnalyticsDate\n");
    }
    m_lastLoggedIn = loggedIn;
}
