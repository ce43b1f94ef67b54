// With every log category and level on, the sign-in, account creation,
// identity link and provisioning leave no password, token, assertion, secret
// or e-mail address in the SDK's log.
#include <gtest/gtest.h>

#include <string>

#include "cloud_test_util.h"
#include "cloudsdk/device.h"
#include "cloudsdk/settings.h"

namespace {

using cloudtest::jsonAnswer;

class SentinelLog : public cloudtest::CloudTest {};

TEST_F(SentinelLog, SignInCreationLinkAndProvisioningLogNoSecret) {
    const std::string user = R"({"id":"7","email":"SENTINEL-MAIL-2@example.com","guest":false,"confirmed":true,)"
                             R"("suspended":false,"locked":false,"roles":[]})";
    fake->route("POST", "/v1/oauth2/token",
                jsonAnswer(R"({"access_token":"SENTINEL-ACCESS","refresh_token":"SENTINEL-REFRESH","expires_in":60,)"
                           R"("scope":"s","token_type":"bearer"})"));
    fake->route("GET", "/v1/oauth2/me",
                jsonAnswer(R"({"kavex_user_id":"u-1","email":"SENTINEL-MAIL-3@example.com"})"));
    fake->route("GET", "/v1/locations/geoip.json",
                jsonAnswer(R"({"name":"n","code":"c","phone":"p","country":"y","dc":"d","currency":"e"})"));
    fake->route("POST", "/v1/users",
                jsonAnswer(R"({"errors":[{"code":5005,"id":"email","description":"has already been taken"}]})",
                           422));
    fake->route("POST", "/auth/link", jsonAnswer(user));
    fake->route("POST", "/devices/pc-1",
                jsonAnswer(R"({"device_access_token":"SENTINEL-DEVICE-TOKEN","iot_certificate_pem":"c",)"
                           R"("root_certificate":"r","mqtt_url":"m"})"));
    fake->route("PUT", "/devices/pc-1/user", jsonAnswer("{}"));

    kztest::TempDir dir;
    const std::string log = dir.file("sdk.log");
    {
        cloudtest::LogToFile sink(log);
        KXSDKMorvane::Settings s;
        s.setBaseUrl(fake->url());
        s.setUserAgent("UA");
        s.setClientCredentials("cid", "SENTINEL-SECRET");
        EXPECT_EQ(0, s.loginWithPassword("SENTINEL-MAIL-1@example.com", "SENTINEL-PASSWORD", "public"));
        EXPECT_EQ(0, s.retrieveUserId());
        EXPECT_EQ(-42, s.createUser("Ann", "Lee", "SENTINEL-MAIL-1@example.com", "SENTINEL-PASSWORD", false, "NZ",
                                    "en", true));
        EXPECT_EQ(0, s.loginWithIdentity("public", "facebook", "SENTINEL-ASSERTION"));
        KXSDKMorvane::Device d;
        d.settings = &s;
        d.device_id = "pc-1";
        d.sat = "SENTINEL-SAT";
        d.csr_pem = "CSR";
        EXPECT_EQ(KXSDKMorvane::Device::kOk, d.provision().status);
        EXPECT_EQ(KXSDKMorvane::Device::kOk, d.authorize().status);
    }
    const std::string text = kztest::readFile(log);
    ASSERT_FALSE(text.empty());
    const auto grep = kztest::runCommand({"grep", "-n", "SENTINEL", log});
    EXPECT_EQ(1, grep.exitCode) << grep.output;
    for (const char* expected : {"http response code = 422", "/v1/users", "/auth/link", "/devices/pc-1",
                                 "\"password\":\"**********\"", "\"sat\":\"**********\""})
        EXPECT_NE(std::string::npos, text.find(expected)) << expected;
}

}  // namespace
