#include "sdk-core/messages/update_service.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::updateService() {
    return {
        KX_CATALOGUE_ENTRY(UpdateService::KXMsgUpdateZMRCheckNowRequest),
        KX_CATALOGUE_ENTRY(UpdateService::KXMsgUpdateZMRCheckNowResponse),
        KX_CATALOGUE_ENTRY(UpdateService::KXMsgFetchRemoteSettingsRequest),
        KX_CATALOGUE_ENTRY(UpdateService::KXMsgFetchRemoteSettingsResponse),
    };
}

}  // namespace KXMessageBus
