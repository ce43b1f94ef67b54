#include "sdk-core/msgbus/msgbus_client.h"

#include <mosquitto.h>
#include <strings.h>

#include <cassert>
#include <cstring>

#include "msgbus_private.h"
#include "sdk-core/gcore/logger.h"

bool topicMatches(const std::string& filter, const std::string& topic) {
    bool result = false;
    if (mosquitto_topic_matches_sub(filter.c_str(), topic.c_str(), &result) != MOSQ_ERR_SUCCESS)
        return false;
    return result;
}

namespace {

const char* skipWireSpace(const char* p, const char* end) {
    while (p < end && static_cast<unsigned char>(*p) <= 32)
        ++p;
    return p;
}

// One past the closing quote of the string literal that starts at p, or null.
// Long texts (a picture, a large answer) are crossed quote by quote.
const char* skipWireString(const char* p, const char* end) {
    const char* from = p + 1;
    while (from < end) {
        const char* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
        if (!quote)
            return nullptr;
        // Escaped when an odd number of backslashes stands right before it.
        size_t backslashes = 0;
        for (const char* b = quote; b > p + 1 && b[-1] == '\\'; --b)
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
    return nullptr;
}

// One past the value that starts at p (nesting counted, strings stepped
// over, nothing checked or built), or null when the text ends inside it.
const char* skipWireValue(const char* p, const char* end) {
    int depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = skipWireString(p, end);
            if (!p || depth == 0)
                return p;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return p;
            if (--depth == 0)
                return p + 1;
        } else if (depth == 0 && (c == ',' || static_cast<unsigned char>(c) <= 32)) {
            return p;
        }
        ++p;
    }
    return depth == 0 ? p : nullptr;
}

// Whether the member name literal [p, end) reads as name, ASCII case ignored.
bool wireNameIs(const char* p, const char* end, const char* name) {
    const size_t n = std::strlen(name);
    const char* inner = p + 1;
    const size_t length = static_cast<size_t>(end - 1 - inner);
    if (!std::memchr(inner, '\\', length))
        return length == n && strncasecmp(inner, name, n) == 0;
    auto decoded = KXMessageBus::jsonParse(p, static_cast<size_t>(end - p));  // escapes: as the reader decodes them
    return decoded && decoded->isString() && decoded->text().size() == n &&
           strncasecmp(decoded->text().c_str(), name, n) == 0;
}

}  // namespace

bool isUrgentPayload(const char* data, int length) {
    if (!data || length <= 0)
        return false;
    // Only the top level is walked, up to the first "priority" member (the
    // header's, near the start): no tree of the whole payload is built on the
    // network thread. A text that breaks after that member is still judged by
    // it; its handler refuses it either way.
    const char* nul = static_cast<const char*>(std::memchr(data, '\0', static_cast<size_t>(length)));
    const char* end = nul ? nul : data + length;
    const char* p = skipWireSpace(data, end);
    if (p >= end || *p != '{')
        return false;
    p = skipWireSpace(p + 1, end);
    while (p < end && *p == '"') {
        const char* nameEnd = skipWireString(p, end);
        if (!nameEnd)
            return false;
        const bool priority = wireNameIs(p, nameEnd, "priority");
        p = skipWireSpace(nameEnd, end);
        if (p >= end || *p != ':')
            return false;
        p = skipWireSpace(p + 1, end);
        if (priority) {
            auto value = KXMessageBus::jsonParse(p, static_cast<size_t>(end - p));
            return value && value->isNumber() && value->integer() == 1;
        }
        p = skipWireValue(p, end);
        if (!p)
            return false;
        p = skipWireSpace(p, end);
        if (p >= end || *p != ',')
            return false;
        p = skipWireSpace(p + 1, end);
    }
    return false;
}

std::unique_ptr<KXMessageBus::JsonItem> readBusPayload(const std::string& topic, const char* data, size_t length) {
    std::string error;
    auto root = KXMessageBus::jsonParse(data, length, &error);
    if (!root)
        KX_LOG_WARNING("readBusPayload: refused a payload of %zu bytes on %s: %s\n", length, topic.c_str(),
                       error.c_str());
    return root;
}

KXMsgBusClient::KXMsgBusClient(KXMsgBus* bus, const std::string& name) : m_name(name) {
    if (bus)
        registerWith(bus);
}

KXMsgBusClient::~KXMsgBusClient() {
    assert(!this->isAlive());
    detach();
}

void KXMsgBusClient::registerWith(KXMsgBus* bus) {
    KXMsgBusPrivate* p = bus->mMsgBusPrivate;
    {
        gcore::AutoLock lock(m_clientMutex);
        m_bus = bus;
        m_registered = p != nullptr;
    }
    // A bus without its connection object has nothing to register with; its
    // calls answer 1.
    if (!p)
        return;
    p->addClient(this);
    p->addConnectCallback(&KXMsgBusClient::on_connect, this);
    p->addDisconnectCallback(&KXMsgBusClient::on_disconnect, this);
    p->addPublishCallback(&KXMsgBusClient::on_publish, this);
}

