/*
 * Ties the message bus, the camera browser and the accessory manager to one logic controller. Bus
 * messages are dispatched through a route table, and nearly all handlers, like the camera and
 * accessory reports, are posted to the controller instead of running on the reporting thread.
 * Camera reports are checked against m_cameras, a list shared between threads under
 * m_camerasMutex, and many of them also ask the camera for its next piece of information. Outgoing
 * messages leave through SendMessage, which remembers media adds until they are answered so that
 * they can be sent again.
 */
#include "app-desktop/deviceservice/core/device_service_bus_client.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_config.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/device_service.h"

using namespace KXMessageBus::DeviceService;

namespace {

// onSettingsUpdate compares the key of a settings message with this one and ignores changes to
// other keys.
const char* const kSettingsKeyOffloadFolder = "OffloadDirectoryURI";

// The cameras' firmware records as the controller keeps them.
std::vector<KXFirmwareInfo> firmwareRecords(const KXFirmwareDataMsg& message) {
    // Builds one record per array entry, in the order of the message. An empty array gives an
    // empty result, which onFirmwareDataInfo tests for.
    std::vector<KXFirmwareInfo> out;
    for (const KXFirmwareInfoMsg& m : message.getFirmwareArray()) {
        KXFirmwareInfo info;
        info.HasUpdate = m.getHasUpdate();
        info.IsDownloaded = m.getIsDownloaded();
        info.LatestFirmwareVersion = m.getLatestFirmwareVersion();
        info.CurrentFirmwareVersion = m.getCurrentFirmwareVersion();
        info.ReleaseDate = m.getReleaseDate();
        info.UpdateType = m.getUpdateType();
        info.UpdateURL = m.getUpdateURL();
        info.ReleaseNotes = m.getReleaseNotes();
        info.License = m.getLicense();
        info.IsCritical = m.getIsCritical();
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace

// Pairs a topic with the member function that takes its payload text. Topics, onConnect and
// onMessageReceipt read the same table, so a new row is listed, subscribed to and dispatched
// without further changes.
struct DeviceServiceMsgBusClient::Route {
    const char* topic;
    void (DeviceServiceMsgBusClient::*handle)(const std::string& text);
};

// Subscription order; a message runs the first branch whose topic equals its own.
const DeviceServiceMsgBusClient::Route DeviceServiceMsgBusClient::kRoutes[] = {
    {"kavex/zmr/command/appquit", &DeviceServiceMsgBusClient::onAppQuit},
    {"kavex/system/status/internet", &DeviceServiceMsgBusClient::onInternet},
    {"kavex/device/command/offload", &DeviceServiceMsgBusClient::onOffload},
    {"kavex/device/command/deleteMedia", &DeviceServiceMsgBusClient::onDeleteMedia},
    {"kavex/device/command/offloadCancelled", &DeviceServiceMsgBusClient::onOffloadCancelled},
    {"kavex/device/command/deleteMediaCancelled", &DeviceServiceMsgBusClient::onDeleteCancelled},
    {"kavex/device/command/cameraSettingsUpdate", &DeviceServiceMsgBusClient::onCameraSettingsUpdate},
    {"kavex/device/command/firmwareUpdate", &DeviceServiceMsgBusClient::onFirmwareUpdate},
    {"kavex/device/status/firmwareDataInfo", &DeviceServiceMsgBusClient::onFirmwareDataInfo},
    {"kavex/device/command/updateFirmwareToDeleteResponse",
     &DeviceServiceMsgBusClient::onUpdateFirmwareToDeleteResponse},
    {"kavex/device/command/settingsUpdate", &DeviceServiceMsgBusClient::onSettingsUpdate},
    {"kavex/device/status/firmwareDownloaded", &DeviceServiceMsgBusClient::onFirmwareDownloaded},
    {"kavex/device/command/uiready", &DeviceServiceMsgBusClient::onUiReady},
    // The offload's adds until the media service has answered them.
    {KXUnansweredMediaAdds::kReadyTopic, &DeviceServiceMsgBusClient::onMediaReady},
    {KXUnansweredMediaAdds::kAnswerTopic, &DeviceServiceMsgBusClient::onMediaInfo},
};

// The list is built from the route table on the first call and kept in a local static, whose
// initialisation C++ guards against concurrent first calls. Later calls return the same vector, so
// the reference stays valid.
const std::vector<std::string>& DeviceServiceMsgBusClient::Topics() {
    static const std::vector<std::string> topics = [] {
        std::vector<std::string> t;
        for (const Route& r : kRoutes) t.push_back(r.topic);
        return t;
    }();
    return topics;
}

// The order of the steps matters: camera and accessory reports use m_controller without a null
// check, so the controller has to exist before the browser is started and before the accessory
// callbacks are registered.
DeviceServiceMsgBusClient::DeviceServiceMsgBusClient(KXMsgBus* bus, DeviceServiceOptions options)
    : KXMsgBusClient(bus, std::string()),
      m_dfu(&DeviceManager::getInstance()) {
    setName(kName);

    IDeviceServiceClientSendDelegate* send = this;
    // The options may bring their own factory. Without one, or if it returns null, the standard
    // controller is built, so m_controller is set from here on.
    m_controller = options.makeController ? options.makeController(send) : nullptr;
    if (!m_controller) m_controller = std::make_unique<KavexDeviceService::DeviceLogicController>(send);
    // A failure is only logged and construction goes on. A null result counts as success, as does
    // a result whose code is 0.
    const KXReturnCode init = m_controller->Initialize();
    if (init && init->GetCode() != 0)
        KX_LOG_ERROR("Device Logic Controller failed to initialize! Error chain is:\n%s\n", init->toString().c_str());

    // The installed configuration has to be loaded into options.browser before that is moved into
    // the browser below; afterwards its contents are no longer dependable.
    if (options.readInstalledConfig) {
        const std::string path = KavexDevice::DeviceServiceConfig::defaultPath();
        KavexDevice::DeviceServiceConfig::load(path, &options.browser.access.config);
    }
    m_browser = std::make_unique<KavexDevice::KXDeviceBrowser>(std::move(options.browser));
    // The delegate is set before Start, so that a camera found at once already has somewhere to be
    // reported.
    m_browser->SetDelegate(this);
    m_browser->Start();

    m_analytics = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(bus, kAnalyticsCategory, this);
    m_controller->SetAnalyticsInterface(m_analytics.get());

    m_dfu->RegisterConnectionCallback(0, this);
    m_dfu->RegisterConnectionCallback(1, this);
}

DeviceServiceMsgBusClient::~DeviceServiceMsgBusClient() {
    detach();
    // Detection ends first, so no camera arrives or leaves while the rest goes;
    // the browser goes after the controller that drives its cameras.
    m_browser->Stop();
    // The controller was given a raw pointer to the analytics proxy in the constructor, so the
    // proxy may only be released after it.
    m_controller.reset();
    m_analytics.reset();
    m_browser.reset();
}

// Returns a copy made under the lock, so a caller can walk it while cameras come and go. The copy
// holds plain pointers and does not keep a camera alive: one that is removed later is still in the
// caller's list.
std::vector<KavexDevice::KXCamera*> DeviceServiceMsgBusClient::connectedCameras() {
    std::lock_guard<std::mutex> lock(m_camerasMutex);
    return m_cameras;
}

void DeviceServiceMsgBusClient::onConnect(int resultCode) {
    // A refused connection has nothing to subscribe on: connect fails and the service ends.
    if (resultCode != 0) return;
    KX_LOG_INFO("Subscribing to messages\n");
    for (const Route& r : kRoutes) subscribe(r.topic, 2);
}

// A null message is handled as an empty text. Zero bytes at the end of the payload are trimmed
// before parsing, while those inside it stay. Posted handlers capture the text by value, because
// they may run after this method has returned. A topic without a route is logged and otherwise
// ignored.
void DeviceServiceMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    std::string text = message ? message->getPayload() : std::string();
    while (!text.empty() && text.back() == '\0') text.pop_back();
    KX_LOG_INFO("Processing topic: %s\nMessage:\n%s\n", topic.c_str(), text.c_str());
    for (const Route& r : kRoutes) {
        // The whole topic is compared, not a prefix, so "kavex/device/command/offloadCancelled"
        // does not run the handler of "kavex/device/command/offload".
        if (topic == r.topic) {
            // Stopping detection joins the browser's threads, which may wait for the controller;
            // the media service's answers need neither.
            if (r.handle == &DeviceServiceMsgBusClient::onAppQuit || r.handle == &DeviceServiceMsgBusClient::onMediaReady ||
                r.handle == &DeviceServiceMsgBusClient::onMediaInfo)
                (this->*r.handle)(text);
            else
                m_controller->Post([this, handle = r.handle, text] { (this->*handle)(text); });
            return;
        }
    }
}

// ---- commands ----------------------------------------------------------------

void DeviceServiceMsgBusClient::onAppQuit(const std::string&) { m_browser->Stop(); }

void DeviceServiceMsgBusClient::onInternet(const std::string&) {}

// Already runs as posted work, so it can call the controller directly. A text that does not
// deserialize is dropped here, as in the handlers below that parse a message.
void DeviceServiceMsgBusClient::onOffload(const std::string& text) {
    KXOffloadAllMsg m;
    if (m.deserialize(text)) m_controller->BeginOffloadAllDeviceMedia(m.getDeviceId(), true);
}

void DeviceServiceMsgBusClient::onDeleteMedia(const std::string& text) {
    // The command carries the catalogue's own type name, "Device::KXDeleteAllMsg", which
    // is what the device proxy sends; the offload-complete name is refused.
    KXDeleteAllMsg m;
    if (m.deserialize(text)) m_controller->BeginDeleteAllDeviceMedia(m.getDeviceId());
}

void DeviceServiceMsgBusClient::onOffloadCancelled(const std::string& text) {
    KXOffloadCancelledMsg m;
    if (m.deserialize(text)) m_controller->CancelOffload(m.getDeviceId());
}

void DeviceServiceMsgBusClient::onDeleteCancelled(const std::string& text) {
    KXDeleteCancelledMsg m;
    if (m.deserialize(text)) m_controller->CancelDelete(m.getDeviceId());
}

void DeviceServiceMsgBusClient::onCameraSettingsUpdate(const std::string& text) {
    KXCameraSettingsUpdateMsg m;
    if (!m.deserialize(text)) return;
    // A null result counts as success, as in the constructor; only a code other than 0 is logged.
    const KXReturnCode result =
        m_controller->UpdateCameraRules(m.getDeviceId(), m.getFriendlyName(), m.getAutoDelete(), m.getAutoOffload());
    if (result && result->GetCode() != 0)
        KX_LOG_ERROR("Failed to update camera rules! Error chain is:\n%s\n", result->toString().c_str());
    // Also after a refusal: the pages show the stored rules again.
    m_controller->SendConnectedDevicesMessage();
}

void DeviceServiceMsgBusClient::onFirmwareUpdate(const std::string& text) {
    KXFirmwareUpdateMsg m;
    if (m.deserialize(text)) m_controller->BeginFirmwareUpdate(m.getDeviceId());
}

void DeviceServiceMsgBusClient::onFirmwareDataInfo(const std::string& text) {
    KXFirmwareDataMsg m;
    if (!m.deserialize(text)) return;
    std::vector<KXFirmwareInfo> firmware = firmwareRecords(m);
    // Has to be read before the vector is moved away on the next line. An empty list is still
    // handed to the controller, but then no devices message follows.
    const bool any = !firmware.empty();
    m_controller->UpdateFirmwareUpdateAvailable(m.getDeviceId(), std::move(firmware));
    if (any) m_controller->SendConnectedDevicesMessage();
}

void DeviceServiceMsgBusClient::onUpdateFirmwareToDeleteResponse(const std::string& text) {
    KXUpdateFirmwareToDeleteResponseMsg m;
    // Only an answer that asks for the update now goes further, and it then takes the same path as
    // onFirmwareUpdate. With any other answer the controller is not called.
    if (!m.deserialize(text) || !m.getUpdateFirmwareNow()) return;
    KX_LOG_INFO("Device id is '%s'\n", m.getDeviceId().c_str());
    m_controller->BeginFirmwareUpdate(m.getDeviceId());
}

void DeviceServiceMsgBusClient::onSettingsUpdate(const std::string& text) {
    KXOffloadSettingsChanged m;
    if (!m.deserialize(text) || m.getSettingsKey() != kSettingsKeyOffloadFolder) return;
    // The states are reset before the devices message is requested; in the other order the message
    // would go out ahead of the reset.
    m_controller->ResetDTOStates();
    m_controller->SendConnectedDevicesMessage();
}

void DeviceServiceMsgBusClient::onFirmwareDownloaded(const std::string& text) {
    KXFirmwareUpdateDownloadedMsg m;
    if (m.deserialize(text)) m_controller->UpdateFirmwareUpdateDownloadedState(m);
}

void DeviceServiceMsgBusClient::onUiReady(const std::string&) { m_controller->SetUIReady(); }

// Called directly from onMessageReceipt, not through the controller's queue. Each add that is
// still unanswered goes out through SendMessage again and is thereby recorded anew, so it stays
// open until an answer names its path. The loop walks a local vector, because SendMessage changes
// the store while it runs.
void DeviceServiceMsgBusClient::onMediaReady(const std::string& text) {
    if (!KXUnansweredMediaAdds::saysReady(text)) return;
    // A media service that came back has lost the adds it had queued.
    std::vector<KXMessageBus::MediaService::KXMsgAddMediaReq> again = m_unansweredAdds.unanswered();
    if (!again.empty()) KX_LOG_WARNING("The media service is back: %zu offloaded files are added again\n", again.size());
    for (auto& add : again) SendMessage(&add, 0);
}

void DeviceServiceMsgBusClient::onMediaInfo(const std::string& text) {
    std::string path;
    // The size is tested first, so the text of an answer is not parsed while no add is waiting.
    // The path is used only when answeredPath reports that it found one.
    if (m_unansweredAdds.size() > 0 && KXUnansweredMediaAdds::answeredPath(text, &path)) m_unansweredAdds.answered(path);
}

// ---- publishing ----------------------------------------------------------------

void DeviceServiceMsgBusClient::SendMessage(KXMessageBus::KXMsgBase* message, int retain) {
    // The GUID is what makes the cast below valid: only a message that carries the add request's
    // GUID is treated as one. The add is recorded before it is published, so a quick answer finds
    // it already there. If publishing fails the record stays, and the add is sent again when the
    // media service next reports ready.
    if (!message) return;
    if (message->getMsgGUID() == KXMessageBus::MediaService::KXMsgAddMediaReq::kMsgGUID)
        m_unansweredAdds.sent(*static_cast<KXMessageBus::MediaService::KXMsgAddMediaReq*>(message));
    // Logged although nothing is said of it: a message the broker never took would go unnoticed.
    if (publishMessage(message, retain != 0, 2) != 0)
        KX_LOG_ERROR("DeviceServiceMsgBusClient::SendMessage failed on %s\n", message->getDefaultTopic().c_str());
}

// ---- device browser --------------------------------------------------------------

void DeviceServiceMsgBusClient::DeviceBrowserDidAddDevice(KavexDevice::KXDeviceBrowser* browser, Camera* camera) {
    // The camera has to be in m_cameras, with its delegates set, before its session starts:
    // postForCamera drops reports from cameras that are not in the list, so the first answers
    // would otherwise be lost. Each step has its own try block, so an exception in one is logged
    // and the next step still runs.
    if (!camera) return;
    const char* fn = "DeviceServiceMsgBusClient::DeviceBrowserDidAddDevice";
    KX_LOG_INFO("%s\n", fn);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool ignored = false;
    // The lambda writes to ignored by reference and the value is read right after the call, so
    // this relies on run finishing the body before it returns.
    run([&] {
        try {
            // IsPTP is asked only for devices that are not Kavex cameras. If the check throws,
            // ignored stays false and the device is handled like one to keep.
            ignored = !camera->IsKavexCamera() && camera->IsPTP();  // other makers' MTP devices
        } catch (const std::exception& e) {
            KX_LOG_ERROR("%s: Failed to check if camera is PTP and not a Kavex:\n%s\n", fn, e.what());
        }
        if (ignored) return;
        try {
            m_controller->CameraConnected(camera);
        } catch (const std::exception& e) {
            KX_LOG_ERROR("%s: Failed in call to Camera Connected:\n%s\n", fn, e.what());
        }
    });
    // An ignored device was not reported to the controller, and it gets no place in m_cameras, no
    // delegates and no session.
    if (ignored) return;
    try {
        std::lock_guard<std::mutex> lock(m_camerasMutex);
        m_cameras.push_back(camera);
    } catch (const std::exception& e) {
        KX_LOG_ERROR("%s: Failed to add camera to array:\n%s\n", fn, e.what());
    }
    try {
        camera->SetCameraDelegate(this);
        camera->SetDownloadDelegate(this);
    } catch (const std::exception& e) {
        KX_LOG_ERROR("%s: Failed to set delegates:\n%s\n", fn, e.what());
    }
    // Outside Execute: the camera answers the whole information chain on this thread.
    try {
        // Without a browser argument the one owned here starts the session. A device that is
        // neither a Kavex camera nor PTP has been added by now but gets no session.
        if (camera->IsKavexCamera()) (browser ? browser : m_browser.get())->StartSession(camera);
    } catch (const std::exception& e) {
        KX_LOG_ERROR("%s: Failed to start session for camera:\n%s\n", fn, e.what());
    }
}

// The check is made when the posted work runs, not when it is queued. Example: a battery report is
// queued, the camera is removed, then the report's turn comes; the search finds no such pointer
// and the body is skipped. The search compares addresses only, so the camera object is not touched
// before it has been found.
void DeviceServiceMsgBusClient::postForCamera(Camera* camera, std::function<void()> body) {
    // A report that arrives after the camera's removal finds it gone and is dropped.
    m_controller->Post([this, camera, body = std::move(body)] {
        {
            // The lock covers the search alone. std::mutex is not recursive, so a body that needed
            // the list again, for instance through connectedCameras, would deadlock if the lock
            // were still held.
            std::lock_guard<std::mutex> lock(m_camerasMutex);
            if (std::find(m_cameras.begin(), m_cameras.end(), camera) == m_cameras.end()) return;
        }
        body();
    });
}

// The controller decides whether the camera goes. If CameraDisconnected returns false, the camera
// stays in m_cameras, its reports are still accepted, and the caller is told false.
bool DeviceServiceMsgBusClient::DeviceBrowserDidRemoveDevice(KavexDevice::KXDeviceBrowser*, Camera* camera) {
    if (!camera) return false;
    bool gone = false;
    run([&] {
        gone = m_controller->CameraDisconnected(camera);
        if (!gone) return;
        std::lock_guard<std::mutex> lock(m_camerasMutex);
        m_cameras.erase(std::remove(m_cameras.begin(), m_cameras.end(), camera), m_cameras.end());
    });
    return gone;
}

void DeviceServiceMsgBusClient::ClearDevicesWithFirmwareUpdateStateAndRescan() {
    KX_LOG_NOISE("%s: Clearing device array\n", "DeviceServiceMsgBusClient::ClearDevicesWithFirmwareUpdateStateAndRescan");
    // The order matters: the controller gives up the cameras first, then they leave m_cameras, and
    // only then does the browser delete them. Reports still queued for them therefore fail the
    // check in postForCamera instead of reaching a deleted object. The rescan follows when the old
    // entries are gone.
    std::vector<Camera*> cameras = m_controller->ClearDevicesInFirmwareUpdateState();
    {
        // Released at the end of this block, so that the browser is called without the lock; its
        // callback for a removed device takes the same mutex.
        std::lock_guard<std::mutex> lock(m_camerasMutex);
        for (Camera* c : cameras) m_cameras.erase(std::remove(m_cameras.begin(), m_cameras.end(), c), m_cameras.end());
    }
    m_browser->DeleteCameras(std::move(cameras));
    m_browser->Rescan();
}

// ---- cameras ----------------------------------------------------------------------

void DeviceServiceMsgBusClient::CameraDidOpenSessionWithError(Camera* camera, KXReturnCode error) {
    // Only logs the result; the controller is not told. A null error is shown as code 0 with an
    // empty text.
    if (!camera) return;
    KX_LOG_INFO("[clk] %s(%d)\n%s\n", "DeviceServiceMsgBusClient::CameraDidOpenSessionWithError",
                error ? error->GetCode() : 0, error ? error->toString().c_str() : "");
}

// Starts the chain of requests in which each answer triggers the next: date and time, battery
// level, device info, storage info, file count, analytics size, analytics data and finally
// clearing the analytics. The first request is made directly, and the later ones from posted work.
void DeviceServiceMsgBusClient::CameraDidBecomeReady(Camera* camera) {
    if (!camera) return;
    KX_LOG_INFO("%s\n", "DeviceServiceMsgBusClient::CameraDidBecomeReady");
    camera->GetDateTime();
}

void DeviceServiceMsgBusClient::CameraDidOpenSession(Camera* camera) {
    if (camera) postForCamera(camera, [this, camera] { m_controller->CameraInfoChanged(camera); });
}

void DeviceServiceMsgBusClient::CameraDidEncounterError(Camera* camera, KXReturnCode error) {
    if (!camera) return;
    KX_LOG_INFO("[clk] %s(%d)\n", "DeviceServiceMsgBusClient::CameraDidEncounterError", error ? error->GetCode() : 0);
    postForCamera(camera, [this, camera, error] { m_controller->CameraEncounteredError(camera, error); });
}

void DeviceServiceMsgBusClient::CameraDidAddItems(Camera* camera, KavexDevice::KXCameraItemList items) {
    if (!camera) return;
    // std::function needs a copyable callable, and copying it would copy a list captured by value.
    // The shared pointer keeps a single list, which the body moves out when it runs, so the body
    // is good for one run only.
    auto list = std::make_shared<KavexDevice::KXCameraItemList>(std::move(items));
    postForCamera(camera, [this, camera, list] { m_controller->CameraItemsAdded(camera, std::move(*list)); });
}

void DeviceServiceMsgBusClient::CameraDidRemoveItems(Camera* camera, KavexDevice::KXCameraItemList items) {
    if (!camera) return;
    auto list = std::make_shared<KavexDevice::KXCameraItemList>(std::move(items));
    postForCamera(camera, [this, camera, list] { m_controller->CameraItemsRemoved(camera, std::move(*list)); });
}

void DeviceServiceMsgBusClient::CameraDidDeleteFiles(Camera* camera, KXReturnCode result) {
    if (camera) postForCamera(camera, [this, camera, result] { m_controller->UpdateDeleteFilesComplete(camera, result); });
}

void DeviceServiceMsgBusClient::CameraDidBecomeReadyWithCompleteContentCatalog(Camera* camera) {
    if (!camera) return;
    KX_LOG_INFO("%s\n", "DeviceServiceMsgBusClient::CameraDidBecomeReadyWithCompleteContentCatalog");
    postForCamera(camera, [this, camera] { m_controller->ContentCatalogComplete(camera); });
}

void DeviceServiceMsgBusClient::cameraDidGetDateTime(Camera* camera, std::string dateTime) {
    if (!camera) return;
    const char* fn = "DeviceServiceMsgBusClient::cameraDidGetDateTime";
    KX_LOG_INFO("[clk] %s(%s)#1\n", fn, dateTime.c_str());
    // The next request is part of the posted body, so it is made after the controller has taken
    // the date and is skipped if the camera has been removed meanwhile. The answers further down
    // the chain work the same way.
    postForCamera(camera, [this, camera, dateTime] {
        m_controller->CameraDidGetDateTime(camera, dateTime);
        camera->LoadBatteryLevel();
    });
    KX_LOG_INFO("[clk] << %s << exit\n", fn);
}

void DeviceServiceMsgBusClient::cameraDidGetBatteryLevel(Camera* camera, float level) {
    if (!camera) return;
    const char* fn = "DeviceServiceMsgBusClient::cameraDidGetBatteryLevel";
    KX_LOG_INFO("[clk] %s(%g)#2\n", fn, static_cast<double>(level));
    postForCamera(camera, [this, camera, level] {
        // The controller can end the chain here: if it returns false, the device info is not
        // requested, and nothing after it either.
        if (m_controller->CameraDidGetBatteryLevel(camera, level)) camera->LoadDeviceInfo();
    });
    KX_LOG_INFO("[clk] << %s #2<< exit\n", fn);
}

void DeviceServiceMsgBusClient::CameraDidLoadStorageInfo(Camera* camera, KavexDevice::KXCameraStorageInfo info) {
    if (!camera) return;
    // Follows the device info in the chain, although it stands before it here.
    postForCamera(camera, [this, camera, info] {
        m_controller->UpdateStorageInfo(camera, info);
        camera->LoadFileCount();
    });
}

void DeviceServiceMsgBusClient::CameraDidLoadDeviceInfo(Camera* camera, KavexDevice::KXCameraDeviceInfo info) {
    if (!camera) return;
    const char* fn = "DeviceServiceMsgBusClient::CameraDidLoadDeviceInfo";
    KX_LOG_INFO("[clk] %s()#3\n", fn);
    postForCamera(camera, [this, camera, info] {
        m_controller->UpdateDeviceInfo(camera, info);
        camera->LoadStorageInfo();
    });
    KX_LOG_INFO("[clk] << %s #3<< exit\n", fn);
}

void DeviceServiceMsgBusClient::CameraDidLoadFileCount(Camera* camera, uint32_t count) {
    if (!camera) return;
    // A count of 0 is passed on like any other and does not end the chain.
    postForCamera(camera, [this, camera, count] {
        m_controller->UpdateFileCount(camera, count);
        camera->LoadAnalyticsInfo();
    });
}

void DeviceServiceMsgBusClient::CameraDidLoadAnalyticsInfo(Camera* camera, uint32_t size) {
    if (!camera) return;
    KX_LOG_INFO("[clk] %s()#5\n", "DeviceServiceMsgBusClient::CameraDidLoadAnalyticsInfo");
    postForCamera(camera, [this, camera, size] {
        m_controller->UpdateAnalyticsSizeForCamera(camera, size);
        // A size of 0 ends the chain: nothing is loaded, and so nothing is cleared. With a size of
        // 512, LoadAnalytics(512) is called and its answer arrives in CameraDidLoadAnalytics.
        if (size != 0) camera->LoadAnalytics(size);
    });
}

void DeviceServiceMsgBusClient::CameraDidLoadAnalytics(Camera* camera, const uint8_t* data, uint32_t length) {
    if (!camera) return;
    KX_LOG_INFO("[clk] %s()#6\n", "DeviceServiceMsgBusClient::CameraDidLoadAnalytics");
    // The bytes are copied because the body runs later, when the caller's buffer may be gone. With
    // null data the length is disregarded: null and 100 give the range from data to data + 0, an
    // empty vector.
    auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + (data ? length : 0));
    postForCamera(camera, [this, camera, bytes] {
        // The cast loses nothing, since the vector was filled from a 32-bit length. The camera's
        // analytics are cleared only after the controller has been given the data; the pointer it
        // receives is valid only as long as this posted work exists.
        m_controller->UpdateAnalyticsDataForCamera(camera, bytes->data(), static_cast<uint32_t>(bytes->size()));
        camera->ClearAnalytics();
    });
}

void DeviceServiceMsgBusClient::CameraDidClearAnalytics(Camera* camera) {
    if (!camera) return;
    KX_LOG_INFO("[clk] %s()#7\n", "DeviceServiceMsgBusClient::CameraDidClearAnalytics");
    postForCamera(camera, [this, camera] { m_controller->ClearAnalyticsDataForCamera(camera); });
}

namespace {
// The firmware-upload and card-lock answers log their entry and, for a camera, their inner step.
bool enterCameraAnswer(const char* name, KavexDevice::KXCamera* camera) {
    // The result doubles as the null check of the callers: on false they post nothing, though the
    // outer line has been logged.
    KX_LOG_INFO("%s%s - outer\n", "DeviceServiceMsgBusClient::", name);
    if (!camera) return false;
    KX_LOG_INFO("%s%s - inner\n", "DeviceServiceMsgBusClient::", name);
    return true;
}
}  // namespace

// The flag handed to the controller is true for an unlocked card, hence false here and true in
// CameraDidUnlockCard.
void DeviceServiceMsgBusClient::CameraDidLockCard(Camera* camera) {
    if (enterCameraAnswer("CameraDidLockCard", camera))
        postForCamera(camera, [this, camera] { m_controller->UpdateCameraCardLockState(camera, false); });
}

void DeviceServiceMsgBusClient::CameraDidUnlockCard(Camera* camera) {
    if (enterCameraAnswer("CameraDidUnlockCard", camera))
        postForCamera(camera, [this, camera] { m_controller->UpdateCameraCardLockState(camera, true); });
}

// The last argument tells success from failure. The failed variant below calls the same controller
// method with handle 0 and false, so the handle means something only when the flag is true.
void DeviceServiceMsgBusClient::CameraDidSendObjectInfoHandle(Camera* camera, uint32_t handle) {
    if (enterCameraAnswer("CameraDidSendObjectInfoHandle", camera))
        postForCamera(camera, [this, camera, handle] { m_controller->UpdateFirmwareUpdateFileMetadataState(camera, handle, true); });
}

void DeviceServiceMsgBusClient::CameraDidSendObjectInfoHandleFailed(Camera* camera) {
    if (enterCameraAnswer("CameraDidSendObjectInfoHandleFailed", camera))
        postForCamera(camera, [this, camera] { m_controller->UpdateFirmwareUpdateFileMetadataState(camera, 0, false); });
}

// As with the object info, success and failure end in one controller method and differ only in the
// flag.
void DeviceServiceMsgBusClient::CameraDidSendObject(Camera* camera) {
    if (enterCameraAnswer("CameraDidSendObject", camera))
        postForCamera(camera, [this, camera] { m_controller->UpdateFirmwareUpdateFileTransferState(camera, true); });
}

void DeviceServiceMsgBusClient::CameraDidSendObjectFailed(Camera* camera) {
    if (enterCameraAnswer("CameraDidSendObjectFailed", camera))
        postForCamera(camera, [this, camera] { m_controller->UpdateFirmwareUpdateFileTransferState(camera, false); });
}

void DeviceServiceMsgBusClient::CameraDidLoadObjectInfoForFile(Camera* camera, KavexDevice::KXCameraItem* item,
                                                               const KavexMtp::ObjectInfo& info) {
    // The info comes in by reference but is captured by value, so the posted work has its own copy
    // once the caller's object is gone.
    if (camera) postForCamera(camera, [this, camera, item, info] { m_controller->UpdateObjectInfoForFile(camera, item, info); });
}

void DeviceServiceMsgBusClient::CameraDidDownloadFile(Camera* camera, KavexDevice::KXCameraItem* item,
                                                      KXReturnCode result) {
    if (camera) postForCamera(camera, [this, camera, item, result] { m_controller->UpdateOffloadFileComplete(camera, item, result); });
}

void DeviceServiceMsgBusClient::CameraDidUpdateDownloadProgress(Camera* camera, KavexDevice::KXCameraItem* item,
                                                                uint64_t bytesSoFar, uint64_t) {
    // Only the bytes so far are forwarded; the last parameter is unnamed and goes unused.
    if (camera) postForCamera(camera, [this, camera, item, bytesSoFar] { m_controller->UpdateOffloadProgress(camera, item, bytesSoFar); });
}

// ---- accessories --------------------------------------------------------------------

void DeviceServiceMsgBusClient::UpdateDeviceFirmware(std::shared_ptr<DeviceIdentifier> device,
                                                     const std::string& imagePath) {
    // The call takes this object along. Reports on an operation's start, progress and end come in
    // through the Operation methods below, which post them to the controller.
    if (device) m_dfu->UpdateFirmware(std::move(device), imagePath, this);
}

void DeviceServiceMsgBusClient::RequestDeviceVersions(std::shared_ptr<DeviceIdentifier> device) {
    if (!device) return;
    // The manager's answers only queue work for the logic: its thread never waits on it.
    m_dfu->GetDeviceInfo(std::move(device), [this](std::shared_ptr<DeviceIdentifier> d, DeviceManager::Status status,
                                                   DeviceManager::VersionMap versions) {
        // Answers with any other status are dropped, and the controller hears nothing of them. A
        // corrupt device is reported just like a good one, with recovery false; only the wrong
        // mode sets recovery to true.
        if (status == DeviceManager::kStatusOk || status == DeviceManager::kStatusCorrupt || status == DeviceManager::kStatusWrongMode) {
            const bool recovery = status == DeviceManager::kStatusWrongMode;
            // The versions are moved into the posted work, and the captured shared pointer keeps
            // the identifier alive until it has run.
            m_controller->Post([this, d, versions = std::move(versions), recovery] {
                m_controller->UpdateDFUDeviceVersions(d, versions, recovery);
            });
        }
    });
}

void DeviceServiceMsgBusClient::DeviceConnected(const DeviceConnectionInfo& connection) {
    if (!connection.device) return;
    // The connection is queued before the version request: an answer that reached the
    // logic before the accessory's machine exists would be dropped, and its versions lost.
    m_controller->Post([this, connection] { m_controller->DFUDeviceConnected(connection); });
    RequestDeviceVersions(connection.device);
}

void DeviceServiceMsgBusClient::DeviceDisconnected(std::shared_ptr<DeviceIdentifier> device) {
    // Unlike the camera reports, accessory reports are not checked against a list before they are
    // passed on. The shared pointer captured by value keeps the identifier valid until the posted
    // call, here and in the Operation methods below.
    if (device) m_controller->Post([this, device] { m_controller->DFUDeviceDisconnected(device); });
}

void DeviceServiceMsgBusClient::OperationStarted(std::shared_ptr<DeviceIdentifier> device) {
    if (device) m_controller->Post([this, device] { m_controller->DFUOperationStarted(device); });
}

void DeviceServiceMsgBusClient::OperationProgress(std::shared_ptr<DeviceIdentifier> device,
                                                  DeviceOperationProgress progress) {
    if (device) m_controller->Post([this, device, progress] { m_controller->DFUOperationProgress(device, progress); });
}

// The status is passed on whatever it says, so a failed operation reaches the controller by the
// same call as a successful one.
void DeviceServiceMsgBusClient::OperationCompleted(std::shared_ptr<DeviceIdentifier> device,
                                                   DeviceOperationStatus status) {
    if (device) m_controller->Post([this, device, status] { m_controller->DFUOperationCompleted(device, status); });
}
