/*
 * Checks that the broker wrapper reports one client's subscribe and unsubscribe requests in order,
 * with filter and QoS, and keeps clients apart whose ids share a prefix. Two real clients send the
 * requests from their own network threads, so the test polls before it compares.
 */
#include <gtest/gtest.h>

#include <mosquitto.h>

#include <memory>

#include "testsupport/testsupport.h"

namespace {

using kztest::BrokerSubscription;

struct MosqDeleter {
    void operator()(mosquitto* m) const {
        // The network thread uses the client, so it must stop before the destroy; true ends it
        // without waiting for a disconnect.
        mosquitto_loop_stop(m, true);
        mosquitto_destroy(m);
    }
};
using Mosq = std::unique_ptr<mosquitto, MosqDeleter>;

Mosq connectAs(const std::string& id, int port) {
    Mosq m(mosquitto_new(id.c_str(), true, nullptr));
    if (!m || mosquitto_connect(m.get(), "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(m.get()) != MOSQ_ERR_SUCCESS)
        return nullptr;
    return m;
}

TEST(MosquittoBrokerSubscriptions, ReadsBackOneClientsSubscribesAndUnsubscribesInOrder) {
    mosquitto_lib_init();
    kztest::BrokerOptions options;
    options.logSubscriptions = true;
    kztest::MosquittoBroker broker(options);
    ASSERT_TRUE(broker.running());
    Mosq service = connectAs("svc-1", broker.port());
    Mosq other = connectAs("svc-10", broker.port());  // an id that starts like the first one
    ASSERT_TRUE(service && other);

    mosquitto_subscribe(service.get(), nullptr, "kavex/a/+", 1);
    mosquitto_subscribe(other.get(), nullptr, "elsewhere", 0);
    const char* both[] = {"kavex/b/#", "kavex/with space"};
    // One request with two filters must read back as two entries, both with QoS 2.
    mosquitto_subscribe_multiple(service.get(), nullptr, 2, const_cast<char* const*>(both), 2, 0, nullptr);
    mosquitto_unsubscribe(service.get(), nullptr, "kavex/a/+");

    const std::vector<BrokerSubscription> expected = {
        {"kavex/a/+", 1, false}, {"kavex/b/#", 2, false}, {"kavex/with space", 2, false}, {"kavex/a/+", 0, true}};
    // Four entries are awaited here; the exact comparison below then catches an extra one.
    EXPECT_TRUE(kztest::eventually([&] {
        return broker.subscriptions("svc-1").size() >= expected.size() && !broker.subscriptions("svc-10").empty();
    }));
    EXPECT_EQ(expected, broker.subscriptions("svc-1"));
    EXPECT_EQ((std::vector<BrokerSubscription>{{"elsewhere", 0, false}}), broker.subscriptions("svc-10"));
    EXPECT_TRUE(broker.subscriptions("nobody").empty());
}

}  // namespace
