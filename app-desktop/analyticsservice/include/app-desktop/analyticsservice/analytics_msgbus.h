#pragma once
// KavexAnalyticsService: the bus endpoint "analytics", its process object and
// the program entry. The endpoint reads usage events, camera blobs and quit on
// "kavex/analytics/command/#", the identity service's authentication status
// and the privacy choice, hands them to the analytics manager, chooses the
// collector, and publishes the installation's analytics identifier, retained,
// on "kavex/analytics/status/status".
//
// Threads: message handlers run on the client's event thread; onConnect on the
// connection's network thread. The first initialisation runs once, whichever
// thread gets there first; the others wait for it.
#include <memory>
#include <string>

#include "app-desktop/analyticsservice/analytics_config.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/service/kx_process.h"

class AnalyticsMsgBus : public KXMsgBusClient {
public:
    static constexpr const char* kName = "analytics";
    static constexpr const char* kQuitTopic = "kavex/analytics/command/quit";

    // platformRoot: where the platform description is read ("/" normally).
    AnalyticsMsgBus(KXMsgBus* bus, AnalyticsServiceConfig config, const std::string& platformRoot = "/");
    // The program's log file ("KavexAnalyticsService") and its start banner.
    // The work step runs it before the configuration is loaded and the endpoint
    // (with the manager) is made, so that what those steps log reaches the file.
    static void startLogging();
    ~AnalyticsMsgBus() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;
    // Network thread: a quit request is also kept aside, because stopping the run
    // loop may drop it from the event queue before it is handled.
    void queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId) override;

    // After the run loop has stopped the event thread, before disconnecting: the quit
    // handling (final send pass, "ZMR::KXMsgAnalyticsShutdownComplete", the reply to
    // the quit request) when the event thread did not finish it. Runs once.
    void finishQuit();

    class PrivateImplementation;

private:
    std::unique_ptr<PrivateImplementation> m_impl;
};

class KXProcessAnalytics : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexAnalyticsService";
    static constexpr const char* kBusClientId = "analytics";

    KXProcessAnalytics();
    ~KXProcessAnalytics() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

// Program entry of KavexAnalyticsService.
int analyticsServiceMain(int argc, char** argv);
