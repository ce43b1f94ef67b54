#include <cstring>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "sdk-core/gcore/gcore.h"
#include "sdk_private.h"
#include "settings_private.h"

// Messages of this file carry the source name (with the Linux path separator)
// and line, as "%s %d <message>".
#define SLOG(level, fmt, ...) \
    kxsdk_log(KXSDK_LOG_SETTINGS, level, "%s %d " fmt, "src/kxsdk_morvane_settings", __LINE__, ##__VA_ARGS__)
#define SLOG_ERROR(fmt, ...) SLOG(KXSDK_LEVEL_ERROR, fmt, ##__VA_ARGS__)

namespace {

constexpr int32_t kDefaultLowSpeedLimit = 2000;
constexpr int32_t kDefaultLowSpeedTime = 180;

// Replaces an owned text with a copy of value (NULL empties it). -2 when the copy fails.
int replaceText(char** field, const char* value, bool secret) {
    char* copy = nullptr;
    if (value && !(copy = kxsdk::copyText(value)))
        return KXSDK_ERR_ALLOC;
    if (secret)
        kxsdk::freeSecret(*field);
    else
        kxsdk_free(*field);
    *field = copy;
    return KXSDK_OK;
}

// A token no longer than the one held is written over the old buffer, the
// rest of which is wiped; a longer one gets a copy of its own.
int replaceToken(char** field, const char* value) {
    const size_t length = std::strlen(value), oldLength = *field ? std::strlen(*field) : 0;
    if (!*field || length > oldLength)
        return replaceText(field, value, true);
    std::memmove(*field, value, length + 1);
    volatile char* rest = *field + length;
    for (size_t i = length; i < oldLength; ++i)
        *rest++ = 0;
    return KXSDK_OK;
}

// Serves one caller buffer: "" for an absent text, -2 when it does not fit.
int copyOut(const char* text, char* buffer, int32_t size, const char* fn, const char* what, const char* noun) {
    if (!buffer || size <= 0)
        return KXSDK_OK;
    const size_t len = text ? std::strlen(text) : 0;
    if (size_t(size) < len + 1) {
        SLOG_ERROR("%s error %s [%d] too small, %s needs [%d] bytes", fn, what, size, noun, int(len + 1));
        return KXSDK_ERR_ALLOC;
    }
    std::memcpy(buffer, text ? text : "", len + 1);
    return KXSDK_OK;
}

// A locked text setter: NULL handle -3, else replaceText under the lock. A
// failed copy logs allocFailure where the setter has such a line; the others
// answer -2 alone.
int setText(kxsdk_morvane_settings* s, char* kxsdk_morvane_settings::*field, const char* value, const char* fn,
            bool secret, const char* allocFailure = nullptr) {
    if (!s) {
        SLOG_ERROR("%s: NULL param(s)", fn);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, fn);
    char*& slot = s->*field;
    // Passing the stored pointer itself changes nothing.
    if (value && value == slot)
        return KXSDK_OK;
    const int rc = replaceText(&slot, value, secret);
    if (rc != KXSDK_OK && allocFailure)
        SLOG_ERROR("%s", allocFailure);
    return rc;
}

}  // namespace

namespace kxsdk {

bool private_lock_oauth2_tokens(kxsdk_morvane_settings* s, const char* name) {
    if (!s) {
        SLOG_ERROR("private_lock_oauth2_tokens error: s == NULL");
        return false;
    }
    const int rc = gcore_mutex_lock(s->lock);
    if (rc != 0)
        SLOG_ERROR("%s error locking mutex [%d] ..continuing anyway..", name ? name : "private_lock_oauth2_tokens", rc);
    return rc == 0;
}

void private_unlock_oauth2_tokens(kxsdk_morvane_settings* s, const char* name) {
    const int rc = gcore_mutex_unlock(s->lock);
    if (rc != 0)
        SLOG_ERROR("%s error unlocking mutex [%d] ..continuing anyway..", name ? name : "private_unlock_oauth2_tokens",
                   rc);
}

HandleLock::HandleLock(kxsdk_morvane_settings* settings, const char* name) : m_settings(settings), m_name(name) {
    m_locked = private_lock_oauth2_tokens(settings, name);
}

HandleLock::~HandleLock() {
    if (m_locked)
        private_unlock_oauth2_tokens(m_settings, m_name);
}

int private_set_oauth2_tokens(kxsdk_morvane_settings* s, const char* access, const char* refresh, int32_t expiry) {
    if (access && access != s->access_token && replaceToken(&s->access_token, access) != KXSDK_OK) {
        SLOG_ERROR("private_set_oauth2_tokens: malloc access token fail");
        return KXSDK_ERR_ALLOC;
    }
    if (refresh && refresh != s->refresh_token && replaceToken(&s->refresh_token, refresh) != KXSDK_OK) {
        SLOG_ERROR("private_set_oauth2_tokens: malloc refresh token fail");
        return KXSDK_ERR_ALLOC;
    }
    s->token_expiry = expiry;
    return KXSDK_OK;
}

RequestSettings snapshot(kxsdk_morvane_settings* s) {
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    RequestSettings r;
    HandleLock lock(s, nullptr);
    r.accessToken = text(s->access_token);
    r.baseUrl = text(s->base_url);
    r.userAgent = text(s->user_agent);
    r.caFolder = text(s->ca_folder);
    r.caBundle = text(s->ca_bundle);
    r.clientCert = text(s->client_cert);
    r.certType = text(s->cert_type);
    r.clientKey = text(s->client_key);
    r.keyType = text(s->key_type);
    r.keyPassphrase = text(s->key_passphrase);
    r.verifyPeer = s->verify_peer != 0;
    r.verifyHost = s->verify_host != 0;
    r.connectTimeout = s->connect_timeout;
    r.lowSpeedLimit = s->low_speed_limit;
    r.lowSpeedTime = s->low_speed_time;
    r.backend = s->backend ? *s->backend : *kxsdk_http_curl_backend();
    return r;
}

std::string baseUrlOf(kxsdk_morvane_settings* s, const char* name) {
    HandleLock lock(s, name);
    return s->base_url ? s->base_url : "";
}

}  // namespace kxsdk

extern "C" {

int kxsdk_morvane_settings_create(kxsdk_morvane_settings** out, const char* base_url, const char* client_id,
                                  const char* client_secret, const char* user_agent) {
    if (out)
        *out = nullptr;
    if (!out || !base_url || !user_agent) {
        SLOG_ERROR("kxsdk_morvane_settings_create: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    auto* s = static_cast<kxsdk_morvane_settings*>(kxsdk_calloc(1, sizeof(kxsdk_morvane_settings)));
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_create: NULL calloc of settings");
        return KXSDK_ERR_ALLOC;
    }
    s->lock = static_cast<pthread_mutex_t*>(kxsdk_calloc(1, sizeof(pthread_mutex_t)));
    const int rc = s->lock ? gcore_mutex_init(s->lock) : 1;
    if (rc != 0) {
        SLOG_ERROR("kxsdk_morvane_settings_create: gcore_mutex_init fail [%d]", rc);
        kxsdk_free(s->lock);
        kxsdk_free(s);
        return KXSDK_ERR_GENERAL;
    }
    s->base_url = kxsdk::copyText(base_url);
    s->user_agent = kxsdk::copyText(user_agent);
    // The CA file the cloud configuration names, if any, is the bundle every
    // new handle starts with; without one the system's trust store is used.
    const std::string ca = kxsdk::defaultCaBundle();
    if (!ca.empty())
        s->ca_bundle = kxsdk::copyText(ca.c_str());
    if (!s->base_url || !s->user_agent || (!ca.empty() && !s->ca_bundle)) {
        SLOG_ERROR("kxsdk_morvane_settings_create: malloc fail");
        kxsdk_morvane_settings_destroy(s);
        return KXSDK_ERR_ALLOC;
    }
    // A failed copy of the client values leaves them empty.
    s->client_id = kxsdk::copyText(client_id);
    s->client_secret = kxsdk::copyText(client_secret);
    s->refresh_modes = KXSDK_REFRESH_MODE_REFRESH_TOKEN;
    s->verify_host = 1;
    s->verify_peer = 1;
    s->low_speed_limit = kDefaultLowSpeedLimit;
    s->low_speed_time = kDefaultLowSpeedTime;
    *out = s;
    return KXSDK_OK;
}

int kxsdk_morvane_settings_destroy(kxsdk_morvane_settings* s) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_destroy: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    gcore_mutex_destroy(s->lock);
    kxsdk_free(s->lock);
    for (char* secret : {s->access_token, s->refresh_token, s->client_secret, s->device_token, s->key_passphrase})
        kxsdk::freeSecret(secret);
    for (char* text : {s->client_id, s->device_id, s->base_url, s->user_agent, s->client_cert, s->cert_type,
                       s->client_key, s->key_type, s->ca_folder, s->ca_bundle})
        kxsdk_free(text);
    kxsdk_free(s->backend);
    kxsdk_free(s);
    return KXSDK_OK;
}

int kxsdk_morvane_settings_set_oauth2_tokens(kxsdk_morvane_settings* s, const char* access, const char* refresh) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_set_oauth2_tokens: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_oauth2_tokens");
    return kxsdk::private_set_oauth2_tokens(s, access, refresh, 0);
}

int kxsdk_morvane_settings_clear_oauth2_tokens(kxsdk_morvane_settings* s) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_clear_oauth2_tokens: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_clear_oauth2_tokens");
    kxsdk::freeSecret(s->access_token);
    kxsdk::freeSecret(s->refresh_token);
    s->access_token = nullptr;
    s->refresh_token = nullptr;
    s->token_expiry = 0;
    return KXSDK_OK;
}

