#pragma once
// The engine's native OpenGL output window: a native child window (a
// GLWidget) of the plug-in's top-level window that the page places over its placeholder
// element. The engine's OpenGL player draws into it through the platform
// context; mouse and touch on it reach the page as signals (the page sees it
// as "KavexOpenGL"; its mouse signals come from KavexNativeOutput).
//
// The context on the carrier's X11 window is made at the first make current,
// sharing the host's shared context, so both must live on Qt's X11 EGL
// display. Without an X11 window (offscreen) make current answers 1 and
// nothing is drawn; everything else goes on.
//
// Thread-safety: made and placed on the main thread; the engine calls the
// platform-context operations from its render thread under the engine's GL
// lock, which make current takes and done current leaves, and which geometry
// changes on the main thread take too. Carrier visibility asked for by make
// current is applied on the main thread.
#include <atomic>
#include <thread>

#include "engine/render/lib-openglplayer/opaque_platform_context.h"
#include "plugin/kavex_native_output.h"

struct gil_context;

class AppOpenGLWidget : public KavexNativeOutput, public OpenGLOpaquePlatformContext {
    Q_OBJECT
public:
    // sharedContext: the host's shared context (KavexHost::openGLContext, a
    // gil_context*), may be null.
    AppOpenGLWidget(QWidget* window, void* sharedContext);
    ~AppOpenGLWidget() override;

    // The plug-in view this output serves (refresh and full-screen geometry).
    void setServedWidget(KavexWebView* view) { serveView(view); }
    // On: the carrier covers the served view and the menu bar (nothing
    // without a served view); off: back to the page's rectangle.
    void setFullScreen(bool on) { placeFullScreen(on); }
    bool isFullScreen() const { return inFullScreen(); }
    // The plug-in is hidden: the carrier goes at once once the context exists;
    // showing again waits for the next make current or setVisible.
    virtual void setHidden(bool hidden) { hideForHost(hidden); }
    OpenGLOpaquePlatformContext* platformContext() { return this; }
    // Set whenever the carrier's geometry changed; cleared by make current.
    bool geometryChanged() const { return m_geometryChanged; }
    bool hasNativeContext() const { return m_native.load() != nullptr; }

    // 0 with the context current and the engine's GL lock held; 1 (lock not
    // held) when there is no context on the carrier or it cannot be made current.
    int makeCurrent() override;
    // Leaves the engine's GL lock in every case; 1 without a context, when
    // this thread did not make it current, or when releasing it failed.
    int doneCurrent() override;
    int swapBuffers() override;
    bool getSize(int* width, int* height) override;
    // The page's rectangle (see KavexNativeOutput::setPagePosition).
    void setGeometry(int x, int y, int width, int height) override;
    // Stored; reaches the carrier once the context exists.
    void setVisible(bool visible) override;

public slots:
    void changeCursor(QString name) { setCarrierCursorFromImage(name); }
    void changeCursorResizeTopRight() { setCarrierCursor(Qt::SizeBDiagCursor); }
    void changeCursorResizeTopLeft() { setCarrierCursor(Qt::SizeFDiagCursor); }
    void changeCursorOpenHandCursor() { setCarrierCursor(Qt::OpenHandCursor); }
    void changeCursorClosedHandCursor() { setCarrierCursor(Qt::ClosedHandCursor); }
    void restoreCursor() { setCarrierCursor(Qt::ArrowCursor); }
    QObject* getTouchMediator() { return touchMediatorObject(); }

protected:
    void applyCarrierGeometry(const QRect& rect) override;
    bool carrierFollowsPage() const override { return hasNativeContext(); }

private:
    void makeNativeContext();

    gil_context* m_shared;
    std::atomic<gil_context*> m_native{nullptr};
    bool m_nativeFailed = false;                    // guarded by the GL lock
    int m_depth = 0;                                // make current nesting; guarded by the GL lock
    std::atomic<std::thread::id> m_owner{};         // the thread that has the context current
    std::atomic<bool> m_geometryChanged{false};
};
