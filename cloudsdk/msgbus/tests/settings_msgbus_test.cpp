// The bus-backed settings object on a real broker: a refused token is renewed
// by asking the identity service over the bus, and every authentication
// status it publishes is followed.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "cloud_test_util.h"
#include "cloudsdk/msgbus/identity_proxy_refresh.h"
#include "cloudsdk/kxsdk_morvane_settings.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

using cloudtest::jsonAnswer;
using cloudtest::tokens;
using KXMessageBus::Authentication::KXMsgAuthenticationResp;

const char* const kRefreshTopic = "kavex/identity/command/refreshToken";
const char* const kStatusTopic = "kavex/identity/status/authentication";

struct StatusValues {
    std::string serverUrl, userAgent = "UA-bus", accessToken, refreshToken, userId = "user-1";
    bool loggedIn = true;
    int code = 0;
    std::string rawClientSecret;  // sent as it is, not protected
};

StatusValues values(std::string url, std::string userAgent, std::string access, std::string refresh,
                    bool loggedIn = true, std::string rawClientSecret = "") {
    StatusValues v;
    v.serverUrl = std::move(url);
    v.userAgent = std::move(userAgent);
    v.accessToken = std::move(access);
    v.refreshToken = std::move(refresh);
    v.loggedIn = loggedIn;
    v.rawClientSecret = std::move(rawClientSecret);
    if (!loggedIn)
        v.userId.clear();
    return v;
}

// The status as the identity service sends it: protected fields enciphered.
std::string statusText(const StatusValues& v) {
    KXMsgAuthenticationResp s;
    s.setServerUrl(v.serverUrl);
    s.setUserAgent(v.userAgent);
    s.setClientId("cid");
    s.setAccessToken(v.accessToken);
    s.setRefreshToken(v.refreshToken);
    s.setKavexUserid(v.userId);
    s.setLoggedIn(v.loggedIn);
    s.setLastAction(3);
    KXMessageBus::KXMsgReturnCode rc;
    rc.setCode(v.code);
    s.setReturnCode(rc);
    EXPECT_TRUE(KXMessageBus::Authentication::protectFields(s));
    if (!v.rawClientSecret.empty())
        s.setClientSecret(v.rawClientSecret);
    return s.serialize();
}

class SettingsBus : public cloudtest::CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kztest::BrokerOptions options;
        options.logSubscriptions = true;
        broker = std::make_unique<kztest::MosquittoBroker>(options);
        ASSERT_TRUE(broker->running());
        bus = std::make_unique<KXMsgBus>("kz-sync", "127.0.0.1", broker->port());
    }
    void TearDown() override {
        if (bus)
            bus->disconnect();
        object.reset();
        bus.reset();
        broker.reset();
        CloudTest::TearDown();
    }
    // The object is built before the connection comes up, as the sync service does.
    void start(int waitMs = KXSDKMorvane::SettingsMsgBus::kDefaultRefreshWaitMs) {
        object = std::make_unique<KXSDKMorvane::SettingsMsgBus>(bus.get(), waitMs);
        ASSERT_EQ(0, bus->connect());
        ASSERT_TRUE(kztest::eventually([&] {
            for (const auto& s : broker->subscriptions("kz-sync"))
                if (s.filter == kStatusTopic)
                    return true;
            return false;
        }));
        object->setBaseUrl(fake->url());
        object->setUserAgent("UA");
        object->setClientCredentials("cid", "csecret");
        object->setOAuth2Tokens("old", "r-old");
    }
    // Answers the first refresh request with the given status.
    std::thread responder(kztest::MqttObserver& identity, const StatusValues& answer) {
        return std::thread([&identity, answer] {
            if (identity.waitForTopic(kRefreshTopic, nullptr, 10000))
                identity.publish(kStatusTopic, statusText(answer));
        });
    }
    int getMedia() {
        cloudtest::Body body;
        int status = 0;
        return kxsdk_http_get(object->handle(), url("/media").c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1);
    }

    std::unique_ptr<kztest::MosquittoBroker> broker;
    std::unique_ptr<KXMsgBus> bus;
    std::unique_ptr<KXSDKMorvane::SettingsMsgBus> object;
};

TEST_F(SettingsBus, ARefusedTokenIsRenewedOverTheBusAndTheRetryCarriesTheNewBearer) {
    fake->routeWhen("Authorization", "Bearer new", "GET", "/media", {jsonAnswer(R"({"items":[]})")});
    fake->route("GET", "/media", jsonAnswer("{}", 401));
    start();
    // An outside subscriber sees the request as every program would.
    auto watched = std::async(std::launch::async, [&] {
        return kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker->port()), "-i",
                                   "kz-watch", "-t", kRefreshTopic, "-C", "1", "-W", "20", "-v"});
    });
    ASSERT_TRUE(kztest::eventually([&] { return !broker->subscriptions("kz-watch").empty(); }));
    kztest::MqttObserver identity(broker->port(), {kRefreshTopic});
    ASSERT_TRUE(identity.ok());
    StatusValues answer;
    answer.serverUrl = fake->url();
    answer.accessToken = "new";
    answer.refreshToken = "r-new";
    std::thread reply = responder(identity, answer);

    EXPECT_EQ(0, getMedia());
    reply.join();
    const auto sent = requestsFor("GET", "/media");
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("Bearer old", sent[0].header("Authorization"));
    EXPECT_EQ("Bearer new", sent[1].header("Authorization"));
    EXPECT_EQ(std::make_pair(std::string("new"), std::string("r-new")), tokens(object->handle()));
    EXPECT_EQ("user-1", object->getUserId());

    const kztest::CommandResult seen = watched.get();
    EXPECT_EQ(0, seen.exitCode) << seen.output;
    EXPECT_EQ(0u, seen.output.find(std::string(kRefreshTopic) + " ")) << seen.output;
    KXMessageBus::Authentication::KXMsgTokenRefresh request;
    ASSERT_TRUE(request.deserialize(seen.output.substr(std::string(kRefreshTopic).size() + 1))) << seen.output;
    EXPECT_EQ("r-old", request.getRefreshToken());
    EXPECT_EQ("IdentityProxy", request.getId());
}

