// The real player page in its plug-in's real view, inside the host's window on
// an X server of the test's own (Xvfb, Mesa's llvmpipe), with the real engine
// bridges and a real broker: a clip plays and steps, the engine's native output
// lies over the page's video area (xwininfo) showing the frame the engine is at
// (import) and gives way to a dialog but not to the more menu, a recording in
// chapter files plays, steps and ends as one, and a photo shows by file
// address, upright as its file says, while the output is hidden.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "player_page_fixture.h"
#include "window_picture.h"
#include "testsupport/xvfb/x_window.h"
#include "testsupport/xvfb/xvfb_application.h"

namespace {

using kztest::XWindow;
using pageview::CodedMedia;
using pageview::CodedRecording;
using pageview::Quarters;
using playerview::PlayerPage;

QJsonObject videoRecord(const QString& zemi, const std::string& path, int width, int height, double seconds) {
    return {{"zemi", zemi},
            {"guid", zemi},
            {"type", "video"},
            {"subtype", "video"},
            {"file_path", QString::fromStdString(path)},
            {"width", width},
            {"height", height},
            {"duration", seconds * 1000},
            {"rotation", "none"},
            {"lumitags", QJsonArray()},
            {"latMin", ""},
            {"is_proxy", false},
            {"download_status", 0},
            {"state", "available"}};
}

QJsonObject photoRecord(const QString& zemi, const std::string& path, int width, int height) {
    QJsonObject r = videoRecord(zemi, path, width, height, 0);
    r["type"] = "photo";
    r["subtype"] = "still";
    return r;
}

class PlayerPageRealView : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!kztest::xvfbApplication(&why)) GTEST_SKIP() << why;
        for (const char* tool : {"ffmpeg", "xwininfo", "import"})
            if (!kztest::haveProgram(tool)) {
                kztest::reportMissingTool(tool);
                GTEST_SKIP() << tool << " is missing";
            }
        // No sound card here: OpenAL plays into its null device.
        setenv("ALSOFT_DRIVERS", "null", 1);
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
        ASSERT_TRUE(m_broker.running());
        m_page = std::make_unique<PlayerPage>(m_broker.port());
        ASSERT_NE(nullptr, m_page->plugin()) << m_page->log().toStdString();
    }
    void TearDown() override { m_page.reset(); }

    int engineFrame() const { return m_page->js("KavexEditPlayer.GetFrameIndexPlayheadLocation()").toInt(); }
    // A seek reaches the engine's play list through its command thread, after the call that asked
    // for it has returned: the engine's frame once it is the one expected, else the last one read.
    int engineFrameOnceAt(int expected) const {
        int frame = -1;
        hosttest::processUntil([&] { return (frame = engineFrame()) == expected; }, 20000);
        return frame;
    }

    // Waits until the window shows the medium's frame in the rectangle (the window's whole when
    // empty), fitted into it; tells what it showed instead.
    template <class Media>
    ::testing::AssertionResult shows(uintptr_t window, const QRect& area, const Media& media, int index) {
        Quarters seen{};
        int nearest = -1, howNear = 256;
        QRect picture;
        const bool matched = hosttest::processUntil([&] {
            const QImage shot = pageview::windowPicture(window, m_dir.file("shot.png"));
            if (shot.isNull()) return false;
            const QRect in = area.isEmpty() ? shot.rect() : area;
            picture = pageview::fitted(media.size(), in.size()).translated(in.topLeft());
            seen = pageview::quartersOf(shot, picture);
            nearest = media.nearest(seen, &howNear);
            return nearest == index && howNear <= CodedMedia::kTolerance;
        }, 20000);
        if (matched) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "frame " << index << " is " << pageview::describe(media.frame(index)) << "; the picture at "
               << picture.x() << "," << picture.y() << " " << picture.width() << "x" << picture.height() << " shows "
               << pageview::describe(seen) << ", nearest frame " << nearest << " (" << howNear << " off)";
    }
    // The output window shows the clip's frame at the engine's frame index.
    template <class Media>
    ::testing::AssertionResult outputShowsEngineFrame(const Media& clip) {
        return shows(uintptr_t(m_page->output()->carrier()->winId()), QRect(), clip, engineFrame());
    }
    QVariant model(const QString& expression) const { return m_page->js(QString(playerview::kModel) + "." + expression); }
    // The window system's menu open over the page, if any.
    static QMenu* popupMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_dir;
    std::unique_ptr<PlayerPage> m_page;
};

