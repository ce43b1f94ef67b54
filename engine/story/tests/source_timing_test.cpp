// The storyboard-facing operations of a clip's asset-editing list: the
// storyboard's playhead kept inside the clip's placement, the clip's used
// range in source seconds, and the edits at the playhead.
#include <gtest/gtest.h>

#include "engine/entries/entry_visual.h"
#include "engine/story/source_visual_video.h"
#include "story_test_util.h"

namespace {

using namespace storytest;

// Clips of the 10 s media: 2 s from 2 s, 4 s from 2 s, 3 s from the start.
const char kTimingClips[] =
    R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":2,"playback_duration_seconds":2},
       {"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":2,"playback_duration_seconds":4},
       {"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,"playback_duration_seconds":3})";

// Holds a reading together with the editing list extracted from it. The clip pointer is borrowed
// from the board; the list is owned here. Start and length give the clip's placement in storyboard
// frames.
struct TimingBoard {
    Reading reading;
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo* list = nullptr;
    TRMediaPlayerPlayListEntryVisual* clip = nullptr;
    uint32_t start = 0, length = 0;

    // The list is handed back to the board before it is deleted, and the board itself goes
    // afterwards, when the members are destroyed. Both checks matter because opening may have
    // failed halfway.
    ~TimingBoard() {
        if (list && reading.board) reading.board->ReleaseExtracted(list);
        delete list;
    }
    uint32_t boardPlayhead() {
        uint32_t f = 0;
        reading.board->GetFrameIndexPlayheadLocation(&f);
        return f;
    }
};

// Opens the second of three clips, so the storyboard has frames on both sides into which a
// playhead could wrongly stray. A failed ASSERT returns from this helper only, so callers must
// check HasFatalFailure before they use the list.
void openMiddleClip(TimingBoard* t) {
    t->reading = readDocument(videoTrackDocument(kTimingClips, true));
    ASSERT_TRUE(t->reading.board) << t->reading.printed;
    t->clip = t->reading.board->GetPlayListEntryVisual(0, 1);
    ASSERT_NE(nullptr, t->clip);
    ASSERT_EQ(0u, t->reading.board->GetVisualEntryPlacement(0, 1, &t->start, &t->length, true));
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    t->reading.board->ExtractForEditing(t->clip, 3, &out);
    t->list = dynamic_cast<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo*>(out);
    ASSERT_NE(nullptr, t->list);
}

// The list's playhead runs over the whole source while the clip uses only part of it. Positions
// before the in point must land on the placement's start and positions past the out point on its
// end.
TEST(AssetEditingSourceTiming, TheStoryboardPlayheadStaysInsideThePlacement) {
    REQUIRE_STORY_MEDIA();
    TimingBoard t;
    openMiddleClip(&t);
    if (HasFatalFailure()) return;
    double in = 0;
    ASSERT_EQ(0, t.clip->getPointIn(&in));
    uint32_t whole = 0, rate = 0, scale = 0;
    ASSERT_EQ(0u, t.reading.board->GetFrameRateAndScale(&rate, &scale));
    ASSERT_EQ(0, t.clip->getSourceDurationInFrames(rate, scale, &whole));
    const struct {
        double offsetFrames;  // of the list's playhead from the clip's in point
        uint32_t expected;    // from the placement's start
    } cases[] = {{-20, 0}, {10, 10}, {double(t.length) + 20, t.length}};
    for (const auto& k : cases) {
        // Converts a frame offset to a fraction of the source. With 300 source frames and an in
        // point of 0.2, an offset of 10 gives 0.2333.
        const double p = in + k.offsetFrames / whole;
        // Frame 3 lies in the first clip, outside the placement, so each case passes only if the
        // sync really moves the playhead.
        ASSERT_EQ(0u, t.reading.board->SetFrameIndexPlayheadLocation(3, false));
        ASSERT_EQ(0u, t.list->SetNormalizedPlayheadLocation(std::max(0.0, std::min(1.0, p)), false));
        EXPECT_EQ(0u, t.list->syncParentPlayhead()) << k.offsetFrames;
        EXPECT_EQ(t.start + k.expected, t.boardPlayhead()) << k.offsetFrames;
    }
}

// Without the template lock the call answers 4 and leaves the output as it was, hence the start
// value of -1. Once locked, it reports the range in source seconds.
TEST(AssetEditingSourceTiming, TheUsedRangeOnlyUnderTheTemplate) {
    REQUIRE_STORY_MEDIA();
    TimingBoard t;
    openMiddleClip(&t);
    if (HasFatalFailure()) return;
    double first = -1, second = -1;
    EXPECT_EQ(4u, t.list->getSourceTiming(&first, &second));
    EXPECT_EQ(-1, first);
    ASSERT_EQ(0u, t.reading.board->LockTemplate(0, 0));
    ASSERT_TRUE(t.reading.board->IsTemplateLocked());
    ASSERT_EQ(0u, t.list->getSourceTiming(&first, &second));
    uint32_t rate = 0, scale = 0;
    t.list->GetFrameRateAndScale(&rate, &scale);
    EXPECT_NEAR(2.0, first, 1e-6);
    // Rate over scale is the length of one frame in seconds. At 1/30 the clip from 2 s to 6 s
    // therefore ends at about 5.967, the start of its last frame.
    EXPECT_NEAR(6.0 - double(rate) / scale, second, 0.05);  // the last frame inside
    EXPECT_EQ(2u, t.list->getSourceTiming(nullptr, &second));
}

// The playhead is read back after each move, and the edit is compared with that value, so the test
// does not depend on 0.3 or 0.8 being kept exactly.
TEST(AssetEditingSourceTiming, EditsAtThePlayheadUseItAndClamp) {
    REQUIRE_STORY_MEDIA();
    TimingBoard t;
    openMiddleClip(&t);
    if (HasFatalFailure()) return;
    double in = 0, out = 0, playhead = 0;
    ASSERT_EQ(0u, t.list->SetNormalizedPlayheadLocation(0.3, false));
    t.list->GetNormalizedPlayheadLocation(&playhead);
    EXPECT_EQ(0u, t.list->setInPointAtPlayhead());
    t.list->GetNormalizedPointIn(&in);
    EXPECT_NEAR(playhead, in, 1e-9);
    ASSERT_EQ(0u, t.list->SetNormalizedPlayheadLocation(0.8, false));
    t.list->GetNormalizedPlayheadLocation(&playhead);
    EXPECT_EQ(0u, t.list->setOutPointAtPlayhead());
    t.list->GetNormalizedPointOut(&out);
    EXPECT_NEAR(playhead, out, 1e-9);
    // A position before the in point: refused without the clamp the
    // at-playhead edits ask for.
    EXPECT_EQ(2u, t.list->setOutPoint(0.05, false));
}

// The first argument is an absolute frame, not a step: passing the old in point plus 5 moves the
// clip in the storyboard itself by five frames.
TEST(AssetEditingSourceTiming, EntryEditsPassThroughToTheSource) {
    REQUIRE_STORY_MEDIA();
    TimingBoard t;
    openMiddleClip(&t);
    if (HasFatalFailure()) return;
    uint32_t before = 0, after = 0;
    ASSERT_EQ(0, t.clip->getPointInFrame(&before));
    EXPECT_EQ(0u, t.list->passFirstEntryEdit(before + 5, 0));
    ASSERT_EQ(0, t.clip->getPointInFrame(&after));
    EXPECT_EQ(before + 5, after);
}

}  // namespace
