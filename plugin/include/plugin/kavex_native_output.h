#pragma once
// A native child window of a plug-in's top-level window that a video
// renderer draws into, kept by the page over an empty placeholder element.
// The page cannot see events that land on a native window: mouse, enter and
// leave come back as this object's signals, touch through its mediator. Both
// the engine's OpenGL output and the OS player's video widget are one of
// these; each adds its renderer's rules through the protected hooks.
//
// Geometry: the page measures from the top of its view, which sits below the
// host's menu bar; the carrier lives in the top-level window's coordinates.
//
// Thread-safety: made, placed and shown on the GUI thread. visibleRequested,
// isPluginHidden, carrierSize and showCarrierByState may be used from a render
// thread (the carrier is then shown or hidden on the GUI thread, queued).
#include <QObject>
#include <Qt>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <cstdint>

class AppTouchMediator;
class KavexWebView;
class QEvent;
class QWidget;

// The fields are those the engine's OpenGL output (AppOpenGLWidget) and the
// OS player's video widget (AppWidget) each have: the served view, the
// full-screen and geometry flags, the saved rectangle, the visibility flags,
// the touch mediator, the carrier and the window. They live here, with the
// bodies of placement, full screen, visibility and cursors, so that the two
// outputs place, cover and hide the same way; each class declares the
// operations its callers use under its own names.
class KavexNativeOutput : public QObject {
    Q_OBJECT
public:
    // Makes the carrier widget as a child of the window; it hands its events
    // to carrierEvent.
    using CarrierFactory = std::function<QWidget*(QWidget* window)>;

    // The carrier is made (by makeCarrier, else a KXWidget), 1x1 at the
    // window's origin, shown, with its native window in existence. window
    // must not be null.
    explicit KavexNativeOutput(QWidget* window, const CarrierFactory& makeCarrier = nullptr);
    ~KavexNativeOutput() override;
    KavexNativeOutput(const KavexNativeOutput&) = delete;
    KavexNativeOutput& operator=(const KavexNativeOutput&) = delete;

    // The plug-in view this output belongs to (not owned); null before it is set.
    KavexWebView* servedWidget() const;
    QWidget* window() const { return m_window; }
    // The native window; null once Qt has deleted it with its window.
    QWidget* carrier() const { return m_carrier; }
    AppTouchMediator* touchMediator() const { return m_mediator; }
    // Qt's X11 display (Display*); null on other platforms (offscreen).
    void* nativeDisplay() const { return m_nativeDisplay; }

    // Rows of the host's menu bar above the page: the served view's main
    // window's menu widget, 0 without one (or with a hidden one).
    int menuBarHeight() const;
    // Where the page's (0, 0) lies in the carrier's window: the served view's
    // own place there (below the menu bar and any frame around the view), or
    // (0, menu-bar height) while the view is not in that window.
    QPoint pageOrigin() const;
    QRect savedRect() const { return m_saved; }
    // The carrier has been given a rectangle by the page or by full screen (it
    // starts 1x1 at the window's origin until then).
    bool geometrySet() const { return m_geometrySet; }
    // What the page last asked for (true at start).
    bool visibleRequested() const { return m_visibleRequested; }
    bool isPluginHidden() const { return m_hidden; }
    // The carrier's size as last applied.
    QSize carrierSize() const { return QSize(m_width.load(), m_height.load()); }

    // A carrier's event: mouse, enter and leave reach the page as signals,
    // touch goes to the mediator, paints refresh the served output; base is
    // the carrier's own QWidget::event.
    bool carrierEvent(QEvent* e, const std::function<bool(QEvent*)>& base);

signals:
    // Declared once, here, for both outputs: carrierEvent emits them, and a
    // signal declared again in a derived class would be another one that
    // nothing emits.
    void mousePress(int x, int y, int button, int modifiers);
    void mouseMove(int x, int y, int button, int modifiers);
    void mouseRelease(int x, int y, int button, int modifiers);
    void mouseEnter();
    void mouseLeave();

protected:
    void serveView(KavexWebView* view);
    // The carrier's X11 window; 0 on other platforms (offscreen), where there
    // is nothing to draw on.
    uintptr_t carrierHandle() const { return m_nativeHandle; }
    // The page's rectangle, truncated, moved by the page's origin; applied
    // unless in full screen (then kept for leaving it).
    void placeOnPage(float x, float y, float width, float height);
    // On: the carrier covers the served view and the menu bar (needs the
    // served view). Off: back to the saved rectangle.
    void placeFullScreen(bool on);
    bool inFullScreen() const { return m_fullScreen; }
    void requestVisible(bool visible);
    // The plug-in is hidden: the carrier goes at once; coming back waits for
    // the page's next visibility request or the renderer's showCarrierByState.
    void hideForHost(bool hidden);
    // Only ":/" resource names: the page cannot point the cursor at a file.
    void setCarrierCursorFromImage(const QString& name);
    void setCarrierCursor(Qt::CursorShape shape);
    // The touch mediator as the page receives it.
    QObject* touchMediatorObject() const;

    // Gives the carrier the rectangle; overrides wrap the base call in their
    // renderer's lock.
    virtual void applyCarrierGeometry(const QRect& rect);
    // After the page placed the output or full screen changed: the served
    // view refreshes its output.
    virtual void outputPlaced();
    // Whether the page's visibility reaches the carrier now (the OpenGL
    // output's carrier follows only once its context exists).
    virtual bool carrierFollowsPage() const { return true; }
    // Shown when visible requested and not hidden, else hidden: queued to the
    // GUI thread from any thread, applied with the state of that moment.
    void showCarrierByState();
    // Whether the carrier is shown as last applied by showCarrierByState or
    // hideForHost (readable from any thread).
    bool carrierShown() const { return m_shown; }
    void refreshServedOutput();

private:
    void applyVisibility();
    // A paint or update request of the carrier.
    void carrierNeedsRefresh();

    QWidget* m_window;
    QPointer<QWidget> m_carrier;
    AppTouchMediator* m_mediator;  // child of this
    QPointer<KavexWebView> m_served;
    uintptr_t m_nativeHandle = 0;
    void* m_nativeDisplay = nullptr;
    QRect m_saved;
    bool m_fullScreen = false;
    bool m_geometrySet = false;
    bool m_placing = false;  // inside applyCarrierGeometry
    std::atomic<bool> m_visibleRequested{true};
    std::atomic<bool> m_hidden{false};
    std::atomic<bool> m_shown{true};
    std::atomic<int> m_width{1};
    std::atomic<int> m_height{1};
};
