#pragma once
// The host's own subscriptions on its connection "zmr": quit requests and the
// identity service's credentials-stored status. Handlers run on the client's
// event thread and only post to the main thread or wake the identity wait.
#include <functional>
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"

class HostBusClient : public KXMsgBusClient {
public:
    struct Handlers {
        std::function<void()> quitRequested;
        std::function<void(bool)> credentialsStored;
    };
    HostBusClient(KXMsgBus* bus, Handlers handlers);
    ~HostBusClient() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

private:
    Handlers m_handlers;
};