void KXMsgBusClient::detach() {
    KXMsgBus* bus;
    bool registered;
    std::vector<Subscription> entries;
    {
        gcore::AutoLock lock(m_clientMutex);
        bus = m_bus;
        registered = m_registered;
        entries = m_subscriptions;
        for (Subscription& s : m_subscriptions)
            s.subscribed = false;
        m_registered = false;
    }
    if (registered && bus) {
        KXMsgBusPrivate* p = bus->mMsgBusPrivate;
        for (const Subscription& s : entries)
            p->unsubscribe(s.topic, this, s.qos);
        p->removeConnectCallback(&KXMsgBusClient::on_connect, this);
        p->removeDisconnectCallback(&KXMsgBusClient::on_disconnect, this);
        p->removePublishCallback(&KXMsgBusClient::on_publish, this);
        p->removeClient(this);
    }
    stopEvents();
    gcore::AutoLock lock(m_clientMutex);
    m_bus = nullptr;
    m_connected = false;
}

void KXMsgBusClient::busGone() {
    gcore::AutoLock lock(m_clientMutex);
    m_bus = nullptr;
    m_registered = false;
    for (Subscription& s : m_subscriptions)
        s.subscribed = false;
}

void KXMsgBusClient::stopEvents() { stop(); }

int KXMsgBusClient::attach(KXMsgBus* bus, const std::string& name) {
    KXMsgBus* current;
    {
        gcore::AutoLock lock(m_clientMutex);
        if (!name.empty())
            m_name = name;
        current = m_bus;
    }
    if (bus && bus != current) {
        if (current)
            detachFromOnly(current);
        registerWith(bus);
        current = bus;
    }
    bool runConnect;
    {
        gcore::AutoLock lock(m_clientMutex);
        runConnect = current && current->isConnected() && !m_connected;
    }
    if (runConnect)
        on_connect(this, 0);
    return 0;
}

void KXMsgBusClient::detachFromOnly(KXMsgBus* bus) {
    // Leaves the old connection without stopping the thread.
    std::vector<Subscription> entries;
    {
        gcore::AutoLock lock(m_clientMutex);
        entries = m_subscriptions;
        for (Subscription& s : m_subscriptions)
            s.subscribed = false;
        m_registered = false;
        m_connected = false;
    }
    KXMsgBusPrivate* p = bus->mMsgBusPrivate;
    if (!p)
        return;
    for (const Subscription& s : entries)
        p->unsubscribe(s.topic, this, s.qos);
    p->removeConnectCallback(&KXMsgBusClient::on_connect, this);
    p->removeDisconnectCallback(&KXMsgBusClient::on_disconnect, this);
    p->removePublishCallback(&KXMsgBusClient::on_publish, this);
    p->removeClient(this);
}

int KXMsgBusClient::setName(const std::string& name) {
    gcore::AutoLock lock(m_clientMutex);
    m_name = name;
    return 0;
}

std::string KXMsgBusClient::getName() {
    gcore::AutoLock lock(m_clientMutex);
    return m_name;
}

KXMsgBus* KXMsgBusClient::getBus() {
    gcore::AutoLock lock(m_clientMutex);
    return m_bus;
}

std::string KXMsgBusClient::getBusClientId() {
    KXMsgBus* bus = getBus();
    return bus ? bus->getClientId() : std::string();
}

int KXMsgBusClient::subscribe(const std::string& topic, int qos) {
    KXMsgBus* bus;
    {
        gcore::AutoLock lock(m_clientMutex);
        bus = m_bus;
        if (!bus) {
            KX_LOG_ERROR("%s() msgbus object is NULL\n", "KXMsgBusClient::subscribe");
            return 1;
        }
        for (const Subscription& s : m_subscriptions)
            if (s.topic == topic && s.qos == qos)
                return 0;
        m_subscriptions.push_back({topic, qos, true});
    }
    // A refused entry stays in the list: the caller learns of it from the result.
    return bus->subscribe(topic, this, qos);
}

int KXMsgBusClient::unsubscribe(const std::string& topic) {
    KXMsgBus* bus;
    std::vector<Subscription> removed;
    {
        gcore::AutoLock lock(m_clientMutex);
        bus = m_bus;
        if (!bus) {
            KX_LOG_ERROR("%s() msgbus object is NULL\n", "KXMsgBusClient::unsubscribe");
            return 1;
        }
        for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
            if (it->topic == topic) {
                removed.push_back(*it);
                it = m_subscriptions.erase(it);
            } else {
                ++it;
            }
        }
    }
    int rc = 0;
    for (const Subscription& s : removed)
        rc = bus->unsubscribe(s.topic, this, s.qos);
    return rc;
}