int kxsdk_morvane_settings_get_oauth2_tokens_len(kxsdk_morvane_settings* s, int32_t* access_len,
                                                 int32_t* refresh_len) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_get_oauth2_tokens_len: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_get_oauth2_tokens_len");
    if (access_len)
        *access_len = s->access_token ? int32_t(std::strlen(s->access_token)) : 0;
    if (refresh_len)
        *refresh_len = s->refresh_token ? int32_t(std::strlen(s->refresh_token)) : 0;
    return KXSDK_OK;
}

int kxsdk_morvane_settings_get_oauth2_tokens(kxsdk_morvane_settings* s, char* access, int32_t access_size,
                                             char* refresh, int32_t refresh_size) {
    static const char* fn = "kxsdk_morvane_settings_get_oauth2_tokens";
    if (!s) {
        SLOG_ERROR("%s: NULL param(s)", fn);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, fn);
    const int rc = copyOut(s->access_token, access, access_size, fn, "oauth2_access_token_size", "token");
    if (rc != KXSDK_OK)
        return rc;
    return copyOut(s->refresh_token, refresh, refresh_size, fn, "oauth2_refresh_token_size", "token");
}

int kxsdk_morvane_settings_get_token_expiry(kxsdk_morvane_settings* s, int32_t* expiry) {
    if (!s || !expiry) {
        SLOG_ERROR("kxsdk_morvane_settings_get_token_expiry: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_get_token_expiry");
    *expiry = s->token_expiry;
    return KXSDK_OK;
}

int kxsdk_morvane_settings_set_device_id(kxsdk_morvane_settings* s, const char* device_id) {
    return setText(s, &kxsdk_morvane_settings::device_id, device_id, "kxsdk_morvane_settings_set_device_id", false,
                   "private_set_device_id: malloc device id fail");
}

int kxsdk_morvane_settings_set_device_token(kxsdk_morvane_settings* s, const char* device_token) {
    return setText(s, &kxsdk_morvane_settings::device_token, device_token, "kxsdk_morvane_settings_set_device_token",
                   true, "private_set_device_token: malloc device token fail");
}

int kxsdk_morvane_settings_set_device_credentials(kxsdk_morvane_settings* s, const char* device_token,
                                                  const char* device_id) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_set_device_token: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_device_credentials");
    int rc = KXSDK_OK;
    if (device_token && device_token != s->device_token && replaceText(&s->device_token, device_token, true)) {
        SLOG_ERROR("private_set_device_token: malloc device token fail");
        rc = KXSDK_ERR_ALLOC;
    }
    if (device_id && device_id != s->device_id && replaceText(&s->device_id, device_id, false)) {
        SLOG_ERROR("private_set_device_id: malloc device id fail");
        rc = KXSDK_ERR_ALLOC;
    }
    return rc;
}

