#pragma once
// The notify message: a small frameless window that fades and slides in at a
// screen position, holds, then fades and slides back out. Pages hand in text
// only; it is shown as plain text, so page markup and host objects never reach
// the window. The notify members and the slots updateNotifyMessage and startNotifyTimer are
// KavexHostImpl's, whose slots hand on to these; they live here so that the animation is tested
// step by step without a window. Main thread only.
#include <QLabel>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>

class NotificationWindow : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinSeconds = 0.5;  // what a time of 0 or less (or NaN) becomes
    explicit NotificationWindow(QObject* parent = nullptr);
    ~NotificationWindow() override;

    void showNotifyMessage(double timeInSecs, const QString& text, int x, int y, int width, int height, int xDelta,
                           int yDelta);
    QString getNotifyHtmlContents() const { return m_text; }
    // The shown window (null when none); for the tests and the host's placement.
    QLabel* window() const { return m_window.get(); }
    double durationMs() const { return m_duration; }
    int phase() const { return m_phase; }
    // One animation step of 10 ms (the timer calls it; tests may call it directly).
    void updateNotifyMessage();
    // Starts a fade (in, or out after the hold) from its first step.
    void startNotifyTimer();

private:

    std::unique_ptr<QLabel> m_window;
    QString m_text;
    QRect m_start;
    int m_xDelta = 0, m_yDelta = 0;
    double m_duration = 0, m_step = 10, m_elapsed = 0;
    int m_phase = 0;
    QTimer m_timer;
    QTimer m_hold;
};