TEST_F(SettingsBus, NoAnswerOrAFailedAnswerGivesMinusOneAndAppliesNothing) {
    start(300);
    kztest::MqttObserver identity(broker->port(), {kRefreshTopic});
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(-1, object->requestTokenRefresh());
    EXPECT_EQ(1u, identity.waitFor([](const auto& m) { return !m.empty(); }).size());

    object = nullptr;
    bus->disconnect();
    bus = std::make_unique<KXMsgBus>("kz-sync", "127.0.0.1", broker->port());
    start();
    identity.clear();
    StatusValues failed;
    failed.serverUrl = fake->url();
    failed.accessToken = "refused-new";
    failed.refreshToken = "refused-r";
    failed.code = -17;
    std::thread reply = responder(identity, failed);
    EXPECT_EQ(-1, object->requestTokenRefresh());
    reply.join();
    EXPECT_EQ(std::make_pair(std::string("old"), std::string("r-old")), tokens(object->handle()));
    EXPECT_EQ("UA", object->getUserAgent());

    // A refusal with no renewal: the transport repeats once with what it has.
    fake->route("GET", "/media", jsonAnswer("{}", 401));
    identity.clear();
    reply = responder(identity, failed);
    EXPECT_EQ(-17, getMedia());
    reply.join();
    EXPECT_EQ(2u, requestsFor("GET", "/media").size());
}

TEST_F(SettingsBus, StatusesAreFollowedWhileNobodyWaits) {
    start();
    kztest::MqttObserver identity(broker->port(), {});
    ASSERT_TRUE(identity.ok());
    const std::string fakeUrl = fake->url();
    struct Row {
        const char* name;
        StatusValues status;
        const char* marker;  // the user agent once applied; NULL for a status that is ignored
        std::pair<std::string, std::string> handleTokens;
    } rows[] = {
        {"signed in", values(fakeUrl, "UA-1", "t1", "r1"), "UA-1", {"t1", "r1"}},
        {"a plain http address is not taken", values("http://127.0.0.1:9", "UA-2", "t2", "r2"), "UA-2", {"t2", "r2"}},
        {"a field that does not decipher", values(fakeUrl, "UA-3", "t3", "r3", true, "not protected"), nullptr,
         {"t2", "r2"}},
        {"empty tokens keep the handle's", values(fakeUrl, "UA-4", "", ""), "UA-4", {"t2", "r2"}},
        {"signed out", values(fakeUrl, "UA-5", "", "", false), "UA-5", {"", ""}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(identity.publish(kStatusTopic, statusText(row.status))) << row.name;
        if (!row.marker) {
            // Ignored: seen by the proxy, nothing applied.
            ASSERT_TRUE(kztest::eventually([&] {
                return object->refreshProxy()->lastStatus().getLastAction() == 3 &&
                       !object->refreshProxy()->lastStatus().getClientSecret().empty();
            })) << row.name;
            continue;
        }
        ASSERT_TRUE(kztest::eventually([&] { return object->getUserAgent() == row.marker; })) << row.name;
        EXPECT_EQ(row.handleTokens, tokens(object->handle())) << row.name;
        EXPECT_EQ(fakeUrl, object->getBaseUrl()) << row.name;
    }
    EXPECT_EQ("", object->getAccessToken());
    EXPECT_EQ("", object->getUserId());
}

// A program that set its own agent keeps it: statuses that carry the identity
// service's agent change the tokens, never the agent its requests go out with.
TEST_F(SettingsBus, AnOwnUserAgentOutlivesEveryStatus) {
    start();
    object->setOwnUserAgent("SyncService-UA");
    kztest::MqttObserver identity(broker->port(), {});
    ASSERT_TRUE(identity.ok());
    ASSERT_TRUE(identity.publish(kStatusTopic, statusText(values(fake->url(), "IdentityLib", "t1", "r1"))));
    ASSERT_TRUE(kztest::eventually([&] { return tokens(object->handle()).first == "t1"; }));
    EXPECT_EQ("SyncService-UA", object->getUserAgent());
    EXPECT_TRUE(object->applyAuthentication([&] {
        KXMsgAuthenticationResp status;
        EXPECT_TRUE(status.deserialize(statusText(values(fake->url(), "IdentityLib", "t2", "r2"))));
        return status;
    }()));
    fake->route("GET", "/media", jsonAnswer(R"({"items":[]})"));
    EXPECT_EQ(0, getMedia());
    const auto sent = requestsFor("GET", "/media");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("SyncService-UA", sent[0].header("User-Agent"));
    EXPECT_EQ("Bearer t2", sent[0].header("Authorization"));
}

}  // namespace
