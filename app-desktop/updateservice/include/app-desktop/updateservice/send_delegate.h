#pragma once
// The one way the update service's controllers publish: the service's bus
// client implements it; tests record what would go out.
namespace KXMessageBus {
class KXMsgBase;
}

class IUpdateServiceSendDelegate {
public:
    virtual ~IUpdateServiceSendDelegate() = default;
    // Publishes the message on its default topic (QoS 2), retained when flag is
    // not 0; a null message does nothing. Callable from any thread.
    virtual void Send(KXMessageBus::KXMsgBase* message, int flag) = 0;
};
