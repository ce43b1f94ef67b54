/*
 * Shows a plug-in's HTML page in a WebKit view that answers from built-in resources, registered
 * folders and files and, when enabled, listed cloud image hosts. loadUI registers the folders and
 * loads the rewritten page text; the load start then creates the script bridges, and each fresh
 * script window gets the host's objects. Navigation, sub-requests and script objects all consult
 * isAllowedUrl, so a folder or file must be registered before the page asks for it. The view also
 * replaces the page's scrollbars with fading ones, driven by one shared timer, and moves or
 * resizes its parent window from mouse events.
 */
#include "plugin/kavex_web_view.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWheelEvent>
#include <algorithm>

#include "plugin/kavex_host.h"
#include "sdk-core/platform/file_manager.h"

namespace {
constexpr int kBarThickness = 16;
constexpr int kSlowPaintMs = 75;

// These schemes carry their content themselves or read compiled-in resources, so they need no
// folder check.
bool isLocalScheme(const QString& scheme) {
    return scheme == "qrc" || scheme == "data" || scheme == "about";
}
}  // namespace

// Refuses every navigation that leaves the plug-in's own pages.
class KavexWebView::Page : public QWebPage {
public:
    explicit Page(KavexWebView* view) : QWebPage(view), m_view(view) {}

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override {
        const QUrl url = request.url();
        if (m_view->isAllowedUrl(url))
            return QWebPage::acceptNavigationRequest(frame, request, type);
        qDebug() << "refused navigation to" << url.toString();
        // Only a link the user clicked is handed to the desktop; a script redirect or form
        // submission to the same address is just refused.
        if (type == NavigationTypeLinkClicked && (url.scheme() == "http" || url.scheme() == "https"))
            m_view->openExternalUrl(url);
        return false;
    }

private:
    KavexWebView* m_view;
};

// Sub-resources (scripts, images, requests) from outside the local roots fail.
class KavexWebView::LocalOnlyNetwork : public QNetworkAccessManager {
public:
    LocalOnlyNetwork(KavexWebView* view, QNetworkAccessManager* shared) : QNetworkAccessManager(view), m_view(view) {
        setCache(nullptr);
        Q_UNUSED(shared);
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        if (m_view->isAllowedUrl(request.url()))
            return QNetworkAccessManager::createRequest(op, request, data);
        // Only GET requests go to the cloud manager. A POST to a listed host falls through to the
        // refusal below.
        if (op == GetOperation && m_view->isCloudImageUrl(request.url())) return m_view->m_cloudAccess->get(request);
        qDebug() << "refused page request to" << request.url().toString();
        QNetworkRequest refused(request);
        // createRequest has to return a reply, so the request goes on with a scheme Qt has no
        // handler for, and the page sees an ordinary failed load.
        refused.setUrl(QUrl("kavex-refused:"));
        return QNetworkAccessManager::createRequest(op, refused, data);
    }

private:
    KavexWebView* m_view;
};

KavexWebView::KavexWebView(KavexHost* host, QWidget* parent, const QString& pluginName)
    : QWebView(parent), m_pluginName(pluginName), m_pluginNameUtf8(pluginName.toUtf8()), m_host(host) {
    Page* page = new Page(this);
    page->setNetworkAccessManager(new LocalOnlyNetwork(this, page->networkAccessManager()));
    // settings() returns the settings of the current page, so the page must be installed before
    // the attributes below are set.
    setPage(page);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Local pages must not reach network content.
    settings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    settings()->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, true);
    // This call is static: the cache limits apply to every WebKit page in the process, not just to
    // this view.
    QWebSettings::setObjectCacheCapacities(0, 8388608, 104857600);
    connect(this, &QWebView::loadStarted, this, &KavexWebView::pageLoadStarted);
}

// The bars are top-level windows and the timer has no parent, so Qt's child ownership does not
// delete them.
KavexWebView::~KavexWebView() {
    delete m_animation;
    delete m_vBar;
    delete m_hBar;
}

// Returns the prefix to put before the page path. With "/opt/ui" mapped, "/a.html" is read from
// "/opt/ui/a.html"; with no entry or "qrc:", it is read from ":/a.html", Qt's compiled-in
// resources.
QString KavexWebView::pageRoot(const KavexResourceMap& resourceMap, const QString& key) {
    auto it = resourceMap.find(key);
    if (it != resourceMap.end() && it.value().compare("qrc:", Qt::CaseInsensitive) != 0)
        return it.value();
    return ":";
}

QString KavexWebView::mapResourcePrefixes(QString text, const KavexResourceMap& resourceMap) {
    for (auto it = resourceMap.begin(); it != resourceMap.end(); ++it) {
        const QString prefix = it.key() + ":";
        const QString target = it.value() == "qrc:" ? QString("qrc:") : "file://" + it.value();
        qDebug().noquote() << "    mapping " << prefix << " to " << target;
        text.replace(prefix, target, Qt::CaseSensitive);
    }
    return text;
}

