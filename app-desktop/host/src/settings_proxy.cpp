#include "app-desktop/host/settings_proxy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/sync.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/platform/user_settings.h"

namespace {

const char* kTopics[] = {"kavex/update/command/checkresponse", "kavex/device/event/firmwareUpdateProgress",
                         "kavex/device/event/firmwareUpdateFinished", "kavex/update/command/fetchsettingsresponse",
                         "kavex/identity/status/authentication"};
const char* kLocalStoragePrefix = "LocalStorageDomain_";

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

}  // namespace

HostSettingsMsgBusProxy::HostSettingsMsgBusProxy(KXMsgBus* bus, Callback callback)
    : KXMsgBusClient(bus, ""), m_callback(std::move(callback)) {
    setName("settings");
}

HostSettingsMsgBusProxy::~HostSettingsMsgBusProxy() { detach(); }

void HostSettingsMsgBusProxy::onConnect(int) {
    for (const char* t : kTopics) subscribe(t, 2);
    publish("kavex/settings/command/ready", KXMsgBusMessage("true", 2, 0));
}

void HostSettingsMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (!message) return;
    KX_LOG_INFO("HostSettingsMsgBusProxy::onMessageReceipt: Processing topic %s (%d bytes)\n", topic.c_str(),
                message->getLength());
    const std::string payload = message->getPayload();
    using namespace KXMessageBus;
    if (topic == kTopics[0]) {
        UpdateService::KXMsgUpdateZMRCheckNowResponse resp;
        if (resp.deserialize(payload) && m_callback.updaterAvailable) m_callback.updaterAvailable(resp.getServerversion());
    } else if (topic == kTopics[1]) {
        DeviceService::KXFirmwareUpdateProgressMsg p;
        if (p.deserialize(payload) && m_callback.firmwareProgress) {
            QJsonObject o{{"device_id", QString::fromStdString(p.getDeviceId())},
                          {"friendly_name", QString::fromStdString(p.getFriendlyName())},
                          {"transfer_phase", p.getFirmwareUpdateTransferPhase()},
                          {"firmware_update_progress_percent", p.getProgressPercent()}};
            m_callback.firmwareProgress(compact(o).toStdString());
        }
    } else if (topic == kTopics[2]) {
        DeviceService::KXFirmwareUpdateCompletedMsg c;
        if (c.deserialize(payload) && m_callback.firmwareFinished) {
            QJsonObject o{{"device_id", QString::fromStdString(c.getDeviceId())},
                          {"friendly_name", QString::fromStdString(c.getFriendlyName())},
                          {"error_code", c.getErrorCode()}};
            m_callback.firmwareFinished(compact(o).toStdString());
        }
    } else if (topic == kTopics[4]) {
        if (m_callback.authentication) m_callback.authentication(*message);
    }
}

void HostSettingsMsgBusProxy::checkForUpdatesNow(const std::string& currentVersion, bool autoDownload) {
    KXMessageBus::UpdateService::KXMsgUpdateZMRCheckNowRequest req;
    req.setCurrentversion(currentVersion);
    req.setAutoupdateflag(autoDownload);
    publishMessage(&req, false, 2);
}

void HostSettingsMsgBusProxy::offloadSettingsChanged(const std::string& key) {
    KXMessageBus::DeviceService::KXOffloadSettingsChanged msg;
    msg.setSettingsKey(key);
    publishMessage(&msg, false, 2);
}

void HostSettingsMsgBusProxy::cloudSettingsChanged(const std::string& key) {
    KXMessageBus::SyncMsgs::KXMsgCloudSettingsChanged msg;
    msg.setSettingsKey(key);
    publishMessage(&msg, false, 2);
}

void HostSettingsMsgBusProxy::sendSystemLanguage(const std::string& languageCode) {
    KXMessageBus::KXMsgSystemLanguage msg;
    msg.setUILanguage(languageCode);
    publishMessage(&msg, true, 2);
}

HostSettingsProxyQt::HostSettingsProxyQt(KXMsgBus* bus, const std::string& settingsFolder, QObject* parent)
    : QObject(parent), m_folder(settingsFolder) {
    HostSettingsMsgBusProxy::Callback cb;
    cb.updaterAvailable = [this](const std::string& v) {
        emit UpdaterAvailableNow(compact(QJsonObject{{"server_version", QString::fromStdString(v)}}));
    };
    cb.firmwareProgress = [this](const std::string& j) { emit FirmwareUpdateProgress(QString::fromStdString(j)); };
    cb.firmwareFinished = [this](const std::string& j) { emit FirmwareUpdateFinish(QString::fromStdString(j)); };
    cb.authentication = [this](const KXMsgBusMessage& m) { handleAuthentication(m); };
    if (bus) m_proxy = std::make_unique<HostSettingsMsgBusProxy>(bus, cb);
}

HostSettingsProxyQt::~HostSettingsProxyQt() = default;

