/*
 * Connects the update controllers to the message bus and runs them as a service process.
 * KXProcessUpdate owns the bus and, while doWork runs, the client; received messages are reduced
 * to text in onMessageReceipt and routed by topic in dispatch. Start-up and the daily check are
 * posted to the event thread as UpdateClientEvent objects. The automatic software check waits
 * until the alert service, the catalog page and the language are known, with these flags guarded
 * by m_checkMutex. Shutdown has a fixed order: request the stop, wait for the controllers,
 * disconnect, destroy the client.
 */
#include "app-desktop/updateservice/update_service.h"

#include <curl/curl.h>

#include "app-desktop/updateservice/firmware_update_controller.h"
#include "app-desktop/updateservice/remote_settings.h"
#include "app-desktop/updateservice/task_scheduler.h"
#include "app-desktop/updateservice/zmr_update_controller.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/platform/user_settings.h"

namespace {

constexpr const char* kQuitTopic = "kavex/update/command/quit";

// In subscription order.
const char* const kUpdateTopics[] = {
    kQuitTopic,
    "kavex/update/command/checkrequest",
    "kavex/update/command/downloadzmr",
    "kavex/update/command/dontdownloadzmr",
    "kavex/update/command/installzmr",
    "kavex/update/command/dontinstallzmr",
    "kavex/alert/command/ready",
    "kavex/alert/command/uiready",
    "kavex/device/status/connectedDevices",
    "kavex/update/command/abortzmrdownload",
    "kavex/update/command/retryzmrdownload",
    "kavex/update/command/dontretryzmrdownload",
    "kavex/system/status/language",
    "kavex/update/command/fetchsettingsrequest",
    "kavex/system/status/internet",
};

// Work the client posts to its own event thread; never a received message.
struct UpdateClientEvent : MessageEvent {
    enum class Kind { Connected, DailyCheck };
    // The base gets an empty topic and a null message, so handleEvent has to recognise these
    // events by their type.
    explicit UpdateClientEvent(Kind k) : MessageEvent(std::string(), nullptr, 0), kind(k) {}
    Kind kind;
};

std::string appVersionSetting() {
    KXUserSettings settings = newUserSettings();
    return settings && settings->ValueExistsForKey("AppVersion") ? settings->ValueForKeyString("AppVersion") : std::string();
}

// A text that cannot be parsed is not reported here. The handlers test the context for the version
// before they start a download or an install.
KXMessageBus::KXMsgAlertCTAWithAlertId parseReply(const std::string& text) {
    KXMessageBus::KXMsgAlertCTAWithAlertId reply;
    reply.deserialize(text);
    return reply;
}

}  // namespace

UpdateServiceMsgBusClient::UpdateServiceMsgBusClient(KXMsgBus* bus, const UpdateServiceConfig& config,
                                                     TaskScheduler* scheduler)
    : KXMsgBusClient(bus, std::string()), m_scheduler(scheduler) {
    setName(kName);
    // Made before the controllers because the ZMR controller is given a raw pointer to it. The
    // controllers also get this client to send through, so they must not outlive it.
    m_analytics = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(bus, kAnalyticsName, this);
    zmrController = std::make_unique<ZMRUpdateController>(this, m_analytics.get(), config);
    FirmwareUpdateController::Options firmware;
    firmware.scheduler = m_scheduler;
    firmwareController = std::make_unique<FirmwareUpdateController>(this, config, firmware);
    remoteSettings = std::make_unique<RemoteSettingsController>(config.featuresUrl(), this, false, config.transfer,
                                                                  m_scheduler);
    remoteSettings->SetDebug();
}

