/*
 * Steps a notification by hand through updateNotifyMessage() to compare exact positions, then
 * leaves a second one to the event loop to check how long it is shown and that it closes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app-desktop/host/notifications.h"
#include "qt_fixture.h"

namespace {

TEST(NotificationWindowTest, FadesSlidesHoldsAndCloses) {
    hosttest::qtApp();
    NotificationWindow n;
    n.showNotifyMessage(1.0, "<img src=x onerror=alert(1)>Done", 100, 200, 300, 80, 40, -20);
    ASSERT_NE(n.window(), nullptr);
    EXPECT_EQ(n.window()->textFormat(), Qt::PlainText);
    EXPECT_EQ(n.getNotifyHtmlContents(), "<img src=x onerror=alert(1)>Done");
    for (int i = 0; i < 51; ++i) n.updateNotifyMessage();  // the 51st step draws t = 500 ms: e = 0.25
    // A quarter of the (40, -20) slide is added to the start: 100 + 10 and 200 - 5.
    EXPECT_EQ(n.window()->geometry(), QRect(110, 195, 300, 80));
    for (int i = 0; i < 49; ++i) n.updateNotifyMessage();  // last fade-in step draws e = 0.9801, truncated
    EXPECT_EQ(n.phase(), 1);
    EXPECT_EQ(n.window()->geometry().topLeft(), QPoint(139, 180));
    for (int i = 0; i < 100 && n.window(); ++i) n.updateNotifyMessage();
    EXPECT_EQ(n.window(), nullptr);
}

TEST(NotificationWindowTest, NonPositiveTimesAreClampedShortOnesKept) {
    hosttest::qtApp();
    NotificationWindow n;
    const struct {
        double seconds;
        double durationMs;
    } rows[] = {{0.0, NotificationWindow::kMinSeconds * 1000},
                {-3.0, NotificationWindow::kMinSeconds * 1000},
                {std::numeric_limits<double>::quiet_NaN(), NotificationWindow::kMinSeconds * 1000},
                {0.2, 200}};
    for (const auto& row : rows) {
        n.showNotifyMessage(row.seconds, "x", 0, 0, 10, 10, 0, 0);
        EXPECT_DOUBLE_EQ(n.durationMs(), row.durationMs) << row.seconds;
    }
    // Nothing steps the window here, so it has to close while events are processed.
    EXPECT_TRUE(hosttest::processUntil([&] { return n.window() == nullptr; }, 10000));
}

}  // namespace
