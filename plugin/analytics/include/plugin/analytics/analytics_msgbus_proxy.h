#pragma once
// The analytics proxy: a bus client that turns reports into messages for the
// analytics service and tells its owner when that service has announced
// itself. Never talks to the network itself.
//
// Thread-safety: report operations may be called from any thread (they use
// only their own stack and the client's publish/request); onMessageReceipt
// and the owner's callback run on the client's event thread. The uuid text is
// guarded by m_mutex.
#include <functional>
#include <mutex>
#include <string>

#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/msgbus/msgbus_client.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

class AnalyticsMsgBusProxy : public KXMsgBusClient, public AnalyticsInterface {
public:
    static constexpr const char* kStatusTopic = "kavex/analytics/status/status";

    // name: the client name (the "sender" of every report). callback is not
    // owned and must outlive the proxy; null means nobody is told.
    AnalyticsMsgBusProxy(KXMsgBus* bus, const std::string& name, AnalyticsServiceCallbackInterface* callback);
    // Stops the event thread before anything is released.
    ~AnalyticsMsgBusProxy() override;
    AnalyticsMsgBusProxy(const AnalyticsMsgBusProxy&) = delete;
    AnalyticsMsgBusProxy& operator=(const AnalyticsMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void reportPrivacyOpt(bool privacy) override;
    void sendQuit() override;
    std::string newUuidText() override;
    void reportAnalyticEvent(std::string category, std::string eventType,
                             const AnalyticsEventParameters* params) override;
    void reportAnalyticSequenceEvent(std::string category, std::string eventType, std::string sessionId,
                                     const AnalyticsEventParameters* params, bool synchronous) override;
    void reportEventPayload(std::string payload) override;
    void reportCameraAnalytics(std::string cameraSerialNumber, const uint8_t* data, uint32_t length) override;

    // The report operations only the proxy declares (analytics_proxy_report_list.h).
#define KX_ANALYTICS_REPORT(name, parameters, arguments) virtual void name parameters;
#include "plugin/analytics/analytics_proxy_report_list.h"
#undef KX_ANALYTICS_REPORT

    std::string analyticsUuidText();
    // The wait of synchronous reports and sendQuit (5000 ms by default).
    void setRequestWaitMs(int ms) { m_requestWaitMs = ms; }

    // Where the events' times come from (null: the proxy's own UTC clock text).
    void setTimestampSource(std::function<std::string()> source);

    // The payload text of one event (what reportAnalytic*Event publishes);
    // an empty timestamp takes the time now.
    static std::string buildEventPayload(const std::string& category, const std::string& eventType,
                                         const std::string& sessionId, const AnalyticsEventParameters* params,
                                         const std::string& timestamp = std::string());

private:
    void sendEvent(const char* method, std::string category, std::string eventType, std::string sessionId,
                   const AnalyticsEventParameters* params, bool synchronous);

    AnalyticsServiceCallbackInterface* m_callback;
    // The uuid text is written on the event thread but read by analyticsUuidText on
    // any thread, and the time source may be set while reports run: unguarded,
    // either read would race with its write.
    std::mutex m_mutex;
    std::string m_uuidText;  // guarded by m_mutex
    int m_requestWaitMs = 5000;
    std::function<std::string()> m_timestamp;  // guarded by m_mutex
};

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
