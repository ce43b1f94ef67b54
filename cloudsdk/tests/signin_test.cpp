// Sign-in, user creation and identity link through the settings object: the
// result codes chosen from the service's error lists, and what happens to the
// tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "cloudsdk/settings.h"

namespace {

using cloudtest::jsonAnswer;
using cloudtest::tokens;

// Runs sign-in, account creation and identity linking against canned server answers, mostly
// through the settings object and in places through the C functions beneath it. Many tests are
// tables: each row pairs an answer with the expected result code, and the loop installs the route
// before it makes the call. How an error list becomes one code differs by operation, so the order
// of the listed errors is part of the case. Token checks after a failure make sure that the
// earlier sign-in survives in the handle.
class SignIn : public cloudtest::SettingsObjectTest {};

// Builds an error body from pairs of field id and code; a null id leaves the "id" member out. For
// example, {"email", 5005} gives {"errors":[{"code":5005,"description":"d","id":"email"}]}. Ids
// are inserted without escaping, so they must not contain quotes or backslashes.
std::string errorList(const std::vector<std::pair<const char*, int>>& items) {
    std::string out = R"({"errors":[)";
    for (size_t i = 0; i < items.size(); ++i) {
        out += i ? "," : "";
        out += R"({"code":)" + std::to_string(items[i].second) + R"(,"description":"d")";
        if (items[i].first)
            out += std::string(R"(,"id":")") + items[i].first + "\"";
        out += "}";
    }
    return out + "]}";
}

TEST_F(SignIn, PasswordSignInCodesAndTokens) {
    // For password sign-in the first known code decides: 4002 before 4005 gives -39, the reverse
    // gives -51, and the unknown 1 is skipped to reach 4003 and -38. An "error" member outranks
    // the list, so the same 4003 beside invalid_grant gives only -17. A 200 answer still fails if
    // the refresh token or the body is missing.
    struct Row {
        const char* name;
        kztest::HttpsFakeAnswer answer;
        int rc;
        const char* access;  // afterwards: a failure leaves the handle's token
    } rows[] = {
        {"success", jsonAnswer(R"({"access_token":"a2","refresh_token":"r2","expires_in":60})"), 0, "a2"},
        {"plain OAuth2 refusal", jsonAnswer(R"({"error":"invalid_grant","errors":[{"code":4003,"description":"x"}]})", 401),
         -17, "a1"},
        {"4003", jsonAnswer(errorList({{nullptr, 4003}}), 401), -38, "a1"},
        {"4002 then 4005", jsonAnswer(errorList({{nullptr, 4002}, {nullptr, 4005}}), 401), -39, "a1"},
        {"4005 then 4002", jsonAnswer(errorList({{nullptr, 4005}, {nullptr, 4002}}), 401), -51, "a1"},
        {"unknown code first", jsonAnswer(errorList({{nullptr, 1}, {nullptr, 4003}}), 401), -38, "a1"},
        {"no known code", jsonAnswer(errorList({{nullptr, 9999}}), 401), -17, "a1"},
        {"server error", jsonAnswer("{}", 500), -73, "a1"},
        {"success without a refresh token", jsonAnswer(R"({"access_token":"a3"})"), -34, "a1"},
        {"success without a body", jsonAnswer(""), -3, "a1"},
    };
    for (const Row& row : rows) {
        fake->route("POST", "/v1/oauth2/token", row.answer);
        // Reset in each round, because the success row leaves a2 in the handle and later rows
        // expect a1 to have survived.
        object->setOAuth2Tokens("a1", "r1");
        EXPECT_EQ(row.rc, object->loginWithPassword("u@example.com", "pw", "public me upload live")) << row.name;
        // A failure empties only the object's own copies: the handle keeps
        // its token, and the getter reads the handle.
        EXPECT_EQ(row.access, object->getAccessToken()) << row.name;
    }
    // A fresh object has no base URL or user agent and therefore no handle, so sign-in ends with
    // -3.
    EXPECT_EQ(-3, KXSDKMorvane::Settings().loginWithPassword("u", "p", "s"));
}

TEST_F(SignIn, ARefusedPasswordSignInKeepsTheErrorListOnlyWithoutAnOAuth2Error) {
    const kxsdk_morvane_oauth2_password_flow_request request{"cid", "csecret", nullptr, "u", "p"};
    // The count is the number of errors kept in the response. An "error" member suppresses the
    // list, "_errors" is read just like "errors", and a body that is not JSON leaves none.
    struct Row {
        const char* body;
        int count;
    } rows[] = {{R"({"error":"invalid_grant","errors":[{"code":4003,"description":"x"}]})", 0},
                {R"({"errors":[{"code":4003,"description":"x"}]})", 1},
                {R"({"_errors":[{"code":4003,"description":"x"},{"code":1,"description":"y"}]})", 2},
                {"not json", 0}};
    for (const Row& row : rows) {
        fake->route("POST", "/v1/oauth2/token", jsonAnswer(row.body, 401));
        // A new holder in each round, so a count from the previous answer cannot carry over.
        cloudtest::Owned<kxsdk_morvane_oauth2_password_flow_response, kxsdk_morvane_oauth2_password_flow_response_destroy>
            r;
        // At this level each 401 here gives -17, whatever the list holds. Turning 4003 into -38
        // happens above it, in the object's loginWithPassword, which is why the kept list matters.
        EXPECT_EQ(-17, kxsdk_morvane_oauth2_request_access_token_via_password_flow_v2(settings, &request, r.out()));
        EXPECT_EQ(row.count, r->error_count) << row.body;
        EXPECT_EQ(401, r->http_status);
    }
    // Only the copy loses its password; the calls further down still need the complete request.
    kxsdk_morvane_oauth2_password_flow_request missing = request;
    missing.password = nullptr;
    cloudtest::Owned<kxsdk_morvane_oauth2_password_flow_response, kxsdk_morvane_oauth2_password_flow_response_destroy> r;
    EXPECT_EQ(-3, kxsdk_morvane_oauth2_request_access_token_via_password_flow_v2(settings, &missing, r.out()));
    // Only a missing request or handle is told on standard output.
    testing::internal::CaptureStdout();
    // A null response pointer is refused with the same -3 as a missing handle, but silently.
    EXPECT_EQ(-3, kxsdk_morvane_oauth2_request_access_token_via_password_flow_v2(settings, &request, nullptr));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    cloudtest::Owned<kxsdk_morvane_oauth2_password_flow_response, kxsdk_morvane_oauth2_password_flow_response_destroy>
        noHandle;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-3, kxsdk_morvane_oauth2_request_access_token_via_password_flow_v2(nullptr, &request, noHandle.out()));
    // Compared as exact text: the message names the function without its _v2 ending and closes
    // with a line break.
    EXPECT_EQ("kxsdk_morvane_oauth2_request_access_token_via_password_flow: invalid params\n",
              testing::internal::GetCapturedStdout());
}

