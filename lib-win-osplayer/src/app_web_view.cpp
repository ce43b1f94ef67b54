/*
 * Runs a web page that controls a video player and keeps a separate native widget for the picture.
 * Two objects must exist before a playback session can be made: the player bridge from
 * createJSObjects and the video widget from startVideoWidget. Either may come first, so
 * createPlayerOnVideoWidget does nothing until both are there, and both startVideoWidget and
 * showPlugin call it. Full-screen state is held twice, by the top window and by the video widget,
 * and the methods here keep the two in step. On teardown the session ends before the widget it
 * draws into.
 */
#include "lib-win-osplayer/app_web_view.h"

#include <QKeyEvent>
#include <QWebFrame>
#include <QWebPage>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cloudsdk/cloud_config.h"
#include "lib-win-osplayer/app_widget.h"
#include "lib-win-osplayer/kavex_simple_mf_qt_player.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/app_touch_mediator.h"
#include "plugin/kavex_host.h"
#include "plugin/player_keys.h"
#include "sdk-core/gcore/logger.h"

namespace {
// The plug-in sets up its logging in makePluginWidget, before the class is built.
const KavexPagePluginRow kOSPlayerRow{
    "KavexOSPlayerPlugin", "osplayer", nullptr, "/kavex/html/osplayer.html", "qrc-osplayer",
    {PageBridge::Alert, PageBridge::Media}, false};

constexpr const char* kAnalyticsCategory = "cloudosplayeranalytics";
// Page scripts reach the video widget under this name.
constexpr const char* kVideoObject = "KavexHandleVideo";

// The player plug-in's schema: both players are shown with the same configuration.
constexpr const char* kSchema =
    "{'$schema': 'http://json-schema.org/draft-04/schema#', "
    "'title': 'KavexDesktopApp Player Plugin Configuration', 'type': 'object', "
    "'properties': {'playlist': {'type': 'string', "
    "'description': 'playlist json of same format as passed to KavexEditQtPlayer::SetPlayList()'}}}";

// The installation's cloud CA (when it names one) also checks the cloud's video addresses.
OSPlayerOptions configuredOptions() {
    // When the cloud configuration cannot be loaded, caFile stays empty, which selects the
    // system's certificate store; verification stays on either way.
    OSPlayerOptions options;
    KXSDKMorvane::CloudConfig cloud;
    std::string error;
    if (cloud.load(&error)) options.caFile = cloud.caFile();
    // Says that the configured CA file is not used, which nothing else would show.
    else KX_LOG_INFO("AppWebView: %s; https videos are checked against the system's CAs\n", error.c_str());
    return options;
}
}  // namespace

AppWebView::AppWebView(KavexHost* host, QWidget* parent)
    : KavexPagePlugin(host, parent, kOSPlayerRow), m_playerOptions(std::make_unique<OSPlayerOptions>(configuredOptions())) {
    page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    // Queued, so the widget is not built inside loadUI, which emits the signal, but once control
    // is back in the event loop.
    connect(this, &AppWebView::startWidget, this, &AppWebView::startVideoWidget, Qt::QueuedConnection);
}

AppWebView::~AppWebView() {
    // The session draws into the video widget's window: it ends before the window goes.
    m_player.reset();
    deleteAlertBridge();
    deleteMediaAndShareBridges();
    m_analytics.reset();
    if (m_video) m_video->deleteLater();
}

// The copy is kept for a bridge that createJSObjects makes later. A running session keeps the
// options it was created with; new ones count from the next CreatePlayer.
void AppWebView::setPlayerOptions(const OSPlayerOptions& options) {
    *m_playerOptions = options;
    if (m_player) m_player->setOptions(options);
}

// The mapping is registered even without options, with ":/" as root. For "-json-osplayer a
// -qrc-osplayer b" the loop stores a and stops, so the root stays ":/". An option that comes last,
// with no value after it, changes nothing.
void AppWebView::parseCommandLine(int argc, char** argv) {
    QString root = ":/";
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // Only the first of the two valued options counts.
        if (a == "-qrc-osplayer" || a == "-json-osplayer") {
            if (i + 1 < argc) {
                const QString value = QString::fromLocal8Bit(argv[i + 1]);
                if (a == "-qrc-osplayer") root = value;
                else m_jsonOption = value;
            }
            break;
        }
    }
    if (host()) host()->addResourceMapping(resourceKey(), root);
}

void AppWebView::loadUI(const KavexResourceMap& resourceMap) {
    // A second load must not emit startWidget again.
    if (isUILoaded()) return;
    emit startWidget();
    KavexPagePlugin::loadUI(resourceMap);
}

void AppWebView::showPlugin(QString configurationJson) {
    // Tries again for a session here, in case the one attempted when the widget was built could
    // not be made.
    createPlayerOnVideoWidget("AppWebView::showPlugin");
    if (m_video) m_video->setHiddenByHost(false);
    KavexPagePlugin::showPlugin(configurationJson);
}

void AppWebView::configurationSchema(QString& schemaOut) {
    std::string quoted;
    // The schema is written with single quotes to stay readable in C++, so the quote character is
    // passed along; without a host the text goes out as written.
    if (host()) host()->quoteJSON(kSchema, quoted, '\'');
    else quoted = kSchema;
    schemaOut = QString::fromStdString(quoted);
}

void AppWebView::shutdown() {
    KavexPagePlugin::shutdown();
    // The session draws into the video widget's window: it ends before the window goes.
    if (m_player) m_player->Shutdown();
    if (m_video) m_video->deleteLater();
    // Cleared because the deferred deletion may run before the destructor, which would otherwise
    // use a dead widget. The bridge itself stays, so later page calls still get an answer.
    m_video = nullptr;
}

