#include "sdk-core/messages/system_status.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::systemStatus() {
    return {
        KX_CATALOGUE_ENTRY(KXMsgInternetConnected),
        KX_CATALOGUE_ENTRY(KXMsgSystemLocation),
        KX_CATALOGUE_ENTRY(KXMsgSystemLanguage),
        KX_CATALOGUE_ENTRY(KXMsgSystemPowerSource),
        KX_CATALOGUE_ENTRY(KXMsgSleepStateChanged),
        KX_CATALOGUE_ENTRY(KXMsgStatus),
    };
}

}  // namespace KXMessageBus
