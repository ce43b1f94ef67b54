#include "host_bus_client.h"

#include "sdk-core/messages/identity.h"

namespace {
const char* kRequestAppQuit = "kavex/zmr/command/requestappquit";
const char* kOwnQuit = "kavex/zmr/command/quit";
const char* kCredentialsStored = "kavex/identity/status/isCredentialsStored";
}  // namespace

HostBusClient::HostBusClient(KXMsgBus* bus, Handlers handlers)
    : KXMsgBusClient(bus, "zmr"), m_handlers(std::move(handlers)) {}

HostBusClient::~HostBusClient() { detach(); }

void HostBusClient::onConnect(int) {
    subscribe(kRequestAppQuit, 2);
    subscribe(kOwnQuit, 2);
    subscribe(kCredentialsStored, 2);
}

void HostBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic == kRequestAppQuit || topic == kOwnQuit) {
        if (m_handlers.quitRequested) m_handlers.quitRequested();
    } else if (topic == kCredentialsStored && message) {
        KXMessageBus::Authentication::KXMsgAuthenticationCredentialsStored status;
        if (status.deserialize(message->getPayload()) && m_handlers.credentialsStored)
            m_handlers.credentialsStored(status.getCredentialsStored());
    }
}