void AppWebView::refreshOutput() {
    if (m_player) m_player->Repaint();
}

void AppWebView::createJSObjects() {
    // May run repeatedly: the bridge is made once, and the analytics proxy on the first call that
    // finds a bus.
    if (!m_player) {
        m_player = std::make_unique<KavexSimpleMFQtPlayer>(page()->mainFrame());
        m_player->setOptions(*m_playerOptions);
        // Links a widget that was built before the bridge; in the opposite order startVideoWidget
        // makes the link.
        if (m_video) m_video->setView(this, m_player.get());
    }
    KavexPagePlugin::createJSObjects();
    if (bus() && !m_analytics) {
        m_analytics = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(bus(), kAnalyticsCategory, this);
        m_analytics->setTimestampSource(formatTimestampIso8601);
    }
}

// Seconds and fraction come from one clock reading, so they cannot disagree. For 5000042
// microseconds the seconds are 5 and the remainder 42, giving "1970-01-01T00:00:05.000042Z";
// without the zero padding the fraction would read ".42".
std::string formatTimestampIso8601() {
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(micros / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%06d", static_cast<int>(micros % 1000000));
    return std::string(text) + "Z";
}

void AppWebView::startVideoWidget() {
    if (m_video) return;
    // The host's main window carries the video, also when the page was loaded
    // before the view was placed in it.
    QWidget* top = window();
    if (top == this && host())
        if (auto* hostWindow = qobject_cast<QWidget*>(host()->appObject())) top = hostWindow->window();
    m_video = new AppWidget(top);
    m_video->setView(this, m_player.get());
    createPlayerOnVideoWidget("AppWebView::startVideoWidget");
    // Added now and on every later clearing of the page's window.
    QWebFrame* frame = page()->mainFrame();
    auto add = [this, frame] {
        if (m_video && frameMayHoldPageObjects(frame))
            frame->addToJavaScriptWindowObject(kVideoObject, m_video, QWebFrame::QtOwnership);
    };
    // With the widget as context object, the connection ends when the widget is destroyed.
    // QtOwnership keeps the script engine from deleting the widget when it collects garbage.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, m_video, add);
    add();
}

void AppWebView::createPlayerOnVideoWidget(const char* caller) {
    if (!m_player || !m_video) return;
    const unsigned long handle = static_cast<unsigned long>(m_video->nativeHandle());
    KX_LOG_INFO("%s -- CreatePlayer on video handle %lu\n", caller, handle);
    // Nothing happens while a session exists. A session that cannot be made says so: nothing else would,
    // the page only hearing 15 from its calls.
    if (m_player->CreatePlayer(handle) != KavexSimpleMFQtPlayer::kSuccess)
        KX_LOG_ERROR("%s -- the playback session could not be made; the page's calls answer 15\n", caller);
}

// Null before the widget is built and again after shutdown.
QObject* AppWebView::touch() { return m_video ? m_video->touchMediator() : nullptr; }

bool AppWebView::isFullScreenPlayer() { return window()->isFullScreen(); }

void AppWebView::enterFullScreenPlayer() {
    if (isFullScreenPlayer()) return;
    window()->showFullScreen();
    if (m_video) m_video->setFullScreen(true);
    emit enterFullScreenMode();
}

void AppWebView::exitFullScreenPlayer() {
    if (!isFullScreenPlayer()) return;
    window()->showNormal();
    if (m_video) m_video->setFullScreen(false);
    emit exitFullScreenMode();
}

// Covers a window that left full screen without exitFullScreenPlayer, for example through the
// window manager. The window is already normal by then, so only the widget's own flag shows that
// there is something to undo and announce.
void AppWebView::exitFullScreen(QWindowStateChangeEvent*) {
    if (isFullScreenPlayer() || !m_video || !m_video->isFullScreen()) return;
    m_video->setFullScreen(false);
    emit exitFullScreenMode();
}

void AppWebView::toggleFullScreenPlayer() {
    if (isFullScreenPlayer()) exitFullScreenPlayer();
    else enterFullScreenPlayer();
}

bool AppWebView::handleKeyEvent(QKeyEvent* event) {
    const int key = event->key();
    PlayerKeyContext context;
    context.host = host();
    context.fullScreen = isFullScreenPlayer();
    context.steps = true;
    // The page's focus is looked up for the space bar only, as that key may be meant as text.
    context.typing = key == Qt::Key_Space && pageFocusIsTextField(this);
    context.exitFullScreen = [this] { exitFullScreenPlayer(); };
    return handlePlayerKey(key, context);
}

void AppWebView::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // A key that handleKeyEvent declines falls through to the page.
    if ((key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right) && handleKeyEvent(e)) {
        e->accept();
        return;
    }
    KavexPagePlugin::keyPressEvent(e);
}

bool AppWebView::event(QEvent* e) {
    // Escape acts on release and is consumed whether or not handleKeyEvent used it, so the base
    // class does not see that release.
    if (e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        handleKeyEvent(static_cast<QKeyEvent*>(e));
        e->accept();
        return true;
    }
    return KavexPagePlugin::event(e);
}

void AppWebView::hideEvent(QHideEvent* e) {
    // The video widget is a child of the top window, not of this view, so hiding the view would
    // leave the picture showing.
    if (m_video) m_video->setHiddenByHost(true);
    KavexPagePlugin::hideEvent(e);
}

void AppWebView::resizeEvent(QResizeEvent* e) {
    KavexPagePlugin::resizeEvent(e);
    // The window's own size arrives after the switch to full screen.
    if (m_video && m_video->isFullScreen()) m_video->setFullScreen(true);
}
