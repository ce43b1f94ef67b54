/*
 * Drives KXModalWebPopup through its owner, KavexHostImpl: a test calls openPopup, turns the event
 * loop, and reads the outcome from the pop-up's widgets and from the host signals collected in
 * PopupSignals. Pages come from a temporary folder mapped to a name of its own, or from two HTTPS
 * fakes, one whose CA has been added to the trusted ones and one whose has not. The fakes are
 * shared by the whole suite, while each test gets a new host and new folders.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
// The modal web pop-up over the host window, on the browser engine: what it
// opens, how it is shown and laid out, links that want new windows, refused
// pages and certificates, cookies that end with the pop-up, and closing.
#include <QApplication>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTabWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/modal_web_popup.h"
#include "https_popup_fixture.h"
#include "qt_fixture.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace {

// Makes the asynchronous runJavaScript look synchronous by turning the event loop until the
// callback has run. If the wait ends without an answer, the result is an invalid QVariant.
QVariant runJs(QWebEnginePage* page, const QString& code) {
    QVariant result;
    bool done = false;
    page->runJavaScript(code, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    hosttest::processUntil([&] { return done; });
    return result;
}

void clickLink(QWebEngineView* view, const char* id) {
    // Only the click itself has happened when this returns. Navigation and signals follow later,
    // so callers wait for them with processUntil.
    runJs(view->page(), QString("document.getElementById('%1').click(); true").arg(id));
}

// What the host told the pages.
struct PopupSignals {
    // Has to be created before openPopup, because a refused address is reported during that call.
    explicit PopupSignals(KavexHostImpl* host) {
        QObject::connect(host, &KavexHostImpl::popupLinkClicked, [this](QUrl u) { links.push_back(u); });
        QObject::connect(host, &KavexHostImpl::popupUrlChanged, [this](QUrl u) { moves.push_back(u); });
        QObject::connect(host, &KavexHostImpl::popupLoadError, [this](int code, QString text) {
            errors.push_back(code);
            errorTexts.push_back(text);
        });
        QObject::connect(host, &KavexHostImpl::popupClosed, [this] { ++closed; });
    }
    std::vector<QUrl> links, moves;
    std::vector<int> errors;
    // Runs parallel to errors: the text at an index belongs to the code at the same index.
    QStringList errorTexts;
    int closed = 0;
};

const char* kPage =
    "<html><body style='margin:0'>"
    "<a id='blank' href='https://example.invalid/authorize?x=1' target='_blank'>new window</a>"
    "<a id='same' href='second.html'>same window</a>"
    "<a id='plain' href='http://127.0.0.1:9/'>plain</a>"
    "<a id='opener' href='#' onclick=\"window.open('second.html'); return false;\">script window</a>"
    "</body></html>";

class ModalWebPopupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This fake belongs to the shared popup fixture and is only pointed to here, so
        // TearDownTestSuite releases just the untrusted one.
        s_trusted = &hosttest::trustedHttpsFake().server;
        s_caAdded = hosttest::trustedHttpsFake().caAdded;
        s_untrusted = std::make_unique<kztest::HttpsFake>();
    }
    static void TearDownTestSuite() { s_untrusted.reset(); }
    void SetUp() override {
        hosttest::qtApp();
        kztest::writeFile(m_pages.file("page.html"), kPage);
        kztest::writeFile(m_pages.file("second.html"), "<html><body>second</body></html>");
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.startMonitors = false;
        m_host = std::make_unique<KavexHostImpl>(options);
        m_host->addResourceMapping("qrc-test", QString::fromStdString(m_pages.path()));
        // The page folder is given twice, as a resource mapping and as a "-qrc-test <folder>"
        // argument pair. The count of 3 passed below leaves out the closing null pointer.
        std::string arg0 = "KavexZuno", opt = "-qrc-test", root = m_pages.path();
        char* argv[] = {arg0.data(), opt.data(), root.data(), nullptr};
        // The plug-in folder is an empty temporary one, so no plug-in is loaded.
        m_host->loadPluginLibraries(QString::fromStdString(m_empty.path()), 3, argv);
        m_host->resize(1000, 700);
        m_host->show();
    }
    QString page(const char* name) { return QUrl::fromLocalFile(QString::fromStdString(m_pages.file(name))).toString(); }

    static kztest::HttpsFake* s_trusted;
    static std::unique_ptr<kztest::HttpsFake> s_untrusted;
    static bool s_caAdded;
    kztest::TempDir m_pages, m_settings, m_empty;
    std::unique_ptr<KavexHostImpl> m_host;
};

kztest::HttpsFake* ModalWebPopupTest::s_trusted = nullptr;
std::unique_ptr<kztest::HttpsFake> ModalWebPopupTest::s_untrusted;
bool ModalWebPopupTest::s_caAdded = false;

TEST_F(ModalWebPopupTest, OnlyHttpsAndTheHostsOwnPagesAreAllowed) {
    kztest::TempDir outside;
    kztest::writeFile(outside.file("x.html"), "x");
    // The root is passed in canonical form, with symbolic links resolved.
    const QStringList roots{QFileInfo(QString::fromStdString(m_pages.path())).canonicalFilePath()};
    // The rows mark the edges of the rule: the scheme may be in capitals, https needs a host, and
    // a local file must both exist and lie under a root. So x.html fails for its place and
    // missing.html for its absence.
    struct Row {
        QString url;
        bool allowed;
    } rows[] = {
        {"https://accounts.example.com/o/oauth2/auth?client_id=1", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"qrc:/notification.html", true},
        {page("page.html"), true},
        {"http://example.com/", false},
        {"https:///nohost", false},
        {"file:///etc/passwd", false},
        {QUrl::fromLocalFile(QString::fromStdString(outside.file("x.html"))).toString(), false},
        {page("missing.html"), false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>x</p>", false},
        {"ftp://example.com/", false},
        {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(popupUrlAllowed(QUrl(row.url), roots), row.allowed) << row.url.toStdString();

    PopupSignals told(m_host.get());
    m_host->openPopup("http://example.com/", 300, 200);
    m_host->openPopup("file:///etc/passwd", 300, 200);
    // Checked without turning the event loop: the refusal is reported before openPopup returns,
    // and no pop-up is created.
    EXPECT_EQ(told.errors, (std::vector<int>{KXModalWebPopup::kRefusedError, KXModalWebPopup::kRefusedError}));
    EXPECT_EQ(m_host->popup(), nullptr);
}

// Run as root without "--no-sandbox", the engine would end the whole program at the
// pop-up's first page: the pop-up is refused with a reason instead.
TEST_F(ModalWebPopupTest, NoPopUpWhereTheEnginesSandboxCannotStart) {
    // Only user id 0 without the exact flag is unavailable. "--no-sandboxes" must not pass as
    // "--no-sandbox", while the flag counts wherever it stands in the list.
    const struct {
        unsigned euid;
        const char* flags;
        bool unavailable;
    } rows[] = {{0, nullptr, true},      {0, "", true},     {0, "--disable-gpu", true},  {0, "--no-sandboxes", true},
                {0, "--disable-gpu --no-sandbox", false}, {1000, nullptr, false}, {1000, "--disable-gpu", false}};
    for (const auto& row : rows)
        EXPECT_EQ(popupSandboxUnavailable(row.euid, row.flags), row.unavailable) << row.euid << " " << (row.flags ? row.flags : "(unset)");

    if (geteuid() != 0) return;  // the window's refusal can only be seen as root
    // Copied into a string, because the pointer from getenv may no longer be valid once the
    // variable is removed.
    const std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    PopupSignals told(m_host.get());
    m_host->openPopup("https://accounts.example.com/o/oauth2/auth", 300, 200);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    EXPECT_EQ(told.errors, std::vector<int>{KXModalWebPopup::kRefusedError});
    EXPECT_EQ(m_host->popup(), nullptr);
}

TEST_F(ModalWebPopupTest, ShownCentredAfterLoadReportsLinksAndClosesLikeItsButton) {
    PopupSignals told(m_host.get());

    // The last argument asks for the title strip: it is visible here and hidden further down,
    // where false is passed.
    m_host->openPopup("qrc-test:/page.html", 400, 300, true);
    KXModalWebPopup* popup = m_host->popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible()) << "shown only once its page has loaded";
    ASSERT_TRUE(hosttest::processUntil([&] { return popup->isVisible(); }, 30000));
    // The pop-up is modal by disabling the central widget for as long as it is shown.
    EXPECT_FALSE(m_host->centralWidget()->isEnabled());
    EXPECT_EQ(popup->geometry(), QRect(0, 0, m_host->width(), m_host->height()));
    const int W = m_host->width(), H = m_host->height();
    // With a host of 1000 by 700, the left edge is 500 - 200 = 300 and the top is 70. The strip
    // takes 25 pixels there, so the view starts at y 95, and the close button sits at the strip's
    // right end, at x 675.
    EXPECT_EQ(popup->view()->geometry(), QRect(int(0.5 * W - 200), int(0.1 * H + 25), 400, 300));
    EXPECT_EQ(popup->titleStrip()->geometry(), QRect(int(0.5 * W - 200), int(0.1 * H), 400, 25));
    EXPECT_EQ(popup->closeButton()->geometry(), QRect(int(0.5 * W + 200 - 25), int(0.1 * H), 25, 25));
    EXPECT_TRUE(popup->titleStrip()->isVisible());
    EXPECT_TRUE(popup->closeButton()->isVisible());

    m_host->resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(popup->geometry().size(), m_host->size());
    // The layout follows the host: at 1200 by 800 the view moves to x 400 and y 80 + 25 = 105,
    // keeping its size.
    EXPECT_EQ(popup->view()->geometry().topLeft(), QPoint(int(0.5 * m_host->width() - 200), int(0.1 * m_host->height() + 25)));

    // No host object reaches the pop-up's page.
    EXPECT_EQ(runJs(popup->view()->page(), "typeof qkavexapp + typeof qt").toString(), "undefinedundefined");

    // A new-window link is reported and opens nothing.
    const QUrl before = popup->view()->url();
    clickLink(popup->view(), "blank");
    ASSERT_TRUE(hosttest::processUntil([&] { return told.links.size() == 1; }, 10000));
    EXPECT_EQ(told.links[0], QUrl("https://example.invalid/authorize?x=1"));
    EXPECT_EQ(popup->view()->url(), before);

    // A link to a plain http page is refused and reported.
    clickLink(popup->view(), "plain");
    ASSERT_TRUE(hosttest::processUntil([&] { return told.errors.size() == 1; }, 10000));
    EXPECT_EQ(told.errors[0], KXModalWebPopup::kRefusedError);
    EXPECT_EQ(popup->view()->url(), before);

    // A same-window link navigates and is told.
    size_t movesBefore = told.moves.size();
    // The link is relative. The address expected below is a file URL although the pop-up was
    // opened as qrc-test:/page.html, so the mapped name has been resolved to the real file before
    // loading.
    clickLink(popup->view(), "same");
    ASSERT_TRUE(hosttest::processUntil([&] { return told.moves.size() > movesBefore; }, 10000));
    EXPECT_EQ(told.moves.back(), QUrl(page("second.html")));

    // A second open while shown loads in place, no second pop-up.
    m_host->openPopup(page("page.html"), 500, 200, false);
    // The new width is the sign that the second open has taken effect.
    ASSERT_TRUE(hosttest::processUntil([&] { return popup->view()->width() == 500; }, 10000));
    EXPECT_EQ(m_host->popup(), popup);
    EXPECT_FALSE(popup->titleStrip()->isVisible());
    // The 25 pixels of the strip stay reserved even when it is hidden, so the view does not move
    // up.
    EXPECT_EQ(popup->view()->y(), int(0.1 * m_host->height() + 25));

    // A QPointer turns null when its object is destroyed, so this waits for the real deletion and
    // not just for hiding. The plain popup pointer must not be used after that.
    QPointer<KXModalWebPopup> watched(popup);
    popup->closeButton()->click();
    ASSERT_TRUE(hosttest::processUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(told.closed, 1);
    EXPECT_EQ(m_host->popup(), nullptr);
    EXPECT_TRUE(m_host->centralWidget()->isEnabled());

    m_host->openPopup(page("page.html"), 400, 300);
    ASSERT_NE(m_host->popup(), nullptr);
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->popup()->isVisible(); }, 30000));
    m_host->closePopup();
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->popup() == nullptr; }));
    // Closing by call is reported just like closing by button, and neither adds an error: the
    // single one is from the plain http link.
    EXPECT_EQ(told.closed, 2);
    EXPECT_EQ(told.errors.size(), 1u);
}

// An https sign-in page from the loopback fake loads; a plain-http step and a
// certificate nobody trusts are refused; no cookie survives the pop-up.
// A network reply that failed, handed to pageError, reaches the pages as popupLoadError.
TEST_F(ModalWebPopupTest, FailedReplyIsReportedThroughPageError) {
    PopupSignals told(m_host.get());
    m_host->openPopup("qrc-test:/page.html", 400, 300, true);
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->popup() && m_host->popup()->isVisible(); }, 30000));
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl("http://127.0.0.1:" + QString::number(kztest::freeTcpPort()) + "/")));
    ASSERT_TRUE(hosttest::processUntil([&] { return reply->isFinished(); }, 10000));
    ASSERT_NE(reply->error(), QNetworkReply::NoError);
    // Called by name through the meta-object system. On the same thread this runs directly, so the
    // error can be checked on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_host->popup(), "pageError", Q_ARG(QNetworkReply*, reply)));
    ASSERT_EQ(told.errors.size(), 1u);
    EXPECT_EQ(told.errors[0], int(reply->error()));
    EXPECT_EQ(told.errorTexts.value(0), reply->errorString());
}

TEST_F(ModalWebPopupTest, HttpsPagesLoadRefusalsAreReportedAndNoCookieOutlivesTheClose) {
    ASSERT_TRUE(s_trusted && s_trusted->running()) << (s_trusted ? s_trusted->error() : "");
    ASSERT_TRUE(s_untrusted && s_untrusted->running()) << s_untrusted->error();
    ASSERT_TRUE(s_caAdded) << "certutil could not add the test CA";
    const std::string plainLink = "http://127.0.0.1:" + std::to_string(s_trusted->port()) + "/plain";
    s_trusted->route("GET", "/signin", kztest::HttpsFakeAnswer(200, "<html><body><p id='t'>sign in</p>"
                                                                   "<a id='plain' href='" + plainLink + "'>plain</a>"
                                                                   "</body></html>",
                                                               {{"Content-Type", "text/html"},
                                                                {"Set-Cookie", "sid=s3cret; Secure; Path=/"}}));
    s_trusted->route("GET", "/again", kztest::HttpsFakeAnswer(200, "<html><body>again</body></html>",
                                                              {{"Content-Type", "text/html"}}));
    s_untrusted->route("GET", "/signin", kztest::HttpsFakeAnswer(200, "<html><body>stranger</body></html>",
                                                                 {{"Content-Type", "text/html"}}));
    s_trusted->clearRequests();
    PopupSignals told(m_host.get());

    // The pop-up object exists even though its page will be refused, which is what lets the test
    // watch its view below.
    m_host->openPopup(QString::fromStdString(s_untrusted->url("/signin")), 400, 300);
    // The refused load is let end before the next is asked for: on a busy machine its error page
    // could otherwise still replace the next navigation.
    bool refusedLoadEnded = false;
    QObject watching;  // the connection ends with the test
    QObject::connect(m_host->popup()->view(), &QWebEngineView::loadFinished, &watching,
                     [&](bool) { refusedLoadEnded = true; });
    ASSERT_TRUE(hosttest::processUntil([&] { return !told.errors.empty() && refusedLoadEnded; }, 30000));
    // A refused certificate carries Qt's handshake error code, unlike a refused address, which
    // gives kRefusedError.
    EXPECT_EQ(told.errors[0], int(QNetworkReply::SslHandshakeFailedError)) << told.errorTexts.join(";").toStdString();
    // A pop-up whose first page failed is never shown, so the host window must stay usable.
    EXPECT_FALSE(m_host->popup()->isVisible());
    EXPECT_TRUE(m_host->centralWidget()->isEnabled());

    m_host->openPopup(QString::fromStdString(s_trusted->url("/signin")), 400, 300);
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->popup()->isVisible(); }, 30000))
        << told.errorTexts.join(";").toStdString();
    KXModalWebPopup* popup = m_host->popup();
    EXPECT_EQ(runJs(popup->view()->page(), "document.getElementById('t').textContent").toString(), "sign in");

    clickLink(popup->view(), "plain");
    // The count is two because the certificate error is still in the list.
    ASSERT_TRUE(hosttest::processUntil([&] { return told.errors.size() == 2; }, 10000));
    EXPECT_EQ(told.errors[1], KXModalWebPopup::kRefusedError);

    // Within the pop-up its cookie is sent again...
    m_host->openPopup(QString::fromStdString(s_trusted->url("/again")), 400, 300);
    ASSERT_TRUE(hosttest::processUntil([&] {
        for (const auto& r : s_trusted->requests())
            if (r.target() == "/again") return true;
        return false;
    }, 30000));
    std::string sent;
    for (const auto& r : s_trusted->requests())
        if (r.target() == "/again") sent = r.header("Cookie");
    // The browser sends back only name and value, without the Secure and Path attributes it was
    // given.
    EXPECT_EQ(sent, "sid=s3cret");

    // ...after the close a new sign-in starts with none.
    QPointer<KXModalWebPopup> watched(popup);
    m_host->closePopup();
    ASSERT_TRUE(hosttest::processUntil([&] { return watched.isNull(); }));
    // Emptied only after the old pop-up is gone, so that its request for /again, which carried the
    // cookie, is not counted below.
    s_trusted->clearRequests();
    m_host->openPopup(QString::fromStdString(s_trusted->url("/again")), 400, 300);
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->popup() && m_host->popup()->isVisible(); }, 30000));
    // The page's own requests; the closed pop-up's icon request may still reach the server late.
    int pageRequests = 0;
    for (const auto& r : s_trusted->requests())
        if (r.target() == "/again") {
            ++pageRequests;
            EXPECT_EQ(r.header("Cookie"), "");
        }
    // Without this the cookie check would pass even if the page had never been requested.
    EXPECT_GT(pageRequests, 0);
    EXPECT_EQ(told.errors.size(), 2u) << told.errorTexts.join(";").toStdString();
    m_host->closePopup();
    hosttest::processUntil([&] { return m_host->popup() == nullptr; });
}

}  // namespace
