// The native output window shared by the engine's output and the OS player's
// video widget (offscreen): geometry below the host's menu bar, full screen,
// visibility, cursors, and the input the page cannot see on a native window.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTouchDevice>

#include <memory>

#include "plugin/app_touch_mediator.h"
#include "plugin/kavex_native_output.h"
#include "plugin_test_support.h"
#include "served_view_fixture.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

namespace outputtest {

// The shared output as one of its two classes would offer it.
class Output : public KavexNativeOutput {
public:
    using KavexNativeOutput::KavexNativeOutput;
    // The methods of this class only forward to the base class, so what the tests see is the
    // behaviour of the shared output.
    void setServedWidget(KavexWebView* view) { serveView(view); }
    void setPagePosition(float x, float y, float width, float height) { placeOnPage(x, y, width, height); }
    void setFullScreen(bool on) { placeFullScreen(on); }
    bool isFullScreen() const { return inFullScreen(); }
    void setVisibleRequested(bool visible) { requestVisible(visible); }
    void setHidden(bool hidden) { hideForHost(hidden); }
    uintptr_t nativeHandle() const { return carrierHandle(); }
    void changeCursor(QString name) { setCarrierCursorFromImage(name); }
    void changeCursorResizeTopRight() { setCarrierCursor(Qt::SizeBDiagCursor); }
    void changeCursorResizeTopLeft() { setCarrierCursor(Qt::SizeFDiagCursor); }
    void changeCursorOpenHandCursor() { setCarrierCursor(Qt::OpenHandCursor); }
    void changeCursorClosedHandCursor() { setCarrierCursor(Qt::ClosedHandCursor); }
    void restoreCursor() { setCarrierCursor(Qt::ArrowCursor); }
};

class NativeOutput : public testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        host = std::make_unique<HostWindow>(800, 600);
        host->window.show();
        ASSERT_TRUE(plugintest::processUntil([&] { return host->window.isVisible(); }));
        menuBar = host->window.menuWidget()->height();
        // With a height of 0 the geometry tests could not tell a rectangle moved below the menu
        // bar from one that was not.
        ASSERT_GT(menuBar, 0);
        output = std::make_unique<Output>(&host->window);
        output->setServedWidget(host->view);
    }
    QRect carrierRect() const { return output->carrier()->geometry(); }

    // Members are destroyed in reverse order, so the output goes before the window its carrier is
    // a child of.
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<Output> output;
    int menuBar = 0;
};

TEST_F(NativeOutput, TheCarrierIsAShownNativeChildOfTheWindow) {
    QWidget* carrier = output->carrier();
    ASSERT_NE(nullptr, carrier);
    EXPECT_EQ(&host->window, carrier->parentWidget());
    // Until the page places it, the carrier is one pixel in the corner; geometrySet tells this
    // state from a real placement.
    EXPECT_EQ(QRect(0, 0, 1, 1), carrier->geometry());
    EXPECT_FALSE(output->geometrySet());
    EXPECT_TRUE(carrier->isVisible());
    // internalWinId only reports a handle that exists already. winId would create one and so bring
    // about the very state being checked.
    EXPECT_TRUE(carrier->internalWinId() != 0) << "the renderer needs the window before it first draws";
    // A native sibling made after the carrier would stack above it and hide the video.
    EXPECT_EQ(0u, host->view->internalWinId()) << "the page's view stays drawn in the window, under the carrier";
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings)) << "the program's choice is kept";
    for (Qt::WidgetAttribute a : {Qt::WA_NativeWindow, Qt::WA_PaintOnScreen, Qt::WA_AcceptTouchEvents})
        EXPECT_TRUE(carrier->testAttribute(a)) << a;
    EXPECT_TRUE(carrier->hasMouseTracking());
    EXPECT_EQ(nullptr, carrier->paintEngine()) << "Qt must not paint over the renderer";
    EXPECT_EQ(0u, output->nativeHandle()) << "offscreen there is no X11 window to draw on";
}

