/*
 * Carries analytics events to the message bus and takes in the status message that brings an id
 * back. Event reports pass through sendEvent, which stamps the event, builds its JSON and either
 * publishes it or makes a request and discards the reply; ready payloads, camera bytes and the
 * privacy choice are published directly. An incoming status updates m_uuidText and then notifies
 * the callback. One mutex guards m_uuidText and the time stamp source, and it is released before
 * the callback or the source runs.
 */
#include "plugin/analytics/analytics_msgbus_proxy.h"

#include <cstdio>
#include <memory>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/analytics.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

using KXMessageBus::ZMR::KXMsgAnalyticsEvent;

AnalyticsMsgBusProxy::AnalyticsMsgBusProxy(KXMsgBus* bus, const std::string& name,
                                           AnalyticsServiceCallbackInterface* callback)
    : KXMsgBusClient(bus, std::string()), m_callback(callback) {
    setName(name);
}

// The destructor body runs while m_mutex and m_uuidText still exist, so detach comes before the
// state that onMessageReceipt uses goes away.
AnalyticsMsgBusProxy::~AnalyticsMsgBusProxy() { detach(); }

// The subscription is made in the connect handler, so a later connect subscribes again.
void AnalyticsMsgBusProxy::onConnect(int) { subscribe(kStatusTopic, 2); }

void AnalyticsMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic != kStatusTopic || !message)
        return;
    const std::string text = message->getPayload();
    // Debug traces: the log's lowest level, never the program's standard output.
    KX_LOG_NOISE("ANALYTICS_MSGBUS_PROXY try to deserialize the message %s\n", text.c_str());
    KXMessageBus::ZMR::KXMsgAnalyticsStatus status;
    if (!status.deserialize(text)) {
        KX_LOG_NOISE("ANALYTICS_MSGBUS_PROXY deserialize failed\n");
        return;
    }
    const std::string uuid = status.getUuidText();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uuidText = uuid;
    }
    // The id is stored and the lock released first, so the callback may call analyticsUuidText
    // without blocking on m_mutex. An empty id replaces the stored one but raises no callback.
    if (!uuid.empty() && m_callback)
        m_callback->analyticsStatusReceived();
}

std::string AnalyticsMsgBusProxy::analyticsUuidText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uuidText;
}

void AnalyticsMsgBusProxy::reportPrivacyOpt(bool privacy) {
    KXMessageBus::Analytics::KXMsgAnalyticsPrivacy msg;
    msg.setPrivacy(privacy);
    publishMessage(&msg, false, 2);
}

void AnalyticsMsgBusProxy::sendQuit() {
    KXMessageBus::ZMR::KXMsgAnalyticsQuit msg;
    // The reply belongs to this call and is freed unread.
    std::unique_ptr<KXMsgBusMessage> reply(request(&msg, m_requestWaitMs));
}

// The full qualification matters: the bare name would find this member and call itself without
// end.
std::string AnalyticsMsgBusProxy::newUuidText() { return ::Kavex::Analytics::Desktop::newUuidText(); }

void AnalyticsMsgBusProxy::setTimestampSource(std::function<std::string()> source) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_timestamp = std::move(source);
}

std::string AnalyticsMsgBusProxy::buildEventPayload(const std::string& category, const std::string& eventType,
                                                    const std::string& sessionId,
                                                    const AnalyticsEventParameters* params,
                                                    const std::string& timestamp) {
    // The four common fields go in first and keep their case; the entries of params follow,
    // lowercased by appendTo. The order of these calls is the order in the JSON.
    AnalyticsEventRecord record(eventType);
    record.addText("event_category", category);
    record.addText("event_type", eventType);
    record.addText("event_action_ts", timestamp.empty() ? makeEventTimestamp() : timestamp);
    record.addText("session_id", sessionId);
    if (params)
        params->appendTo(record);
    return record.toJson();
}

void AnalyticsMsgBusProxy::sendEvent(const char* method, std::string category, std::string eventType,
                                     std::string sessionId, const AnalyticsEventParameters* params,
                                     bool synchronous) {
    KX_LOG_INFO("%s: Category %s, Type %s\n", method, category.c_str(), eventType.c_str());
    KXMsgAnalyticsEvent msg;
    std::function<std::string()> timestamp;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // The source is copied under the lock and called outside it, so it may itself use this
        // proxy's locking methods.
        timestamp = m_timestamp;
    }
    // With no source set, the empty text makes buildEventPayload read the system clock.
    msg.setPayload(buildEventPayload(category, eventType, sessionId, params, timestamp ? timestamp() : std::string()));
    if (synchronous) {
        std::unique_ptr<KXMsgBusMessage> reply(request(&msg, m_requestWaitMs));
        return;
    }
    publishMessage(&msg, false, 2);
}

void AnalyticsMsgBusProxy::reportAnalyticEvent(std::string category, std::string eventType,
                                               const AnalyticsEventParameters* params) {
    // An event outside a sequence still carries a session_id, so it gets a fresh one; it is
    // published, not sent as a request.
    sendEvent("Kavex::Analytics::Desktop::AnalyticsMsgBusProxy::reportAnalyticEvent", std::move(category),
              std::move(eventType), newUuidText(), params, false);
}

void AnalyticsMsgBusProxy::reportAnalyticSequenceEvent(std::string category, std::string eventType,
                                                       std::string sessionId, const AnalyticsEventParameters* params,
                                                       bool synchronous) {
    sendEvent("Kavex::Analytics::Desktop::AnalyticsMsgBusProxy::reportAnalyticSequenceEvent", std::move(category),
              std::move(eventType), std::move(sessionId), params, synchronous);
}

void AnalyticsMsgBusProxy::reportEventPayload(std::string payload) {
    KXMsgAnalyticsEvent msg;
    // The payload goes out as given: no time stamp, common fields or lowercasing are added here.
    msg.setPayload(payload);
    publishMessage(&msg, false, 2);
}

void AnalyticsMsgBusProxy::reportCameraAnalytics(std::string cameraSerialNumber, const uint8_t* data,
                                                 uint32_t length) {
    KXMessageBus::ZMR::KXMsgCameraAnalyticsEvent msg;
    msg.setCameraSerialNumber(cameraSerialNumber);
    // A null pointer with length 16 is sent, and logged, as 0 bytes.
    if (!data)
        length = 0;
    msg.setPayloadBytes(data, static_cast<int32_t>(length));
    publishMessage(&msg, false, 2);
    KX_LOG_INFO("%s() FINISHED %s:%d cameraSerialNumber: %s, data length: %d\n",
                "Kavex::Analytics::Desktop::AnalyticsMsgBusProxy::reportCameraAnalytics", __FILE__, __LINE__,
                cameraSerialNumber.c_str(), static_cast<int>(length));
}

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
