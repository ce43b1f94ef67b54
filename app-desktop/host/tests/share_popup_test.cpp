// The media library's share dialog signing in through the host's pop-up, against a loopback provider
// with a throw-away CA: a token or code counts only from the exact redirect address with the state the
// page sent, a look-alike host hands over nothing, and a pop-up closed by hand cancels the share.
#include <QPushButton>
#include <QWebFrame>
#include <QWebPage>

#include <memory>
#include <string>
#include <vector>

#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/modal_web_popup.h"
#include "https_popup_fixture.h"
#include "page_fixture.h"
#include "plugin/kavex_js_interop.h"

namespace {

// The share bridge as the page sees it, recording what the page asks of the share service.
class RecordingShareBridge : public KavexJSInteropQt {
    Q_OBJECT
public:
    // The JSON passed as signIn is kept unchanged and handed to the page by SignInSettings, so a
    // test fixes the providers' addresses before the page loads.
    RecordingShareBridge(QWebFrame* frame, QString signIn)
        : KavexJSInteropQt(frame, "KavexShareService"), m_signIn(std::move(signIn)) {}
    // One entry per recorded call in order of arrival: the slot's name and its arguments joined by
    // single spaces. An empty last argument leaves a trailing space, which expected strings must
    // include.
    QStringList calls;

signals:
    void AccessTokenUpdate(QString json);
    void AccessTokenReady(QString json);
    void CreateChannelRequired();
    void CollectionCreated(QString url);

public slots:
    QString SignInSettings() const { return m_signIn; }
    // Facebook and YouTube are reported as not signed in, so choosing either one has to go through
    // the pop-up.
    void EmitAccessTokenSignal() {
        emit AccessTokenUpdate(R"({"facebook":false,"youtube":false,"kavex":true,"privatelink":true})");
    }
    void SetCredentials(QString type, QString token, QString refreshToken) {
        calls << QStringList{"SetCredentials", type, token, refreshToken}.join(' ');
    }
    // Only records the code. AccessTokenReady is not emitted here, so the test decides when the
    // exchange is over and can hold the page in its waiting state until then.
    void GetAccessTokenFromCode(QString type, QString code) {
        calls << QStringList{"GetAccessTokenFromCode", type, code}.join(' ');
    }
    void ChannelCreated() { calls << "ChannelCreated"; }
    // The empty slots leave no entry in calls, so a check that calls is empty says nothing about
    // them.
    void ResumeUploads(QString) {}
    void ProcessShareMedia(QString) {}
    void ProcessPrivateLink(QString) {}
    void CopyToClipboard(QString) {}

private:
    QString m_signIn;
};

// The provider's sign-in page: sends the browser on to `target` with the state it was given.
kztest::HttpsFakeAnswer providerPage(const std::string& target) {
    // The state is read in the browser from the request's own query and appended as is, so target
    // has to end in "state=" and must not hold a single quote. For example, a target ending in
    // "?code=YTCODE&state=" opened with state=abc moves on to "?code=YTCODE&state=abc".
    return kztest::HttpsFakeAnswer(
        200,
        "<html><body>signing in<script>var s = new URLSearchParams(location.search).get('state');"
        "location.replace('" + target + "' + s);</script></body></html>",
        {{"Content-Type", "text/html"}});
}

// Fixture for a real host and a page built on disk. SetUp writes share_page.html, loadPage shows
// it and waits for its scripts, and startShare and metadataFor drive the dialog through script. A
// test must have a successful loadPage before it uses the other helpers or m_bridge.
class SharePopupTest : public hosttest::PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        m_host->resize(1000, 700);
        m_host->show();
        // The framework test page with the share dialog's scripts and the dialog made with the models.
        const std::string html = m_pages.path() + "/kavex/html/";
        std::string page = kztest::readFile(html + "framework_page.html");
        // These two strings are the places where the share parts are inserted, and they must match
        // framework_page.html exactly, line break included. Without the two assertions a changed
        // page would give npos, and npos plus the length wraps to a small offset, putting the
        // scripts in the middle of unrelated markup.
        const std::string dialogs = "<script src=\"qrc-desktop:/kavex/js/kavex_ui_dialogs.js\"></script>\n";
        const std::string models = "this.models.alerts = new ns.KavexAlertModel();\n";
        ASSERT_NE(page.find(dialogs), std::string::npos);
        ASSERT_NE(page.find(models), std::string::npos);
        // Scripts run in document order, so the three added ones find kavex_ui_dialogs.js already
        // run, and the support script comes before the two that follow it.
        page.insert(page.find(dialogs) + dialogs.size(), "<script src=\"qrc-media:/dialogs/kxDialogSupport.js\"></script>\n"
                                                         "<script src=\"qrc-media:/share/kxMediaShare.js\"></script>\n"
                                                         "<script src=\"qrc-media:/dialogs/kxMediaDialogs.js\"></script>\n");
        // The second place is searched for after the first insertion, since that may have moved
        // it. The install results become controller.share and controller.dialogs, the names
        // loadPage and the tests look up.
        page.insert(page.find(models) + models.size(),
                    "      this.share = KavexShareDialog.install({ stringsFolder: 'qrc-media:/share/' });\n"
                    "      this.dialogs = KavexMediaDialogs.install({ stringsFolder: 'qrc-media:/dialogs/' });\n");
        // Written beside framework_page.html so that relative addresses in the copied markup still
        // lead to the same files.
        kztest::writeFile(html + "share_page.html", page);
    }
    void TearDown() override {
        // A test that stops at a failed assertion can leave its pop-up open. It is closed and
        // waited for while the page and bridge still exist; m_host is checked because SetUp may
        // have failed before making it.
        if (m_host && m_host->popup()) {
            m_host->closePopup();
            hosttest::processUntil([&] { return m_host->popup() == nullptr; });
        }
        // The view goes before the bridge, so no page script can call into a bridge that is
        // already destroyed.
        m_page.reset();
        m_bridge.reset();
        PageFixture::TearDown();
    }
    std::vector<std::string> extraHostArguments() const override { return {"-qrc-media", CATALOG_WEB}; }
    // Returns the value of the script's last expression. Scripts run only for their effect end in
    // "true", so a plain boolean comes back and not whatever object the last call returned.
    QVariant js(const QString& code) { return m_page->page()->mainFrame()->evaluateJavaScript(code); }
    // Compares whole entries, not parts of them: "SetCredentials facebook FBTOKEN" without its
    // trailing space would not be found.
    bool called(const QString& call) const { return m_bridge && m_bridge->calls.contains(call); }
    // The page with its recording share bridge, once its string tables are in.
    ::testing::AssertionResult loadPage(const QString& signIn) {
        // The bridge is made on the first call and kept on later ones, so a repeated callback does
        // not lose the recorded calls. It also means a second loadPage in one test would keep the
        // first signIn.
        m_page = std::make_unique<hosttest::TestPageView>(m_host.get(), "/kavex/html/share_page.html", [this, signIn](QWebFrame* frame) {
            if (!m_bridge) m_bridge = std::make_unique<RecordingShareBridge>(frame, signIn);
        });
        m_page->loadUI({{"qrc-desktop", "qrc:"}, {"qrc-settings", QString::fromStdString(m_pages.path())},
                        {"qrc-media", CATALOG_WEB}});
        // The && chain stops at the first missing object, so polls made before the scripts have
        // run give false and no script error. The share dialog is installed before
        // controller.dialogs is set, so checking controller.dialogs covers both.
        if (hosttest::processUntil([&] {
                return js("!!(window.KavexApp && KavexApp.controller && KavexApp.controller.dialogs && "
                          "KavexApp.controller.share.dialog.strings.loaded() && "
                          "KavexApp.controller.dialogs.info.strings.loaded())").toBool();
            }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << log().toStdString();
    }
    // Opens the dialog for one video and goes on from the list of destinations. A failed assertion
    // here only leaves this helper, not the calling test, so callers still wait for the result
    // they need.
    void startShare(const char* destination) {
        js("KavexShareDialog.open([{zemi: 'z1', type: 'video', file_path: '/tmp/a.mp4'}], 'test'); true");
        ASSERT_TRUE(hosttest::processUntil([&] { return js("KavexApp.controller.share.dialog.body").toString() == "destinations"; }))
            << log().toStdString();
        // The destination is chosen before "next" is clicked, as the second click acts on the
        // current choice.
        js(QString("document.querySelector('.share--destination-%1').click();"
                   "document.querySelector('.share--next').click(); true").arg(destination));
    }
    // The header is read only once the body is "metadata", since before that the element may not
    // exist. It is then compared with the display name, "YouTube", where startShare takes the
    // class name part, "youtube".
    bool metadataFor(const QString& name) {
        return hosttest::processUntil([&] {
            return js("KavexApp.controller.share.dialog.body").toString() == "metadata" &&
                   js("document.querySelector('.share--meta-header').textContent").toString() == "Share on " + name;
        }, 10000);
    }

    std::unique_ptr<RecordingShareBridge> m_bridge;
};

// Three shares in one page, in an order that matters: the look-alike answer closed by hand, the
// Facebook redirect, then YouTube. The recorded calls and window.cancels run on through all three.
TEST_F(SharePopupTest, TokensAndCodesComeOnlyFromTheRedirectWithTheStateSent) {
    hosttest::TrustedHttpsFake& fake = hosttest::trustedHttpsFake();
    ASSERT_TRUE(fake.server.running()) << fake.server.error();
    ASSERT_TRUE(fake.caAdded) << "certutil could not add the test CA";
    kztest::HttpsFake& server = fake.server;
    const std::string redirect = server.url("/connect/login_success.html");
    // The path is the same as in redirect and only the host differs, so a check of the path alone
    // would let it through.
    const std::string lookAlike = server.url("/connect/login_success.html", kztest::HttpsFake::kSecondHost);
    const std::string callback = server.url("/desktop/google-oauth2-callback");
    // The answers are used in turn: the first sign-in is sent to the look-alike, the second to the
    // real redirect. Both pass on the right state, so in the first case the address is the only
    // thing wrong.
    server.route("GET", "/fb/dialog/oauth",
                 std::vector<kztest::HttpsFakeAnswer>{providerPage(lookAlike + "#access_token=EVIL&expires_in=1&state="),
                                                      providerPage(redirect + "#access_token=FBTOKEN&expires_in=5100&state=")});
    // The YouTube code travels in the query, while the Facebook token sits after "#", a part
    // browsers do not send to the server. The page therefore has to handle both forms.
    server.route("GET", "/o/oauth2/auth", providerPage(callback + "?code=YTCODE&state="));
    for (const char* landing : {"/connect/login_success.html", "/desktop/google-oauth2-callback"})
        server.route("GET", landing, kztest::HttpsFakeAnswer(200, "<html><body>done</body></html>", {{"Content-Type", "text/html"}}));
    // Drops requests made before this point, so the search for the state below sees only this
    // test's sign-in.
    server.clearRequests();

    // The addresses are pasted into the JSON without escaping, which works because they hold no
    // quotes or backslashes. facebook_url is only a base, to which "/dialog/oauth" is added, while
    // youtube_auth_url is the full address.
    const QString signIn = QString::fromStdString(
        R"({"facebook_app_id": "fb-id", "facebook_url": ")" + server.url("/fb") + R"(", "facebook_redirect_url": ")" +
        redirect + R"(", "facebook_scope": "publish_actions,user_photos", "youtube_client_id": "yt-id", "youtube_auth_url": ")" +
        server.url("/o/oauth2/auth") + R"(", "oauth_redirect_url": ")" + callback + R"(", "youtube_scope": "https://scope.example/yt"})");
    ASSERT_TRUE(loadPage(signIn));
    js("window.cancels = 0; KavexApp.subscribe('userCancelShare', function () { window.cancels++; }); true");

    // A look-alike host carrying a token with the right state hands over nothing.
    startShare("facebook");
    // Once the view's address is on the second host, the forged token has reached the pop-up, so
    // the checks below are not made too early.
    ASSERT_TRUE(hosttest::processUntil([&] {
        return m_host->popup() && m_host->popup()->view()->url().host() == kztest::HttpsFake::kSecondHost;
    }, 30000)) << log().toStdString();
    bool sawState = false;
    // rfind with position 0 is a starts-with test: the client and display parameters must come
    // first, while the state may follow anywhere.
    for (const auto& r : server.requests())
        if (r.target().rfind("/fb/dialog/oauth?client_id=fb-id&display=popup&", 0) == 0 && r.target().find("&state=") != std::string::npos)
            sawState = true;
    EXPECT_TRUE(sawState) << "the sign-in address names the client and carries a state";
    // The condition is never true, so this runs the event loop for the full 300 ms. Without it the
    // empty list would prove little, as a wrongly accepted token might still be on its way.
    hosttest::processUntil([] { return false; }, 300);
    EXPECT_TRUE(m_bridge->calls.isEmpty()) << m_bridge->calls.join(";").toStdString();
    // An assertion and not an expectation, because the next step uses the pointer.
    ASSERT_NE(m_host->popup(), nullptr);

    // Closed by hand: the share is cancelled.
    m_host->popup()->closeButton()->click();
    ASSERT_TRUE(hosttest::processUntil([&] { return js("window.cancels").toInt() == 1; }, 10000));
    EXPECT_EQ(m_host->popup(), nullptr);

    // The exact redirect with the state sent: the token reaches the share service, the pop-up closes.
    startShare("facebook");
    // The refresh token is empty, so the joined entry ends in a space.
    ASSERT_TRUE(hosttest::processUntil([&] { return called("SetCredentials facebook FBTOKEN "); }, 30000))
        << m_bridge->calls.join(";").toStdString() << log().toStdString();
    EXPECT_TRUE(hosttest::processUntil([&] { return m_host->popup() == nullptr; }));
    EXPECT_TRUE(metadataFor("Facebook"));
    EXPECT_FALSE(log().contains("FBTOKEN")) << "tokens are never logged";

    // YouTube: the code goes to the share service, whose ready answer closes the pop-up.
    startShare("youtube");
    ASSERT_TRUE(hosttest::processUntil([&] { return called("GetAccessTokenFromCode youtube YTCODE"); }, 30000))
        << m_bridge->calls.join(";").toStdString();
    // The test plays the share service finishing the exchange. "ready" is the string "true", not a
    // JSON boolean.
    emit m_bridge->AccessTokenReady(R"({"destination": "youtube", "ready": "true"})");
    EXPECT_TRUE(hosttest::processUntil([&] { return m_host->popup() == nullptr; }));
    EXPECT_TRUE(metadataFor("YouTube"));
    // Still 1 from the pop-up closed by hand: the two closed after a successful sign-in do not
    // count as cancelled.
    EXPECT_EQ(js("window.cancels").toInt(), 1);
}