TEST_F(NativeOutput, ThePagesRectangleLiesBelowTheMenuBarAndFullScreenCoversTheView) {
    output->setPagePosition(10.7f, 20.2f, 320.9f, 180.5f);
    EXPECT_TRUE(output->geometrySet());
    // Fractions are cut off, not rounded: 10.7 gives 10 and 320.9 gives 320. The page's y of 20.2
    // becomes 20 and is then moved down by the menu bar's height.
    const QRect placed(10, menuBar + 20, 320, 180);
    EXPECT_EQ(placed, output->savedRect());
    EXPECT_EQ(placed, carrierRect());
    EXPECT_EQ(QSize(320, 180), output->carrierSize());
    EXPECT_EQ(1, host->view->refreshes);

    output->setFullScreen(true);
    EXPECT_TRUE(output->isFullScreen());
    // Full screen starts at the window's top edge and covers the menu bar too, hence the view's
    // height plus the bar's.
    const QRect full(0, 0, host->view->width(), host->view->height() + menuBar);
    EXPECT_EQ(full, carrierRect());
    EXPECT_EQ(2, host->view->refreshes);
    // Moved while in full screen: kept for later.
    output->setPagePosition(5, 0, 64, 36);
    // Only the saved rectangle takes the new position, and leaving full screen applies it.
    EXPECT_EQ(full, carrierRect());
    EXPECT_EQ(QRect(5, menuBar, 64, 36), output->savedRect());
    output->setFullScreen(false);
    EXPECT_FALSE(output->isFullScreen());
    EXPECT_EQ(QRect(5, menuBar, 64, 36), carrierRect());
    EXPECT_EQ(QSize(64, 36), output->carrierSize());
    // One refresh each for the first placement, entering full screen, the move while in it, and
    // leaving it.
    EXPECT_EQ(4, host->view->refreshes);
}

TEST_F(NativeOutput, WithoutAServedViewFullScreenDoesNothing) {
    // A second output on the same window that is never given a view to serve.
    Output lone(&host->window);
    lone.setFullScreen(true);
    EXPECT_FALSE(lone.geometrySet()) << "full screen without a view places nothing";
    lone.setFullScreen(false);
    EXPECT_FALSE(lone.geometrySet()) << "nor does leaving it";
    // Placing works without a view, and the full screen request that follows must neither change
    // the rectangle nor be remembered as a state.
    lone.setPagePosition(1, 2, 30, 40);
    lone.setFullScreen(true);
    EXPECT_FALSE(lone.isFullScreen());
    EXPECT_EQ(QRect(1, menuBar + 2, 30, 40), lone.carrier()->geometry()) << "the window's own menu bar counts";
}

TEST(NativeOutputMenuBar, AWindowWithoutAMenuBarGetsNone) {
    plugintest::app();
    HostWindow bare(400, 300, false);
    Output output(&bare.window);
    output.setServedWidget(bare.view);
    output.setPagePosition(3, 4, 50, 60);
    EXPECT_EQ(QRect(3, 4, 50, 60), output.carrier()->geometry());
    // QMainWindow::menuBar() creates an empty bar when there is none, whereas menuWidget() only
    // looks, so the check itself adds nothing.
    EXPECT_EQ(nullptr, bare.window.menuWidget()) << "asking for the height must not make a menu bar";

    // A plain QWidget is no main window and has no menu bar to ask for; the height is then 0.
    QWidget plain;
    Output onPlain(&plain);
    EXPECT_EQ(0, onPlain.menuBarHeight());
}

