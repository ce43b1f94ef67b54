// The login page against the real identity service on a real broker, with the
// HTTPS fake as the cloud: a refused password shows the general failure text,
// an unconfirmed account the verification banner, and the right password
// switches the host to the media library.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "https_popup_fixture.h"
#include "identity_test_support.h"
#include "page_view_fixture.h"
#include "sdk-core/platform/bus_token.h"
#include "testsupport/https_fake.h"
#include "testsupport/service_program.h"

namespace {

class LoginEndToEnd : public catalogtest::PageViewTest {
protected:
    void SetUp() override {
        hosttest::qtApp();
        if (!kztest::HttpsFake::available()) {
            kztest::reportMissingTool("python3 or openssl");
            GTEST_SKIP() << "python3 or openssl missing";
        }
        m_cloud = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(m_cloud->running()) << m_cloud->error();
        kztest::useServiceFolders(m_dir);
        m_env = std::make_unique<idtest::Environment>(*m_cloud);
        writeShareConfig();
        // The bus key is made once here, so the page's bridge and the service share it.
        std::string probe;
        ASSERT_TRUE(encryptBusToken("probe", &probe));
        ASSERT_TRUE(m_broker.running());
        ASSERT_TRUE(m_identity.start(IDENTITY_SERVICE_PROGRAM, m_broker.port(), "kavex/identity/status/presence"));
        ASSERT_NO_FATAL_FAILURE(startHost({{"KavexLoginPlugin", LOGIN_PLUGIN}, {"KavexCatalogPlugin", CATALOG_PLUGIN}}));
        ASSERT_EQ(m_host->showPluginWidget("KavexLoginPlugin", "{\"first_run\": false}", false), 0);
        ASSERT_TRUE(hosttest::processUntil(
            [&] { return logged("[KavexLoginPlugin][KavexLoginController] initialization complete"); }, 60000))
            << log().toStdString();
        ASSERT_TRUE(hosttest::processUntil(
            [&] { return eval("document.querySelector('.view--login').style.display === ''").toBool(); }))
            << log().toStdString();
    }
    void TearDown() override {
        if (m_host && m_host->popup()) {
            m_host->closePopup();
            hosttest::processUntil([&] { return m_host->popup() == nullptr; });
        }
        PageViewTest::TearDown();
        m_identity.kill();
        m_env.reset();
    }
    // Types into the sign-in form as a user does (a key per field), then presses "Sign In".
    void signIn(const std::string& user, const std::string& password) {
        eval(QString("(function () {"
                     "  function type(name, text) {"
                     "    var input = document.querySelector('[data-login-field=' + name + ']');"
                     "    input.value = text;"
                     "    input.dispatchEvent(new KeyboardEvent('keyup', {key: 'a'}));"
                     "  }"
                     "  type('username', %1); type('password', %2);"
                     "})()")
                 .arg(quoted(user), quoted(password)));
        ASSERT_TRUE(hosttest::processUntil([&] { return !eval("document.querySelector('.login--submit').disabled").toBool(); }))
            << log().toStdString();
        eval("document.querySelector('.login--submit').click()");
    }
    // The identity service's outside-service values, and the social network's pages on the pop-up's
    // trusted provider fake: its dialog, the redirect page and the graph interface.
    void writeShareConfig() {
        const kztest::HttpsFake& provider = hosttest::trustedHttpsFake().server;
        const std::string path = m_dir.file("com.kavex.share.json");
        ASSERT_TRUE(kztest::writeFile(
            path, std::string(R"({"youtube_client_id":")") + idtest::kYoutubeClientId +
                      R"(","youtube_client_secret":"yt-secret","facebook_app_id":")" + idtest::kFacebookAppId +
                      R"(","facebook_app_secret":"fb-secret","page_sign_in":{"facebook_url":")" + provider.url("/fb") +
                      R"(","facebook_redirect_url":")" + provider.url("/connect/login_success.html") +
                      R"("},"facebook_graph_url":")" + provider.url("/graph/") + R"(","ca_file":")" +
                      provider.caFile() + R"(","total_timeout_ms":10000})"));
        setenv("KAVEX_SHARE_CONFIG", path.c_str(), 1);
    }
    static QString quoted(const std::string& text) { return "'" + QString::fromStdString(text) + "'"; }
    QString field(const char* name) {
        return eval(QString("document.querySelector('[data-signup-field=%1]').value").arg(name)).toString();
    }
    QString status() { return eval("document.querySelector('#login-status').textContent").toString(); }
    QString current() { return m_host->currentPlugin() ? QString(m_host->currentPlugin()->name()) : QString(); }

