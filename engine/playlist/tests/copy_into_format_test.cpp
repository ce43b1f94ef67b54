/*
 * Copies play lists into a target of another frame size or frame rate and checks what arrives:
 * lengths, placements, attachments, the association snapshot, positions and text heights. A target
 * has to be without a format when the copy starts, and a copy that fails leaves it without tracks
 * or format. The cases with real video share one clip that is generated once for the suite, and
 * they are skipped when ffmpeg is not there. Several cases also look at the source afterwards,
 * since the copy adjusts out points and scales and must do so on its own entries.
 */
#include <gtest/gtest.h>

#include "engine/entries/entry_audio_file.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/copy_into_format.h"
#include "render_test_util.h"

namespace {

// A play list of the storyboard kind number, so that the copy stretches
// the later tracks by the main track's change.
class BoardKindPlayList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 2; }
};

// The last two numbers form the duration of a frame, rate over scale: 1, 25 is 25 frames a second
// and 1001, 30000 is 29.97.
template <typename List = TestPlayList>
std::unique_ptr<List> listAt(uint32_t w, uint32_t h, uint32_t rate, uint32_t scale) {
    auto p = std::make_unique<List>();
    TRMediaPlayerPlayList::setFormat(p.get(), w, h, rate, scale, 48000, 1.0);
    return p;
}

// A failed lookup also yields 0, so an expected non-zero length checks that the entry exists as
// well.
uint32_t framesOf(TRMediaPlayerPlayList* p, uint32_t track, uint32_t index) {
    uint32_t start = 0, length = 0;
    return p->GetVisualEntryPlacement(track, index, &start, &length, true) == 0 ? length : 0;
}