TEST_F(NativeOutput, HidingTheViewHidesAtOnceAndOnlyThePageShowsAgain) {
    QWidget* carrier = output->carrier();
    // While the host has not hidden the view, the page's request takes effect directly, both ways.
    output->setVisibleRequested(false);
    EXPECT_FALSE(carrier->isVisible());
    output->setVisibleRequested(true);
    EXPECT_TRUE(carrier->isVisible());

    output->setHidden(true);
    EXPECT_TRUE(output->isPluginHidden());
    EXPECT_FALSE(carrier->isVisible());
    output->setVisibleRequested(true);
    EXPECT_FALSE(carrier->isVisible()) << "hidden overrides what the page asks";
    // The request made while hidden is not replayed when the host shows the view again. The page
    // has to ask once more.
    output->setHidden(false);
    EXPECT_FALSE(carrier->isVisible()) << "coming back waits for the page";
    output->setVisibleRequested(true);
    EXPECT_TRUE(carrier->isVisible());
}

TEST_F(NativeOutput, CursorsComeFromTheBundleOrTheStandardShapes) {
    QWidget* carrier = output->carrier();
    // Each row expects a different shape from the row before it, so a slot that did nothing would
    // be noticed.
    const struct {
        void (Output::*slot)();
        Qt::CursorShape shape;
    } shapes[] = {{&Output::changeCursorResizeTopRight, Qt::SizeBDiagCursor},
                  {&Output::changeCursorResizeTopLeft, Qt::SizeFDiagCursor},
                  {&Output::changeCursorOpenHandCursor, Qt::OpenHandCursor},
                  {&Output::changeCursorClosedHandCursor, Qt::ClosedHandCursor},
                  {&Output::restoreCursor, Qt::ArrowCursor}};
    for (const auto& s : shapes) {
        (output.get()->*s.slot)();
        EXPECT_EQ(s.shape, carrier->cursor().shape());
    }

    // An image of Qt's own resources, as a plug-in's bundle holds its cursors.
    const QString resource = ":/qt-project.org/styles/commonstyle/images/up-16.png";
    // Checked first, so that a Qt build lacking this image is not mistaken for a refused name.
    ASSERT_TRUE(QFile::exists(resource));
    output->changeCursor(resource);
    ASSERT_EQ(Qt::BitmapCursor, carrier->cursor().shape());
    const QPixmap image = carrier->cursor().pixmap();
    // The hot spot is the middle of the image: (8, 8) for one of 16 by 16 pixels.
    EXPECT_EQ(QPoint(image.width() / 2, image.height() / 2), carrier->cursor().hotSpot());

    // A file on disk is refused even though it is an image.
    kztest::TempDir dir;
    const QString file = QString::fromStdString(dir.file("cursor.png"));
    ASSERT_TRUE(QImage(8, 8, QImage::Format_ARGB32).save(file));
    // Replaces the bitmap cursor set above, so that the arrow expected after each refusal is the
    // cursor that was there before.
    output->restoreCursor();
    LogCapture log;
    // A plain path, the same file as a URL, and a resource name that does not exist.
    for (const QString& refused : {file, "file://" + file, QString(":/no/such/cursor.png")}) {
        SCOPED_TRACE(refused.toStdString());
        // Otherwise the line logged for the previous name would satisfy the check for this one.
        capturedLines().clear();
        output->changeCursor(refused);
        EXPECT_EQ(Qt::ArrowCursor, carrier->cursor().shape());
        EXPECT_TRUE(log.contains("changeCursor")) << "a refusal is logged";
    }
}