bool HostSettingsProxyQt::boolOf(const char* key) {
    KXUserSettings s = newUserSettings(m_folder);
    return s && s->ValueForKeyBool(key);
}

void HostSettingsProxyQt::emitGlobal(const QString& key, const QJsonValue& value) {
    emit GlobalSettingUpdate(compact(QJsonObject{{"key", key}, {"value", value}}));
}

int HostSettingsProxyQt::setBoolSetting(QString key, bool value) {
    KXUserSettings s = newUserSettings(m_folder);
    if (!s || !s->SetValueForKey(key.toStdString(), value)) return 1;
    emitGlobal(key, value);
    return 0;
}

int HostSettingsProxyQt::SetUploadToCloudOnBattery(bool v) {
    int rc = setBoolSetting("UploadToCloudOnBattery", v);
    if (rc == 0 && m_proxy) m_proxy->cloudSettingsChanged("UploadToCloudOnBattery");
    return rc;
}

int HostSettingsProxyQt::SetAllowSendAnalyticsFromSettings(bool allow, int date) {
    KXUserSettings s = newUserSettings(m_folder);
    if (!s) return 1;
    bool ok = s->SetValueForKey("AllowSendAnalytics", allow) && s->SetValueForKey("AllowSendAnalyticsDate", int32_t(date));
    if (ok) emitGlobal("AllowSendAnalytics", allow);
    return ok ? 0 : 1;
}

int HostSettingsProxyQt::SetAllowSendAnalyticsFromCloud(bool allow, int date) {
    return SetAllowSendAnalyticsFromSettings(allow, date);
}

void HostSettingsProxyQt::handleAuthentication(const KXMsgBusMessage& message) {
    KXMessageBus::Authentication::KXMsgAuthenticationResp resp;
    if (!resp.deserialize(message.getPayload())) return;
    if (resp.hasReturnCode() && resp.getReturnCode().getCode() < 0) return;
    const bool consent = resp.getAnalyticsOpt() != 0;
    int date = 0;
    const QString text = QString::fromStdString(resp.getAnalyticsOptDate());
    if (!text.isEmpty()) {
        QDateTime t = QDateTime::fromString(text.left(19), "yyyy-MM-ddTHH:mm:ss");
        if (t.isValid()) {
            t.setTimeSpec(Qt::UTC);
            date = int(t.toSecsSinceEpoch());
        }
    }
    const bool signedIn = resp.getLoggedIn();
    if (!m_wasSignedIn || signedIn) {
        SetAllowSendAnalyticsFromCloud(consent, date);
    } else {
        KXUserSettings s = newUserSettings(m_folder);
        if (s) s->SetValueForKey("AllowSendAnalyticsDate", int32_t(0));
    }
    m_wasSignedIn = signedIn;
}

int HostSettingsProxyQt::GetLaunchCounter() {
    KXUserSettings s = newUserSettings(m_folder);
    return s ? s->ValueForKeyInt("LaunchCounter") : 0;
}

QString HostSettingsProxyQt::GetOffloadDirectory() {
    KXUserSettings s = newUserSettings(m_folder);
    QString path = s ? QString::fromStdString(s->ValueForKeyString("OffloadDirectoryURI")) : QString();
    emitGlobal("OffloadDirectoryURI", path);
    return path;
}

QString HostSettingsProxyQt::GetAppVersString() { return QCoreApplication::applicationVersion(); }
QString HostSettingsProxyQt::GetLocaleBCP47Code() { return QLocale::system().bcp47Name(); }
QString HostSettingsProxyQt::GetLocaleLanguageCode() { return QLocale::system().name().left(2); }

void HostSettingsProxyQt::sendLocaleToServices() {
    if (m_proxy) m_proxy->sendSystemLanguage(GetLocaleBCP47Code().toStdString());
}

void HostSettingsProxyQt::CheckForUpdatesNow() {
    if (m_proxy) m_proxy->checkForUpdatesNow(GetAppVersString().toStdString(), GetAutoDownUpdates());
}

QString HostSettingsProxyQt::localStorage_getItem(QString key) {
    KXUserSettings s = newUserSettings(m_folder);
    return s ? QString::fromStdString(s->ValueForKeyString(kLocalStoragePrefix + key.toStdString())) : QString();
}

void HostSettingsProxyQt::localStorage_setItem(QString key, QString value) {
    const std::string full = kLocalStoragePrefix + key.toStdString();
    if (!isPageWritableSettingKey(full)) {
        KX_LOG_WARNING("HostSettingsProxyQt::localStorage_setItem refused a key\n");
        return;
    }
    KXUserSettings s = newUserSettings(m_folder);
    if (s) s->SetValueForKey(full, value.toStdString());
}

void HostSettingsProxyQt::localStorage_removeItem(QString key) {
    const std::string full = kLocalStoragePrefix + key.toStdString();
    if (!isPageWritableSettingKey(full)) return;
    KXUserSettings s = newUserSettings(m_folder);
    if (s) s->RemoveValueForKey(full);
}
