// The bodies the sign-in, account and device calls put on the wire, compared
// with golden texts and read back by jq.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cloud_test_util.h"
#include "cloudsdk/device.h"
#include "cloudsdk/kxsdk_morvane_account_management.h"
#include "cloudsdk/kxsdk_morvane_device_manager.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "cloudsdk/settings.h"

namespace {

using cloudtest::jsonAnswer;

class RequestBodies : public cloudtest::SettingsObjectTest {};

TEST_F(RequestBodies, EveryCallSendsItsGoldenBody) {
    fake->route("POST", "/v1/oauth2/token",
                jsonAnswer(R"({"access_token":"a","refresh_token":"r","expires_in":60,"scope":"s","token_type":"t"})"));
    fake->route("GET", "/v1/locations/geoip.json",
                jsonAnswer(R"({"name":"United States","code":"US","phone":"1","country":"USA","dc":"us1","currency":"USD"})"));
    fake->route("POST", "/v1/users", jsonAnswer(R"({"id":"7","email":"e","guest":false,"confirmed":false,"suspended":false,"roles":[]})", 201));
    fake->route("POST", "/auth/link", jsonAnswer("{}", 422));
    fake->route("GET", "/v1/oauth2/me", jsonAnswer(R"({"kavex_user_id":"user 1","email":"u@example.com"})"));
    fake->route("PUT", "/v1/accounts/*", jsonAnswer("{}"));
    fake->route("POST", "/devices/*", jsonAnswer(R"({"device_access_token":"dat"})", 201));
    fake->route("PUT", "/devices/*", jsonAnswer("{}"));
    object->setOAuth2Tokens("access", "refresh");

    using S = KXSDKMorvane::Settings;
    auto device = [](S* o) {
        KXSDKMorvane::Device d;
        d.settings = o;
        d.device_id = "pc-1";
        return d;
    };
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        std::function<void(S*)> call;
        std::string golden;
    } rows[] = {
        {"password flow", "POST", "/v1/oauth2/token",
         [](S* o) { o->loginWithPassword("u@example.com", "pw", "public me upload live"); },
         R"({"client_id":"cid","client_secret":"csecret","grant_type":"password","scope":"public me upload live",)"
         R"("username":"u@example.com","password":"pw"})"},
        {"password flow with an empty scope", "POST", "/v1/oauth2/token",
         [](S* o) { o->loginWithPassword("u@example.com", "pw", ""); },
         R"({"client_id":"cid","client_secret":"csecret","grant_type":"password","scope":"",)"
         R"("username":"u@example.com","password":"pw"})"},
        {"assertion flow (after a refused link)", "POST", "/v1/oauth2/token",
         [](S* o) {
             kxsdk_morvane_oauth2_assertion_flow_response* r = nullptr;
             const kxsdk_morvane_oauth2_assertion_flow_request q{"cid", "csecret", "fb-token", nullptr,
                                                                 "facebook:oauth2:token-bearer", "public"};
             kxsdk_morvane_oauth2_request_access_token_via_assertion_flow_v2(o->handle(), &q, &r);
             kxsdk_morvane_oauth2_assertion_flow_response_destroy(r);
         },
         R"({"client_id":"cid","client_secret":"csecret","grant_type":"assertion","assertion":"fb-token",)"
         R"("provider":"facebook:oauth2:token-bearer","scope":"public"})"},
        {"create user", "POST", "/v1/users",
         [](S* o) { o->createUser("Ann", "Lee", "u@example.com", "pw", true, "NZ", "en", false); },
         R"({"user":{"email":"u@example.com","password":"pw","guest":false,"first_name":"Ann","last_name":"Lee",)"
         R"("country":"NZ","language":"en","legal_country":"USA","newsletter_signup":true,"analytics_opt_in":false}})"},
        {"identity link without a user", "POST", "/auth/link",
         [](S* o) {
             const kxsdk_morvane_oauth2_identity_link_request q{"fb-token", "facebook", nullptr};
             o->linkIdentity(q);
         },
         R"({"token":"fb-token","provider":"facebook"})"},
        {"identity link creating the user", "POST", "/auth/link",
         [](S* o) {
             const kxsdk_morvane_oauth2_identity_link_user u{"pw", "Ann", nullptr, "NZ", "en", "USA"};
             const kxsdk_morvane_oauth2_identity_link_request q{"fb-token", "facebook", &u};
             o->linkIdentity(q);
         },
         R"({"token":"fb-token","provider":"facebook","user":{"password":"pw","first_name":"Ann","country":"NZ",)"
         R"("language":"en","legal_country":"USA"}})"},
        {"analytics choice off", "PUT", "/v1/accounts/user%201",
         [](S* o) {
             KXSDKMorvane::AccountInfo info;
             info.has_analytics_opt_in = true;
             info.analytics_opt_in = 0;
             o->setAnalyticsOptIn(info);
         },
         R"({"analytics_opt_in":0})"},
        {"account update with nothing to change", "PUT", "/v1/accounts/user%201",
         [](S* o) {
             kxsdk_morvane_account_update_response* r = nullptr;
             kxsdk_morvane_account_update_request q{};
             q.kavex_user_id = "user 1";
             kxsdk_morvane_account_management_account_update_v2(o->handle(), &q, &r);
             kxsdk_morvane_account_management_account_update_response_destroy(r);
         },
         "{}"},
        {"provision with sat (addresses left out)", "POST", "/devices/pc-1",
         [device](S* o) {
             KXSDKMorvane::Device d = device(o);
             d.sat = "ABCD";
             d.mac_addresses = {"00:11:22:33:44:55"};
             d.provision();
         },
         R"({"authentication":{"sat":"ABCD"}})"},
        {"provision with twelve addresses, a signature and a request", "POST", "/devices/pc-1",
         [device](S* o) {
             KXSDKMorvane::Device d = device(o);
             for (int i = 0; i < 12; ++i)
                 d.mac_addresses.push_back("m" + std::to_string(i));
             d.device_soc_id = "soc";
             d.fixed_challenge_random = "rnd";
             d.device_signature = "sig";
             d.device_pub_key = "pub";
             d.csr_pem = "CSR";
             d.provision();
         },
         R"({"iot_csr":"CSR","authentication":{"mac_addresses":["m0","m1","m2","m3","m4","m5","m6","m7","m8","m9"],)"
         R"("signature":{"device_soc_id":"soc","fixed_challenge_random":"rnd","device_signature":"sig",)"
         R"("device_pub_key":"pub"}}})"},
        {"authorize", "PUT", "/devices/pc-1/user",
         [device](S* o) {
             KXSDKMorvane::Device d = device(o);
             d.device_access_token = "dat";
             d.authorize();
         },
         "{}"},
    };
    for (const Row& row : rows) {
        fake->clearRequests();
        row.call(object.get());
        const auto sent = requestsFor(row.method, row.path);
        ASSERT_EQ(1u, sent.size()) << row.name;
        EXPECT_EQ(row.golden, sent[0].body) << row.name;
        EXPECT_TRUE(cloudtest::jqAccepts(sent[0].body)) << row.name;
    }
}

