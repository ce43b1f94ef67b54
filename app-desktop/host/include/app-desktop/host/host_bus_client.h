#pragma once
// The host window's endpoint on its connection "zmr". The bus hands messages to
// clients, so the window's connect callback (KavexHostImpl::subscribeHostTopics)
// runs through this client on every connection and names each topic's handler;
// the handlers run on this client's event thread, one at a time.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"

class HostBusClient : public KXMsgBusClient {
public:
    using Handler = std::function<void(const std::string& topic, KXMsgBusMessage* message)>;
    HostBusClient(KXMsgBus* bus, std::function<void()> connected);
    ~HostBusClient() override;

    // Subscribes the topic and hands its messages to handler.
    void subscribeTopic(const std::string& topic, Handler handler, int qos = 2);

    void onConnect(int) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

private:
    std::function<void()> m_connected;
    std::mutex m_lock;  // guards m_handlers
    std::map<std::string, Handler> m_handlers;
};