UpdateServiceMsgBusClient::~UpdateServiceMsgBusClient() {
    uint64_t daily = 0;
    {
        // The id is taken under the lock but the task is removed after the lock is released, so
        // the mutex is not held across a call into the scheduler.
        std::lock_guard<std::mutex> g(m_checkMutex);
        daily = m_dailyTask;
        m_dailyTask = 0;
    }
    // The callback of the daily task captures this client, so the task goes before the parts it
    // leads to. An id of 0 means there is nothing to remove.
    if (daily) TaskScheduler::InstanceOr(m_scheduler).RemoveTask(daily);
    requestStop();
    detach();
    // This destructor waits for a running download, which may still report to analytics, so
    // m_analytics is reset after it.
    zmrController.reset();
    firmwareController.reset();
    remoteSettings.reset();
    m_analytics.reset();
}

void UpdateServiceMsgBusClient::onConnect(int resultCode) {
    // A failed connection subscribes to nothing and starts no work.
    if (resultCode != 0) return;
    KX_LOG_INFO("Subscribing to messages\n");
    for (const char* topic : kUpdateTopics) subscribe(topic, 2);
    // The fetch and the firmware start-up take time: not on the network thread.
    postEvent(new UpdateClientEvent(UpdateClientEvent::Kind::Connected));
}

void UpdateServiceMsgBusClient::handleEvent(MessageEvent* event) {
    if (auto* own = dynamic_cast<UpdateClientEvent*>(event)) {
        // The kind is copied because the event is deleted before the work begins. Events of other
        // types go on to the base class undeleted.
        const UpdateClientEvent::Kind kind = own->kind;
        delete event;
        if (kind == UpdateClientEvent::Kind::Connected)
            startWork();
        else
            dailyReset();
        return;
    }
    KXMsgBusClient::handleEvent(event);
}

// Every successful connection leads here, so a second call must do no harm: it starts the firmware
// side and the fetch again but adds no second daily task.
void UpdateServiceMsgBusClient::startWork() {
    firmwareController->Start();
    remoteSettings->FetchConfiguration(appVersionSetting());
    {
        std::lock_guard<std::mutex> g(m_checkMutex);
        if (dailyCheckScheduled) return;
        // Set under the same lock as the test and before the task is added, so two calls cannot
        // both add one.
        dailyCheckScheduled = true;
    }
    ScheduledTask daily;
    daily.kind = ScheduledTask::RepeatLater;
    daily.intervalSeconds = kDailySeconds;
    // The callback does no more than post an event. The check itself makes network requests and so
    // belongs on the event thread, not with the scheduler.
    daily.callback = [this] { postEvent(new UpdateClientEvent(UpdateClientEvent::Kind::DailyCheck)); };
    uint64_t id = 0;
    if (TaskScheduler::InstanceOr(m_scheduler).AddTask(daily, &id)) {
        std::lock_guard<std::mutex> g(m_checkMutex);
        m_dailyTask = id;
    }
}

void UpdateServiceMsgBusClient::dailyReset() {
    {
        std::lock_guard<std::mutex> g(m_checkMutex);
        // The other conditions keep their values, so the check runs at once if they are met. If
        // one is still missing, the message that brings it sets off the check.
        softwareCheckDone = false;
    }
    CheckForSoftwareUpdate();
}

// Several messages and the daily event call this, and the one that completes the conditions
// performs the check. If the alert service reports, then the catalog page, then the language, the
// first two calls return and the third goes through. A fourth returns as well, because
// softwareCheckDone stays set until dailyReset.
void UpdateServiceMsgBusClient::CheckForSoftwareUpdate() {
    std::string language;
    {
        std::lock_guard<std::mutex> g(m_checkMutex);
        if (!alertServiceReady || !catalogPageReady || !languageKnown || softwareCheckDone) return;
        // Marked in the same locked section as the test, so two threads cannot both go on. The
        // lock is then released, because the check waits for the network and other messages need
        // the mutex meanwhile.
        softwareCheckDone = true;
        language = m_language;
    }
    KX_LOG_INFO("%s: Performing check", "UpdateServiceMsgBusClient::CheckForSoftwareUpdate");
    KXUserSettings settings = newUserSettings();
    if (!settings || !settings->ValueExistsForKey("AppVersion")) return;
    zmrController->CheckForUpdate(settings->ValueForKeyString("AppVersion"), language,
                                    settings->ValueForKeyBool("AutoDownloadUpdates"));
}

