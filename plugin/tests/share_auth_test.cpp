// Sign-in flows against the loopback HTTPS fake and its throw-away CA.
#include <gtest/gtest.h>

#include <QThread>

#include <filesystem>

#include "plugin/qt_share_proxy.h"
#include "plugin/share_auth.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"
#include "testsupport/https_fake.h"

namespace {

using kztest::HttpsFakeAnswer;

// Answers with status 200. The /text route does not use it, because its body must fail to parse as
// JSON.
HttpsFakeAnswer jsonAnswer(const std::string& body) {
    return HttpsFakeAnswer(200, body, {{"Content-Type", "application/json"}});
}

// Each test gets its own fake server with the routes below, and settings that describe a sign-in
// that succeeds. A test copies the settings, changes the one address or CA it is about, and builds
// its flows from the copy. Events are collected as text lines so that both their content and their
// order can be compared.
class ShareAuthHttps : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::HttpsFake::available())
            GTEST_SKIP() << "python3 or openssl missing";
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // server that did not start.
        ASSERT_TRUE(server.running()) << server.error();
        server.route("GET", "/channels-linked", jsonAnswer(R"({"items": [{"status": {"isLinked": true}}]})"));
        server.route("GET", "/channels-unlinked", jsonAnswer(R"({"items": [{"status": {"isLinked": false}}]})"));
        server.route("POST", "/token", jsonAnswer(R"({"access_token": "AT", "refresh_token": "RT"})"));
        server.route("POST", "/token-norefresh", jsonAnswer(R"({"access_token": "AT"})"));
        // The Location names a route that exists, so a client that followed the redirect would
        // reach the token answer instead of reporting the 302.
        server.route("POST", "/redirect", HttpsFakeAnswer(302, "{}", {{"Location", "/token"}}));
        HttpsFakeAnswer slow = jsonAnswer("{}");
        // Three times the total time-out of 1000 ms set below, so the client has to give up before
        // the answer comes.
        slow.delayMs = 3000;
        server.route("POST", "/slow", slow);
        server.route("POST", "/code", jsonAnswer(R"({"device_code": "DC"})"));
        server.route("POST", "/code-dest", jsonAnswer(R"({"dest": "other", "a": 1, "b": 2})"));
        std::vector<HttpsFakeAnswer> polls;
        // The number tells the first poll's answer, n = 1, from later ones.
        for (int n = 1; n <= 20; ++n)
            polls.push_back(jsonAnswer("{\"n\": " + std::to_string(n) + "}"));
        server.route("POST", "/poll", polls);
        server.route("POST", "/text", HttpsFakeAnswer(200, "not json"));
        base = server.url();
        port = server.port();
        settings.caFile = server.caFile();
        // Only the numeric address is listed. The name localhost reaches the same machine but is
        // still refused, which the host test relies on.
        settings.allowedHosts = {"127.0.0.1"};
        settings.youtubeClientId = "client-id";
        // The characters &, =, + and / have a meaning of their own in a form body, so a missing
        // percent-encoding would show in the recorded request.
        settings.youtubeClientSecret = "s3cr&t=+/";
        settings.youtubeApiKey = "KEY";
        settings.youtubeTokenUrl = base + "/token";
        settings.youtubeChannelsUrl = base + "/channels-linked";
        settings.redirectUrl = "https://k.example/desktop/google-oauth2-callback";
        settings.totalTimeoutMs = 1000;
    }
    // One line per request: "<method> <target> auth=<Authorization or -> body=<body>".
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (const kztest::HttpsFakeRequest& r : server.requests()) {
            const std::string auth = r.header("Authorization");
            out.push_back(r.method() + " " + r.target() + " auth=" + (auth.empty() ? "-" : auth) + " body=" + r.body);
        }
        return out;
    }
    // Flows whose events are recorded as lines.
    std::unique_ptr<ShareAuthFlows> flows(const ShareAuthSettings& s) {
        ShareAuthFlows::Events e;
        // Makes a callback that puts a fixed name before the JSON it gets. It keeps the bare
        // pointer, which is fine for the string literals passed below, and it captures the
        // fixture, so the flows must not outlive the test.
        auto rec = [this](const char* name) {
            return [this, name](const std::string& json) {
                std::lock_guard<std::mutex> lock(m);
                events.push_back(std::string(name) + " " + json);
            };
        };
        e.accessTokenUpdate = rec("update");
        e.accessTokenReady = rec("ready");
        e.accessCodeReady = rec("code");
        e.createChannelRequired = [this] {
            std::lock_guard<std::mutex> lock(m);
            events.push_back("createChannel");
        };
        // The order is destination, access token, refresh token, so the values from /token give
        // "store youtube AT RT".
        e.store = [this](const std::string& d, const std::string& a, const std::string& r) {
            std::lock_guard<std::mutex> lock(m);
            events.push_back("store " + d + " " + a + " " + r);
        };
        return std::make_unique<ShareAuthFlows>(s, std::make_unique<CurlShareHttp>(s), e);
    }
    // Hands over the events recorded since the last call and leaves the list empty, so a later
    // comparison sees new events alone. Newlines and tabs are removed but spaces stay, which is
    // why the expected texts read "facebook": false,"youtube": true, with a space after the colon
    // and none after the comma.
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> lock(m);
        std::vector<std::string> out;
        out.swap(events);
        for (auto& e : out)  // one line per event
            e.erase(std::remove_if(e.begin(), e.end(), [](char c) { return c == '\n' || c == '\t'; }), e.end());
        return out;
    }

    kztest::HttpsFake server;
    int port = 0;
    std::string base;
    ShareAuthSettings settings;
    std::mutex m;
    std::vector<std::string> events;
};

