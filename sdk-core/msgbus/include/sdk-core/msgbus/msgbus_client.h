#pragma once
// The base of every component that talks on the bus. A client is attached to
// one connection, keeps its own subscriptions, publishes raw and typed
// messages and receives its messages on its own event thread: the network
// thread only queues copies (urgent ones, top-level "priority" == 1, first).
// Thread-safety: all public methods may be called from any thread; the
// subscription list, name and bus pointer are guarded by m_clientMutex.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/gcore/event_thread.h"
#include "sdk-core/msgbus/msg_base.h"
#include "sdk-core/msgbus/msgbus.h"

// One received message waiting on a client's queue; owns the message.
struct MessageEvent {
    MessageEvent(std::string t, KXMsgBusMessage* m, int id) : topic(std::move(t)), message(m), messageId(id) {}
    virtual ~MessageEvent() { delete message; }
    MessageEvent(const MessageEvent&) = delete;
    MessageEvent& operator=(const MessageEvent&) = delete;
    std::string topic;
    KXMsgBusMessage* message;
    int messageId;
};

// MQTT filter matching ("+" one level, "#" the rest); false on error.
bool topicMatches(const std::string& filter, const std::string& topic);

// True when the payload's first top-level "priority" member (any case) is the
// plain JSON number 1.
bool isUrgentPayload(const char* data, int length);

// How every received payload is read: the bus's bounded parser (the given
// length, up to a NUL; nesting limited to KXMessageBus::kJsonMaxDepth, so no
// payload can run the stack out). A payload that does not parse is logged with
// its topic and size and gives null.
std::unique_ptr<KXMessageBus::JsonItem> readBusPayload(const std::string& topic, const char* data, size_t length);
inline std::unique_ptr<KXMessageBus::JsonItem> readBusPayload(const std::string& topic, const std::string& payload) {
    return readBusPayload(topic, payload.data(), payload.size());
}

class KXMsgBusClient : public gcore::EventThread<MessageEvent> {
public:
    // Registers with the bus (when not null); the thread starts at the first connect.
    KXMsgBusClient(KXMsgBus* bus, const std::string& name);
    // The owner stops the client first (detach, or the connection's disconnect);
    // subclasses call detach() in their own destructor so that no callback
    // reaches a half-destroyed object.
    ~KXMsgBusClient() override;

    // Withdraws subscriptions and callbacks, leaves the connection, stops the thread.
    virtual void detach();
    virtual void stopEvents();
    // A non-empty name replaces the name; a new non-null bus is joined (the old
    // one is left). When the bus is up and this client has not run its connect
    // handling yet, it runs now on the calling thread. Always 0.
    virtual int attach(KXMsgBus* bus, const std::string& name);

    virtual void onConnect(int resultCode) = 0;
    virtual void onDisconnect(int reason) = 0;
    virtual void onPublish(int messageId) = 0;
    // Runs on the client's event thread; the message lives for the call only.
    virtual void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) = 0;
    virtual void handleConnect(int resultCode);
    // Network thread: copies and queues (urgent or normal).
    virtual void queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId);

    int setName(const std::string& name);
    std::string getName();
    std::string getBusClientId();
    KXMsgBus* getBus();

    int subscribe(const std::string& topic, int qos = 2);
    // Removes every entry of the topic; 0 when none matched.
    int unsubscribe(const std::string& topic);

    int publish(const std::string& topic, const KXMsgBusMessage& message, int* messageId = nullptr);
    // Sets the sender, serialises, publishes on the message's default topic. 1 for null.
    int publishMessage(KXMessageBus::KXMsgBase* message, bool retain = false, int qos = 2, int* messageId = nullptr);
    // Publishes the reply on the request's reply topic; 1 (nothing sent) when it has none.
    int reply(const KXMessageBus::KXMsgBase* request, KXMessageBus::KXMsgReplyBase* replyMessage);
    // Synchronous request: publishes with a reply topic of its own, listened to by
    // a KXMsgBusClientResponseHandler made for it, and waits up to waitMs. Returns
    // the raw reply (owned by the caller) or null. Not to be called on the
    // connection's network thread.
    KXMsgBusMessage* request(KXMessageBus::KXMsgBase* message, int waitMs = 5000);
    int clearRetainedTopic(const std::string& topic);
    int publishQuitThisTopic();
    // Raw text " <name>: <text>" on topic "log", qos 0.
    void log(const std::string& text);

    // Entry points the connection calls (network thread, client as userdata).
    static void on_connect(void* client, int resultCode);
    static void on_disconnect(void* client, int reason);
    static void on_publish(void* client, int messageId);
    static void on_message(void* client, const std::string& topic, const KXMsgBusMessage* message, int messageId);

protected:
    void handleEvent(MessageEvent* event) override;

private:
    friend class KXMsgBusPrivate;
    struct Subscription {
        std::string topic;
        int qos;
        bool subscribed;
    };
    void registerWith(KXMsgBus* bus);
    void detachFromOnly(KXMsgBus* bus);
    // The connection is being destroyed: forget it without touching it.
    void busGone();

    gcore::Mutex m_clientMutex;
    std::string m_name;
    KXMsgBus* m_bus = nullptr;
    std::vector<Subscription> m_subscriptions;
    bool m_registered = false;
    bool m_connected = false;
    // Set once connect handling ran: publish and disconnect notices reach the
    // virtual handlers only then, never while a subclass is still being built.
    std::atomic<bool> m_ready{false};
};
