#pragma once
// Shared pieces of the bus tests: a recording client, child processes of this
// same test program playing other roles (see roles.cpp), waiting helpers.
#include "testsupport/testsupport.h"
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sdk-core/msgbus/msgbus_client.h"

namespace bustest {

struct Received {
    std::string topic;
    std::string payload;  // getPayload(): the bytes, NUL included
};

// Subscribes its filters in onConnect, records what it handles, and can hold
// its handler so that messages pile up in the queues.
class RecordingClient : public KXMsgBusClient {
public:
    RecordingClient(KXMsgBus* bus, const std::string& name, std::vector<std::string> filters = {});
    ~RecordingClient() override;

    void onConnect(int rc) override;
    void onDisconnect(int reason) override;
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int id) override;

    std::vector<Received> received();
    std::vector<Received> waitForCount(size_t n, int timeoutMs = 5000);
    bool waitForTopic(const std::string& topic, int timeoutMs = 5000);
    int connects();
    int disconnects();
    void hold();
    void waitHeld();
    void release();
    std::function<void(RecordingClient*, const std::string&, KXMsgBusMessage*)> onReceipt;

private:
    std::vector<std::string> m_filters;
    gcore::Mutex m_m;
    gcore::Condition m_c;
    std::vector<Received> m_received;
    int m_connects = 0;
    int m_disconnects = 0;
    bool m_hold = false;
    bool m_inHold = false;
};

// Polls pred until true or the time is up.
using kztest::eventually;

// Starts this test program again as a child playing role (roles.cpp) with
// the extra environment entries ("NAME=value"). Returns the pid or -1.
pid_t spawnRole(const std::string& role, const std::vector<std::string>& env);
// Waits for the child; its exit code, or -1 when it did not end in time (then killed).
int waitChild(pid_t pid, int timeoutMs = 10000);

std::string uniqueId(const std::string& prefix);

// A loopback broker with TCP no-delay for the request tests: without it every
// small request/reply packet of the broker waits on Nagle and delayed ACKs.
class OwnBroker {
public:
    OwnBroker();
    ~OwnBroker();
    OwnBroker(const OwnBroker&) = delete;
    OwnBroker& operator=(const OwnBroker&) = delete;
    int port() const { return m_port; }
    bool running() const { return m_port > 0; }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace bustest

namespace bustest {

// A request and its reply for the request/response tests and the responder role.
class EchoRequest : public KXMessageBus::KXMsgBase {
public:
    std::string getMsgGUID() const override { return "Test::EchoRequest"; }
    std::string getDefaultTopic() const override { return "kavex/echoer/command/echo"; }
    KXMessageBus::StringValueObj token{"token"};

protected:
    std::vector<KXMessageBus::SerializableObj*> messageFields() override { return {&token}; }
};

class EchoReply : public KXMessageBus::KXMsgReplyBase {
public:
    std::string getMsgGUID() const override { return "Test::EchoReply"; }
    KXMessageBus::StringValueObj token{"token"};

protected:
    std::vector<KXMessageBus::SerializableObj*> messageFields() override { return {&token}; }
};

// Answers every EchoRequest with an EchoReply carrying the same token.
class Echoer : public KXMsgBusClient {
public:
    using KXMsgBusClient::KXMsgBusClient;
    ~Echoer() override { detach(); }
    void onConnect(int) override { subscribe("kavex/echoer/command/echo", 2); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) override {
        EchoRequest req;
        if (!req.deserialize(message->getPayload()))
            return;
        EchoReply rep;
        rep.token.setValue(req.token.getValue());
        reply(&req, &rep);
    }
};

}  // namespace bustest
