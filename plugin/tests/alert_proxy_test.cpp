#include <gtest/gtest.h>

#include <sys/wait.h>

#include <regex>
#include <set>

#include <rapidjson/document.h>

#include "plugin/qt_alert_proxy.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"
#include "wait.h"

namespace {

const char* kAlertGuid(const std::string& bytes) {
    static thread_local std::string guid;
    rapidjson::Document d;
    d.Parse(bytes.c_str());
    guid = d.IsObject() && d.HasMember("msgGUID") ? d["msgGUID"].GetString() : "";
    return guid.c_str();
}

struct PageLog {
    std::mutex m;
    std::vector<std::string> seen;
    void watch(QtAlertServiceMsgBusProxy* p) {
        QObject::connect(p, QOverload<QString>::of(&QtAlertServiceMsgBusProxy::DisplayAlert), [this](QString s) {
            std::lock_guard<std::mutex> lock(m);
            seen.push_back("display " + s.toStdString());
        });
        QObject::connect(p, &QtAlertServiceMsgBusProxy::UpdatedAlertList, [this](QString s) {
            std::lock_guard<std::mutex> lock(m);
            seen.push_back("list " + s.toStdString());
        });
        QObject::connect(p, QOverload<QString>::of(&QtAlertServiceMsgBusProxy::AlertDeleted), [this](QString id) {
            std::lock_guard<std::mutex> lock(m);
            seen.push_back("deleted " + id.toStdString());
        });
        QObject::connect(p, &QtAlertServiceMsgBusProxy::DeleteAllAlertsInUI, [this] {
            std::lock_guard<std::mutex> lock(m);
            seen.push_back("clear");
        });
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(m);
        return seen.size();
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m);
        auto out = seen;
        seen.clear();
        return out;
    }
};

std::string listPayload(const std::string& alertsJson) {
    return "{\"msgGUID\":\"AlertService::KXMsgAlertListInfo\",\"alerts\":[" + alertsJson + "]}";
}

std::string alertJson(const std::string& id, const std::string& replyTopic) {
    return "{\"id\":\"" + id +
           "\",\"alert_id\":\"update_ready\",\"alert_style\":1,\"generated\":5,\"response_required\":true,"
           "\"resolved\":false,\"cta\":[{\"message\":\"Install\",\"reply_topic\":\"" + replyTopic +
           "\",\"default\":true,\"context\":\"install\"}]}";
}

class AlertBus : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        h = std::make_unique<plugintest::BusHandle>(broker.port(), "catalog");
        twin = std::make_unique<QtAlertServiceMsgBusProxy>(nullptr, h->bus.get());
        page.watch(twin.get());
        ASSERT_EQ(0, h->bus->connect());
        obs = std::make_unique<kztest::MqttObserver>(broker.port(), std::vector<std::string>{"kavex/#"});
        ASSERT_TRUE(obs->ok());
    }
    void TearDown() override {
        twin.reset();
        h.reset();
    }
    kztest::MosquittoBroker broker;
    std::unique_ptr<plugintest::BusHandle> h;
    std::unique_ptr<QtAlertServiceMsgBusProxy> twin;
    std::unique_ptr<kztest::MqttObserver> obs;
    PageLog page;
};

}  // namespace

TEST_F(AlertBus, PageIsAnnouncedRetainedWithItsClientId) {
    kztest::ObservedMessage m;
    ASSERT_TRUE(obs->waitForTopic(AlertServiceMsgBusProxy::kUiReadyTopic, &m));
    EXPECT_EQ(std::string("catalog\0", 8), m.bytes);
    EXPECT_TRUE(m.retain);
}

