/*
 * Exercises the service proxy code in two ways: by direct calls without a bus, and against a test
 * broker where a second MQTT client plays the services. The direct tests cover the launcher-ready
 * check, the request waiter and the JSON text builder. The broker tests cover repeated ready
 * messages and the destruction of a proxy while messages pour in. Where the order of events
 * matters, a marker message, a look at a thread's lock wait or a call counter makes it certain.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "plugin/proxies/identity_proxy.h"
#include "plugin/proxies/service_proxy.h"
#include "proxies_test_support.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

// The smallest concrete proxy: no bus and empty handlers, so that a test can call
// handleLauncherReady() by hand.
class BareProxy : public KXServiceProxyClient {
public:
    BareProxy() : KXServiceProxyClient(nullptr) {}
    ~BareProxy() override { detach(); }
    void onConnect(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage*, int) override {}
};

}  // namespace

TEST(ServiceProxy, LauncherReadyCountsOnlyPayloadsBeginningWithTrue) {
    struct Case {
        std::string payload;
        bool sends;
    } cases[] = {{"true", true}, {"true and more", true}, {"tru", false}, {"TRUE", false}, {"", false},
                 {"false", false}};
    for (const Case& c : cases) {
        // Each row needs a new proxy, because one accepted payload leaves servicesRequested() true
        // and makes later calls return false.
        BareProxy proxy;
        KXMsgBusMessage msg(c.payload);
        EXPECT_EQ(c.sends, proxy.handleLauncherReady(&msg, {"identity"}, "login")) << c.payload;
        EXPECT_EQ(c.sends, proxy.servicesRequested()) << c.payload;
        // False for every row: after an accepted payload the request has already been made, and a
        // refused payload is refused again.
        EXPECT_FALSE(proxy.handleLauncherReady(&msg, {"identity"}, "login")) << "second " << c.payload;
    }
}

// A reply's code record.
KXMessageBus::KXMsgReturnCode reply(int code, const std::string& text) {
    KXMessageBus::KXMsgReturnCode rc;
    rc.setCode(code);
    rc.setDebugMessage(text);
    return rc;
}

TEST(ServiceProxy, SyncRequestTimesOutWithMinusOneAndForgetsItsKey) {
    KXSyncRequestWaiter waiter;
    // The publish step reports success with 0, so run() waits for an answer; none is offered
    // within 50 ms and the result is -1 with the text given here.
    const KXMessageBus::KXMsgReturnCode r = waiter.run("/media/a.mp4", [] { return 0; }, 50, "Media service timed out");
    EXPECT_EQ(-1, r.getCode());
    EXPECT_EQ("Media service timed out", r.getDebugMessage());
    EXPECT_FALSE(waiter.awaiting());
    // A late answer is not taken as the answer of anything.
    EXPECT_FALSE(waiter.offer("/media/a.mp4", reply(0, "late")));
}

// True once the thread sleeps in the kernel on a lock (a futex wait).
bool waitsOnALock(pid_t tid) {
    // The wchan file holds the name of the kernel function the thread sleeps in.
    return kztest::readFile("/proc/self/task/" + std::to_string(tid) + "/wchan").find("futex") != std::string::npos;
}

TEST(ServiceProxy, SyncRequestTakesAnAnswerThatArrivesBeforeTheWait) {
    KXSyncRequestWaiter waiter;
    // Declared outside the publish step because the thread must outlive it. Joining inside the
    // step would deadlock: the thread waits for the lock that run() holds until the step ends.
    std::thread answerer;
    std::atomic<pid_t> answererTid{0};
    const KXMessageBus::KXMsgReturnCode r = waiter.run(
        "key",
        [&] {
            // Answers while the publisher still holds the lock: it must not be lost.
            answerer = std::thread([&] {
                // Stored before the first offer, so the publish step can look for exactly this
                // thread blocked on the lock.
                answererTid = static_cast<pid_t>(syscall(SYS_gettid));
                // An answer under another key must be passed over; if it were taken, the result
                // would be 5 instead of 7.
                waiter.offer("other", reply(5, "not ours"));
                waiter.offer("key", reply(7, "stored"));
            });
            // The publish ends only once the answer is really waiting for the lock.
            EXPECT_TRUE(kztest::eventually([&] { return answererTid != 0 && waitsOnALock(answererTid); }));
            return 0;
        },
        5000, "timed out");
    answerer.join();
    EXPECT_EQ(7, r.getCode());
    EXPECT_EQ("stored", r.getDebugMessage());
    // The waiter can be used again after an answer. A publish step that returns non-zero gives
    // that code as the result, here 3; waiting out the time would have given -1.
    EXPECT_EQ(3, waiter.run("k", [] { return 3; }, 5000, "t").getCode());
}

TEST(ServiceProxy, CompactJsonKeepsOrderAndTypes) {
    KXJsonObjectText j;
    // addJson() takes text that is already JSON: the list goes in unchanged, while "{" does not
    // parse and becomes null, which keeps the whole object valid.
    j.add("request_id", "automatic").add("ok", true).add("count", 3).addNumber("ratio", 0.25).addJson("list", "[1,{\"a\":\"b\"}]").addJson("bad", "{");
    EXPECT_EQ("{\"request_id\":\"automatic\",\"ok\":true,\"count\":3,\"ratio\":0.25,\"list\":[1,{\"a\":\"b\"}],\"bad\":null}",
              j.str());
}

class ProxyBus : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so no two tests share a broker object.
    kztest::MosquittoBroker broker;
};

TEST_F(ProxyBus, TwoRetainedReadyMessagesGiveOneServicesRequest) {
    ASSERT_TRUE(kztest::haveProgram("mosquitto_sub"));
    plugintest::MosquittoSub sub(broker.port(), {"kavex/launcher/command/servicesRequired", "kavex/test/done"});
    ASSERT_TRUE(sub.waitReady(broker.port()));
    kztest::MqttObserver peer(broker.port(), {});
    // Retained, so the proxy receives it on subscribing even though it connects later. The
    // explicit length of 5 keeps the zero byte after "true" in the payload.
    ASSERT_TRUE(peer.publish(KXServiceProxyClient::kLauncherReadyTopic, std::string("true\0", 5), 2, true));

    // The marker goes out on the proxy's own connection after the second
    // "true" was handled, so the broker passes it on after any request.
    struct Seen : IdentityServiceCallbackInterface {
        KXMsgBus* bus = nullptr;
        void onInternetStatus(bool) override { bus->publish("kavex/test/done", KXMsgBusMessage(std::string("x"))); }
    } seen;
    plugintest::BusHandle h(broker.port(), "catalog");
    // Set before connect(), because a status message may arrive as soon as the connection is up
    // and the callback publishes through this pointer.
    seen.bus = h.bus.get();
    IdentityMsgBusProxy proxy(h.bus.get(), &seen);
    ASSERT_EQ(0, h.bus->connect());
    ASSERT_TRUE(peer.publish(KXServiceProxyClient::kLauncherReadyTopic, std::string("true\0", 5), 2, true));
    ASSERT_TRUE(peer.publish(IdentityMsgBusProxy::kInternetTopic,
                             "{\"msgGUID\":\"System::KXMsgSystemStatus::Internet\",\"InternetConnected\":true}"));

    // mosquitto_sub prints the formatted payload over several lines after the topic.
    int requests = 0;
    std::string text;
    for (const std::string& l : sub.readUntil("kavex/test/done")) {
        // Only the line with the topic counts as a request; the payload's further lines are just
        // added to the text searched below.
        if (l.rfind("kavex/launcher/command/servicesRequired ", 0) == 0)
            ++requests;
        text += l;
    }
    EXPECT_EQ(1, requests);
    EXPECT_NE(std::string::npos, text.find("\"identity\""));
    EXPECT_NE(std::string::npos, text.find("\"login\""));
    // An empty retained payload makes the broker drop the ready message it had stored.
    peer.publish(KXServiceProxyClient::kLauncherReadyTopic, "", 2, true);
}

TEST_F(ProxyBus, DestroyingAProxyWhileMessagesArriveCallsNothingAfterwards) {
    struct Guarded : IdentityServiceCallbackInterface {
        // These point to variables of the test, so the counts are kept outside the callback
        // object.
        std::atomic<bool>* alive;
        std::atomic<int>* lateCalls;
        std::atomic<int>* calls;
        void onInternetStatus(bool) override {
            ++*calls;
            if (!*alive)
                ++*lateCalls;
        }
    };
    plugintest::BusHandle h(broker.port(), "player");
    ASSERT_EQ(0, h.bus->connect());
    kztest::MqttObserver peer(broker.port(), {});
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const std::string msg = "{\"msgGUID\":\"System::KXMsgSystemStatus::Internet\",\"InternetConnected\":false}";
        while (flooding)
            peer.publish(IdentityMsgBusProxy::kInternetTopic, msg, 0, false);
    });
    std::atomic<int> lateCalls{0};
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> alive{true};
        std::atomic<int> calls{0};
        auto callback = std::make_unique<Guarded>();
        callback->alive = &alive;
        callback->lateCalls = &lateCalls;
        callback->calls = &calls;
        auto proxy = std::make_unique<IdentityMsgBusProxy>(h.bus.get(), callback.get());
        proxy->attach(nullptr, std::string());
        // More than three calls prove that messages are flowing; without this a round could
        // destroy an idle proxy and show nothing.
        ASSERT_TRUE(kztest::eventually([&] { return calls > 3; }));
        // The order is what is tested: once reset() has returned no callback may run, so alive
        // turns false only then and a call after that counts as late.
        proxy.reset();
        alive = false;
        callback.reset();
    }
    // The flood goes on for another 50 ms after the last proxy is gone, which gives a late call
    // time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flooding = false;
    flood.join();
    EXPECT_EQ(0, lateCalls);
}
