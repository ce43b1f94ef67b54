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

void UpdateService::ReleaseNotesContext::writeJSON(JsonItem* object) const {
    m_title.writeValue(object);
    m_body.writeValue(object);
}

bool UpdateService::ReleaseNotesContext::readJSON(const JsonItem* object) {
    m_title.read(object);
    m_body.read(object);
    return true;
}

}  // namespace KXMessageBus