TEST(CopyIntoFormat, HelpersAndRefusals) {
    EXPECT_EQ(98304, toFixed16(1.5f));
    // The conversion cuts towards zero: -1.00001 × 65536 is about -65536.66 and becomes -65536,
    // where rounding or flooring would give -65537.
    EXPECT_EQ(-65536, toFixed16(-1.00001f));
    // A zero divisor yields 0 instead of infinity.
    EXPECT_EQ(0.0, divideOrZero(3.0, 0.0));
    EXPECT_EQ(1.5, divideOrZero(3.0, 2.0));
    TRStringAttributeColor colour{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(TRStringAttributeColor{}, setOpaqueWhite(colour));

    auto source = makePlayList();
    fillTrack(source.get(), {10});
    auto formatted = makePlayList();
    // A target that already has a format is refused with 8 before anything is copied, so it still
    // has no tracks.
    EXPECT_EQ(8u, TRMediaPlayerPlayList::copyIntoFormat(formatted.get(), source.get(), 640, 360, 1, 25, 48000, 1.0));
    int32_t tracks = -1;
    formatted->GetNumVisualTracks(&tracks);
    EXPECT_EQ(0, tracks);
    TestPlayList fresh;
    EXPECT_EQ(2u, TRMediaPlayerPlayList::copyIntoFormat(&fresh, source.get(), 0, 360, 1, 25, 48000, 1.0));
    auto noSound = std::make_unique<TestPlayList>();
    // As its format was refused, this list has none, and a source without a format is refused with
    // 2.
    TRMediaPlayerPlayList::setFormat(noSound.get(), 320, 180, kRate, kScale, 0, 1.0);  // refused: no sample rate
    EXPECT_EQ(2u, TRMediaPlayerPlayList::copyIntoFormat(&fresh, noSound.get(), 640, 360, 1, 25, 48000, 1.0));
    EXPECT_EQ(2u, TRMediaPlayerPlayList::copyIntoFormat(nullptr, source.get(), 640, 360, 1, 25, 48000, 1.0));
    // Started at 1 so that the 0 read back must come from the list: none of the refused copies
    // gave fresh a format.
    uint32_t w = 1, h = 1;
    fresh.GetFrameDimensions(&w, &h);
    EXPECT_EQ(0u, w);
}

// A long list copies placement for placement, its tracks laid out once each
// after they are filled; the storyboard kind also measures its main track.
TEST(CopyIntoFormat, ALongListCopiesPlacementForPlacement) {
    std::unique_ptr<TRMediaPlayerPlayList> plain = longStory(120), board = longStory<BoardKindPlayList>(120);
    TestPlayList plainCopy;
    BoardKindPlayList boardCopy;
    for (auto [source, target] : {std::pair<TRMediaPlayerPlayList*, TRMediaPlayerPlayList*>{plain.get(), &plainCopy},
                                  {board.get(), &boardCopy}}) {
        SCOPED_TRACE(target->GetPlayListType());
        ASSERT_EQ(0u, TRMediaPlayerPlayList::copyIntoFormat(target, source, 320, 180, kRate, kScale, 48000, 1.0));
        EXPECT_FALSE(target->HasPendingTrackLayout());
        EXPECT_EQ(allPlacements(source), allPlacements(target));
        TRMediaPlayerPlayListEntry* partner = nullptr;
        // The attachment has to be rebuilt between the target's own entries; a partner still
        // pointing into the source would fail here.
        ASSERT_EQ(0u, target->GetAttachedEntry(target->GetPlayListEntryVisual(0, 77), &partner));
        EXPECT_EQ(target->GetPlayListEntryAudible(0, 77), partner);
    }
}

TEST(CopyIntoFormat, RetimingConvertsLengthsAndTheSnapshot) {
    auto source = makePlayList();  // 29.97
    fillTrack(source.get(), {300, 30});
    fillTrack(source.get(), {300, 60}, 1);
    TRMediaPlayerPlayListEntryAudible* quiet = nullptr;
    ASSERT_EQ(0u, source->InsertAudibleEntry(silence(300).get(), 0, 0, true, &quiet));
    ASSERT_EQ(0u, source->AttachEntries(source->GetPlayListEntryVisual(0, 0), quiet));
    source->UpdateTrackLayout(0, uint32_t(-1), true);
    // The two modified flags are set to opposite values, so the target's false at the end must be
    // the work of the copy.
    source->SetModified(false);

    TestPlayList target;
    target.SetModified(true);
    ASSERT_EQ(0u, TRMediaPlayerPlayList::copyIntoFormat(&target, source.get(), 320, 180, 1, 25, 48000, 1.0));
    // 300 frames at 29.97 last 10.01 s, which is 250.25 frames at 25 and becomes 250; 30 frames
    // give 25.025 and become 25.
    EXPECT_EQ(250u, framesOf(&target, 0, 0));
    EXPECT_EQ(25u, framesOf(&target, 0, 1));
    EXPECT_EQ(250u, framesOf(&target, 1, 0));
    EXPECT_FALSE(target.IsModified());
    // The source's snapshot placed the second colour of track 1 at 300; the
    // target restored its converted copy at 250.
    const PlayListSnapshot snap = source->GetAssociationSnapShot();
    // Only the sum matters here, not whether an association is filed as altered or unaltered.
    ASSERT_EQ(2u, snap.unalteredAssociations.size() + snap.alteredAssociations.size());
    uint32_t start = 0, length = 0;
    ASSERT_EQ(0u, target.GetVisualEntryPlacement(1, 1, &start, &length, true));
    EXPECT_EQ(250u, start);
    TRMediaPlayerPlayListEntry* partner = nullptr;
    ASSERT_EQ(0u, target.GetAttachedEntry(target.GetPlayListEntryVisual(0, 0), &partner));
    EXPECT_EQ(target.GetPlayListEntryAudible(0, 0), partner);
}

// The storyboard kind scales the later tracks with the main one. Its single frame shrinks from 40
// ms to about 33.4 ms, a factor of 0.834, so the silence of one sample comes out shorter than a
// sample and the whole copy fails with 2.
TEST(CopyIntoFormat, ASilenceStretchedToNothingClearsTheTarget) {
    auto source = listAt<BoardKindPlayList>(320, 180, 1, 25);
    source->InsertVisualEntry(TRMediaPlayerPlayListEntryVisualSolidColor::create(0, 0, 0, 1, 1, 1, 25).get(), 0, 0,
                              true, nullptr);
    ASSERT_EQ(0u, source->InsertAudibleEntry(TRMediaPlayerPlayListEntryAudibleSilence::create(1, 48000).get(), 0, 0,
                                             true, nullptr));
    BoardKindPlayList target;  // one frame at 25 becomes one at 29.97: L < 1
    EXPECT_EQ(2u, TRMediaPlayerPlayList::copyIntoFormat(&target, source.get(), 320, 180, 1001, 30000, 48000, 1.0));
    // Seeded with values that an emptied list can't return, so the zeros show that both the tracks
    // and the format were taken back.
    int32_t tracks = -1;
    target.GetNumVisualTracks(&tracks);
    EXPECT_EQ(0, tracks);
    uint32_t rate = 1, scale = 1;
    target.GetFrameRateAndScale(&rate, &scale);
    EXPECT_EQ(0u, rate);
}

class CopyMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without ffmpeg the clip name stays empty, which is what SetUp tests before it skips each
        // case.
        if (!kztest::haveProgram("ffmpeg")) return;
        installEntryMediaServices();
        s_dir = new kztest::TempDir;
        s_clip = makeClip(s_dir->file("ntsc.mp4"), "30000/1001", "160x90", 200);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (s_clip.empty()) {
            kztest::reportMissingTool("ffmpeg");
            GTEST_SKIP() << "no clip";
        }
    }
    // The out point is exclusive, so from + frames gives exactly the wanted length; it has to stay
    // within the clip's 200 frames.
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> video(uint32_t frames, uint32_t from = 0) {
        auto v = TRMediaPlayerPlayListEntryVisualVideo::create(s_clip);
        v->setPointInFrame(from);
        v->setPointOutFrame(from + frames);
        return v;
    }
    static std::unique_ptr<TRMediaPlayerSerializedObject> tree(TRMediaPlayerPlayList* p) {
        std::unique_ptr<TRMediaPlayerSerializedObject> n(TRMediaPlayerSerializedObject::create());
        // EXPECT rather than ASSERT, because ASSERT can't return from a function that has a
        // result.
        EXPECT_EQ(kTROk, p->serialize(n.get()));
        return n;
    }
    // Walks the tree recursively: a node with properties prints them by key, and any other node
    // prints its double and its count if it has them. A change to an out point therefore shows up
    // in the string.
    static std::string text(TRMediaPlayerSerializedObject* n) {
        // Entry key texts do not change in a copy-free read, so the whole
        // tree can be compared through its serialised doubles and counts.
        TRSerializedProperties children;
        std::string out = n->getClassName() + "{";
        if (n->getProperties(&children) == kTROk) {
            for (auto& kv : children) out += kv.first + ":" + text(kv.second) + ",";
        } else {
            double d;
            uint32_t u;
            if (n->getDouble(&d) == kTROk) out += std::to_string(d);
            if (n->getUInt32(&u) == kTROk) out += std::to_string(u);
        }
        return out + "}";
    }

    static kztest::TempDir* s_dir;
    static std::string s_clip;
};

