#include "cloudsdk/settings_identity.h"

#include "cloudsdk/kxsdk_morvane_settings.h"

namespace KXSDKMorvane {

void SettingsIdentityMsgBus::applySettings() { applyWithRefreshCallback(refreshCallback); }

int SettingsIdentityMsgBus::refreshCallback(void* user, const char* refusedToken, kxsdk_morvane_settings* handle) {
    auto* self = static_cast<SettingsIdentityMsgBus*>(user);
    if (!self)
        return KXSDK_ERR_PARAM;
    int result = KXSDK_ERR_GENERAL;
    if (self->installNewerTokens(refusedToken, handle, &result))
        return result;
    result = self->refreshTokens();
    if (result == KXSDK_OK && self->m_owner)
        self->m_owner->onTokensRefreshed();
    return result;
}

}  // namespace KXSDKMorvane