TEST_F(ShareAuthHttps, CodeExchangeEncodesTheFormAndChecksTheChannelWithABearerHeader) {
    auto f = flows(settings);
    // Requests and events are complete when exchangeCode returns, so the test reads them without
    // waiting.
    f->exchangeCode("youtube", "4/a b&c");
    auto reqs = requests();
    ASSERT_EQ(2u, reqs.size());
    // The code "4/a b&c" has to arrive as 4%2Fa%20b%26c: the space becomes %20, not a plus sign,
    // and the & does not start a new field.
    EXPECT_EQ("POST /token auth=- body=code=4%2Fa%20b%26c&client_id=client-id&client_secret=s3cr%26t%3D%2B%2F"
              "&redirect_uri=https%3A%2F%2Fk.example%2Fdesktop%2Fgoogle-oauth2-callback&grant_type=authorization_code",
              reqs[0]);
    // The access token from the first answer travels in the header, while the API key is part of
    // the query.
    EXPECT_EQ("GET /channels-linked?part=status&mine=true&key=KEY auth=Bearer AT body=", reqs[1]);
    // The order matters: the tokens are stored first, then the destination table is sent with
    // youtube switched on, and the page hears "ready" last.
    EXPECT_EQ((std::vector<std::string>{
                  "store youtube AT RT",
                  R"(update {"facebook": false,"youtube": true,"kavex": false,"privatelink": false})",
                  R"(ready {"destination": "youtube","ready": "true"})"}),
              taken());

    // Without a refresh token nothing is stored.
    ShareAuthSettings noRefresh = settings;
    // The channel address still answers "linked", so the "false" below comes from the missing
    // refresh token and not from the channel check. Neither a store nor a table update goes out.
    noRefresh.youtubeTokenUrl = base + "/token-norefresh";
    auto g = flows(noRefresh);
    g->exchangeCode("youtube", "c");
    EXPECT_EQ((std::vector<std::string>{R"(ready {"destination": "youtube","ready": "false"})"}), taken());
    // Facebook has no code exchange: nothing is sent or signalled.
    g->exchangeCode("facebook", "c");
    EXPECT_TRUE(taken().empty());
}

