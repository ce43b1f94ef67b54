#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {
namespace Authentication {

bool KXSerializableExternCredentials::readJSON(const JsonItem* object) {
    if (!object) return false;
    const JsonItem* nested = object->find(getKey());
    readValue(nested && nested->isObject() ? nested : object);
    return true;
}

}  // namespace Authentication
}  // namespace KXMessageBus

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::identity() {
    return {
        KX_CATALOGUE_ENTRY(Authentication::KXMsgAuthentication),
        KX_CATALOGUE_ENTRY(Authentication::KXMsgTokenRefresh),
        KX_CATALOGUE_ENTRY(Authentication::KXMsgLogout),
        KX_CATALOGUE_ENTRY(Authentication::KXMsgCreateUser),
        KX_CATALOGUE_ENTRY(Authentication::KXMsgUpdateAnalyticsOpt),
        KX_CATALOGUE_ENTRY(Authentication::KXMsgAuthenticationResp),
        KX_CATALOGUE_ENTRY(Authentication::KXMsgCreateUserStatus),
        KX_CATALOGUE_ENTRY(Authentication::KXMsgAuthenticationCredentialsStored),
        KX_CATALOGUE_ENTRY(Authentication::SetExternalCredentials::KXMsgSetExternalCredentials),
        KX_CATALOGUE_ENTRY(ClearExternalCredentials::KXMsgClearExternalCredentials),
    };
}

}  // namespace KXMessageBus