int kxsdk_morvane_settings_set_client_id(kxsdk_morvane_settings* s, const char* client_id) {
    return setText(s, &kxsdk_morvane_settings::client_id, client_id, "kxsdk_morvane_settings_set_client_id", false);
}

int kxsdk_morvane_settings_set_client_secret(kxsdk_morvane_settings* s, const char* client_secret) {
    return setText(s, &kxsdk_morvane_settings::client_secret, client_secret,
                   "kxsdk_morvane_settings_set_client_secret", true);
}

int kxsdk_morvane_settings_set_useragentstring(kxsdk_morvane_settings* s, const char* user_agent) {
    return setText(s, &kxsdk_morvane_settings::user_agent, user_agent, "kxsdk_morvane_settings_set_useragentstring",
                   false);
}

int kxsdk_morvane_settings_set_baseurl(kxsdk_morvane_settings* s, const char* base_url) {
    return setText(s, &kxsdk_morvane_settings::base_url, base_url, "kxsdk_morvane_settings_set_baseurl", false);
}

int kxsdk_morvane_settings_set_refresh_modes(kxsdk_morvane_settings* s, int32_t modes) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_set_refresh_modes: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_refresh_modes");
    s->refresh_modes = modes;
    return KXSDK_OK;
}

void kxsdk_morvane_settings_set_refresh_callback(kxsdk_morvane_settings* s, kxsdk_morvane_refresh_callback callback,
                                                 void* user) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_set_refresh_callback settings is NULL");
        return;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_refresh_callback");
    s->refresh_callback = callback;
    s->refresh_callback_data = user;
}

