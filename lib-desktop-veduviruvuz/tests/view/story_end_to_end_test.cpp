// The storyteller end to end, in the host's window offscreen: three clips of
// the media service marked on the cloud song's marks, the shipped outro after
// them, saved through the player pages' save dialog, clip-and-share, the host's
// job dispatcher and launcher and the real export worker, then filed by the
// media service (sqlite3) and shown in the media library's exports. The file
// is read by ffprobe, and its pictures at the marks are compared with the
// sources' (ffmpeg).
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "story_page_fixture.h"
#include "window_picture.h"

namespace storyendtoend {

using storyview::StoryPage;

constexpr int kExportMs = 90000;  // a story encoded on a loaded two-core machine

std::string probe(const std::string& file, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-of", "default=noprint_wrappers=1:nokey=1", file});
    return kztest::runCommand(argv).output;
}

class StoryEndToEnd : public ::testing::Test {
protected:
    explicit StoryEndToEnd(storyview::SongPackage song = storyview::Song::package()) : m_run(std::move(song)) {}
    void SetUp() override {
        hosttest::qtApp();
        for (const char* tool : {"ffmpeg", "ffprobe", "sqlite3"})
            if (!kztest::haveProgram(tool)) {
                kztest::reportMissingTool(tool);
                GTEST_SKIP() << tool << " is missing";
            }
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no python3 or openssl";
        setenv("ALSOFT_DRIVERS", "null", 1);
        ASSERT_TRUE(m_run.start());
        ASSERT_TRUE(m_run.startJobs());
        m_page = std::make_unique<StoryPage>(m_run.port(), m_run.offloadFolder());
        ASSERT_NE(nullptr, m_page->plugin()) << m_page->log().toStdString();
        ASSERT_TRUE(m_page->settingsReady());
        // Signed in: the host shows other plug-ins than the sign-in page.
        m_page->host()->identityAnswered(true);
    }
    void TearDown() override { m_page.reset(); }

    // The storyboard's playable moments as its model tells them (point in, duration, mark, position...).
    QJsonArray playableMoments() const {
        return QJsonDocument::fromJson(m_page->model("storyboard.getPlayableMoments().length && JSON.stringify("
                                                     "KavexApp.controller.models.storyboard.getPlayableMoments())")
                                           .toString()
                                           .toUtf8())
            .array();
    }

    storyview::StoryRun m_run;
    std::unique_ptr<StoryPage> m_page;
};

TEST_F(StoryEndToEnd, AThreeMomentStoryWithItsOutroIsSavedFiledAndShownAmongTheExports) {
    std::vector<QJsonObject> clips;
    for (int i = 0; i < 3; ++i)
        clips.push_back(m_run.library().addClip(m_run.dir().file("KAVX001" + std::to_string(i) + ".MP4"), "320x180",
                                                30, 6, 120 * i));
    for (const QJsonObject& c : clips) ASSERT_FALSE(c.isEmpty());
    ASSERT_TRUE(m_page->openWith(clips)) << m_page->describe() << "\n" << m_page->log().toStdString();
    ASSERT_TRUE(m_page->dismissStartDialogs()) << m_page->describe();
    m_page->record({"modelCompletedClipSave", "modelClipFailed"});

    // An 8-second story: the song's one cut. The shipped outro follows it.
    ASSERT_TRUE(m_page->click(".KavexUIStoryDurationButton .duration--current"));
    ASSERT_TRUE(m_page->click(".duration--choice[data-seconds=\"8\"]"));
    EXPECT_EQ(8, m_page->model("music.track.duration_seconds").toInt());
    ASSERT_TRUE(hosttest::processUntil([&] {
        return m_page->model("story.state.get('selected_outro_filepath')").toString().toStdString() == m_run.outroFile();
    })) << m_page->describe();

    // Each clip clicked past its middle, the first clip's row last in the source bin.
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        QPoint at;
        ASSERT_TRUE(m_page->settle());
        ASSERT_TRUE(m_page->pointIn(QString(".source-bin--rows > :nth-child(%1) .source-item--thumbs").arg(row),
                                    0.5 + 0.05 * row, 0.5, &at));
        ASSERT_TRUE(m_page->clickAt(at));
        ASSERT_TRUE(hosttest::processUntil([&] {
            return m_page->model("storyboard.result.playable_moments.length").toInt() == row;
        }, 20000)) << m_page->describe();
    }
    // The outro follows the moments on the storyboard.
    EXPECT_TRUE(m_page->js("getComputedStyle(document.querySelector('.KavexUIStoryboardOutroBumper')).display !== 'none'")
                    .toBool());
    // Where each moment plays its picked frame: on its mark, at that source time.
    struct Mark {
        std::string source;
        double storySeconds, sourceSeconds;
    };
    std::vector<Mark> marks;
    const QJsonArray playable = playableMoments();
    ASSERT_EQ(3, playable.size());
    for (const QJsonValue& v : playable) {
        const QJsonObject m = v.toObject();
        std::string source;
        for (const QJsonObject& c : clips)
            if (c.value("zemi") == m.value("zemi")) source = c.value("file_path").toString().toStdString();
        const double picked = m.value("position").toDouble() * m.value("source_duration").toDouble();
        marks.push_back({source, m.value("music_seconds").toDouble(), picked});
        EXPECT_NEAR(picked, m.value("point_in").toDouble() + m.value("music_seconds").toDouble() -
                                m.value("in_time").toDouble(), 1e-6)
            << "the picked frame plays on the mark";
    }

