#include "sdk-core/messages/push_notification.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::pushNotification() {
    return {
        KX_CATALOGUE_ENTRY(PushNotificationMsgs::KXMsgMediaNotification),
        KX_CATALOGUE_ENTRY(PushNotificationMsgs::KXMsgNotificationHandled),
    };
}

}  // namespace KXMessageBus
