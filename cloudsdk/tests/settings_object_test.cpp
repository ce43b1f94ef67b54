// The settings object over its handle: when the handle is made, which values
// reach it, the https rule for the base URL, the sign-out clear, and the
// identity service's variant that renews tokens itself.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "cloud_test_util.h"
#include "cloudsdk/cloud_config.h"
#include "cloudsdk/kxsdk_morvane_settings.h"
#include "cloudsdk/settings.h"
#include "cloudsdk/settings_identity.h"

namespace {

using cloudtest::jsonAnswer;
using cloudtest::tokens;
using KXSDKMorvane::Settings;

// Drives a settings object and the C handle behind it against a fake HTTPS server, then compares
// what the object's getters return, what the handle holds and what the server recorded. Routes are
// installed before the call that needs them. The identity tests pass in an owner that counts
// notices, which tells a real renewal from a mere swap to newer tokens. The last test sends no
// requests: it loads a cloud configuration from a temporary file and then from the installed copy.
class SettingsObject : public cloudtest::CloudTest {};

TEST_F(SettingsObject, HandleNeedsBaseUrlAndUserAgentAndTakesTheStoredValues) {
    fake->route("GET", "/v1/oauth2/me", jsonAnswer(R"({"kavex_user_id":"u","email":"e"})"));
    Settings s;
    s.setOAuth2Tokens("a1", "r1");
    s.setDeviceId("pc-1");
    s.setBaseUrl(fake->url());
    // A base URL alone makes no handle, so the next call ends with -3 and the tokens and device id
    // set so far have to wait in the object.
    EXPECT_EQ(nullptr, s.handle());
    EXPECT_EQ(-3, s.retrieveUserId());
    s.setUserAgent("UA/2");
    ASSERT_NE(nullptr, s.handle());
    // Both tokens were set before the handle existed, so finding them here shows that creation
    // hands over the values the object had stored.
    EXPECT_EQ(std::make_pair(std::string("a1"), std::string("r1")), tokens(s.handle()));
    EXPECT_EQ(0, s.retrieveUserId());
    const auto sent = requestsFor("GET", "/v1/oauth2/me");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("UA/2", sent[0].header("User-Agent"));
    EXPECT_EQ("Bearer a1", sent[0].header("Authorization"));

    // A later change reaches the existing handle.
    s.setUserAgent("UA/3");
    EXPECT_EQ("UA/3", s.getUserAgent());
    s.retrieveUserId();
    // The list still holds the first request with UA/2, so only the last entry shows the new
    // value.
    EXPECT_EQ("UA/3", requestsFor("GET", "/v1/oauth2/me").back().header("User-Agent"));
}

TEST_F(SettingsObject, OnlyAnHttpsBaseUrlIsTaken) {
    Settings s;
    // Each value fails differently: plain http, another scheme, https with no host, nothing at
    // all, and an address with no scheme. The object starts without a URL, so a refused value
    // leaves the getter empty.
    for (const char* bad : {"http://127.0.0.1:1", "ftp://x", "https://", "", "127.0.0.1"}) {
        s.setBaseUrl(bad);
        EXPECT_EQ("", s.getBaseUrl()) << bad;
    }
    s.setBaseUrl(fake->url());
    s.setUserAgent("UA");
    s.setOAuth2Tokens("secret-token", "");
    // Same server and port, only the scheme differs. The refusal has to keep the earlier https
    // URL, because a token is already set and would otherwise travel unencrypted.
    s.setBaseUrl("http://127.0.0.1:" + std::to_string(fake->port()));
    EXPECT_EQ(fake->url(), s.getBaseUrl());
    fake->route("GET", "/v1/oauth2/me", jsonAnswer(R"({"kavex_user_id":"u","email":"e"})"));
    // The getter alone would not show what the handle uses; a successful call shows that the
    // handle still points at the https address.
    EXPECT_EQ(0, s.retrieveUserId());
    // The scheme is matched without regard to case, and the URL is stored as written, not
    // lowercased.
    s.setBaseUrl("HTTPS://127.0.0.1:" + std::to_string(fake->port()));
    EXPECT_EQ("HTTPS://127.0.0.1:" + std::to_string(fake->port()), s.getBaseUrl());
}

TEST_F(SettingsObject, EmptyTokensKeepTheHandlesButSignOutClearsThem) {
    Settings s;
    s.setBaseUrl(fake->url());
    s.setUserAgent("UA");
    s.setOAuth2Tokens("a1", "r1");
    // Each token is judged separately: the empty access token changes nothing while r2 replaces
    // r1, so the pair goes from (a1, r1) to (a1, r2).
    s.setOAuth2Tokens("", "r2");
    EXPECT_EQ(std::make_pair(std::string("a1"), std::string("r2")), tokens(s.handle()));
    EXPECT_EQ("a1", s.getAccessToken());
    s.setAccessToken("");
    EXPECT_EQ("a1", tokens(s.handle()).first);
    s.setRefreshToken("r3");
    EXPECT_EQ("r3", s.getRefreshToken());

    // Since an empty token means "keep", the setters cannot sign a user out. This call has to
    // empty both the handle and the object's own copies.
    s.clearOAuth2Tokens();
    EXPECT_EQ(std::make_pair(std::string(), std::string()), tokens(s.handle()));
    EXPECT_EQ("", s.getAccessToken());
    EXPECT_EQ("", s.getRefreshToken());
}

TEST_F(SettingsObject, ClientCredentialsAreReadBackOnlyWhenTheHandleHasBoth) {
    Settings s;
    s.setClientCredentials("id-1", "secret-1");
    s.setBaseUrl(fake->url());
    s.setUserAgent("UA");
    std::string id, secret;
    s.getClientCredentials(&id, &secret);
    EXPECT_EQ("id-1", id);
    EXPECT_EQ("secret-1", secret);
    // Changed in the handle behind the object's back: read back.
    kxsdk_morvane_settings_set_client_id(s.handle(), "id-2");
    // The object was only ever given id-1, so id-2 can come only from the handle.
    EXPECT_EQ("id-2", s.getClientId());
    kxsdk_morvane_settings_set_client_secret(s.handle(), "");
    // The handle now has an id but no secret, so the pair is not taken from it. The secret is the
    // object's own copy, and id-2 is the value getClientId already returned above.
    s.getClientCredentials(&id, &secret);
    EXPECT_EQ("id-2", id);
    EXPECT_EQ("secret-1", secret);
}

TEST_F(SettingsObject, TheSdksOwnRenewalReachesTheObject) {
    // The refusal applies only to requests carrying the old token. The expected path is GET with
    // "old" and a 401, POST for a new pair, then GET with "new", which falls through to the
    // general route.
    fake->routeWhen("Authorization", "Bearer old", "GET", "/media", {jsonAnswer("{}", 401)});
    fake->route("GET", "/media", jsonAnswer("{}"));
    fake->route("POST", "/v1/oauth2/token", jsonAnswer(R"({"access_token":"new","refresh_token":"r2"})"));
    Settings s;
    s.setBaseUrl(fake->url());
    s.setUserAgent("UA");
    s.setClientCredentials("cid", "csecret");
    s.setOAuth2Tokens("old", "r1");
    cloudtest::Body body;
    int status = 0;
    // The request goes through the C transport with just the handle, so the object takes no direct
    // part in the renewal.
    EXPECT_EQ(0, kxsdk_http_get(s.handle(), url("/media").c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1));
    // Emptying the handle first matters: the getters could otherwise find the new tokens there,
    // and the checks below would pass even if the object had heard nothing.
    kxsdk_morvane_settings_clear_oauth2_tokens(s.handle());
    // The object heard of the new pair from the SDK's callback.
    EXPECT_EQ("new", s.getAccessToken());
    EXPECT_EQ("r2", s.getRefreshToken());
}

// Counts the owner's notices.
struct Owner : KXSDKMorvane::SettingsIdentityOwner {
    int refreshed = 0;
    void onTokensRefreshed() override { ++refreshed; }
};

class IdentitySettings : public cloudtest::SettingsObjectTest {
protected:
    // The fixture gets its object from this factory, so the override puts the identity variant
    // under test. It receives a pointer to the fixture's owner, whose count the tests then read.
    std::unique_ptr<Settings> makeObject() override {
        return std::make_unique<KXSDKMorvane::SettingsIdentityMsgBus>(&owner);
    }
    Owner owner;
};

TEST_F(IdentitySettings, AStaleTokenRefusalInstallsTheCurrentTokensWithoutRenewal) {
    fake->routeWhen("Authorization", "Bearer stale", "GET", "/media", {jsonAnswer("{}", 401)});
    fake->route("GET", "/media", jsonAnswer("{}"));
    object->setOAuth2Tokens("current", "r1");
    // Another thread already renewed: the refused token is not the current one.
    EXPECT_EQ(0, KXSDKMorvane::SettingsIdentityMsgBus::refreshCallback(object.get(), "stale", object->handle()));
    EXPECT_TRUE(requestsFor("POST", "/v1/oauth2/token").empty());
    EXPECT_EQ(0, owner.refreshed);

    // Through the transport: the refusal of a request sent with the old token
    // arrives after another thread installed new ones; the request is
    // repeated with those, and nothing is renewed.
    fake->clearRequests();
    kztest::TempDir gate;
    kztest::HttpsFakeAnswer heldRefusal = jsonAnswer("{}", 401);
    // The server holds the 401 back until this file exists, which fixes the order of events
    // between the two threads.
    heldRefusal.holdUntil = gate.file("renewed");
    fake->routeWhen("Authorization", "Bearer stale", "GET", "/media", {heldRefusal});
    object->setOAuth2Tokens("stale", "r1");
    std::thread other([&] {
        // The first request must have arrived before the tokens change. If "current" were
        // installed earlier, the request would carry it and no refusal would occur.
        EXPECT_TRUE(kztest::eventually([&] { return !requestsFor("GET", "/media").empty(); }, 30000));
        object->setOAuth2Tokens("current", "r2");
        // Written only after the new tokens are in place. Released earlier, the refusal could
        // arrive while "stale" was still current and start a renewal.
        kztest::writeFile(gate.file("renewed"), "");
    });
    cloudtest::Body body;
    int status = 0;
    EXPECT_EQ(0, kxsdk_http_get(object->handle(), url("/media").c_str(), nullptr, &status, nullptr, &body, 1, nullptr, 1));
    // The thread uses locals by reference, so it has to end before they go out of scope.
    other.join();
    const auto sent = requestsFor("GET", "/media");
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("Bearer current", sent[1].header("Authorization"));
    EXPECT_TRUE(requestsFor("POST", "/v1/oauth2/token").empty());
    EXPECT_EQ(0, owner.refreshed);
    EXPECT_EQ(-3, KXSDKMorvane::SettingsIdentityMsgBus::refreshCallback(nullptr, "x", object->handle()));
}

TEST_F(IdentitySettings, ACurrentTokenRefusalRenewsOnceAndTellsTheOwnerOnce) {
    fake->routeWhen("Authorization", "Bearer a1", "GET", "/v1/oauth2/me", {jsonAnswer("{}", 401)});
    fake->route("GET", "/v1/oauth2/me", jsonAnswer(R"({"kavex_user_id":"u","email":"e"})"));
    fake->route("POST", "/v1/oauth2/token", jsonAnswer(R"({"access_token":"a2","refresh_token":"r2"})"));
    object->setOAuth2Tokens("a1", "r1");
    EXPECT_EQ(0, object->retrieveUserId());
    const auto renewals = requestsFor("POST", "/v1/oauth2/token");
    ASSERT_EQ(1u, renewals.size());
    // The whole body is compared as text, so the order of its members counts too. It must carry
    // r1, the refresh token held before the renewal.
    EXPECT_EQ(R"({"client_id":"cid","client_secret":"csecret","grant_type":"refresh_token","refresh_token":"r1"})",
              renewals[0].body);
    EXPECT_EQ(1, owner.refreshed);
    EXPECT_EQ("Bearer a2", requestsFor("GET", "/v1/oauth2/me").back().header("Authorization"));

    // A failed renewal tells nobody; the repeat carries what the handle holds.
    fake->route("POST", "/v1/oauth2/token", jsonAnswer("{}", 400));
    // Now a2 is refused as well: the GET gets 401, the renewal gets 400, and the repeat still
    // carries a2 and gets 401 again. That gives -17, and the owner's count stays at 1.
    fake->routeWhen("Authorization", "Bearer a2", "GET", "/v1/oauth2/me", {jsonAnswer("{}", 401)});
    EXPECT_EQ(-17, object->retrieveUserId());
    EXPECT_EQ(1, owner.refreshed);
}

TEST(CloudConfig, ReadsTheInstalledFileAndRefusesPlainHttp) {
    kztest::TempDir dir;
    const std::string file = dir.file(KXSDKMorvane::CloudConfig::kFileName);
    kztest::writeFile(file, R"({"environments":{
        "production":{"api_base_url":"https://api.example","client_id":"pid","client_secret":"psecret",
                      "music_catalogue_url":"https://cdn.example/MusicServiceCatalog.json"},
        "qa":{"api_base_url":"http://qa.example","client_id":"q","client_secret":"s"}},
        "device_provisioning_key":"0123456789abcdef0123456789abcdef","ca_file":"/ca.pem"})");
    KXSDKMorvane::CloudConfig::setPath(file);
    EXPECT_EQ(file, KXSDKMorvane::CloudConfig::path());
    KXSDKMorvane::CloudConfig config;
    std::string error;
    // One bad environment does not fail the load: the result is true, yet the error text names
    // "qa", whose URL is plain http.
    EXPECT_TRUE(config.load(&error));
    EXPECT_NE(std::string::npos, error.find("\"qa\"")) << error;
    ASSERT_NE(nullptr, config.environment("production"));
    EXPECT_EQ("psecret", config.environment("production")->clientSecret);
    EXPECT_EQ("https://cdn.example/MusicServiceCatalog.json", config.environment("production")->musicCatalogueUrl);
    EXPECT_EQ(nullptr, config.environment("qa"));
    // An environment absent from the file gives null just as a refused one does; only the error
    // text tells them apart.
    EXPECT_EQ(nullptr, config.environment("staging"));
    EXPECT_EQ("0123456789abcdef0123456789abcdef", config.provisioningKey());
    EXPECT_EQ("/ca.pem", config.caFile());

    kztest::writeFile(file, "{");
    EXPECT_FALSE(KXSDKMorvane::CloudConfig().load());
    // The path is static and outlives each config object, so it is set again here; the load below
    // would otherwise read the broken temporary file.
    KXSDKMorvane::CloudConfig::setPath("");

    // The copy installed beside the test programs: every environment, the
    // client values of each environment, the secrets in the file, not the source.
    KXSDKMorvane::CloudConfig installed;
    ASSERT_TRUE(installed.load(&error)) << error;
    for (const char* env : {"production", "staging", "qa"}) {
        ASSERT_NE(nullptr, installed.environment(env)) << env;
        EXPECT_EQ(64u, installed.environment(env)->clientSecret.size()) << env;
    }
    EXPECT_EQ("e5b1d07c3a92f4e86b0d3c71a5f29e48d06b3a7c1e5f92d84b0a6c3e71f5d29a",
              installed.environment("production")->clientId);
    EXPECT_EQ(32u, installed.provisioningKey().size());
}

}  // namespace
