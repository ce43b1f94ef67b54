// Roles this test program plays when a test starts it again as a child
// process (kztest::spawnChildRole): a connected peer that can be killed, a
// responder process, a relay that can be held still, and the scripted fake
// worker program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bus_fixture.h"
#include "fake_worker.h"
#include "sdk-core/msgbus/msgbus_client.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int presenceChild() {
    KXMsgBus bus(env("KZ_BUS_ID"), "127.0.0.1", std::atoi(env("KZ_BUS_PORT").c_str()));
    if (bus.connect() != 0)
        return 2;
    for (;;)
        pause();  // until killed
}

int responder() {
    KXMsgBus bus(env("KZ_BUS_ID"), "127.0.0.1", std::atoi(env("KZ_BUS_PORT").c_str()));
    bustest::Echoer echoer(&bus, "echoer");
    if (bus.connect() != 0)
        return 2;
    // Ready: the test waits for this before it sends requests.
    bus.publish("kavex/" + env("KZ_BUS_ID") + "/status/ready", KXMsgBusMessage("ready"));
    bus.runloop();
    bus.disconnect();
    return 0;
}

// Hands every message on kavex/<id>/in back on kavex/<id>/out (qos 0), and says
// "subscribed" there once each connection's subscription is on its way.
class Relay : public KXMsgBusClient {
public:
    Relay(KXMsgBus* bus, const std::string& base) : KXMsgBusClient(bus, "relay"), m_base(base) {}
    ~Relay() override { detach(); }
    void onConnect(int) override {
        subscribe(m_base + "/in", 2);
        // After the SUBSCRIBE on the same socket: the broker has the filter when this arrives.
        publish(m_base + "/out", KXMsgBusMessage("subscribed", 0, 0));
    }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) override {
        publish(m_base + "/out", KXMsgBusMessage(message->data(), message->getLength(), 0, 0));
    }

private:
    std::string m_base;
};

int relayChild() {
    KXMsgBus bus(env("KZ_BUS_ID"), "127.0.0.1", std::atoi(env("KZ_BUS_PORT").c_str()));
    Relay relay(&bus, "kavex/" + env("KZ_BUS_ID"));
    if (bus.connect() != 0)
        return 2;
    bus.runloop();
    bus.disconnect();
    return 0;
}

}  // namespace

KZTEST_CHILD_ROLE(relay) { return relayChild(); }
KZTEST_CHILD_ROLE(presence_child) { return presenceChild(); }
KZTEST_CHILD_ROLE(responder) { return responder(); }
KZTEST_CHILD_ROLE(worker) { return bustest::fakeWorkerMain(env("KZ_JOB_ID"), std::atoi(env("KZ_BUS_PORT").c_str())); }
