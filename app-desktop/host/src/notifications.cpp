#include "app-desktop/host/notifications.h"

#include <algorithm>
#include <cmath>

NotificationWindow::NotificationWindow(QObject* parent) : QObject(parent) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &NotificationWindow::updateNotifyMessage);
    m_hold.setSingleShot(true);
    connect(&m_hold, &QTimer::timeout, this, &NotificationWindow::startNotifyTimer);
}

NotificationWindow::~NotificationWindow() = default;

void NotificationWindow::showNotifyMessage(double timeInSecs, const QString& text, int x, int y, int width,
                                           int height, int xDelta, int yDelta) {
    m_timer.stop();
    // A hold left from the replaced message would restart this one's fade-in half-way through.
    m_hold.stop();
    m_window.reset();
    m_text = text;
    m_start = QRect(x, y, width, height);
    m_xDelta = xDelta;
    m_yDelta = yDelta;
    // A zero or negative time would divide by zero in the fade and never end.
    const double secs = std::isfinite(timeInSecs) && timeInSecs > 0 ? timeInSecs : kMinSeconds;
    m_window = std::make_unique<QLabel>();
    m_window->setTextFormat(Qt::PlainText);
    m_window->setText(text);
    m_window->setWordWrap(true);
    m_window->setGeometry(m_start);
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    m_window->setWindowOpacity(0);
    m_window->show();
    m_duration = secs * 1000.0;
    m_phase = 0;
    startNotifyTimer();
}

void NotificationWindow::startNotifyTimer() {
    m_elapsed = 0;
    m_step = 10;
    m_timer.start();
}

void NotificationWindow::updateNotifyMessage() {
    if (!m_window) return;
    double p = std::min(1.0, m_elapsed / m_duration);
    double e = p * p;
    if (m_phase == 1) e = 1 - e;
    m_window->setWindowOpacity(e);
    const int left = static_cast<int>((m_start.left() + m_xDelta) * e + m_start.left() * (1 - e));
    const int top = static_cast<int>((m_start.top() + m_yDelta) * e + m_start.top() * (1 - e));
    m_window->setGeometry(left, top, m_start.width(), m_start.height());
    m_elapsed += m_step;
    if (m_elapsed < m_duration) return;
    m_timer.stop();
    if (m_phase == 0) {
        m_phase = 1;
        m_elapsed = 0;
        m_hold.start(static_cast<int>(m_duration));
    } else {
        m_window->hide();
        m_window.reset();
    }
}
