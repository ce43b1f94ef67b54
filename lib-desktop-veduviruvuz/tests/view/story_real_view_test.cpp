// The storyteller page in its plug-in's real view, inside the host's window on
// an X server of the test's own (Xvfb, Mesa's llvmpipe), with the real engine
// bridges, the media service holding three clips and a photo and the music
// service with a song: the source bin shows their thumbnails, clicks mark
// moments that fill the storyboard, a preview plays, and the engine's native
// output lies over the page's player frame (xwininfo) showing the story's
// picture (import) and gives way to a dialog; a recording in chapter files is
// one source whose second chapter gives a moment, shown whole in the preview,
// and the storyboard lays its moments and the outro on one scale; moments of
// other sizes than the story's are previewed fitted into its frame, as the
// saved file shows them.
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "story_page_fixture.h"
#include "testsupport/xvfb/x_window.h"
#include "testsupport/xvfb/xvfb_application.h"
#include "window_picture.h"

namespace storyrealview {

using kztest::XWindow;
using pageview::CodedMedia;
using pageview::CodedRecording;
using pageview::Quarters;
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
        const QImage shot = pageview::windowPicture(uintptr_t(m_page->output()->carrier()->winId()), m_run.dir().file("output.png"));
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

// A camera's recording in two chapter files, 2 s and 1.5 s, as the library holds it: a click late in its
// row picks a frame of the second chapter, and the story shows that frame on its mark, the 16:9 picture
// whole inside the player frame; the moment and the outro share the storyboard without a gap.
TEST_F(StoryRealView, AChapteredRecordingGivesAMomentFromItsSecondChapterShownWhole) {
    const CodedRecording recording(m_run.dir().path(), 640, 360, "30000/1001", {2.0, 1.5});
    ASSERT_TRUE(recording.made());
    ASSERT_EQ(105, recording.frameCount());
    const QJsonObject first = m_run.library().add(recording.path(), "video");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(m_run.library().addChapter(recording.chapter(1).path(), first.value("zemi").toString()));
    ASSERT_TRUE(pageview::waitFor([&] {
        return kztest::sqliteNumber(m_run.mediaDatabase(), "SELECT count(*) FROM media WHERE parent_zemi='" +
                                                               first.value("zemi").toString().toStdString() + "'") == 1;
    }, 30000));
    ASSERT_TRUE(m_page->openWith({first})) << m_page->describe() << "\n" << m_page->log().toStdString();
    ASSERT_TRUE(m_page->dismissStartDialogs()) << m_page->describe();
    const QString zemi = first.value("zemi").toString();
    const double seconds = double(recording.frameCount()) * 1001 / 30000;
    EXPECT_NEAR(seconds, m_page->model(QString("story.metadata['%1'].duration").arg(zemi)).toDouble(), 1e-6)
        << "the source lasts its files";

    // Four fifths into the row: 2.8 s of the recording, the second chapter's 0.8 s.
    QPoint at;
    ASSERT_TRUE(m_page->pointIn(".source-bin--rows > :nth-child(1) .source-item--thumbs", 0.8, 0.5, &at));
    ASSERT_TRUE(m_page->clickAt(at));
    ASSERT_TRUE(hosttest::processUntil([&] { return playableMoments() == 1; }, 20000)) << m_page->describe();
    const QJsonObject moment =
        QJsonDocument::fromJson(m_page->model("storyboard.getPlayableMoments().length && JSON.stringify("
                                              "KavexApp.controller.models.storyboard.getPlayableMoments()[0])")
                                    .toString()
                                    .toUtf8())
            .object();
    const double picked = moment.value("position").toDouble() * moment.value("source_duration").toDouble();
    ASSERT_GT(picked, double(recording.chapter(0).frameCount()) * 1001 / 30000) << "a frame of the second chapter";
    const int pickedFrame = int(picked * 30000 / 1001);

    // Scrubbed to its mark, the story shows the picked frame, the whole picture fitted into the frame.
    m_page->publish("userScrubStoryboard",
                    QString("{position: %1}").arg(moment.value("music_seconds").toDouble() / storyview::Song::kSeconds));
    // At each window size the page check uses, and back: the output lies on the player frame, which
    // ends inside the page, and shows the whole picture fitted into it.
    for (const QSize& size : {QSize(1280, 800), QSize(1920, 1080), QSize(1280, 800)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        m_page->host()->resize(size);
        XWindow area, placed;
        EXPECT_TRUE(hosttest::processUntil([&] {
            area = m_page->outputArea();
            placed = m_page->carrier();
            return area.width > 0 && placed == area && m_page->host()->size() == size;
        }, 20000)) << "player frame " << area << ", output " << placed;
        const QRect page = m_page->inWindow("body");
        EXPECT_LE(area.x + area.width, page.x() + page.width()) << "the player frame ends inside the page";
        Quarters seen{};
        int nearest = -1, howNear = 256;
        EXPECT_TRUE(hosttest::processUntil([&] {
            const QImage shot = pageview::windowPicture(uintptr_t(m_page->output()->carrier()->winId()), m_run.dir().file("moment.png"));
            if (shot.isNull() || shot.width() != placed.width) return false;
            seen = pageview::quartersOf(shot, pageview::fitted(recording.size(), shot.size()));
            nearest = recording.nearest(seen, &howNear);
            return std::abs(nearest - pickedFrame) <= 1 && howNear <= CodedMedia::kTolerance;
        }, 20000)) << "picked frame " << pickedFrame << ", seen " << pageview::describe(seen) << ", nearest " << nearest
                   << " (" << howNear << " off)";
    }

    // A second moment, from the first chapter, laid out with the outro on the board: the storyboard's one
    // scale puts the moments from the strip's start to the outro, and the outro at the strip's end.
    ASSERT_TRUE(m_page->pointIn(".source-bin--rows > :nth-child(1) .source-item--thumbs", 0.3, 0.5, &at));
    ASSERT_TRUE(m_page->clickAt(at));
    ASSERT_TRUE(hosttest::processUntil([&] { return playableMoments() == 2; }, 20000)) << m_page->describe();
    ASSERT_TRUE(m_page->settle());
    const QStringList edges = m_page->js("(function () { var s = document.querySelector('.storyboard--strip').getBoundingClientRect();"
                                         " var m = document.querySelectorAll('.storyboard--moments > span:not(.is-overflow)');"
                                         " var a = m[0].getBoundingClientRect(), b = m[m.length - 1].getBoundingClientRect();"
                                         " var o = document.querySelector('.KavexUIStoryboardOutroBumper').getBoundingClientRect();"
                                         " return [s.left, a.left, b.right, o.left, o.right, s.right].map(Math.round).join(' '); })()")
                                  .toString()
                                  .split(' ');
    ASSERT_EQ(6, edges.size());
    EXPECT_NEAR(edges[0].toDouble(), edges[1].toDouble(), 1) << edges.join(' ').toStdString();
    EXPECT_NEAR(edges[2].toDouble(), edges[3].toDouble(), 2) << edges.join(' ').toStdString();
    EXPECT_NEAR(edges[4].toDouble(), edges[5].toDouble(), 2) << edges.join(' ').toStdString();
}


// A story of three moments kept from before, then a two-hour recording in five chapter files (26 and 16
// minutes long at its ends) selected into it: clearing the storyboard empties it and the page goes on, also
// while the preview plays, which stops.
TEST_F(StoryRealView, ClearingAStoryboardAfterLongSourcesJoinedItLeavesThePageWorking) {
    std::vector<QJsonObject> clips;
    for (int i = 0; i < 3; ++i)
        clips.push_back(m_run.library().addClip(m_run.dir().file("KAVX000" + std::to_string(i + 1) + ".MP4"),
                                                "320x180", 30, 4, 120 * i));
    for (const QJsonObject& m : clips) ASSERT_FALSE(m.isEmpty());
    ASSERT_TRUE(m_page->openWith(clips)) << m_page->describe() << "\n" << m_page->log().toStdString();
    ASSERT_TRUE(m_page->dismissStartDialogs()) << m_page->describe();
    for (int row = 1; row <= 3; ++row) {
        ASSERT_TRUE(m_page->click(QString(".source-bin--rows > :nth-child(%1) .source-item--thumbs").arg(row)));
        ASSERT_TRUE(hosttest::processUntil([&] { return playableMoments() == row; }, 20000)) << m_page->describe();
    }

    // A two-hour recording in five chapter files by the camera's naming, one frame a second: one item of
    // the library, its later chapters members of the first.
    // Encoding hours of sound is slow: the full chapters are one file's copies, the last its first 16 minutes.
    const std::string fullChapter = m_run.dir().file("full-chapter.mp4");
    ASSERT_TRUE(pageview::MediaLibrary::makeClip(fullChapter, "320x240", 1, 1559, 60));
    QJsonObject recording;
    for (const std::string& name : {"KAVX0009.MP4", "KX010009.MP4", "KX020009.MP4", "KX030009.MP4", "KX040009.MP4"}) {
        const bool last = name == "KX040009.MP4";
        ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-i", fullChapter, "-t", last ? "960" : "1559",
                                         "-c", "copy", m_run.dir().file(name)})
                         .exitCode)
            << name;
        if (recording.isEmpty()) {
            recording = m_run.library().add(m_run.dir().file(name), "video");
            ASSERT_FALSE(recording.isEmpty()) << name;
        } else {
            ASSERT_TRUE(m_run.library().addChapter(m_run.dir().file(name), recording.value("zemi").toString())) << name;
        }
    }
    ASSERT_TRUE(m_page->openWith({clips[0], clips[1], clips[2], recording}))
        << m_page->describe() << "\n" << m_page->log().toStdString();
    EXPECT_EQ(3, playableMoments()) << "the story's moments stay";
    // "Adding Media" shows for two seconds at least, over the page.
    ASSERT_TRUE(hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#close"; }, 60000))
        << m_page->js("location.hash").toString().toStdString();

    // Cleared as the story stands, then again in the states it passes through: moments from the long
    // sources, and the preview playing.
    const auto clear = [&](const char* state) {
        SCOPED_TRACE(state);
        ASSERT_TRUE(m_page->click(".KavexUIStoryboardClear"));
        ASSERT_TRUE(hosttest::processUntil(
            [&] { return m_page->js("location.hash").toString() == "#story-confirm-clear-modal"; }))
            << m_page->js("location.hash").toString().toStdString();
        ASSERT_TRUE(m_page->click("#story-confirm-clear .modal--ok"));
        EXPECT_TRUE(hosttest::processUntil([&] { return playableMoments() == 0; }, 20000)) << m_page->describe();
        // The page lives on: a few seconds of its timers and the engine's, then it still answers.
        hosttest::processUntil([] { return false; }, 3000);
        EXPECT_EQ(4, m_page->model("story.state.sources().length").toInt()) << m_page->describe();
    };
    clear("the story kept from before");
    const auto momentsFrom = [&](const std::vector<int>& rows) {
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(m_page->click(QString(".source-bin--rows > :nth-child(%1) .source-item--thumbs").arg(rows[i])));
            ASSERT_TRUE(hosttest::processUntil([&] { return playableMoments() == int(i) + 1; }, 20000))
                << m_page->describe();
        }
    };
    momentsFrom({1, 2, 3});
    clear("moments of the long sources");
    momentsFrom({1, 3, 4});
    ASSERT_TRUE(m_page->click(".KavexUIStoryPreviewButton"));
    hosttest::processUntil([] { return false; }, 1500);
    clear("while the preview plays");
    // The clear stopped the preview; the empty storyboard makes no story: 0:00, and no outro after it.
    EXPECT_EQ("false false 0:00 none",
              m_page->js("[document.querySelector('.KavexUIStoryPreviewButton').classList.contains('is-playing'),"
                         " getComputedStyle(document.querySelector('#story-preview-cover')).display !== 'none',"
                         " document.querySelector('.timeline--length').textContent,"
                         " getComputedStyle(document.querySelector('.KavexUIStoryboardOutroBumper')).display].join(' ')")
                  .toString()
                  .toStdString());
    EXPECT_EQ(0, m_page->model("preview.playSpeed").toInt());
}


