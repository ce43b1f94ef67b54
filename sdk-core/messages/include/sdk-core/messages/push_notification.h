#pragma once
// Push notifications about media changes in the cloud.
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace PushNotificationMsgs {

// The body's "priority" shares its key with the header's; getPriority and
// setPriority use the body value, which is always set, so exactly one
// "priority" member travels.
#define KX_NOTIFICATION_BASE_FIELDS(X)                    \
    X(Read, fields::Bool, "read", 1, false, 0)           \
    X(NotificationPriority, fields::Int, "priority", 2, 4, 0)

// "read" is read through isRead; both accessors are virtual.
#define KX_NOTIFICATION_BASE_ACCESSOR(Name, ...) KX_NOTIFICATION_BASE_ACCESSOR_##Name(Name, __VA_ARGS__)
#define KX_NOTIFICATION_BASE_ACCESSOR_Read KX_DETAIL_VIRTUAL_IS_ACCESSOR
#define KX_NOTIFICATION_BASE_ACCESSOR_NotificationPriority KX_DETAIL_VIRTUAL_ACCESSOR

class KXMsgNotificationBase : public fields::TableMessage<KXMsgNotificationBase> {
public:
    KX_FIELDS_WITH(KXMsgNotificationBase, KX_NOTIFICATION_BASE_FIELDS, KX_NOTIFICATION_BASE_ACCESSOR)
    KX_BODY_PRIORITY(NotificationPriority)
    int getPriority() const override { return getNotificationPriority(); }
};

#define KX_MEDIA_NOTIFICATION_FIELDS(X)                            \
    X(Id, fields::Str, "id", 1, fields::none, 0)                   \
    X(Zemi, fields::Str, "zemi", 2, fields::none, 0)               \
    X(Resource, fields::Str, "resource", 3, fields::none, 0)       \
    X(SubResource, fields::Str, "sub_resource", 4, fields::none, 0) \
    X(Operation, fields::Str, "operation", 5, fields::none, 0)     \
    X(Date, fields::Str, "date", 6, fields::none, 0)

// Its own "id" (the notification's) shares the key with the header's "id":
// once set, it is the one "id" member written, in its place after "priority".
class KXMsgMediaNotification : public fields::TableMessage<KXMsgMediaNotification, KXMsgNotificationBase> {
public:
    bool bodyOwnsId() const override { return hasId(); }
    KX_MSG_TYPE("NotificationService::KXMsgMediaNotification", "kavex/pushnotification/command/media_sync")
    KX_VIRTUAL_FIELDS(KXMsgMediaNotification, KX_MEDIA_NOTIFICATION_FIELDS)
};

#define KX_NOTIFICATION_HANDLED_FIELDS(X)                 \
    X(Date, fields::Str, "date", 1, fields::none, 0)     \
    X(TopicHandled, fields::Str, "topicHandled", 2, fields::none, 0)

class KXMsgNotificationHandled : public fields::TableMessage<KXMsgNotificationHandled> {
public:
    KX_MSG_TYPE("NotificationService::KXMsgMediaNotificationHandled", "kavex/pushnotification/command/handled")
    KX_VIRTUAL_FIELDS(KXMsgNotificationHandled, KX_NOTIFICATION_HANDLED_FIELDS)
};

}  // namespace PushNotificationMsgs
}  // namespace KXMessageBus
