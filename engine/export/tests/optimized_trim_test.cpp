// The optimized trim's choice and hand-over: the fall-back reasons as printed
// in verbose mode, the times handed to the trimmer, and the status that the
// finished listener and the driver's Wait then give.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_video.h"
#include "engine/export/optimized_trim.h"
#include "engine/export/mp4_trimmer.h"
#include "export_fixtures.h"
#include "testsupport/media/media_fixtures.h"

namespace optimizedtrimtest {

// Each reason is printed behind this text on a line of its own. The tests compare the whole
// captured output, so the trailing space counts too.
const std::string kPrefix = "Optimized Trim Requested - action not possible, falling back to full rendered export. ";

// Stands in for the trimmer. Every call's arguments are kept; then either the real
// MP4TrimmerCGIBin runs on them or the preset result is returned, so a test can choose between a
// real cut and a chosen return code.
struct Recorder {
    std::vector<std::vector<std::string>> calls;
    int result = 0;
    bool real = false;
    // The returned function holds a pointer to this Recorder, so the Recorder must outlive each
    // run of a request that carries it.
    std::function<int(const std::vector<std::string>&)> trimmer() {
        return [this](const std::vector<std::string>& args) {
            calls.push_back(args);
            return real ? MP4TrimmerCGIBin(args) : result;
        };
    }
};

// Gives null when the entry is not a video, for instance a title, so cases that edit through it
// must start from the clip.
TRMediaPlayerPlayListEntryVisualVideo* videoOf(TRMediaPlayerPlayList* list) {
    return dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(list->GetPlayListEntryVisual(0, 0));
}
TRMediaPlayerPlayListEntryAudibleClipAudio* audioOf(TRMediaPlayerPlayList* list) {
    return dynamic_cast<TRMediaPlayerPlayListEntryAudibleClipAudio*>(list->GetPlayListEntryAudible(0, 0));
}

// Rate over scale is the length of one frame in seconds: 1001 over 30000 is about 29.97 frames a
// second, 1 over 30 is exactly 30. Points, listeners, driver and trimmer are left for the caller
// to set. The output path lies in a directory that should not exist, so tests that really cut must
// replace it.
TRMediaPlayerOptimizedTrimRequest requestFor(TRMediaPlayerPlayList* list, uint32_t width, uint32_t height,
                                             uint32_t rate, uint32_t scale) {
    TRMediaPlayerOptimizedTrimRequest r;
    r.playList = list;
    r.width = width;
    r.height = height;
    r.frameRate = rate;
    r.frameScale = scale;
    r.audioSampleRate = 48000;
    r.verbose = true;
    r.outputPath = "/nonexistent/out.mp4";
    return r;
}

struct FallBack {
    const char* name;
    std::function<std::string()> document;  // empty: the clip
    // Changes the list after it is read and before the request runs; empty leaves it as read.
    std::function<void(TRMediaPlayerPlayList*)> edit;
    uint32_t width;
    // In the order they are printed, since the comparison is made on the joined text.
    std::vector<std::string> reasons;
};

TEST(OptimizedTrim, FallsBackWithItsReasons) {
    REQUIRE_FFMPEG();
    const std::string clip = exporttest::trackDocument(exporttest::clipEntry(exporttest::testClip(), 1.0));
    // Puts an effects key just before the entry's last character, which must therefore be its
    // closing brace. The returned function holds its own copy of the entry, because the local
    // string is gone by the time the case runs.
    const auto withEffects = [](const std::string& effects) {
        std::string entry = exporttest::clipEntry(exporttest::testClip(), 1.0);
        entry.insert(entry.size() - 1, R"(,"effects":)" + effects);
        return [entry] { return exporttest::trackDocument(entry); };
    };
    // Each row spoils one thing about a clip that otherwise matches the export, so no other reason
    // may appear. The fade row spoils two, and shows that the checks go on after the first
    // mismatch and report both.
    const FallBack cases[] = {
        {"an effect that is on",
         withEffects(R"([{"version":1,"type":"kavex_metadata_2","fxorder":["e"],"e":{"fx":"exposure","enable":1}}])"),
         nullptr, 1280, {"Visual effects not possible in optimized trim"}},
        // The clip's metadata items (here a flip) are drawn like effects; a trim would lose them.
        {"a metadata block",
         withEffects(R"([{"version":1,"type":"kavex_tessarin_metadata_enumerated","flip":["vertical"]}])"), nullptr,
         1280, {"Visual effects not possible in optimized trim"}},
        {"a fade and another frame size", nullptr,
         [](TRMediaPlayerPlayList* l) { videoOf(l)->setFadeDurations(0.5, 0); }, 640,
         {"Frame dimensions of export do not match those of source", "Fade IN/OUT not possible on optimized trim"}},
        {"muted audio", nullptr, [](TRMediaPlayerPlayList* l) { audioOf(l)->setMuted(true); }, 1280,
         {"Audio cannot be muted"}},
        {"a title on track 0",
         [] {
             return exporttest::trackDocument(
                 R"({"version":1,"type":"title","title_string":"Hi","playback_duration_seconds":1})");
         },
         nullptr, 1280, {"Could not acquire entries. Possibly they don't exist on Track 0? "}},
        {"no audible entry", nullptr,
         [](TRMediaPlayerPlayList* l) { ASSERT_EQ(0u, l->DeleteAudibleEntryAt(0, 0, true)); }, 1280,
         {"The clip's own audio is not in the playlist"}},
        // The speed the clip plays at is its active ramp's nodes times the multiplier.
        {"a speed multiplier of 2", nullptr, [](TRMediaPlayerPlayList* l) { videoOf(l)->setSpeedMultiplier(2.0); },
         1280, {"Speed effects not possible in optimized trim"}},
        {"a template's ramp at 2 over its own at 1", nullptr,
         [](TRMediaPlayerPlayList* l) {
             // The entry's own ramp stays as constructed and the alternate's node 0 is set to 2,
             // so the expected reason has to come from the alternate. A failing ASSERT here leaves
             // just this function, not the whole test; the loop would still run the request on the
             // half-edited list.
             auto* video = videoOf(l);
             ASSERT_EQ(0, video->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired));
             TRMediaPlayerNormalizedBidirectionalSpeedRamp own, alternate;
             ASSERT_EQ(0, alternate.setNodeSpeed(0, 2.0));
             ASSERT_EQ(0, video->setSpeedRamps(own, alternate, 0.0, 1.0, true, false));
         },
         1280, {"Speed effects not possible in optimized trim"}},
        {"a silence as the clip's audio", nullptr,
         [](TRMediaPlayerPlayList* l) { ASSERT_EQ(0u, l->ReplaceAudibleEntryWithPlaceholderAt(0, 0, true, true)); },
         1280, {"The clip's own audio is not in the playlist"}},
    };
    // Rate and scale keep the fixture's defaults. The cases ask for 1001 over 30000 and expect no
    // frame rate reason.
    exporttest::Format f;
    f.width = 1280;
    f.height = 720;
    for (const FallBack& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty document function means the plain clip; calling an empty std::function would
        // throw, hence the test before the call.
        auto list = exporttest::readPlayList(c.document ? c.document() : clip, f);
        ASSERT_NE(nullptr, list);
        if (c.edit) c.edit(list.get());
        Recorder trim;
        // The height follows from the width at 16 to 9: 1280 gives 720, which matches the source,
        // and 640 gives 360, which does not.
        auto r = requestFor(list.get(), c.width, c.width * 9 / 16, 1001, 30000);
        r.trimmer = trim.trimmer();
        testing::internal::CaptureStdout();
        const auto outcome = runOptimizedTrimIfPossible(r, nullptr);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(TRMediaPlayerOptimizedTrimOutcome::NotPossible, outcome);
        std::string expected;
        for (const std::string& reason : c.reasons) expected += kPrefix + reason + "\n";
        EXPECT_EQ(expected, printed);
        // Falling back must happen before the trimmer is touched, or a file could be written that
        // the full export then has to deal with.
        EXPECT_TRUE(trim.calls.empty());

        // The same list and request run again with the one flag changed, so a difference in output
        // can come from nothing else.
        r.verbose = false;
        testing::internal::CaptureStdout();
        runOptimizedTrimIfPossible(r, nullptr);
        EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "quiet unless verbose";
    }

