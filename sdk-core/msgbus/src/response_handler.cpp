#include "sdk-core/msgbus/response_handler.h"

#include <atomic>
#include <chrono>
#include <random>

#include "reply_router.h"
#include "sdk-core/gcore/logger.h"

uint64_t KXMsgBusClientResponseHandler::nextReplyNumber() {
    // Random start: reply topics of two runs (or two processes started in the
    // same second) must not collide. Kept below 2^62 so it never wraps.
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

KXMsgBusClient::ReplyRouter::ReplyRouter(KXMsgBus* bus, const std::string& owner)
    : KXMsgBusClient(bus, owner), m_owner(owner),
      // A name with "/" spreads the reply topic's last level over several.
      m_filter("kavex/" + owner + "/response/" + (owner.find('/') == std::string::npos ? "+" : "#")) {}

KXMsgBusClient::ReplyRouter::~ReplyRouter() { detach(); }

void KXMsgBusClient::ReplyRouter::onConnect(int) { subscribe(m_filter, 2); }

std::string KXMsgBusClient::ReplyRouter::open() {
    std::string topic = "kavex/" + m_owner + "/response/" + m_owner + "_" +
                        std::to_string(KXMsgBusClientResponseHandler::nextReplyNumber());
    gcore::AutoLock lock(m_mutex);
    m_pending.emplace(topic, nullptr);
    return topic;
}

void KXMsgBusClient::ReplyRouter::queueMessage(const std::string& topic, const KXMsgBusMessage* message, int) {
    if (!message)
        return;
    gcore::AutoLock lock(m_mutex);
    auto it = m_pending.find(topic);
    if (it == m_pending.end() || it->second)
        return;
    it->second.reset(message->clone());
    m_cond.broadcast();
}

KXMsgBusMessage* KXMsgBusClient::ReplyRouter::take(const std::string& topic, int waitMs) {
    gcore::AutoLock lock(m_mutex);
    auto it = m_pending.find(topic);
    if (it == m_pending.end())
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!it->second) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_cond.timedWait(m_mutex, static_cast<int>(left.count()) + 1) == 1)
            break;
        it = m_pending.find(topic);  // other requests come and go meanwhile
    }
    KXMsgBusMessage* reply = it->second.release();
    m_pending.erase(it);
    return reply;
}

std::shared_ptr<KXMsgBusClient::ReplyRouter> KXMsgBusClient::replyRouter(KXMsgBus* bus) {
    const std::string owner = getName();
    std::shared_ptr<ReplyRouter> stale;  // let go after the lock (a request may still hold it)
    gcore::AutoLock lock(m_routerMutex);
    if (m_router && (m_router->getBus() != bus || m_router->owner() != owner))
        stale.swap(m_router);
    if (!m_router) {
        m_router = std::make_shared<ReplyRouter>(bus, owner);
        // Subscribes now when the connection is up, before any request is sent.
        m_router->attach(nullptr, std::string());
    }
    return m_router;
}

KXMsgBusMessage* KXMsgBusClient::request(KXMessageBus::KXMsgBase* message, int waitMs) {
    if (!message)
        return nullptr;
    KXMsgBus* bus = getBus();
    if (!bus) {
        KX_LOG_ERROR("%s() msgbus object is NULL\n", "KXMsgBusClient::request");
        return nullptr;
    }
    std::shared_ptr<ReplyRouter> router = replyRouter(bus);
    const std::string topic = router->open();
    message->setReplyTopic(topic);
    const bool sent = publishMessage(message, false, 2) == 0;
    return router->take(topic, sent ? waitMs : 0);
}
