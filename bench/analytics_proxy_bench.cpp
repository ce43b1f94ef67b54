// Usage events through one analytics proxy (catalogue row -> parameter list ->
// payload -> event message -> publish) beside a bare libmosquitto loop that
// publishes the same message texts on the same broker. Both runs end when a
// subscriber has received every message.
#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/messages/analytics.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kEvents = 5000;
const char* kEventTopic = "kavex/analytics/command/event";

using Kavex::Analytics::Desktop::AnalyticsMsgBusProxy;

// Takes the interface, so that the proxy and TextCollector are driven by the very same call. The
// number makes each clip id differ, "ZEMI0" to "ZEMI4999" in a round.
void reportOne(Kavex::Analytics::Desktop::AnalyticsInterface& analytics, int i) {
    analytics.reportClipStart("3f2b6a52-0000-4000-8000-000000000001", "ZEMI" + std::to_string(i), "Video", "4K",
                              "3840x2160", "12.5", "");
}

// Counts messages without looking at their contents. When the 60 s run out, waitFor returns what
// has come so far, so the size is compared again to tell a full round from a timeout.
bool waitForAll(kztest::MqttObserver& observer) {
    return observer.waitFor([](const auto& ms) { return ms.size() >= static_cast<size_t>(kEvents); }, 60000).size() >=
           static_cast<size_t>(kEvents);
}

void BM_CatalogueRowsThroughTheProxy(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    KXMsgBus bus("benchowner", "127.0.0.1", broker.port());
    AnalyticsMsgBusProxy proxy(&bus, "playeranalytics", nullptr);
    // Subscribed before the first event is sent; the count would otherwise miss early messages and
    // never reach kEvents.
    kztest::MqttObserver observer(broker.port(), {kEventTopic});
    if (bus.connect() != 0 || !observer.ok()) {
        state.SkipWithError("no broker");
        return;
    }
    for (auto _ : state) {
        // Without this, the 5000 messages of the round before would satisfy waitForAll at once.
        observer.clear();
        for (int i = 0; i < kEvents; ++i)
            reportOne(proxy, i);
        if (!waitForAll(observer))
            state.SkipWithError("events lost");
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    bus.disconnect();
}
BENCHMARK(BM_CatalogueRowsThroughTheProxy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The message texts the proxy sends, made once, outside the timing.
class TextCollector : public Kavex::Analytics::Desktop::AnalyticsInterface {
public:
    void reportPrivacyOpt(bool) override {}
    void sendQuit() override {}
    std::string newUuidText() override { return std::string(); }
    void reportAnalyticEvent(std::string c, std::string t, const Kavex::Analytics::Desktop::AnalyticsEventParameters* p)
        override {
        // Passed on to the method below, so that texts are built in one place.
        reportAnalyticSequenceEvent(c, t, newUuidText(), p, false);
    }
    void reportAnalyticSequenceEvent(std::string c, std::string t, std::string s,
                                     const Kavex::Analytics::Desktop::AnalyticsEventParameters* p, bool) override {
        KXMessageBus::ZMR::KXMsgAnalyticsEvent msg;
        // Uses the proxy's own payload builder and message class, which keeps the bare loop's
        // texts in step with the proxy's format. They are stored in the order of the calls.
        msg.setPayload(AnalyticsMsgBusProxy::buildEventPayload(c, t, s, p));
        texts.push_back(msg.serialize());
    }
    void reportEventPayload(std::string) override {}
    void reportCameraAnalytics(std::string, const uint8_t*, uint32_t) override {}
    std::vector<std::string> texts;
};

void BM_BareLibmosquittoSameTexts(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    kztest::MqttObserver observer(broker.port(), {kEventTopic});
    TextCollector collector;
    for (int i = 0; i < kEvents; ++i)
        reportOne(collector, i);
    // libmosquitto wants this before its other calls.
    mosquitto_lib_init();
    mosquitto* mosq = mosquitto_new("benchbare", true, nullptr);
    // The chain stops at a null client before connecting. The loop thread does the network work,
    // including the QoS 2 handshakes, while the benchmark thread publishes and waits.
    if (!mosq || mosquitto_connect(mosq, "127.0.0.1", broker.port(), 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mosq) != MOSQ_ERR_SUCCESS || !observer.ok()) {
        state.SkipWithError("no broker");
        return;
    }
    for (auto _ : state) {
        observer.clear();
        // The length is size() + 1, so the terminating NUL travels too: a text of 300 bytes goes
        // out as 301. The call returns before delivery is complete, which is why the round ends in
        // waitForAll.
        for (const std::string& text : collector.texts)
            mosquitto_publish(mosq, nullptr, kEventTopic, static_cast<int>(text.size() + 1), text.c_str(), 2, false);
        if (!waitForAll(observer))
            state.SkipWithError("events lost");
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    // Disconnecting comes first because loop_stop without force joins the thread, which ends only
    // after a disconnect; the client is destroyed once no thread uses it.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
}
BENCHMARK(BM_BareLibmosquittoSameTexts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
