#pragma once
// "getTouchMediator" of a native output window: turns the touch events that
// land on the native window (which the page cannot see) into touch points the
// page reads from inside the phase signals, and a two-finger pinch.
//
// The getters read the current point; they are meant for the handlers of the
// three phase signals, while the event's points are held. GUI thread only.
#include <QList>
#include <QObject>
#include <QTouchEvent>

class AppTouchMediator : public QObject {
    Q_OBJECT
public:
    explicit AppTouchMediator(QObject* parent = nullptr);
    ~AppTouchMediator() override;

    // A touch begin, update or end of the carrier: the phase signal, then the
    // pinch for exactly two points. Other events are left alone (false).
    bool handleTouchEvent(QTouchEvent* event);

signals:
    // The argument is the mediator itself.
    void touchBeginEvent(QObject* event);
    void touchUpdateEvent(QObject* event);
    void touchEndEvent(QObject* event);
    // Pinch centre in carrier coordinates and the scale since the first pinch.
    void touchPinchZoom(int x, int y, float scale);

public slots:
    // Points of the event being handled; 0 outside the phase signals.
    int getNumTouchEvents();
    // 0 and the point at index becomes current; 1 for an index outside the
    // points (a negative one included: there is no point to read).
    int setTouchPointIndex(int index);
    float posX();
    float posY();
    // As posX and posY: no page reads where a point started or last was.
    float startPosX();
    float startPosY();
    float lastPosX();
    float lastPosY();
    // The current point's contact area: left, top, width, height, each as its
    // name says (no page reads them, and a right edge answered as rectY would
    // be a wrong answer to whoever does).
    float rectX();
    float rectY();
    float rectW();
    float rectH();
    float pressure();
    float velocityX();
    float velocityY();
    int flags();

private:
    QRectF currentRect() const;
    // The pinch of the event being handled.
    void pinch();

    QList<QTouchEvent::TouchPoint> m_points;  // of the event being handled
    QTouchEvent* m_event = nullptr;           // the event being handled; null outside a handler
    QTouchEvent::TouchPoint m_current{-1};
    float m_pinchScale = 1.0f;                // of the pinches that ended
    int m_pinchX = 0;
    int m_pinchY = 0;
};