// The media dialogs in the classic page engine: texts from records stay text.
TEST_F(SharePopupTest, MediaDialogsShowRecordsAsText) {
    ASSERT_TRUE(loadPage("{}"));
    // The file name itself is markup that would set window.ran if it were parsed. The other values
    // check the formatting: 30000 / 1001 is 29.97, shown as 30 FPS, 2704 by 2028 is 4:3, and 3725
    // seconds are 1 hour, 2 minutes and 5 seconds.
    js("window.ran = 0; KavexMediaDialogs.showInfo({zemi: 'v', type: 'video', codec: 'hvc1', width: 2704, height: 2028,"
       " frame_rate: 1001, frame_scale: 30000, duration: 3725, file_size: 1536, date: '2026-03-01T10:20:00',"
       " file_path: '/media/u/CARD/<img src=x onerror=\"window.ran=1\">.MP4'}); true");
    ASSERT_TRUE(hosttest::processUntil([&] { return js("KavexApp.controller.dialogs.info.isOpen()").toBool(); }));
    EXPECT_EQ(js("document.querySelector('.media-info--row-kind dd').textContent").toString(), "Video HEVC");
    EXPECT_EQ(js("document.querySelector('.media-info--row-resolution dd').textContent").toString(), "2.7K (4:3)\n30 FPS");
    EXPECT_EQ(js("document.querySelector('.media-info--row-length dd').textContent").toString(), "01:02:05");
    // Only the part after the last slash is shown, with its angle brackets and quotes as plain
    // characters.
    EXPECT_EQ(js("document.querySelector('.media-info--file').textContent").toString(), "<img src=x onerror=\"window.ran=1\">.MP4");
    EXPECT_EQ(js("document.querySelectorAll('#kavex-media-info img').length").toInt(), 0);
    // An image's error handler runs some time after the element is made, so window.ran is read
    // only after a pause.
    hosttest::processUntil([] { return false; }, 200);
    EXPECT_EQ(js("window.ran").toInt(), 0);

    // A long name is cut after a whole word and keeps its extension; the whole name is its tooltip.
    js("KavexMediaDialogs.showInfo({zemi: 'w', type: 'video', width: 1920, height: 1080, duration: 4,"
       " date: '2026-03-01T10:20:00', file_path: '/media/u/CARD/\u00c9t\u00e9 \u00e0 Z\u00fcrich \u2013 \u65e5\u672c"
       " long holiday at the lake with friends.MP4'}); true");
    // The first record's name also ends in ".MP4", so that test alone could pass on the old text.
    // "friends" in the tooltip belongs only to the new record.
    ASSERT_TRUE(hosttest::processUntil([&] {
        return js("document.querySelector('.media-info--file').textContent").toString().endsWith(".MP4") &&
               js("document.querySelector('.media-info--file').getAttribute('title')").toString().contains("friends");
    }));
    // " with friends" gives way to an ellipsis placed before the extension. The accented and
    // Japanese characters come through whole.
    EXPECT_EQ(js("document.querySelector('.media-info--file').textContent").toString(),
              QString::fromUtf8("\u00c9t\u00e9 \u00e0 Z\u00fcrich \u2013 \u65e5\u672c long holiday at the lake\u2026.MP4"));

    // Two records, so the text is the plural one.
    js("KavexMediaDialogs.showDelete([{zemi: 'a'}, {zemi: 'b'}], 'delete_menu_item'); true");
    ASSERT_TRUE(hosttest::processUntil([&] { return js("KavexApp.controller.dialogs.remove.isOpen()").toBool(); }));
    EXPECT_EQ(js("document.querySelector('.delete--text').textContent").toString(),
              "These files will be moved to the Trash.");
}

}  // namespace

#include "share_popup_test.moc"
