#pragma once
// What the OAuth2 token calls (refresh, password, assertion) share.
#include "call_skeleton.h"

namespace kxsdk {

// The token pair (required) and the optional type, scope and lifetime.
template <class R>
int readTokenAnswer(const kxsdk_json* root, R* r) {
    int rc = cjson_get_string(root, "access_token", &r->access_token, 1);
    rc |= cjson_get_string(root, "refresh_token", &r->refresh_token, 1);
    rc |= cjson_get_string(root, "token_type", &r->token_type, 0);
    rc |= cjson_get_string(root, "scope", &r->scope, 0);
    rc |= cjson_get_int(root, "expires_in", &r->expires_in, 0);
    return rc;
}

// Sends the call's body (already in call) to <base>/v1/oauth2/token, without
// bearer or renewal; the answer goes into head. The transport's code.
int postToTokenEndpoint(kxsdk_morvane_settings* settings, CallRequest& call, kxsdk_response_head* head);

}  // namespace kxsdk