int KXMsgBusClient::publish(const std::string& topic, const KXMsgBusMessage& message, int* messageId) {
    // The payload's size in place of its text: payloads carry passwords and tokens.
    KX_LOG_NOISE("Publishing topic: %s\nMessage: %d bytes\n", topic.c_str(), message.getLength());
    KXMsgBus* bus = getBus();
    if (!bus) {
        KX_LOG_ERROR("%s() msgbus object is NULL\n", "KXMsgBusClient::publish");
        return 1;
    }
    return bus->publish(topic, message, messageId);
}

int KXMsgBusClient::publishMessage(KXMessageBus::KXMsgBase* message, bool retain, int qos, int* messageId) {
    if (!message)
        return 1;
    message->setSender(getName());
    KXMsgBusMessage raw(message->serialize(), qos, retain ? 1 : 0);
    return publish(message->getDefaultTopic(), raw, messageId);
}

int KXMsgBusClient::reply(const KXMessageBus::KXMsgBase* request, KXMessageBus::KXMsgReplyBase* replyMessage) {
    if (!request || !replyMessage)
        return 1;
    std::string topic = request->getReplyTopic();
    if (topic.empty())
        return 1;
    replyMessage->setDefaultTopic(topic);
    return publishMessage(replyMessage, false, 2);
}

int KXMsgBusClient::clearRetainedTopic(const std::string& topic) {
    KXMsgBus* bus = getBus();
    if (!bus) {
        KX_LOG_ERROR("%s() msgbus object is NULL\n", "KXMsgBusClient::clearRetainedTopic");
        return 1;
    }
    return bus->clearRetainedTopic(topic);
}

int KXMsgBusClient::publishQuitThisTopic() {
    KXMsgBus* bus = getBus();
    if (!bus) {
        KX_LOG_ERROR("%s() msgbus object is NULL\n", "KXMsgBusClient::publishQuitThisTopic");
        return 1;
    }
    return bus->publishQuitThisTopic();
}

void KXMsgBusClient::log(const std::string& text) {
    publish("log", KXMsgBusMessage(" " + getName() + ": " + text, 0, 0));
}

void KXMsgBusClient::handleConnect(int resultCode) {
    onConnect(resultCode);
    gcore::AutoLock lock(m_clientMutex);
    m_connected = true;
}

void KXMsgBusClient::queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId) {
    if (!message)
        return;
    auto* event = new MessageEvent(topic, message->clone(), messageId);
    if (isUrgentPayload(message->data(), message->getLength()))
        postPriorityEvent(event);
    else
        postEvent(event);
}

void KXMsgBusClient::handleEvent(MessageEvent* event) {
    onMessageReceipt(event->topic, event->message, event->messageId);
    delete event;
}

void KXMsgBusClient::on_connect(void* userdata, int resultCode) {
    auto* c = static_cast<KXMsgBusClient*>(userdata);
    if (!c) {
        KX_LOG_ERROR("%s() userData is NULL\n", "KXMsgBusClient::on_connect");
        return;
    }
    if (c->state() == gcore::kEventThreadIdle)
        c->start(nullptr);
    c->m_ready = true;
    c->handleConnect(resultCode);
    // Entries left by a detach or a move to this connection are sent again,
    // and marked sent: left unmarked, every later connect would send and
    // record them once more, and each message would then arrive once per record.
    KXMsgBus* bus;
    std::vector<Subscription> pending;
    {
        gcore::AutoLock lock(c->m_clientMutex);
        bus = c->m_bus;
        for (Subscription& s : c->m_subscriptions) {
            if (!s.subscribed) {
                pending.push_back(s);
                s.subscribed = true;
            }
        }
    }
    if (bus)
        for (const Subscription& s : pending)
            bus->subscribe(s.topic, c, s.qos);
}

void KXMsgBusClient::on_disconnect(void* userdata, int reason) {
    auto* c = static_cast<KXMsgBusClient*>(userdata);
    if (!c) {
        KX_LOG_ERROR("%s() userDatais NULL\n", "KXMsgBusClient::on_disconnect");
        return;
    }
    // The entries stay marked subscribed: the connection keeps their records
    // and its onConnect sends every one again, so that a subscription made
    // outside onConnect (or before the first connect) survives a reconnect too.
    if (c->m_ready)
        c->onDisconnect(reason);
}

void KXMsgBusClient::on_publish(void* userdata, int messageId) {
    auto* c = static_cast<KXMsgBusClient*>(userdata);
    if (!c) {
        KX_LOG_ERROR("%s() userData is NULL\n", "KXMsgBusClient::on_publish");
        return;
    }
    if (c->m_ready)
        c->onPublish(messageId);
}

void KXMsgBusClient::on_message(void* userdata, const std::string& topic, const KXMsgBusMessage* message,
                                int messageId) {
    auto* c = static_cast<KXMsgBusClient*>(userdata);
    if (!c || !message) {
        KX_LOG_ERROR("on_message() c or mosq_msg NULL\n");
        return;
    }
    c->queueMessage(topic, message, messageId);
}
