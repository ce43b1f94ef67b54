#pragma once
// Derived renditions made by a transcoder service; request and reply share
// one topic and are told apart by "msgGUID".
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace TranscoderService {

// Seven keys only: a second integer under a repeated "height" key could never
// be read back, so it is not carried.
#define KX_CREATE_DERIVATIVE_FIELDS(X)                          \
    X(Path, fields::Str, "path", 1, fields::none, 0)           \
    X(Type, fields::Str, "type", 2, fields::none, 0)           \
    X(Count, fields::Int, "count", 3, fields::none, 0)         \
    X(Height, fields::Int, "height", 5, fields::none, 0)       \
    X(Width, fields::Int, "width", 4, fields::none, 0)         \
    X(Framerate, fields::Int, "framerate", 6, fields::none, 0) \
    X(Zemi, fields::Str, "zemi", 7, fields::none, 0)

#define KX_CREATE_DERIVATIVE_RESP_FIELDS(X)                                        \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 2, fields::none, 0) \
    X(Path, fields::Str, "path", 1, fields::none, 0)

class KXMsgCreateMediaDerivative : public fields::TableMessage<KXMsgCreateMediaDerivative> {
public:
    KX_MSG_TYPE("TranscoderService::CreateMediaDerivative", "kavex/transcoder/command/create")
    KX_FIELDS(KXMsgCreateMediaDerivative, KX_CREATE_DERIVATIVE_FIELDS)
};

class KXMsgCreateMediaDerivativeResp : public fields::TableMessage<KXMsgCreateMediaDerivativeResp> {
public:
    KX_MSG_TYPE("TranscoderService::CreateMediaDerivativeResp", "kavex/transcoder/command/create")
    KX_FIELDS(KXMsgCreateMediaDerivativeResp, KX_CREATE_DERIVATIVE_RESP_FIELDS)
};

}  // namespace TranscoderService
}  // namespace KXMessageBus
