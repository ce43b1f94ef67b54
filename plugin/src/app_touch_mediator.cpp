/*
 * Turns a Qt touch event into signals and lets the receiver read its points one at a time.
 * handleTouchEvent() stores the points, emits the begin, update or end signal, then works out the
 * pinch. The point list is cleared before it returns, so a receiver must count and choose points
 * while the signal is being delivered, which takes a direct connection.
 */
#include "plugin/app_touch_mediator.h"

#include <QLineF>
#include <QVector2D>

AppTouchMediator::AppTouchMediator(QObject* parent) : QObject(parent) {}

AppTouchMediator::~AppTouchMediator() = default;

bool AppTouchMediator::handleTouchEvent(QTouchEvent* event) {
    if (!event) return false;
    const QEvent::Type type = event->type();
    // A cancelled touch also leaves here, with no signal and the event not accepted.
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd) return false;
    m_event = event;
    m_points = event->touchPoints();
    // The first point is preselected, so a receiver that wants only one finger need not choose; an
    // event without points keeps the previous one.
    if (!m_points.isEmpty()) m_current = m_points.first();
    if (type == QEvent::TouchBegin)
        emit touchBeginEvent(this);
    else if (type == QEvent::TouchUpdate)
        emit touchUpdateEvent(this);
    else
        emit touchEndEvent(this);
    pinch();
    // The event belongs to the caller, so the pointer must not outlive this call. m_current stays,
    // and the getters go on answering from it.
    m_event = nullptr;
    m_points.clear();
    event->accept();
    return true;
}

void AppTouchMediator::pinch() {
    if (!m_event || m_points.size() != 2) return;
    const QTouchEvent& event = *m_event;
    const QTouchEvent::TouchPoint& a = m_points[0];
    const QTouchEvent::TouchPoint& b = m_points[1];
    if (event.type() == QEvent::TouchBegin) {
        m_pinchX = int((a.pos().x() + b.pos().x()) / 2);
        m_pinchY = int((a.pos().y() + b.pos().y()) / 2);
    }
    // Fingers that landed on one spot have no start distance to compare with.
    const qreal startDistance = QLineF(a.startPos(), b.startPos()).length();
    // Fingers that start 100 apart and are now 150 apart give 1.5.
    float ratio = startDistance > 0 ? float(QLineF(a.pos(), b.pos()).length() / startDistance) : 1.0f;
    if (event.touchPointStates() & Qt::TouchPointReleased) {
        // A lifted finger folds the ratio into the lasting scale, so the next pinch continues from
        // it: with 1.5 stored, a ratio of 2 reports 3. The local ratio returns to 1 so that the
        // signal below does not apply it twice.
        m_pinchScale *= ratio;
        ratio = 1.0f;
    }
    emit touchPinchZoom(m_pinchX, m_pinchY, m_pinchScale * ratio);
}

int AppTouchMediator::getNumTouchEvents() { return m_points.size(); }

int AppTouchMediator::setTouchPointIndex(int index) {
    // An index out of range returns 1 and keeps the current point; 0 means success.
    if (index < 0 || index >= m_points.size()) return 1;
    m_current = m_points[index];
    return 0;
}

float AppTouchMediator::posX() { return float(m_current.pos().x()); }
float AppTouchMediator::posY() { return float(m_current.pos().y()); }
float AppTouchMediator::startPosX() { return posX(); }
float AppTouchMediator::startPosY() { return posY(); }
float AppTouchMediator::lastPosX() { return posX(); }
float AppTouchMediator::lastPosY() { return posY(); }

// The contact ellipse's bounding box around the point.
QRectF AppTouchMediator::currentRect() const {
    const QSizeF d = m_current.ellipseDiameters();
    return QRectF(m_current.pos() - QPointF(d.width() / 2, d.height() / 2), d);
}

float AppTouchMediator::rectX() { return float(currentRect().left()); }
float AppTouchMediator::rectY() { return float(currentRect().top()); }
float AppTouchMediator::rectW() { return float(currentRect().width()); }
float AppTouchMediator::rectH() { return float(currentRect().height()); }
float AppTouchMediator::pressure() { return float(m_current.pressure()); }
float AppTouchMediator::velocityX() { return m_current.velocity().x(); }
float AppTouchMediator::velocityY() { return m_current.velocity().y(); }
int AppTouchMediator::flags() { return int(m_current.flags()); }