    // An export frame duration of 0 is a rate that does not match, told with the picture's other reasons.
    auto list = exporttest::readPlayList(clip, f);
    ASSERT_NE(nullptr, list);
    // Half opacity adds a second reason, which shows that a zero frame duration neither stops the
    // later checks nor breaks the rate comparison. The frame size matches, so these two reasons
    // are all that is printed.
    videoOf(list.get())->setOpacity(0.5);
    auto r = requestFor(list.get(), 1280, 720, 0, 30000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(TRMediaPlayerOptimizedTrimOutcome::NotPossible, runOptimizedTrimIfPossible(r, nullptr));
    EXPECT_EQ(kPrefix + "Frame rate of export does not match frame rate of source\n" + kPrefix +
                  "Opacity must be 1.0 for optimized trim\n",
              testing::internal::GetCapturedStdout());
}

class OptimizedTrimOfAClip : public ::testing::Test {
protected:
    // 100 s at 30 frames per second with a tone, cut 10 s to 50 s (0.1 to 0.5).
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can
        // rely on the clip and m_list being there.
        if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
        m_clip = m_dir.file("long.mp4");
        // A key frame every 30 frames, with scene cut detection off, puts key frames at whole
        // seconds. The frame count checked after a real cut depends on this spacing.
        ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=30:duration=100", "-f", "lavfi",
                                     "-i", "sine=sample_rate=48000:duration=100", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-g", "30", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                     m_clip}));
        loadMediaFoundation();
        m_list = readCut();
        ASSERT_NE(nullptr, m_list);
    }