TEST_F(SignIn, IdentitySignInNeedsEveryAnswerFieldAndLinksFirst) {
    // This link answer stays installed for the next three sign-ins, so their results depend on the
    // token answer alone.
    fake->route("POST", "/auth/link",
                jsonAnswer(R"({"id":"7","email":"e","guest":false,"confirmed":true,"suspended":false,"locked":false,"roles":null})"));
    // Both tokens but no token type: the OR-combined result is not 0.
    fake->route("POST", "/v1/oauth2/token",
                jsonAnswer(R"({"access_token":"a2","refresh_token":"r2","expires_in":60,"scope":"s"})"));
    object->setOAuth2Tokens("a1", "r1");
    // The answer carries a usable pair but lacks token_type. The sign-in gives -34 and must not
    // install part of the answer, so the handle keeps (a1, r1).
    EXPECT_EQ(-34, object->loginWithIdentity("public", "facebook", "fb-token"));
    EXPECT_EQ(std::make_pair(std::string("a1"), std::string("r1")), tokens(object->handle()));

    fake->route("POST", "/v1/oauth2/token",
                jsonAnswer(R"({"access_token":"a3","refresh_token":"r3","expires_in":60,"scope":"s","token_type":"b"})"));
    EXPECT_EQ(0, object->loginWithIdentity("public", "facebook", "fb-token"));
    EXPECT_EQ(std::make_pair(std::string("a3"), std::string("r3")), tokens(object->handle()));

    // The scope goes out as given, an empty one included.
    fake->clearRequests();
    EXPECT_EQ(0, object->loginWithIdentity("", "facebook", "fb-token"));
    // The provider name is expanded on the way out: "facebook" is sent as
    // "facebook:oauth2:token-bearer".
    EXPECT_EQ(R"({"client_id":"cid","client_secret":"csecret","grant_type":"assertion","assertion":"fb-token",)"
              R"("provider":"facebook:oauth2:token-bearer","scope":""})",
              only("POST", "/v1/oauth2/token").body);

    // A refused link ends the sign-in before the token call; the tokens stay.
    fake->route("POST", "/auth/link", jsonAnswer(errorList({{nullptr, 6501}}), 422));
    // The sign-ins above already posted to the token endpoint, so the record is cleared for the
    // emptiness check below to speak of this call only.
    fake->clearRequests();
    EXPECT_EQ(-78, object->loginWithIdentity("public", "facebook", "fb-token"));
    EXPECT_TRUE(requestsFor("POST", "/v1/oauth2/token").empty());
    EXPECT_EQ("a3", object->getAccessToken());
}