// For key "ui", the arguments "-ui /opt/ui" give "/opt/ui". The first match wins, and a missing
// option or one with no value after it gives the built-in root.
QString KavexWebView::rootFromCommandLine(int argc, char** argv, const QString& key) {
    const QString option = "-" + key;
    for (int i = 1; i < argc; ++i)
        if (option == QString::fromLocal8Bit(argv[i]))
            return i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString(":/");
    return ":/";
}

bool KavexWebView::isAllowedUrl(const QUrl& url) const {
    if (url.isEmpty() || isLocalScheme(url.scheme()))
        return true;
    if (!url.isLocalFile())
        return false;
    // Cleaning resolves ".." first, so "/opt/ui/../x" is compared as "/opt/x" and does not count
    // as inside "/opt/ui".
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (m_files.contains(path)) return true;
    for (const QString& root : m_fileRoots) {
        const QString clean = QDir::cleanPath(root);
        // The added slash keeps root "/opt/ui" from matching "/opt/ui2/a.js". The root "/" already
        // ends in one and must not get a second.
        if (path == clean || path.startsWith(clean.endsWith('/') ? clean : clean + "/"))
            return true;
    }
    return false;
}

void KavexWebView::addMediaThumbnailRoot() { addAppDataRoot("cache"); }

// Nothing is added when the application data directory is unavailable.
void KavexWebView::addAppDataRoot(const char* child) {
    if (KavexFileURI appData = KavexFileManager_Win().appDataDirectory())
        addFileRoot(QString::fromStdString(appData->getAbsolutePath() + "/" + child));
}

void KavexWebView::addFile(const QString& path) {
    // Stored in the same cleaned form that isAllowedUrl looks up, since the set matches exact
    // text. Relative paths are ignored.
    if (QDir::isAbsolutePath(path)) m_files.insert(QDir::cleanPath(path));
}

// A frame shown in one of these views must be the main frame and be at an allowed URL, so embedded
// frames get no objects. A null frame, or one whose page has no such view, is not restricted here.
bool KavexWebView::frameMayHoldPageObjects(QWebFrame* frame) {
    QWebPage* page = frame ? frame->page() : nullptr;
    auto* view = page ? qobject_cast<KavexWebView*>(page->view()) : nullptr;
    if (!view) return true;
    return frame == page->mainFrame() && view->isAllowedUrl(frame->url());
}

// A null manager or an empty host list turns cloud images off again. The manager stays owned by
// the caller.
void KavexWebView::setCloudImageAccess(QNetworkAccessManager* manager, const QStringList& hosts) {
    m_cloudAccess = manager;
    m_cloudHosts = hosts;
    // The engine's own check would stop local pages before the request reaches the network filter.
    settings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, manager && !hosts.isEmpty());
}