TEST_F(RequestBodies, EachCallSendsItsOwnHeadersAndBearerRule) {
    fake->route("POST", "/v1/oauth2/token", jsonAnswer("{}", 500));
    fake->route("POST", "/auth/link", jsonAnswer("{}", 500));
    fake->route("POST", "/v1/users", jsonAnswer("{}", 500));
    fake->route("PUT", "/devices/pc-1/user", jsonAnswer("{}", 500));
    object->setOAuth2Tokens("handle-token", "refresh");

    // libcurl's trace shows the header lines as they went out (the fake
    // re-formats what it reads).
    kztest::TempDir dir;
    {
        cloudtest::LogToFile sink(dir.file("sdk.log"));
        object->loginWithPassword("u", "p", "s");
        EXPECT_EQ("", only("POST", "/v1/oauth2/token").header("Authorization"));
        fake->clearRequests();
        kxsdk_morvane_oauth2_assertion_flow_response* a = nullptr;
        const kxsdk_morvane_oauth2_assertion_flow_request q{"cid", "csecret", "t", nullptr, "p", nullptr};
        kxsdk_morvane_oauth2_request_access_token_via_assertion_flow_v2(object->handle(), &q, &a);
        kxsdk_morvane_oauth2_assertion_flow_response_destroy(a);
    }
    const std::string log = kztest::readFile(dir.file("sdk.log"));
    const size_t password = log.find("curl: > Accept:application/vnd.kavex.mq.oauth-identity+json; version=2.0.0");
    const size_t assertion = log.find("curl: > Accept: application/vnd.kavex.mq.oauth-identity+json; version=2.0.0");
    EXPECT_NE(std::string::npos, password) << log;
    EXPECT_NE(std::string::npos, assertion) << log;
    EXPECT_LT(password, assertion);

    const kxsdk_morvane_oauth2_identity_link_request link{"t", "p", nullptr};
    object->linkIdentity(link);
    EXPECT_EQ("", only("POST", "/auth/link").header("Authorization"));
    EXPECT_TRUE(requestsFor("POST", "/v1/auth/link").empty());

    object->createUser("a", "b", "e", "p", false, "c", "l", true);
    EXPECT_EQ("Bearer handle-token", only("POST", "/v1/users").header("Authorization"));

    KXSDKMorvane::Device d;
    d.settings = object.get();
    d.device_id = "pc-1";
    d.device_access_token = "dat";
    d.authorize();
    const auto r = only("PUT", "/devices/pc-1/user");
    EXPECT_EQ("Bearer handle-token", r.header("Authorization"));
    EXPECT_EQ("dat", r.header("Device-Access-Token"));
    EXPECT_EQ("application/json; version=1.0.0", r.header("Accept"));
}

}  // namespace
