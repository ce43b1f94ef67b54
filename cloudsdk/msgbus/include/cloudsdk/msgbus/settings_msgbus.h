#pragma once
// The settings object of a program that does not own the account (the media,
// music and share services): it follows every authentication status the
// identity service publishes and, when the cloud refuses a token, asks the
// identity service for new tokens over the bus and waits for the next status.
//
// Thread-safety: the refresh callback runs on the refused request's thread,
// statuses arrive on the refresh proxy's event thread; one wait lock
// serialises the two (taken before the settings' own lock).
#include <memory>

#include "cloudsdk/settings.h"
#include "sdk-core/gcore/thread.h"

class KXMsgBus;
class IdentityMsgBusProxyRefresh;
namespace KXMessageBus {
namespace Authentication {
class KXMsgAuthenticationResp;
}
}  // namespace KXMessageBus

namespace KXSDKMorvane {

class SettingsMsgBus : public Settings {
public:
    static constexpr int kDefaultRefreshWaitMs = 10000;

    // Builds the refresh proxy on the bus (before the bus connects, so that it
    // subscribes with the connection).
    explicit SettingsMsgBus(KXMsgBus* bus, int refreshWaitMs = kDefaultRefreshWaitMs);
    ~SettingsMsgBus() override;

    // The base's, then the refresh callback on the handle.
    void applySettings() override;

    // The handle's refresh callback (user data: the object).
    static int refreshCallback(void* user, const char* refusedToken, kxsdk_morvane_settings* handle);
    // Publishes a token refresh request and waits for the next status: 0 when
    // it reported success and was applied, else -1 (also on time-out).
    int requestTokenRefresh();

    // Every status the proxy receives: the answer of a waiting refresh, or
    // applied at once.
    void onAuthenticationChanged(const KXMessageBus::Authentication::KXMsgAuthenticationResp& status);
    // Takes the status's cloud values (its User-Agent only while the program
    // has set none of its own). A status whose protected fields do not
    // all decipher is not applied (false). A status of a signed-out user
    // ("logged_in" false) clears the tokens in the handle too.
    bool applyAuthentication(const KXMessageBus::Authentication::KXMsgAuthenticationResp& status);

    // The program's own User-Agent. Once set, statuses no longer change it: a
    // status carries the identity service's agent, and a request made while
    // another thread applies one must not go out under that name.
    void setOwnUserAgent(std::string userAgent);

    IdentityMsgBusProxyRefresh* refreshProxy() { return m_proxy.get(); }

private:
    std::unique_ptr<IdentityMsgBusProxyRefresh> m_proxy;
    const int m_refreshWaitMs;
    gcore::Mutex m_waitMutex;  // recursive; guards the three below
    gcore::Condition m_answerArrived;
    bool m_waiting = false;
    bool m_answered = false;  // a status arrived while waiting
    bool m_ownUserAgent = false;  // under the settings' lock
};

}  // namespace KXSDKMorvane
