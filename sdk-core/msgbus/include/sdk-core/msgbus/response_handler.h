#pragma once
// The listener of one synchronous request (KXMsgBusClient::request): a client
// under the requester's name that subscribes "kavex/<owner>/response/<owner>_<n>"
// and keeps the latest message that arrives there until the caller takes it.
// The stored reply is guarded by m_replyMutex (written on the handler's event
// thread, taken by the caller).
#include <cstdint>
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"

class KXMsgBusClientResponseHandler : public KXMsgBusClient {
public:
    KXMsgBusClientResponseHandler(KXMsgBus* bus, const std::string& owner);
    ~KXMsgBusClientResponseHandler() override;

    std::string getReplyTopic() const { return m_replyTopic; }
    // Waits up to waitMs for a reply; returns it (owned by the caller) or null.
    KXMsgBusMessage* waitForResponse(int waitMs = 5000);

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // The next reply number (process-wide, starts from random bits).
    static uint64_t nextReplyNumber();

private:
    const std::string m_replyTopic;
    gcore::Condition m_replyCond;
    gcore::Mutex m_replyMutex;
    KXMsgBusMessage* m_reply = nullptr;
    bool m_waitOver = false;
};
