#include "plugin/kavex_native_output.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <QTouchEvent>
#include <QX11Info>

#include "kx_widget.h"
#include "plugin/app_touch_mediator.h"
#include "plugin/kavex_web_view.h"
#include "sdk-core/gcore/logger.h"

KXWidget::KXWidget(KavexNativeOutput* output, QWidget* window) : QWidget(window), m_output(output) {}

bool KXWidget::event(QEvent* e) {
    return m_output->carrierEvent(e, [this](QEvent* ev) { return QWidget::event(ev); });
}

bool KavexNativeOutput::carrierEvent(QEvent* e, const std::function<bool(QEvent*)>& base) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:  // a second press, as Qt's default handler treats it
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        const int x = m->x(), y = m->y(), button = int(m->button()), modifiers = int(m->modifiers());
        if (e->type() == QEvent::MouseMove)
            emit mouseMove(x, y, button, modifiers);
        else if (e->type() == QEvent::MouseButtonRelease)
            emit mouseRelease(x, y, button, modifiers);
        else
            emit mousePress(x, y, button, modifiers);
        e->accept();
        return true;
    }
    case QEvent::Enter:
        emit mouseEnter();
        return base(e);
    case QEvent::Leave:
        emit mouseLeave();
        return base(e);
    case QEvent::KeyRelease:
        e->accept();
        return true;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        touchMediator()->handleTouchEvent(static_cast<QTouchEvent*>(e));
        e->accept();
        return true;
    case QEvent::Paint:
    case QEvent::UpdateRequest: {
        const bool handled = base(e);
        carrierNeedsRefresh();
        return handled;
    }
    default:
        return base(e);
    }
}

KavexNativeOutput::KavexNativeOutput(QWidget* window, const CarrierFactory& makeCarrier)
    : m_window(window), m_mediator(new AppTouchMediator(this)) {
    // A native child makes its siblings native too, and those made after it
    // stack above it: the page's view would cover the video.
    const bool siblingsNative = !QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QWidget* carrier = makeCarrier ? makeCarrier(window) : new KXWidget(this, window);
    carrier->setAttribute(Qt::WA_PaintOnScreen);
    carrier->setAttribute(Qt::WA_NativeWindow);
    carrier->setAttribute(Qt::WA_AcceptTouchEvents);
    carrier->setMouseTracking(true);
    carrier->setStyleSheet("background-color: black");
    // Not empty: an X window of no size cannot be made.
    carrier->setGeometry(0, 0, 1, 1);
    carrier->show();
    // The renderer asks for the window from its own thread: it must exist now.
    const WId id = carrier->winId();
    if (siblingsNative) QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, false);
    if (QX11Info::isPlatformX11()) {
        m_nativeHandle = uintptr_t(id);
        m_nativeDisplay = QX11Info::display();
    }
    m_carrier = carrier;
}

KavexNativeOutput::~KavexNativeOutput() {
    // Without its output the carrier would forward events to nothing.
    delete m_carrier.data();
}

void KavexNativeOutput::serveView(KavexWebView* view) { m_served = view; }

KavexWebView* KavexNativeOutput::servedWidget() const { return m_served.data(); }

int KavexNativeOutput::menuBarHeight() const {
    QWidget* top = m_served ? m_served->window() : m_window;
    auto* main = qobject_cast<QMainWindow*>(top);
    // menuWidget, not menuBar: asking menuBar() would make one.
    QWidget* bar = main ? main->menuWidget() : nullptr;
    return bar && !bar->isHidden() ? bar->height() : 0;
}

// The page's origin is where the view itself sits in the window, not only below the menu bar: a frame around
// the view would otherwise shift the output off the page's video area. Without the view in the window, the menu
// bar's height alone.
QPoint KavexNativeOutput::pageOrigin() const {
    QWidget* view = m_served.data();
    if (view && m_window && (view == m_window || m_window->isAncestorOf(view))) return view->mapTo(m_window, QPoint(0, 0));
    return QPoint(0, menuBarHeight());
}

void KavexNativeOutput::placeOnPage(float x, float y, float width, float height) {
    const QPoint origin = pageOrigin();
    m_saved = QRect(origin.x() + int(x), origin.y() + int(y), int(width), int(height));
    if (!m_fullScreen) {
        applyCarrierGeometry(m_saved);
        m_geometrySet = true;
    }
    outputPlaced();
}

void KavexNativeOutput::placeFullScreen(bool on) {
    // Off without a served view does nothing either (the OS player's rule); the engine plug-ins give
    // their output its view as soon as it is made, so for them the two forms are one.
    if (!m_served) return;
    if (on) {
        m_fullScreen = true;
        applyCarrierGeometry(QRect(0, 0, m_served->width(), m_served->height() + menuBarHeight()));
    } else {
        m_fullScreen = false;
        applyCarrierGeometry(m_saved);
    }
    m_geometrySet = true;
    outputPlaced();
}

void KavexNativeOutput::applyCarrierGeometry(const QRect& rect) {
    m_width = rect.width();
    m_height = rect.height();
    if (!m_carrier) return;
    // A paint that Qt sends while the carrier moves is followed by outputPlaced's refresh.
    m_placing = true;
    m_carrier->setGeometry(rect);
    m_placing = false;
}

void KavexNativeOutput::outputPlaced() { refreshServedOutput(); }

void KavexNativeOutput::requestVisible(bool visible) {
    m_visibleRequested = visible;
    if (carrierFollowsPage()) applyVisibility();
}

void KavexNativeOutput::hideForHost(bool hidden) {
    m_hidden = hidden;
    if (hidden && carrierFollowsPage() && m_carrier) {
        m_shown = false;
        m_carrier->hide();
    }
}

void KavexNativeOutput::showCarrierByState() {
    // Queued even on the GUI thread: a renderer asks while it holds its lock, and showing
    // the carrier may paint, which asks the plug-in to render again.
    QMetaObject::invokeMethod(this, [this] { applyVisibility(); }, Qt::QueuedConnection);
}

void KavexNativeOutput::applyVisibility() {
    // Read when applied: a request queued from a render thread meets the latest state.
    const bool show = m_visibleRequested && !m_hidden;
    m_shown = show;
    if (m_carrier) m_carrier->setVisible(show);
}

void KavexNativeOutput::refreshServedOutput() {
    if (m_served) m_served->refreshOutput();
}

void KavexNativeOutput::carrierNeedsRefresh() {
    if (!m_placing) refreshServedOutput();
}

void KavexNativeOutput::setCarrierCursorFromImage(const QString& name) {
    // Refused and logged: the page asked for a cursor it does not get, and the
    // log is the only trace of why.
    if (!name.startsWith(":/")) {
        KX_LOG_WARNING("KavexNativeOutput::changeCursor: \"%s\" is not a resource name (\":/...\"); cursor unchanged\n",
                       name.left(200).toUtf8().constData());
        return;
    }
    // An image that does not load keeps the old cursor rather than an empty one, which would hide the pointer.
    const QPixmap image(name);
    if (image.isNull()) {
        KX_LOG_WARNING("KavexNativeOutput::changeCursor: no image \"%s\"; cursor unchanged\n",
                       name.left(200).toUtf8().constData());
        return;
    }
    if (m_carrier) m_carrier->setCursor(QCursor(image, image.width() / 2, image.height() / 2));
}

void KavexNativeOutput::setCarrierCursor(Qt::CursorShape shape) {
    if (m_carrier) m_carrier->setCursor(shape);
}

QObject* KavexNativeOutput::touchMediatorObject() const { return m_mediator; }
