/*
 * Checks the edits that change entry lengths: trims of clips, resizes of titles and colours, and
 * rolls that move the cut between two neighbours. Trims and resizes turn freed time into
 * placeholder entries and grow by eating them, while a roll gives one neighbour what the other
 * loses. The tests compare the track's lengths after each step, so every call builds on the state
 * left by the one before. A last argument of false skips the layout and leaves the track pending,
 * and a further trim is refused until it has been laid out. Status 23 marks an edit that was
 * stopped by a limit, whether it moved part of the way or not at all.
 */
#include <gtest/gtest.h>

#include "edit_test_util.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/import/media_probe.h"
#include "render_test_util.h"

namespace {

using V = std::vector<uint32_t>;

// One 300-frame clip with sound, made once for the suite.
class EditMedia : public ::testing::Test {
protected:
    // Trims and Roll are aliases of this class but separate suites to GoogleTest, so this runs
    // once for each of them. Without ffmpeg it returns early and s_clip stays empty, which is what
    // SetUp() tests for.
    static void SetUpTestSuite() {
        if (!kztest::haveProgram("ffmpeg")) return;
        installEntryMediaServices();
        s_dir = new kztest::TempDir;
        s_clip = makeClip(s_dir->file("long.mp4"), "30000/1001", "160x90", 300);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // A skip in SetUp() keeps the test body from running, so the bodies can rely on a clip being
    // there.
    void SetUp() override {
        if (s_clip.empty()) {
            kztest::reportMissingTool("ffmpeg");
            GTEST_SKIP() << "no clip";
        }
    }
    // A video of `frames` frames from `in` (a fraction of the 300-frame source).
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> video(double in, uint32_t frames) {
        auto v = TRMediaPlayerPlayListEntryVisualVideo::create(s_clip);
        if (!v) return v;
        v->setPointIn(in);
        v->setPointOut(in + frames / 300.0);
        return v;
    }
    static std::unique_ptr<TRMediaPlayerPlayListEntryAudibleClipAudio> sound(double in, uint32_t frames) {
        auto a = TRMediaPlayerPlayListEntryAudibleClipAudio::create(s_clip, 0);
        if (!a) return a;
        a->setPointIn(in);
        a->setPointOut(in + frames / 300.0);
        return a;
    }
    static kztest::TempDir* s_dir;
    static std::string s_clip;
};
kztest::TempDir* EditMedia::s_dir = nullptr;
std::string EditMedia::s_clip;

using Trims = EditMedia;
using Roll = EditMedia;

// Takes the maker as a function pointer because EditMedia::video is protected: a test body, being
// in a derived class, may name it, but this free function may not.
std::unique_ptr<TestPlayList> threeVideos(std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> (*make)(double,
                                                                                                          uint32_t)) {
    auto p = makePlayList();
    for (uint32_t i = 0; i < 3; ++i) p->InsertVisualEntry(make(0.2, 100).get(), 0, i, false, nullptr);
    // Trims need a finished layout, and the inserts above left the track waiting.
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    return p;
}

TEST_F(Trims, FreedTimeBecomesAPlaceholderAndGrowthTakesItBack) {
    auto p = threeVideos(&EditMedia::video);
    ASSERT_EQ((V{100, 100, 100}), visualLengths(p.get()));
    // Kept to show that the third clip stays the same object while its index moves from 2 to 3 and
    // back as the placeholder comes and goes.
    TRMediaPlayerPlayListEntry* third = p->GetPlayListEntryVisual(0, 2);
    // A negative end delta shortens the entry and a positive one lengthens it. The start delta
    // works the other way round: positive cuts frames off the front.
    ASSERT_EQ(0u, p->TrimVisualEntryAt(0, 1, 0, -10, true));
    EXPECT_EQ((V{100, 90, 10, 100}), visualLengths(p.get()));
    EXPECT_TRUE(placeholderAt(p.get(), 0, 2));
    EXPECT_EQ(third, p->GetPlayListEntryVisual(0, 3));
    ASSERT_EQ(0u, p->TrimVisualEntryAt(0, 1, 0, 4, true));
    EXPECT_EQ((V{100, 94, 6, 100}), visualLengths(p.get()));
    // 94 + 6 = 100 uses the placeholder up, so it disappears; the other 4 frames asked for are
    // dropped and the status says so.
    ASSERT_EQ(23u, p->TrimVisualEntryAt(0, 1, 0, 10, true));  // only the placeholder's 6 frames
    EXPECT_EQ((V{100, 100, 100}), visualLengths(p.get()));
    EXPECT_EQ(third, p->GetPlayListEntryVisual(0, 2));
    expectConsistent(p.get());

    // The start side: shrink makes a placeholder before, growth takes it.
    ASSERT_EQ(0u, p->TrimVisualEntryAt(0, 1, 30, 0, true));
    EXPECT_EQ((V{100, 30, 70, 100}), visualLengths(p.get()));
    // The placeholder now sits at index 1, so the trimmed clip has to be fetched from index 2.
    ASSERT_EQ(0u, p->TrimVisualEntry(p->GetPlayListEntryVisual(0, 2), -30, 0, true));
    EXPECT_EQ((V{100, 100, 100}), visualLengths(p.get()));
    expectConsistent(p.get());
}

// Follows one track through its limits; the refusals come first and must leave the three lengths
// untouched.
TEST_F(Trims, LimitsAndRefusals) {
    auto p = threeVideos(&EditMedia::video);
    // The first entry has nothing before it to take time from, which is a different answer from
    // being blocked by a real clip.
    EXPECT_EQ(kPlayListNoStartIndex, p->TrimVisualEntryAt(0, 0, -5, 0, true));
    EXPECT_EQ(23u, p->TrimVisualEntryAt(0, 1, -5, 0, true));  // the previous entry is a real clip
    EXPECT_EQ(23u, p->TrimVisualEntryAt(0, 1, 0, 5, true));   // so is the next
    EXPECT_EQ(kPlayListBadArgument, p->TrimVisualEntryAt(0, 3, 0, -5, true));
    EXPECT_EQ(kPlayListBadArgument, p->TrimVisualEntryAt(4, 0, 0, -5, true));
    EXPECT_EQ((V{100, 100, 100}), visualLengths(p.get()));
    // One frame stays of a video shrunk by more than its length.
    EXPECT_EQ(23u, p->TrimVisualEntryAt(0, 1, 500, 0, true));
    // The clip keeps its last frame and the other 99 become a placeholder in front of it, so the
    // last entry is now at index 3.
    EXPECT_EQ((V{100, 99, 1, 100}), visualLengths(p.get()));
    // The last entry grows to its source end, with no placeholder to take from.
    EXPECT_EQ(23u, p->TrimVisualEntryAt(0, 3, 0, 500, true));
    double out = 0;
    p->GetPlayListEntryVisual(0, 3)->getPointOut(&out);
    EXPECT_DOUBLE_EQ(1.0, out);
    // The clip starts at 0.2, frame 60 of 300, so reaching the source end gives 300 - 60 = 240
    // frames.
    EXPECT_EQ((V{100, 99, 1, 240}), visualLengths(p.get()));
    // A second trim waits for the layout.
    ASSERT_EQ(0u, p->TrimVisualEntryAt(0, 0, 0, -10, false));
    EXPECT_EQ(kPlayListLayoutPending, p->TrimVisualEntryAt(0, 0, 0, -10, false));
    p->UpdateTrackLayout(1, 0, true);
    // The first entry is 90 and not 80: the refused second trim had no effect.
    EXPECT_EQ((V{90, 10, 99, 1, 240}), visualLengths(p.get()));
    expectConsistent(p.get());
}

// The lengths are compared with those read at the start and not with a literal 100, so the test
// rests on how the time is shared out and not on the exact length of a sound entry.
TEST_F(Trims, SoundKeepsTwoFramesAndPlaceholdersTakeTheDifference) {
    auto p = makePlayList();
    for (uint32_t i = 0; i < 3; ++i) p->InsertAudibleEntry(sound(0.2, 100).get(), 0, i, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    const V start = audibleLengths(p.get());
    ASSERT_EQ(3u, start.size());
    EXPECT_EQ(23u, p->TrimAudibleEntryAt(0, 1, 0, -500, true));
    V after = audibleLengths(p.get());
    ASSERT_EQ(4u, after.size());
    EXPECT_EQ(2u, after[1]);
    EXPECT_EQ(start[1], after[1] + after[2]);  // the next entry keeps its frame
    // Growth by 500 stops at the end of the placeholder, which restores the starting lengths
    // exactly.
    ASSERT_EQ(23u, p->TrimAudibleEntryAt(0, 1, 0, 500, true));
    EXPECT_EQ(start, audibleLengths(p.get()));
    expectConsistent(p.get());
}

// The table shrinks a 10-frame title that has a 30-frame colour after it. The two sides are
// independent: 3 off the start and 4 off the end leave 10 - 3 - 4 = 3 frames between placeholders
// of 3 and 4, and the colour does not move.
TEST(Resize, TitlesAndColoursChangeTheirFrameCount) {
    struct Case {
        int32_t startDelta, endDelta;
        uint32_t expect;
        V lengths;
    } cases[] = {
        {0, -20, 23, {2, 8, 30}},   // two frames stay, the rest is a placeholder after
        {20, 0, 23, {9, 1, 30}},    // one frame stays, a placeholder before
        {0, -4, 0, {6, 4, 30}},
        {3, -4, 0, {3, 3, 4, 30}},
    };
    for (const Case& c : cases) {
        auto p = makePlayList();
        p->InsertVisualEntry(title("T", 10).get(), 0, 0, false, nullptr);
        p->InsertVisualEntry(colour(30).get(), 0, 1, true, nullptr);
        EXPECT_EQ(c.expect, p->ResizeVariableLengthVisualEntryAt(0, 0, c.startDelta, c.endDelta, true));
        EXPECT_EQ(c.lengths, visualLengths(p.get())) << c.startDelta << " " << c.endDelta;
    }
    // Growth into a placeholder, and the maximum length.
    auto p = makePlayList();
    p->InsertVisualEntry(title("T", 30).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(colour(12, true).get(), 0, 1, false, nullptr);
    p->InsertVisualEntry(title("U", 30).get(), 0, 2, false, nullptr);
    p->InsertVisualEntry(colour(5).get(), 0, 3, true, nullptr);
    uint32_t frames = 0;
    ASSERT_EQ(0u, p->GetVisualEntryMaxLengthAt(0, 0, &frames));
    // The title's own 30 frames plus the 12 of the placeholder behind it.
    EXPECT_EQ(42u, frames);
    ASSERT_EQ(0u, p->GetVisualEntryMaxLengthAt(0, 2, &frames));
    // A real entry follows directly, so its present length is already the maximum.
    EXPECT_EQ(30u, frames);
    ASSERT_EQ(0u, p->GetVisualEntryMaxLength(p->GetPlayListEntryVisual(0, 3), &frames));
    // Nothing follows the last entry, so its length has no bound.
    EXPECT_EQ(UINT32_MAX, frames);
    ASSERT_EQ(0u, p->ResizeVariableLengthVisualEntryAt(0, 0, 0, 5, true));
    EXPECT_EQ((V{35, 7, 30, 5}), visualLengths(p.get()));
    // Only 7 placeholder frames are left, so 35 grows to 42 and the placeholder goes. The final
    // colour thereby moves from index 3 to 2, the index used below.
    ASSERT_EQ(23u, p->ResizeVariableLengthVisualEntryAt(0, 0, 0, 50, true));
    EXPECT_EQ((V{42, 30, 5}), visualLengths(p.get()));
    ASSERT_EQ(0u, p->ResizeVariableLengthVisualEntryAt(0, 2, 0, 50, true));  // the last grows freely
    EXPECT_EQ((V{42, 30, 55}), visualLengths(p.get()));
    expectConsistent(p.get());
}

// A trim that got through marks its track even when it changed nothing: the
// next edit of that kind waits for the layout.
TEST(Resize, ATrimThatChangesNothingStillMarksTheTrack) {
    const struct {
        uint32_t frames;
        int32_t startDelta, endDelta;
        uint32_t expect;
    } cases[] = {{10, 0, 0, 0}, {2, 0, -1, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        auto p = makePlayList();
        // Both inserts lay the track out at once, so a pending mark seen later can only come from
        // the resize.
        p->InsertVisualEntry(title("T", c.frames).get(), 0, 0, true, nullptr);
        p->InsertVisualEntry(colour(30).get(), 0, 1, true, nullptr);
        EXPECT_EQ(c.expect, p->ResizeVariableLengthVisualEntryAt(0, 0, c.startDelta, c.endDelta, false));
        EXPECT_TRUE(p->HasPendingTrackLayout());
        EXPECT_EQ(kPlayListLayoutPending, p->ResizeVariableLengthVisualEntryAt(0, 0, 0, 0, false));
    }
}

// The shortening is not undone when the placeholder cannot be made, so the entries behind move up:
// 30 + 30 becomes 20 + 30.
TEST(Resize, AFailedPlaceholderStillLeavesTheTrackToBeLaidOut) {
    auto p = makeFailingPlayList();
    fillTrack(p.get(), {30, 30});
    p->failPlaceholders(1);
    EXPECT_EQ(kPlayListOutOfMemory, p->ResizeVariableLengthVisualEntryAt(0, 0, 0, -10, false));
    // The entry was shortened: the track must be laid out again before it is read.
    EXPECT_TRUE(p->HasPendingTrackLayout());
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    EXPECT_EQ((V{20, 30}), visualLengths(p.get()));
    p->failPlaceholders(1);
    // With the layout asked for, the error is still returned, yet the new length can be read
    // without a separate update.
    EXPECT_EQ(kPlayListOutOfMemory, p->ResizeVariableLengthVisualEntryAt(0, 0, 0, -10, true));
    EXPECT_EQ((V{10, 30}), visualLengths(p.get()));
    expectConsistent(p.get());
}

// A roll keeps the sum of the two neighbours: 100 + 100 becomes 70 + 130, then 80 + 120, and the
// colour behind them stays at frame 200. The second clip starts at 0.5 of its source, so it has
// 150 earlier frames to grow into.
TEST_F(Roll, TheCutMovesAndTheRestStays) {
    auto p = makePlayList();
    p->InsertVisualEntry(video(0.2, 100).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(video(0.5, 100).get(), 0, 1, false, nullptr);
    p->InsertVisualEntry(colour(20).get(), 0, 2, true, nullptr);
    // 7 is a value that no result here takes, so it shows whether an output was written.
    int32_t appliedStart = 7, appliedEnd = 7;
    uint32_t cut = 0;
    ASSERT_EQ(0u, p->RollVisualEntryAt(0, 0, 0, -30, &appliedStart, &appliedEnd, &cut, true));
    EXPECT_EQ((V{70, 130, 20}), visualLengths(p.get()));
    EXPECT_EQ(0, appliedStart);
    EXPECT_EQ(-30, appliedEnd);
    EXPECT_EQ(70u, cut);
    // The same cut reached from its other side: moving the start of entry 1 later by 10 lengthens
    // entry 0.
    ASSERT_EQ(0u, p->RollVisualEntryAt(0, 1, 10, 0, &appliedStart, &appliedEnd, &cut, true));
    EXPECT_EQ((V{80, 120, 20}), visualLengths(p.get()));
    EXPECT_EQ(10, appliedStart);
    EXPECT_EQ(80u, cut);
    struct Case {
        uint32_t index;
        int32_t startDelta, endDelta;
        uint32_t expect;
    } refusals[] = {{0, -5, 0, 2}, {2, 0, 5, 2}, {1, 5, 5, 2}, {1, 0, 0, 0}, {7, 0, 5, 2}};
    for (const Case& c : refusals)
        EXPECT_EQ(c.expect, p->RollVisualEntryAt(0, c.index, c.startDelta, c.endDelta, nullptr, nullptr, nullptr, true));
    EXPECT_EQ((V{80, 120, 20}), visualLengths(p.get()));
    expectConsistent(p.get());
}

TEST_F(Roll, SourceEndsAndTransitionsStopTheCut) {
    auto p = makePlayList();
    p->InsertVisualEntry(video(0.2, 100).get(), 0, 0, false, nullptr);
    // In point 0.0 leaves no earlier source frames, so this clip cannot grow at its start and the
    // cut cannot move left at all.
    p->InsertVisualEntry(video(0.0, 100).get(), 0, 1, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    int32_t applied = 7;
    EXPECT_EQ(23u, p->RollVisualEntryAt(0, 0, 0, -30, nullptr, &applied, nullptr, true));
    EXPECT_EQ(7, applied);  // nothing moved, nothing written
    EXPECT_EQ((V{100, 100}), visualLengths(p.get()));

    auto q = makePlayList();
    q->InsertVisualEntry(video(0.2, 100).get(), 0, 0, false, nullptr);
    // With 150 source frames before its in point this clip could take all 90, so it is the
    // transition that stops the roll.
    q->InsertVisualEntry(video(0.5, 100).get(), 0, 1, false, nullptr);
    q->UpdateTrackLayout(0, uint32_t(-1), true);
    ASSERT_EQ(0u, q->SetVisualEntryTransitionAt(0, 0, dissolve(1.0).get()));
    ASSERT_EQ(0u, q->UpdateTrackLayout(0, uint32_t(-1), true));
    EXPECT_EQ(23u, q->RollVisualEntryAt(0, 0, 0, -90, nullptr, &applied, nullptr, true));
    EXPECT_EQ(-69, applied);  // 100 - 30 transition frames - 1
    uint32_t first = 0;
    q->GetPlayListEntryVisual(0, 0)->getDurationInFrames(kRate, kScale, &first);
    // 100 - 69: the transition's frames and one more remain.
    EXPECT_EQ(31u, first);
    expectConsistent(q.get());
}

// The given 100-frame entry (taken over) and a 100-frame colour after it.
template <typename Entry>
Entry* beforeAColour(TRMediaPlayerPlayList* p, std::unique_ptr<Entry> entry) {
    Entry* first = entry.get();
    // The fourth argument goes with the ownership: false where the pointer is released to the
    // list, true below where a temporary still owns the entry and destroys it at the end of the
    // statement.
    EXPECT_EQ(0u, p->InsertVisualEntryAtFrame(entry.release(), 0, 0, false, true, false, true, nullptr));
    EXPECT_EQ(0u, p->InsertVisualEntryAtFrame(colour(100).get(), 0, 100, true, true, false, true, nullptr));
    return first;
}

TEST(RollRefusal, APartWayFailureIsLaidOutAsItStands) {
    auto p = makePlayList();
    StubbornColour* first = beforeAColour(p.get(), std::make_unique<StubbornColour>(100));
    first->refuse = true;
    // The next entry grows first; the first one then refuses to shrink.
    EXPECT_EQ(kTRNotAllowed, p->RollVisualEntryAt(0, 0, 0, -10, nullptr, nullptr, nullptr, false));
    EXPECT_TRUE(p->HasPendingTrackLayout());
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    // Nothing is rolled back: the colour has its 10 extra frames, the first entry keeps its 100,
    // and the track is 210 frames long.
    EXPECT_EQ((V{100, 110}), visualLengths(p.get()));
    expectConsistent(p.get());
}

// The moved cut is reported even when the layout after it fails.
TEST(RollRefusal, AFailedLayoutStillReportsTheMove) {
    auto p = makePlayList();
    LayoutBreakingColour* first = beforeAColour(p.get(), std::make_unique<LayoutBreakingColour>(100));
    first->broken = true;
    int32_t appliedStart = 7, appliedEnd = 7;
    // The final true makes the layout part of this call, so its failure becomes the returned
    // status although the cut has already moved.
    EXPECT_NE(0u, p->RollVisualEntryAt(0, 0, 0, -10, &appliedStart, &appliedEnd, nullptr, true));
    EXPECT_EQ(0, appliedStart);
    EXPECT_EQ(-10, appliedEnd);
}

TEST_F(Roll, AttachedSoundFollowsAndIsLaidOut) {
    auto p = makePlayList();
    TRMediaPlayerPlayListEntryVisual *v0 = nullptr, *v1 = nullptr;
    TRMediaPlayerPlayListEntryAudible *a0 = nullptr, *a1 = nullptr;
    ASSERT_EQ(0u, p->InsertAttachedEntriesAtFrame(video(0.2, 100).get(), sound(0.2, 100).get(), 0, 0, 0, &v0, &a0));
    ASSERT_EQ(0u,
              p->InsertAttachedEntriesAtFrame(video(0.5, 100).get(), sound(0.5, 100).get(), 0, 0, 100, &v1, &a1));
    // Moving the start of the second clip 30 frames earlier puts its in point at 0.5 - 30 / 300 =
    // 0.4 and the first clip's out point at 0.2 + 70 / 300 = 0.433. Only the picture is named in
    // the call; the loop checks that each sound has the same points.
    ASSERT_EQ(0u, p->RollVisualEntry(v1, -30, 0, nullptr, nullptr, nullptr, true));
    for (auto pair : {std::make_pair<TRMediaPlayerPlayListEntry*, TRMediaPlayerPlayListEntry*>(v0, a0),
                      std::make_pair<TRMediaPlayerPlayListEntry*, TRMediaPlayerPlayListEntry*>(v1, a1)}) {
        double vin = 0, vout = 0, ain = 0, aout = 0;
        pair.first->getPointIn(&vin);
        pair.first->getPointOut(&vout);
        pair.second->getPointIn(&ain);
        pair.second->getPointOut(&aout);
        EXPECT_DOUBLE_EQ(vin, ain);
        EXPECT_DOUBLE_EQ(vout, aout);
    }
    EXPECT_EQ((V{70, 130}), visualLengths(p.get()));
    EXPECT_EQ(visualLengths(p.get()), audibleLengths(p.get()));  // the sound track was laid out too
    // The second picture starts at 70, and so does its sound: a layout left as
    // it was would still play the first clip's sound there.
    TRMediaPlayerPlayListRenderInfoAudible info;
    ASSERT_EQ(0u, p->GetRenderInfoAudible(70, &info));
    // One node means that the two sounds do not overlap at the cut; its GUID then tells which of
    // them plays.
    ASSERT_EQ(1u, info.getNodeCount());
    EXPECT_EQ(a1->getGuid(), TRMediaPlayerGUID(info.getNodes()[0]->entryGuid.guid, true));
    expectConsistent(p.get());
}

}  // namespace