kztest::TempDir* CopyMedia::s_dir = nullptr;
std::string CopyMedia::s_clip;

TEST_F(CopyMedia, TheSourceIsNeverWritten) {
    auto source = listAt(160, 90, 1001, 30000);
    // 0.6 s clips: each drifts by about a tenth of a frame at 25/1 until a
    // correction moves an out point.
    for (uint32_t i = 0; i < 12; ++i) ASSERT_EQ(0u, source->InsertVisualEntry(video(19).get(), 0, i, true, nullptr));
    source->InsertVisualEntry(title("T", 30).get(), 1, 0, true, nullptr);
    source->UpdateTrackLayout(0, uint32_t(-1), true);
    // The temporary tree lives until the end of the whole expression, so the raw pointer stays
    // valid while text walks it.
    const std::string before = text(tree(source.get()).get());

    TestPlayList target;
    ASSERT_EQ(0u, TRMediaPlayerPlayList::copyIntoFormat(&target, source.get(), 320, 180, 1, 25, 48000, 1.0));
    // The correction moves an out point, which must be that of the copied entry and not the
    // source's.
    EXPECT_EQ(before, text(tree(source.get()).get()));
    // A correction did happen in the copy: its length differs from the
    // uncorrected sum of 12 × 16 frames.
    uint32_t frames = 0;
    target.GetVisualTrackNumFrames(0, &frames, true);
    EXPECT_NE(12u * 16u, frames);
    // 19 frames become 15.85 at 25 a second, so 16 each would add up to 192, while the exact total
    // for the 12 clips is 190.19.
    EXPECT_NEAR(12 * 19 * 1001.0 / 30000 * 25, double(frames), 1.0);
}

