#include "app-desktop/host/modal_web_popup.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QResizeEvent>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>

#include "sdk-core/gcore/logger.h"

bool popupUrlAllowed(const QUrl& url, const QStringList& fileRoots) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") return !url.host().isEmpty();
    if (scheme == "qrc") return true;
    if (scheme != "file") return false;
    const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    for (const QString& root : fileRoots) {
        if (root.isEmpty()) continue;
        if (canonical.startsWith(root.endsWith('/') ? root : root + "/")) return true;
    }
    return false;
}

namespace {

// Every cookie of the jar, and a way to drop them all.
class PopupCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    int count() const { return allCookies().size(); }
    void clear() { setAllCookies({}); }
};

}  // namespace

PopupNetworkAccess::PopupNetworkAccess(PopupUrlPolicy policy, QObject* parent)
    : QNetworkAccessManager(parent), m_policy(std::move(policy)) {
    setCookieJar(new PopupCookieJar(this));
}

void PopupNetworkAccess::clearCookies() { static_cast<PopupCookieJar*>(cookieJar())->clear(); }

int PopupNetworkAccess::cookieCount() const { return static_cast<PopupCookieJar*>(cookieJar())->count(); }

QNetworkReply* PopupNetworkAccess::createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) {
    const QString scheme = request.url().scheme().toLower();
    if (scheme == "data" || scheme == "about" || (m_policy && m_policy(request.url())))
        return QNetworkAccessManager::createRequest(op, request, data);
    KX_LOG_WARNING("PopupNetworkAccess: refused a %s request of the pop-up\n", scheme.toUtf8().constData());
    // An unknown scheme fails at once with a network error, as the page expects of a failed request.
    QNetworkRequest refused(request);
    refused.setUrl(QUrl("refused:"));
    return QNetworkAccessManager::createRequest(op, refused, data);
}

KXWebEnginePage::KXWebEnginePage(PopupUrlPolicy policy, QObject* parent) : QWebPage(parent), m_policy(std::move(policy)) {
    // Nothing of the page is kept on disk.
    settings()->setAttribute(QWebSettings::LocalStorageEnabled, false);
    settings()->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, false);
    settings()->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, false);
    settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    settings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    // Sign-in pages open windows of their own; those load inside the pop-up.
    settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
}

bool KXWebEnginePage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) {
    const QUrl url = request.url();
    if (!frame) {
        // A link that wants a new window: reported to the pages, never opened.
        if (type == NavigationTypeLinkClicked) {
            qDebug().noquote() << "clicked url: " + url.toString();
            emit linkClicked(url);
            return false;
        }
        return true;  // window.open and the like: createWindow's stand-in decides
    }
    if (!allowed(url)) {
        KX_LOG_WARNING("KXWebEnginePage: refused to open a %s page in the pop-up\n",
                       url.scheme().toUtf8().constData());
        if (frame == mainFrame()) emit navigationRefused(url);
        return false;
    }
    if (frame == mainFrame()) m_target = url;
    return true;
}

NavigationRequestInterceptor::NavigationRequestInterceptor(QWebPage* requestingPage) : QWebPage(requestingPage) {}

bool NavigationRequestInterceptor::acceptNavigationRequest(QWebFrame*, const QNetworkRequest& request,
                                                           NavigationType type) {
    auto* requester = qobject_cast<KXWebEnginePage*>(parent());
    if (type == NavigationTypeLinkClicked && requester) {
        qDebug().noquote() << "clicked url: " + request.url().toString();
        emit requester->linkClicked(request.url());
    } else if (auto* page = qobject_cast<QWebPage*>(parent())) {
        // Loaded inside the pop-up, under the pop-up's own URL policy.
        page->mainFrame()->load(request);
    }
    return false;
}

KXWebEngineView::~KXWebEngineView() { delete m_spare; }

QWebView* KXWebEngineView::createWindow(QWebPage::WebWindowType) {
    if (!m_spare) {
        m_spare = new QWebView();
        m_spare->setPage(new NavigationRequestInterceptor(page()));
    }
    return m_spare;
}

