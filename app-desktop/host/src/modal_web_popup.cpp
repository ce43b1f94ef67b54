#include "app-desktop/host/modal_web_popup.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkReply>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

#include "sdk-core/gcore/logger.h"

bool popupSandboxUnavailable(unsigned euid, const char* chromiumFlags) {
    if (euid != 0) return false;
    return !chromiumFlags || !QString::fromUtf8(chromiumFlags).split(' ', Qt::SkipEmptyParts).contains("--no-sandbox");
}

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

PopupRequestInterceptor::PopupRequestInterceptor(PopupUrlPolicy policy, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), m_policy(std::move(policy)) {}

void PopupRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == "data" || scheme == "blob" || (m_policy && m_policy(url))) return;
    KX_LOG_WARNING("PopupRequestInterceptor: refused a %s request of the pop-up\n", scheme.toUtf8().constData());
    info.block(true);
}

KXWebEnginePage::KXWebEnginePage(QWebEngineProfile* profile, PopupUrlPolicy policy, QObject* parent)
    : QWebEnginePage(profile, parent), m_policy(std::move(policy)) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Sign-in pages open windows of their own; those load inside the pop-up.
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
}

bool KXWebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (allowed(url)) {
        if (isMainFrame) emit navigationAccepted(url);
        return true;
    }
    KX_LOG_WARNING("KXWebEnginePage: refused to open a %s page in the pop-up\n", url.scheme().toUtf8().constData());
    if (isMainFrame) emit navigationRefused(url);
    return false;
}

bool KXWebEnginePage::certificateError(const QWebEngineCertificateError& error) {
    KX_LOG_WARNING("KXWebEnginePage: refused a page whose certificate did not verify (%d)\n", int(error.error()));
    emit certificateRefused(error.url(), error.errorDescription());
    return false;
}

NavigationRequestInterceptor::NavigationRequestInterceptor(QWebEnginePage* requestingPage)
    : QWebEnginePage(requestingPage->profile(), requestingPage) {}

bool NavigationRequestInterceptor::acceptNavigationRequest(const QUrl& url, NavigationType type, bool) {
    auto* requester = qobject_cast<KXWebEnginePage*>(parent());
    if (type == NavigationTypeLinkClicked && requester) {
        qDebug().noquote() << "clicked url: " + url.toString();
        emit requester->linkClicked(url);
    } else if (auto* page = qobject_cast<QWebEnginePage*>(parent())) {
        // Loaded inside the pop-up, under the pop-up's own URL policy.
        page->load(url);
    }
    return false;
}

KXWebEngineView::~KXWebEngineView() { delete m_spare; }

QWebEngineView* KXWebEngineView::createWindow(QWebEnginePage::WebWindowType) {
    if (!m_spare) {
        m_spare = new QWebEngineView();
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
    m_titleStrip->setAttribute(Qt::WA_NativeWindow);
    m_titleStrip->setContentsMargins(0, 0, 0, 0);
    m_titleStrip->setAttribute(Qt::WA_StyledBackground);
    m_titleStrip->setStyleSheet(plain);
    m_titleStrip->hide();
    m_closeButton = new QPushButton("X", parent);
    m_closeButton->setAttribute(Qt::WA_NativeWindow);
    m_closeButton->setContentsMargins(0, 0, 0, 0);
    m_closeButton->setStyleSheet(plain);
    m_closeButton->setFixedSize(kButtonSize, kButtonSize);
    // Its one letter stands for a word: named for assistive technology, with the word as its tooltip.
    m_closeButton->setAccessibleName(tr("Close"));
    m_closeButton->setToolTip(tr("Close"));
    m_closeButton->hide();
    m_view = new KXWebEngineView(parent);
    m_view->hide();
    // No storage name: off the record, nothing of it reaches the disk.
    m_profile = std::make_unique<QWebEngineProfile>();
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_interceptor = std::make_unique<PopupRequestInterceptor>(policy);
    m_profile->setUrlRequestInterceptor(m_interceptor.get());
    m_page = std::make_unique<KXWebEnginePage>(m_profile.get(), policy);

    connect(m_closeButton, &QPushButton::clicked, this, &KXModalWebPopup::closeClicked);
    m_view->setPage(m_page.get());
    connect(m_page.get(), &KXWebEnginePage::linkClicked, this, &KXModalWebPopup::pageLinkClicked);
    // A refused step ends its navigation with a failed load; that one is not reported again.
    connect(m_page.get(), &KXWebEnginePage::navigationAccepted, this, [this](const QUrl&) { newLoad(); });
    connect(m_page.get(), &KXWebEnginePage::navigationRefused, this, [this](const QUrl&) {
        reportError(kRefusedError, "The page was refused: pop-ups open only https pages");
    });
    connect(m_page.get(), &KXWebEnginePage::certificateRefused, this, [this](const QUrl&, const QString& text) {
        reportError(int(QNetworkReply::SslHandshakeFailedError), text);
    });
    connect(m_view, &QWebEngineView::loadStarted, this, &KXModalWebPopup::loadStarted);
    connect(m_view, &QWebEngineView::loadFinished, this, &KXModalWebPopup::loadFinished);
    connect(m_view, &QWebEngineView::urlChanged, this, &KXModalWebPopup::pageLocationChanged);
}

KXModalWebPopup::~KXModalWebPopup() {
    // The view goes before the page it shows, the page before its profile.
    delete m_view.data();
    delete m_titleStrip.data();
    delete m_closeButton.data();
    m_page.reset();
    m_profile.reset();
    m_interceptor.reset();
}

void KXModalWebPopup::loadPage(const QUrl& url, int w, int h, bool showTitlebar) {
    m_width = w;
    m_height = h;
    m_titleBar = showTitlebar;
    newLoad();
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

void KXModalWebPopup::loadStarted() {}

void KXModalWebPopup::newLoad() {
    m_errorReported = false;
    ++m_loads;
}

void KXModalWebPopup::reportError(int code, const QString& text) {
    if (m_errorReported) return;
    m_errorReported = true;
    KX_LOG_WARNING("KXModalWebPopup: the page failed to load (%d): %s\n", code, text.toUtf8().constData());
    emit pageLoadError(code, text);
}

void KXModalWebPopup::pageError(QNetworkReply* reply) {
    if (reply && reply->error() != QNetworkReply::NoError) reportError(int(reply->error()), reply->errorString());
}

void KXModalWebPopup::loadFinished(bool success) {
    if (!success) {
        // A refusal or a certificate report may still come; it is the better one.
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
    if (m_profile) m_profile->cookieStore()->deleteAllCookies();
    emit closed();
}