    // Saved under the title typed into the save dialog, in the source format it offers.
    const std::string editorLength =
        m_page->js("document.querySelector('.KavexUIStoryTimeline .timeline--length').textContent").toString().toStdString();
    ASSERT_TRUE(m_page->click(".KavexUIStorySaveButton"));
    ASSERT_TRUE(pageview::waitFor([&] { return m_page->js("location.hash").toString() == "#clip-save-modal"; }, 60000))
        << m_page->log().toStdString();
    const std::string dialogLength = m_page->js("document.querySelector('#clip-save .clip-save--length').textContent")
                                         .toString()
                                         .toStdString();
    m_page->js("document.querySelector('#clip-save .clip-save--title').value = 'harbour story'");
    ASSERT_TRUE(m_page->click("#clip-save .clip-save--save"));
    const QJsonObject saved = m_page->waitSeen("modelCompletedClipSave", 1, kExportMs).toObject();
    ASSERT_FALSE(saved.isEmpty()) << pageview::text(m_page->seen("modelClipFailed")).toStdString() << "\n"
                                  << m_run.serviceLog("KavexExportWorker") << m_run.serviceLog("KavexMediaService")
                                  << m_page->log().toStdString();
    const std::string out = saved.value("media").toObject().value("file_path").toString().toStdString();
    EXPECT_EQ(m_run.offloadFolder() + "/edits/harbour story.mp4", out);