TEST_F(AlertBus, NewAlertIdsAreRandomForStartStylesAndKeptForProgressSteps) {
    QtAlertServiceMsgBusProxy other(nullptr, h->bus.get());
    const std::string style2 = "{\"alert_id\":\"x\",\"alert_style\":2}";
    const uint64_t a = twin->NewAlert(QString::fromStdString(style2)).toULongLong();
    const uint64_t b = other.NewAlert(QString::fromStdString(style2)).toULongLong();
    const uint64_t c = twin->NewAlert(QString::fromStdString(style2)).toULongLong();
    EXPECT_NE(0u, a);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_LT(a, 1ull << 63);
    EXPECT_EQ("222", twin->NewAlert("{\"id\":\"222\",\"alert_style\":4}").toStdString());
    // Text that is no JSON still raises an alert with a default record.
    EXPECT_EQ("0", twin->NewAlert("not json").toStdString());
    auto msgs = obs->waitFor([](const auto& all) {
        int n = 0;
        for (const auto& m : all)
            n += m.topic == "kavex/alert/command/alertrequest";
        return n >= 5;
    });
    rapidjson::Document d;
    for (const auto& m : msgs)
        if (m.topic == "kavex/alert/command/alertrequest") {
            d.Parse(m.bytes.c_str());
            ASSERT_STREQ("AlertService::KXMsgAlertNewRequest", d["msgGUID"].GetString());
            EXPECT_STREQ(std::to_string(a).c_str(), d["alert"]["id"].GetString());
            EXPECT_GT(d["alert"]["generated"].GetInt64(), 1600000000);
            break;
        }
}

// Child role: raises one alert and writes its id to the file it is given.
KZTEST_CHILD_ROLE(AlertRaiseOne) {
    const char* out = getenv("KZ_ALERT_CHILD_OUT");
    QtAlertServiceMsgBusProxy twin(nullptr, nullptr);
    return out && kztest::writeFile(out, twin.NewAlert("{\"alert_style\":1}").toStdString()) ? 0 : 1;
}

TEST(AlertRuns, IdsDifferBetweenRuns) {
    kztest::TempDir dir;
    std::vector<std::string> ids;
    for (int run = 0; run < 2; ++run) {
        const std::string out = dir.file("id" + std::to_string(run));
        const int pid = kztest::spawnChildRole("AlertRaiseOne", {"KZ_ALERT_CHILD_OUT=" + out});
        ASSERT_GT(pid, 0);
        const int status = kztest::waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ids.push_back(kztest::readFile(out));
        EXPECT_FALSE(ids.back().empty());
        EXPECT_NE("0", ids.back());
    }
    EXPECT_NE(ids[0], ids[1]);
}

