#include "lib-desktop-veduviruvuz/kavex_engine_plugin.h"

#include <atomic>

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWindowStateChangeEvent>

#include <GLES3/gl3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/gil/gil_opengl.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/gl_context.h"
#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "lib-desktop-veduviruvuz/app_thumbnail_playlist_thread.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_audiblizer.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_global_statics.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_media_metadata.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"
#include "lib-desktop-veduviruvuz/qt_clipnshare.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/kavex_host.h"
#include "plugin/player_keys.h"
#include "plugin/proxies/media_proxy.h"
#include "plugin/proxies/share_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/user_settings.h"

namespace {
constexpr int kCheckWidth = 1920;
constexpr int kCheckHeight = 1080;
constexpr const char* kAnalyticsCategory = "playeranalytics";
constexpr const char* kHardwareSetting = "UseHardwareAcceleration";
constexpr const char* kHardwareCaption = "Hardware Check";
constexpr const char* kHardwareText = "Hardware check failed. OpenGL 3.2 compatible hardware required.";

// The renderer and version of the context current on this thread ("" without one): the renderer names
// the display adapter, which has no enumeration of its own here.
QString currentRendererText() {
    const char* renderer = gil_opengl_renderer();
    if (!renderer || !*renderer) return QString();
    QString text = QString::fromUtf8(renderer);
    if (const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION)))
        text += "-" + QString::fromUtf8(version);
    return text;
}

QString g_rendererText;
std::atomic<bool> g_failHardwareCheck{false};
}  // namespace

extern "C" __attribute__((visibility("default"))) void failHardwareCheckForTesting(bool fail) {
    g_failHardwareCheck = fail;
}

int checkHardwarePath(void* hostContext, bool fast) {
    // The engine's one-time check at the largest frame; the first check of the process decides, the
    // later ones answer the same.
    gil_select_runmode_by_texture_size(kCheckWidth, kCheckHeight);
    auto* context = static_cast<gil_context*>(hostContext);
    if (context) {
        publishPluginGLContext(gil_opengl_get_context(context), gil_opengl_get_display(context));
        if (gil_opengl_context_make_current(context) == 0) g_rendererText = currentRendererText();
        // The GUI thread keeps nothing current: the engine's threads take the context.
        gil_opengl_context_make_current(nullptr);
    }
    if (g_failHardwareCheck) return 0;
    int has422 = 0;
    return fast ? gil_select_runmode_by_texture_size(kCheckWidth, kCheckHeight) : gil_select_runmode(&has422);
}

KavexEnginePlugin::KavexEnginePlugin(KavexHost* host, QWidget* parent, const KavexPagePluginRow& row)
    : KavexPagePlugin(host, parent, row) {
    page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    connect(this, &KavexEnginePlugin::startGLWidget, this, &KavexEnginePlugin::startOutputWidget,
            Qt::QueuedConnection);
    m_thumbnails = std::make_unique<AppThumbnailPlaylistThread>(this, kThumbnailWidth, kThumbnailHeight);
    m_thumbnails->start(QThread::InheritPriority);
}

KavexEnginePlugin::~KavexEnginePlugin() {
    if (m_thumbnails) m_thumbnails->stopThumbnailGeneration();
    m_thumbnails.reset();
    if (m_clipnShare) {
        m_clipnShare->setMediaService(nullptr);
        m_clipnShare->setShareService(nullptr);
        m_clipnShare->setAnalyticsProxy(nullptr);
    }
    m_clipnShare.reset();
    deleteMediaAndShareBridges();
    if (m_player) m_player->setAnalyticsProxy(nullptr);
    m_analytics.reset();
    deleteIdentityAndMusicBridges();
    // The engine's threads may still reach these; they go on a later turn.
    scheduleExportBridgeDeletion();
    for (QObject* bridge : std::initializer_list<QObject*>{m_player, m_audio, m_statics, m_metadata, m_visualizer})
        if (bridge) bridge->deleteLater();
    if (m_output) m_output->deleteLater();
    deleteAlertBridge();
}

void KavexEnginePlugin::loadEnginePage(const KavexResourceMap& resourceMap) {
    if (isUILoaded()) return;
    emit startGLWidget();
    KavexPagePlugin::loadUI(resourceMap);
}