KXModalWebPopup::KXModalWebPopup(QWidget* parent, PopupUrlPolicy policy) : QWidget(parent) {
    // The cover over the window: dims it and takes the clicks meant for the pages.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("background-color: rgba(0, 0, 0, 96);");
    const char* plain = "background-color: white; border: none; margin: 0px; padding: 0px";
    m_titleStrip = new QWidget(parent);
    m_titleStrip->setContentsMargins(0, 0, 0, 0);
    m_titleStrip->setAttribute(Qt::WA_StyledBackground);
    m_titleStrip->setStyleSheet(plain);
    m_titleStrip->hide();
    m_closeButton = new QPushButton("X", parent);
    m_closeButton->setContentsMargins(0, 0, 0, 0);
    m_closeButton->setStyleSheet(plain);
    m_closeButton->setFixedSize(kButtonSize, kButtonSize);
    m_closeButton->hide();
    m_view = new KXWebEngineView(parent);
    m_view->hide();
    m_network = std::make_unique<PopupNetworkAccess>(policy);
    m_page = std::make_unique<KXWebEnginePage>(policy);
    m_page->setNetworkAccessManager(m_network.get());

    connect(m_closeButton, &QPushButton::clicked, this, &KXModalWebPopup::closeClicked);
    m_view->setPage(m_page.get());
    connect(m_page.get(), &KXWebEnginePage::linkClicked, this, &KXModalWebPopup::pageLinkClicked);
    connect(m_page.get(), &KXWebEnginePage::navigationRefused, this, [this](const QUrl&) {
        reportError(kRefusedError, "The page was refused: pop-ups open only https pages");
    });
    connect(m_view, &QWebView::loadStarted, this, &KXModalWebPopup::loadStarted);
    connect(m_view, &QWebView::loadFinished, this, &KXModalWebPopup::loadFinished);
    connect(m_view, &QWebView::urlChanged, this, &KXModalWebPopup::pageLocationChanged);
    connect(m_network.get(), &QNetworkAccessManager::finished, this, &KXModalWebPopup::pageError);
}

KXModalWebPopup::~KXModalWebPopup() {
    // The view goes before the page it shows, the page before its network access.
    delete m_view.data();
    delete m_titleStrip.data();
    delete m_closeButton.data();
    m_page.reset();
    m_network.reset();
}

void KXModalWebPopup::loadPage(const QUrl& url, int w, int h, bool showTitlebar) {
    m_width = w;
    m_height = h;
    m_titleBar = showTitlebar;
    m_errorReported = false;
    ++m_loads;
    if (m_view) m_view->load(url);
}

void KXModalWebPopup::layOut() {
    if (!m_view) return;
    const double W = width(), H = height(), X = x(), Y = y(), w = m_width, h = m_height;
    const double bw = kButtonSize, bh = kButtonSize;
    m_view->setGeometry(int(X + 0.5 * W - 0.5 * w), int(Y + 0.1 * H + bh), int(w), int(h));
    m_titleStrip->setGeometry(int(X + 0.5 * W - 0.5 * w), int(Y + 0.1 * H), int(w), int(bh));
    m_closeButton->move(int(X + 0.5 * W + 0.5 * w - bw), int(Y + 0.1 * H));
}

void KXModalWebPopup::loadStarted() {
    m_errorReported = false;
    ++m_loads;
}

void KXModalWebPopup::reportError(int code, const QString& text) {
    if (m_errorReported) return;
    m_errorReported = true;
    KX_LOG_WARNING("KXModalWebPopup: the page failed to load (%d): %s\n", code, text.toUtf8().constData());
    emit pageLoadError(code, text);
}

void KXModalWebPopup::loadFinished(bool success) {
    if (!success) {
        // The page's own reply may report after this; its error number is the better one.
        QTimer::singleShot(0, this, [this, load = m_loads] {
            if (load == m_loads) reportError(QNetworkReply::UnknownNetworkError, "The page could not be loaded");
        });
        return;
    }
    layOut();
    const bool bar = isVisible() && m_titleBar;
    m_titleStrip->setVisible(bar);
    m_closeButton->setVisible(bar);
    if (bar) {
        m_titleStrip->raise();
        m_closeButton->raise();
    }
    emit pageLoadFinished(m_view->url());
}

void KXModalWebPopup::pageError(QNetworkReply* reply) {
    if (!reply || reply->error() == QNetworkReply::NoError) return;
    // A load replaced by the next one is no failure.
    if (reply->error() == QNetworkReply::OperationCanceledError) return;
    // Only the page itself counts, not its images or scripts.
    if (!m_page || reply->request().url() != m_page->navigationTarget()) return;
    reportError(int(reply->error()), reply->errorString());
}

void KXModalWebPopup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void KXModalWebPopup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    if (m_view) {
        m_view->show();
        m_view->raise();
    }
    if (m_titleBar && m_titleStrip) {
        m_titleStrip->show();
        m_titleStrip->raise();
        m_closeButton->show();
        m_closeButton->raise();
    }
    layOut();
}

void KXModalWebPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden with its window (minimised, say) is no close.
    if (!isHidden()) return;
    if (m_titleStrip) m_titleStrip->hide();
    if (m_closeButton) m_closeButton->hide();
    if (m_view) m_view->hide();
    // Only this pop-up's own cookies: the next sign-in starts afresh.
    if (m_network) m_network->clearCookies();
    emit closed();
}
