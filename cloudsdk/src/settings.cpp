#include "cloudsdk/settings.h"

#include <strings.h>

#include <functional>

#include "cloudsdk/kxsdk_morvane_settings.h"
#include "sdk-core/gcore/logger.h"
#include "sdk_private.h"

namespace KXSDKMorvane {

namespace {

const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

bool isHttpsUrl(const std::string& url) {
    static const char kScheme[] = "https://";
    return url.size() > sizeof kScheme - 1 && strncasecmp(url.c_str(), kScheme, sizeof kScheme - 1) == 0;
}

// Reads a text the handle gives into a buffer grown until it fits (a token
// renewed on another thread after its length was read may be longer). The
// value replaces *out only when the read succeeds and is not empty.
void readFromHandle(const std::function<int(char*, int32_t)>& read, std::string* out) {
    for (int32_t size = int32_t(out->size()) + 1 > 256 ? int32_t(out->size()) + 1 : 256; size <= (1 << 20);
         size *= 2) {
        std::string buffer(size_t(size), '\0');
        const int rc = read(&buffer[0], size);
        if (rc == KXSDK_ERR_ALLOC) {
            kxsdk::wipeText(&buffer);
            continue;  // too small
        }
        if (rc == KXSDK_OK && buffer[0] != '\0') {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            kxsdk::wipeText(out);
            out->swap(buffer);
        }
        kxsdk::wipeText(&buffer);
        return;
    }
}

}  // namespace

Settings::Settings() = default;

Settings::~Settings() {
    if (m_handle)
        kxsdk_morvane_settings_destroy(m_handle);
    for (std::string* secret : {&m_clientSecret, &m_accessToken, &m_refreshToken, &m_deviceToken})
        kxsdk::wipeText(secret);
}

void Settings::applySettings() {
    gcore::AutoLock lock(m_lock);
    m_createdNow = false;
    if (m_handle || m_baseUrl.empty() || m_userAgent.empty())
        return;
    kxsdk_morvane_settings* handle = nullptr;
    m_createdNow = true;
    const int created = kxsdk_morvane_settings_create(&handle, m_baseUrl.c_str(), orNull(m_clientId),
                                                      orNull(m_clientSecret), m_userAgent.c_str());
    m_handle = created == KXSDK_OK ? handle : nullptr;
    // Without a handle the SDK logs that it has none.
    kxsdk_morvane_settings_set_callback(m_handle, tokensChangedCallback, this);
    if (!m_handle)
        return;
    if (!m_clientSecret.empty())
        kxsdk_morvane_settings_set_client_secret(m_handle, m_clientSecret.c_str());
    if (!m_deviceId.empty())
        kxsdk_morvane_settings_set_device_id(m_handle, m_deviceId.c_str());
    if (!m_deviceToken.empty())
        kxsdk_morvane_settings_set_device_token(m_handle, m_deviceToken.c_str());
    if (m_refreshModes != kRefreshModesUnset)
        kxsdk_morvane_settings_set_refresh_modes(m_handle, m_refreshModes);
    if (m_connectTimeout != 0)
        kxsdk_morvane_settings_set_timeouts(m_handle, m_connectTimeout);
    pushOAuth2Tokens();
}

void Settings::applyWithRefreshCallback(RefreshCallback callback) {
    gcore::AutoLock lock(m_lock);
    Settings::applySettings();
    // Without a handle the SDK logs that it has none.
    kxsdk_morvane_settings_set_refresh_callback(m_handle, callback, this);
}

int Settings::storeAndPass(std::string* field, std::string value, Pass pass) {
    gcore::AutoLock lock(m_lock);
    kxsdk::wipeText(field);
    *field = std::move(value);
    applySettings();
    if (m_handle && !m_createdNow)
        pass(m_handle, field->c_str());
    return 0;
}

int Settings::setUserAgent(std::string text) {
    return storeAndPass(&m_userAgent, std::move(text), kxsdk_morvane_settings_set_useragentstring);
}

int Settings::setClientId(std::string text) {
    return storeAndPass(&m_clientId, std::move(text), kxsdk_morvane_settings_set_client_id);
}

int Settings::setClientSecret(std::string text) {
    return storeAndPass(&m_clientSecret, std::move(text), kxsdk_morvane_settings_set_client_secret);
}

int Settings::setBaseUrl(std::string url) {
    // Only https: a bearer token never travels in clear. An empty text keeps
    // the stored URL too, without a log line; this project's identity
    // service never publishes an empty one.
    if (!isHttpsUrl(url)) {
        if (!url.empty())
            KX_LOG_WARNING("KXSDKMorvane::Settings: refused a cloud base URL that is not https; keeping the one set\n");
        return 0;
    }
    return storeAndPass(&m_baseUrl, std::move(url), kxsdk_morvane_settings_set_baseurl);
}

int Settings::setClientCredentials(std::string clientId, std::string clientSecret) {
    gcore::AutoLock lock(m_lock);
    m_clientId = std::move(clientId);
    kxsdk::wipeText(&m_clientSecret);
    m_clientSecret = std::move(clientSecret);
    applySettings();
    if (m_handle && !m_createdNow) {
        kxsdk_morvane_settings_set_client_id(m_handle, m_clientId.c_str());
        kxsdk_morvane_settings_set_client_secret(m_handle, m_clientSecret.c_str());
    }
    return 0;
}

int Settings::setOAuth2Tokens(std::string accessToken, std::string refreshToken) {
    gcore::AutoLock lock(m_lock);
    kxsdk::wipeText(&m_accessToken);
    kxsdk::wipeText(&m_refreshToken);
    m_accessToken = std::move(accessToken);
    m_refreshToken = std::move(refreshToken);
    applySettings();
    pushOAuth2Tokens();
    return 0;
}

int Settings::setAccessToken(std::string token) {
    gcore::AutoLock lock(m_lock);
    kxsdk::wipeText(&m_accessToken);
    m_accessToken = std::move(token);
    applySettings();
    pushOAuth2Tokens();
    return 0;
}

int Settings::setRefreshToken(std::string token) {
    gcore::AutoLock lock(m_lock);
    kxsdk::wipeText(&m_refreshToken);
    m_refreshToken = std::move(token);
    applySettings();
    pushOAuth2Tokens();
    return 0;
}

int Settings::clearOAuth2Tokens() {
    gcore::AutoLock lock(m_lock);
    kxsdk::wipeText(&m_accessToken);
    kxsdk::wipeText(&m_refreshToken);
    if (m_handle)
        kxsdk_morvane_settings_clear_oauth2_tokens(m_handle);
    return 0;
}

int Settings::setDeviceId(std::string text) {
    return storeAndPass(&m_deviceId, std::move(text), kxsdk_morvane_settings_set_device_id);
}

int Settings::setDeviceToken(std::string text) {
    return storeAndPass(&m_deviceToken, std::move(text), kxsdk_morvane_settings_set_device_token);
}

int Settings::setUserId(std::string text) {
    gcore::AutoLock lock(m_lock);
    m_userId = std::move(text);
    return 0;
}

int Settings::setEmail(std::string text) {
    gcore::AutoLock lock(m_lock);
    m_email = std::move(text);
    return 0;
}

int Settings::setRefreshModes(int32_t modes) {
    gcore::AutoLock lock(m_lock);
    m_refreshModes = modes;
    applySettings();
    if (m_handle && !m_createdNow && modes != kRefreshModesUnset)
        kxsdk_morvane_settings_set_refresh_modes(m_handle, modes);
    return 0;
}

int Settings::setConnectTimeout(int32_t seconds) {
    gcore::AutoLock lock(m_lock);
    m_connectTimeout = seconds;
    applySettings();
    if (m_handle && !m_createdNow)
        kxsdk_morvane_settings_set_timeouts(m_handle, seconds);
    return 0;
}

int32_t Settings::getConnectTimeout() {
    gcore::AutoLock lock(m_lock);
    return m_connectTimeout;
}

std::string Settings::getUserAgent() {
    gcore::AutoLock lock(m_lock);
    int32_t length = 0;
    if (m_handle && kxsdk_morvane_settings_get_user_agent_string_len(m_handle, &length) == KXSDK_OK && length > 0)
        readFromHandle(
            [this](char* buffer, int32_t size) {
                return kxsdk_morvane_settings_get_user_agent_string(m_handle, buffer, size);
            },
            &m_userAgent);
    return m_userAgent;
}

std::string Settings::getClientId() {
    gcore::AutoLock lock(m_lock);
    if (m_handle)
        readFromHandle(
            [this](char* buffer, int32_t size) {
                return kxsdk_morvane_settings_get_client_id_secret(m_handle, buffer, size, nullptr, 0);
            },
            &m_clientId);
    return m_clientId;
}

std::string Settings::getClientSecret() {
    gcore::AutoLock lock(m_lock);
    if (m_handle)
        readFromHandle(
            [this](char* buffer, int32_t size) {
                return kxsdk_morvane_settings_get_client_id_secret(m_handle, nullptr, 0, buffer, size);
            },
            &m_clientSecret);
    return m_clientSecret;
}

int Settings::getClientCredentials(std::string* clientId, std::string* clientSecret) {
    gcore::AutoLock lock(m_lock);
    if (m_handle) {
        // Both in one call, or neither: a handle with one empty value leaves the stored pair. The
        // handle tells no lengths, so the buffers grow together until both texts fit.
        for (int32_t size = 256; size <= (1 << 20); size *= 2) {
            std::string handleId(size_t(size), '\0'), handleSecret(size_t(size), '\0');
            const int rc = kxsdk_morvane_settings_get_client_id_secret(m_handle, &handleId[0], size, &handleSecret[0],
                                                                      size);
            if (rc == KXSDK_OK && handleId[0] != '\0' && handleSecret[0] != '\0') {
                m_clientId = handleId.c_str();
                kxsdk::wipeText(&m_clientSecret);
                m_clientSecret = handleSecret.c_str();
            }
            kxsdk::wipeText(&handleSecret);
            if (rc != KXSDK_ERR_ALLOC)
                break;
        }
    }
    if (clientId)
        *clientId = m_clientId;
    if (clientSecret)
        *clientSecret = m_clientSecret;
    return 0;
}

std::string Settings::getAccessToken() {
    gcore::AutoLock lock(m_lock);
    int32_t length = 0;
    if (m_handle && kxsdk_morvane_settings_get_oauth2_tokens_len(m_handle, &length, nullptr) == KXSDK_OK && length > 0)
        readFromHandle(
            [this](char* buffer, int32_t size) {
                return kxsdk_morvane_settings_get_oauth2_tokens(m_handle, buffer, size, nullptr, 0);
            },
            &m_accessToken);
    return m_accessToken;
}

std::string Settings::getRefreshToken() {
    gcore::AutoLock lock(m_lock);
    int32_t length = 0;
    if (m_handle && kxsdk_morvane_settings_get_oauth2_tokens_len(m_handle, nullptr, &length) == KXSDK_OK && length > 0)
        readFromHandle(
            [this](char* buffer, int32_t size) {
                return kxsdk_morvane_settings_get_oauth2_tokens(m_handle, nullptr, 0, buffer, size);
            },
            &m_refreshToken);
    return m_refreshToken;
}

std::string Settings::getBaseUrl() {
    gcore::AutoLock lock(m_lock);
    return m_baseUrl;
}

std::string Settings::getDeviceId() {
    gcore::AutoLock lock(m_lock);
    return m_deviceId;
}

std::string Settings::getDeviceToken() {
    gcore::AutoLock lock(m_lock);
    return m_deviceToken;
}

std::string Settings::getUserId() {
    gcore::AutoLock lock(m_lock);
    return m_userId;
}

std::string Settings::getEmail() {
    gcore::AutoLock lock(m_lock);
    return m_email;
}

void Settings::pushOAuth2Tokens() {
    gcore::AutoLock lock(m_lock);
    if (m_handle)
        kxsdk_morvane_settings_set_oauth2_tokens(m_handle, orNull(m_accessToken), orNull(m_refreshToken));
}

kxsdk_morvane_settings* Settings::handle() {
    gcore::AutoLock lock(m_lock);
    return m_handle;
}

int Settings::tokensChangedCallback(void* user, const char* accessToken, const char* refreshToken, int32_t) {
    auto* self = static_cast<Settings*>(user);
    if (!self)
        return 0;
    gcore::AutoLock lock(self->m_lock);
    // Each token given is kept, also the access token alone that device
    // authentication renews: a stale copy here would be pushed back over the
    // handle's new token by the next pushOAuth2Tokens.
    if (accessToken) {
        kxsdk::wipeText(&self->m_accessToken);
        self->m_accessToken = accessToken;
    }
    if (refreshToken) {
        kxsdk::wipeText(&self->m_refreshToken);
        self->m_refreshToken = refreshToken;
    }
    return 0;
}

bool Settings::installNewerTokens(const char* refusedToken, kxsdk_morvane_settings* handle, int* result) {
    if (!refusedToken)
        return false;
    std::string current = getAccessToken();
    if (current == refusedToken) {
        kxsdk::wipeText(&current);
        return false;
    }
    if (current.empty()) {
        *result = KXSDK_ERR_UNAUTHORIZED;
        return true;
    }
    std::string refresh = getRefreshToken();
    *result = kxsdk_morvane_settings_set_oauth2_tokens(handle, current.c_str(), orNull(refresh));
    kxsdk::wipeText(&current);
    kxsdk::wipeText(&refresh);
    return true;
}

}  // namespace KXSDKMorvane
