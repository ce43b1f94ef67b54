// The player page end to end, in the host's window offscreen: media added
// through the real media service, the page's work reaching the media database
// (sqlite3) and the files (exiftool), and clips and frame grabs exported through
// clip-and-share, the host's job dispatcher and launcher and the real export
// worker, then filed by the media service and followed by the page (ffprobe).
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_library_fixture.h"
#include "player_page_fixture.h"
#include "window_picture.h"

namespace {

using playerview::PlayerPage;

constexpr const char* kUser = "kavex-player-e2e";
constexpr const char* kPassword = "player-e2e-pass-1";
constexpr int kExportMs = 240000;  // a clip encoded on a loaded two-core machine

std::string ffprobe(const std::string& file, const std::string& entries) {
    return kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                               "default=noprint_wrappers=1:nokey=1", file})
        .output;
}

std::string exiftool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"exiftool", "-s3"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = kztest::runCommand(argv).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class PlayerPageEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        for (const char* tool : {"ffmpeg", "ffprobe", "sqlite3", "exiftool"})
            if (!kztest::haveProgram(tool)) {
                kztest::reportMissingTool(tool);
                GTEST_SKIP() << tool << " is missing";
            }
        setenv("ALSOFT_DRIVERS", "null", 1);
        kztest::useServiceFolders(m_dir, kUser, kPassword);
        ASSERT_TRUE(m_broker.running());
        ASSERT_TRUE(m_jobs.start(m_broker.port(), m_dir.path()));
        ASSERT_TRUE(m_library.start(m_broker.port(), kUser, kPassword));

        m_page = std::make_unique<PlayerPage>(m_broker.port());
        ASSERT_NE(nullptr, m_page->plugin()) << m_page->log().toStdString();
    }
    void TearDown() override { m_page.reset(); }

    QJsonObject add(const std::string& path, const char* type) { return m_library.add(path, type); }
    QJsonObject addClip(const std::string& name, const std::string& size, const std::string& rate, double seconds) {
        return m_library.addClip(m_dir.file(name), size, rate, seconds);
    }
    int sqlite(const std::string& query) { return kztest::sqliteNumber(database(), query); }
    std::string database() const { return m_dir.file("data") + "/Kavex/Databases/media.db"; }
    QVariant model(const QString& expression) { return m_page->js(QString(playerview::kModel) + "." + expression); }

    // Trim mode with the clip from `from` to `to` seconds, as a drag of the clip box's edges ends.
    bool trim(double from, double to) {
        if (!m_page->click(".KavexUIPlayerClipButton button")) return false;
        // The clip box first spans the play head to the end.
        if (!hosttest::processUntil([&] { return model("trimMode").toBool() && !model("edit").isNull(); })) return false;
        m_page->publish("userSetEditPoints", QString("{point_in: %1, duration: %2}").arg(from).arg(to - from));
        return m_page->settle() && m_page->click(".KavexUIPlayerClipSaveButton button");
    }
    // The save dialog open, its title typed; then Save.
    bool saveAs(const QString& title) {
        if (!hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#clip-save-modal"; }, 60000))
            return false;
        m_page->js(QString("document.querySelector('#clip-save .clip-save--title').value = '%1'").arg(title));
        return m_page->click("#clip-save .clip-save--save");
    }
    // The clip the page saved, once the media service filed it and the page heard of it.
    QJsonObject saved(int n = 1) { return m_page->waitSeen("modelCompletedClipSave", n, kExportMs).toObject(); }

    kztest::TempDir m_dir;
    kztest::MosquittoBroker m_broker{kUser, kPassword};
    pageview::ExportJobs m_jobs;
    pageview::MediaLibrary m_library;
    std::unique_ptr<PlayerPage> m_page;
};

TEST_F(PlayerPageEndToEnd, ALumitagAndARotationReachTheLibraryAndTheFiles) {
    const QJsonObject clip = addClip("KAVX0001.MP4", "320x240", "30", 2);
    const std::string photoPath = m_dir.file("KAVX0002.JPG");
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=640x480",
                                     "-frames:v", "1", photoPath})
                     .exitCode);
    const QJsonObject photo = add(photoPath, "photo");
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_FALSE(photo.isEmpty());
    const QString clipZemi = clip.value("zemi").toString(), photoZemi = photo.value("zemi").toString();

    // A highlight half-way into the 2 s clip: 1000 ms.
    ASSERT_TRUE(m_page->show(playerview::showRequest(clip, {clip, photo}))) << m_page->log().toStdString();
    m_page->publish("userSetPlayhead", "{position: 0.5}");
    ASSERT_TRUE(m_page->click(".KavexUIPlayerHighlightButton button"));
    const std::string tagged = "SELECT lumitag FROM media_lumitags WHERE zemi='" + clipZemi.toStdString() + "'";
    EXPECT_TRUE(kztest::eventually([&] { return sqlite(tagged) == 1000; }, 30000)) << sqlite(tagged);

    // A photo turned once: the file says 6, the library "ninety_degrees".
    ASSERT_TRUE(m_page->show(playerview::showRequest(photo, {clip, photo})));
    ASSERT_TRUE(m_page->click("#photo-viewer .KavexUIPlayerRotate button"));
    EXPECT_TRUE(kztest::eventually([&] { return exiftool({"-Orientation", "-n", photoPath}) == "6"; }, 30000))
        << exiftool({"-Orientation", "-n", photoPath});
    const std::string rotated = "SELECT count(*) FROM media WHERE zemi='" + photoZemi.toStdString() +
                                "' AND rotation='ninety_degrees'";
    EXPECT_TRUE(kztest::eventually([&] { return sqlite(rotated) == 1; }, 30000));
}

