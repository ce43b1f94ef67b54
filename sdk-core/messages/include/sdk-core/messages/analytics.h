/*
 * Declares the bus messages that carry analytics events, camera data, the privacy choice and the
 * quit requests. Each field table is a macro that a message class expands through KX_FIELDS, so a
 * row is the place that ties a member's name, type and JSON key together. Messages without values
 * derive straight from KXMsgBase and say what they mean by type name and topic alone.
 */
#pragma once
// Traffic between the desktop programs and the analytics service, and the
// update service's request that the desktop host quit.
#include <cstdint>
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace ZMR {

// "payload": the event as JSON text, built by the analytics proxy.
#define KX_ANALYTICS_EVENT_FIELDS(X)                                  \
    X(ErrorId, fields::Str, "error_id", 1, fields::none, 0)           \
    X(ActionId, fields::Str, "action_id", 2, fields::none, 0)         \
    X(EventTime, fields::Str, "event_time", 3, fields::none, 0)       \
    X(ActionOrigin, fields::Str, "action_origin", 4, fields::none, 0) \
    X(Payload, fields::Str, "payload", 5, fields::none, 0)
// "payload": camera analytics bytes, Base64 on the wire.
#define KX_CAMERA_ANALYTICS_FIELDS(X)                                              \
    X(CameraSerialNumber, fields::Str, "camera_serial_number", 1, fields::none, 0) \
    X(EventTime, fields::Str, "event_time", 2, fields::none, 0)                    \
    X(Payload, fields::Bytes, "payload", 3, fields::none, 0)
#define KX_ANALYTICS_STATUS_FIELDS(X) X(UuidText, fields::Str, "uuid_text", 1, fields::none, 0)
// The value is a nested record, not a plain number, and its key is capitalised unlike the keys of
// the event tables.
#define KX_ANALYTICS_RESPONSE_FIELDS(X) \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 1, fields::none, 0)

class KXMsgAnalyticsEvent : public fields::TableMessage<KXMsgAnalyticsEvent> {
public:
    KX_MSG_TYPE("ZMR::KXMsgAnalyticsEvent", "kavex/analytics/command/event")
    KX_FIELDS(KXMsgAnalyticsEvent, KX_ANALYTICS_EVENT_FIELDS)
};

// The payload row is fields::Bytes where KXMsgAnalyticsEvent has fields::Str, so binary data goes
// in through setPayloadBytes. Its length is an int32_t, which keeps one payload below 2 GiB.
class KXMsgCameraAnalyticsEvent : public fields::TableMessage<KXMsgCameraAnalyticsEvent> {
public:
    KX_MSG_TYPE("ZMR::KXMsgCameraAnalyticsEvent", "kavex/analytics/command/camera")
    KX_FIELDS(KXMsgCameraAnalyticsEvent, KX_CAMERA_ANALYTICS_FIELDS)
    void setPayloadBytes(const void* bytes, int32_t length) { m_Payload.setBytes(bytes, length); }
};

class KXMsgAnalyticsStatus : public fields::TableMessage<KXMsgAnalyticsStatus> {
public:
    // makeMessage looks up this text and not the class name, so "Analytics::Status" is what a
    // caller has to pass.
    KX_MSG_TYPE("Analytics::Status", "kavex/analytics/status/status")
    KX_FIELDS(KXMsgAnalyticsStatus, KX_ANALYTICS_STATUS_FIELDS)
};

class KXMsgAnalyticsQuit : public KXMsgBase {
public:
    KX_MSG_TYPE("ZMR::KXMsgAnalyticsQuit", "kavex/analytics/command/quit")
};

class KXMsgAnalyticsShutdownComplete : public KXMsgBase {
public:
    // An ordinary message with a fixed topic despite the "response" in it: the base is KXMsgBase,
    // not KXMsgReplyBase.
    KX_MSG_TYPE("ZMR::KXMsgAnalyticsShutdownComplete", "kavex/analytics/response/quit")
};

// Replies have an empty topic in the catalogue, so readMessage cannot find this one by the topic
// it arrived on; the receiver has to know which type it expects.
class KXMsgAnalyticsResponse : public fields::TableMessage<KXMsgAnalyticsResponse, KXMsgReplyBase> {
public:
    KX_REPLY_TYPE("ZMR::KXMsgAnalyticsResponse")
    KX_FIELDS(KXMsgAnalyticsResponse, KX_ANALYTICS_RESPONSE_FIELDS)
};

// The single colon of the type name is what travels.
class KXMsgRequestAppQuit : public KXMsgBase {
public:
    KX_MSG_TYPE("ZMR:KXMsgRequestAppQuit", "kavex/zmr/command/requestappquit")
};

}  // namespace ZMR

namespace Analytics {

#define KX_ANALYTICS_PRIVACY_FIELDS(X) X(Privacy, fields::Bool, "privacy", 1, fields::none, 0)

class KXMsgAnalyticsPrivacy : public fields::TableMessage<KXMsgAnalyticsPrivacy> {
public:
    // The prefix differs from the namespace the class lives in; lookups by type name need
    // "Authentication::".
    KX_MSG_TYPE("Authentication::KXMsgAnalyticsPrivacy", "kavex/analytics/status/privacyOpt")
    KX_FIELDS(KXMsgAnalyticsPrivacy, KX_ANALYTICS_PRIVACY_FIELDS)
};

}  // namespace Analytics
}  // namespace KXMessageBus
