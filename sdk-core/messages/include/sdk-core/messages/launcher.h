#pragma once
// Requests that services be running, and the launcher's answer per service.
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace Launcher {

#define KX_LAUNCH_SERVICES_FIELDS(X) X(Services, fields::StrList, "Services", 1, fields::none, 0)

class KXMsgLaunchServices : public fields::TableMessage<KXMsgLaunchServices> {
public:
    KX_MSG_TYPE("Launcher::KXMsgLaunchServices", "kavex/launcher/command/servicesRequired")
    KX_FIELDS(KXMsgLaunchServices, KX_LAUNCH_SERVICES_FIELDS)
    void addService(const std::string& name) { m_Services.addValue(name); }
};

// "id" of the answer carries the request's "sender"; "Code" 0 = running.
#define KX_LAUNCH_SERVICES_RESP_FIELDS(X)                                          \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 2, fields::none, 0) \
    X(Service, fields::Str, "Service", 1, fields::none, 0)

class KXMsgLaunchServicesResp : public fields::TableMessage<KXMsgLaunchServicesResp> {
public:
    KX_MSG_TYPE("Launcher::KXMsgLaunchServicesResp", "kavex/launcher/command/servicesResponse")
    KX_FIELDS(KXMsgLaunchServicesResp, KX_LAUNCH_SERVICES_RESP_FIELDS)
};

}  // namespace Launcher
}  // namespace KXMessageBus