// A 1080p moment beside two small ones (320 by 180), and the outro: the preview shows the 1080p
// picture whole in the player frame, on the frame picked, as the saved file does; the save dialog's
// format follows the sources (the largest of them), not the outro, and its custom size is that one too.
TEST_F(StoryRealView, ALargeMomentAmongSmallOnesIsPreviewedWholeAndSavedInTheSourcesFormat) {
    const CodedMedia large = CodedMedia::clip(m_run.dir().file("KAVX0031.MP4"), 1920, 1080, "30", 3);
    ASSERT_TRUE(large.made());
    std::vector<QJsonObject> media{m_run.library().add(large.path(), "video")};
    for (int i = 0; i < 2; ++i)
        media.push_back(m_run.library().addClip(m_run.dir().file("KAVX003" + std::to_string(i + 2) + ".MP4"),
                                                "320x180", 30, 4, 90 * (i + 1)));
    for (const QJsonObject& m : media) ASSERT_FALSE(m.isEmpty());
    ASSERT_TRUE(m_page->openWith(media)) << m_page->describe() << "\n" << m_page->log().toStdString();
    ASSERT_TRUE(m_page->dismissStartDialogs()) << m_page->describe();
    // Rows newest first: the two small clips, then the large one; its moment half-way.
    for (int row : {3, 1, 2}) {
        ASSERT_TRUE(m_page->click(QString(".source-bin--rows > :nth-child(%1) .source-item--thumbs").arg(row)));
        ASSERT_TRUE(hosttest::processUntil([&] { return playableMoments() == (row == 3 ? 1 : row == 1 ? 2 : 3); }, 20000))
            << m_page->describe();
    }
    ASSERT_TRUE(m_page->settle());
    const QJsonObject moment =
        QJsonDocument::fromJson(m_page->js("JSON.stringify(KavexApp.controller.models.storyboard.getPlayableMoments()"
                                           ".filter(function (m) { return m.zemi === '" +
                                           media[0].value("zemi").toString() + "'; })[0])")
                                    .toString()
                                    .toUtf8())
            .object();
    ASSERT_FALSE(moment.isEmpty()) << m_page->describe();
    const int picked = int(moment.value("position").toDouble() * moment.value("source_duration").toDouble() * 30);
    const QString scrub = QString("{position: %1}").arg((moment.value("music_seconds").toDouble() + 0.01) /
                                                        storyview::Song::kSeconds);
    XWindow placed;
    Quarters seen{};
    int nearest = -1, howNear = 256, tries = 0;
    EXPECT_TRUE(hosttest::processUntil([&] {
        // Scrubbed to its mark (again now and then: a scrub while the page is busy may come before its lists).
        if (tries++ % 20 == 0) m_page->publish("userScrubStoryboard", scrub);
        placed = m_page->carrier();
        const QImage shot = pageview::windowPicture(uintptr_t(m_page->output()->carrier()->winId()), m_run.dir().file("large.png"));
        if (shot.isNull() || shot.width() != placed.width) return false;
        seen = pageview::quartersOf(shot, pageview::fitted(large.size(), shot.size()));
        nearest = large.nearest(seen, &howNear);
        return std::abs(nearest - picked) <= 1 && howNear <= CodedMedia::kTolerance;
    }, 30000)) << "picked frame " << picked << ", seen " << pageview::describe(seen) << ", nearest " << nearest << " ("
               << howNear << " off)";

    // The save dialog: the sources' format, and the custom size preselected at it.
    m_page->record({"userSelectExport"});
    ASSERT_TRUE(m_page->click(".KavexUIStorySaveButton"));
    ASSERT_TRUE(hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#clip-save-modal"; }, 60000))
        << m_page->js("location.hash").toString().toStdString();
    ASSERT_TRUE(m_page->settle());
    EXPECT_EQ("1080p 30 fps", m_page->js("(function () { var s = document.querySelector('#clip-save .export--format');"
                                         " return s.options[s.selectedIndex].textContent; })()")
                                  .toString()
                                  .toStdString());
    EXPECT_EQ("1920x1080", m_page->js("document.querySelector('#clip-save .export--resolution').value").toString().toStdString());
    const QJsonObject chosen = m_page->waitSeen("userSelectExport").toObject();
    EXPECT_EQ(1080, chosen.value("height").toInt()) << pageview::text(chosen).toStdString();
    EXPECT_EQ(1920, chosen.value("width").toInt());
}

// Moments of three sizes in a 1280 by 720 story: a 720p one, a 640 by 360 one and a 4:3 one (640 by 480).
// Scrubbed to each moment's mark, the preview shows the moment's picture whole, fitted into the story's
// frame, as the saved file shows it on that mark: the same quarters, the picked frame to within two
// source frames (the story's frame grid is 29.97 fps, the sources' 30).
TEST_F(StoryRealView, MomentsOfOtherSizesArePreviewedFittedAsTheSavedFileShowsThem) {
    ASSERT_TRUE(m_run.startJobs());
    std::vector<CodedMedia> sources;
    sources.push_back(CodedMedia::clip(m_run.dir().file("KAVX0041.MP4"), 1280, 720, "30", 3));
    sources.push_back(CodedMedia::clip(m_run.dir().file("KAVX0042.MP4"), 640, 360, "30", 3));
    sources.push_back(CodedMedia::clip(m_run.dir().file("KAVX0043.MP4"), 640, 480, "30", 3));
    std::vector<QJsonObject> media;
    for (const CodedMedia& c : sources) {
        ASSERT_TRUE(c.made()) << c.path();
        media.push_back(m_run.library().add(c.path(), "video"));
        ASSERT_FALSE(media.back().isEmpty()) << c.path();
    }
    ASSERT_TRUE(m_page->openWith(media)) << m_page->describe() << "\n" << m_page->log().toStdString();
    ASSERT_TRUE(m_page->dismissStartDialogs()) << m_page->describe();
    for (int row = 1; row <= 3; ++row) {
        ASSERT_TRUE(m_page->click(QString(".source-bin--rows > :nth-child(%1) .source-item--thumbs").arg(row)));
        ASSERT_TRUE(hosttest::processUntil([&] { return playableMoments() == row; }, 20000)) << m_page->describe();
    }
    ASSERT_TRUE(m_page->settle());

    // Each moment: its source, the frame picked and the mark it plays on.
    struct Shown {
        const CodedMedia* source;
        int picked;
        double mark;
        Quarters preview;
    };
    std::vector<Shown> moments;
    const QJsonArray playable = QJsonDocument::fromJson(
        m_page->js("JSON.stringify(KavexApp.controller.models.storyboard.getPlayableMoments())").toString().toUtf8())
                                    .array();
    ASSERT_EQ(3, playable.size());
    for (const QJsonValue& v : playable) {
        const QJsonObject m = v.toObject();
        const CodedMedia* source = nullptr;
        for (size_t i = 0; i < media.size(); ++i)
            if (media[i].value("zemi") == m.value("zemi")) source = &sources[i];
        ASSERT_NE(nullptr, source);
        moments.push_back({source, int(m.value("position").toDouble() * m.value("source_duration").toDouble() * 30),
                           m.value("music_seconds").toDouble(), {}});
    }
    // Where a source's picture lies in a picture of the story's 16:9 frame.
    const QSize story(1280, 720);
    const auto inFrame = [&](const CodedMedia& source, const QSize& shown) {
        const QRect frame = pageview::fitted(story, shown);
        return pageview::fitted(source.size(), frame.size()).translated(frame.topLeft());
    };

    for (Shown& m : moments) {
        SCOPED_TRACE(m.source->path());
        const QString scrub = QString("{position: %1}").arg((m.mark + 0.01) / storyview::Song::kSeconds);
        int nearest = -1, howNear = 256, tries = 0;
        EXPECT_TRUE(hosttest::processUntil([&] {
            if (tries++ % 20 == 0) m_page->publish("userScrubStoryboard", scrub);
            const XWindow placed = m_page->carrier();
            const QImage shot = pageview::windowPicture(uintptr_t(m_page->output()->carrier()->winId()), m_run.dir().file("shown.png"));
            if (shot.isNull() || shot.width() != placed.width) return false;
            m.preview = pageview::quartersOf(shot, inFrame(*m.source, shot.size()));
            nearest = m.source->nearest(m.preview, &howNear);
            return std::abs(nearest - m.picked) <= 2 && howNear <= CodedMedia::kTolerance;
        }, 30000)) << "picked frame " << m.picked << ", seen " << pageview::describe(m.preview) << ", nearest "
                   << nearest << " (" << howNear << " off)";
    }

    // Saved in the story's format, each mark shows what the preview showed.
    m_page->record({"modelCompletedClipSave", "modelClipFailed"});
    ASSERT_TRUE(m_page->click(".KavexUIStorySaveButton"));
    ASSERT_TRUE(hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#clip-save-modal"; }, 60000))
        << m_page->js("location.hash").toString().toStdString();
    ASSERT_TRUE(m_page->settle());
    m_page->js("document.querySelector('#clip-save .clip-save--title').value = 'sizes'");
    ASSERT_TRUE(m_page->click("#clip-save .clip-save--save"));
    const QJsonObject saved = m_page->waitSeen("modelCompletedClipSave", 1, 120000).toObject();
    ASSERT_FALSE(saved.isEmpty()) << pageview::text(m_page->seen("modelClipFailed")).toStdString() << "\n"
                                  << m_run.serviceLog("KavexExportWorker") << m_page->log().toStdString();
    const std::string out = saved.value("media").toObject().value("file_path").toString().toStdString();
    EXPECT_EQ("1280,720\n", kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "stream=width,height", "-of", "csv=p=0", out})
                                .output);
    // The saved file's picture at each mark: the picked frame, the fixed quarters those of the preview.
    for (const Shown& m : moments) {
        SCOPED_TRACE(m.source->path());
        const std::string png = m_run.dir().file("saved.png");
        ASSERT_TRUE(pageview::grabFrame(out, m.mark, png));
        const QImage frame(QString::fromStdString(png));
        ASSERT_EQ(story, frame.size());
        const Quarters seen = pageview::quartersOf(frame, inFrame(*m.source, frame.size()));
        int howNear = 256;
        EXPECT_LE(std::abs(m.source->nearest(seen, &howNear) - m.picked), 2) << pageview::describe(seen);
        EXPECT_LE(howNear, CodedMedia::kTolerance) << pageview::describe(seen);
        Quarters fixedSeen = seen, fixedPreview = m.preview;
        fixedSeen[0] = fixedPreview[0] = QColor(0, 0, 0);
        EXPECT_LE(pageview::distance(fixedSeen, fixedPreview), CodedMedia::kTolerance)
            << "saved " << pageview::describe(seen) << ", previewed " << pageview::describe(m.preview);
    }
}

}  // namespace storyrealview
