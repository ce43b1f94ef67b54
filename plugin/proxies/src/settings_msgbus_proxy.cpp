/*
 * Carries settings traffic between the bus and a SettingsServiceCallback. On connecting, the proxy
 * subscribes to its topics and then announces itself as ready; update, firmware, remote-settings
 * and account messages are read into typed messages and passed to the callback. The outgoing
 * methods each build one message and return the result of publishMessage, so the caller learns
 * whether the publish failed but gets any answer only through the callback.
 */
#include "plugin/proxies/settings_msgbus_proxy.h"

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/sync.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/messages/update_service.h"

using namespace KXMessageBus;

namespace {
constexpr const char* kCheckResponseTopic = "kavex/update/command/checkresponse";
constexpr const char* kProgressTopic = "kavex/device/event/firmwareUpdateProgress";
constexpr const char* kFinishedTopic = "kavex/device/event/firmwareUpdateFinished";
constexpr const char* kRemoteSettingsTopic = "kavex/update/command/fetchsettingsresponse";
constexpr const char* kAuthenticationTopic = "kavex/identity/status/authentication";

// This class derives from KXMsgBusClient and not from KXServiceProxyClient, so it borrows that
// class's readMessage through this short name.
template <class M>
bool read(const KXMsgBusMessage* message, M& out) {
    return KXServiceProxyClient::readMessage(message, out);
}
}  // namespace

SettingsMsgBusProxy::SettingsMsgBusProxy(KXMsgBus* bus, SettingsServiceCallback* callback)
    : KXMsgBusClient(bus, "settings"), m_callback(callback) {}

SettingsMsgBusProxy::~SettingsMsgBusProxy() { detach(); }

void SettingsMsgBusProxy::onConnect(int) {
    // The update service's remote-settings answer is taken as well, as the host's settings
    // object takes it; nothing reads its text yet (remoteSettingsReceived does nothing).
    for (const char* t :
         {kReadyTopic, kCheckResponseTopic, kProgressTopic, kFinishedTopic, kRemoteSettingsTopic, kAuthenticationTopic})
        subscribe(t, 2);
    // Published after the subscriptions, so that a peer which answers the ready message at once
    // finds them already asked for. The proxy listens to this topic too; if its own message comes
    // back it is logged, and no branch below acts on it.
    publish(kReadyTopic, KXMsgBusMessage("true", 2, 0));
}

// Logging comes before the callback test, so messages are logged even when nobody handles them. A
// null message is logged as empty text. A new topic whose payload holds secrets needs the same
// exception as the authentication topic.
void SettingsMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    // The account status carries the account's tokens and keys: its text stays out of the log.
    const std::string text = topic == kAuthenticationTopic ? std::string("(account status, not logged)")
                             : message                    ? message->getPayload()
                                                          : std::string();
    KX_LOG_INFO("%s: Processing topic %s\nMessage:\n%s\n", "SettingsMsgBusProxy::onMessageReceipt", topic.c_str(),
                text.c_str());
    if (!m_callback)
        return;
    // In each branch a payload that does not read as the expected type is dropped without calling
    // the callback.
    if (topic == kCheckResponseTopic) {
        UpdateService::KXMsgUpdateZMRCheckNowResponse answer;
        if (read(message, answer))
            m_callback->updateCheckAnswered(answer.getServerversion());
    } else if (topic == kProgressTopic) {
        DeviceService::KXFirmwareUpdateProgressMsg progress;
        if (read(message, progress))
            m_callback->firmwareUpdateProgress(progress);
    } else if (topic == kFinishedTopic) {
        DeviceService::KXFirmwareUpdateCompletedMsg done;
        if (read(message, done))
            m_callback->firmwareUpdateFinished(done);
    } else if (topic == kRemoteSettingsTopic) {
        UpdateService::KXMsgFetchRemoteSettingsResponse remote;
        if (read(message, remote))
            m_callback->remoteSettingsReceived(remote.getRemoteSettings());
    } else if (topic == kAuthenticationTopic) {
        Authentication::KXMsgAuthenticationResp status;
        if (read(message, status))
            m_callback->authenticationStatus(status);
    }
}

// The return value is the one from publishMessage, which the other proxies treat as success when
// it is 0. It says nothing about whether an update exists: that comes later through
// updateCheckAnswered.
int SettingsMsgBusProxy::checkForUpdates(const std::string& version, bool autoDownload) {
    UpdateService::KXMsgUpdateZMRCheckNowRequest msg;
    msg.setCurrentversion(version);
    msg.setAutoupdateflag(autoDownload);
    return publishMessage(&msg, false, 2);
}

// The two flags change names on the way: autoImport is sent as auto-offload, autoDelete as
// auto-delete. Both are sent on every call, so a caller changing one must pass the current value
// of the other.
int SettingsMsgBusProxy::cameraSettingsUpdate(const std::string& deviceId, const std::string& friendlyName,
                                              const std::string&, bool autoImport, bool autoDelete) {
    DeviceService::KXCameraSettingsUpdateMsg msg;
    // The DeviceService messages in these methods get their default topic as id before publishing;
    // the update, cloud and language messages go out with the id they were constructed with.
    msg.setId(msg.getDefaultTopic());
    msg.setDeviceId(deviceId);
    msg.setFriendlyName(friendlyName);
    msg.setAutoOffload(autoImport);
    msg.setAutoDelete(autoDelete);
    return publishMessage(&msg, false, 2);
}

// Only starts the request. Progress and completion arrive as separate messages and reach
// firmwareUpdateProgress and firmwareUpdateFinished.
int SettingsMsgBusProxy::updateFirmware(const std::string& deviceId) {
    DeviceService::KXFirmwareUpdateMsg msg;
    msg.setId(msg.getDefaultTopic());
    msg.setDeviceId(deviceId);
    return publishMessage(&msg, false, 2);
}

int SettingsMsgBusProxy::cloudSettingChanged(const std::string& key) {
    SyncMsgs::KXMsgCloudSettingsChanged msg;
    // Only the key of the changed setting is sent, not its value.
    msg.setSettingsKey(key);
    return publishMessage(&msg, false, 2);
}

int SettingsMsgBusProxy::offloadSettingChanged(const std::string& key) {
    DeviceService::KXOffloadSettingsChanged msg;
    msg.setId(msg.getDefaultTopic());
    msg.setSettingsKey(key);
    return publishMessage(&msg, false, 2);
}

int SettingsMsgBusProxy::sendSystemLanguage(const std::string& language) {
    KXMsgSystemLanguage msg;
    msg.setUILanguage(language);
    // This is the one request here published with retain set to true; the others pass false.
    return publishMessage(&msg, true, 2);
}
