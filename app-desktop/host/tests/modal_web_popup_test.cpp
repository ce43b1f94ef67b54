// The modal web pop-up over the host window: what it opens, how it is shown
// and laid out, links that want new windows, load failures and closing.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTabWidget>
#include <QTcpServer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/modal_web_popup.h"
#include "qt_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// A loopback HTTPS server in this process answering every request with one page.
class TlsPageServer : public QTcpServer {
public:
    TlsPageServer(const std::string& certFile, const std::string& keyFile, QByteArray page)
        : m_page(std::move(page)) {
        m_cert = QSslCertificate::fromPath(QString::fromStdString(certFile)).value(0);
        QFile key(QString::fromStdString(keyFile));
        key.open(QIODevice::ReadOnly);
        m_key = QSslKey(key.readAll(), QSsl::Ec);
        listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QString("https://127.0.0.1:%1/signin").arg(serverPort()); }

protected:
    void incomingConnection(qintptr fd) override {
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(m_cert);
        s->setPrivateKey(m_key);
        auto request = std::make_shared<QByteArray>();
        connect(s, &QSslSocket::readyRead, s, [this, s, request] {
            *request += s->readAll();
            if (!request->contains("\r\n\r\n")) return;
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
            s->disconnectFromHost();
        });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        s->startServerEncryption();
    }

private:
    QByteArray m_page;
    QSslCertificate m_cert;
    QSslKey m_key;
};

bool makeCert(const std::string& dir, const std::string& name) {
    return kztest::runCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem",
                               "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})
               .exitCode == 0;
}

// A real mouse click in the middle of an element of the view's page.
void click(QWebView* view, const QString& id) {
    const QPoint at = view->page()->mainFrame()->findFirstElement("#" + id).geometry().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QApplication::sendEvent(view, &release);
}

// What the host told the pages.
struct PopupSignals {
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
    QStringList errorTexts;
    int closed = 0;
};

class ModalWebPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        kztest::writeFile(m_pages.file("page.html"),
                          "<html><body style='margin:0'>"
                          "<a id='blank' href='https://example.invalid/authorize?x=1' target='_blank' "
                          "style='display:block;height:30px'>new window</a>"
                          "<a id='same' href='second.html' style='display:block;height:30px'>same window</a>"
                          "<a id='plain' href='http://example.invalid/' style='display:block;height:30px'>plain</a>"
                          "<a id='opener' href='#' onclick=\"window.open('second.html'); return false;\" "
                          "style='display:block;height:30px'>script window</a>"
                          "</body></html>");
        kztest::writeFile(m_pages.file("second.html"), "<html><body>second</body></html>");
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.startMonitors = false;
        m_host = std::make_unique<KavexHostImpl>(options);
        m_host->addResourceMapping("qrc-test", QString::fromStdString(m_pages.path()));
        std::string arg0 = "KavexZuno", opt = "-qrc-test", root = m_pages.path();
        char* argv[] = {arg0.data(), opt.data(), root.data(), nullptr};
        m_host->loadPluginLibraries(QString::fromStdString(m_empty.path()), 3, argv);
        m_host->resize(1000, 700);
        m_host->show();
    }
    QString page(const char* name) { return QUrl::fromLocalFile(QString::fromStdString(m_pages.file(name))).toString(); }

    kztest::TempDir m_pages, m_settings, m_empty;
    std::unique_ptr<KavexHostImpl> m_host;
};

TEST_F(ModalWebPopupTest, OnlyHttpsAndTheHostsOwnPagesAreAllowed) {
    kztest::TempDir outside;
    kztest::writeFile(outside.file("x.html"), "x");
    const QStringList roots{QFileInfo(QString::fromStdString(m_pages.path())).canonicalFilePath()};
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
    EXPECT_EQ(told.errors, (std::vector<int>{KXModalWebPopup::kRefusedError, KXModalWebPopup::kRefusedError}));
    EXPECT_EQ(m_host->popup(), nullptr);
}

