// Identity messages: the account state's 26 members, the credential records,
// and the protected fields going through the installed bus-token key.
#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "sdk-core/messages/identity.h"

using namespace KXMessageBus;
using namespace KXMessageBus::Authentication;

namespace {

TEST(Identity, StatusWritesItsMembersInOrder) {
    const std::string text = kztest::readFile(kzmsg::goldenDir() + "/Authentication_KXMsgAuthenticationResp.full.json");
    const char* order[] = {"server_url", "user_agent", "client_id", "client_secret", "access_token",
                           "refresh_token", "kavex_userid", "avatar_url", "first_name", "last_name",
                           "nick_name", "email", "logged_in", "last_action", "externalServicesCredentialsInfo",
                           "public_encryption_key", "private_encryption_key", "iot_certificate",
                           "iot_root_certificate", "device_id", "iot_endpoint", "account_type", "analytics_opt",
                           "analytics_opt_date", "ReturnCode", "credentials_persistent"};
    size_t at = 0;
    for (const char* key : order) {
        size_t p = text.find("\n\t\"" + std::string(key) + "\":");
        ASSERT_NE(p, std::string::npos) << key;
        EXPECT_GT(p, at) << key;
        at = p;
    }
}

TEST(Identity, CredentialInfoNeedsBothClientValues) {
    KXMsgAuthenticationResp status;
    KXSerializableExternCredentialsInfo youtube, facebook;
    youtube.setServiceName("youtube");
    youtube.setClientID("id");
    youtube.setClientSecret("secret");
    facebook.setServiceName("facebook");
    facebook.setClientID("id");
    status.addExternalServicesCredentialsInfo(youtube);
    status.addExternalServicesCredentialsInfo(facebook);
    KXMsgAuthenticationResp back;
    ASSERT_TRUE(back.deserialize(status.serialize()));
    auto infos = back.getExternalServicesCredentialsInfo();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].getServiceName(), "youtube");
    // the nested credentials are always written, {} when empty
    EXPECT_NE(status.serialize().find("\"externalCredentials\":\t{\n\t\t}"), std::string::npos) << status.serialize();
}

TEST(Identity, StatusTopicIsHeldPerInstance) {
    KXMsgAuthenticationResp social;
    social.setDefaultTopic("kavex/identity/status/socialLink");
    EXPECT_EQ(social.getDefaultTopic(), "kavex/identity/status/socialLink");
    EXPECT_EQ(KXMsgAuthenticationResp().getDefaultTopic(), "kavex/identity/status/authentication");
}

TEST(Identity, ExternalCredentialsAsATextOfTheirOwn) {
    KXSerializableExternCredentials c;
    c.setServiceName("youtube");
    c.setAccessToken("t");
    const std::string text = c.serialize();
    EXPECT_EQ(text.find("{\n\t\"externalCredentials\":\t{"), 0u) << text;
    KXSerializableExternCredentials back;
    ASSERT_TRUE(back.deserialize(text));
    EXPECT_EQ(back.getAccessToken(), "t");
    KXSerializableExternCredentials flat;
    ASSERT_TRUE(flat.deserialize("{\"serviceName\": \"facebook\"}"));
    EXPECT_EQ(flat.getServiceName(), "facebook");
}

TEST(Identity, ProtectedFieldsRoundTripThroughTheBusToken) {
    KXMsgAuthenticationResp status;
    status.setAccessToken("secret-access");
    status.setEmail("a@b.test");
    status.setAccountType("kavex");
    status.setAnalyticsOptDate("2024-01-01T00:00:00");
    status.setLoggedIn(true);
    ASSERT_TRUE(protectFields(status));
    EXPECT_NE(status.getAccessToken(), "secret-access");
    EXPECT_NE(status.getEmail(), "a@b.test");
    EXPECT_EQ(status.getAccountType(), "kavex");  // clear both ways
    EXPECT_EQ(status.getAnalyticsOptDate(), "2024-01-01T00:00:00");
    EXPECT_EQ(status.serialize().find("secret-access"), std::string::npos);

    KXMsgAuthenticationResp received;
    ASSERT_TRUE(received.deserialize(status.serialize()));
    ASSERT_TRUE(unprotectFields(received));
    EXPECT_EQ(received.getAccessToken(), "secret-access");
    EXPECT_EQ(received.getEmail(), "a@b.test");
    EXPECT_EQ(received.getAccountType(), "kavex");
    EXPECT_FALSE(received.hasClientSecret());  // unset fields stay unset

    KXMsgAuthentication login;
    login.setPassword("not protected text");
    EXPECT_FALSE(unprotectFields(login));  // a text that is no protected form is refused
    EXPECT_EQ(login.getPassword(), "not protected text");
}

TEST(Identity, AnalyticsChoiceIsABooleanInTheRequestAndANumberInTheStatus) {
    KXMsgUpdateAnalyticsOpt req;
    req.setAnalyticsOpt(true);
    EXPECT_NE(req.serialize().find("\"analytics_opt\":\ttrue"), std::string::npos);
    KXMsgCreateUserStatus status;
    status.setAnalyticsOpt(1);
    EXPECT_NE(status.serialize().find("\"analytics_opt\":\t1"), std::string::npos);
}

}  // namespace