TEST_F(NativeOutput, MouseAndKeysOnTheCarrierStayThere) {
    // Placed away from the corner so that the two coordinate systems differ: (5, 7) on the carrier
    // is (105, 57) plus the menu bar's height in the window.
    output->setPagePosition(100, 50, 200, 100);
    QWidget* carrier = output->carrier();
    QSignalSpy press(output.get(), &KavexNativeOutput::mousePress);
    QSignalSpy move(output.get(), &KavexNativeOutput::mouseMove);
    QSignalSpy release(output.get(), &KavexNativeOutput::mouseRelease);
    QSignalSpy enter(output.get(), &KavexNativeOutput::mouseEnter);
    QSignalSpy leave(output.get(), &KavexNativeOutput::mouseLeave);

    QTest::mousePress(carrier, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 7));
    // QTest moves the pointer through the platform; the event itself is what the carrier sees.
    QMouseEvent moved(QEvent::MouseMove, QPointF(9, 11), carrier->mapToGlobal(QPoint(9, 11)), Qt::NoButton,
                      Qt::LeftButton, Qt::ShiftModifier);
    // sendEvent delivers before it returns, so the move signal has been recorded by the next line.
    QCoreApplication::sendEvent(carrier, &moved);
    QTest::mouseRelease(carrier, Qt::LeftButton, Qt::ShiftModifier, QPoint(9, 11));
    QTest::mouseDClick(carrier, Qt::RightButton, Qt::NoModifier, QPoint(2, 3));
    // Carrier coordinates (not the window's), the button that caused it, the modifiers.
    ASSERT_GE(press.count(), 2);
    EXPECT_EQ((QList<QVariant>{5, 7, int(Qt::LeftButton), int(Qt::ShiftModifier)}), press.first());
    EXPECT_EQ((QList<QVariant>{2, 3, int(Qt::RightButton), 0}), press.last());
    ASSERT_GE(move.count(), 1);
    EXPECT_EQ(9, move.last().at(0).toInt());
    EXPECT_EQ(11, move.last().at(1).toInt());
    EXPECT_EQ(int(Qt::NoButton), move.last().at(2).toInt()) << "a move has no button of its own";
    EXPECT_EQ(int(Qt::ShiftModifier), move.last().at(3).toInt());
    ASSERT_GE(release.count(), 1);
    // The double click brings releases of its own, so the left button's release is the first
    // entry.
    EXPECT_EQ((QList<QVariant>{9, 11, int(Qt::LeftButton), int(Qt::ShiftModifier)}), release.first());

    QEvent in(QEvent::Enter), out(QEvent::Leave);
    QCoreApplication::sendEvent(carrier, &in);
    QCoreApplication::sendEvent(carrier, &out);
    EXPECT_EQ(1, enter.count());
    EXPECT_EQ(1, leave.count());

    // A key release stops at the carrier; a paint asks the view to draw the output again.
    struct KeySeen : QObject {
        int releases = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            releases += e->type() == QEvent::KeyRelease;
            return false;
        }
    } seen;
    // Qt offers a key event that a widget does not accept to its parent, here this window. The
    // filter counts what gets that far and returns false, so it holds nothing back.
    host->window.installEventFilter(&seen);
    QKeyEvent key(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(carrier, &key);
    EXPECT_TRUE(key.isAccepted());
    EXPECT_EQ(0, seen.releases);
    // Placing the carrier has already caused refreshes, so the paint is measured as a difference.
    const int before = host->view->refreshes;
    QPaintEvent paint(QRect(0, 0, 10, 10));
    QCoreApplication::sendEvent(carrier, &paint);
    EXPECT_EQ(before + 1, host->view->refreshes);
}

// What the page reads inside the phase signals, and the pinches it gets.
struct TouchLog : QObject {
    explicit TouchLog(AppTouchMediator* m) {
        // With the log as context object, the connections end when the log is destroyed.
        connect(m, &AppTouchMediator::touchBeginEvent, this, [this, m](QObject* e) { phase('B', m, e); });
        connect(m, &AppTouchMediator::touchUpdateEvent, this, [this, m](QObject* e) { phase('U', m, e); });
        connect(m, &AppTouchMediator::touchEndEvent, this, [this, m](QObject* e) { phase('E', m, e); });
        connect(m, &AppTouchMediator::touchPinchZoom, this, [this](int x, int y, float s) {
            pinches.push_back({x, y, s});
        });
    }
    // Must run inside the signal, because the mediator holds touch points only while it is
    // emitting.
    void phase(char kind, AppTouchMediator* m, QObject* argument) {
        phases += kind;
        // Stays true only if every phase signal passed the mediator itself as its argument.
        self = self && argument == m;
        counts.push_back(m->getNumTouchEvents());
        positions.push_back(QPointF(m->posX(), m->posY()));
    }
    struct Pinch {
        int x, y;
        float scale;
    };
    // One letter for each phase signal; counts and positions grow in step with it until a test
    // clears them.
    std::string phases;
    bool self = true;
    std::vector<int> counts;
    std::vector<QPointF> positions;
    std::vector<Pinch> pinches;
};