    // The song's length and the outro's, to a frame; H.264 pictures and AAC sound.
    EXPECT_EQ("h264\naac\n", probe(out, {"-show_entries", "stream=codec_name"}));
    const std::string rate = probe(out, {"-select_streams", "v:0", "-show_entries", "stream=r_frame_rate"});
    const double fps = [&] {
        const size_t slash = rate.find('/');
        return slash == std::string::npos ? 0.0 : std::atof(rate.c_str()) / std::atof(rate.c_str() + slash + 1);
    }();
    ASSERT_GT(fps, 0) << rate;
    const double outro = std::atof(probe(m_run.outroFile(), {"-show_entries", "format=duration"}).c_str());
    const double length = std::atof(probe(out, {"-show_entries", "format=duration"}).c_str());
    EXPECT_NEAR(storyview::Song::kSeconds + outro, length, 1.0 / fps + 1e-3);
    // One length everywhere, the file's to the nearest second: the editor and the save dialog said it before
    // it was made.
    const int whole = int(std::lround(length));
    EXPECT_EQ(std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60), editorLength)
        << length << " s";
    EXPECT_EQ((whole / 60 < 10 ? "0" : "") + std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") +
                  std::to_string(whole % 60),
              dialogLength)
        << length << " s";

    // At each mark the story shows the frame the user picked. The story runs on its own frame grid
    // (29.97 fps against the sources' 30), each moment starts on the frame its time falls in and shows
    // the nearest source frame: the picture at the mark is the picked one to within two source frames.
    auto number = [&](const char* entry) {
        return std::to_string(std::atoi(probe(out, {"-select_streams", "v:0", "-show_entries", entry}).c_str()));
    };
    const std::string scale = number("stream=width") + ":" + number("stream=height");
    constexpr double kSourceFrame = 1.0 / 30;
    for (size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string story = m_run.dir().file("story" + std::to_string(i) + ".png"),
                          picked = m_run.dir().file("picked" + std::to_string(i) + ".png");
        ASSERT_TRUE(pageview::grabFrame(out, marks[i].storySeconds, story));
        double best = 0;
        for (int near = -2; near <= 2; ++near) {
            ASSERT_TRUE(pageview::grabFrame(marks[i].source, std::max(0.0, marks[i].sourceSeconds + near * kSourceFrame), picked,
                             scale));
            best = std::max(best, kztest::psnr(story, picked));
        }
        EXPECT_GE(best, 30.0) << "story " << marks[i].storySeconds << " s, source " << marks[i].sourceSeconds
                              << " s of " << marks[i].source;
    }

    // The library holds it as an edit; the page went to the media library's exports.
    const std::string zemi = saved.value("media").toObject().value("guid").toString().toStdString();
    EXPECT_EQ(1, kztest::sqliteNumber(m_run.mediaDatabase(), "SELECT count(*) FROM media WHERE zemi='" + zemi +
                                                                 "' AND type='video' AND subtype='edit'"));
    ASSERT_TRUE(hosttest::processUntil([&] {
        return m_page->host()->currentPlugin() == m_page->host()->getPlugin("KavexCatalogPlugin");
    }, 20000)) << m_page->log().toStdString();
    auto* catalog = qobject_cast<QWebView*>(m_page->host()->getPlugin("KavexCatalogPlugin")->getWidget());
    ASSERT_NE(nullptr, catalog);
    EXPECT_TRUE(hosttest::processUntil([&] {
        return catalog->page()->mainFrame()->evaluateJavaScript("KavexApp.controller.models.media.current_view")
                   .toString() == "vestra_exports";
    }, 20000));
}

// A 30-second cut with marks for one to four moments, beats every half second: the four slots run
// 0-0.5, 0.5-4.5, 4.5-11 and 11-30 s.
storyview::SongPackage fourSlotSong() {
    return {30.0,
            R"({"version":1,"music_title":{"en":"Harbour"},"genre":"Rock","vibes":["bright"],)"
            R"("beats_per_minute":120.0,"tracks":[{"version":1,"duration_seconds":30.0,)"
            R"("music_source_file_short_name":"harbour.mp3","waveform_data_cache_file_short_name":"harbour.dat",)"
            R"("inferred_cut_method":"beat","initial_beat_offset_seconds":0.0,)"
            R"("beat_description_precise":[{"beats_per_minute_precise":120.0,"initial_beat_offset_seconds":0.0}],)"
            R"("marks":[[{"version":1,"music_seconds":0.0}],[{"music_seconds":0.0},{"music_seconds":14.0}],)"
            R"([{"music_seconds":0.0},{"music_seconds":8.0},{"music_seconds":20.0}],)"
            R"([{"music_seconds":0.0},{"music_seconds":1.0},{"music_seconds":8.0},{"music_seconds":14.0}]]}]})"};
}

class StoryWithShortSources : public StoryEndToEnd {
protected:
    StoryWithShortSources() : StoryEndToEnd(fourSlotSong()) {}
};

