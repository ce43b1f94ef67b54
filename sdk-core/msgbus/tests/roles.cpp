// Roles this test program plays when a test starts it again as a child
// process (kztest::spawnChildRole): a connected peer that can be killed, a
// responder process, and the scripted fake worker program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bus_fixture.h"
#include "fake_worker.h"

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

}  // namespace

KZTEST_CHILD_ROLE(presence_child) { return presenceChild(); }
KZTEST_CHILD_ROLE(responder) { return responder(); }
KZTEST_CHILD_ROLE(worker) { return bustest::fakeWorkerMain(env("KZ_JOB_ID"), std::atoi(env("KZ_BUS_PORT").c_str())); }