TEST_F(ShareAuthHttps, AnUnlinkedChannelWaitsForTheUser) {
    ShareAuthSettings s = settings;
    s.youtubeChannelsUrl = base + "/channels-unlinked";
    auto f = flows(s);
    f->channelCreated();  // nothing held yet
    EXPECT_EQ((std::vector<std::string>{R"(ready {"destination": "youtube","ready": "false"})"}), taken());
    // With an unlinked channel the tokens stay in the flows object: the page is asked to create a
    // channel, and nothing is stored or reported ready until channelCreated.
    f->exchangeCode("youtube", "c");
    EXPECT_EQ((std::vector<std::string>{"createChannel"}), taken());
    f->channelCreated();
    // The held tokens are now released: the store comes first and the ready signal last, without a
    // second code exchange.
    auto ev = taken();
    ASSERT_EQ(3u, ev.size());
    EXPECT_EQ("store youtube AT RT", ev[0]);
    EXPECT_EQ(R"(ready {"destination": "youtube","ready": "true"})", ev[2]);

    // An answer without an access token is checked all the same, and an unlinked
    // channel holds what came back.
    server.route("POST", "/token-notoken", jsonAnswer(R"({"refresh_token": "RT2"})"));
    ShareAuthSettings noToken = s;
    noToken.youtubeTokenUrl = base + "/token-notoken";
    auto g = flows(noToken);
    g->exchangeCode("youtube", "c");
    EXPECT_EQ((std::vector<std::string>{"createChannel"}), taken());
    // Without an access token the channel request carries no Authorization header, printed as "-".
    // The server's list also holds the requests of the first flow, so the last one is the one to
    // look at.
    EXPECT_EQ("GET /channels-unlinked?part=status&mine=true&key=KEY auth=- body=", requests().back());
}

TEST_F(ShareAuthHttps, RequestsRefuseRedirectsSlowAnswersUntrustedCertificatesAndOtherHosts) {
    // The installed bundle of the certificates folder, used when no CA file is configured.
    kztest::TempDir install;
    std::filesystem::create_directories(install.file("Certificates"));
    // The test CA is put at the place under the install folder where the client looks for its
    // bundle, so the Installed case can succeed without a configured file.
    std::filesystem::copy_file(server.caFile(), install.file("Certificates/curl-ca-bundle.crt"));
    // Where the client gets its authorities: the configured file with the right CA, a configured
    // file with a different CA, the bundle in the install folder, or an install folder that does
    // not exist.
    enum Ca { Configured, Unknown, Installed, NoneInstalled };
    struct Case {
        const char* path;
        bool post;
        Ca ca;
        // Whether the transfer itself completed, that is curl code 0, whatever the HTTP status. A
        // 302 therefore counts as answered.
        bool answered;
    } cases[] = {
        {"/code", true, Configured, true},
        {"/redirect", true, Configured, true},  // answered, but the 302 is not followed
        {"/slow", true, Configured, false},     // total time-out
        {"/code", true, Unknown, false},        // certificate from an unknown CA
        {"/code", true, Installed, true},
        {"/code", true, NoneInstalled, false},  // the system's authorities do not know the test CA
    };
    for (const Case& c : cases) {
        ShareAuthSettings s = settings;
        if (c.ca == Unknown)
            s.caFile = server.otherCaFile();
        if (c.ca == Installed || c.ca == NoneInstalled) {
            // The install folder matters only when no CA file is configured, so the configured one
            // has to go first.
            s.caFile.clear();
            // The variable stays set while the client is built and while it sends, and is removed
            // before the next case so that no folder carries over.
            setenv("KAVEX_INSTALL_DIR", c.ca == Installed ? install.path().c_str() : install.file("none").c_str(), 1);
        }
        CurlShareHttp http(s);
        ShareHttpResult r = http.performCurlRequest(base + c.path, "x=1", c.post, "");
        unsetenv("KAVEX_INSTALL_DIR");
        EXPECT_EQ(c.answered, r.curlCode == 0) << c.path << " ca " << c.ca;
        // A client that followed the Location would report the status of the second answer here,
        // not 302.
        if (std::string(c.path) == "/redirect") {
            EXPECT_EQ(302, r.status);
        }
    }
    const auto sent = requests();
    EXPECT_EQ(0, std::count_if(sent.begin(), sent.end(),
                               [](const std::string& l) { return l.rfind("POST /token", 0) == 0; }));
    // Plain http and hosts off the list are refused before anything is sent.
    auto f = flows(settings);
    // The loop above left its requests in the server's list. They must go, or the check for an
    // empty list below would mean nothing.
    server.clearRequests();
    f->getAccessCode("youtube", "http://127.0.0.1:" + std::to_string(port) + "/code", "a=1");
    f->getAccessCode("youtube", "https://localhost:" + std::to_string(port) + "/code", "a=1");
    // What stands before the @ is user information, and the host is what follows it. A check that
    // only compared the start of the address would take this for the allowed host.
    f->getAccessCode("youtube", "https://127.0.0.1@evil.example/code", "a=1");
    std::string json;
    // pollOnce reports the refusal as a result of its own, apart from a failed request, so that a
    // polling run can end instead of trying again. getAccessCode shows a refusal only by sending
    // and signalling nothing.
    EXPECT_EQ(ShareAuthFlows::PollAnswer::NotAllowed, f->pollOnce("youtube", "https://evil.example/poll", "a=1", &json));
    EXPECT_TRUE(requests().empty());
    f->getAccessCode("youtube", base + "/text", "a=1");  // not JSON: nothing
    f->getAccessCode("youtube", base + "/code", "a=1");
    // The answer is passed on as it came, "dest" added at its end.
    f->getAccessCode("youtube", base + "/code-dest", "a=1");
    // Three calls give two events, since /text yields none. A "dest" that the server sent is kept
    // and a second one is appended, so the last member names the destination that was asked for.
    EXPECT_EQ((std::vector<std::string>{R"(code {"device_code":"DC","dest":"youtube"})",
                                        R"(code {"dest":"other","a":1,"b":2,"dest":"youtube"})"}),
              taken());
}

