// The geo-IP call and the account profile calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_account_management.h"
#include "cloudsdk/kxsdk_morvane_locations.h"
#include "cloudsdk/settings.h"

namespace {

using cloudtest::jsonAnswer;

class Account : public cloudtest::SettingsObjectTest {};

std::string orNone(const char* text) { return text ? text : "(none)"; }

TEST_F(Account, GeoIpAnswers) {
    struct Row {
        const char* name;
        kztest::HttpsFakeAnswer answer;
        int rc;
        std::vector<std::string> fields;  // name, code, phone, country, dc, currency
    } rows[] = {
        {"all six keys", jsonAnswer(R"({"name":"New Zealand","code":"NZ","phone":"64","country":"NZL","dc":"ap1","currency":"NZD"})"),
         0, {"New Zealand", "NZ", "64", "NZL", "ap1", "NZD"}},
        {"keys in another order", jsonAnswer(R"({"currency":"NZD","dc":"ap1","country":"NZL","phone":"64","code":"NZ","name":"New Zealand"})"),
         0, {"New Zealand", "NZ", "64", "NZL", "ap1", "NZD"}},
        {"no phone", jsonAnswer(R"({"name":"New Zealand","code":"NZ","country":"NZL","dc":"ap1","currency":"NZD"})"),
         -34, {"New Zealand", "NZ", "(none)", "NZL", "ap1", "NZD"}},
        {"currency null", jsonAnswer(R"({"name":"n","code":"c","phone":"p","country":"y","dc":"d","currency":null})"),
         0, {"n", "c", "p", "y", "d", "(none)"}},
        {"a number where a text belongs", jsonAnswer(R"({"name":"n","code":49,"phone":"p","country":"y","dc":"d","currency":"e"})"),
         -35, {"n", "(none)", "p", "y", "d", "e"}},
        {"server error", jsonAnswer("{}", 500), -73, {"(none)", "(none)", "(none)", "(none)", "(none)", "(none)"}},
        {"not an object", jsonAnswer("[1]"), 0, {"(none)", "(none)", "(none)", "(none)", "(none)", "(none)"}},
        {"no body", jsonAnswer(""), -3, {"(none)", "(none)", "(none)", "(none)", "(none)", "(none)"}},
    };
    for (const Row& row : rows) {
        fake->route("GET", "/v1/locations/geoip.json", row.answer);
        cloudtest::Owned<kxsdk_morvane_locations_get_geoip_response, kxsdk_morvane_locations_get_geoip_response_destroy> r;
        EXPECT_EQ(row.rc, kxsdk_morvane_locations_get_geoip_v2(settings, r.out())) << row.name;
        ASSERT_NE(nullptr, r.p);
        const kxsdk_morvane_location& l = *r->location;
        EXPECT_EQ(row.fields, (std::vector<std::string>{orNone(l.name), orNone(l.code), orNone(l.phone),
                                                         orNone(l.country), orNone(l.dc), orNone(l.currency)}))
            << row.name;
    }
    testing::internal::CaptureStdout();
    cloudtest::Owned<kxsdk_morvane_locations_get_geoip_response, kxsdk_morvane_locations_get_geoip_response_destroy> r;
    EXPECT_EQ(-3, kxsdk_morvane_locations_get_geoip_v2(nullptr, r.out()));
    EXPECT_EQ("kxsdk_morvane_locations_get_geoip: invalid params\n", testing::internal::GetCapturedStdout());
    ASSERT_NE(nullptr, r.p);

    fake->route("GET", "/v1/locations/geoip.json",
                jsonAnswer(R"({"name":"New Zealand","code":"NZ","phone":"64","country":"NZL","dc":"ap1","currency":"NZD"})"));
    KXSDKMorvane::Location location;
    EXPECT_EQ(0, object->lookupLocation(&location));
    EXPECT_EQ("NZL", location.country);
    EXPECT_EQ("NZD", location.currency);
}

TEST_F(Account, CacheControlIsReadInEitherCase) {
    struct Row {
        std::vector<const char*> lines;
        const char* value;  // NULL: none
    } rows[] = {
        {{"HTTP/1.1 200 OK", "Cache-Control: max-age=300\r\n"}, "max-age=300"},
        {{"cache-control:\tno-cache  "}, "no-cache"},
        {{"CACHE-CONTROL: private"}, "private"},
        {{"Cache-Control:"}, ""},
        {{"Content-Type: text/plain"}, nullptr},
        {{"Cache-Control-Extension: x"}, nullptr},
        {{}, nullptr},
    };
    for (const Row& row : rows) {
        cloudtest::Lines lines;
        for (const char* l : row.lines)
            gtl_list_append_string(lines.get(), l);
        char* value = reinterpret_cast<char*>(1);
        EXPECT_EQ(0, kxsdk_http_extract_header(lines.get(), &value));
        EXPECT_EQ(orNone(row.value), orNone(value)) << (row.lines.empty() ? "" : row.lines.back());
        kxsdk_free(value);
    }
    char* value = nullptr;
    EXPECT_EQ(-3, kxsdk_http_extract_header(nullptr, &value));
    EXPECT_EQ(-3, kxsdk_http_extract_header(cloudtest::Lines().get(), nullptr));

    // As a real answer delivers it, lower-case as over HTTP/2.
    fake->route("GET", "/v1/accounts/u%2F1",
                kztest::HttpsFakeAnswer(200, R"({"id":5,"kavex_user_id":"u/1"})",
                                        {{"cache-control", "max-age=60"}, {"Content-Type", "application/json"}}));
    kxsdk_morvane_account_get_by_id_request request{"u/1"};
    cloudtest::Owned<kxsdk_morvane_account_get_by_id_response,
                     kxsdk_morvane_account_management_account_get_by_id_response_destroy>
        r;
    ASSERT_EQ(0, kxsdk_morvane_account_management_account_get_by_id_v2(settings, &request, r.out()));
    EXPECT_STREQ("max-age=60", r->cache_control);
}

TEST_F(Account, ProfileIsCopiedWithItsLinks) {
    object->setUserId("user 1");
    fake->route("GET", "/v1/accounts/user%201",
                jsonAnswer(R"({"id":5,"kavex_user_id":"user 1","first_name":"Ann","nickname":"annie","analytics_opt_in":true,)"
                           R"("analytics_opt_in_date":"2024-01-02","geo_privacy":"1","bio":"not copied",)"
                           R"("links":{"profile_avatar":"https://img/a.jpg","other":"x","profile_cover":"https://img/c.jpg"},)"
                           R"("interests":{"a":"ski","b":"surf","c":"climb","d":"dive"}})"));
    KXSDKMorvane::AccountInfo info;
    ASSERT_EQ(0, object->getAccountInfo(&info));
    EXPECT_EQ(5, info.id);
    EXPECT_EQ("annie", info.nickname);
    EXPECT_EQ("https://img/a.jpg", info.avatar_url);
    EXPECT_EQ("https://img/c.jpg", info.cover_url);
    EXPECT_EQ(1, info.analytics_opt_in);
    EXPECT_TRUE(info.has_analytics_opt_in);
    EXPECT_EQ(1, info.geo_privacy);
    EXPECT_EQ("2024-01-02", info.analytics_opt_in_date);

    kxsdk_morvane_account_get_by_id_request request{"user 1"};
    cloudtest::Owned<kxsdk_morvane_account_get_by_id_response,
                     kxsdk_morvane_account_management_account_get_by_id_response_destroy>
        r;
    ASSERT_EQ(0, kxsdk_morvane_account_management_account_get_by_id_v2(settings, &request, r.out()));
    ASSERT_EQ(4, r->account->interest_count);
    EXPECT_STREQ("dive", r->account->interests[3]);
    EXPECT_EQ(3, r->account->link_count);
    EXPECT_EQ(nullptr, r->cache_control);

    // A links array fills nothing; a missing user id is -34 while the rest is read.
    fake->route("GET", "/v1/accounts/user%201",
                jsonAnswer(R"({"id":5,"first_name":"Bo","links":[{"profile_avatar":"x"}]})"));
    KXSDKMorvane::AccountInfo second;
    cloudtest::Owned<kxsdk_morvane_account_get_by_id_response,
                     kxsdk_morvane_account_management_account_get_by_id_response_destroy>
        r2;
    EXPECT_EQ(-34, kxsdk_morvane_account_management_account_get_by_id_v2(settings, &request, r2.out()));
    EXPECT_STREQ("Bo", r2->account->first_name);
    EXPECT_EQ(0, r2->account->link_count);
    EXPECT_EQ(-34, object->getAccountInfo(&second));
    EXPECT_EQ("", second.avatar_url);

    fake->route("GET", "/v1/accounts/user%201", jsonAnswer("[]"));
    EXPECT_EQ(-3, object->getAccountInfo(&second));
}

TEST_F(Account, AnalyticsChoiceAsksWhoTheUserIsFirst) {
    fake->route("GET", "/v1/oauth2/me", jsonAnswer(R"({"kavex_user_id":"u/2","email":"e"})"));
    fake->route("PUT", "/v1/accounts/*", jsonAnswer("{}"));
    KXSDKMorvane::AccountInfo info;
    info.analytics_opt_in = 5;
    EXPECT_EQ(-3, object->setAnalyticsOptIn(info));
    EXPECT_TRUE(requestsFor("PUT", "/v1/accounts/u%2F2").empty());
    info.has_analytics_opt_in = true;
    EXPECT_EQ(0, object->setAnalyticsOptIn(info));
    EXPECT_EQ(R"({"analytics_opt_in":1})", only("PUT", "/v1/accounts/u%2F2").body);

    fake->route("GET", "/v1/oauth2/me", jsonAnswer("{}", 404));
    fake->clearRequests();
    EXPECT_EQ(-18, object->setAnalyticsOptIn(info));
    EXPECT_TRUE(requestsFor("PUT", "/v1/accounts/u%2F2").empty());
}

}  // namespace
