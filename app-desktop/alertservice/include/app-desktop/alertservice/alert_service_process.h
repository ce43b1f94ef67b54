#pragma once
// KavexAlertService: keeps the alerts the other programs raise and lets the
// pages list, show and delete them. Requests arrive on
// "kavex/alert/command/alertrequest"; lists and displayed alerts go out on
// "kavex/alert/command/alertresponse" (QoS 0, not retained). At every
// connection the store and its database are emptied, the empty list is
// published and "true" is announced (retained) on "kavex/alert/command/ready".
//
// Threads: onConnect runs on the connection's network thread and only posts
// the emptying to the endpoint's event thread, where every request is handled;
// the store is touched on that one thread only.
#include <memory>
#include <string>

#include "sdk-core/messages/alert_service.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/service/kx_process.h"

class KXAlertService;

class KXAlertServiceMsgBusClient : public KXMsgBusClient, public KXAlertServiceCallback {
public:
    static constexpr const char* kName = "alert";
    static constexpr const char* kRequestTopic = "kavex/alert/command/alertrequest";
    static constexpr const char* kResponseTopic = "kavex/alert/command/alertresponse";
    static constexpr const char* kReadyTopic = "kavex/alert/command/ready";
    static constexpr const char* kServicesRequiredTopic = "kavex/launcher/command/servicesRequired";

    // databasesFolder: where Alerts.db lies; empty = the suite's Databases folder.
    explicit KXAlertServiceMsgBusClient(KXMsgBus* bus, const std::string& databasesFolder = std::string());
    // Stops the event thread, then closes the store.
    ~KXAlertServiceMsgBusClient() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int reason) override;
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void AlertsListed(const std::vector<KXMessageBus::KXSerializableAlertData>& alerts) override;
    void DisplayAlert(const KXMessageBus::KXSerializableAlertData& alert) override;

protected:
    void handleEvent(MessageEvent* event) override;

private:
    void emptyAndAnnounce();

    std::unique_ptr<KXAlertService> m_store;
};

class KXProcessAlert : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexAlertService";

    KXProcessAlert();
    ~KXProcessAlert() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

// Program entry of KavexAlertService.
int alertServiceMain(int argc, char** argv);