TEST_F(ShareAuthHttps, ThePagePollsOnItsOwnThreadAndAnswersOnTheGuiThread) {
    plugintest::app();
    plugintest::RecordingAnalytics analytics;
    QtShareServiceMsgBusProxy page(nullptr, nullptr, &analytics, nullptr, &settings);
    std::vector<std::string> answers;
    bool offGuiThread = false;
    // The connection has no context object, so the lambda runs on the thread that emits the
    // signal. That makes the thread comparison inside it meaningful.
    QObject::connect(&page, &QtShareServiceMsgBusProxy::AuthorizationReady, [&](QString j) {
        offGuiThread = offGuiThread || QThread::currentThread() != page.thread();
        answers.push_back(j.toStdString());
    });
    page.PollForAuthorization("youtube", QString::fromStdString(base + "/poll"), "device_code=DC", 10);
    ASSERT_TRUE(plugintest::processUntil([&] { return !answers.empty(); }));
    // The cancel must have ended the run by the time it returns, because isRunning is checked
    // right after it without a wait.
    page.CancelPoll();
    EXPECT_FALSE(page.pollWorker()->isRunning());
    const auto polls = [&] {
        std::vector<std::string> out;
        for (const std::string& r : requests())
            if (r.rfind("POST /poll", 0) == 0)
                out.push_back(r);
        return out;
    };
    const auto sent = polls();
    EXPECT_EQ(R"({"n":1,"dest":"youtube"})", answers.front());
    EXPECT_FALSE(offGuiThread);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ("POST /poll auth=- body=device_code=DC", sent.front());
    // The server is asked a second time and compared with the count taken just after the cancel.
    EXPECT_EQ(sent.size(), polls().size());  // nothing after the cancel
}

