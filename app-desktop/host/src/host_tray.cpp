/*
 * Shows the pages' messages and menu through one tray icon, made at the first request. Both
 * requests pass through makeVisible first; on a desktop without a tray it makes no icon, and they
 * then only record what was asked.
 */
#include "app-desktop/host/host_tray.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include "sdk-core/gcore/logger.h"

HostTray::HostTray(bool trayAvailable, QObject* parent) : QObject(parent), m_available(trayAvailable) {}

HostTray::~HostTray() = default;

void HostTray::makeVisible() {
    // Set even without a tray: it records the request, not that an icon shows.
    m_visible = true;
    if (!m_available) {
        if (!m_noTrayLogged)
            KX_LOG_INFO("HostTray: the desktop has no system tray; tray messages and menus are not shown\n");
        m_noTrayLogged = true;
        return;
    }
    if (!m_trayIcon) {
        // Until a page names an icon the tray shows the program's own.
        QIcon icon = qApp->windowIcon();
        if (icon.isNull()) icon = qApp->style()->standardIcon(QStyle::SP_ComputerIcon);
        m_trayIcon = std::make_unique<QSystemTrayIcon>(icon);
    }
    m_trayIcon->setVisible(true);
}

void HostTray::systemTrayMessage(const QString& title, const QString& message, int msec) {
    makeVisible();
    m_balloon = {title, message, msec};
    ++m_balloons;
    if (m_trayIcon) m_trayIcon->showMessage(title, message, QSystemTrayIcon::NoIcon, msec);
}

void HostTray::setTrayMenu(const QString& iconName, QObject* menu) {
    makeVisible();
    // An empty name, which the host also passes for a refused icon, keeps the present one.
    if (!iconName.isEmpty()) {
        m_iconName = iconName;
        if (m_trayIcon) m_trayIcon->setIcon(QIcon(iconName));
    }
    // Null for anything but a QMenu, which then removes the icon's context menu.
    m_menu = qobject_cast<QMenu*>(menu);
    if (m_trayIcon) m_trayIcon->setContextMenu(m_menu.data());
}