    kztest::TempDir m_dir;
    std::unique_ptr<kztest::HttpsFake> m_cloud;
    std::unique_ptr<idtest::Environment> m_env;
    kztest::ServiceProgram m_identity;
};

TEST_F(LoginEndToEnd, RefusedThenUnverifiedThenSignedInIntoTheMediaLibrary) {
    // The cloud's refusal of a password: the plain OAuth2 error.
    m_cloud->route("POST", "/v1/oauth2/token",
                   idtest::json(R"({"error":"invalid_grant","error_description":"bad credentials"})", 401));
    ASSERT_NO_FATAL_FAILURE(signIn(idtest::kUser, "not-the-password"));
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return status().startsWith("You've entered an incorrect email and password combination."); }, 30000))
        << status().toStdString() << "\n" << log().toStdString();
    EXPECT_EQ(eval("document.querySelector('[data-login-field=password]').value").toString(), "");
    EXPECT_EQ(current(), "KavexLoginPlugin");
    EXPECT_NE(eval("document.querySelector('#banner').style.display").toString(), "");

    // The cloud's "not verified" (4003) asks for the verification instead, with no error in the status line.
    m_cloud->route("POST", "/v1/oauth2/token", idtest::json(R"({"errors":[{"code":4003,"description":"unconfirmed"}]})", 401));
    ASSERT_NO_FATAL_FAILURE(signIn(idtest::kUser, idtest::kPassword));
    ASSERT_TRUE(hosttest::processUntil([&] { return eval("document.querySelector('#banner').style.display").toString() == ""; },
                                       30000))
        << log().toStdString();
    EXPECT_TRUE(eval("document.querySelector('#banner').textContent").toString().contains("Verfiy your account to sign in."));
    EXPECT_EQ(status(), "");

    idtest::scriptSignIn(*m_cloud);
    ASSERT_NO_FATAL_FAILURE(signIn(idtest::kUser, idtest::kPassword));
    ASSERT_TRUE(hosttest::processUntil([&] { return current() == "KavexCatalogPlugin"; }, 30000))
        << status().toStdString() << "\n" << log().toStdString();
    // The password went to the cloud in the sign-in request, and nowhere into the page's log.
    bool sent = false;
    for (const auto& r : m_cloud->requests())
        sent = sent || (r.target() == "/v1/oauth2/token" && r.body.find(idtest::kPassword) != std::string::npos);
    EXPECT_TRUE(sent);
    EXPECT_FALSE(logged(idtest::kPassword));
}

// The social sign-in: the provider's pop-up hands the token over on the redirect page, the plug-in
// fetches the profile that fills the sign-up form, and the identity service finds no linked account.
TEST_F(LoginEndToEnd, SocialSignInFillsTheSignUpFormAndAsksForAPassword) {
    hosttest::TrustedHttpsFake& fake = hosttest::trustedHttpsFake();
    ASSERT_TRUE(fake.server.running()) << fake.server.error();
    ASSERT_TRUE(fake.caAdded) << "certutil could not add the test CA";
    kztest::HttpsFake& provider = fake.server;
    // The provider's dialog sends the browser on to the redirect page with the token and the state it was given.
    provider.route("GET", "/fb/v2.8/dialog/oauth",
                   kztest::HttpsFakeAnswer(200,
                                           "<html><body><script>var s = new URLSearchParams(location.search).get('state');"
                                           "location.replace('" + provider.url("/connect/login_success.html") +
                                               "#access_token=FBTOKEN&expires_in=5100&state=' + s);</script></body></html>",
                                           {{"Content-Type", "text/html"}}));
    provider.route("GET", "/connect/login_success.html",
                   kztest::HttpsFakeAnswer(200, "<html><body>done</body></html>", {{"Content-Type", "text/html"}}));
    provider.route("GET", "/graph/me",
                   idtest::json(R"({"id":"42","email":"fay@example.com","first_name":"Fay","last_name":"Bee"})"));
    provider.clearRequests();
    // No account is linked to this social identity yet.
    m_cloud->route("POST", "/auth/link", idtest::json(R"({"errors":[{"code":5006,"description":"not linked"}]})", 422));
    m_host->resize(1000, 700);
    m_host->show();

    eval("document.querySelector('#facebook-login').click()");
    ASSERT_TRUE(hosttest::processUntil([&] { return field("username") == "fay@example.com"; }, 30000)) << log().toStdString();
    EXPECT_EQ(field("first_name"), "Fay");
    EXPECT_EQ(field("last_name"), "Bee");
    EXPECT_TRUE(hosttest::processUntil([&] { return m_host->popup() == nullptr; }, 10000));
    // The identity service's answer: the sign-up form asks only for a password.
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return eval("document.querySelector('.view--signup').style.display === '' && "
                          "getComputedStyle(document.querySelector('h1.signup--add-password')).display !== 'none' && "
                          "getComputedStyle(document.querySelector('.signup--identity')).display === 'none'").toBool(); },
        30000))
        << log().toStdString();
    EXPECT_EQ(eval("document.querySelector('h1.signup--add-password').textContent").toString(), "ADD A PASSWORD");

    bool bearer = false;
    for (const auto& r : provider.requests())
        bearer = bearer || (r.target().rfind("/graph/me?", 0) == 0 && r.header("Authorization") == "Bearer FBTOKEN");
    EXPECT_TRUE(bearer) << "the profile request carries the token in its header";
    bool linked = false;
    for (const auto& r : m_cloud->requests()) linked = linked || (r.method() == "POST" && r.target() == "/auth/link");
    EXPECT_TRUE(linked) << "the identity service tried the social link";
    EXPECT_FALSE(logged("FBTOKEN")) << "tokens are never logged";
}

}  // namespace