// What an import alert opens (the storyteller) gets a fresh session id, a version-4 UUID, from the page object.
TEST(AlertUuid, EachCallGivesAFreshVersionFourId) {
    QtAlertServiceMsgBusProxy page(nullptr, nullptr);
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        rapidjson::Document d;
        const std::string text = page.getUuid().toStdString();
        d.Parse(text.c_str());
        ASSERT_TRUE(d.IsObject() && d.HasMember("uuid") && d["uuid"].IsString()) << text;
        const std::string id = d["uuid"].GetString();
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(AlertBus, CallToActionAnswersOnlyOnTheRecordedReplyTopic) {
    const std::string allowed = "kavex/update/command/alertAnswer";
    obs->publish(AlertServiceMsgBusProxy::kResponseTopic,
                 listPayload(alertJson("42", allowed) + "," + alertJson("43", "kavex/update/command/quit") + "," +
                             alertJson("44", "kavex/#") + "," + alertJson("45", "elsewhere/update/command/x")));
    ASSERT_TRUE(proxytest::eventually([&] { return page.size() == 1; }));
    auto cta = [](const std::string& topic) {
        return QString::fromStdString("{\"message\":\"Install\",\"reply_topic\":\"" + topic +
                                      "\",\"context\":\"install\"}");
    };
    struct Row {
        const char* alertId;
        std::string topic;
        int result;
    } rows[] = {
        {"42", "kavex/update/command/other", -1},  // not the one recorded for 42
        {"99", allowed, -1},                      // an alert the service never listed
        {"43", "kavex/update/command/quit", -1},
        {"44", "kavex/#", -1},
        {"45", "elsewhere/update/command/x", -1},
        {"42", allowed, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.result, twin->AlertResponse(QString("{\"id\":\"%1\"}").arg(r.alertId), cta(r.topic)))
            << r.alertId << " " << r.topic;
    EXPECT_EQ(-1, twin->AlertResponse("[1]", cta(allowed)));
    kztest::ObservedMessage m;
    ASSERT_TRUE(obs->waitForTopic(allowed, &m));
    rapidjson::Document d;
    d.Parse(m.bytes.c_str());
    EXPECT_STREQ("AlertService::KXMsgAlertCTAWithAlertId", d["msgGUID"].GetString());
    EXPECT_EQ(1, d["priority"].GetInt()) << "the raiser handles the answer before its queue";
    EXPECT_EQ(42, d["alertUUId"].GetInt64());
    EXPECT_STREQ("install", d["context"].GetString());
    for (const auto& seen : obs->messages())
        EXPECT_TRUE(seen.topic == allowed || seen.topic.rfind("kavex/alert/", 0) == 0 ||
                    seen.topic.find("/status/presence") != std::string::npos)
            << seen.topic;
}

TEST_F(AlertBus, ServiceMessagesReachThePageAndDeletionsAreNotEchoed) {
    obs->publish(AlertServiceMsgBusProxy::kResponseTopic, listPayload(""));
    obs->publish(AlertServiceMsgBusProxy::kResponseTopic,
                 "{\"msgGUID\":\"AlertService::KXMsgAlertNewDisplay\",\"alert\":" + alertJson("7", "kavex/a/command/b") + "}");
    obs->publish(AlertServiceMsgBusProxy::kResponseTopic,
                 "{\"msgGUID\":\"AlertService::KXMsgAlertDelete\",\"alert\":{\"id\":\"18446744073709551615\"}}");
    obs->publish(AlertServiceMsgBusProxy::kResponseTopic, "{\"msgGUID\":\"AlertService::KXMsgAlertDeleteAll\"}");
    obs->publish(AlertServiceMsgBusProxy::kResponseTopic, "{\"msgGUID\":\"Something::Else\"}");
    ASSERT_TRUE(proxytest::eventually([&] { return page.size() >= 4; }));
    auto seen = page.take();
    ASSERT_EQ(4u, seen.size());
    rapidjson::Document d;
    d.Parse(seen[0].substr(5).c_str());
    ASSERT_TRUE(d.IsObject()) << seen[0];
    EXPECT_TRUE(d["alerts"].IsArray());
    EXPECT_EQ(0u, d["alerts"].Size());
    EXPECT_NE(std::string::npos, seen[0].find('\n'));  // indented, as pages expect for alerts
    d.Parse(seen[1].substr(8).c_str());
    ASSERT_TRUE(d.IsObject()) << seen[1];
    EXPECT_STREQ("7", d["alert"]["id"].GetString());
    EXPECT_EQ("deleted 18446744073709551615", seen[2]);
    EXPECT_EQ("clear", seen[3]);
    // A list request goes out the way an echo would have: once it is seen, an echo would have been too.
    twin->AskForAlertList();
    auto msgs = obs->waitFor([](const auto& all) {
        for (const auto& m : all)
            if (m.topic == "kavex/alert/command/alertrequest") return true;
        return false;
    });
    std::vector<std::string> requests;
    for (const auto& m : msgs)
        if (m.topic == "kavex/alert/command/alertrequest") requests.push_back(kAlertGuid(m.bytes));
    EXPECT_EQ(std::vector<std::string>{"AlertService::KXMsgAlertListRequest"}, requests);
}

TEST_F(AlertBus, DeleteSlotsSendTheirRequestsInOrder) {
    twin->DeleteAlert("not-a-number");
    twin->DeleteAlert("77");
    twin->DeleteAllAlerts();
    auto msgs = obs->waitFor([](const auto& all) {
        int n = 0;
        for (const auto& m : all)
            n += m.topic == "kavex/alert/command/alertrequest";
        return n >= 3;
    });
    std::vector<std::string> guids;
    for (const auto& m : msgs)
        if (m.topic == "kavex/alert/command/alertrequest")
            guids.push_back(kAlertGuid(m.bytes));
    EXPECT_EQ((std::vector<std::string>{"AlertService::KXMsgAlertDelete", "AlertService::KXMsgAlertDeleteAll",
                                        "AlertService::KXMsgAlertListRequest"}),
              guids);
    EXPECT_EQ(std::vector<std::string>{"clear"}, page.take());
    for (const auto& m : msgs)
        if (std::string(kAlertGuid(m.bytes)) == "AlertService::KXMsgAlertDelete") {
            rapidjson::Document d;
            d.Parse(m.bytes.c_str());
            EXPECT_STREQ("77", d["alert"]["id"].GetString());
        }
}