bool KavexWebView::isCloudImageUrl(const QUrl& url) const {
    if (!m_cloudAccess || url.scheme() != "https") return false;
    for (const QString& host : m_cloudHosts)
        if (url.host().compare(host, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void KavexWebView::loadUI(const KavexResourceMap& resourceMap) {
    if (m_uiLoaded)
        return;
    // Set before the file is read, so later calls do nothing even if the file could not be opened;
    // the page is then loaded with empty text.
    m_uiLoaded = true;
    qDebug().noquote() << "******* loading UI for " << m_pluginName;
    // The roots must be in place before setHtml, because the page's first sub-requests are already
    // checked against them.
    for (auto it = resourceMap.begin(); it != resourceMap.end(); ++it)
        if (it.value().compare("qrc:", Qt::CaseInsensitive) != 0 && !it.value().isEmpty())
            m_fileRoots << it.value();
    const QString path = pagePath();
    const QUrl base("qrc:" + path);
    QString text;
    QFile file(pageRoot(resourceMap, resourceKey()) + path);
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        text = in.readAll();
    }
    setHtml(mapResourcePrefixes(text, resourceMap), base);
}

void KavexWebView::openExternalUrl(const QUrl& url) {
    emit externalLinkRequested(url);
    QDesktopServices::openUrl(url);
}

void KavexWebView::pageLoadStarted() {
    // This runs on every load. Without UniqueConnection each reload would add a connection, and
    // the window would be configured several times over.
    connect(page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            &KavexWebView::configureJavascriptWindow, Qt::UniqueConnection);
    // Called again on each load, so an implementation must cope with objects that already exist.
    createJSObjects();
}

void KavexWebView::configureJavascriptWindow() {
    QWebFrame* frame = page()->mainFrame();
    // The host's objects reach only the plug-in's own pages, never an outside one.
    if (!frameMayHoldPageObjects(frame)) return;
    // Clearing the script window drops objects added earlier, so they are added again each time.
    // QtOwnership keeps the script engine from deleting them.
    frame->addToJavaScriptWindowObject(m_pluginName, this, QWebFrame::QtOwnership);
    if (!m_host)
        return;
    if (QObject* app = m_host->appObject())
        frame->addToJavaScriptWindowObject("qkavexapp", app, QWebFrame::QtOwnership);
    if (QObject* settingsObject = m_host->settingsObject())
        frame->addToJavaScriptWindowObject("ZMRSettings", settingsObject, QWebFrame::QtOwnership);
}

void KavexWebView::moveWindowBegin() {
    QWidget* p = parentWidget();
    if (!p || p->isFullScreen())
        return;
    m_moving = true;
    m_startPos = p->pos();
    // Global coordinates are needed, because positions relative to the view would shift as the
    // window moves under the cursor.
    m_startCursor = QCursor::pos();
}

void KavexWebView::resizeWindowBegin(bool north, bool west) {
    QWidget* p = parentWidget();
    if (!p || p->isFullScreen())
        return;
    m_resizing = true;
    m_startSize = p->size();
    m_startCursor = QCursor::pos();
    // The signs turn cursor travel into growth. From 800x600, a move of 30 right and 20 up gives
    // 830x580 when both flags are true and 770x620 when both are false.
    m_hSign = west ? 1 : -1;
    m_vSign = north ? 1 : -1;
}

void KavexWebView::applyMoveOrResize() {
    QWidget* p = parentWidget();
    if (!p)
        return;
    // Measured from the start of the drag rather than the last event, so rounding or lost events
    // do not add up.
    const QPoint delta = QCursor::pos() - m_startCursor;
    if (m_moving)
        p->move(m_startPos + delta);
    else if (m_resizing)
        p->resize(m_startSize + QSize(m_hSign * delta.x(), m_vSign * delta.y()));
}

void KavexWebView::enableAutoVerticalScrollbar() {
    // Hides the page's own bar so that the fading one can stand in for it. Disabling the fading
    // bar later does not change this policy back.
    page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    m_autoVertical = true;
}
void KavexWebView::disableAutoVerticalScrollbar() {
    m_autoVertical = false;
    if (m_vBar)
        m_vBar->hide();
}
void KavexWebView::enableAutoHorizontalScrollbar() {
    page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    m_autoHorizontal = true;
}
void KavexWebView::disableAutoHorizontalScrollbar() {
    m_autoHorizontal = false;
    if (m_hBar)
        m_hBar->hide();
}
void KavexWebView::hideAutoScrollbars() {
    if (m_vBar)
        m_vBar->hide();
    if (m_hBar)
        m_hBar->hide();
}

QScrollBar* KavexWebView::makeBar(Qt::Orientation orientation) {
    // The bar has no parent because window opacity works only on top-level windows; it is
    // therefore placed in screen coordinates.
    auto* bar = new QScrollBar(orientation, nullptr);
    bar->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                        Qt::NoDropShadowWindowHint);
    if (orientation == Qt::Vertical)
        connect(bar, &QScrollBar::valueChanged, this, &KavexWebView::verticalScrollValueChanged);
    else
        connect(bar, &QScrollBar::valueChanged, this, &KavexWebView::horizontalScrollValueChanged);
    return bar;
}

void KavexWebView::startFade(bool vertical) {
    QScrollBar* bar = vertical ? m_vBar : m_hBar;
    bar->setWindowOpacity(0);
    // Both bars share this timer and step counter, so starting a fade for one ends the animation
    // of the other.
    delete m_animation;
    m_animation = new QTimer;
    m_animation->setInterval(10);
    connect(m_animation, &QTimer::timeout, this, &KavexWebView::scrollAnimation);
    m_step = 0;
    m_fadingIn = true;
    m_animateVertical = vertical;
    bar->show();
    m_animation->start();
}

void KavexWebView::animateShowVerticalScroll() {
    if (!m_vBar)
        m_vBar = makeBar(Qt::Vertical);
    const QPoint topLeft = mapToGlobal(QPoint(width() - kBarThickness, 0));
    m_vBar->setGeometry(topLeft.x(), topLeft.y(), kBarThickness, height());
    // The maximum first: a value set before it would be cut to the bar's old maximum.
    m_vBar->setMaximum(m_vMax);
    m_vBar->setValue(m_verticalValue);
    startFade(true);
}

void KavexWebView::animateShowHorizontalScroll() {
    if (!m_hBar)
        m_hBar = makeBar(Qt::Horizontal);
    const QPoint topLeft = mapToGlobal(QPoint(0, height() - kBarThickness));
    m_hBar->setGeometry(topLeft.x(), topLeft.y(), width(), kBarThickness);
    m_hBar->setMaximum(m_hMax);
    m_hBar->setValue(m_horizontalValue);
    startFade(false);
}

void KavexWebView::scrollAnimation() {
    QScrollBar* bar = m_animateVertical ? m_vBar : m_hBar;
    if (!bar)
        return;
    if (m_fadingIn) {
        ++m_step;
        // At 10 ms a tick, opacity climbs to 0.5 by step 50, about half a second, and holds there
        // until step 201.
        bar->setWindowOpacity(std::min(m_step / 100.0, 0.5));
        if (m_step > 200) {
            // Counting down from 100 keeps the bar at 0.5 for 50 more ticks before it starts to
            // dim.
            m_step = 100;
            m_fadingIn = false;
        }
        return;
    }
    --m_step;
    bar->setWindowOpacity(std::clamp(m_step / 100.0, 0.0, 0.5));
    if (m_step < 0) {
        // The timer is still delivering its own timeout here, so it must not be deleted at once.
        m_animation->deleteLater();
        m_animation = nullptr;
        bar->hide();
    }
}

void KavexWebView::horizontalScrollValueChanged(int value) {
    // Scrolls by the difference from the last value, so a repeated call with the same value moves
    // nothing.
    page()->mainFrame()->scroll(value - m_horizontalValue, 0);
    m_horizontalValue = value;
    // A change during fade-out turns the fade around from the current step: at step 30 the bar
    // brightens again from 0.3.
    m_fadingIn = true;
}

void KavexWebView::verticalScrollValueChanged(int value) {
    page()->mainFrame()->scroll(0, value - m_verticalValue);
    m_verticalValue = value;
    m_fadingIn = true;
}

// Returns true when the turn was used up. A visible horizontal bar takes the wheel first;
// otherwise the page scrolls vertically. The maximums must not be negative, since std::clamp needs
// an ordered range.
bool KavexWebView::handleWheel(QWheelEvent* wheel) {
    if (!m_autoVertical)
        return false;
    // A mouse wheel reports no pixel delta here, only its angle: without it every turn would scroll on.
    const bool back = wheel->pixelDelta().y() > 0 || (wheel->pixelDelta().isNull() && wheel->angleDelta().y() > 0);
    if (m_hBar && m_hBar->isVisible()) {
        const int v = std::clamp(m_hBar->value() + (back ? -m_hStep : m_hStep), 0, m_hMax);
        m_hBar->setValue(v);
        horizontalScrollValueChanged(v);
        if (!m_hBar->isVisible())
            animateShowHorizontalScroll();
        return true;
    }
    const int current = m_vBar ? m_vBar->value() : m_verticalValue;
    // With value 90, step 40 and maximum 100, a forward turn gives 130, cut to 100, and a back
    // turn gives 50.
    const int v = std::clamp(current + (back ? -m_vStep : m_vStep), 0, m_vMax);
    if (m_vBar)
        m_vBar->setValue(v);
    // If the bar's value changed, its signal has already scrolled the page and this call adds
    // nothing. Without a bar this call does the scrolling, and at either end it still renews the
    // fade.
    verticalScrollValueChanged(v);
    if (!m_vBar || !m_vBar->isVisible())
        animateShowVerticalScroll();
    return true;
}

bool KavexWebView::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ToolTip: {
        const QPoint p = static_cast<QHelpEvent*>(e)->pos();
        // Qt sends a tooltip event when the mouse rests, which serves here as the hover trigger.
        // In a view 800 wide, x from 784 on shows the bar.
        if (m_autoVertical && p.x() >= width() - kBarThickness) {
            animateShowVerticalScroll();
            return true;
        }
        if (m_autoHorizontal && p.y() >= height() - kBarThickness) {
            animateShowHorizontalScroll();
            return true;
        }
        break;
    }
    case QEvent::Wheel:
        if (handleWheel(static_cast<QWheelEvent*>(e)))
            return true;
        break;
    case QEvent::MouseMove:
        applyMoveOrResize();
        break;
    case QEvent::MouseButtonRelease:
        // Applies the final cursor position before the flags are cleared.
        applyMoveOrResize();
        m_moving = false;
        m_resizing = false;
        break;
    default:
        break;
    }
    return QWebView::event(e);
}

void KavexWebView::paintEvent(QPaintEvent* e) {
    QElapsedTimer timer;
    timer.start();
    QWebView::paintEvent(e);
    const qint64 ms = timer.elapsed();
    if (ms > kSlowPaintMs)
        qDebug() << "slow  paint event on " << e->region() << ", took to render =  " << ms;
}

void KavexWebView::dropEvent(QDropEvent* e) {
    const QString text = e->mimeData() ? e->mimeData()->text() : QString();
    // The base class is not called, so WebKit does not act on the drop itself; listeners to this
    // signal decide what happens.
    emit onPluginDrop(e->pos().x(), e->pos().y(), text);
    e->acceptProposedAction();
}
