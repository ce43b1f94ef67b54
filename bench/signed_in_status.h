#pragma once
// The identity service's signed-in status that a service program under
// benchmark reads from the bus, pointing at a loopback cloud fake.
#include <string>

#include "sdk-core/messages/identity.h"

namespace kzbench {

inline std::string signedInStatus(const std::string& serverUrl) {
    KXMessageBus::Authentication::KXMsgAuthenticationResp status;
    status.setServerUrl(serverUrl);
    status.setClientId("cid");
    status.setClientSecret("cs");
    status.setAccessToken("access");
    status.setRefreshToken("refresh");
    status.setDeviceId("bench");
    status.setLoggedIn(true);
    return KXMessageBus::Authentication::protectFields(status) ? status.serialize() : std::string();
}

}  // namespace kzbench
