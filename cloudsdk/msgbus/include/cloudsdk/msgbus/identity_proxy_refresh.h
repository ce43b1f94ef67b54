#pragma once
// The bus side of a bus-backed settings object: an identity proxy that is its
// own callback. It keeps a copy of the newest authentication status and hands
// every status to its settings object, on the proxy's event thread.
#include <mutex>

#include "plugin/proxies/identity_proxy.h"

namespace KXSDKMorvane {
class SettingsMsgBus;
}

class IdentityMsgBusProxyRefresh : public IdentityMsgBusProxy, public IdentityServiceCallbackInterface {
public:
    // settings is not owned and must outlive the proxy (may be null).
    IdentityMsgBusProxyRefresh(KXMsgBus* bus, KXSDKMorvane::SettingsMsgBus* settings);
    ~IdentityMsgBusProxyRefresh() override;

    void onAuthenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& status) override;
    // A copy of the newest status (empty before the first). Any thread.
    KXMessageBus::Authentication::KXMsgAuthenticationResp lastStatus();

private:
    KXSDKMorvane::SettingsMsgBus* m_settings;
    std::mutex m_statusMutex;  // guards m_lastStatus
    KXMessageBus::Authentication::KXMsgAuthenticationResp m_lastStatus;
};
