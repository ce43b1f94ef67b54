#pragma once
// The bus side of the alert service for a page: it announces the page to the
// service, forwards alert requests, and hands alerts and lists to its
// callback. Answers to a call to action go only to the reply topic that the
// alert service listed for that alert, and only to a command topic of a
// service (never a wildcard or a quit topic).
//
// Threads: requests from the GUI thread; receipt and callbacks on the event
// thread. The recorded reply topics are guarded by m_mutex.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sdk-core/messages/alert_service.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/msgbus/msgbus_client.h"

class AlertServiceMsgBusProxy : public KXMsgBusClient, public KXAlertServiceInterface {
public:
    static constexpr const char* kResponseTopic = "kavex/alert/command/alertresponse";
    static constexpr const char* kUiReadyTopic = "kavex/alert/command/uiready";

    // callback is not owned and must outlive the proxy.
    AlertServiceMsgBusProxy(KXMsgBus* bus, KXAlertServiceCallback* callback);
    ~AlertServiceMsgBusProxy() override;
    AlertServiceMsgBusProxy(const AlertServiceMsgBusProxy&) = delete;
    AlertServiceMsgBusProxy& operator=(const AlertServiceMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void RetrieveAlerts() override;
    uint64_t NewAlert(KXMessageBus::KXSerializableAlertData& alert) override;
    void UpdateAlert(KXMessageBus::KXSerializableAlertData& alert) override;
    void AlertHandled(KXMessageBus::KXSerializableAlertData& alert) override;
    void DeleteAlert(uint64_t alertId) override;
    void DeleteAllAlerts() override;
    // The user's choice: 0 when sent; -1 when the reply topic is not one the
    // service recorded for this alert or not a service's command topic.
    virtual int AlertResponse(const KXMessageBus::KXSerializableAlertData& alert,
                              const KXMessageBus::KXSerializableCallToAction& cta);

    // A random id in 1 .. 2^63-1, unique across plug-ins, processes and runs.
    static uint64_t newAlertId();
    // "kavex/<service>/command/<name...>" without wildcards or a quit name.
    static bool isAllowedReplyTopic(const std::string& topic);

private:
    void recordReplyTopics(const KXMessageBus::KXSerializableAlertData& alert);
    std::string who();

    KXAlertServiceCallback* m_callback;
    std::mutex m_mutex;
    std::map<uint64_t, std::set<std::string>> m_replyTopics;
};
