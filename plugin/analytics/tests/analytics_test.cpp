/*
 * Checks how analytics events are written as JSON and how the message bus proxy sends them and
 * listens for statuses. The first tests call the payload builder and the timestamp function
 * directly, with no bus. The rest use a fixture that starts a broker, connects a proxy to it and
 * watches the traffic through an observer, which each test creates before it publishes. Observed
 * bytes are parsed in two steps, first the message and then the JSON text held in its payload
 * string. Calls that wait for a reply are tried both with nobody answering and with a small
 * responder on a second bus.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>

#include <rapidjson/document.h>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/messages/analytics.h"
#include "testsupport/log_capture.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

using namespace Kavex::Analytics::Desktop;

namespace {

// The payload with its two varying values replaced by placeholders.
std::string masked(std::string payload) {
    // Only the timestamp needs masking here: the caller passes the session id itself, so that
    // value is fixed and can be compared as it stands.
    payload = std::regex_replace(payload, std::regex("\"event_action_ts\":\"[^\"]*\""), "\"event_action_ts\":\"TS\"");
    return payload;
}

// Text that does not parse leaves a null document. Indexing a null document by name trips a
// RapidJSON assertion, so check IsObject() first wherever the message may be malformed.
rapidjson::Document parseMessage(const std::string& bytes) {
    rapidjson::Document msg;
    msg.Parse(bytes.c_str());
    return msg;
}

// The payload member is a string that itself contains JSON, as in {"payload":"{\"event\":{}}"}, so
// it needs a second parse. A missing or non-string payload gives a null document, which the tests
// catch with IsObject() before they index it.
rapidjson::Document parsePayload(const std::string& messageText) {
    rapidjson::Document msg;
    msg.Parse(messageText.c_str());
    rapidjson::Document payload;
    if (msg.IsObject() && msg.HasMember("payload") && msg["payload"].IsString())
        payload.Parse(msg["payload"].GetString());
    return payload;
}

}  // namespace

// Category, type and session id keep their case, while parameter names and text values are
// lowered: "Error_Text" with "Error In Upload" becomes "error_text":"error in upload". Parameters
// follow the four fixed fields in the order they were added.
TEST(AnalyticsEvent, PayloadKeepsOrderLowerCasesParametersAndConvertsKinds) {
    AnalyticsEventParameters p;
    addTextEventParameter(p, "Error_Text", "Error In Upload");
    // A boolean is recognised whatever its case, so "TRUE" gives true, and another word such as
    // "yes" gives false rather than an error.
    addEventParameter(p, "flag_upper", "TRUE", kAnalyticsBool);
    addEventParameter(p, "flag_other", "yes", kAnalyticsBool);
    addIntEventParameter(p, "count", -42);
    addEventParameter(p, "not_a_number", "abc", kAnalyticsInteger);
    // The largest 64-bit value is written as a floating-point number, so its last digits are
    // rounded: 18446744073709551615 comes out as 18446744073709553000.0.
    addUInt64EventParameter(p, "big", UINT64_MAX);
    addEventParameter(p, "ratio", "0.5", kAnalyticsReal);
    // 9 is a kind the builder does not write, so the parameter is left out of the payload and the
    // ones around it are unaffected.
    addEventParameter(p, "skipped", "x", 9);
    const std::string payload =
        AnalyticsMsgBusProxy::buildEventPayload("Cloud_Services", "Sign_In", "ABC-def", &p);
    EXPECT_EQ(
        "{\"event\":{\"event_category\":\"Cloud_Services\",\"event_type\":\"Sign_In\",\"event_action_ts\":\"TS\","
        "\"session_id\":\"ABC-def\",\"error_text\":\"error in upload\",\"flag_upper\":true,\"flag_other\":false,"
        "\"count\":-42,\"not_a_number\":0,\"big\":18446744073709553000.0,\"ratio\":0.5}}",
        masked(payload));
}

TEST(AnalyticsEvent, TimestampHas27CharactersFromOneReading) {
    using namespace std::chrono;
    // The last case guards against rounding: 999999 microseconds must stay .999999 and not carry
    // into second 08. The length is 19 characters of date and time, a dot, six digits and Z, 27 in
    // all.
    struct Case {
        int64_t micros;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000000Z"},
        {1457067967123456, "2016-03-04T05:06:07.123456Z"},
        {1457067967999999, "2016-03-04T05:06:07.999999Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, makeEventTimestamp(system_clock::time_point(microseconds(c.micros))));
    EXPECT_TRUE(std::regex_match(makeEventTimestamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
}

TEST(AnalyticsEvent, LongTextsStayWholeAndWellFormed) {
    AnalyticsEventParameters p;
    const std::string longText(3000, 'q');
    // The quote and backslash at the end must be escaped in the JSON. Placed after 3000
    // characters, they would also be lost if the text were cut at a fixed size.
    addTextEventParameter(p, "note", longText + "\"\\");
    rapidjson::Document d;
    d.Parse(AnalyticsMsgBusProxy::buildEventPayload("c", "t", "s", &p).c_str());
    ASSERT_TRUE(d.IsObject());
    EXPECT_EQ(longText + "\"\\", d["event"]["note"].GetString());
}

// Members are destroyed in reverse order, so the broker outlives the bus, and the owner outlives
// the proxy that was given its address.
class AnalyticsBus : public ::testing::Test {
protected:
    struct Owner : AnalyticsServiceCallbackInterface {
        std::atomic<int> calls{0};
        void analyticsStatusReceived() override { ++calls; }
    };
    void SetUp() override {
        ASSERT_TRUE(broker.running());
        bus = std::make_unique<KXMsgBus>("analyticsowner", "127.0.0.1", broker.port());
        proxy = std::make_unique<AnalyticsMsgBusProxy>(bus.get(), "identityanalytics", &owner);
        // Keeps calls that wait for a reply short in tests where nobody answers.
        proxy->setRequestWaitMs(200);
        ASSERT_EQ(0, bus->connect());
    }
    void TearDown() override {
        // The proxy was given a raw pointer to the bus, so it goes first, while the bus is still
        // connected.
        proxy.reset();
        // The bus is null if SetUp stopped at the broker assertion, because GoogleTest still runs
        // TearDown after that.
        if (bus)
            bus->disconnect();
    }
    kztest::MosquittoBroker broker;
    Owner owner;
    std::unique_ptr<KXMsgBus> bus;
    std::unique_ptr<AnalyticsMsgBusProxy> proxy;
};

TEST_F(AnalyticsBus, EventsPrivacyAndQuitGoOutOnTheirTopics) {
    kztest::MqttObserver obs(broker.port(), {"kavex/analytics/#"});
    ASSERT_TRUE(obs.ok());
    proxy->reportAnalyticEvent("cloud_services", "sign_in_verification_prompt", nullptr);
    proxy->reportAnalyticEvent("cloud_services", "sign_in_verification_prompt", nullptr);
    proxy->reportPrivacyOpt(true);
    proxy->sendQuit();
    auto all = obs.waitFor([](const auto& m) { return m.size() >= 4; });
    ASSERT_GE(all.size(), 4u);

    std::vector<std::string> sessions;
    for (const auto& m : all) {
        if (m.topic != "kavex/analytics/command/event")
            continue;
        EXPECT_EQ(2, m.qos);
        EXPECT_FALSE(m.retain);
        EXPECT_STREQ("identityanalytics", parseMessage(m.bytes.c_str())["sender"].GetString());
        rapidjson::Document payload = parsePayload(m.bytes.c_str());
        ASSERT_TRUE(payload.IsObject());
        const auto& ev = payload["event"];
        // With null parameters an event holds just the four fixed fields, and the loop below also
        // pins their order.
        ASSERT_EQ(4u, ev.MemberCount());
        const char* order[] = {"event_category", "event_type", "event_action_ts", "session_id"};
        int i = 0;
        for (auto it = ev.MemberBegin(); it != ev.MemberEnd(); ++it, ++i) {
            EXPECT_STREQ(order[i], it->name.GetString());
            EXPECT_TRUE(it->value.IsString());
        }
        EXPECT_EQ(27u, std::string(ev["event_action_ts"].GetString()).size());
        sessions.push_back(ev["session_id"].GetString());
    }
    ASSERT_EQ(2u, sessions.size());
    // No session id is passed to these calls, so each event must get a fresh one.
    EXPECT_NE(sessions[0], sessions[1]);
    EXPECT_TRUE(
        std::regex_match(sessions[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));

    kztest::ObservedMessage privacy, quit;
    ASSERT_TRUE(obs.waitForTopic("kavex/analytics/status/privacyOpt", &privacy));
    EXPECT_TRUE(parseMessage(privacy.bytes.c_str())["privacy"].GetBool());
    ASSERT_TRUE(obs.waitForTopic("kavex/analytics/command/quit", &quit));
    // rfind with position 0 can match only at the start, so a result of 0 means the topic begins
    // with "kavex/".
    EXPECT_EQ(0u, std::string(parseMessage(quit.bytes.c_str())["replyTopic"].GetString()).rfind("kavex/", 0));
}

TEST_F(AnalyticsBus, AnOwnersTimestampSourceDatesItsEvents) {
    kztest::MqttObserver obs(broker.port(), {"kavex/analytics/command/event"});
    ASSERT_TRUE(obs.ok());
    // The text the source returns must reach the event unchanged.
    proxy->setTimestampSource([] { return std::string("2001-02-03T04:05:06.000007Z"); });
    proxy->reportAnalyticEvent("cloud_services", "sign_in_verification_prompt", nullptr);
    kztest::ObservedMessage event;
    ASSERT_TRUE(obs.waitForTopic("kavex/analytics/command/event", &event));
    EXPECT_STREQ("2001-02-03T04:05:06.000007Z", parsePayload(event.bytes.c_str())["event"]["event_action_ts"].GetString());
}

// Statuses are traced in the log at its lowest level; standard output stays clean.
TEST_F(AnalyticsBus, OwnerIsToldOnlyOfStatusesWithAnIdentity) {
    LogCapture log;
    testing::internal::CaptureStdout();
    kztest::MqttObserver obs(broker.port(), {});
    ASSERT_TRUE(obs.ok());
    auto status = [](const std::string& uuid) {
        return "{\"msgGUID\":\"Analytics::Status\",\"uuid_text\":\"" + uuid + "\"}";
    };
    obs.publish("kavex/analytics/other", status("x"));
    obs.publish(AnalyticsMsgBusProxy::kStatusTopic, "not json");
    obs.publish(AnalyticsMsgBusProxy::kStatusTopic, "{\"msgGUID\":\"Other\",\"uuid_text\":\"y\"}");
    obs.publish(AnalyticsMsgBusProxy::kStatusTopic, status("abc"));
    // The unparsable message and the one with another msgGUID went out earlier on the same topic,
    // so a count of one here means that neither reached the owner.
    ASSERT_TRUE(kztest::eventually([&] { return owner.calls == 1; }));
    obs.publish(AnalyticsMsgBusProxy::kStatusTopic, status(""));
    obs.publish(AnalyticsMsgBusProxy::kStatusTopic, status("def"));
    // "def" follows the empty identity, so once it is stored the empty one has already been
    // handled. The total of two is then "abc" and "def".
    ASSERT_TRUE(kztest::eventually([&] { return proxy->analyticsUuidText() == "def"; }));
    EXPECT_EQ(2, owner.calls);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, out.find("ANALYTICS_MSGBUS_PROXY")) << out;
    EXPECT_TRUE(log.contains("[NOISE]: ANALYTICS_MSGBUS_PROXY deserialize failed"));
    EXPECT_TRUE(log.contains("[NOISE]: ANALYTICS_MSGBUS_PROXY try to deserialize the message {\"msgGUID\":\"Analytics::Status\",\"uuid_text\":\"def\"}"));
}

namespace {

// Stands in for the analytics service: answers every event that asks for a reply.
class AnsweringService : public KXMsgBusClient {
public:
    explicit AnsweringService(KXMsgBus* bus) : KXMsgBusClient(bus, "analytics") {}
    // Detaches while the overrides of this class are still in place, before the base part is
    // destroyed.
    ~AnsweringService() override { detach(); }
    void onConnect(int) override { subscribe("kavex/analytics/command/event", 2); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) override {
        KXMessageBus::ZMR::KXMsgAnalyticsEvent event;
        // Plain events carry no reply topic and are passed over, so they do not add to the count.
        if (!message || !event.deserialize(message->getPayload()) || event.getReplyTopic().empty())
            return;
        KXMessageBus::ZMR::KXMsgAnalyticsResponse answer;
        // Counted before the reply goes out: the waiting row may return as soon as it arrives.
        ++answered;
        // A reply that could not be sent is taken back out of the count.
        if (reply(&event, &answer) != 0) --answered;
    }
    std::atomic<int> answered{0};
};

// Each call has its own session id, by which a test can tell the resulting messages apart.
void sendTheWaitedRows(AnalyticsInterface& a, const std::string& summaryType) {
    a.reportApplicationFinish("s-finish");
    a.reportFirmwareUpdateCancelFinish("s-cancel", "cam");
    a.reportLibrarySummary("s-summary", summaryType, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                           20, 21, 22, 23, 24);
}

// Returns an empty string for a plain event, and also for text that is not a JSON object.
std::string replyTopicOf(const std::string& bytes) {
    rapidjson::Document msg = parseMessage(bytes);
    return msg.IsObject() && msg.HasMember("replyTopic") && msg["replyTopic"].IsString()
               ? msg["replyTopic"].GetString()
               : std::string();
}

}  // namespace

// Without a responder each waited row goes out as a request and returns after
// the wait; "media_library_start" is a plain event.
TEST_F(AnalyticsBus, WaitedRowsGoOutAsRequestsAndEndAfterTheWait) {
    kztest::MqttObserver obs(broker.port(), {"kavex/analytics/command/event"});
    ASSERT_TRUE(obs.ok());
    sendTheWaitedRows(*proxy, "media_library_finish");
    proxy->reportLibrarySummary("s-start", "media_library_start", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0);
    auto all = obs.waitFor([](const auto& m) { return m.size() >= 4; });
    ASSERT_EQ(4u, all.size());
    std::map<std::string, std::string> replyTopics;
    for (const auto& m : all) {
        rapidjson::Document payload = parsePayload(m.bytes.c_str());
        ASSERT_TRUE(payload.IsObject());
        // Keyed by session id so that the checks do not depend on arrival order.
        replyTopics[payload["event"]["session_id"].GetString()] = replyTopicOf(m.bytes.c_str());
    }
    for (const char* session : {"s-finish", "s-cancel", "s-summary"})
        EXPECT_EQ(0u, replyTopics[session].rfind("kavex/identityanalytics/response/", 0)) << session;
    EXPECT_EQ("", replyTopics["s-start"]);
}

// With the service answering, each waited row returns on its reply: the wait is
// far longer than the test may run.
TEST_F(AnalyticsBus, WaitedRowsReturnOnTheReply) {
    // Declared before the service that points to it, so it is destroyed after it. The service must
    // also exist before connect(), because it subscribes in onConnect.
    KXMsgBus serviceBus("analytics", "127.0.0.1", broker.port());
    AnsweringService service(&serviceBus);
    ASSERT_EQ(0, serviceBus.connect());
    proxy->setRequestWaitMs(10 * 60 * 1000);
    sendTheWaitedRows(*proxy, "media_library_finish");
    EXPECT_EQ(3, service.answered.load());
    serviceBus.disconnect();
}

TEST_F(AnalyticsBus, CameraBlobsTravelAsBase64) {
    kztest::MqttObserver obs(broker.port(), {"kavex/analytics/command/camera"});
    ASSERT_TRUE(obs.ok());
    const uint8_t bytes[] = {0x01, 0x02, 0xff};
    proxy->reportCameraAnalytics("SN-EMPTY", bytes, 0);
    proxy->reportCameraAnalytics("SN-THREE", bytes, 3);
    auto all = obs.waitFor([](const auto& m) { return m.size() >= 2; });
    ASSERT_EQ(2u, all.size());
    std::map<std::string, std::string> payloads;
    for (const auto& m : all) {
        EXPECT_EQ(2, m.qos);
        EXPECT_FALSE(m.retain);
        // Here the payload is the Base64 text itself, not nested JSON, so one parse is enough.
        rapidjson::Document msg = parseMessage(m.bytes.c_str());
        ASSERT_TRUE(msg.IsObject() && msg["payload"].IsString()) << m.bytes;
        payloads[msg["camera_serial_number"].GetString()] = msg["payload"].GetString();
    }
    // A blob of length zero is still sent, with an empty payload string.
    EXPECT_EQ("", payloads["SN-EMPTY"]);
    // The bytes 01 02 ff split into the six-bit groups 0, 16, 11 and 63, which are A, Q, L and /.
    // Three bytes fill four characters exactly, so there is no padding.
    EXPECT_EQ("AQL/", payloads["SN-THREE"]);
}
