#pragma once
// The OS player's video widget (page object "KavexHandleVideo"): a native
// window of the host's top-level window that the playback session draws into,
// kept by the page over its video area. Its inner window is the shared
// carrier of KavexNativeOutput; this class adds what the OS player needs:
// after every placement the session's picture is sized to the page's
// rectangle, also in full screen, where the window keeps covering the view.
//
// GUI thread only.
#include <QPointer>

#include "plugin/kavex_native_output.h"

class KavexSimpleMFQtPlayer;

// The view, the geometry and full-screen flags, the touch mediator, the last
// rectangle, the visibility flags, the inner widget and the parent window are
// this widget's, as are the mouse signals and the cursor slots; they are held
// by its QObject base KavexNativeOutput, which the engine's OpenGL output
// shares, so that placement under the menu bar, full screen and the host's
// hiding work the same way for both native outputs.
class AppWidget : public KavexNativeOutput {
    Q_OBJECT
public:
    // parentWindow: the host's top-level window (not null); the inner window is
    // made shown and native at once, so nativeHandle() can be handed to the session.
    explicit AppWidget(QWidget* parentWindow);

    // The plug-in view that shows this widget and the OS player whose picture
    // it sizes (neither owned; either may be null).
    void setView(KavexWebView* view, KavexSimpleMFQtPlayer* player);

    // The page's rectangle in its own coordinates; y is moved below the host's
    // menu bar. Always true.
    Q_INVOKABLE bool setWindowPos(float x, float y, float width, float height);
    // What the page wants; the host's hiding wins over it.
    Q_INVOKABLE void setVisible(bool visible) { requestVisible(visible); }

    // On: the window covers the view and the menu bar (nothing without a
    // view); off: back to the page's rectangle. The picture is resized either way.
    void setFullScreen(bool on) { placeFullScreen(on); }
    bool isFullScreen() const { return inFullScreen(); }
    // The host hides the plug-in: the window goes at once and comes back at the
    // page's next setVisible(true).
    void setHiddenByHost(bool hidden) { hideForHost(hidden); }
    // The inner window's X11 window, handed to the session; 0 without one.
    uintptr_t nativeHandle() const { return carrierHandle(); }

public slots:
    void changeCursor(QString name) { setCarrierCursorFromImage(name); }
    void changeCursorResizeTopRight() { setCarrierCursor(Qt::SizeBDiagCursor); }
    void changeCursorResizeTopLeft() { setCarrierCursor(Qt::SizeFDiagCursor); }
    void changeCursorOpenHandCursor() { setCarrierCursor(Qt::OpenHandCursor); }
    void changeCursorClosedHandCursor() { setCarrierCursor(Qt::ClosedHandCursor); }
    void restoreCursor() { setCarrierCursor(Qt::ArrowCursor); }
    QObject* getTouchMediator() { return touchMediatorObject(); }

protected:
    void outputPlaced() override;

private:
    QPointer<KavexSimpleMFQtPlayer> m_player;
};
