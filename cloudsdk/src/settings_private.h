#pragma once
// The settings handle's layout, for the transport and the token renewal.
#include <pthread.h>

#include <string>

#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_settings.h"

struct kxsdk_morvane_settings {
    pthread_mutex_t* lock;  // recursive; guards everything below
    char* access_token;
    char* refresh_token;
    int32_t token_expiry;
    kxsdk_morvane_refresh_callback refresh_callback;
    void* refresh_callback_data;
    kxsdk_morvane_tokens_changed_callback changed_callback;
    void* changed_callback_data;
    char* client_id;
    char* client_secret;
    char* device_token;
    char* device_id;
    int32_t refresh_modes;
    char* base_url;
    char* user_agent;
    kxsdk_http_backend* backend;
    char* client_cert;
    char* cert_type;
    char* client_key;
    char* key_type;
    char* key_passphrase;
    int32_t verify_host;
    int32_t verify_peer;
    char* ca_folder;
    char* ca_bundle;
    int32_t connect_timeout;
    int32_t low_speed_limit;
    int32_t low_speed_time;
};

namespace kxsdk {

// Takes the handle's lock for a scope; a failure is logged under the caller's
// name and the caller goes on without the lock.
// Take and release the handle's lock. A failure is logged under the name (the
// two functions' own names when it is null) and the caller goes on unlocked.
bool private_lock_oauth2_tokens(kxsdk_morvane_settings* settings, const char* name);
void private_unlock_oauth2_tokens(kxsdk_morvane_settings* settings, const char* name);

// Holds the lock for a scope; a null name logs as the transport's lock.
class HandleLock {
public:
    HandleLock(kxsdk_morvane_settings* settings, const char* name);
    ~HandleLock();
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

private:
    kxsdk_morvane_settings* m_settings;
    const char* m_name;
    bool m_locked = false;
};

// Stores new tokens with the handle locked by the caller; NULL leaves a token as it is.
int private_set_oauth2_tokens(kxsdk_morvane_settings* settings, const char* access, const char* refresh, int32_t expiry);

// Copies of what a request needs, read under the lock at its start, so that a
// setter on another thread cannot free a text the request is using.
struct RequestSettings {
    std::string accessToken, baseUrl, userAgent;
    std::string caFolder, caBundle, clientCert, certType, clientKey, keyType, keyPassphrase;
    bool verifyPeer = true, verifyHost = true;
    int32_t connectTimeout = 0, lowSpeedLimit = 0, lowSpeedTime = 0;
    kxsdk_http_backend backend{};  // a copy: the handle's table may be replaced meanwhile
};
RequestSettings snapshot(kxsdk_morvane_settings* settings);
std::string baseUrlOf(kxsdk_morvane_settings* settings, const char* name);

}  // namespace kxsdk