TEST_F(PlayerPageRealView, AClipPlaysStepsAndItsOutputLiesOverTheVideoArea) {
    // At a camera's rate: 120 frames, each with a code of its own.
    const CodedMedia clip = CodedMedia::clip(m_dir.file("KAVX0001.MP4"), 640, 360, "30000/1001", 4.0);
    ASSERT_EQ(120, clip.frameCount());
    const QJsonObject medium = videoRecord("z-clip", clip.path(), 640, 360, 4.0);
    ASSERT_TRUE(m_page->show(playerview::showRequest(medium, {medium}))) << m_page->log().toStdString();
    EXPECT_TRUE(hosttest::pluginShown("KavexPlayerPlugin")) << "the page reported uiReady";
    ASSERT_NE(nullptr, m_page->output());

    // Playing: the model reports a growing play head.
    m_page->record({"modelSetPlayhead"});
    ASSERT_TRUE(m_page->click(".KavexUIPlayerPlayButton button"));
    EXPECT_TRUE(hosttest::processUntil([&] { return m_page->playheadRises() >= 3; }, 60000))
        << playerview::text(m_page->seen("modelSetPlayhead")).toStdString();
    ASSERT_TRUE(m_page->click(".KavexUIPlayerPlayButton button"));
    EXPECT_TRUE(outputShowsEngineFrame(clip)) << "paused after playing";

    // A frame step moves the engine's frame index by one, wherever playing left it, and the output
    // shows that frame.
    for (const char* button : {".KavexUIPlayerFrameForward button", ".KavexUIPlayerFrameBack button"}) {
        SCOPED_TRACE(button);
        const int before = engineFrame();
        ASSERT_TRUE(m_page->click(button));
        const int after = before + (std::string(button).find("Forward") != std::string::npos ? 1 : -1);
        EXPECT_EQ(after, engineFrameOnceAt(after))
            << "the model's index was " << m_page->js(QString(playerview::kModel) + ".frameIndex").toInt();
        EXPECT_TRUE(outputShowsEngineFrame(clip));
    }

    // The output lies over the video area, below the host's menu bar.
    ASSERT_TRUE(m_page->host()->menuWidget() && m_page->host()->menuWidget()->isVisible()) << "the page made its menus";
    XWindow area, placed;
    EXPECT_TRUE(hosttest::processUntil([&] {
        area = m_page->outputArea();
        placed = m_page->carrier();
        return area.width > 0 && placed == area;
    }, 20000)) << "video area " << area << ", output " << placed;

    // The more menu opens over the picture, which stays; Escape closes it, and its items act.
    ASSERT_TRUE(m_page->click(".KavexUIPlayerMoreMenuButton button"));
    ASSERT_TRUE(hosttest::processUntil([&] { return popupMenu() && popupMenu()->isVisible(); }, 10000));
    ASSERT_EQ(5, popupMenu()->actions().size());
    EXPECT_EQ("Info", popupMenu()->actions().front()->text().toStdString());
    EXPECT_TRUE(m_page->carrierIs("IsViewable"));
    EXPECT_TRUE(outputShowsEngineFrame(clip)) << "the picture under the open menu";
    {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(popupMenu(), &escape);
    }
    EXPECT_TRUE(hosttest::processUntil([&] { return !popupMenu(); }, 10000)) << "Escape closes the menu";
    EXPECT_TRUE(hosttest::processUntil([&] {
        return !m_page->js("KavexApp.molecules[document.querySelector('.KavexUIPlayerMoreMenu').id].open").toBool();
    })) << "the page knows it closed";
    ASSERT_TRUE(m_page->click(".KavexUIPlayerMoreMenuButton button"));
    ASSERT_TRUE(hosttest::processUntil([&] { return popupMenu() && popupMenu()->isVisible(); }, 10000));
    {
        QMenu* menu = popupMenu();
        menu->setActiveAction(menu->actions().front());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &enter);
    }
    EXPECT_TRUE(hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#kavex-media-info-modal"; }))
        << "Info opens the media library's info dialog";
    ASSERT_TRUE(m_page->click("#kavex-media-info .media-info--close"));

    // A dialog covers the video area: the output goes while it is open.
    ASSERT_TRUE(m_page->click(".KavexUIPlayerExtractFrameButton button"));
    ASSERT_TRUE(hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#frame-save-modal"; }));
    EXPECT_TRUE(m_page->carrierIs("IsUnMapped"));
    ASSERT_TRUE(m_page->click("#frame-save .frame-save--cancel"));
    EXPECT_TRUE(m_page->carrierIs("IsViewable")) << m_page->js("(function () { var m = KavexApp.molecules['KavexOpenGLContainer']; return JSON.stringify({s: m.state, v: m.visible, hash: location.hash}); })()").toString().toStdString();
}

// A camera's recording in two chapter files, 2 s and 1 s: 90 frames to play, step and end as one.
TEST_F(PlayerPageRealView, AChapteredRecordingPlaysStepsAcrossItsBorderAndEndsAsOne) {
    const CodedRecording recording(m_dir.path(), 640, 360, "30000/1001", {2.0, 1.0});
    ASSERT_TRUE(recording.made());
    const int border = recording.chapter(0).frameCount(), frames = recording.frameCount();
    ASSERT_EQ(90, frames);
    // The library's record names the first chapter and adds up the chapters' whole seconds.
    const QJsonObject medium = videoRecord("z-recording", recording.path(), 640, 360, 3.0);
    ASSERT_TRUE(m_page->show(playerview::showRequest(medium, {medium}))) << m_page->log().toStdString();
    EXPECT_TRUE(hosttest::processUntil([&] {
        return m_page->js("KavexEditPlayer.GetTotalNumberOfPlayablePlayListFrames()").toInt() == frames;
    })) << m_page->js("KavexEditPlayer.GetTotalNumberOfPlayablePlayListFrames()").toInt();
    EXPECT_EQ("0:03", m_page->js("document.querySelector('.KavexUIPlayerDuration').textContent").toString().toStdString());

    // Across the border and back: the first chapter's last frame, the second's first.
    m_page->js(QString("KavexEditPlayer.SetFrameIndexPlayheadLocation(%1); KavexEditPlayer.RefreshVideo()").arg(border - 1));
    ASSERT_EQ(border - 1, engineFrameOnceAt(border - 1));
    ASSERT_TRUE(outputShowsEngineFrame(recording));
    const std::pair<const char*, int> steps[] = {{".KavexUIPlayerFrameForward button", border},
                                                 {".KavexUIPlayerFrameBack button", border - 1},
                                                 {".KavexUIPlayerFrameForward button", border}};
    for (const auto& [button, expected] : steps) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(m_page->click(button));
        EXPECT_EQ(expected, engineFrameOnceAt(expected));
        EXPECT_TRUE(outputShowsEngineFrame(recording));
    }

    // Played from the second chapter on to the recording's end, where it stops on the last frame and says
    // 0:03 / 0:03; played again, it starts from the start.
    m_page->record({"modelSetPlayhead", "modelStopVideo"});
    ASSERT_TRUE(m_page->click(".KavexUIPlayerPlayButton button"));
    // (The engine's playback wants the plain event loop a wait of processUntil runs.)
    ASSERT_TRUE(hosttest::processUntil([&] { return !m_page->seen("modelStopVideo").isEmpty(); }, 60000))
        << playerview::text(m_page->seen("modelSetPlayhead")).toStdString() << "\n" << m_page->log().toStdString();
    double furthest = 0;
    for (const QJsonValue& v : m_page->seen("modelSetPlayhead")) furthest = std::max(furthest, v.toObject().value("position").toDouble());
    EXPECT_GT(furthest, double(frames - 5) / frames) << playerview::text(m_page->seen("modelSetPlayhead")).toStdString();
    EXPECT_TRUE(shows(uintptr_t(m_page->output()->carrier()->winId()), QRect(), recording, frames - 1));
    EXPECT_EQ("0:03", m_page->js("document.querySelector('.KavexUIPlayerTimecode').textContent").toString().trimmed().toStdString());
    m_page->clearSeen();
    ASSERT_TRUE(m_page->click(".KavexUIPlayerPlayButton button"));
    EXPECT_TRUE(hosttest::processUntil([&] {
        const QJsonArray seen = m_page->seen("modelSetPlayhead");
        return std::any_of(seen.begin(), seen.end(), [](const QJsonValue& v) {
            return v.toObject().value("position").toDouble() < 0.5;
        });
    }, 60000)) << playerview::text(m_page->seen("modelSetPlayhead")).toStdString();
    ASSERT_TRUE(m_page->click(".KavexUIPlayerPlayButton button"));
}