void KavexEnginePlugin::shutdownEngine() {
    KavexPagePlugin::shutdown();
    if (m_player) m_player->SetPlaySpeed(0);
    // The visualizer would otherwise keep drawing into the output deleted below.
    if (m_visualizer) m_visualizer->setOutputWindow(nullptr);
    if (m_output) m_output->deleteLater();
    m_output = nullptr;
}

void KavexEnginePlugin::startOutputWidget() {
    if (m_output) return;
    // The host's main window carries the output, also when the page was
    // loaded before the view was placed in it.
    QWidget* top = window();
    if (top == this && host())
        if (auto* hostWindow = qobject_cast<QWidget*>(host()->appObject())) top = hostWindow->window();
    m_output = new AppOpenGLWidget(top, host() ? host()->openGLContext() : nullptr);
    if (m_visualizer) m_visualizer->setOutputWindow(m_output->platformContext());
    m_output->setServedWidget(this);
    QWebFrame* frame = page()->mainFrame();
    if (!frameMayHoldPageObjects(frame)) return;
    frame->addToJavaScriptWindowObject("KavexOpenGL", m_output, QWebFrame::QtOwnership);
    frame->addToJavaScriptWindowObject("KavexThumbnailGenerator", m_thumbnails.get(), QWebFrame::QtOwnership);
}

void KavexEnginePlugin::createEngineObjects() {
    // The engine's checks are C and throw nothing: a 0 answer is the failure that would throw.
    // The check keeps its first answer for the process: a later page load would only be told the same.
    if (m_renderPath < 0) {
        m_renderPath = checkHardwarePath(host() ? host()->openGLContext() : nullptr, gilFast);
        if (m_renderPath == 0) hardwareCheckFailed();
    }
    QWebFrame* frame = page()->mainFrame();
    if (!m_audio) m_audio = new KavexEditQtAudiblizer(frame);
    if (!m_statics) {
        m_statics = new KavexEditQtGlobalStatics(frame);
        KXUserSettings settings = newUserSettings();
        m_staticsMode = settings && settings->ValueExistsForKey(kHardwareSetting) &&
                                !settings->ValueForKeyBool(kHardwareSetting)
                            ? 1
                            : 3;
        m_statics->AcquireStatics(m_staticsMode);
    }
    if (!m_metadata) m_metadata = new KavexEditQtMediaMetadata(frame);
    if (!m_player) {
        m_player = new KavexEditQtPlayer(frame, m_playListFile);
        m_player->SetPlayHeadLocationNotificationPeriodMilliseconds(kPlayheadPeriodMs);
    }
    if (!m_visualizer) m_visualizer = new KavexEditQtVisualizer(frame, m_output ? m_output->platformContext() : nullptr);
    // The service proxies of the row, clip-and-share and the analytics client in its order.
    KavexPagePlugin::createJSObjects();
}

void KavexEnginePlugin::createRowBridge(PageBridge bridge) {
    switch (bridge) {
    case PageBridge::ClipnShare:
        if (!m_clipnShare) {
            m_clipnShare = std::make_unique<QtClipnShare>(page()->mainFrame(), bus());
            m_clipnShare->setMediaService(mediaProxy());
            m_clipnShare->setShareService(shareProxy());
        }
        break;
    case PageBridge::Analytics: ensureAnalytics(); break;
    case PageBridge::Export:
        // The analytics client is handed over once the bridges before the export bridge are there.
        if (m_player) m_player->setAnalyticsProxy(m_analytics.get());
        if (m_clipnShare) m_clipnShare->setAnalyticsProxy(m_analytics.get());
        KavexPagePlugin::createRowBridge(bridge);
        break;
    default: KavexPagePlugin::createRowBridge(bridge);
    }
}

Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* KavexEnginePlugin::ensureAnalytics() {
    if (!m_analytics && bus())
        m_analytics = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(bus(), kAnalyticsCategory, this);
    return m_analytics.get();
}

