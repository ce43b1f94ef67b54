/*
 * Reads whole playlist documents and checks where their entries start and stop in the source and
 * how many frames they take on the track. Start and stop are fractions of the source's length,
 * fetched by two helpers that copy them out under the matching track lock. The other tests ask the
 * board for frame counts, to check how seconds are rounded and how the error is kept from adding
 * up over a track. The last one calls the rounding function directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/story/entry_timing.h"
#include "story_test_util.h"

namespace {

using namespace storytest;

// With the ten-second clip, 8 s is 0.8, and a value above 1 lies past its end. The starting values
// match no expected result, so an entry that was not found shows up as a failure.
struct Points {
    double in = -1, out = -1;
    int32_t handling = 0;
};

// The entry pointer is used only while the tracks are locked; the caller gets plain copies.
Points visualPoints(TRMediaPlayerPlayListStoryboard& board, uint32_t track = 0, uint32_t index = 0) {
    Points p;
    board.LockVisualTracks();
    if (TRMediaPlayerPlayListEntryVisual* e = board.GetPlayListEntryVisual(track, index)) {
        e->getPointIn(&p.in);
        e->getPointOut(&p.out);
        p.handling = e->getUndefinedSourceFrameHandling();
    }
    board.UnlockVisualTracks();
    return p;
}

// Audible tracks have their own lock. handling stays 0 here because it is not read.
Points audiblePoints(TRMediaPlayerPlayListStoryboard& board, uint32_t track, uint32_t index = 0) {
    Points p;
    board.LockAudibleTracks();
    if (TRMediaPlayerPlayListEntryAudible* e = board.GetPlayListEntryAudible(track, index)) {
        e->getPointIn(&p.in);
        e->getPointOut(&p.out);
    }
    board.UnlockAudibleTracks();
    return p;
}

// From 8 s, a length of 4 s would end at 12 s. With no behaviour named, the range moves back to
// 6–10 s, or 0.6 to 1, while "clip" keeps the start and cuts the end. For 12 s, the absolute kinds
// start at 0 and run to 1.2, and the relative kinds keep 0.8 and run to 2.
TEST(EntryTiming, EdgeBehavioursOfTheTenSecondClip) {
    REQUIRE_STORY_MEDIA();
    struct Case {
        const char* keys;
        // Frame counts turn into fractions at 30 a second: 60 frames are 2 s, so 0.5 grows to 0.7.
        // At double speed, 1 s is frame 30 of 150.5, and 2 s more end at frame 90.
        double in, out;
        // 2 for the repeat kinds and 1 for the rest, including those that stay inside the source.
        int32_t handling;
    } cases[] = {
        {R"("point_in_seconds":8,"playback_duration_seconds":4)", 0.6, 1, 1},
        {R"("point_in_seconds":8,"playback_duration_seconds":4,"terminal_point_edge_behavior":"clip")", 0.8, 1, 1},
        {R"("point_in_seconds":8,"playback_duration_seconds":12,"terminal_point_edge_behavior":"clamp_absolute")", 0, 1.2, 1},
        {R"("point_in_seconds":8,"playback_duration_seconds":12,"terminal_point_edge_behavior":"repeat_absolute")", 0, 1.2, 2},
        {R"("point_in_seconds":8,"playback_duration_seconds":12,"terminal_point_edge_behavior":"clamp_relative")", 0.8, 2, 1},
        {R"("point_in_seconds":8,"playback_duration_seconds":12,"terminal_point_edge_behavior":"repeat_relative")", 0.8, 2, 2},
        {R"("point_in_seconds":2,"point_out_seconds_source":12,"terminal_point_edge_behavior":"clip")", 0.2, 1, 1},
        {R"("point_in_seconds_source":5,"playback_duration_frames_transformed_source":60)", 0.5, 0.7, 1},
        {R"("point_in_frame_indices_transformed_source":30,"playback_duration_seconds":1)", 0.1, 0.2, 1},
        // Twice the speed: the source's 300 frames play as 150 and a half.
        {R"("speed_factor":2,"point_in_seconds":1,"playback_duration_seconds":2)", 30 / 150.5, 90 / 150.5, 1},
    };
    const Format f;
    for (const Case& c : cases) {
        Reading r = readDocument(videoTrackDocument(std::string(R"({"version":1,"type":"video","file_path":"$CLIP10",)") +
                                                    c.keys + "}", false, helpers(f)),
                                 f);
        ASSERT_NE(nullptr, r.board) << c.keys << "\n" << r.printed;
        const Points p = visualPoints(*r.board);
        EXPECT_NEAR(c.in, p.in, 1e-9) << c.keys;
        EXPECT_NEAR(c.out, p.out, 1e-9) << c.keys;
        EXPECT_EQ(c.handling, p.handling) << c.keys;
    }
}

TEST(EntryTiming, SpeedNodesPastTheSourceLandAtItsEnd) {
    REQUIRE_STORY_MEDIA();
    const Format f;
    Reading r = readDocument(
        videoTrackDocument(R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,
            "playback_duration_seconds":1,"speed_ramp":[
              {"version":1,"node_position_seconds":0,"node_speed_factor":1},
              {"version":1,"node_position_seconds":15,"node_speed_factor":2}]})",
                           true, helpers(f)),
        f);
    ASSERT_NE(nullptr, r.board) << r.printed;
    r.board->LockVisualTracks();
    TRMediaPlayerPlayListEntryVisual* e = r.board->GetPlayListEntryVisual(0, 0);
    ASSERT_NE(nullptr, e);
    uint32_t count = 0;
    double position = 0, speed = 0;
    e->getSpeedNodeCount(&count);
    e->getSpeedNode(1, &position, &speed);
    r.board->UnlockVisualTracks();
    // The node at 15 s is kept, not dropped. It moves to 1.0, the end of the ten-second source,
    // with its speed unchanged.
    EXPECT_EQ(2u, count);
    EXPECT_EQ(1.0, position);
    EXPECT_EQ(2.0, speed);
}

TEST(EntryTiming, StandaloneAudioShiftsOrClipsAtTheSongsEnd) {
    REQUIRE_STORY_MEDIA();
    // 50 s plus 20 s passes the end of the song by 10 s. "shift" starts 10 s earlier, at 40 s, and
    // "clip" stays at 50 s and loses the rest, so both stop at exactly 1.0.
    for (const char* edge : {"shift", "clip"}) {
        Reading r = readDocument(std::string(R"({"version":1,"playlist_interpretation_method":"template_edl_user",
            "playlist":{"version":1,"audio_tracks":{"0":{"version":1,"entries":[
              {"version":1,"type":"standalone_audio","file_path":"$SONG","point_in_seconds":50,
               "playback_duration_seconds":20,"terminal_point_edge_behavior":")") +
                                 edge + R"("}]}}}})");
        ASSERT_NE(nullptr, r.board) << r.printed;
        const Points p = audiblePoints(*r.board, 0);
        // The song lasts 60 s and a little more of AAC priming.
        EXPECT_NEAR(std::string(edge) == "shift" ? 40.0 / 60 : 50.0 / 60, p.in, 0.002) << edge;
        EXPECT_EQ(1.0, p.out) << edge;
    }
}

// Gives the entries joined by commas but without brackets, ready to be put into a track's list.
std::string colourCards(int count) {
    std::string entries;
    for (int i = 0; i < count; ++i)
        entries += std::string(i ? "," : "") +
                   R"({"version":1,"type":"solid_color","playback_duration_seconds":1,"is_system_owned_placeholder":"false"})";
    return entries;
}

TEST(EntryTiming, ColourCardsDoNotDriftFromTheSecondsWritten) {
    // At 30000/1001 frames a second, a one-second card is 29.97 frames and rounds to 30, so a row
    // of cards slowly runs ahead of the written time.
    const Format ntsc{320, 240, 1001, 30000, 48000};
    for (bool withHelpers : {false, true}) {
        Reading r = readDocument(videoTrackDocument(colourCards(40), false, withHelpers ? helpers(ntsc) : ""), ntsc);
        ASSERT_NE(nullptr, r.board) << r.printed;
        std::vector<uint32_t> lengths;
        r.board->GetVisualEntryEffectiveDurations(0, &lengths);
        ASSERT_EQ(40u, lengths.size());
        uint32_t total = 0;
        r.board->GetVisualTrackNumFrames(0, &total, true);
        // Without helpers, a card gives up a frame once the track is more than one frame ahead.
        // After 33 cards it is 990 against 989.01, still within one; the card at index 33 would
        // make it 1020 against 1018.98, so it gets 29. With helpers, all the cards keep 30.
        for (size_t i = 0; i < lengths.size(); ++i)
            EXPECT_EQ(withHelpers || i != 33 ? 30u : 29u, lengths[i]) << i << (withHelpers ? " with helpers" : "");
        EXPECT_EQ(withHelpers ? 1200u : 1199u, total);
    }
}

// A card of no frames on a track that already runs more than a frame long
// (here its negative length took the written seconds back) is given one frame
// by the correction, not left empty.
TEST(EntryTiming, ACardTheTrackOutrunsKeepsOneFrame) {
    const Format f;
    Reading r = readDocument(
        videoTrackDocument(R"({"version":1,"type":"solid_color","playback_duration_seconds":-5,
            "is_system_owned_placeholder":"false"})"),
        f);
    ASSERT_NE(nullptr, r.board) << r.printed;
    uint32_t total = 0;
    r.board->GetVisualTrackNumFrames(0, &total, true);
    EXPECT_EQ(1u, total);
}

TEST(EntryTiming, WholeClipsLastTheFramesFfprobeCounts) {
    REQUIRE_STORY_MEDIA();
    for (const std::string* clip : {&media().clipNtsc, &media().clipWide}) {
        // ffprobe decodes the stream to count its frames, which gives a figure that does not
        // depend on the reader.
        const kztest::CommandResult probe =
            kztest::runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames,r_frame_rate", "-of", "csv=p=0", *clip});
        ASSERT_EQ(0, probe.exitCode);
        // ffprobe writes the fields in its own order, so the rate comes before the comma and the
        // count after it, although the count is asked for first.
        const std::string rate = probe.output.substr(0, probe.output.find(','));
        const uint32_t frames = std::stoul(probe.output.substr(probe.output.find(',') + 1));
        // The playlist runs at the clip's own rate, so that one source frame fills one track
        // frame. A rate other than 30000/1001 is taken as 60000/1001.
        const Format own{640, 480, 1001, rate == "30000/1001" ? 30000u : 60000u, 48000};
        // A million seconds is far longer than the clips, so "clip" cuts the entry to the whole
        // source.
        Reading r = readDocument(videoTrackDocument(std::string(R"({"version":1,"type":"video","file_path":")") + *clip +
                                                        R"(","point_in_seconds":0,"playback_duration_seconds":1000000,
                "terminal_point_edge_behavior":"clip"})",
                                                    clip == &media().clipNtsc),
                                 own);
        ASSERT_NE(nullptr, r.board) << r.printed;
        uint32_t total = 0;
        r.board->GetVisualTrackNumFrames(0, &total, true);
        EXPECT_EQ(frames, total) << *clip;
    }
}

// The last two arguments are a frame's length as a fraction of a second, so the count is seconds ×
// 30000 / 1001 in the first line.
TEST(EntryTiming, FramesOfSecondsRoundHalvesUp) {
    using kz::story::framesOfSeconds;
    EXPECT_EQ(30u, framesOfSeconds(1.0, 1001, 30000));   // 29.97
    EXPECT_EQ(2u, framesOfSeconds(0.05, 1, 30));         // 1.5
    // Negative time gives no frames instead of wrapping round to a huge unsigned number.
    EXPECT_EQ(0u, framesOfSeconds(-3.0, 1, 30));
    // Too large a result stops at the highest 32-bit value; converting such a double directly
    // would be undefined in C++.
    EXPECT_EQ(4294967295u, framesOfSeconds(1e300, 1, 30));
}

}  // namespace
