#pragma once
// The steps every media call of the API shares, listing or writing: the
// response's allocation and one exchange that renews the token once on 401
// and carries the handle's bearer.
#include <initializer_list>
#include <string>
#include <utility>

#include "call_skeleton.h"
#include "media2_common.h"

namespace kxsdk {
namespace media2 {

template <class R>
int allocate(const char* fn, const char* createName, R** response) {
    return allocateResponse(KXSDK_LOG_MEDIA, fn, createName, response);
}

template <class R>
int allocate(const char* fn, int (*create)(R**), R** response) {
    return allocateResponse(KXSDK_LOG_MEDIA, fn, create, response);
}

// The transport's code, logged when not 0.
// verb names the transport call in the failure line ("kxsdk_http_x" for the
// calls whose line names no verb); none leaves the line to
// the caller (a create logs it after reading the answer).
inline int call(kxsdk_morvane_settings* settings, const char* fn, Method method, std::string url,
                std::initializer_list<const char*> headers, std::string body, void* response,
                const char* verb = "kxsdk_http_x", bool bodyLogged = false) {
    CallRequest request;
    request.name = fn;
    request.category = KXSDK_LOG_MEDIA;
    request.method = method;
    request.url = std::move(url);
    request.body = std::move(body);
    request.bodyLogged = bodyLogged;
    for (const char* h : headers)
        request.headers.emplace_back(h);
    request.retry = true;
    request.auth = true;
    const int rc = perform(settings, request, headOf(response));
    if (rc != KXSDK_OK && verb)
        KX_MEDIA2_LOG("%s: %s failed with %d!", fn, verb, rc);
    return rc;
}

}  // namespace media2
}  // namespace kxsdk
