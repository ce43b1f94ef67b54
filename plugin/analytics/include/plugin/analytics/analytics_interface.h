#pragma once
// The reporting interface every program uses for usage analytics, and the
// owner's callback for the analytics service's status. The generic
// operations are pure; the named report operations are the rows of the event
// catalogue (analytics_catalogue.h): each hands its arguments to its row,
// which builds the parameter list and calls one of the generic operations, so
// a fake that records the generic calls sees every report.
//
// In the rows, a text whose field is optional is left out when empty; every
// other field is sent even when empty or zero. sessionId makes the event one
// step of a sequence; rows without it get a fresh session id per event.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "plugin/analytics/analytics_event.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

class AnalyticsServiceCallbackInterface {
public:
    virtual ~AnalyticsServiceCallbackInterface() = default;
    // On the proxy's event thread, for every status with a non-empty uuid text.
    virtual void analyticsStatusReceived() {}
};

namespace detail {
// One argument of a catalogue row, borrowed for the call.
class AnalyticsRowArgument {
public:
    enum class Type { Text, Int, UInt64, Bool };
    AnalyticsRowArgument(const std::string& text) : m_type(Type::Text), m_text(&text) {}
    AnalyticsRowArgument(int32_t value) : m_type(Type::Int), m_int(value) {}
    AnalyticsRowArgument(uint64_t value) : m_type(Type::UInt64), m_uint(value) {}
    AnalyticsRowArgument(bool value) : m_type(Type::Bool), m_flag(value) {}
    AnalyticsRowArgument(const char*) = delete;  // would silently become a bool
    Type type() const { return m_type; }
    const std::string& text() const { return *m_text; }
    int32_t intValue() const { return m_int; }
    uint64_t uintValue() const { return m_uint; }
    bool flag() const { return m_flag; }

private:
    Type m_type;
    const std::string* m_text = nullptr;
    int32_t m_int = 0;
    uint64_t m_uint = 0;
    bool m_flag = false;
};
}  // namespace detail

class AnalyticsInterface {
public:
    virtual ~AnalyticsInterface() = default;

    virtual void reportPrivacyOpt(bool privacy) = 0;
    // Asks the analytics service to quit; returns after its reply or the wait.
    virtual void sendQuit() = 0;
    virtual std::string newUuidText() = 0;
    // A stand-alone event with a fresh session id. params may be null.
    virtual void reportAnalyticEvent(std::string category, std::string eventType,
                                     const AnalyticsEventParameters* params) = 0;
    // One step of a sequence; synchronous sends it as a request and waits.
    virtual void reportAnalyticSequenceEvent(std::string category, std::string eventType, std::string sessionId,
                                             const AnalyticsEventParameters* params, bool synchronous) = 0;
    // The payload text exactly as given.
    virtual void reportEventPayload(std::string payload) = 0;
    // A camera's raw analytics bytes (not an event).
    virtual void reportCameraAnalytics(std::string cameraSerialNumber, const uint8_t* data, uint32_t length) = 0;

    // The named report operations (analytics_report_list.h).
#define KX_ANALYTICS_REPORT(name, parameters, arguments) virtual void name parameters;
#include "plugin/analytics/analytics_report_list.h"
#undef KX_ANALYTICS_REPORT

protected:
    using RowArgument = detail::AnalyticsRowArgument;
    // Carries out the named row with its arguments in argument order; a call
    // that does not fit its row is logged and sends nothing.
    void reportRow(const char* name, std::initializer_list<RowArgument> arguments);
};

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
