/*
 * Keeps one handler per exact topic in a locked map: subscribeTopic fills it, and onMessageReceipt
 * looks up the match and runs it.
 */
#include "app-desktop/host/host_bus_client.h"

HostBusClient::HostBusClient(KXMsgBus* bus, std::function<void()> connected)
    : KXMsgBusClient(bus, "zmr"), m_connected(std::move(connected)) {}

HostBusClient::~HostBusClient() { detach(); }

void HostBusClient::subscribeTopic(const std::string& topic, Handler handler, int qos) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Stored before subscribing, so a message that comes at once finds its handler.
        m_handlers[topic] = std::move(handler);
    }
    subscribe(topic, qos);
}

void HostBusClient::onConnect(int) {
    if (m_connected) m_connected();
}

void HostBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    Handler handler;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_handlers.find(topic);
        if (it == m_handlers.end()) return;
        // Copied out so that it runs unlocked and may itself call subscribeTopic.
        handler = it->second;
    }
    handler(topic, message);
}