// No request is sent here: an identity status, setCredentials and clearCredentials change the
// table, and the recorded lines show what each step sent and in which order.
TEST(ShareAuthTable, StatusesAndCredentialsDriveTheDestinationTable) {
    ShareAuthSettings s;
    s.youtubeClientId = "id";
    std::vector<std::string> lines;
    ShareAuthFlows::Events e;
    e.accessTokenUpdate = [&](const std::string& json) {
        std::string one;
        // Spaces are dropped here as well, unlike in the fixture's taken(), so the expected lines
        // have none after the colons.
        for (char c : json)
            if (c != '\n' && c != '\t' && c != ' ')
                one.push_back(c);
        lines.push_back(one);
    };
    e.store = [&](const std::string& d, const std::string&, const std::string&) { lines.push_back("store " + d); };
    e.forget = [&](const std::string& d) { lines.push_back("forget " + d); };
    ShareAuthFlows f(s, std::make_unique<CurlShareHttp>(s), e);

    using namespace KXMessageBus::Authentication;
    KXMsgAuthenticationResp status;
    KXSerializableExternCredentialsInfo yt;
    // The table's key is "youtube", so this spelling also checks that the service name is matched
    // without regard to case.
    yt.setServiceName("YouTube");
    KXSerializableExternCredentials creds;
    creds.setAccessToken("tok");
    yt.setExternalCredentials(creds);
    status.addExternalServicesCredentialsInfo(yt);
    KXSerializableExternCredentialsInfo fb;
    fb.setServiceName("facebook");  // no token
    status.addExternalServicesCredentialsInfo(fb);
    // A status switches on kavex and privatelink, which are false in the table of the code
    // exchange test, where no status came. Facebook is listed without a token and stays false.
    f.onAuthenticationStatus(status);
    EXPECT_FALSE(f.setCredentials("facebook", "", "exp"));  // empty token: not ready
    EXPECT_TRUE(f.setCredentials("facebook", "FT", "exp"));
    f.clearCredentials("youtube");
    // A status replaces what was known before: an empty one turns facebook off again, although
    // setCredentials had just turned it on, and leaves kavex and privatelink on.
    f.onAuthenticationStatus(KXMsgAuthenticationResp());
    // Seven lines for five steps: the status gives one table, the empty token an unchanged table
    // and no store, the facebook token a store and a table, the clearing a forget and a table, and
    // the empty status the last table.
    EXPECT_EQ((std::vector<std::string>{
                  R"({"facebook":false,"youtube":true,"kavex":true,"privatelink":true})",
                  R"({"facebook":false,"youtube":true,"kavex":true,"privatelink":true})",
                  "store facebook",
                  R"({"facebook":true,"youtube":true,"kavex":true,"privatelink":true})",
                  "forget youtube",
                  R"({"facebook":true,"youtube":false,"kavex":true,"privatelink":true})",
                  R"({"facebook":false,"youtube":false,"kavex":true,"privatelink":true})"}),
              lines);
}

// The page learns the sign-in addresses and client ids, never a secret or the key.
TEST(ShareAuthSettingsFile, ThePageSeesAddressesAndIdsButNoSecret) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("share.json"), R"({"youtube_client_id": "yt-id", "youtube_client_secret": "yt-secret",
        "facebook_app_id": "fb-id", "facebook_app_secret": "fb-secret", "youtube_api_key": "api-key",
        "oauth_redirect_url": "https://cb.example/desktop/google-oauth2-callback",
        "page_sign_in": {"facebook_url": "https://social.example", "facebook_scope": "publish_actions,user_photos",
                         "ignored": 5}})");
    ShareAuthSettings s;
    std::string why;
    ASSERT_TRUE(ShareAuthSettings::load(dir.file("share.json"), &s, &why)) << why;
    // The whole text is compared, so a field added to the page's JSON fails here until it is
    // listed on purpose. The unknown "ignored" member is not passed on.
    EXPECT_EQ(s.pageSignInJson(),
              R"({"youtube_client_id":"yt-id","facebook_app_id":"fb-id",)"
              R"("oauth_redirect_url":"https://cb.example/desktop/google-oauth2-callback",)"
              R"("facebook_url":"https://social.example","facebook_scope":"publish_actions,user_photos"})");
    // Without settings the three basic names are still there with empty values, while the
    // page_sign_in members are left out.
    EXPECT_EQ(ShareAuthSettings().pageSignInJson(), R"({"youtube_client_id":"","facebook_app_id":"","oauth_redirect_url":""})");
}

}  // namespace