void UpdateServiceMsgBusClient::queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId) {
    // The stop is requested on arrival, ahead of the queue: a check or download already holding
    // the event thread would otherwise delay it. The message is queued all the same, and dispatch
    // completes the stop.
    if (topic == kQuitTopic) requestStop();
    KXMsgBusClient::queueMessage(topic, message, messageId);
}

void UpdateServiceMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("Processing topic: %s\n", topic.c_str());
    // A null message counts as empty text. Trailing zero bytes are then dropped, because a payload
    // sent with its C string terminator would fail comparisons such as the one with "catalog".
    std::string text = message ? message->getPayload() : std::string();
    while (!text.empty() && text.back() == '\0') text.pop_back();
    dispatch(topic, text);
}

// Routes by exact topic, and a topic without a branch does nothing. The branches that change the
// check conditions release m_checkMutex before they call CheckForSoftwareUpdate, which locks it
// again; std::mutex does not allow a second lock by the same thread.
void UpdateServiceMsgBusClient::dispatch(const std::string& topic, const std::string& text) {
    using namespace KXMessageBus;
    if (topic == kQuitTopic) {
        firmwareController->Stop();
        zmrController->AbortDownload();
    } else if (topic == "kavex/alert/command/ready") {
        {
            std::lock_guard<std::mutex> g(m_checkMutex);
            alertServiceReady = true;
        }
        CheckForSoftwareUpdate();
    } else if (topic == "kavex/alert/command/uiready") {
        KX_LOG_INFO("Alert ready received from '%s'\n", text.c_str());
        // Another page name sets no flag. The call that follows then depends on what earlier
        // messages have set.
        if (text == "catalog") {
            std::lock_guard<std::mutex> g(m_checkMutex);
            catalogPageReady = true;
        }
        CheckForSoftwareUpdate();
    } else if (topic == "kavex/update/command/checkrequest") {
        // A requested check bypasses the conditions of the automatic one and does not mark it as
        // done. It takes version and update flag from the message; if no language has arrived, the
        // controller reduces an empty m_language to "en".
        UpdateService::KXMsgUpdateZMRCheckNowRequest request;
        request.deserialize(text);
        std::string language;
        {
            std::lock_guard<std::mutex> g(m_checkMutex);
            language = m_language;
        }
        zmrController->CheckForUpdate(request.getCurrentversion(), language, request.getAutoupdateflag());
    } else if (topic == "kavex/update/command/downloadzmr" || topic == "kavex/update/command/dontdownloadzmr") {
        zmrController->OnDownloadResponse(topic, parseReply(text));
    } else if (topic == "kavex/update/command/installzmr" || topic == "kavex/update/command/dontinstallzmr") {
        zmrController->OnInstallResponse(topic, parseReply(text));
    } else if (topic == "kavex/update/command/abortzmrdownload") {
        zmrController->OnAbortResponse(topic, parseReply(text));
    } else if (topic == "kavex/update/command/retryzmrdownload" ||
               topic == "kavex/update/command/dontretryzmrdownload") {
        zmrController->OnRetryResponse(topic, parseReply(text));
    } else if (topic == "kavex/device/status/connectedDevices") {
        DeviceService::KXConnectedDevicesMsg devices;
        if (devices.deserialize(text)) firmwareController->CheckForFirmwareUpdateAvailable(devices);
    } else if (topic == "kavex/system/status/language") {
        KXMsgSystemLanguage language;
        std::string code;
        {
            // A message that cannot be parsed leaves the former language and languageKnown as they
            // were, and the firmware controller is given the former code again.
            std::lock_guard<std::mutex> g(m_checkMutex);
            if (language.deserialize(text)) {
                m_language = languageCodeOf(language.getUILanguage());
                languageKnown = true;
            }
            code = m_language;
        }
        firmwareController->SetReleaseNoteLanguage(code);
        CheckForSoftwareUpdate();
    } else if (topic == "kavex/update/command/fetchsettingsrequest") {
        remoteSettings->FetchConfiguration(appVersionSetting());
    } else if (topic == "kavex/system/status/internet") {
        KXMsgInternetConnected internet;
        if (internet.deserialize(text)) firmwareController->setInternetConnected(internet.getInternetConnected());
    }
}