TEST_F(SignIn, UserIdCallPerformsTheGetEvenWithoutATokenAndRenewsOnce) {
    // The answers are served in turn: the first GET is refused and the repeat after the renewal
    // gets the user record.
    fake->route("GET", "/v1/oauth2/me",
                {jsonAnswer("{}", 401), jsonAnswer(R"({"kavex_user_id":"u-1","email":"u@example.com"})")});
    fake->route("POST", "/v1/oauth2/token", jsonAnswer(R"({"access_token":"a2","refresh_token":"r2"})"));
    // With only a refresh token set, the first GET has no Authorization header. The call is still
    // made, and its 401 is what starts the renewal.
    object->setRefreshToken("r1");
    EXPECT_EQ(0, object->retrieveUserId());
    EXPECT_EQ("u-1", object->getUserId());
    EXPECT_EQ("u@example.com", object->getEmail());
    const auto gets = requestsFor("GET", "/v1/oauth2/me");
    ASSERT_EQ(2u, gets.size());
    EXPECT_EQ("", gets[0].header("Authorization"));
    EXPECT_EQ("Bearer a2", gets[1].header("Authorization"));
    EXPECT_EQ(1u, requestsFor("POST", "/v1/oauth2/token").size());

    // An answer without a body reaches the reader as none.
    fake->route("GET", "/v1/oauth2/me", jsonAnswer(""));
    EXPECT_EQ(-3, object->retrieveUserId());
    fake->route("GET", "/v1/oauth2/me", jsonAnswer("{}", 404));
    EXPECT_EQ(-18, object->retrieveUserId());
    // The earlier success had stored u-1 and its address. After the failures both are empty, so a
    // caller does not see the previous user's data.
    EXPECT_EQ("", object->getUserId());
    EXPECT_EQ("", object->getEmail());
}

