#include "sdk-core/messages/analytics.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::analytics() {
    return {
        KX_CATALOGUE_ENTRY(ZMR::KXMsgAnalyticsEvent),
        KX_CATALOGUE_ENTRY(ZMR::KXMsgCameraAnalyticsEvent),
        KX_CATALOGUE_ENTRY(Analytics::KXMsgAnalyticsPrivacy),
        KX_CATALOGUE_ENTRY(ZMR::KXMsgAnalyticsStatus),
        KX_CATALOGUE_ENTRY(ZMR::KXMsgAnalyticsQuit),
        KX_CATALOGUE_ENTRY(ZMR::KXMsgAnalyticsShutdownComplete),
        KX_CATALOGUE_ENTRY(ZMR::KXMsgAnalyticsResponse),
        KX_CATALOGUE_ENTRY(ZMR::KXMsgRequestAppQuit),
    };
}

}  // namespace KXMessageBus
