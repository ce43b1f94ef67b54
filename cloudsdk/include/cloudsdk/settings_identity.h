#pragma once
// The settings object of the identity service, which owns the account's
// tokens: a token refused by the cloud is renewed right there with the
// refresh-token flow, and the owner then tells every other program.
#include "cloudsdk/settings.h"

namespace KXSDKMorvane {

// What the identity service's endpoint (IdentityMsgBus) offers its settings
// object. The owner is held through this interface, not as the endpoint's
// class, because the SDK library is built below the identity service.
class SettingsIdentityOwner {
public:
    virtual ~SettingsIdentityOwner() = default;
    // New tokens were installed by a renewal; called on the thread of the
    // cloud call that met the refusal.
    virtual void onTokensRefreshed() = 0;
};

class SettingsIdentityMsgBus : public Settings {
public:
    // owner is not owned and may be null.
    explicit SettingsIdentityMsgBus(SettingsIdentityOwner* owner = nullptr) : m_owner(owner) {}

    // The base's, then the refresh callback on the handle.
    void applySettings() override;

    // The handle's refresh callback (user data: the object). A refusal of a
    // token other than the current one installs the current tokens; otherwise
    // one refresh-token flow, and on success the owner is told.
    static int refreshCallback(void* user, const char* refusedToken, kxsdk_morvane_settings* handle);

private:
    SettingsIdentityOwner* m_owner;
};

}  // namespace KXSDKMorvane