TEST_F(SignIn, AccountCreationCodes) {
    // The look-up fails for all rows, so none of them has a legal country to send.
    fake->route("GET", "/v1/locations/geoip.json", jsonAnswer("{}", 500));
    // The field decides before the position in the list: email 5001 wins although password 5006
    // comes first, giving -52. The confirmation beats the password (-55), and the password beats
    // the language (-54). Items without an id match no field and end in -1, as does a 422 with no
    // list.
    struct Row {
        const char* name;
        kztest::HttpsFakeAnswer answer;
        int rc;
    } rows[] = {
        {"country 5010 with email 5005", jsonAnswer(errorList({{"country", 5010}, {"email", 5005}}), 422), -42},
        {"language 5010 only", jsonAnswer(errorList({{"language", 5010}}), 422), -57},
        {"unknown email code", jsonAnswer(errorList({{"email", 4711}}), 422), -1},
        {"email 5001 over password 5006", jsonAnswer(errorList({{"password", 5006}, {"email", 5001}}), 422), -52},
        {"email 5010", jsonAnswer(errorList({{"email", 5010}}), 422), -41},
        {"confirmation over password", jsonAnswer(errorList({{"password", 5010}, {"password_confirmation", 5010}}), 422),
         -55},
        {"password 5010 over language", jsonAnswer(errorList({{"language", 5010}, {"password", 5010}}), 422), -54},
        {"legal country", jsonAnswer(errorList({{"legal_country", 5010}}), 422), -56},
        {"items without an id", jsonAnswer(errorList({{nullptr, 5005}}), 422), -1},
        {"422 without a list", jsonAnswer("{}", 422), -1},
        {"other failure", jsonAnswer("{}", 409), -67},
        {"created", jsonAnswer(R"({"id":"7","email":"e","guest":0,"confirmed":"false","suspended":false,)"
                               R"("roles":[{"id":1,"name":"user","description":{"a":1}}]})",
                               201),
         0},
        {"created, no roles member", jsonAnswer(R"({"id":"7","email":"e","guest":false,"confirmed":false,"suspended":false})", 201),
         -34},
        {"created without a body", jsonAnswer("", 201), -3},
        {"created, guest null", jsonAnswer(R"({"id":"7","email":"e","guest":null,"confirmed":false,"suspended":false,"roles":[]})", 201),
         -34},
    };
    // A 201 alone is not enough, since the record must also be readable. Missing roles or a null
    // guest give -34, while guest 0 and confirmed "false" are accepted as booleans.
    for (const Row& row : rows) {
        fake->route("POST", "/v1/users", row.answer);
        EXPECT_EQ(row.rc, object->createUser("Ann", "Lee", "u@example.com", "pw", false, "NZ", "en", true)) << row.name;
    }
    // The geo-IP look-up failed each time: no legal country rather than an empty one.
    const auto sent = requestsFor("POST", "/v1/users");
    // The body check below calls back(), which is undefined on an empty list, so the test stops
    // here if nothing was sent.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(std::string::npos, sent.back().body.find("legal_country")) << sent.back().body;
}

TEST_F(SignIn, CreatedUserRecordIsReadWithItsRoles) {
    fake->route("POST", "/v1/users",
                jsonAnswer(R"({"id":"7","email":"e@x","guest":false,"confirmed":true,"suspended":false,)"
                           R"("roles":[{"id":3,"name":"user","description":{"text":"a b"}},{"id":4,"name":"beta"}]})",
                           201));
    // The braces zero all other members, and the call still succeeds with just the email set.
    // Without the email, the call further down gives -34.
    kxsdk_morvane_oauth2_create_user_2_request request{};
    request.email = "e@x";
    cloudtest::Owned<kxsdk_morvane_oauth2_create_user_2_response, kxsdk_morvane_oauth2_create_user_2_response_destroy> r;
    // The lines below read through the response, so a failure has to stop the test here.
    ASSERT_EQ(0, kxsdk_morvane_oauth2_create_user_2_v2(settings, &request, r.out()));
    EXPECT_STREQ("7", r->id);
    EXPECT_EQ(1, r->confirmed);
    ASSERT_EQ(2, r->role_count);
    EXPECT_EQ(3, r->roles[0].id);
    // The description comes back as its JSON text, not as parsed values. A role without one has a
    // null pointer, so callers must check before reading it.
    EXPECT_STREQ(R"({"text":"a b"})", r->roles[0].description);
    EXPECT_STREQ("beta", r->roles[1].name);
    EXPECT_EQ(nullptr, r->roles[1].description);

    request.email = nullptr;
    cloudtest::Owned<kxsdk_morvane_oauth2_create_user_2_response, kxsdk_morvane_oauth2_create_user_2_response_destroy> r2;
    EXPECT_EQ(-34, kxsdk_morvane_oauth2_create_user_2_v2(settings, &request, r2.out()));
    // The count of 2 includes the null entry. The builder must refuse the whole list with -1 and
    // leave the body null, neither skipping the entry nor returning half a body.
    const char* roles[] = {"user", nullptr};
    request.email = "e@x";
    request.roles = roles;
    request.role_count = 2;
    char* body = nullptr;
    EXPECT_EQ(-1, json_create_oauth2_create_user_2_request(&request, &body));
    EXPECT_EQ(nullptr, body);
}

