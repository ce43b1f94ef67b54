/*
 * Puts small play lists through the queries that sit beside the plain frame description: the
 * look-ahead for upcoming videos, the normalised location, the title list, the two-picture view of
 * a cut and the title hit test. Most cases insert entries, lay the tracks out, then hand a render
 * info to the list and inspect the status and the nodes it leaves there. The class of the render
 * info matters, since some queries refuse the wrong one with status 2. Entries inserted with a
 * false fourth argument stay pending until UpdateTrackLayout runs, and two cases use that state on
 * purpose.
 */
#include <gtest/gtest.h>

#include "engine/entries/title_renderer.h"
#include "engine/import/media_probe.h"
#include "render_test_util.h"

namespace {

// Each track opens its videos by its own first entry: at frame 5 neither colour has played a
// quarter (5 of 100, 5 of 40), at frame 30 both have (30 % and 75 %).
TEST_F(RenderMedia, LookAheadOpensTheNextVideosOnceAQuarterHasPlayed) {
    const std::string a = clip("a.mp4", "30000/1001", "64x36", 30);
    auto p = makePlayList();
    p->InsertVisualEntry(tinted(0.5, 100).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(video(a).get(), 0, 1, false, nullptr);
    p->InsertVisualEntry(video(a).get(), 0, 2, false, nullptr);
    p->InsertVisualEntry(tinted(0.5, 40).get(), 1, 0, false, nullptr);
    p->InsertVisualEntry(title("skip", 30).get(), 1, 1, false, nullptr);
    p->InsertVisualEntry(video(a).get(), 1, 2, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);

    RenderInfo early;
    ASSERT_EQ(0u, p->GetRenderInfoVisualUpcoming(5, 2, &early));  // 5 of 100 and 5 of 40 frames played
    EXPECT_EQ(0u, early.getNodeCount(true));

    RenderInfo later;
    ASSERT_EQ(0u, p->GetRenderInfoVisualUpcoming(30, 2, &later));
    // Track 0: both videos; track 1: the title counts but only the video opens.
    ASSERT_EQ(3u, later.getNodeCount(true));
    // Starts are the summed lengths before each video: 100, then 100 + 30 = 130 on track 0, and 40
    // + 30 = 70 on track 1, where the title takes up one of the two look-ahead places.
    const uint32_t expected[][3] = {{0, 1, 100}, {0, 2, 130}, {1, 2, 70}};  // track, index, start
    for (size_t i = 0; i < 3; ++i) {
        const VideoNode* v = nodeAt<VideoNode>(later, i);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(int32_t(expected[i][0]), v->trackIndex) << i;
        EXPECT_EQ(int32_t(expected[i][1]), v->entryIndex) << i;
        EXPECT_EQ(expected[i][2], v->frameNumber) << i;
        EXPECT_EQ(a, v->fileName);
    }
    // A quarter of track 1's colour, not yet of track 0's.
    RenderInfo quarter;
    // Frame 10 is exactly a quarter of 40, so the threshold itself already counts, while track 0
    // is only at a tenth.
    ASSERT_EQ(0u, p->GetRenderInfoVisualUpcoming(10, 2, &quarter));
    ASSERT_EQ(1u, quarter.getNodeCount(true));
    EXPECT_EQ(1, nodeAt<VideoNode>(quarter, 0)->trackIndex);
}

TEST(NormalizedDescription, OrdinaryListsRenderTheFrameAtTheLocation) {
    auto p = makePlayList();
    fillTrack(p.get(), {300});
    // The location times the length is cut down to a whole frame: 0.5 × 300 = 150, and 0.9999 ×
    // 300 = 299.97 gives 299, the last frame.
    for (auto [x, frame] : {std::pair<double, uint32_t>{0.5, 150}, {0.9999, 299}}) {
        RenderInfo info;
        ASSERT_EQ(0u, p->GetRenderInfoVisualNormalized(x, &info));
        EXPECT_EQ(frame, info.frameNumber);
        ASSERT_EQ(1u, info.getNodeCount(true));
        EXPECT_EQ(frame, info.getNodes()[0]->frameNumber);
    }
    // This query does not accept the cut point kind of render info and answers 2.
    TRMediaPlayerPlayListRenderInfoVisualCutPointSlip cut;
    EXPECT_EQ(2u, p->GetRenderInfoVisualNormalized(0.5, &cut));
}

// Runs once with the whole clip and once with an in point of 0.1, because a location outside the
// entry gives a different status in the two cases.
TEST_F(RenderMedia, TheSourceVideoListScrubsItsWholeSource) {
    const std::string a = clip("a.mp4", "30000/1001", "64x36", 30);
    for (double in : {0.0, 0.1}) {
        TestAssetEditing p(true);
        TRMediaPlayerPlayList::setFormat(&p, 320, 180, kRate, kScale, 48000, 1.0);
        auto v = video(a);
        ASSERT_NE(nullptr, v);
        if (in > 0) v->setPointIn(in);
        ASSERT_EQ(0u, p.InsertVisualEntry(v.get(), 0, 0, true, nullptr));
        uint32_t length = 0;
        p.GetNumPlayableFrames(&length);

        RenderInfo outside;
        // Past the end a solid node is added either way, but with an in point set the call also
        // returns 21. A caller therefore can't take a non-zero status to mean that the info is
        // empty.
        EXPECT_EQ(in > 0 ? 21u : 0u, p.GetRenderInfoVisualNormalized(1.2, &outside));
        ASSERT_EQ(1u, outside.getNodeCount(true));
        ASSERT_NE(nullptr, nodeAt<SolidNode>(outside, 0));
        if (in == 0) {
            // The location is not clamped to the list: the node carries the frame number at 1.2
            // times the length.
            EXPECT_EQ(uint32_t(1.2 * length), outside.getNodes()[0]->frameNumber);
            RenderInfo inside;
            ASSERT_EQ(0u, p.GetRenderInfoVisualNormalized(0.5, &inside));
            const VideoNode* shown = nodeAt<VideoNode>(inside, 0);
            ASSERT_NE(nullptr, shown);
            EXPECT_EQ(a, shown->fileName);
            // Half of a 30 frame clip is frame 15; one frame of rounding is allowed on either
            // side.
            EXPECT_NEAR(15.0, double(shown->sourceFrameIndex), 1.0);

            // While its layout is pending the list has no entry at frame 0.
            TestAssetEditing pending(true);
            TRMediaPlayerPlayList::setFormat(&pending, 320, 180, kRate, kScale, 48000, 1.0);
            ASSERT_EQ(0u, pending.InsertVisualEntry(v.get(), 0, 0, false, nullptr));
            RenderInfo waiting;
            EXPECT_EQ(21u, pending.GetRenderInfoVisualNormalized(0.5, &waiting));
        }
    }
}

// The first argument selects the purpose: 2 is refused, 3 is accepted. The solid node added
// beforehand shows what happens to old content, which survives the refusal and is replaced on
// success.
TEST(TitleList, OneTitleNodePerTitleForHitTestsOnly) {
    auto p = makePlayList();
    p->InsertVisualEntry(title("one", 30).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(tinted(0.5, 30).get(), 0, 1, false, nullptr);
    p->InsertVisualEntry(title("two", 30).get(), 1, 0, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    TRMediaPlayerPlayListRenderInfoVisualCollisionDetection info;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> kept = std::make_unique<SolidNode>();
    info.addNode(kept, true);
    EXPECT_EQ(2u, p->GetRenderInfoVisualTitles(2, &info));
    EXPECT_EQ(1u, info.getNodeCount(true));  // untouched
    ASSERT_EQ(0u, p->GetRenderInfoVisualTitles(3, &info));
    // The colour on track 0 adds nothing, and the titles come in track order.
    ASSERT_EQ(2u, info.getNodeCount(true));
    EXPECT_EQ("one", nodeAt<TitleNode>(info, 0)->text);
    EXPECT_EQ("two", nodeAt<TitleNode>(info, 1)->text);
    // Even in a collision detection info the nodes are plain title nodes, not the collision
    // detection node class.
    EXPECT_EQ(nullptr, nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeTitleCollisionDetection>(info, 0));
    EXPECT_EQ(21u, p->UnsupportedOperation());
}

// The list is 1920 × 1080, so each side of a cut gets 960 pixels of width, and the expected scales
// and origins below follow from that.
class CutPointView : public RenderMedia {
protected:
    std::unique_ptr<TestPlayList> list() {
        auto p = std::make_unique<TestPlayList>();
        TRMediaPlayerPlayList::setFormat(p.get(), 1920, 1080, kRate, kScale, 48000, 1.0);
        return p;
    }
};

TEST_F(CutPointView, BothSidesAtHalfWidthCentredOnBlack) {
    const std::string wide = clip("wide.mp4", "30000/1001", "1920x1080", 3);
    const std::string narrow = clip("narrow.mp4", "30000/1001", "1440x1080", 3);
    struct Row {
        std::string outgoing;
        double outScale, outY;
    };
    // The scale is 960 over the picture width, and the rest of the height is split evenly. The
    // wide clip: 960 / 1920 = 0.5, height 540, top (1080 - 540) / 2 = 270. The narrow one: 960 /
    // 1440 = 2/3, height 720, top 180.
    for (const Row& row : {Row{wide, 0.5, 270}, Row{narrow, 960.0 / 1440, 180}}) {
        auto p = list();
        p->InsertVisualEntry(video(row.outgoing).get(), 0, 0, false, nullptr);
        p->InsertVisualEntry(video(wide).get(), 0, 1, false, nullptr);
        p->UpdateTrackLayout(0, uint32_t(-1), true);
        TRMediaPlayerPlayListRenderInfoVisualCutPointSlip info(0);
        // With three frames per clip the cut lies at frame 3, so frame 4 falls in the second entry
        // and its predecessor is the outgoing side.
        ASSERT_EQ(0u, p->GetRenderInfoVisualCutPointSlip(4, &info));
        ASSERT_EQ(2u, info.getNodeCount(true));
        const auto* o = nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeVideoCutPointSlip>(info, 0);
        const auto* c = nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeVideoCutPointSlip>(info, 1);
        ASSERT_NE(nullptr, o);
        ASSERT_NE(nullptr, c);
        EXPECT_DOUBLE_EQ(row.outScale, o->horizontalScale);
        EXPECT_DOUBLE_EQ(row.outY, o->originY);
        EXPECT_EQ(0.0, o->originX);
        EXPECT_EQ(2u, o->sourceFrameIndex);  // the last frame before the cut
        EXPECT_EQ(0.5, c->horizontalScale);
        EXPECT_EQ(960.0, c->originX);
        EXPECT_EQ(270.0, c->originY);
        // Frame 4 is the second frame of the incoming clip, yet its first one is shown: the view
        // is tied to the cut, not to the frame asked for.
        EXPECT_EQ(0u, c->sourceFrameIndex);
        EXPECT_EQ(1.0, info.backgroundAlpha);

        TRMediaPlayerPlayListRenderInfoVisualCutPointSlip first(0);
        // Frame 1 lies in the first entry, which has nothing before it. The status is 5, but one
        // node is still delivered.
        EXPECT_EQ(5u, p->GetRenderInfoVisualCutPointSlip(1, &first));
        EXPECT_EQ(1u, first.getNodeCount(true));
        RenderInfo plain;
        EXPECT_EQ(2u, p->GetRenderInfoVisualCutPointSlip(4, &plain));

        // While an audible track waits for its layout there is no cut.
        p->InsertAudibleEntry(silence(3).get(), 0, 0, false, nullptr);
        TRMediaPlayerPlayListRenderInfoVisualCutPointSlip waiting(0);
        EXPECT_EQ(5u, p->GetRenderInfoVisualCutPointSlip(4, &waiting));
        EXPECT_EQ(1u, waiting.getNodeCount(true));
    }
}

// Here the title is the outgoing side and has no picture size of its own, so it borrows 960 / 1440
// from the narrow clip that follows; a full-width picture would have put it at 270.
TEST_F(CutPointView, ATitleTakesTheScaleOfTheVideoBesideIt) {
    const std::string narrow = clip("narrow.mp4", "30000/1001", "1440x1080", 3);
    auto p = list();
    p->InsertVisualEntry(title("cut", 3).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(video(narrow).get(), 0, 1, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    TRMediaPlayerPlayListRenderInfoVisualCutPointSlip info(0);
    ASSERT_EQ(0u, p->GetRenderInfoVisualCutPointSlip(4, &info));
    const auto* t = nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeTitleCutPointSlip>(info, 0);
    ASSERT_NE(nullptr, t);
    EXPECT_DOUBLE_EQ(180.0, t->originY);  // laid out as the 1440 × 1080 picture would be
    EXPECT_EQ(1, t->parallaxApplied);
    EXPECT_EQ("cut", t->text);
}

// Titles at (100, 100) in a 1024 × 512 picture, so that normalised points
// land on whole pixels.
class TitleHitTest : public ::testing::Test {
protected:
    void SetUp() override {
        p = std::make_unique<TestPlayList>();
        TRMediaPlayerPlayList::setFormat(p.get(), 1024, 512, kRate, kScale, 48000, 1.0);
        for (uint32_t track : {0u, 1u}) {
            auto t = title(track == 0 ? "Lower" : "Upper", 30);
            t->setOrigin(100, 100);
            if (track == 1) t->setParallax(10);
            p->InsertVisualEntry(t.get(), track, 0, true, nullptr);
        }
        // The entries are looked up under the track lock. The pointers are used after it is
        // released, which holds only while no test in this fixture edits the list.
        p->LockVisualTracks();
        lower = p->GetPlayListEntryVisual(0, 0);
        upper = p->GetPlayListEntryVisual(1, 0);
        p->UnlockVisualTracks();
        // The measured box stands for the titles in the list only as long as this font and height
        // agree with what title() gives them.
        TRMediaPlayerStringAttribute style;
        style.setFontName(dejaVuPath());
        style.setHeight(40);
        TRMediaPlayerTitleRenderer r;
        r.setStyle(style);
        // The box: the text's widest line by its line total, inset by the
        // first glyph's width plus its left bearing.
        auto box = [&r](const char* text, int32_t* width, int32_t* height, int32_t* inset) {
            int32_t unused = 0, glyph = 0, bearing = 0;
            ASSERT_EQ(kTROk, r.layoutText(text, &unused, &unused, width, height, &glyph, &unused, &bearing, &unused));
            ASSERT_GT(*width, 0);
            ASSERT_GT(glyph, 0);
            *inset = glyph + bearing;
        };
        int32_t unused = 0;
        box("Lower", &lowerWidth, &lowerHeight, &lead);
        box("Upper", &unused, &unused, &upperLead);
    }
    TRMediaPlayerPlayListEntry* at(double px, double py, uint32_t mode, const TRMediaPlayerPlayListEntry* previous,
                                   uint32_t* status) {
        // The result starts as a non-null marker that must not be dereferenced, so a nullptr
        // coming back proves that the search wrote it.
        TRMediaPlayerPlayListEntry* out = reinterpret_cast<TRMediaPlayerPlayListEntry*>(1);
        *status = p->FindTitleAtNormalizedPoint(px / 1024, py / 512, mode, previous, &out);
        return out;
    }
    std::unique_ptr<TestPlayList> p;
    TRMediaPlayerPlayListEntry* lower = nullptr;
    TRMediaPlayerPlayListEntry* upper = nullptr;
    // lead and upperLead are the insets of the two texts; a title's box starts at its origin plus
    // its own inset.
    int32_t lowerWidth = 0, lowerHeight = 0, lead = 0, upperLead = 0;
};

TEST_F(TitleHitTest, StepsDownThroughAStack) {
    uint32_t status = 0;
    // Half the width into the lower title's box, a column that both titles cover at y = 110.
    const double x = lead + 100 + lowerWidth / 2;
    EXPECT_EQ(upper, at(x, 110, 2, nullptr, &status));
    EXPECT_EQ(0u, status);
    // Passing the previous hit continues the search beneath it; after the lowest title the result
    // is null with status 5, the same as for a point with no title at all.
    EXPECT_EQ(lower, at(x, 110, 2, upper, &status));
    EXPECT_EQ(nullptr, at(x, 110, 2, lower, &status));
    EXPECT_EQ(5u, status);
    EXPECT_EQ(nullptr, at(5, 5, 2, nullptr, &status));  // nothing there
    EXPECT_EQ(5u, status);
    // An unknown mode is refused with 2, and so is a missing result pointer below.
    at(120, 110, 4, nullptr, &status);
    EXPECT_EQ(2u, status);
    EXPECT_EQ(2u, p->FindTitleAtNormalizedPoint(0.1, 0.1, 2, nullptr, nullptr));
}

TEST_F(TitleHitTest, BothEdgesOfTheBoxCount) {
    uint32_t status = 0;
    const double right = lead + 100 + lowerWidth, bottom = 100 + lowerHeight;
    // Passing upper as the previous hit leaves only the lower title to answer, so its edges are
    // tested without the shifted title above it getting in the way.
    EXPECT_EQ(lower, at(right, bottom, 2, upper, &status));
    EXPECT_EQ(0u, status);
    EXPECT_EQ(lower, at(lead + 100, 100, 2, upper, &status));
    // One pixel beyond the left, right or bottom edge is already a miss.
    EXPECT_NE(lower, at(lead + 99, 100, 2, upper, &status));
    EXPECT_NE(lower, at(right + 1, 100, 2, upper, &status));
    EXPECT_NE(lower, at(right, bottom + 1, 2, upper, &status));
}

TEST_F(TitleHitTest, ModesChooseTheParallaxShift) {
    struct Row {
        double x;
        uint32_t mode;
        bool hit;
    };
    // The upper title: offset 100, parallax 10.
    const Row rows[] = {{upperLead + 90.0, 8, true},  {upperLead + 90.0, 16, false}, {upperLead + 90.0, 2, true},
                        {upperLead + 110.0, 2, true}, {upperLead + 110.0, 16, true}, {upperLead + 89.0, 2, false}};
    for (const Row& row : rows) {
        uint32_t status = 0;
        // Compared with upper rather than with null, because a point that misses it may still find
        // the lower title.
        EXPECT_EQ(row.hit, at(row.x, 110, row.mode, nullptr, &status) == upper) << row.x << " mode " << row.mode;
    }
}

}  // namespace