TEST_F(NativeOutput, TouchPhasesAndATwoFingerPinch) {
    output->setPagePosition(100, 50, 400, 300);
    QWidget* carrier = output->carrier();
    QTouchDevice* device = QTest::createTouchDevice();
    AppTouchMediator* mediator = output->touchMediator();
    TouchLog log(mediator);

    // One finger: its phases, no pinch.
    QTest::touchEvent(carrier, device).press(0, QPoint(10, 20), carrier);
    // Each of these statements sends one touch event. QTest returns a temporary sequence that
    // commits when the statement ends, so points chained in one statement arrive together.
    QTest::touchEvent(carrier, device).move(0, QPoint(15, 25), carrier);
    QTest::touchEvent(carrier, device).release(0, QPoint(15, 25), carrier);
    ASSERT_EQ("BUE", log.phases) << "the touch reached the carrier's mediator";
    EXPECT_TRUE(log.self);
    EXPECT_EQ((std::vector<int>{1, 1, 1}), log.counts);
    EXPECT_EQ(QPointF(10, 20), log.positions[0]) << "carrier coordinates";
    EXPECT_EQ(QPointF(15, 25), log.positions[1]);
    EXPECT_TRUE(log.pinches.empty());
    EXPECT_EQ(0, mediator->getNumTouchEvents()) << "no points outside the signals";

    // Two fingers 100 apart, one drawn out to 200, released: the centre where
    // they landed, scale 2, kept for the next pinch.
    QTest::touchEvent(carrier, device).press(0, QPoint(100, 100), carrier).press(1, QPoint(200, 101), carrier);
    QTest::touchEvent(carrier, device).move(0, QPoint(100, 100), carrier).move(1, QPoint(300, 101), carrier);
    QTest::touchEvent(carrier, device).release(0, QPoint(100, 100), carrier).release(1, QPoint(300, 101), carrier);
    // Press, move and release each report a pinch. The centre comes from the starting points, x =
    // (100 + 200) / 2 = 150, and does not follow the finger that moves to 300.
    ASSERT_EQ(3u, log.pinches.size());
    for (const auto& p : log.pinches) {
        EXPECT_EQ(150, p.x);
        EXPECT_EQ(100, p.y) << "the midpoint 100.5 truncated";
    }
    EXPECT_NEAR(1.0f, log.pinches[0].scale, 1e-4);
    // The fingers are one pixel apart in y, so the ratio is only nearly 200 / 100, hence the
    // tolerance.
    EXPECT_NEAR(2.0f, log.pinches[1].scale, 1e-2);
    EXPECT_NEAR(2.0f, log.pinches[2].scale, 1e-2);
    // The fingers land 20 apart and close to 10, a ratio of 0.5. Multiplied by the 2 kept from the
    // last pinch this gives 1, around the starting centre (10 + 30) / 2 = 20.
    QTest::touchEvent(carrier, device).press(0, QPoint(10, 10), carrier).press(1, QPoint(30, 10), carrier);
    QTest::touchEvent(carrier, device).move(0, QPoint(15, 10), carrier).move(1, QPoint(25, 10), carrier);
    // Three from the first pinch, then this press at index 3 and this move at index 4.
    ASSERT_EQ(5u, log.pinches.size());
    EXPECT_EQ(20, log.pinches[4].x);
    EXPECT_NEAR(1.0f, log.pinches[4].scale, 1e-2) << "half of the earlier 2";
    // Ends the touch, so that the three fingers below begin a new one.
    QTest::touchEvent(carrier, device).release(0, QPoint(15, 10), carrier).release(1, QPoint(25, 10), carrier);

    // Three fingers: phases, no pinch.
    log.pinches.clear();
    log.counts.clear();
    QTest::touchEvent(carrier, device)
        .press(0, QPoint(1, 1), carrier)
        .press(1, QPoint(50, 1), carrier)
        .press(2, QPoint(1, 50), carrier);
    // The first two fingers go from 49 to about 75 apart, which would report a pinch if the third
    // were ignored.
    QTest::touchEvent(carrier, device).move(0, QPoint(5, 5), carrier).move(1, QPoint(80, 1), carrier).move(2, QPoint(1, 50), carrier);
    QTest::touchEvent(carrier, device).release(0, QPoint(5, 5), carrier).release(1, QPoint(80, 1), carrier).release(2, QPoint(1, 50), carrier);
    EXPECT_EQ((std::vector<int>{3, 3, 3}), log.counts);
    EXPECT_TRUE(log.pinches.empty());
}