    // The clip's play list at 64 by 64 and 30 frames a second; extra: more keys of its entry.
    std::unique_ptr<TRMediaPlayerPlayListStoryboard> readCut(const std::string& extra = "") {
        exporttest::Format f;
        f.width = f.height = 64;
        f.rate = 1;
        f.scale = 30;
        return exporttest::readPlayList(exporttest::trackDocument(R"({"version":1,"type":"video","file_path":")" +
                                                                  m_clip + R"(","point_in_seconds":10,)"
                                                                  R"("playback_duration_seconds":40)" + extra + "}"),
                                        f);
    }

    // The points are fractions of the 40 s cut, not of the whole file: 0.25 is 10 + 0.25 * 40 = 20
    // s and 0.75 is 10 + 0.75 * 40 = 40 s of the source. The request points at m_list's present
    // object, so build it after any change of the list.
    TRMediaPlayerOptimizedTrimRequest request() {
        auto r = requestFor(m_list.get(), 64, 64, 1, 30);
        r.pointIn = 0.25;
        r.pointOut = 0.75;
        r.outputPath = m_dir.file("cut.mp4");
        r.progress = &m_progress;
        r.finished = &m_finished;
        r.driver = &m_driver;
        return r;
    }

    kztest::TempDir m_dir;
    std::string m_clip;
    std::unique_ptr<TRMediaPlayerPlayListStoryboard> m_list;
    // Declared before the listeners that push into them, since members are destroyed in reverse
    // order and a listener must not outlive its store.
    exporttest::Heard<double> m_progressHeard;
    exporttest::Heard<uint32_t> m_finishedHeard;
    GlobalCallerCallType_double_Procedure m_progress{this, [this](double v) { m_progressHeard.push(v); }};
    GlobalCallerCallType_uint32_t_Procedure m_finished{this, [this](uint32_t v) { m_finishedHeard.push(v); }};
    TRMediaPlayerExporter m_driver;
};

TEST_F(OptimizedTrimOfAClip, HandsTheTimesOfTheExportPointsToTheTrimmer) {
    Recorder trim;
    trim.real = true;
    auto r = request();
    r.trimmer = trim.trimmer();
    // Starts as a failure, so that kTROk can only come from the call.
    TRStatus status = kTRFailed;
    testing::internal::CaptureStdout();
    ASSERT_EQ(TRMediaPlayerOptimizedTrimOutcome::Finished, runOptimizedTrimIfPossible(r, &status));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    ASSERT_EQ(1u, trim.calls.size());
    // The list is laid out like a command line: program name, source, start, end, destination.
    // Times are seconds of the source file with six decimals.
    EXPECT_EQ((std::vector<std::string>{"MP4TrimmerCGIBin", m_clip, "20.000000", "40.000000", m_dir.file("cut.mp4")}),
              trim.calls[0]);
    EXPECT_EQ(kTROk, status);
    // One report of 1.0 and one finished call with 0; a repeated call would fail the comparison as
    // well.
    EXPECT_EQ(std::vector<double>{1.0}, m_progressHeard.get());
    EXPECT_EQ(std::vector<uint32_t>{0}, m_finishedHeard.get());
    EXPECT_EQ(kTROk, m_driver.Wait());
    // Key frames every second: the cut keeps 20 s up to the frame before 41 s.
    const std::string duration = kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                     "-show_entries", "stream=nb_frames", "-of",
                                                     "default=nw=1:nk=1", m_dir.file("cut.mp4")})
                                     .output;
    // 21 s at 30 frames a second is 630 frames. If ffprobe gives no output, atoi returns 0 and the
    // check fails.
    EXPECT_EQ(630, std::atoi(duration.c_str()));
}

