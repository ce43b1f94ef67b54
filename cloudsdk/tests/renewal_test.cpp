// Token renewal through the refresh-token flow and device authentication, on
// the loopback HTTPS fake.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_device_manager.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "testsupport/failing_allocations.h"
#include "testsupport/testsupport.h"

namespace {

using cloudtest::Body;
using cloudtest::tokens;
using kztest::HttpsFakeAnswer;

const char* kTokenPath = "/v1/oauth2/token";
const char* kDevicePath = "/devices/pc%201%2Fa/user";

HttpsFakeAnswer json(const std::string& body, int status = 200) {
    return HttpsFakeAnswer(status, body, {{"Content-Type", "application/json"}});
}

// What the token-changed callback was told, call by call.
struct Changes {
    struct Change {
        std::optional<std::string> access, refresh;
        int32_t expiry;
    };
    std::vector<Change> calls;
    static int record(void* user, const char* access, const char* refresh, int32_t expiry) {
        auto opt = [](const char* t) { return t ? std::optional<std::string>(t) : std::nullopt; };
        static_cast<Changes*>(user)->calls.push_back({opt(access), opt(refresh), expiry});
        return 0;
    }
};

using Renewal = cloudtest::CloudTest;

TEST_F(Renewal, RefreshFlowSendsItsGoldenBody) {
    kxsdk_morvane_oauth2_refresh_flow_request request{"client-id", "client-secret", "refresh-1"};
    char* body = nullptr;
    ASSERT_EQ(0, json_create_request_access_token_via_refresh_flow_request(&request, &body));
    const std::string golden =
        R"({"client_id":"client-id","client_secret":"client-secret","grant_type":"refresh_token",)"
        R"("refresh_token":"refresh-1"})";
    EXPECT_EQ(golden, body);
    kxsdk_free(body);
    request.refresh_token = nullptr;
    EXPECT_NE(0, json_create_request_access_token_via_refresh_flow_request(&request, &body));

    fake->route("POST", kTokenPath,
                json(R"({"access_token":"a2","refresh_token":"r2","token_type":"bearer","scope":"all",)"
                     R"("expires_in":3600})"));
    kxsdk_morvane_settings_set_oauth2_tokens(settings, "a1", "refresh-1");
    kxsdk_morvane_oauth2_access_token_response* response = nullptr;
    request.refresh_token = "refresh-1";
    ASSERT_EQ(0, kxsdk_morvane_oauth2_request_access_token_via_refresh_flow_v2_private(settings, &request, &response));
    EXPECT_STREQ("a2", response->access_token);
    EXPECT_STREQ("r2", response->refresh_token);
    EXPECT_STREQ("bearer", response->token_type);
    EXPECT_STREQ("all", response->scope);
    EXPECT_EQ(3600, response->expires_in);
    EXPECT_EQ(200, response->http_status);
    EXPECT_EQ(0, kxsdk_morvane_oauth2_access_token_response_destroy(response));

    const auto sent = requestsFor("POST", kTokenPath);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(golden, sent[0].body);
    EXPECT_EQ("", sent[0].header("Authorization"));
    EXPECT_EQ("application/json", sent[0].header("Content-Type"));
    EXPECT_EQ("KavexTest/1.0", sent[0].header("User-Agent"));
    EXPECT_EQ(-3, kxsdk_morvane_oauth2_access_token_response_destroy(nullptr));
}

TEST_F(Renewal, DeviceAuthenticationSendsItsHeadersInOrder) {
    fake->route("GET", kDevicePath, json(R"({"access_token":"device-access"})"));
    kxsdk_morvane_settings_set_oauth2_tokens(settings, "current", nullptr);
    kxsdk_morvane_device_manager_authenticate_request request{"pc 1/a", "device-token"};
    kxsdk_morvane_device_manager_authenticate_response* response = nullptr;
    ASSERT_EQ(0, kxsdk_morvane_device_manager_authenticate_v2_private(settings, &request, &response));
    EXPECT_STREQ("device-access", response->access_token);
    kxsdk_morvane_device_manager_authenticate_response_destroy(response);

    const auto sent = requestsFor("GET", kDevicePath);
    ASSERT_EQ(1u, sent.size());
    std::vector<std::string> lines;
    for (const std::string& l : sent[0].headerLines)
        if (l.rfind("Host:", 0) != 0 && l.rfind("User-Agent:", 0) != 0)
            lines.push_back(l);
    EXPECT_EQ(std::vector<std::string>({"Content-Type: application/json; version=1.1.0",
                                        "Device-Access-Token: device-token", "Accept: application/json",
                                        "Authorization: Bearer current"}),
              lines);

    request.device_token = "";
    EXPECT_EQ(-3, kxsdk_morvane_device_manager_authenticate_v2_private(settings, &request, &response));
    kxsdk_morvane_device_manager_authenticate_response_destroy(response);
    EXPECT_EQ(-3, kxsdk_morvane_device_manager_authenticate_v2_private(settings, &request, nullptr));

    // No memory for the token's header line: -2, said in the log, and nothing sent.
    const std::string token(1 << 20, 't');
    request.device_token = token.c_str();
    kztest::TempDir dir;
    const std::string log = dir.file("sdk.log");
    {
        cloudtest::LogToFile sink(log);
        kztest::failingAllocationsFrom = token.size();
        const int rc = kxsdk_morvane_device_manager_authenticate_v2_private(settings, &request, &response);
        kztest::failingAllocationsFrom = 0;
        EXPECT_EQ(-2, rc);
        kxsdk_morvane_device_manager_authenticate_response_destroy(response);
    }
    EXPECT_NE(std::string::npos,
              kztest::readFile(log).find("kxsdk_morvane_device_manager_authenticate: malloc device token hdr failed!"));
    EXPECT_EQ(1u, requestsFor("GET", kDevicePath).size());
}

// One renewal set-up and what it must leave behind.
struct RenewalCase {
    const char* name;
    int32_t modes;
    const char* refreshToken;  // in the handle besides access token "old"
    bool device;               // device id and token present
    const char* refused;       // the token the refused request carried
    int callbackResult;        // -1: no refresh callback installed
    std::optional<HttpsFakeAnswer> refreshAnswer, deviceAnswer;
    int rc;
    const char* access;   // the handle's tokens afterwards
    const char* refresh;
    bool expirySet;       // a real expiry (else 0)
    size_t requests;
    int changes;          // token-changed calls
    const char* changedAccess;  // what the first call was told (nullptr: no token)
};

TEST_F(Renewal, RenewsByModeAndLeavesTheRightTokens) {
    const std::string good = R"({"access_token":"new-access","refresh_token":"new-refresh","expires_in":3600})";
    const RenewalCase cases[] = {
        {"no refresh token", 1, nullptr, true, "old", -1, json(good), std::nullopt, -1, "old", "", false, 0, 0, nullptr},
        {"refresh flow", 1, "r-old", false, "old", -1, json(good), std::nullopt, 0, "new-access", "new-refresh", true,
         1, 1, "new-access"},
        {"refresh fails, device works", 3, "r-old", true, "old", -1, json("{}", 400),
         json(R"({"access_token":"dev-access"})"), 0, "dev-access", "r-old", false, 2, 1, "dev-access"},
        {"already renewed by another thread", 3, "r-old", true, "older", -1, json(good), std::nullopt, 0, "old",
         "r-old", false, 0, 0, nullptr},
        {"callback fails", 1, "r-old", false, "old", 1, json(good), std::nullopt, -36, "old", "r-old", false, 0, 0, nullptr},
        {"callback renews", 1, "r-old", false, "old", 0, json(good), std::nullopt, 0, "old", "r-old", false, 0, 1,
         "old"},
        {"answer without refresh token", 1, "r-old", false, "old", -1, json(R"({"access_token":"x"})"), std::nullopt,
         -34, "old", "r-old", false, 1, 0, nullptr},
        {"device gone", 2, "r-old", true, "old", -1, std::nullopt, json("{}", 410), -45, "old", "r-old", false, 1, 0, nullptr},
        {"device forbidden", 2, nullptr, true, nullptr, -1, std::nullopt, json("{}", 403), -43, "old", "", false, 1,
         0, nullptr},
        {"device answer not JSON", 2, nullptr, true, "old", -1, std::nullopt, HttpsFakeAnswer(200, "<html>"), 0, "old",
         "", false, 1, 1, nullptr},
        {"refresh answer without body", 1, "r-old", false, "old", -1, json(""), std::nullopt, -3, "old", "r-old", false,
         1, 0, nullptr},
        {"device answer without body", 2, nullptr, true, "old", -1, std::nullopt, json(""), -3, "old", "", false, 1, 0,
         nullptr},
        {"modes 0", 0, "r-old", true, "old", -1, json(good), std::nullopt, -1, "old", "r-old", false, 0, 0, nullptr},
    };
    for (const RenewalCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clearRoutes();
        fake->clearRequests();
        if (c.refreshAnswer)
            fake->route("POST", kTokenPath, *c.refreshAnswer);
        if (c.deviceAnswer)
            fake->route("GET", kDevicePath, *c.deviceAnswer);
        kxsdk_morvane_settings_clear_oauth2_tokens(settings);
        kxsdk_morvane_settings_set_oauth2_tokens(settings, "old", c.refreshToken);
        kxsdk_morvane_settings_set_refresh_modes(settings, c.modes);
        kxsdk_morvane_settings_set_device_id(settings, c.device ? "pc 1/a" : nullptr);
        kxsdk_morvane_settings_set_device_token(settings, c.device ? "device-token" : nullptr);
        static int callbackResult;
        callbackResult = c.callbackResult;
        kxsdk_morvane_settings_set_refresh_callback(
            settings, c.callbackResult < 0 ? nullptr : +[](void*, const char*, kxsdk_morvane_settings*) {
                return callbackResult;
            },
            nullptr);
        Changes changes;
        kxsdk_morvane_settings_set_callback(settings, Changes::record, &changes);

        const time_t before = std::time(nullptr);
        EXPECT_EQ(c.rc, http_refresh_token(settings, c.refused));
        EXPECT_EQ(std::make_pair(std::string(c.access), std::string(c.refresh)), tokens(settings));
        int32_t expiry = -1;
        kxsdk_morvane_settings_get_token_expiry(settings, &expiry);
        if (c.expirySet)
            EXPECT_GE(expiry, before + 3600);
        else
            EXPECT_EQ(0, expiry);
        EXPECT_EQ(c.requests, fake->requests().size());
        ASSERT_EQ(size_t(c.changes), changes.calls.size());
        if (c.changes) {
            EXPECT_EQ(c.changedAccess ? std::optional<std::string>(c.changedAccess) : std::nullopt,
                      changes.calls[0].access);
        }
    }
}

TEST_F(Renewal, EightThreadsRefusedTogetherRenewOnce) {
    fake->routeWhen("Authorization", "Bearer old", "GET", "/media", {json("{}", 401)});
    fake->route("GET", "/media", json(R"({"items":[]})"));
    fake->route("POST", kTokenPath, json(R"({"access_token":"fresh","refresh_token":"r2","expires_in":60})"));
    kxsdk_morvane_settings_set_oauth2_tokens(settings, "old", "r1");

    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<int> results(kThreads, 99);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            Body body;
            int status = 0;
            results[size_t(i)] =
                kxsdk_http_get(settings, url("/media").c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::vector<int>(kThreads, 0), results);
    EXPECT_EQ(1u, requestsFor("POST", kTokenPath).size());
    EXPECT_EQ(std::make_pair(std::string("fresh"), std::string("r2")), tokens(settings));
    for (const auto& r : requestsFor("GET", "/media"))
        EXPECT_TRUE(r.header("Authorization") == "Bearer old" || r.header("Authorization") == "Bearer fresh");
}

TEST_F(Renewal, TheLogKeepsNoSecretButTheResponseCodes) {
    kztest::TempDir dir;
    const std::string log = dir.file("sdk.log");
    const std::vector<std::pair<std::string, std::string>> cookie = {{"Set-Cookie", "session=SENTINEL-COOKIE"},
                                                                     {"Content-Type", "application/json"}};
    fake->routeWhen("Authorization", "Bearer SENTINEL-ACCESS-1", "GET", "/media",
                    {HttpsFakeAnswer(401, R"({"token":"SENTINEL-ECHO"})", cookie)});
    fake->route("GET", "/media", HttpsFakeAnswer(401, "{}", cookie));
    fake->route("POST", kTokenPath,
                json(R"({"access_token":"SENTINEL-ACCESS-2","refresh_token":"SENTINEL-REFRESH-2","expires_in":60})"));
    fake->route("GET", "/devices/*", json(R"({"access_token":"SENTINEL-ACCESS-3"})"));
    kxsdk_morvane_settings_destroy(settings);
    ASSERT_EQ(0, kxsdk_morvane_settings_create(&settings, fake->url().c_str(), "client-id", "SENTINEL-SECRET", "UA"));
    kxsdk_morvane_settings_set_oauth2_tokens(settings, "SENTINEL-ACCESS-1", "SENTINEL-REFRESH-1");
    kxsdk_morvane_settings_set_device_id(settings, "pc-1");
    kxsdk_morvane_settings_set_device_token(settings, "SENTINEL-DEVICE");
    {
        cloudtest::LogToFile sink(log);
        Body body;
        int status = 0;
        // Refused, renewed by the refresh flow, refused again: -17.
        EXPECT_EQ(-17, kxsdk_http_get(settings, url("/media").c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1));
        kxsdk_morvane_device_manager_authenticate_request request{"pc-1", "SENTINEL-DEVICE"};
        kxsdk_morvane_device_manager_authenticate_response* response = nullptr;
        EXPECT_EQ(0, kxsdk_morvane_device_manager_authenticate_v2_private(settings, &request, &response));
        kxsdk_morvane_device_manager_authenticate_response_destroy(response);
    }
    EXPECT_EQ(3u, fake->requests().size() - requestsFor("GET", "/devices/pc-1/user").size());
    const std::string text = kztest::readFile(log);
    ASSERT_FALSE(text.empty());
    const auto grep = kztest::runCommand({"grep", "-n", "SENTINEL", log});
    EXPECT_EQ(1, grep.exitCode) << grep.output;
    for (const char* expected : {"http response code = 401", "http response code = 200", "Authorization: **********",
                                 "Device-Access-Token: **********", "Set-Cookie: **********"})
        EXPECT_NE(std::string::npos, text.find(expected)) << expected;
}

}  // namespace
