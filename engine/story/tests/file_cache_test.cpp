/*
 * Drives the story cache of probed media entries through whole document readings and through
 * direct calls. A counter wrapped around the installed media services shows which files get
 * probed, and a second reading of the same document must add nothing to its counts. The direct
 * calls pin down which pairs of file and entry the cache accepts, that lookups hand out
 * independent entries, and that an image set is found by its full list. The last test reads
 * telemetry overlays and checks their gauges against a fake overlay engine.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/media_services.h"
#include "engine/entries/telemetry_entry.h"
#include "engine/story/file_cache.h"
#include "story_test_util.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"

namespace {

using namespace storytest;
using kz::story::FileCache;

// Counts the video probes per file behind the installed media services.
class ProbeCounter {
public:
    // Copies the installed services by value and replaces one function in the copy, so every other
    // service keeps working as before. Services must already be installed when this runs, because
    // the current table is dereferenced; REQUIRE_STORY_MEDIA sees to that through media().
    ProbeCounter() : m_real(*trMediaServices()) {
        s_self = this;
        m_counting = m_real;
        // The lambda captures nothing and finds the counter through s_self, which is why s_self is
        // set before the table is installed.
        m_counting.getVideoFileProperties = [](const std::string& path, VideoFileProperties* p) {
            {
                // The lock covers only the map update. The real probe runs outside it, so probes
                // from several threads are counted correctly without being made to wait for one
                // another.
                std::lock_guard<std::mutex> hold(s_self->m_lock);
                ++s_self->m_counts[path];
            }
            return s_self->m_real.getVideoFileProperties(path, p);
        };
        trSetMediaServices(&m_counting);
    }
    // The counting table is taken out before s_self is cleared, since a probe arriving through it
    // would dereference s_self. The ordinary services are then installed again for the tests that
    // follow.
    ~ProbeCounter() {
        trSetMediaServices(nullptr);
        installEntryMediaServices();
        s_self = nullptr;
    }
    std::map<std::string, int> counts() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_counts;
    }

private:
    // One pointer serves the whole program, so two counters must not be alive at the same time:
    // the second would take over the first one's counts.
    static inline ProbeCounter* s_self = nullptr;
    TRMediaServices m_real;
    TRMediaServices m_counting{};
    std::mutex m_lock;
    std::map<std::string, int> m_counts;
};

// Thirty entries share ten copies of one clip, so entry 0, 10 and 20 all name c0.mp4. Separate
// copies are needed because the cache and the counter both go by path, not by content.
TEST(FileCache, ReadingsOverTheSameFilesProbeEachOnce) {
    REQUIRE_STORY_MEDIA();
    kztest::TempDir dir;
    std::vector<std::string> clips;
    for (int i = 0; i < 10; ++i) {
        clips.push_back(dir.file("c" + std::to_string(i) + ".mp4"));
        ASSERT_EQ(0, kztest::runCommand({"cp", media().clipNtsc, clips.back()}).exitCode);
    }
    std::string entries;
    for (int i = 0; i < 30; ++i)
        entries += std::string(i ? "," : "") + R"({"version":1,"type":"video","file_path":")" + clips[i % 10] +
                   R"(","point_in_seconds":0.5,"playback_duration_seconds":0.5})";
    // The attached audio track makes the reading need a sound entry as well as a picture entry for
    // each file.
    const std::string text = videoTrackDocument(entries, true);
    FileCache cache;
    ProbeCounter counter;
    std::map<std::string, int> afterFirst;
    for (int reading = 0; reading < 2; ++reading) {
        Reading r = readDocument(text, Format{640, 480, 1001, 30000, 48000}, &cache);
        ASSERT_NE(nullptr, r.board) << r.printed;
        uint32_t n = 0;
        r.board->GetVisualTrackNumEntries(0, &n);
        EXPECT_EQ(30u, n);
        // Taken after the first reading only; the comparison below then fails if the second
        // reading probes even one file again.
        if (reading == 0) afterFirst = counter.counts();
    }
    // The first reading probes each file while making its clip (and the
    // clip's sound); everything after comes from the cache.
    EXPECT_EQ(10u, cache.size());
    // This counts distinct paths, not probes. A file may be probed more than once in the first
    // reading, for picture and for sound, and the test still holds.
    EXPECT_EQ(10u, afterFirst.size());
    EXPECT_EQ(afterFirst, counter.counts());
}

TEST(FileCache, HandsOutCopiesAndKeepsKindsApart) {
    REQUIRE_STORY_MEDIA();
    const std::string& clip = media().clip10;
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    auto sound = TRMediaPlayerPlayListEntryAudibleClipAudio::create(clip, 0);
    ASSERT_TRUE(video && sound);
    FileCache cache;
    auto otherSound = TRMediaPlayerPlayListEntryAudibleClipAudio::create(media().clipNtsc, 0);
    // Answer 2 is a refusal: the sound comes from a different file than the path and picture. An
    // add with neither entry is refused the same way.
    EXPECT_EQ(2u, cache.add(clip, video.get(), otherSound.get()));  // another file's sound
    EXPECT_EQ(2u, cache.add(clip, nullptr, nullptr));
    ASSERT_EQ(0u, cache.add(clip, video.get(), sound.get()));

    // Moving the in point of one looked-up entry must not show in the next lookup. The variable
    // starts at -1, so reading 0.0 proves that getPointIn really wrote the untouched value.
    auto copy = cache.lookupVisual(clip);
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(kTROk, copy->setPointIn(0.5));
    double in = -1;
    cache.lookupVisual(clip)->getPointIn(&in);
    EXPECT_EQ(0.0, in);
    // The refused add above must not have left anything behind for the other file either.
    EXPECT_EQ(nullptr, cache.lookupVisual(media().clipNtsc));

    // A song path cached as a clip's sound is made anew as stand-alone audio.
    Reading r = readDocument(R"({"playlist_interpretation_method":"reinterpret","playlist":{"version":1,
        "audio_tracks":{"0":{"version":1,"entries":[{"version":1,"type":"standalone_audio","file_path":"$CLIP10",
        "point_in_seconds":0,"playback_duration_seconds":1}]}}}})",
                             Format{}, &cache);
    ASSERT_NE(nullptr, r.board) << r.printed;
    r.board->LockAudibleTracks();
    TRMediaPlayerPlayListEntryAudible* music = r.board->GetPlayListEntryAudible(0, 0);
    ASSERT_NE(nullptr, music);
    EXPECT_EQ(TRMediaPlayerPlayListEntry::kStandaloneAudio, music->getEntryType());
    r.board->UnlockAudibleTracks();
    // The reading also changes what the cache holds: the path that was added as clip audio now
    // answers with the stand-alone kind.
    EXPECT_EQ(TRMediaPlayerPlayListEntry::kStandaloneAudio, cache.lookupAudible(clip)->getEntryType());
}

TEST(FileCache, StillImageSetsNeedTheSameList) {
    REQUIRE_STORY_MEDIA();
    // The numbering jumps from 0098 to 0100, so the set is defined by the list of files and not by
    // a consecutive run.
    const std::vector<std::string> two = {media().image98, withMedia("$DIR/IMG_0100.JPG")};
    auto set = TRMediaPlayerPlayListEntryVisualStillImageSet::createFromFiles(two, 1, 30);
    ASSERT_NE(nullptr, set);
    FileCache cache;
    auto sound = TRMediaPlayerPlayListEntryAudibleClipAudio::create(media().clip10, 0);
    // An image set has no sound of its own, so adding one together with a sound is refused with 2.
    EXPECT_EQ(2u, cache.add(two[0], set.get(), sound.get()));
    ASSERT_EQ(0u, cache.add(two[0], set.get(), nullptr));
    EXPECT_NE(nullptr, cache.lookupStillImageSet(two));
    // The first file is the key the set was added under, yet neither a shorter list nor one with a
    // repeated file finds it.
    EXPECT_EQ(nullptr, cache.lookupStillImageSet({two[0]}));
    EXPECT_EQ(nullptr, cache.lookupStillImageSet({two[0], two[1], two[1]}));
    // Erasing a list that matches nothing still answers 0 and leaves the set in place, as the size
    // shows. An empty list is an error instead and answers 2.
    EXPECT_EQ(0u, cache.eraseStillImageSet({two[0]}));
    EXPECT_EQ(1u, cache.size());
    EXPECT_EQ(2u, cache.eraseStillImageSet({}));
    EXPECT_EQ(0u, cache.eraseStillImageSet(two));
    EXPECT_EQ(0u, cache.size());
}

// ---- telemetry overlays

TEST(Telemetry, GaugesAreScaledFromTheClipsFrameToTheRequestedOne) {
    // Gauge positions are given in the clip's own 640x480 frame and come out in the requested
    // 1280x720 one, so x is doubled and y grows by 1.5. For the second gauge, 33 becomes 66 across
    // and 49.5 down, which is cut to 49.
    REQUIRE_STORY_MEDIA();
    Kinetrax::FakeOverlayEngine engine;
    // Visibility is written once as a number and once as a boolean, so both spellings are covered.
    const std::string telemetry = R"("telemetry_entry":{"version":1,"template_name":"Speed","language":"de",
        "files":[{"file_name":"/data/a.csv"},{"file_name":"/data/b.csv","file_offset_seconds":2.5}],
        "gauges":[{"gauge_name":"speed","pos_x":100,"pos_y":50,"scale":2,"visible":1},
                  {"gauge_name":"map","pos_x":33,"pos_y":33,"visible":false}]})";
    // The object is left open after a comma so that a telemetry entry and the closing brace can be
    // appended; both readings below reuse it.
    const std::string clip = R"({"version":1,"type":"video","file_path":"$NTSC","point_in_seconds":0,
        "playback_duration_seconds":1,)";
    Reading r = readDocument(videoTrackDocument(clip + telemetry + "}"), Format{1280, 720, 1001, 30000, 48000});
    ASSERT_NE(nullptr, r.board) << r.printed;
    r.board->LockVisualTracks();
    auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(r.board->GetPlayListEntryVisual(0, 0));
    ASSERT_NE(nullptr, video);
    EXPECT_TRUE(video->hasTelemetry());
    // The overlay is cloned while the tracks are locked and is owned here, so it can be examined
    // after the unlock.
    std::unique_ptr<TRMediaPlayerTelemetryEntry> overlay = video->cloneTelemetry();
    r.board->UnlockVisualTracks();
    ASSERT_NE(nullptr, overlay);
    auto* fake = dynamic_cast<Kinetrax::FakeTelemetryEntry*>(overlay->getOverlayEntry());
    ASSERT_NE(nullptr, fake);
    ASSERT_EQ(2u, fake->gauges.size());
    EXPECT_EQ(200.0f, fake->gauges[0]->x);  // 100 × 1280 / 640
    EXPECT_EQ(75.0f, fake->gauges[0]->y);   // 50 × 720 / 480
    EXPECT_EQ(66.0f, fake->gauges[1]->x);
    EXPECT_EQ(49.0f, fake->gauges[1]->y);   // 49.5 truncated
    EXPECT_TRUE(fake->gauges[0]->visible);
    EXPECT_FALSE(fake->gauges[1]->visible);
    EXPECT_EQ("de", fake->language);
    EXPECT_EQ("Speed", fake->templateName);
    ASSERT_EQ(2u, fake->files.size());
    EXPECT_EQ(2.5, fake->files[1].syncOffset);
    EXPECT_TRUE(fake->enabled);

    // The flag is the string "false", not a JSON boolean, and it must still leave the clip without
    // telemetry.
    Reading off = readDocument(videoTrackDocument(clip + R"("telemetry_entry":{"enabled":"false"}})"));
    ASSERT_NE(nullptr, off.board) << off.printed;
    off.board->LockVisualTracks();
    video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(off.board->GetPlayListEntryVisual(0, 0));
    ASSERT_NE(nullptr, video);
    EXPECT_FALSE(video->hasTelemetry());
    off.board->UnlockVisualTracks();
}

}  // namespace