// 14 frames become about 11.68, so a third of a frame is lost or gained per clip and the drift
// over 20 clips passes six frames. Even so, none of them may be altered to make up for it, unlike
// the 19 frame clips above.
TEST_F(CopyMedia, ShortClipsAreNeverCorrected) {
    auto source = listAt(160, 90, 1001, 30000);
    for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(0u, source->InsertVisualEntry(video(14).get(), 0, i, true, nullptr));
    TestPlayList target;
    ASSERT_EQ(0u, TRMediaPlayerPlayList::copyIntoFormat(&target, source.get(), 160, 90, 1, 25, 48000, 1.0));
    std::vector<uint32_t> lengths;
    target.GetVisualEntryEffectiveDurations(0, &lengths);
    ASSERT_EQ(20u, lengths.size());
    for (uint32_t n : lengths) EXPECT_EQ(lengths[0], n);
}

TEST_F(CopyMedia, FrameSizeScalesPositionsAndText) {
    // fx and fy are the new width and height over the old ones, and text is their mean: for 1080 ×
    // 1080 that is (0.5625 + 1) / 2 = 0.78125, so a 40 high text becomes 31.25.
    struct Case {
        uint32_t w, h;
        double fx, fy, text;
    };
    for (const Case& c : {Case{1280, 720, 2.0 / 3, 2.0 / 3, 2.0 / 3}, Case{1080, 1080, 0.5625, 1.0, 0.78125},
                          Case{1920, 1080, 1, 1, 1}}) {
        SCOPED_TRACE(c.w);
        auto source = listAt(1920, 1080, 1001, 30000);
        auto fixed = video(30);
        // Without auto fit, the origin and scaling factors are the entry's own and must follow the
        // frame size; the second clip has a fit mode, and its origin is expected to stay as it
        // was.
        fixed->setAutoFit(autoFitNone);
        fixed->setOrigin(0.3, 0.6);
        fixed->setScalingFactors(1.5, 2.0);
        auto fitting = video(30, 30);
        fitting->setOrigin(0.3, 0.6);
        fitting->setAutoFit(autoFitNone + 1);
        ASSERT_EQ(0u, source->InsertVisualEntry(fixed.get(), 0, 0, true, nullptr));
        ASSERT_EQ(0u, source->InsertVisualEntry(fitting.get(), 0, 1, true, nullptr));
        auto t = title("Scaled", 30, 40);
        t->setOrigin(0.2, 0.4);
        ASSERT_EQ(0u, source->InsertVisualEntry(t.get(), 1, 0, true, nullptr));

        auto* sourceTitle = source->GetPlayListEntryVisual(1, 0);
        // Cleared first, so that a stale mark found after the copy can only have been set by it.
        ASSERT_EQ(kTROk, sourceTitle->setImageStale(false));

        TestPlayList target;
        ASSERT_EQ(0u, TRMediaPlayerPlayList::copyIntoFormat(&target, source.get(), c.w, c.h, 1001, 30000, 48000, 1.0));
        // A title copied into another size marks the source's to be drawn again.
        EXPECT_EQ(c.w != 1920, sourceTitle->isImageStale());
        double x, y, h, v;
        auto* a = target.GetPlayListEntryVisual(0, 0);
        a->getOrigin(&x, &y);
        a->getScalingFactors(&h, &v);
        EXPECT_NEAR(0.3 * c.fx, x, 1e-12);
        EXPECT_NEAR(0.6 * c.fy, y, 1e-12);
        EXPECT_NEAR(1.5 * c.fx, h, 1e-12);
        EXPECT_NEAR(2.0 * c.fy, v, 1e-12);
        target.GetPlayListEntryVisual(0, 1)->getOrigin(&x, &y);
        // Exact equality, since the origin of a fitted entry isn't multiplied at all, whatever the
        // target size.
        EXPECT_EQ(0.3, x);
        auto* copied = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(target.GetPlayListEntryVisual(1, 0));
        ASSERT_NE(nullptr, copied);
        TRMediaPlayerStringAttribute style;
        copied->getStringAttribute(&style);
        EXPECT_NEAR(40 * c.text, style.heightMap().at(TRMediaPlayerStringAttribute::kWholeText), 1e-4);
        copied->getOrigin(&x, &y);
        EXPECT_NEAR(0.2 * c.fx, x, 1e-12);
        EXPECT_NEAR(0.4 * c.fy, y, 1e-12);
        // Source and target share the frame rate, so a change of size alone leaves the length at
        // 30.
        EXPECT_EQ(30u, framesOf(&target, 1, 0));
    }
}

}  // namespace