// A camera writes the turn of a portrait photo into its file (Exif orientation 6): the viewer shows it
// upright, as a 3:4 picture, not stored way round nor stretched over the stage.
TEST_F(PlayerPageRealView, APortraitPhotoShowsUprightAtItsOwnAspectRatio) {
    if (!kztest::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is missing";
    const CodedMedia photo = CodedMedia::photo(m_dir.file("KAVX0005.JPG"), 400, 300);
    ASSERT_TRUE(photo.made());
    ASSERT_EQ(0, kztest::runCommand({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", photo.path()}).exitCode);
    const QJsonObject still = photoRecord("z-portrait", photo.path(), 400, 300);
    ASSERT_TRUE(m_page->show(playerview::showRequest(still, {still}))) << m_page->log().toStdString();
    EXPECT_EQ("ninety_degrees", model("source.rotation").toString().toStdString()) << "as the file says";
    const QRect stage = m_page->inWindow("#photo-viewer .photo-viewer--stage");
    ASSERT_FALSE(stage.isEmpty());
    const QRect picture = pageview::fitted(QSize(300, 400), stage.size()).translated(stage.topLeft());
    // Turned a quarter clockwise, the stored bottom-left quarter is on top at the left, and so on round.
    const Quarters stored = photo.frame(0);
    const Quarters upright{stored[2], stored[0], stored[3], stored[1]};
    Quarters seen{};
    EXPECT_TRUE(hosttest::processUntil([&] {
        const QImage shot = pageview::windowPicture(m_page->host()->winId(), m_dir.file("portrait.png"));
        if (shot.isNull()) return false;
        seen = pageview::quartersOf(shot, picture);
        return pageview::distance(seen, upright) <= CodedMedia::kTolerance;
    }, 20000)) << "upright " << pageview::describe(upright) << ", seen " << pageview::describe(seen) << " in "
               << picture.x() << "," << picture.y() << " " << picture.width() << "x" << picture.height();
}

TEST_F(PlayerPageRealView, APhotoShowsInThePhotoViewerWithTheOutputHidden) {
    const std::string clip = m_dir.file("KAVX0002.MP4");
    ASSERT_TRUE(kztest::makeTestMp4(clip, 1.0, 320, 240, 30, false));
    // Photos of the library lie anywhere; a picture beside one is no medium.
    const CodedMedia photo = CodedMedia::photo(m_dir.file("KAVX0003.JPG"), 400, 300);
    ASSERT_TRUE(photo.made());
    const std::string beside = m_dir.file("other.jpg");
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=400x300",
                                     "-frames:v", "1", beside})
                     .exitCode);
    const QJsonObject video = videoRecord("z-video", clip, 320, 240, 1.0);
    const QJsonObject still = photoRecord("z-photo", photo.path(), 400, 300);
    ASSERT_TRUE(m_page->show(playerview::showRequest(video, {video, still}))) << m_page->log().toStdString();
    ASSERT_TRUE(m_page->carrierIs("IsViewable"));

    ASSERT_TRUE(m_page->show(playerview::showRequest(still, {video, still})));
    EXPECT_TRUE(hosttest::processUntil([&] {
        return m_page->js("(function () { var i = document.querySelector('#photo-viewer .photo-viewer--image');"
                          " return i && i.complete && i.offsetWidth > 0 ? i.naturalWidth : 0; })()")
                   .toInt() == 400;
    }, 20000)) << m_page->log().toStdString();
    EXPECT_TRUE(m_page->carrierIs("IsUnMapped"));
    // On the screen, not only in the page: the host's window shows the photo where its image lies.
    EXPECT_TRUE(shows(m_page->host()->winId(), m_page->inWindow("#photo-viewer .photo-viewer--image"), photo, 0));

    // The file beside it stays out of the page's reach.
    m_page->js(QString("window.kzBeside = 'loading'; (function () { var i = new Image();"
                       " i.onload = function () { kzBeside = 'loaded'; }; i.onerror = function () { kzBeside = 'refused'; };"
                       " i.src = 'file://%1'; })()")
                   .arg(QString::fromStdString(beside)));
    EXPECT_TRUE(hosttest::processUntil([&] { return m_page->js("window.kzBeside").toString() != "loading"; }, 20000));
    EXPECT_EQ("refused", m_page->js("window.kzBeside").toString().toStdString());
}

// While a clip is trimmed, the arrow keys move the edge dragged last by one frame, as the frame-step buttons
// do, and the player stays on its clip (the menu's Left and Right go to the previous and next items).
// Leaving the clip ends its trimming: the next clip opens with every button.
TEST_F(PlayerPageRealView, ArrowKeysWhileTrimmingStepTheEdgeAndLeavingTheClipEndsTrimming) {
    const std::string first = m_dir.file("KAVX0001.MP4"), second = m_dir.file("KAVX0002.MP4");
    ASSERT_TRUE(kztest::makeTestMp4(first, 4.0, 320, 240, 30, false));
    ASSERT_TRUE(kztest::makeTestMp4(second, 4.0, 320, 240, 30, false));
    const QJsonObject a = videoRecord("z-first", first, 320, 240, 4.0), b = videoRecord("z-second", second, 320, 240, 4.0);
    ASSERT_TRUE(m_page->show(playerview::showRequest(a, {a, b}))) << m_page->log().toStdString();
    ASSERT_TRUE(m_page->click(".KavexUIPlayerClipButton button"));
    ASSERT_TRUE(model("trimMode").toBool());

    // The clip's end dragged a quarter of the strip to the left.
    QPoint from, to;
    ASSERT_TRUE(m_page->centreOf(".clip-timeline--right", &from));
    ASSERT_TRUE(m_page->pointIn(".clip-timeline--strip", 0.75, 0.5, &to));
    QWidget* view = m_page->plugin()->getWidget();
    auto mouse = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    ASSERT_TRUE(m_page->settle());
    const double dragged = model("edit.duration").toDouble();
    ASSERT_GT(dragged, 1.0);
    ASSERT_LT(dragged, 3.9);

    // The keys as the window system gives them to the focused page, through the host's menu shortcuts.
    m_page->host()->activateWindow();
    QApplication::setActiveWindow(m_page->host());
    view->setFocus();
    const double frame = 1.0 / 30;
    const std::pair<Qt::Key, double> keys[] = {{Qt::Key_Left, dragged - frame}, {Qt::Key_Left, dragged - 2 * frame},
                                               {Qt::Key_Right, dragged - frame}};
    for (const auto& [key, expected] : keys) {
        SCOPED_TRACE(key == Qt::Key_Left ? "Left" : "Right");
        QTest::keyClick(view, key);
        ASSERT_TRUE(m_page->settle());
        EXPECT_EQ("z-first", model("source.zemi").toString().toStdString());
        EXPECT_TRUE(model("trimMode").toBool());
        EXPECT_NEAR(expected, model("edit.duration").toDouble(), 1e-6);
    }

    // Away to the media library while trimming, then the other clip: it opens with all its buttons.
    ASSERT_EQ(0, m_page->host()->showPluginWidget("KavexCatalogPlugin", "{}", false));
    ASSERT_TRUE(m_page->show(playerview::showRequest(b, {a, b}))) << m_page->log().toStdString();
    EXPECT_FALSE(model("trimMode").toBool());
    for (const char* button : {".KavexUIPlayerClipButton", ".KavexUIPlayerShare", ".KavexUIPlayerInfo",
                               ".KavexUIPlayerDelete", ".KavexUIPlayerPrevious"}) {
        SCOPED_TRACE(button);
        EXPECT_TRUE(m_page->js(QString("document.querySelector('%1').offsetWidth > 0").arg(button)).toBool());
    }
}

}  // namespace