void KavexEnginePlugin::hardwareCheckFailed() {
    // The box leaves no trace: the log keeps why the process ended.
    KX_LOG_ERROR("%s: %s\n", name(), kHardwareText);
    reportHardwareFailure(g_rendererText);
    // Nobody could read a box without a screen: the log line above is then the only word of why the
    // process ends.
    if (QGuiApplication::platformName() != "offscreen") {
        QString text = kHardwareText;
        const QString help = hardwareHelpAddress();
        if (!help.isEmpty()) text += QString(" <a href=\"%1\">here</a> to learn more.").arg(help.toHtmlEscaped());
        QMessageBox box(QMessageBox::Information, kHardwareCaption, text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::RichText);
        box.setTextInteractionFlags(Qt::TextBrowserInteraction);
        box.exec();
    } else {
        qWarning().noquote() << kHardwareCaption << ":" << kHardwareText;
    }
    std::fflush(nullptr);
    ::_exit(-1);
}

void KavexEnginePlugin::showOutput() {
    if (m_output) m_output->setHidden(false);
}

void KavexEnginePlugin::hideEvent(QHideEvent* e) {
    if (m_output) m_output->setHidden(true);
    KavexPagePlugin::hideEvent(e);
}

void KavexEnginePlugin::warnDeprecated(const char* slot) const {
    KX_LOG_WARNING("Warning: %s() is deprecated. We should use thumbnailGenerator() instead.\n", slot);
}

void KavexEnginePlugin::deliverThumbnailPixmap(int id, int frameIndex, QImage* image) {
    if (!image) return;
    QPixmap pixmap = QPixmap::fromImage(*image);
    delete image;
    emit thumbnailPixmapReady(id, frameIndex, pixmap);
}

void KavexEnginePlugin::deliverThumbnailJpeg(const QString& jsRequestId, QImage* image) {
    if (!image) return;
    const QString text = thumbnailJpegBase64(*image);
    delete image;
    emit thumbnailGenerationReady(jsRequestId, text);
}

bool KavexEnginePlugin::outputInFullScreen() const { return m_output && m_output->isFullScreen(); }

// Both plug-ins take the player's form: the output is a child of the top-level window, so hiding that
// window, as the storyteller's form would, leaves nothing on the screen at all.
bool KavexEnginePlugin::enterOutputFullScreen() {
    // Entered twice, the window's own full screen would be taken for the one it had before, and leaving
    // would keep it full screen.
    if (!m_output || m_output->isFullScreen()) return false;
    QWidget* top = window();
    windowWasFullScreen = top->windowState() & Qt::WindowFullScreen;
    top->showFullScreen();
    m_output->setFullScreen(true);
    return true;
}

void KavexEnginePlugin::leaveOutputFullScreen() {
    if (!m_output || !m_output->isFullScreen()) return;
    if (!windowWasFullScreen) {
        // The window's state change comes back through exitFullScreen.
        window()->showNormal();
        return;
    }
    m_output->setFullScreen(false);
    emit exitFullScreenMode();
}

void KavexEnginePlugin::exitFullScreen(QWindowStateChangeEvent*) {
    if (window()->windowState() != Qt::WindowNoState) return;
    windowWasFullScreen = false;
    if (m_output) m_output->setFullScreen(false);
    emit exitFullScreenMode();
}

bool KavexEnginePlugin::handlePlayerKeys(QKeyEvent* event) {
    const int key = event->key();
    PlayerKeyContext context;
    context.host = host();
    context.fullScreen = outputInFullScreen();
    context.steps = keysStepFrames();
    context.typing = (key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right) && pageFocusIsTextField(this);
    context.exitFullScreen = [this] { leaveOutputFullScreen(); };
    return handlePlayerKey(key, context);
}

void KavexEnginePlugin::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right) && handleKeyEvent(e)) {
        e->accept();
        return;
    }
    KavexPagePlugin::keyPressEvent(e);
}

// Escape's release is taken outside full screen too, as the player's keys have it; the pages act on
// Escape's press, so the storyteller's page loses nothing by it.
bool KavexEnginePlugin::event(QEvent* e) {
    if (e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        handleKeyEvent(static_cast<QKeyEvent*>(e));
        e->accept();
        return true;
    }
    return KavexPagePlugin::event(e);
}
