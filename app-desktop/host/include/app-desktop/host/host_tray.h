#pragma once
// The tray icon of the host: message balloons and the tray's context menu.
// What would be shown is kept whether or not the desktop has a tray; without
// one (offscreen, or a desktop with no status area) every call is a no-op,
// logged once. The tray members are KavexHostImpl's, whose operations hand on to this; they
// live here so that a desktop without a tray is tested without a window. Main thread only.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include <QMenu>
class QSystemTrayIcon;

class HostTray : public QObject {
    Q_OBJECT
public:
    struct Balloon {
        QString title;
        QString message;
        int msec = 0;
    };
    // trayAvailable: normally QSystemTrayIcon::isSystemTrayAvailable().
    HostTray(bool trayAvailable, QObject* parent = nullptr);
    ~HostTray() override;

    void systemTrayMessage(const QString& title, const QString& message, int msec);
    // An empty icon name keeps the icon; a menu object that is no QMenu clears the menu.
    void setTrayMenu(const QString& iconName, QObject* menu);

    bool available() const { return m_available; }
    // Made on first use; stays visible until the tray goes.
    bool visible() const { return m_visible; }
    const Balloon& lastBalloon() const { return m_balloon; }
    int balloonCount() const { return m_balloons; }
    QMenu* menu() const { return m_menu.data(); }
    const QString& iconName() const { return m_iconName; }
    // The real tray icon; null without a tray.
    QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }

private:
    void makeVisible();

    bool m_available;
    bool m_visible = false;
    bool m_noTrayLogged = false;
    Balloon m_balloon;
    int m_balloons = 0;
    QPointer<QMenu> m_menu;
    QString m_iconName;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
};
