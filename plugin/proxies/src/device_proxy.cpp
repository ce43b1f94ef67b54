#include "plugin/proxies/device_proxy.h"

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"

using namespace KXMessageBus::DeviceService;

namespace {

template <class M>
using Handler = void (KXDeviceServiceCallback::*)(const M&);

struct Route {
    const char* topic;
    void (*dispatch)(KXDeviceServiceCallback*, KXMsgBusMessage*);
};

template <class M, Handler<M> H>
void deliver(KXDeviceServiceCallback* callback, KXMsgBusMessage* message) {
    M m;
    if (KXServiceProxyClient::readMessage(message, m))
        (callback->*H)(m);
}

const Route kRoutes[] = {
    {"kavex/device/status/connectedDevices",
     deliver<KXConnectedDevicesMsg, &KXDeviceServiceCallback::connectedDevices>},
    {"kavex/device/event/offloadProgress", deliver<KXOffloadProgressMsg, &KXDeviceServiceCallback::offloadProgress>},
    {"kavex/device/event/offloadFinished", deliver<KXOffloadCompleteMsg, &KXDeviceServiceCallback::offloadFinished>},
    {"kavex/device/event/deleteProgress", deliver<KXDeleteProgressMsg, &KXDeviceServiceCallback::deleteProgress>},
    {"kavex/device/event/deleteFinished", deliver<KXDeleteCompletedMsg, &KXDeviceServiceCallback::deleteFinished>},
    {"kavex/device/event/firmwareUpdateProgress",
     deliver<KXFirmwareUpdateProgressMsg, &KXDeviceServiceCallback::firmwareUpdateProgress>},
    {"kavex/device/event/firmwareUpdateFinished",
     deliver<KXFirmwareUpdateCompletedMsg, &KXDeviceServiceCallback::firmwareUpdateFinished>},
    {"kavex/device/command/deviceTimeSyncRequest",
     deliver<KXCameraTimeSyncDialog, &KXDeviceServiceCallback::cameraTimeSyncRequested>},
    {"kavex/device/event/enumerationProgress",
     deliver<KXEnumerationProgressMsg, &KXDeviceServiceCallback::enumerationProgress>},
    {"kavex/device/status/powerLevelInfo",
     deliver<KXDeviceBatteryLevelMsg, &KXDeviceServiceCallback::powerLevelChanged>},
    {"kavex/device/status/firmwareDownloadedStatus",
     deliver<KXFirmwareUpdateDownloadedStatusMsg, &KXDeviceServiceCallback::firmwareDownloadedStatus>},
};

}  // namespace

DeviceServiceMsgBusProxy::DeviceServiceMsgBusProxy(KXMsgBus* bus, KXDeviceServiceCallback* callback)
    : KXServiceProxyClient(bus), m_callback(callback) {}

DeviceServiceMsgBusProxy::~DeviceServiceMsgBusProxy() { detach(); }

void DeviceServiceMsgBusProxy::onConnect(int) {
    for (const Route& r : kRoutes)
        subscribe(r.topic, 2);
}

void DeviceServiceMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s - topic: %s\n", "DeviceServiceMsgBusProxy::onMessageReceipt", topic.c_str());
    if (!m_callback)
        return;
    for (const Route& r : kRoutes) {
        if (topic == r.topic) {
            r.dispatch(m_callback, message);
            return;
        }
    }
}

void DeviceServiceMsgBusProxy::send(KXMessageBus::KXMsgBase& message) {
    // The device service tells its requests apart by the id, which is the topic.
    message.setId(message.getDefaultTopic());
    // The page is told nothing of a request that did not go out; the log is the one trace of it.
    if (publishMessage(&message, false, 2) != 0)
        KX_LOG_ERROR("DeviceServiceMsgBusProxy::send failed: %s\n", message.getDefaultTopic().c_str());
}

void DeviceServiceMsgBusProxy::offloadAll(const std::string& deviceId) {
    KXOffloadAllMsg m;
    m.setDeviceId(deviceId);
    send(m);
}

void DeviceServiceMsgBusProxy::deleteAll(const std::string& deviceId) {
    // Sent under the catalogue's own type name for it, which the device service reads it by.
    KXDeleteAllMsg m;
    m.setDeviceId(deviceId);
    send(m);
}

void DeviceServiceMsgBusProxy::cancelOffload(const std::string& deviceId) {
    KXOffloadCancelledMsg m;
    m.setDeviceId(deviceId);
    send(m);
}

void DeviceServiceMsgBusProxy::cancelDelete(const std::string& deviceId) {
    KXDeleteCancelledMsg m;
    m.setDeviceId(deviceId);
    send(m);
}

void DeviceServiceMsgBusProxy::cameraSettingsUpdate(const std::string& deviceId, const std::string& friendlyName,
                                                    const std::string&, bool autoImport, bool autoDelete) {
    // The offload folder is a user setting the device service reads itself.
    KXCameraSettingsUpdateMsg m;
    m.setDeviceId(deviceId);
    m.setFriendlyName(friendlyName);
    m.setAutoOffload(autoImport);
    m.setAutoDelete(autoDelete);
    send(m);
}

void DeviceServiceMsgBusProxy::updateFirmware(const std::string& deviceId) {
    KXFirmwareUpdateMsg m;
    m.setDeviceId(deviceId);
    send(m);
}

int DeviceServiceMsgBusProxy::announceUiReady() {
    KXMsgBus* bus = getBus();
    if (!bus) return 1;
    return publish(kUiReadyTopic, KXMsgBusMessage(bus->getClientId(), 2, 1));
}

void DeviceServiceMsgBusProxy::updateFirmwareToDeleteResponse(const std::string& deviceId, bool upgrade) {
    KXUpdateFirmwareToDeleteResponseMsg m;
    m.setUpdateFirmwareNow(upgrade);
    m.setDeviceId(deviceId);
    send(m);
}
