#pragma once
// An SDK response freed with its call's destroyer on every path.
#include <memory>

#include "app-desktop/shareservice/kavex_share_plugin.h"

namespace kxshare {

template <typename R>
class SdkResponse {
public:
    using Destroy = int (*)(R*);
    explicit SdkResponse(Destroy destroy) : m_destroy(destroy) {}
    ~SdkResponse() {
        if (m_response)
            m_destroy(m_response);
    }
    SdkResponse(const SdkResponse&) = delete;
    SdkResponse& operator=(const SdkResponse&) = delete;

    R** out() { return &m_response; }
    R* get() const { return m_response; }
    R* operator->() const { return m_response; }
    explicit operator bool() const { return m_response != nullptr; }
    int httpStatus() const { return m_response ? m_response->http_status : 0; }
    const char* body() const { return m_response && m_response->body ? m_response->body : ""; }

private:
    Destroy m_destroy;
    R* m_response = nullptr;
};

// The first error's code of a 422 answer, or 0.
template <typename R>
int unprocessableCode(const R* response) {
    if (!response || response->http_status != 422 || response->error_count < 1 || !response->errors)
        return 0;
    return response->errors[0].code;
}

// What an operation copies under the lock at its start.
struct KavexSharePluginImpl::Session {
    std::shared_ptr<kxsdk_morvane_settings> settingsOwner;
    std::string baseUrl, deviceId, clientName;
    kxsdk_morvane_settings* settings() const { return settingsOwner.get(); }
};

}  // namespace kxshare