TEST_F(SignIn, IdentityLinkCodes) {
    // Here the last known code wins, unlike password sign-in where the first does: 4002, 1, 6501
    // gives -78. A list of unknown codes leaves the transport's -70. A successful answer can still
    // fail on its flags, with suspended checked before locked; they give -39 and -51, the same
    // results as codes 4002 and 4005.
    struct Row {
        const char* name;
        kztest::HttpsFakeAnswer answer;
        int rc;
    } rows[] = {
        {"6501", jsonAnswer(errorList({{nullptr, 6501}}), 422), -78},
        {"5006", jsonAnswer(errorList({{nullptr, 5006}}), 422), -40},
        {"5010", jsonAnswer(errorList({{"password", 5010}}), 422), -40},
        {"4005", jsonAnswer(errorList({{nullptr, 4005}}), 403), -51},
        {"4002", jsonAnswer(errorList({{nullptr, 4002}}), 403), -39},
        {"the last known code decides", jsonAnswer(errorList({{nullptr, 4002}, {nullptr, 1}, {nullptr, 6501}}), 422), -78},
        {"unknown codes keep the transport's", jsonAnswer(errorList({{nullptr, 1}}), 422), -70},
        {"suspended and locked", jsonAnswer(R"({"id":"1","email":"e","guest":false,"confirmed":true,"suspended":true,"locked":true,"roles":[]})"), -39},
        {"locked", jsonAnswer(R"({"id":"1","email":"e","guest":false,"confirmed":true,"suspended":false,"locked":true,"roles":[]})"), -51},
        {"linked", jsonAnswer(R"({"id":"1","email":"e","guest":false,"confirmed":true,"suspended":false,"locked":false,"roles":[]})"), 0},
    };
    const kxsdk_morvane_oauth2_identity_link_request request{"fb-token", "facebook", nullptr};
    for (const Row& row : rows) {
        fake->route("POST", "/auth/link", row.answer);
        EXPECT_EQ(row.rc, object->linkIdentity(request)) << row.name;
    }
    // The user data is present but its first member is null, which is enough for the link to be
    // refused with -3.
    const kxsdk_morvane_oauth2_identity_link_user noPassword{nullptr, "a", "b", "c", "d", "e"};
    const kxsdk_morvane_oauth2_identity_link_request bad{"t", "p", &noPassword};
    // Clears the requests from the table above, so that an empty record shows the bad link was
    // stopped before anything was sent.
    fake->clearRequests();
    EXPECT_EQ(-3, object->linkIdentity(bad));
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(SignIn, CreatingAUserForALinkedIdentityMakesOneExchange) {
    fake->route("POST", "/auth/link",
                jsonAnswer(R"({"id":"1","email":"e","guest":false,"confirmed":true,"suspended":false,"locked":false,"roles":[]})"));
    // The first link attempt succeeds, which means the identity already has an account. The result
    // is -42, the same code account creation gives for email 5005, and no look-up or second link
    // follows.
    EXPECT_EQ(-42, object->createUserWithIdentity("Ann", "Lee", "pw", "facebook", "fb-token", "NZ", "en"));
    EXPECT_EQ(1u, fake->requests().size());
    EXPECT_EQ(-3, object->createUserWithIdentity("Ann", "Lee", "", "facebook", "fb-token", "NZ", "en"));

    // Not linked yet: a geo-IP look-up, then the link with the new user's data.
    fake->clearRequests();
    fake->route("GET", "/v1/locations/geoip.json",
                jsonAnswer(R"({"name":"n","code":"c","phone":"p","country":"NZL","dc":"d","currency":"NZD"})"));
    // The first answer refuses the plain link with 404 and an unknown code, which leads on to
    // creation. The second accepts the link that carries the new user's data.
    fake->route("POST", "/auth/link",
                {jsonAnswer(errorList({{nullptr, 1}}), 404),
                 jsonAnswer(R"({"id":"1","email":"e","guest":false,"confirmed":true,"suspended":false,"locked":false,"roles":[]})")});
    EXPECT_EQ(0, object->createUserWithIdentity("Ann", "Lee", "pw", "facebook", "fb-token", "NZ", "en"));
    const auto links = requestsFor("POST", "/auth/link");
    // Exactly two links are expected: the probe and the creating one. The index below also relies
    // on there being two.
    ASSERT_EQ(2u, links.size());
    // The legal country is NZL from the geo-IP answer, not the NZ passed in by the caller.
    EXPECT_NE(std::string::npos, links[1].body.find(R"("legal_country":"NZL")"));
}

}  // namespace
