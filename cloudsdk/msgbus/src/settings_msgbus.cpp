#include "cloudsdk/msgbus/settings_msgbus.h"

#include <chrono>

#include "cloudsdk/msgbus/identity_proxy_refresh.h"
#include "cloudsdk/kxsdk_morvane_settings.h"
#include "cloudsdk/secret_text.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"
#include "sdk-core/msgbus/msgbus.h"

using KXMessageBus::Authentication::KXMsgAuthenticationResp;

IdentityMsgBusProxyRefresh::IdentityMsgBusProxyRefresh(KXMsgBus* bus, KXSDKMorvane::SettingsMsgBus* settings)
    : IdentityMsgBusProxy(bus, nullptr), m_settings(settings) {
    setCallback(this);
}

IdentityMsgBusProxyRefresh::~IdentityMsgBusProxyRefresh() { detach(); }

void IdentityMsgBusProxyRefresh::onAuthenticationStatus(const KXMsgAuthenticationResp& status) {
    {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_lastStatus = status;
    }
    if (m_settings)
        m_settings->onAuthenticationChanged(status);
}

KXMsgAuthenticationResp IdentityMsgBusProxyRefresh::lastStatus() {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_lastStatus;
}

namespace KXSDKMorvane {

SettingsMsgBus::SettingsMsgBus(KXMsgBus* bus, int refreshWaitMs)
    : m_proxy(std::make_unique<IdentityMsgBusProxyRefresh>(bus, this)), m_refreshWaitMs(refreshWaitMs) {}

SettingsMsgBus::~SettingsMsgBus() {
    // Its event thread ends here, before anything it calls into goes.
    m_proxy.reset();
}

void SettingsMsgBus::applySettings() { applyWithRefreshCallback(refreshCallback); }

int SettingsMsgBus::refreshCallback(void* user, const char* refusedToken, kxsdk_morvane_settings* handle) {
    auto* self = static_cast<SettingsMsgBus*>(user);
    if (!self)
        return KXSDK_ERR_PARAM;
    int result = KXSDK_ERR_GENERAL;
    if (self->installNewerTokens(refusedToken, handle, &result))
        return result;
    return self->requestTokenRefresh();
}

int SettingsMsgBus::requestTokenRefresh() {
    gcore::AutoLock lock(m_waitMutex);
    m_waiting = true;
    m_answered = false;
    // Published under the lock: a status that arrives meanwhile waits for it
    // and then finds the refresh waiting.
    std::string refresh = getRefreshToken();
    if (m_proxy)
        m_proxy->refreshToken(refresh);
    kxsdk::wipeText(&refresh);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_refreshWaitMs);
    while (!m_answered) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || m_answerArrived.timedWait(m_waitMutex, static_cast<int>(left)) == 1)
            break;
    }
    const bool answered = m_answered;
    m_waiting = false;
    // Logged: the renewal's -36 is not looked at by the transport, so nothing
    // else would tell why the retry carried the old token.
    if (!answered || !m_proxy) {
        kxsdk_log(KXSDK_LOG_SETTINGS, KXSDK_LEVEL_ERROR, "requestTokenRefresh: no answer from the identity service");
        return KXSDK_ERR_GENERAL;
    }
    // The newest status the proxy holds: one that came after the answer
    // woke this wait is applied, not dropped.
    const KXMsgAuthenticationResp answer = m_proxy->lastStatus();
    if (answer.getReturnCode().getCode() != 0) {
        kxsdk_log(KXSDK_LOG_SETTINGS, KXSDK_LEVEL_ERROR, "requestTokenRefresh: the identity service reported %d",
                  answer.getReturnCode().getCode());
        return KXSDK_ERR_GENERAL;
    }
    return applyAuthentication(answer) ? KXSDK_OK : KXSDK_ERR_GENERAL;
}

void SettingsMsgBus::onAuthenticationChanged(const KXMsgAuthenticationResp& status) {
    gcore::AutoLock lock(m_waitMutex);
    if (m_waiting) {
        // A status after the request ends the wait; the waiter reads the
        // proxy's newest one.
        m_answered = true;
        m_answerArrived.broadcast();
        return;
    }
    applyAuthentication(status);
}

void SettingsMsgBus::setOwnUserAgent(std::string userAgent) {
    gcore::AutoLock lock(m_lock);
    m_ownUserAgent = true;
    setUserAgent(std::move(userAgent));
}

bool SettingsMsgBus::applyAuthentication(const KXMsgAuthenticationResp& status) {
    gcore::AutoLock busLock(KXMsgBus::processLock());
    KXMsgAuthenticationResp clear = status;
    // A field that does not decipher (a key that is not this installation's)
    // would otherwise replace good tokens and credentials with unusable ones
    // and sign every later call out; the handle keeps what it has.
    if (!KXMessageBus::Authentication::unprotectFields(clear)) {
        KX_LOG_WARNING("KXSDKMorvane::SettingsMsgBus: a protected field of an authentication status does not "
                       "decipher; the status is not applied\n");
        return false;
    }
    gcore::AutoLock lock(m_lock);
    setBaseUrl(clear.getServerUrl());
    if (!m_ownUserAgent)
        setUserAgent(clear.getUserAgent());
    setClientId(clear.getClientId());
    setClientSecret(clear.getClientSecret());
    // Sign-out clears the handle's tokens too: empty ones passed as none would
    // leave the signed-out user's tokens in use.
    if (clear.hasLoggedIn() && !clear.getLoggedIn())
        clearOAuth2Tokens();
    else
        setOAuth2Tokens(clear.getAccessToken(), clear.getRefreshToken());
    setUserId(clear.getKavexUserid());
    return true;
}

}  // namespace KXSDKMorvane
