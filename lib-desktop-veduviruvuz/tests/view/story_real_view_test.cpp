// The storyteller page in its plug-in's real view, inside the host's window on
// an X server of the test's own (Xvfb, Mesa's llvmpipe), with the real engine
// bridges, the media service holding three clips and a photo and the music
// service with a song: the source bin shows their thumbnails, clicks mark
// moments that fill the storyboard, a preview plays, and the engine's native
// output lies over the page's player frame (xwininfo) showing the story's
// picture (import) and gives way to a dialog.
#include <QUrl>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "story_page_fixture.h"
#include "testsupport/xvfb/x_window.h"
#include "testsupport/xvfb/xvfb_application.h"
#include "window_picture.h"

namespace storyrealview {

using kztest::XWindow;
using storyview::StoryPage;

class StoryRealView : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!kztest::xvfbApplication(&why)) GTEST_SKIP() << why;
        for (const char* tool : {"ffmpeg", "ffprobe", "xwininfo", "import"})
            if (!kztest::haveProgram(tool)) {
                kztest::reportMissingTool(tool);
                GTEST_SKIP() << tool << " is missing";
            }
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no python3 or openssl";
        // No sound card here: OpenAL plays into its null device.
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_TRUE(m_run.start());
        m_page = std::make_unique<StoryPage>(m_run.port(), m_run.offloadFolder());
        ASSERT_NE(nullptr, m_page->plugin()) << m_page->log().toStdString();
        ASSERT_TRUE(m_page->settingsReady());
    }
    void TearDown() override { m_page.reset(); }

    int playableMoments() const { return m_page->model("storyboard.result.playable_moments.length").toInt(); }

    storyview::StoryRun m_run;
    std::unique_ptr<StoryPage> m_page;
};

TEST_F(StoryRealView, SourcesShowTheirThumbnailsClicksFillTheStoryboardAndTheOutputFollowsItsFrame) {
    std::vector<QJsonObject> media;
    for (int i = 0; i < 3; ++i)
        media.push_back(m_run.library().addClip(m_run.dir().file("KAVX000" + std::to_string(i + 1) + ".MP4"),
                                                "320x180", 30, 5, 120 * i));
    const std::string photo = m_run.dir().file("KAVX0004.JPG");
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=640x480",
                                     "-frames:v", "1", photo})
                     .exitCode);
    media.push_back(m_run.library().add(photo, "photo"));
    for (const QJsonObject& m : media) ASSERT_FALSE(m.isEmpty());

    ASSERT_TRUE(m_page->openWith(media)) << m_page->describe() << "\n" << m_page->log().toStdString();
    ASSERT_TRUE(m_page->dismissStartDialogs()) << m_page->describe();

    // Four rows, each with its thumbnails shown: files the media service made, JPEG pictures.
    const QString thumbs = "(function () { var rows = document.querySelectorAll('.source-bin--rows > *');"
                           " var out = []; for (var i = 0; i < rows.length; i++) {"
                           " var imgs = rows[i].querySelectorAll('.source-item--thumb'); var ok = imgs.length > 0;"
                           " for (var j = 0; j < imgs.length; j++) ok = ok && imgs[j].complete && imgs[j].naturalWidth > 0;"
                           " out.push(ok ? imgs[0].getAttribute('src') : ''); } return out; })()";
    QStringList shown;
    EXPECT_TRUE(pageview::waitFor([&] {
        shown = m_page->js(thumbs).toStringList();
        return shown.size() == 4 && !shown.contains("");
    }, 60000)) << shown.join(" ").toStdString() << "\n" << m_page->log().toStdString();
    for (const QString& src : shown) {
        SCOPED_TRACE(src.toStdString());
        const std::string file = QUrl(src).toLocalFile().toStdString();
        EXPECT_EQ("mjpeg\n", kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                                 "default=noprint_wrappers=1:nokey=1", file})
                                 .output);
    }

    // A click on each clip marks a moment; the song holds three.
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        QPoint at;
        ASSERT_TRUE(m_page->centreOf(QString(".source-bin--rows > :nth-child(%1) .source-item--thumbs").arg(row), &at));
        ASSERT_TRUE(m_page->clickAt(at));
        EXPECT_TRUE(hosttest::processUntil([&] { return playableMoments() == row; }, 20000));
    }
    EXPECT_EQ(3, m_page->js("document.querySelectorAll('.storyboard--moments > span:not(.is-overflow)').length").toInt());
    EXPECT_TRUE(m_page->js("document.querySelector('.storyboard--empty').style.display === 'none'").toBool());

    // The preview plays: the play head moves on.
    m_page->record({"modelSetPlayhead"});
    ASSERT_TRUE(m_page->click(".KavexUIStoryPreviewButton"));
    EXPECT_TRUE(pageview::waitFor([&] { return m_page->playheadRises() >= 3; }, 60000))
        << pageview::text(m_page->seen("modelSetPlayhead")).toStdString();
    ASSERT_TRUE(m_page->click(".KavexUIStoryPreviewButton"));

    // The output lies over the player frame, below the host's menu bar.
    ASSERT_NE(nullptr, m_page->output());
    XWindow area, placed;
    EXPECT_TRUE(hosttest::processUntil([&] {
        area = m_page->outputArea();
        placed = m_page->carrier();
        return area.width > 0 && placed == area;
    }, 20000)) << "player frame " << area << ", output " << placed;
    // It shows the story's picture (the clips' bright test pattern), not the page's dark grey behind it.
    double bright = 0;
    EXPECT_TRUE(hosttest::processUntil([&] {
        const QImage shot = pageview::windowPicture(m_page->output()->nativeHandle(), m_run.dir().file("output.png"));
        return (bright = shot.isNull() ? 0 : pageview::brightShare(shot, shot.rect())) > 0.4;
    }, 20000)) << "bright share " << bright;

    // A fourth click finds the storyboard full: the limit dialog covers the output while it is open.
    ASSERT_TRUE(m_page->click(".source-bin--rows > :nth-child(2) .source-item--thumbs"));
    ASSERT_TRUE(hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#story-moment-limit-modal"; }));
    EXPECT_EQ(3, playableMoments());
    EXPECT_TRUE(m_page->carrierIs("IsUnMapped"));
    ASSERT_TRUE(m_page->click("#story-moment-limit .modal--ok"));
    EXPECT_TRUE(m_page->carrierIs("IsViewable"));
}

}  // namespace storyrealview