// A play list without a sound track passes every check: the trimmer cuts a
// source with sound, and refuses one without, which is the job's status 30.
TEST_F(OptimizedTrimOfAClip, APlayListWithoutASoundTrackGoesToTheTrimmer) {
    const std::string silent = m_dir.file("silent.mp4");
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=30:duration=100", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", silent}));
    // Both sources go through the same checks and reach the trimmer; the status alone tells them
    // apart.
    for (const auto& [source, expected] : {std::pair{m_clip, kTROk}, std::pair{silent, kTRExportFailed}}) {
        SCOPED_TRACE(source);
        exporttest::Format f;
        f.width = f.height = 64;
        f.rate = 1;
        f.scale = 30;
        std::string document = exporttest::trackDocument(R"({"version":1,"type":"video","file_path":")" + source +
                                                         R"(","point_in_seconds":10,"playback_duration_seconds":40})");
        const std::string attached = R"("has_attached_audio_track":"true")";
        // If the fixture no longer writes this exact text, find gives npos and replace throws, so
        // the test cannot go on with a sound track by accident.
        document.replace(document.find(attached), attached.size(), R"("has_attached_audio_track":"false")");
        auto list = exporttest::readPlayList(document, f);
        ASSERT_NE(nullptr, list);
        // Starts at -1, so a call that leaves the count unwritten is not taken for zero tracks.
        int32_t soundTracks = -1;
        ASSERT_EQ(0u, list->GetNumAudibleTracks(&soundTracks));
        ASSERT_EQ(0, soundTracks);
        Recorder trim;
        trim.real = true;
        TRMediaPlayerExporter driver;
        auto r = requestFor(list.get(), 64, 64, 1, 30);
        r.outputPath = m_dir.file("cut.mp4");
        r.driver = &driver;
        r.trimmer = trim.trimmer();
        TRStatus status = kTRFailed;
        testing::internal::CaptureStdout();
        EXPECT_EQ(TRMediaPlayerOptimizedTrimOutcome::Finished, runOptimizedTrimIfPossible(r, &status));
        // The text is dropped, but the capture must still be ended before the next pass can start
        // another.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(1u, trim.calls.size());
        EXPECT_EQ(expected, status);
        // Both passes use the same output path, so the first one's file is removed before the
        // second starts.
        std::remove(r.outputPath.c_str());
    }
}

// Clips that play as they are still go to the trimmer.
TEST_F(OptimizedTrimOfAClip, ClipsThatPlayAsTheyAreAreStillTrimmed) {
    // The cases are functions because each one replaces m_list; false means that the list could
    // not be prepared.
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        // As the player's clips carry: no picture changes.
        {"an effect chain whose nodes are all off",
         [&] {
             // Nodes are present and named in the order, but each has enable at 0. The fall-back
             // test has a node with enable at 1, so it is the switch that decides, not the
             // presence of a chain.
             m_list = readCut(R"(,"effects":[{"version":1,"type":"kavex_metadata_2","fxorder":["geometry","color_lut"],)"
                              R"("camera":{"spherical":0,"srcLens":"viro4","lensKavex":"viro4"},)"
                              R"("geometry":{"fx":"geometry","enable":0},"color_lut":{"fx":"lut","enable":0}}])");
             return m_list != nullptr;
         }},
        {"a ramp of two nodes, both at normal speed",
         [&] {
             m_list = readCut();
             auto* video = m_list ? videoOf(m_list.get()) : nullptr;
             // A null video or a failed step ends the chain with false, so a ramp that was not
             // built as meant is not tested.
             return video && video->insertSpeedNodeAfter(0) == 0 && video->setSpeedNode(1, 0.5, 1.0) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_TRUE(c.second());
        Recorder trim;
        // Must come after the case has run, since request() takes the pointer from m_list. The
        // Recorder returns 0 without cutting, as the hand-over is what counts here.
        auto r = request();
        r.trimmer = trim.trimmer();
        testing::internal::CaptureStdout();
        EXPECT_EQ(TRMediaPlayerOptimizedTrimOutcome::Finished, runOptimizedTrimIfPossible(r, nullptr));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ(1u, trim.calls.size());
    }
}

TEST_F(OptimizedTrimOfAClip, AFailedTrimIsTheJobsStatus) {
    Recorder trim;
    // The trimmer's own code is not passed on: 65538 goes in, and 30 arrives in the message, the
    // status, the finished listener and Wait.
    trim.result = 65538;
    auto r = request();
    r.trimmer = trim.trimmer();
    TRStatus status = kTROk;
    testing::internal::CaptureStdout();
    // Finished means that the trim was attempted and the job is over, even when it failed; success
    // has to be read from the status. That starts as kTROk here, so the failure must have been
    // written by the call.
    ASSERT_EQ(TRMediaPlayerOptimizedTrimOutcome::Finished, runOptimizedTrimIfPossible(r, &status));
    EXPECT_EQ("Error - Optimized Trim call to MP4TrimmerCGIBin failed:30\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(kTRExportFailed, status);
    // A failed trim never reports progress, so a listener waiting for 1.0 would wait in vain; the
    // finished call is the one that comes either way.
    EXPECT_TRUE(m_progressHeard.get().empty());
    EXPECT_EQ(std::vector<uint32_t>{30}, m_finishedHeard.get());
    EXPECT_EQ(kTRExportFailed, m_driver.Wait());
}

}  // namespace optimizedtrimtest