TEST_F(PlayerPageEndToEnd, TenSecondsTrimmedFromFortyAreSavedInTheSourcesFormatAndFollowTheSource) {
    const QJsonObject other = addClip("KAVX0010.MP4", "320x240", "30000/1001", 1);
    const QJsonObject source = addClip("KAVX0011.MP4", "320x240", "30000/1001", 40);
    ASSERT_FALSE(source.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    ASSERT_TRUE(m_page->show(playerview::showRequest(source, {source, other}))) << m_page->log().toStdString();
    m_page->record({"modelCompletedClipSave"});

    ASSERT_TRUE(trim(10, 20));
    ASSERT_TRUE(saveAs("ten seconds"));
    const QJsonObject clip = saved();
    ASSERT_FALSE(clip.isEmpty()) << m_page->log().toStdString();
    const QJsonObject record = clip.value("media").toObject();
    const std::string out = record.value("file_path").toString().toStdString();
    EXPECT_EQ(m_dir.file("ten seconds.mp4"), out);

    // The dialog's format, which nobody changed: the source's.
    EXPECT_EQ(ffprobe(m_dir.file("KAVX0011.MP4"), "stream=width,height,r_frame_rate"),
              ffprobe(out, "stream=width,height,r_frame_rate"));
    EXPECT_EQ("320\n240\n30000/1001\n", ffprobe(out, "stream=width,height,r_frame_rate"));
    const double seconds = std::atof(ffprobe(out, "format=duration").c_str());
    EXPECT_NEAR(10.0, seconds, 1001.0 / 30000 + 1e-3);
    const QString zemi = record.value("guid").toString();
    EXPECT_EQ(1, sqlite("SELECT count(*) FROM media WHERE subtype='clip' AND zemi='" + zemi.toStdString() + "'"));
    // The page puts it right after the medium it came from.
    EXPECT_EQ(QStringList({source.value("zemi").toString(), zemi, other.value("zemi").toString()}),
              model("context.zemis").toStringList());
}

// A camera's recording in two chapter files as the library holds it, the second a member of the first's
// group: a second across the border is saved as one clip, its frames the recording's own in order.
TEST_F(PlayerPageEndToEnd, ARangeAcrossAChapterBorderIsSavedAsOneClip) {
    const pageview::CodedRecording recording(m_dir.path(), 320, 240, "30000/1001", {2.0, 1.0});
    ASSERT_TRUE(recording.made());
    const QJsonObject first = add(recording.path(), "video");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(m_library.addChapter(recording.chapter(1).path(), first.value("zemi").toString()));
    ASSERT_TRUE(kztest::eventually([&] {
        return sqlite("SELECT count(*) FROM media WHERE parent_zemi='" + first.value("zemi").toString().toStdString() + "'") == 1;
    }, 30000));
    ASSERT_TRUE(m_page->show(playerview::showRequest(first, {first}))) << m_page->log().toStdString();
    ASSERT_EQ(recording.frameCount(), model("source.frame_count").toInt());
    m_page->record({"modelCompletedClipSave"});

    // 1.5 s to 2.5 s: a second of the recording's frames from 1.5 s on, the first chapter's last and the
    // second's first, in order, as a file of one chapter would give them.
    ASSERT_TRUE(trim(1.5, 2.5));
    ASSERT_TRUE(saveAs("across"));
    const QJsonObject clip = saved();
    ASSERT_FALSE(clip.isEmpty()) << m_page->log().toStdString();
    const std::string out = clip.value("media").toObject().value("file_path").toString().toStdString();
    EXPECT_EQ("320\n240\n30000/1001\n", ffprobe(out, "stream=width,height,r_frame_rate"));
    const pageview::CodedMedia made = pageview::CodedMedia::read(out, 320, 240);
    ASSERT_NEAR(30, made.frameCount(), 1) << ffprobe(out, "format=duration");
    int howNear = 256;
    const int firstFrame = recording.nearest(made.frame(0), &howNear);
    EXPECT_NEAR(45, firstFrame, 1) << "1.5 s into the recording";
    for (int i = 0; i < made.frameCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(firstFrame + i, recording.nearest(made.frame(i), &howNear));
        EXPECT_LE(howNear, pageview::CodedMedia::kTolerance);
    }
    EXPECT_GT(firstFrame + made.frameCount(), recording.chapter(0).frameCount() + 10) << "well into the second chapter";
}

// A camera's recording of 20 s and 10 s in two chapter files, trimmed from 19 s to its end as the clip
// box first lies: the clip holds every frame of that range, its own last frame the recording's, and the
// save dialog, the library and the file give it one length.
TEST_F(PlayerPageEndToEnd, AClipTrimmedToTheEndOfAChapteredRecordingKeepsItsLastFrame) {
    const pageview::CodedRecording recording(m_dir.path(), 320, 240, "30000/1001", {20.0, 10.0});
    ASSERT_TRUE(recording.made());
    const int frames = recording.frameCount();
    const QJsonObject first = add(recording.path(), "video");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(m_library.addChapter(recording.chapter(1).path(), first.value("zemi").toString()));
    ASSERT_TRUE(kztest::eventually([&] {
        return sqlite("SELECT count(*) FROM media WHERE parent_zemi='" + first.value("zemi").toString().toStdString() + "'") == 1;
    }, 30000));
    ASSERT_TRUE(m_page->show(playerview::showRequest(first, {first}))) << m_page->log().toStdString();
    ASSERT_EQ(frames, model("source.frame_count").toInt());
    m_page->record({"modelCompletedClipSave"});

    // The play head on the frame at 20 s: the clip box starts a second before it and ends at the end.
    const double frameSeconds = 1001.0 / 30000;
    const int playhead = int(20 / frameSeconds);
    m_page->publish("userSetPlayhead", QString("{position: %1}").arg(double(playhead) / frames, 0, 'g', 17));
    ASSERT_TRUE(m_page->settle());
    ASSERT_TRUE(m_page->click(".KavexUIPlayerClipButton button"));
    ASSERT_TRUE(hosttest::processUntil([&] { return model("trimMode").toBool() && !model("edit").isNull(); }));
    ASSERT_TRUE(m_page->settle());
    ASSERT_TRUE(m_page->click(".KavexUIPlayerClipSaveButton button"));
    ASSERT_TRUE(saveAs("to the end"));
    const QJsonObject clip = saved();
    ASSERT_FALSE(clip.isEmpty()) << m_page->log().toStdString();
    const std::string out = clip.value("media").toObject().value("file_path").toString().toStdString();

    const int firstFrame = playhead - int(std::ceil(1 / frameSeconds - 1e-9));
    const int expected = frames - firstFrame;
    EXPECT_EQ(std::to_string(expected) + "\n", kztest::runCommand({"ffprobe", "-v", "error", "-count_frames",
                                                                    "-select_streams", "v:0", "-show_entries",
                                                                    "stream=nb_read_frames", "-of",
                                                                    "default=noprint_wrappers=1:nokey=1", out})
                                                    .output);
    const pageview::CodedMedia made = pageview::CodedMedia::read(out, 320, 240);
    ASSERT_TRUE(made.made());
    EXPECT_LE(pageview::distance(made.frame(made.frameCount() - 1), recording.frame(frames - 1)),
              pageview::CodedMedia::kTolerance)
        << "the recording's last frame ends the clip";
    EXPECT_LE(pageview::distance(made.frame(0), recording.frame(firstFrame)), pageview::CodedMedia::kTolerance)
        << "the clip starts on the frame a second before the play head";

    // One length: the dialog's, the library's and the file's, in whole seconds as they show it.
    const double seconds = expected * frameSeconds;
    const QString shown = m_page->js("document.querySelector('#clip-save .clip-save--length').textContent").toString();
    EXPECT_EQ(QString("00:%1").arg(int(std::lround(seconds)), 2, 10, QChar('0')), shown);
    const std::string zemi = clip.value("media").toObject().value("guid").toString().toStdString();
    EXPECT_NEAR(seconds, std::atof(ffprobe(out, "format=duration").c_str()), frameSeconds + 1e-3);
    EXPECT_NEAR(seconds, sqlite("SELECT duration FROM media WHERE zemi='" + zemi + "'"), 1.0);
}

// A 1080p recording started at 10:00:00: a clip of it from 1.5 s in, in a custom format, made at
// 10:00:01; a frame 1.5 s in taken at 10:00:01 too, as its Exif says. The library dates both so.
TEST_F(PlayerPageEndToEnd, ACustomFormatAndAFrameGrabOfA1080pSource) {
    const std::string sourcePath = m_dir.file("KAVX0020.MP4");
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60",
                                     "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                     "-metadata", "creation_time=2024-05-01T10:00:00Z", sourcePath})
                     .exitCode);
    const QJsonObject source = add(sourcePath, "video");
    ASSERT_FALSE(source.isEmpty());
    ASSERT_TRUE(m_page->show(playerview::showRequest(source, {source}))) << m_page->log().toStdString();
    m_page->record({"modelCompletedClipSave", "modelCompletedExtractFrame", "userSelectExport", "userSaveEdit",
                    "modelStartClipSave"});

    // "Custom", 720p at 60 frames a second.
    ASSERT_TRUE(trim(1.5, 2.5));
    ASSERT_TRUE(hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#clip-save-modal"; }, 60000));
    ASSERT_TRUE(m_page->settle());
    auto choose = [&](const char* select, const char* value) {
        return m_page->js(QString("(function () { var s = document.querySelector('#clip-save %1');"
                                  " if (!s || !s.querySelector('option[value=\"%2\"]')) return false; s.value = '%2';"
                                  " var e = document.createEvent('HTMLEvents'); e.initEvent('change', true, true);"
                                  " s.dispatchEvent(e); return true; })()")
                              .arg(select, value))
            .toBool();
    };
    ASSERT_TRUE(choose(".export--format", "custom_res"));
    ASSERT_TRUE(choose(".export--resolution", "1280x720"));
    ASSERT_TRUE(choose(".export--rate", "60"));
    ASSERT_TRUE(saveAs("custom"));
    const QJsonObject sent = m_page->waitSeen("userSaveEdit").toObject().value("custom_export_options").toObject();
    EXPECT_EQ(QJsonObject({{"width", 1280}, {"height", 720}, {"rate", 1001}, {"scale", 60000}}), sent)
        << playerview::text(m_page->seen("userSelectExport")).toStdString() << ", "
        << m_page->seen("modelStartClipSave").size() << " dialog openings";
    const QJsonObject clip = saved();
    ASSERT_FALSE(clip.isEmpty()) << m_page->log().toStdString();
    const std::string out = clip.value("media").toObject().value("file_path").toString().toStdString();
    EXPECT_EQ("1280\n720\n60000/1001\n", ffprobe(out, "stream=width,height,r_frame_rate"));
    EXPECT_EQ("2024-05-01T10:00:01.000000Z\n",
              kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time", "-of",
                                  "default=noprint_wrappers=1:nokey=1", out})
                  .output)
        << "the clip's own start";
    // Seconds after the source that the library dates a file.
    const auto afterSource = [&](const std::string& file) {
        return sqlite("SELECT strftime('%s', c.creation_date) - strftime('%s', s.creation_date) FROM media c, media s "
                      "WHERE c.filename = '" + file + "' AND s.filename = '" + sourcePath + "'");
    };
    EXPECT_EQ(1, afterSource(out)) << "the library dates the clip by its own first frame";

    // Leaving the dialog goes to the clip; back to the source, a frame of it as a photo.
    ASSERT_TRUE(m_page->click("#clip-save .clip-save--close"));
    ASSERT_TRUE(hosttest::processUntil([&] { return model("source.path").toString().toStdString() == out; }, 30000));
    ASSERT_TRUE(m_page->show(playerview::showRequest(source, {source})));
    m_page->publish("userSetPlayhead", "{position: 0.5}");
    ASSERT_TRUE(m_page->click(".KavexUIPlayerExtractFrameButton button"));
    ASSERT_TRUE(hosttest::processUntil([&] { return m_page->js("location.hash").toString() == "#frame-save-modal"; }));
    m_page->js("document.querySelector('#frame-save .frame-save--title').value = 'still'");
    ASSERT_TRUE(m_page->click("#frame-save .frame-save--save"));
    const QJsonObject frame = m_page->waitSeen("modelCompletedExtractFrame", 1, kExportMs).toObject();
    ASSERT_FALSE(frame.isEmpty()) << m_page->log().toStdString();
    const std::string jpeg = frame.value("media").toObject().value("file_path").toString().toStdString();
    EXPECT_EQ(m_dir.file("still.jpg"), jpeg);
    EXPECT_EQ("Kavex", exiftool({"-Make", jpeg}));
    EXPECT_EQ("1920x1080", exiftool({"-ImageSize", jpeg}));
    EXPECT_EQ("2024:05:01 10:00:01", exiftool({"-DateTimeOriginal", jpeg}));
    EXPECT_TRUE(kztest::eventually([&] { return afterSource(jpeg) == 1; }, 30000)) << afterSource(jpeg);
}

}  // namespace
