#pragma once
// What every service bus proxy shares: it publishes under its connection's
// client id, asks the launcher for its services once, reads typed messages
// from payloads, and (for the proxies that offer one) waits synchronously for
// the answer to one request. Also the compact JSON texts the Qt twins emit.
//
// A concrete proxy must call detach() in its own destructor, so that its
// event thread has stopped before any of its members (or its callback
// target) goes away.
//
// The services-requested flag and the launcher step belong to KXMsgBusClient;
// they live in this class between it and the proxies because the bus client
// also serves the services and the host, which ask no launcher for anything.
//
// KXSyncRequestWaiter holds the fields of MediaServiceMsgBusProxy's synchronous
// request (its mutex and condition, the awaited key and the stored return code):
// they live apart so that the wait and its matching are tested without a bus.
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sdk-core/msgbus/msgbus_client.h"

class KXServiceProxyClient : public KXMsgBusClient {
public:
    static constexpr const char* kLauncherReadyTopic = "kavex/launcher/command/ready";

    // Joins the bus (when not null) and takes its client id as the client name.
    explicit KXServiceProxyClient(KXMsgBus* bus);

    void onDisconnect(int) override {}
    void onPublish(int) override {}

    // On the launcher's ready topic: a payload beginning with "true" makes the
    // first call publish one launch request for the services (header id as
    // given) and set the requested flag, whatever the publish returned.
    // Returns true when it sent the request.
    bool handleLauncherReady(const KXMsgBusMessage* message, const std::vector<std::string>& services,
                             const std::string& headerId);
    bool servicesRequested() const { return m_servicesRequested; }

    // The payload as text, without the trailing NUL a text payload carries.
    static std::string payloadText(const KXMsgBusMessage* message);

    // True when the payload is a JSON object of M's type name and read.
    template <class M>
    static bool readMessage(const KXMsgBusMessage* message, M& out) {
        return message && out.deserialize(payloadText(message));
    }

private:
    // Each proxy's own "services requested" flag (the identity proxy's
    // "identity service requested"): it lives here with the launcher step that
    // sets it, because every service proxy answers the ready topic the same way.
    // Read and written on the event thread only.
    bool m_servicesRequested = false;
};

// One awaited answer at a time, matched by key. Thread-safe: run() on the
// caller's thread, offer() on the event thread.
class KXSyncRequestWaiter {
public:
    // Stores the key, calls publish (under the lock, so an answer cannot be
    // missed), then waits up to waitMs and answers a copy of the reply's code
    // record. A publish result other than 0 ends at once with that code. On
    // time-out: code -1 and timeoutText as its debug message. The key is
    // always cleared before returning.
    KXMessageBus::KXMsgReturnCode run(const std::string& key, const std::function<int()>& publish, int waitMs,
                                      const std::string& timeoutText);
    // Stores the reply's code record when key is the awaited one; false
    // otherwise (the caller then handles the answer as a normal notification).
    bool offer(const std::string& key, const KXMessageBus::KXMsgReturnCode& result);
    bool awaiting();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::string m_key;
    bool m_done = false;
    KXMessageBus::KXMsgReturnCode m_result;
};

// A compact JSON object built member by member, in order, for the signals
// the twins send to pages. Values are copied; nested objects and arrays are
// passed as JSON text that is inserted as parsed (invalid text becomes null).
class KXJsonObjectText {
public:
    KXJsonObjectText& add(const std::string& key, const std::string& text);
    KXJsonObjectText& add(const std::string& key, const char* text) { return add(key, std::string(text)); }
    KXJsonObjectText& add(const std::string& key, bool value);
    KXJsonObjectText& add(const std::string& key, int value) { return addInt(key, value); }
    KXJsonObjectText& addInt(const std::string& key, int64_t value);
    KXJsonObjectText& addNumber(const std::string& key, double value);
    KXJsonObjectText& addJson(const std::string& key, const std::string& jsonText);
    // Compact (pretty == false) or indented text.
    std::string str(bool pretty = false) const;

private:
    enum class Kind { Text, Bool, Int, Number, Json };
    struct Member {
        Kind kind;
        std::string key;
        std::string text;
        int64_t integer = 0;
        double number = 0;
    };
    std::vector<Member> m_members;
};