// Events made by hand, for what a touch screen reports and QTest does not:
// contact areas, and two fingers that start on one spot.
TEST(AppTouchMediator, PointSelectionContactAreaAndCoincidingStarts) {
    plugintest::app();
    AppTouchMediator mediator;
    QTouchDevice* device = QTest::createTouchDevice();
    // Builds a point with separate start and current positions; the pinch ratio needs both.
    auto point = [](int id, QPointF start, QPointF now, QSizeF area) {
        QTouchEvent::TouchPoint p(id);
        p.setStartPos(start);
        p.setPos(now);
        p.setEllipseDiameters(area);
        p.setPressure(0.5);
        p.setState(Qt::TouchPointMoved);
        return p;
    };
    // Values are copied out during the signal, as the points are gone afterwards. The struct
    // starts at zero, so the expected 1s also show that the handler ran.
    struct Read {
        int outside, negative, second;
        float x, left, top, width, height, pressure;
    } read{};
    QObject::connect(&mediator, &AppTouchMediator::touchUpdateEvent, [&] {
        // The event has two points, so 0 and 1 are the valid indexes and 2 is just past the end. A
        // refused index returns 1 and an accepted one 0; the reads below then use the second
        // point.
        read.outside = mediator.setTouchPointIndex(2);
        read.negative = mediator.setTouchPointIndex(-1);
        read.second = mediator.setTouchPointIndex(1);
        read.x = mediator.posX();
        read.left = mediator.rectX();
        read.top = mediator.rectY();
        read.width = mediator.rectW();
        read.height = mediator.rectH();
        read.pressure = mediator.pressure();
    });
    std::vector<float> scales;
    QObject::connect(&mediator, &AppTouchMediator::touchPinchZoom, [&](int, int, float s) { scales.push_back(s); });

    QTouchEvent update(QEvent::TouchUpdate, device, Qt::NoModifier, Qt::TouchPointMoved,
                       {point(0, {40, 40}, {30, 40}, {2, 2}), point(1, {40, 40}, {60, 50}, {6, 10})});
    // The signals are emitted during this call, so the results can be checked as soon as it
    // returns.
    EXPECT_TRUE(mediator.handleTouchEvent(&update));
    EXPECT_EQ(1, read.outside);
    EXPECT_EQ(1, read.negative) << "a negative index is refused";
    EXPECT_EQ(0, read.second);
    EXPECT_FLOAT_EQ(60, read.x);
    // The contact area is centred on the point: left is 60 - 6 / 2 = 57 and top is 50 - 10 / 2 =
    // 45.
    EXPECT_FLOAT_EQ(57, read.left);
    EXPECT_FLOAT_EQ(45, read.top);
    EXPECT_FLOAT_EQ(6, read.width);
    EXPECT_FLOAT_EQ(10, read.height);
    EXPECT_FLOAT_EQ(0.5f, read.pressure);
    // Both points start at (40, 40), so the starting distance is 0 and cannot be divided by. A
    // pinch is still reported, with its scale unchanged although the fingers are now about 32
    // apart.
    ASSERT_EQ(1u, scales.size());
    EXPECT_FLOAT_EQ(1.0f, scales[0]) << "fingers that started on one spot give ratio 1";
}

}  // namespace outputtest