// The controllers publish through this method. A null message is ignored, and a flag other than 0
// is passed on as true.
void UpdateServiceMsgBusClient::Send(KXMessageBus::KXMsgBase* message, int flag) {
    if (message) publishMessage(message, flag != 0, 2);
}

void UpdateServiceMsgBusClient::analyticsStatusReceived() { KX_LOG_INFO("Update Software returned a status message\n"); }

// Passes the request on and does no waiting of its own, so it can be called while another thread
// is inside a controller. Waiting is left to stopControllers and the destructor.
void UpdateServiceMsgBusClient::requestStop() {
    if (zmrController) zmrController->requestStop();
    if (remoteSettings) remoteSettings->requestStop();
    if (firmwareController) firmwareController->requestStop();
}

void UpdateServiceMsgBusClient::stopControllers() {
    // Must come first: waitForRun joins the updater thread, and a transfer that has not been told
    // to stop would hold it to the end.
    requestStop();
    firmwareController->Stop();
    zmrController->waitForRun();
}

KXProcessUpdate::KXProcessUpdate() : m_bus(new KXMsgBus(UpdateServiceMsgBusClient::kName, "127.0.0.1")) {}

KXProcessUpdate::~KXProcessUpdate() = default;

int KXProcessUpdate::doWork() {
    // The log is opened here, ahead of the client, rather than in its constructor: the client
    // is made from the service configuration, whose failure lines must reach the log.
    if (const LogSetup* logging = programLogSetup(kProcessName)) setUpProgramLogging(*logging);
    // Done before the client exists, so that none of its threads can use libcurl while its global
    // state is being set up.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    UpdateServiceConfig config;
    UpdateServiceConfig::load(UpdateServiceConfig::defaultPath(), &config);
    // A damaged settings file this program moves aside is told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto client = std::make_unique<UpdateServiceMsgBusClient>(m_bus.get(), config);
    {
        // m_client is a borrowed pointer for doStop, which may run on another thread. It is
        // cleared under the same lock before the client is destroyed, so doStop finds either a
        // live client or null.
        std::lock_guard<std::mutex> g(m_clientMutex);
        m_client = client.get();
    }
    const int rc = connectAndRun(m_bus.get());
    // A check or download still running ends while the connection is open, so
    // what it reports last still goes out.
    client->stopControllers();
    if (rc == 0) m_bus->disconnect();
    {
        std::lock_guard<std::mutex> g(m_clientMutex);
        m_client = nullptr;
    }
    client.reset();
    // Only now that no transfer or thread of the client is left.
    curl_global_cleanup();
    return rc;
}

int KXProcessUpdate::doStop() {
    // A download in flight is told first: it would otherwise hold the end of the
    // run until its transfer finished.
    {
        std::lock_guard<std::mutex> g(m_clientMutex);
        // Called with the lock held, so doWork cannot destroy the client in the middle of the
        // call.
        if (m_client) m_client->requestStop();
    }
    return stopBus(m_bus.get());
}

int updateServiceMain(int argc, char** argv) {
    auto* service = new KXProcessUpdate();  // the shell ends the process; see KXProcess::main
    service->setProcessName(KXProcessUpdate::kProcessName);
    const int rc = service->main(argc, argv);
    delete service;
    return rc;
}
