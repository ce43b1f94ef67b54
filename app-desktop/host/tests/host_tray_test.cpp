// Tray balloons and menu, the notify window through the host, the taskbar alert.
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "app-desktop/host/host_tray.h"
#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/notifications.h"
#include "qt_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// The tray object is told there is no system tray, yet it records every request, so its state can
// be checked on a machine without a desktop.
TEST(HostTrayTest, KeepsWhatItWouldShowAndChangesOnlyWhatACallNames) {
    hosttest::qtApp();
    HostTray tray(false);
    EXPECT_FALSE(tray.visible());
    tray.systemTrayMessage("Import done", "12 files", 3000);
    EXPECT_TRUE(tray.visible());
    EXPECT_EQ(tray.lastBalloon().title, "Import done");
    EXPECT_EQ(tray.lastBalloon().message, "12 files");
    EXPECT_EQ(tray.lastBalloon().msec, 3000);
    EXPECT_EQ(tray.trayIcon(), nullptr) << "no tray: nothing is made";

    QMenu menu;
    tray.setTrayMenu(":/tray.png", &menu);
    EXPECT_EQ(tray.iconName(), ":/tray.png");
    EXPECT_EQ(tray.menu(), &menu);
    // The icon name and the menu follow different rules: an empty name changes nothing, while the
    // menu argument is applied on every call.
    tray.setTrayMenu("", &menu);
    EXPECT_EQ(tray.iconName(), ":/tray.png") << "an empty name keeps the icon";
    QObject notAMenu;
    // The menu arrives as a plain QObject; one that is not a QMenu clears the menu instead of
    // keeping the old one.
    tray.setTrayMenu("", &notAMenu);
    EXPECT_EQ(tray.menu(), nullptr);
    // Set again first, so that the null below has a menu to clear.
    tray.setTrayMenu("", &menu);
    EXPECT_EQ(tray.menu(), &menu);
    tray.setTrayMenu("", nullptr);
    EXPECT_EQ(tray.menu(), nullptr);
    EXPECT_EQ(tray.balloonCount(), 1);
}

TEST(HostTrayTest, HostSlotsWorkWithoutATrayAndTheNotifyWindowGetsText) {
    hosttest::qtApp();
    kztest::TempDir settings;
    KavexHostImpl::Options options;
    options.settingsFolder = QString::fromStdString(settings.path());
    options.startMonitors = false;
    KavexHostImpl host(options);
    EXPECT_EQ(host.getNotifyHtmlContents(), "");
    QMenu menu;
    host.systemTrayMessage("t", "m", 1000);
    host.setTrayMenu("", &menu);
    host.alert(0);
    host.setBadgeLabelText("3");
    host.setDockMenu(&menu);
    // Whether a tray exists depends on the machine, so the expected value is asked from Qt.
    EXPECT_EQ(host.tray()->available(), QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(host.tray()->menu(), &menu);

    host.showNotifyMessage(0, "<b onclick='qkavexapp.quitApp()'>Saved</b>", 10, 20, 200, 50, 0, 0);
    ASSERT_NE(host.notifications()->window(), nullptr);
    // Plain text makes the window show the markup as characters, so the onclick in the message
    // never becomes active.
    EXPECT_EQ(host.notifications()->window()->textFormat(), Qt::PlainText);
    EXPECT_EQ(host.getNotifyHtmlContents(), "<b onclick='qkavexapp.quitApp()'>Saved</b>");
    EXPECT_GT(host.notifications()->durationMs(), 0);
    // No slide: the window fades in place.
    for (int i = 0; i < 20; ++i) host.notifications()->updateNotifyMessage();
    // Twenty updates later the window is still at 10, 20 with size 200 x 50, as passed to
    // showNotifyMessage.
    EXPECT_EQ(host.notifications()->window()->geometry(), QRect(10, 20, 200, 50));
}

}  // namespace