TEST_F(ModalWebPopupTest, ShownCentredAfterLoadReportsLinksAndClosesLikeItsButton) {
    PopupSignals told(m_host.get());

    m_host->openPopup("qrc-test:/page.html", 400, 300, true);
    KXModalWebPopup* popup = m_host->popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible()) << "shown only once its page has loaded";
    ASSERT_TRUE(hosttest::processUntil([&] { return popup->isVisible(); }));
    EXPECT_FALSE(m_host->centralWidget()->isEnabled());
    EXPECT_EQ(popup->geometry(), QRect(0, 0, m_host->width(), m_host->height()));
    const int W = m_host->width(), H = m_host->height();
    EXPECT_EQ(popup->view()->geometry(), QRect(int(0.5 * W - 200), int(0.1 * H + 25), 400, 300));
    EXPECT_EQ(popup->titleStrip()->geometry(), QRect(int(0.5 * W - 200), int(0.1 * H), 400, 25));
    EXPECT_EQ(popup->closeButton()->geometry(), QRect(int(0.5 * W + 200 - 25), int(0.1 * H), 25, 25));
    EXPECT_TRUE(popup->titleStrip()->isVisible());
    EXPECT_TRUE(popup->closeButton()->isVisible());

    m_host->resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(popup->geometry().size(), m_host->size());
    EXPECT_EQ(popup->view()->geometry().topLeft(), QPoint(int(0.5 * m_host->width() - 200), int(0.1 * m_host->height() + 25)));

    // A new-window link is reported and opens nothing.
    const QUrl before = popup->view()->url();
    click(popup->view(), "blank");
    ASSERT_TRUE(hosttest::processUntil([&] { return told.links.size() == 1; }, 5000));
    EXPECT_EQ(told.links[0], QUrl("https://example.invalid/authorize?x=1"));
    EXPECT_EQ(popup->view()->url(), before);

    // A link to a plain http page is refused and reported.
    click(popup->view(), "plain");
    ASSERT_TRUE(hosttest::processUntil([&] { return told.errors.size() == 1; }, 5000));
    EXPECT_EQ(told.errors[0], KXModalWebPopup::kRefusedError);
    EXPECT_EQ(popup->view()->url(), before);

    EXPECT_EQ(popup->view()->page()->mainFrame()->evaluateJavaScript("typeof qkavexapp").toString(), "undefined");

    // A window the page opens from script loads inside the pop-up.
    size_t movesBefore = told.moves.size();
    click(popup->view(), "opener");
    ASSERT_TRUE(hosttest::processUntil([&] { return told.moves.size() > movesBefore; }, 5000));
    EXPECT_EQ(told.moves.back(), QUrl(page("second.html")));
    m_host->openPopup(page("page.html"), 400, 300, true);
    ASSERT_TRUE(hosttest::processUntil([&] { return popup->view()->url() == QUrl(page("page.html")); }));
    hosttest::processUntil([&] { return !popup->view()->page()->mainFrame()->findFirstElement("#same").isNull(); });

    // A same-window link navigates and is told.
    movesBefore = told.moves.size();
    click(popup->view(), "same");
    ASSERT_TRUE(hosttest::processUntil([&] { return told.moves.size() > movesBefore; }, 5000));
    EXPECT_EQ(told.moves.back(), QUrl(page("second.html")));

    // A second open while shown loads in place, no second pop-up.
    m_host->openPopup(page("page.html"), 500, 200, false);
    ASSERT_TRUE(hosttest::processUntil([&] { return popup->view()->width() == 500; }));
    EXPECT_EQ(m_host->popup(), popup);
    EXPECT_FALSE(popup->titleStrip()->isVisible());
    EXPECT_EQ(popup->view()->y(), int(0.1 * m_host->height() + 25));

    // Closing drops only the pop-up's own cookies.
    QNetworkCookieJar pluginJar;
    pluginJar.setCookiesFromUrl({QNetworkCookie("plugin", "1")}, QUrl("https://example.com/"));
    popup->network()->cookieJar()->setCookiesFromUrl({QNetworkCookie("sid", "1")}, QUrl("https://example.com/"));
    ASSERT_EQ(popup->network()->cookieCount(), 1);
    QPointer<KXModalWebPopup> watched(popup);
    popup->closeButton()->click();
    ASSERT_TRUE(hosttest::processUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(told.closed, 1);
    EXPECT_EQ(m_host->popup(), nullptr);
    EXPECT_TRUE(m_host->centralWidget()->isEnabled());
    EXPECT_EQ(pluginJar.cookiesForUrl(QUrl("https://example.com/")).size(), 1);

    m_host->openPopup(page("page.html"), 400, 300);
    ASSERT_NE(m_host->popup(), nullptr);
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->popup()->isVisible(); }));
    m_host->closePopup();
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->popup() == nullptr; }));
    EXPECT_EQ(told.closed, 2);
    EXPECT_EQ(told.errors.size(), 1u);
}

TEST_F(ModalWebPopupTest, HttpsPageLoadsWithATrustedCertificateAndCertificateErrorsAreFatal) {
    kztest::TempDir certs;
    ASSERT_TRUE(makeCert(certs.path(), "trusted"));
    ASSERT_TRUE(makeCert(certs.path(), "stranger"));
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    const QSslConfiguration saved = conf;
    conf.addCaCertificates(certs.file("trusted.pem").c_str());
    QSslConfiguration::setDefaultConfiguration(conf);
    TlsPageServer good(certs.file("trusted.pem"), certs.file("trusted.key"), "<html><body>sign in</body></html>");
    TlsPageServer bad(certs.file("stranger.pem"), certs.file("stranger.key"), "<html><body>sign in</body></html>");
    PopupSignals told(m_host.get());

    m_host->openPopup(bad.url(), 400, 300);
    ASSERT_TRUE(hosttest::processUntil([&] { return !told.errors.empty(); }, 10000));
    EXPECT_EQ(told.errors[0], int(QNetworkReply::SslHandshakeFailedError)) << told.errorTexts.join(";").toStdString();
    EXPECT_FALSE(m_host->popup()->isVisible());
    EXPECT_TRUE(m_host->centralWidget()->isEnabled());

    m_host->openPopup(good.url(), 400, 300);
    EXPECT_TRUE(hosttest::processUntil([&] { return m_host->popup()->isVisible(); }, 10000));
    EXPECT_EQ(m_host->popup()->view()->page()->mainFrame()->toPlainText(), "sign in");
    EXPECT_EQ(told.errors.size(), 1u) << told.errorTexts.join(";").toStdString() << told.errors.back();
    QSslConfiguration::setDefaultConfiguration(saved);
}

}  // namespace