// A photo and clips of 12, 30 and 15 s at 1080p: the 30 s and 15 s clips are picked so late that their
// slots would run past their ends, and the 12 s clip gets the 19 s slot. The saved story has no black
// stretch: the late moments start earlier, and the short clip holds its last picture to the end of its slot.
TEST_F(StoryWithShortSources, NoSlotRunsPastItsSourceAndTheSavedStoryHasNoBlackStretch) {
    const std::string photo = m_run.dir().file("KAVX0001.JPG");
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=1920x1080",
                                     "-frames:v", "1", photo})
                     .exitCode);
    struct Pick {
        std::string file;
        double seconds, at;  // the source's length and where in its row it is clicked
    };
    const std::vector<Pick> picks = {
        {"KAVX0001.JPG", 0, 0.5}, {"KAVX0002.MP4", 30, 0.98}, {"KAVX0003.MP4", 15, 0.9}, {"KAVX0004.MP4", 12, 0.5}};
    std::vector<QJsonObject> media{m_run.library().add(photo, "photo")};
    for (size_t i = 1; i < picks.size(); ++i)
        media.push_back(m_run.library().addClip(m_run.dir().file(picks[i].file), "1920x1080", 30, picks[i].seconds,
                                                90 * int(i)));
    for (const QJsonObject& m : media) ASSERT_FALSE(m.isEmpty());
    ASSERT_TRUE(m_page->openWith(media)) << m_page->describe() << "\n" << m_page->log().toStdString();
    ASSERT_TRUE(m_page->dismissStartDialogs()) << m_page->describe();
    m_page->record({"modelCompletedClipSave", "modelClipFailed"});
    EXPECT_EQ(30, m_page->model("music.track.duration_seconds").toInt());

    for (size_t i = 0; i < picks.size(); ++i) {
        SCOPED_TRACE(picks[i].file);
        ASSERT_TRUE(m_page->settle());
        const int row = m_page->js(QString("[].map.call(document.querySelectorAll('.source-bin--rows > * .source-item--name'),"
                                           " function (e) { return e.textContent; }).indexOf('%1') + 1")
                                       .arg(QString::fromStdString(picks[i].file)))
                            .toInt();
        ASSERT_GT(row, 0);
        QPoint at;
        ASSERT_TRUE(m_page->pointIn(QString(".source-bin--rows > :nth-child(%1) .source-item--thumbs").arg(row),
                                    picks[i].at, 0.5, &at));
        ASSERT_TRUE(m_page->clickAt(at));
        ASSERT_TRUE(hosttest::processUntil([&] {
            return m_page->model("storyboard.result.playable_moments.length").toInt() == int(i) + 1;
        }, 20000)) << m_page->describe();
    }
    // Each clip's slot lies within the clip from its in-point; the short clip plays its picked frame on its mark.
    const QJsonArray playable = playableMoments();
    ASSERT_EQ(4, playable.size());
    for (int i = 1; i < 4; ++i) {
        const QJsonObject m = playable[i].toObject();
        const double in = m.value("point_in").toDouble(), slot = m.value("duration").toDouble();
        if (slot <= picks[i].seconds)
            EXPECT_LE(in + slot, picks[i].seconds + 1e-6) << picks[i].file;
        else
            EXPECT_NEAR(m.value("position").toDouble() * picks[i].seconds,
                        in + m.value("music_seconds").toDouble() - m.value("in_time").toDouble(), 1e-6)
                << picks[i].file;
    }

    ASSERT_TRUE(m_page->click(".KavexUIStorySaveButton"));
    ASSERT_TRUE(pageview::waitFor([&] { return m_page->js("location.hash").toString() == "#clip-save-modal"; }, 60000))
        << m_page->log().toStdString();
    m_page->js("document.querySelector('#clip-save .clip-save--title').value = 'late picks'");
    ASSERT_TRUE(m_page->click("#clip-save .clip-save--save"));
    const QJsonObject saved = m_page->waitSeen("modelCompletedClipSave", 1, 6 * kExportMs).toObject();
    ASSERT_FALSE(saved.isEmpty()) << pageview::text(m_page->seen("modelClipFailed")).toStdString() << "\n"
                                  << m_run.serviceLog("KavexExportWorker") << m_page->log().toStdString();
    const std::string out = saved.value("media").toObject().value("file_path").toString().toStdString();
    EXPECT_EQ("1920\n1080\n", probe(out, {"-select_streams", "v:0", "-show_entries", "stream=width,height"}));

    const kztest::CommandResult black = kztest::runCommand(
        {"ffmpeg", "-v", "info", "-nostats", "-i", out, "-vf", "blackdetect=d=0.3:pix_th=0.05", "-an", "-f", "null", "-"});
    ASSERT_EQ(0, black.exitCode) << black.output;
    EXPECT_EQ(std::string::npos, black.output.find("black_start")) << black.output;

    // Late in the short clip's slot the story shows the clip's last picture.
    const std::string story = m_run.dir().file("held.png"), last = m_run.dir().file("last.png");
    ASSERT_TRUE(pageview::grabFrame(out, 28.0, story));
    ASSERT_TRUE(pageview::grabFrame(m_run.dir().file(picks[3].file), picks[3].seconds - 1.0 / 30, last));
    EXPECT_GE(kztest::psnr(story, last), 30.0);
}

}  // namespace storyendtoend
