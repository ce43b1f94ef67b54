// The login plug-in's profile request to the social network's graph interface,
// over verified HTTPS on loopback: the token goes in the Authorization header,
// only the three profile members come back, and failures give empty texts.
#include <QObject>
#include <QStringList>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "plugin_page_fixture.h"
#include "testsupport/https_fake.h"

// Keeps every profile the plug-in announces.
class ProfileReceiver : public QObject {
    Q_OBJECT
public:
    // A list rather than the last text, so that request() can tell an announcement with empty
    // members from none at all.
    QStringList profiles;
public slots:
    void take(QString json) { profiles << json; }
};

namespace {

class SocialProfileTest : public hosttest::PluginPageFixture {
protected:
    SocialProfileTest() : PluginPageFixture(LOGIN_PLUGIN, "KavexLoginPlugin") {}
    // The configuration and its environment variable are in place before the base class sets up
    // the plug-in, and m_plugin is used only after that. A skip or a failed assertion leaves
    // early, with m_widget still null.
    void SetUp() override {
        if (!kztest::HttpsFake::available())
            GTEST_SKIP() << "python3 or openssl missing";
        ASSERT_TRUE(m_server.running()) << m_server.error();
        writeConfig(m_server.caFile());
        PluginPageFixture::SetUp();
        m_widget = m_plugin->getWidget();
    }
    void TearDown() override {
        PluginPageFixture::TearDown();
        unsetenv("KAVEX_SHARE_CONFIG");
    }
    // The temporary stream closes at the end of its statement, so the file is complete before the
    // variable points to it. A second call replaces the file under the same path, which is how the
    // test changes the CA midway.
    void writeConfig(const std::string& ca) {
        const std::string path = m_config.file("share.json");
        std::ofstream(path) << "{\"facebook_graph_url\": \"" << m_server.url("/v2.5/") << "\", \"ca_file\": \"" << ca
                            << "\", \"total_timeout_ms\": 10000}";
        setenv("KAVEX_SHARE_CONFIG", path.c_str(), 1);
    }
    // Connects before it asks, so that an answer given during the call is caught too. The 30 s
    // wait is longer than the configured 10 s total timeout, so a timed-out request can still
    // announce its empty profile. "no answer" equals none of the expected texts. The receiver's
    // end also ends its connection, so a late answer cannot reach the next request.
    QString request(const QString& token) {
        ProfileReceiver receiver;
        QObject::connect(m_widget, SIGNAL(SocialProfile(QString)), &receiver, SLOT(take(QString)));
        QMetaObject::invokeMethod(m_widget, "RequestSocialProfile", Q_ARG(QString, "facebook"), Q_ARG(QString, token));
        if (!hosttest::processUntil([&] { return !receiver.profiles.isEmpty(); }, 30000))
            return "no answer";
        return receiver.profiles.first();
    }

    kztest::HttpsFake m_server;
    kztest::TempDir m_config;
    QWidget* m_widget = nullptr;
};

TEST_F(SocialProfileTest, TokenTravelsInTheHeaderAndOnlyTheProfileComesBack) {
    // The answer carries an "id" and markup in a name: the first must be dropped, the second must
    // come back unchanged.
    m_server.route("GET", "/v2.5/me", kztest::HttpsFakeAnswer(200,
        R"({"email": "ann@example.test", "first_name": "<b>Ann</b>", "last_name": "Lee", "id": "77"})"));
    EXPECT_EQ(request("TOK-1").toStdString(),
              R"({"email":"ann@example.test","first_name":"<b>Ann</b>","last_name":"Lee"})");
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target(), "/v2.5/me?fields=email,first_name,last_name");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer TOK-1");

    // Refusals, bodies that are not the profile and a server the CA does not vouch for give empty texts.
    const std::string empty = R"({"email":"","first_name":"","last_name":""})";
    // The refusal has a well-formed email in its body, so an empty result shows that the status
    // counts and not just the body.
    m_server.route("GET", "/v2.5/me", kztest::HttpsFakeAnswer(401, R"({"email": "x@y.test"})"));
    EXPECT_EQ(request("TOK-2").toStdString(), empty);
    m_server.route("GET", "/v2.5/me", kztest::HttpsFakeAnswer(200, "[1, 2]"));
    EXPECT_EQ(request("TOK-3").toStdString(), empty);
    // The server keeps its certificate and gives a good answer; only the CA file differs. The
    // expected result needs the plug-in to take up the new configuration for this request.
    writeConfig(m_server.otherCaFile());
    m_server.route("GET", "/v2.5/me", kztest::HttpsFakeAnswer(200, R"({"email": "x@y.test"})"));
    EXPECT_EQ(request("TOK-4").toStdString(), empty);
}

}  // namespace

#include "social_profile_test.moc"
