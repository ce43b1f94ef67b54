#pragma once
// KavexUpdateService: camera firmware, the desktop program's own updates and
// the remote feature settings, behind one bus client "update".
//
// Threads: onConnect runs on the connection's network thread and only
// subscribes and posts the start-up work to the client's event thread, where
// every message is handled; the daily check also arrives there as an event, so
// the controllers' event-thread work never runs anywhere else. requestStop may
// come from any thread. The readiness flags are guarded by m_checkMutex.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app-desktop/updateservice/send_delegate.h"
#include "app-desktop/updateservice/update_config.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/service/kx_process.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex
class FirmwareUpdateController;
class RemoteSettingsController;
class TaskScheduler;
class ZMRUpdateController;

class UpdateServiceMsgBusClient : public KXMsgBusClient,
                                  public IUpdateServiceSendDelegate,
                                  public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
public:
    static constexpr const char* kName = "update";
    static constexpr const char* kAnalyticsName = "swupdateanalytics";
    static constexpr int64_t kDailySeconds = 86400;

    // scheduler: null means TaskScheduler::Instance(); not owned.
    UpdateServiceMsgBusClient(KXMsgBus* bus, const UpdateServiceConfig& config, TaskScheduler* scheduler = nullptr);
    // Withdraws the daily task, stops the event thread, then destroys the
    // desktop, firmware and remote-settings controllers in that order.
    ~UpdateServiceMsgBusClient() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;
    // The network thread: a quit stops every transfer at once, before the run loop ends.
    void queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId) override;

    void Send(KXMessageBus::KXMsgBase* message, int flag) override;
    void analyticsStatusReceived() override;

    // Runs the desktop check once the alert service, the media library page and
    // the UI language are all known, and not again until the daily reset.
    void CheckForSoftwareUpdate();
    // Any thread: stops every transfer in progress and lets nothing new start.
    void requestStop();
    // After the run loop, still connected: firmware work stopped, the desktop
    // download aborted and waited for (its last alert goes out).
    void stopControllers();

protected:
    void handleEvent(MessageEvent* event) override;

private:
    void startWork();
    void dailyReset();
    void dispatch(const std::string& topic, const std::string& text);

    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_analytics;
    std::unique_ptr<ZMRUpdateController> zmrController;
    std::unique_ptr<FirmwareUpdateController> firmwareController;
    std::unique_ptr<RemoteSettingsController> remoteSettings;
    TaskScheduler* m_scheduler;

    std::mutex m_checkMutex;
    std::string m_language = "en";
    bool languageKnown = false;
    bool alertServiceReady = false;
    bool catalogPageReady = false;
    bool softwareCheckDone = false;
    bool dailyCheckScheduled = false;
    uint64_t m_dailyTask = 0;
};

class KXProcessUpdate : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexUpdateService";

    KXProcessUpdate();
    ~KXProcessUpdate() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
    std::mutex m_clientMutex;
    UpdateServiceMsgBusClient* m_client = nullptr;  // while doWork runs it
};

// Program entry of KavexUpdateService.
int updateServiceMain(int argc, char** argv);
