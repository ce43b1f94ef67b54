#pragma once
// The steps every response destroyer shares.
#include "cloudsdk/kxsdk.h"

namespace kxsdk {

// -3 (logged in category under fn) for NULL; else extra releases the call's own
// parts, then the head's three texts and the record go.
template <class R, class Extra>
int destroyResponse(R* response, int category, const char* fn, Extra extra) {
    if (!response) {
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: response pointer NULL!", fn);
        return KXSDK_ERR_PARAM;
    }
    extra(response);
    kxsdk_response_head_release(reinterpret_cast<kxsdk_response_head*>(response));
    kxsdk_free(response);
    return KXSDK_OK;
}

}  // namespace kxsdk
