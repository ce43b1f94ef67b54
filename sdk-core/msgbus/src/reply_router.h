#pragma once
// The listener of one client's synchronous requests: a single subscription to
// "kavex/<owner>/response/+" serves all of them, each request waiting on its
// own reply topic "kavex/<owner>/response/<owner>_<n>". A reply is handed to
// its request on the network thread (no queue, no thread of its own in the
// way); a message on a topic nobody waits for is dropped.
#include <memory>
#include <string>
#include <unordered_map>

#include "sdk-core/msgbus/msgbus_client.h"

class KXMsgBusClient::ReplyRouter : public KXMsgBusClient {
public:
    ReplyRouter(KXMsgBus* bus, const std::string& owner);
    ~ReplyRouter() override;

    const std::string& owner() const { return m_owner; }
    // A new reply topic; its first message is kept for take().
    std::string open();
    // Waits up to waitMs for the topic's reply and forgets the topic; the
    // reply (owned by the caller) or null.
    KXMsgBusMessage* take(const std::string& topic, int waitMs);

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage*, int) override {}
    void queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId) override;

private:
    const std::string m_owner;
    const std::string m_filter;
    gcore::Mutex m_mutex;
    gcore::Condition m_cond;
    std::unordered_map<std::string, std::unique_ptr<KXMsgBusMessage>> m_pending;  // guarded by m_mutex
};
