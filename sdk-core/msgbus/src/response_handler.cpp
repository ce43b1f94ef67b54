#include "sdk-core/msgbus/response_handler.h"

#include <atomic>
#include <chrono>
#include <random>

#include "sdk-core/gcore/logger.h"

uint64_t KXMsgBusClientResponseHandler::nextReplyNumber() {
    // A random start rather than the clock: two processes of one client name
    // started in the same second would otherwise listen on the same reply
    // topics and take each other's answers. Kept below 2^62 so it never wraps.
    static std::atomic<uint64_t> counter{[] {
        std::random_device rd;
        uint64_t v = (uint64_t(rd()) << 32) ^ rd();
        return v >> 2;
    }()};
    return counter.fetch_add(1);
}

KXMsgBusClientResponseHandler::KXMsgBusClientResponseHandler(KXMsgBus* bus, const std::string& owner)
    : KXMsgBusClient(bus, owner),
      m_replyTopic("kavex/" + owner + "/response/" + owner + "_" + std::to_string(nextReplyNumber())) {}

KXMsgBusClientResponseHandler::~KXMsgBusClientResponseHandler() {
    detach();
    delete m_reply;
}

void KXMsgBusClientResponseHandler::onConnect(int) { subscribe(m_replyTopic, 2); }

void KXMsgBusClientResponseHandler::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic != m_replyTopic || !message)
        return;
    gcore::AutoLock lock(m_replyMutex);
    if (m_waitOver)
        return;
    delete m_reply;
    m_reply = message->clone();
    m_replyCond.broadcast();
}

KXMsgBusMessage* KXMsgBusClientResponseHandler::waitForResponse(int waitMs) {
    gcore::AutoLock lock(m_replyMutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!m_reply) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_replyCond.timedWait(m_replyMutex, static_cast<int>(left.count()) + 1) == 1)
            break;
    }
    m_waitOver = true;
    KXMsgBusMessage* reply = m_reply;
    m_reply = nullptr;
    return reply;
}

KXMsgBusMessage* KXMsgBusClient::request(KXMessageBus::KXMsgBase* message, int waitMs) {
    // Nothing to send: no handler is made for it.
    if (!message)
        return nullptr;
    // A listener of its own for this one request, subscribed before the request
    // goes out. Without a bus nothing is subscribed and the publish fails with
    // its own line.
    auto* handler = new KXMsgBusClientResponseHandler(getBus(), getName());
    handler->attach(nullptr, std::string());
    message->setReplyTopic(handler->getReplyTopic());
    KXMsgBusMessage* reply = nullptr;
    if (publishMessage(message, false, 2) == 0)
        reply = handler->waitForResponse(waitMs);
    handler->detach();
    delete handler;
    return reply;
}
