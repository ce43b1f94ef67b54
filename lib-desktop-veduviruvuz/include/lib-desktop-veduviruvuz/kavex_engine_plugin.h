#pragma once
// The one shell of the two engine plug-ins (storyteller and player): its own
// bus connection and service proxies (through the page-plug-in base), the
// engine bridges, clip-and-share and the analytics client made when the page
// starts loading, the native OpenGL output made one event-loop turn after
// loadUI, the thumbnail thread, the graphics check, full screen, the player
// keys, and the thumbnail bodies the pages share.
//
// The fields below are those the storyteller's VeduviruvuzPlugin and the
// player's AppWebView each own (output widget, bridges, clip-and-share,
// analytics, thumbnail thread, fast GPU check, the window's full-screen
// state, the play-list file). They live here, with the bodies of page
// loading, shutdown, the page objects, full screen, the keys and thumbnails,
// because the two plug-ins make and tear down the same engine the same way.
// Each plug-in class declares its own KavexPlugin operations, page slots and
// key handler under their names, calling the protected bodies here.
//
// GUI thread only; thumbnails arrive queued from the thumbnail thread.
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>

#include "plugin/analytics_callback_qt.h"
#include "plugin/kavex_page_plugin.h"

class AppOpenGLWidget;
class AppThumbnailPlaylistThread;
class KavexEditQtAudiblizer;
class KavexEditQtGlobalStatics;
class KavexEditQtMediaMetadata;
class KavexEditQtPlayer;
class KavexEditQtVisualizer;
class QImage;
class QtClipnShare;
namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex

// The filter pipeline's run mode for a plug-in: the engine's check at
// 1920 by 1080 first, then the host's shared context (a gil_context, may be
// null) is offered to the engine, made current and checked (texture size
// when fast, else the test pipeline); every check keeps its first answer for
// the process. 1 CPU, 2 GPU, 0 no usable path.
int checkHardwarePath(void* hostContext, bool fast);
// Tests only (resolved from a loaded plug-in library): the checks after this
// find no usable path, to try the failure path.
extern "C" void failHardwareCheckForTesting(bool fail);

class KavexEnginePlugin : public KavexPagePlugin,
                          public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
    Q_OBJECT
    Q_INTERFACES(Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface)
public:
    static constexpr int kThumbnailWidth = 300;
    static constexpr int kThumbnailHeight = 150;
    static constexpr int kPlayheadPeriodMs = 50;

    // playListFile: the player bridge reads its documents from this file when set.
    KavexEnginePlugin(KavexHost* host, QWidget* parent, const KavexPagePluginRow& row);
    ~KavexEnginePlugin() override;

    void exitFullScreen(QWindowStateChangeEvent* event) override;

    AppOpenGLWidget* outputWidget() const { return m_output; }
    KavexEditQtPlayer* playerBridge() const { return m_player; }
    KavexEditQtVisualizer* visualizerBridge() const { return m_visualizer; }
    QtClipnShare* clipnShare() const { return m_clipnShare.get(); }
    Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* analytics() const { return m_analytics.get(); }
    AppThumbnailPlaylistThread* thumbnailThread() const { return m_thumbnails.get(); }
    // The graphics check's answer (checkHardwarePath); -1 before the first page load.
    int renderPath() const { return m_renderPath; }
    // The pipeline mode the engine statics were acquired with; 0 before.
    int staticsPipelineMode() const { return m_staticsMode; }

signals:
    // Declared once, here, for both plug-ins: the shared bodies emit them, and
    // a signal declared again in a plug-in class would be another one that
    // nothing emits.
    void exitFullScreenMode();
    // Emitted by loadUI; makes the output widget one event-loop turn later.
    void startGLWidget();
    // Declared for pages of file thumbnails; never emitted.
    void thumbnailFileReady(int id, int frameIndex, QString fileName);
    void thumbnailPixmapReady(int id, int frameIndex, QPixmap pixmap);
    // A finished thumbnail as Base64 JPEG text.
    void thumbnailGenerationReady(QString jsRequestId, QString imagebytes);

public slots:
    // The thumbnail thread, made by this class's constructor, connects to it
    // by name while the plug-in class's own slots are not yet there; each
    // plug-in class overrides it.
    virtual void acceptThumbnailGenerationReady(QString jsRequestId, QImage* image) = 0;

public:
    // The graphics check's form (fast: texture size) and the file the player
    // bridge reads its documents from, as the command line left them.
    bool fastGpuCheck() const { return gilFast; }
    const QString& playListFile() const { return m_playListFile; }

protected:
    // loadUI: once only, emits startGLWidget, then the page loads.
    void loadEnginePage(const KavexResourceMap& resourceMap);
    // shutdown: the bus goes, playback stops, the output is deleted later.
    void shutdownEngine();
    // createJSObjects: the engine bridges, then the row's service bridges
    // with clip-and-share and the analytics client at their places.
    void createEngineObjects();
    // The deprecated thumbnail slots: the warning naming the slot, nothing else.
    void warnDeprecated(const char* slot) const;
    // The image as a pixmap (thumbnailPixmapReady) or as Base64 JPEG text
    // (thumbnailGenerationReady); the image is deleted.
    void deliverThumbnailPixmap(int id, int frameIndex, QImage* image);
    void deliverThumbnailJpeg(const QString& jsRequestId, QImage* image);
    bool outputInFullScreen() const;
    // The output covers the window, which goes full screen; false when it
    // already was (or there is no output).
    bool enterOutputFullScreen();
    void leaveOutputFullScreen();
    // The key handler's shared body: Space, Escape, Left and Right of the
    // player; true when the key was handled.
    bool handlePlayerKeys(QKeyEvent* event);
    // Space and Left/Right presses and Escape's release reach it.
    virtual bool handleKeyEvent(QKeyEvent* event) = 0;

    void setFastGpuCheck(bool fast) { gilFast = fast; }
    // Before the first page load only: the player bridge is made with it.
    void setPlayListFile(const QString& file) { m_playListFile = file; }
    // The analytics client, made now when the page has not made it yet.
    Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* ensureAnalytics();
    // Left and Right step frames (the player); the storyteller leaves them to the page.
    virtual bool keysStepFrames() const { return false; }
    // Before the failure box of the graphics check; renderer: the shared
    // context's renderer and version text.
    virtual void reportHardwareFailure(const QString& renderer) {}
    // The https help page the graphics check's failure box links to; the
    // storyteller's box has no link.
    virtual QString hardwareHelpAddress() const { return QString(); }
    // Clears the output's hidden state (showPlugin of both classes).
    void showOutput();
    void createRowBridge(PageBridge bridge) override;

    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private slots:
    void startOutputWidget();

private:
    void hardwareCheckFailed();

    AppOpenGLWidget* m_output = nullptr;  // deleted later (the engine may still draw)
    KavexEditQtAudiblizer* m_audio = nullptr;
    KavexEditQtGlobalStatics* m_statics = nullptr;
    KavexEditQtMediaMetadata* m_metadata = nullptr;
    KavexEditQtPlayer* m_player = nullptr;
    KavexEditQtVisualizer* m_visualizer = nullptr;
    std::unique_ptr<QtClipnShare> m_clipnShare;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_analytics;
    std::unique_ptr<AppThumbnailPlaylistThread> m_thumbnails;
    QString m_playListFile;
    bool gilFast = true;
    bool windowWasFullScreen = false;
    int m_renderPath = -1;
    int m_staticsMode = 0;
};