void kxsdk_morvane_settings_set_callback(kxsdk_morvane_settings* s, kxsdk_morvane_tokens_changed_callback callback,
                                         void* user) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_set_callback settings is NULL");
        return;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_callback");
    s->changed_callback = callback;
    s->changed_callback_data = user;
}

void kxsdk_morvane_settings_set_timeouts(kxsdk_morvane_settings* s, int32_t connect_timeout) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_set_timeouts settings is NULL");
        return;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_timeouts");
    s->connect_timeout = connect_timeout;
}

int kxsdk_morvane_settings_set_low_speed(kxsdk_morvane_settings* s, int32_t limit, int32_t seconds) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_set_low_speed: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_low_speed");
    s->low_speed_limit = limit;
    s->low_speed_time = seconds;
    return KXSDK_OK;
}

int kxsdk_morvane_settings_set_request_backend(kxsdk_morvane_settings* s, const kxsdk_http_backend* backend) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_set_request_backend: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk_http_backend* copy = nullptr;
    if (backend) {
        copy = static_cast<kxsdk_http_backend*>(kxsdk_malloc(sizeof *copy));
        if (!copy)
            return KXSDK_ERR_ALLOC;
        *copy = *backend;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_set_request_backend");
    kxsdk_free(s->backend);
    s->backend = copy;
    return KXSDK_OK;
}

int kxsdk_morvane_settings_get_client_id_secret(kxsdk_morvane_settings* s, char* client_id, int32_t id_size,
                                                char* client_secret, int32_t secret_size) {
    static const char* fn = "kxsdk_morvane_settings_get_client_id_secret";
    if (!s) {
        SLOG_ERROR("%s: NULL param(s)", fn);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, fn);
    const int rc = copyOut(s->client_id, client_id, id_size, fn, "oauth2_client_id_size", "string");
    if (rc != KXSDK_OK)
        return rc;
    return copyOut(s->client_secret, client_secret, secret_size, fn, "oauth2_client_secret_size", "string");
}

int kxsdk_morvane_settings_get_user_agent_string_len(kxsdk_morvane_settings* s, int32_t* length) {
    if (!s) {
        SLOG_ERROR("kxsdk_morvane_settings_get_user_agent_string_len: NULL param(s)");
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, "kxsdk_morvane_settings_get_user_agent_string_len");
    if (length)
        *length = s->user_agent ? int32_t(std::strlen(s->user_agent)) : 0;
    return KXSDK_OK;
}

int kxsdk_morvane_settings_get_user_agent_string(kxsdk_morvane_settings* s, char* buffer, int32_t size) {
    static const char* fn = "kxsdk_morvane_settings_get_user_agent_string";
    if (!s) {
        SLOG_ERROR("%s: NULL param(s)", fn);
        return KXSDK_ERR_PARAM;
    }
    kxsdk::HandleLock lock(s, fn);
    return copyOut(s->user_agent, buffer, size, fn, "user_agent_string_size", "user agent string");
}

}  // extern "C"
