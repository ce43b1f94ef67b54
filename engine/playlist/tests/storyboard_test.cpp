/*
 * Exercises the storyboard play list through its factories, its serialised form and its extraction
 * of single entries for editing. Every test but the extraction one starts from the same 70-frame
 * board, so a copy or a reloaded board can be checked by the length of its visual track. Nodes
 * written by one board are read into another that is default constructed and becomes valid only by
 * loading. The extraction test registers a creator for kind 12 before it asks for an entry and
 * clears it at the end.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "engine/entries/entry_audio_file.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "render_test_util.h"

namespace {

using Board = TRMediaPlayerPlayListStoryboard;
using Node = TRMediaPlayerSerializedObject;

// Builds visual entries of 30 and 40 frames with a 30-frame silence attached to the first, so a
// copy has both families of track and a pair to carry over. The layout is refreshed last, once all
// entries are in place.
std::unique_ptr<Board> colourBoard() {
    auto b = Board::create(320, 180, kRate, kScale, 48000, 1.0);
    fillTrack(b.get(), {30, 40});
    TRMediaPlayerPlayListEntryAudible* quiet = nullptr;
    b->InsertAudibleEntry(silence(30).get(), 0, 0, true, &quiet);
    b->AttachEntries(b->GetPlayListEntryVisual(0, 0), quiet);
    b->UpdateTrackLayout(0, uint32_t(-1), true);
    return b;
}

uint32_t lengthOf(TRMediaPlayerPlayList* p) {
    uint32_t frames = 0;
    p->GetVisualTrackNumFrames(0, &frames, true);
    return frames;
}

TEST(Storyboard, FactoriesAndCopies) {
    EXPECT_EQ(nullptr, Board::create(320, 180, 0, kScale, 48000, 1.0));
    auto b = colourBoard();
    EXPECT_EQ(2u, b->GetPlayListType());
    uint32_t frames = 0;
    b->GetNumPlayableFrames(&frames);
    b->SetFrameIndexPlayheadLocation(frames, false);  // at its end
    b->SetModified(true);
    auto copy = Board::createCopy(b.get());
    ASSERT_NE(nullptr, copy);
    double x = 0;
    copy->GetNormalizedPlayheadLocation(&x);
    // The playhead stands at frame 70 of 70, which normalises to exactly 1.0.
    EXPECT_EQ(1.0, x);
    EXPECT_TRUE(copy->IsModified());
    EXPECT_EQ(70u, lengthOf(copy.get()));

    // The rate is passed as 1 over 25. Each entry is converted by itself: 30 frames last about
    // 1.001 s and become 25, 40 frames last about 1.335 s and become 33. Unlike createCopy, this
    // factory puts the playhead back at 0.
    auto pal = Board::createFromPlayList(b.get(), 320, 180, 1, 25, 48000, 1.0);
    ASSERT_NE(nullptr, pal);
    EXPECT_EQ(58u, lengthOf(pal.get()));  // 25 + 33 frames at 25
    pal->GetNormalizedPlayheadLocation(&x);
    EXPECT_EQ(0.0, x);
    EXPECT_EQ(nullptr, Board::createFromPlayList(nullptr, 320, 180, 1, 25, 48000, 1.0));
}

TEST(Storyboard, FrameExtractionCopyKeepsFormatAndRange) {
    auto b = colourBoard();
    ASSERT_EQ(0u, b->SetNormalizedPointIn(0.25));
    ASSERT_EQ(0u, b->SetNormalizedPointOut(0.75));
    auto frames = Board::createFrameExtraction(b.get());
    ASSERT_NE(nullptr, frames);
    double in = 0, out = 0;
    frames->GetNormalizedPointIn(&in);
    frames->GetNormalizedPointOut(&out);
    // Both fractions are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(0.25, in);
    EXPECT_EQ(0.75, out);
    uint32_t w = 0, h = 0, rate = 0, scale = 0;
    frames->GetFrameDimensions(&w, &h);
    frames->GetFrameRateAndScale(&rate, &scale);
    EXPECT_EQ(std::make_tuple(320u, 180u, kRate, kScale), std::make_tuple(w, h, rate, scale));
    // The range is carried as two points and not by cutting entries, so the track keeps its 70
    // frames.
    EXPECT_EQ(70u, lengthOf(frames.get()));
    EXPECT_EQ(nullptr, Board::createFrameExtraction(nullptr));
}

TEST(Storyboard, SerialisationRoundTripAndRefusals) {
    auto b = colourBoard();
    std::unique_ptr<Node> n(Node::create());
    ASSERT_EQ(kTROk, b->serialize(n.get()));
    EXPECT_EQ("TRMediaPlayerPlayListStoryboard", n->getClassName());
    TRSerializedProperties children;
    ASSERT_EQ(kTROk, n->getProperties(&children));
    ASSERT_EQ(1u, children.count("BaseClass"));
    EXPECT_EQ("TRMediaPlayerPlayList", children["BaseClass"]->getClassName());

    Board back;
    ASSERT_EQ(kTROk, back.deserialize(n.get()));
    EXPECT_TRUE(back.IsValid());
    EXPECT_EQ(70u, lengthOf(&back));
    // The target must fit the class named in the node: a board takes it, a plain list answers 5.
    EXPECT_EQ(0u, TRMediaPlayerPlayList::deserializeByClassTag(&back, n.get()));
    TestPlayList plain;  // a plain list is not a storyboard
    EXPECT_EQ(5u, TRMediaPlayerPlayList::deserializeByClassTag(&plain, n.get()));

    // The play list's own node: refused, the storyboard unchanged.
    EXPECT_EQ(2u, uint32_t(back.deserialize(children["BaseClass"])));
    EXPECT_TRUE(back.IsValid());
    EXPECT_EQ(70u, lengthOf(&back));

    // The numbered layout: the play list under the key 1.
    std::unique_ptr<Node> old(Node::create());
    std::unique_ptr<Node> base(Node::create());
    // The qualified call bypasses virtual dispatch, so only the play list's part is written,
    // without a storyboard node around it.
    ASSERT_EQ(kTROk, b->TRMediaPlayerPlayList::serialize(base.get()));
    TRSerializedIndexMap numbered{{1, base.release()}};
    old->setEnumIndexMap(&numbered);
    old->setClassName("TRMediaPlayerPlayListStoryboard");
    Board fromOld;
    ASSERT_EQ(kTROk, fromOld.deserialize(old.get()));
    EXPECT_EQ(70u, lengthOf(&fromOld));

    // A changed version alone gets the same tree refused. The new board then stays invalid, and
    // its edits answer 1.
    n->setVersion(2);
    Board refused;
    EXPECT_EQ(5u, uint32_t(refused.deserialize(n.get())));
    EXPECT_FALSE(refused.IsValid());
    EXPECT_EQ(1u, refused.InsertVisualEntry(colour(5).get(), 0, 0, true, nullptr));
    EXPECT_EQ(1u, refused.TrimVisualEntryAt(0, 0, 0, 1, true));
}

TEST(Storyboard, ALockedTemplateIsWrittenFromACopy) {
    auto b = colourBoard();
    std::unique_ptr<Node> n(Node::create());
    ASSERT_EQ(0u, b->SerializeAsLockedTemplate(n.get()));
    // The lock goes into the written node only; the source board stays unlocked.
    EXPECT_FALSE(b->IsTemplateLocked());
    Board back;
    ASSERT_EQ(kTROk, back.deserialize(n.get()));
    EXPECT_TRUE(back.IsTemplateLocked());
    EXPECT_EQ(2u, b->SerializeAsLockedTemplate(nullptr));
}

TEST(Storyboard, ExtractionByKindCountsEntriesOfTheClass) {
    registerAssetEditingCreator(12, anyEditing);
    auto b = Board::create(320, 180, kRate, kScale, 48000, 1.0);
    b->InsertVisualEntry(colour(10).get(), 0, 0, true, nullptr);
    b->InsertVisualEntry(title("A", 10).get(), 0, 1, true, nullptr);
    b->InsertVisualEntry(colour(10).get(), 0, 2, true, nullptr);
    b->InsertVisualEntry(title("B", 10).get(), 0, 3, true, nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        TRMediaPlayerPlayListEntryAudible* quiet = nullptr;
        b->InsertAudibleEntry(silence(10).get(), 0, i, true, &quiet);
        b->AttachEntries(b->GetPlayListEntryVisual(0, i), quiet);
    }
    b->UpdateTrackLayout(0, uint32_t(-1), true);
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    // The second argument counts only entries of the kind's class. The titles are entries 1 and 3,
    // so index 1 means entry 3 and index 2 finds nothing.
    EXPECT_EQ(5u, b->ExtractForEditingByKind(12, 2, &out));
    EXPECT_EQ(2u, b->ExtractForEditingByKind(14, 0, &out));
    EXPECT_EQ(2u, b->ExtractForEditingByKind(12, 0, nullptr));
    EXPECT_EQ(5u, b->ExtractForEditingByKind(15, 0, &out));  // no music track
    ASSERT_EQ(0u, b->ExtractForEditingByKind(12, 1, &out));
    // Releasing the edit leaves the object to this owner. Being declared after b, it is destroyed
    // first, while the board still exists.
    std::unique_ptr<TRMediaPlayerPlayListAssetEditing> owner(out);
    EXPECT_EQ(b->GetPlayListEntryVisual(0, 3), out->getSourceEntry());
    // Inserts are refused with 4 while the extracted object is out.
    EXPECT_EQ(4u, b->InsertVisualEntry(colour(5).get(), 0, 0, true, nullptr));
    EXPECT_EQ(0u, b->ReleaseStoryboardEditing(out));
    EXPECT_EQ(21u, b->FirstUnsupportedStoryboardOperation());
    registerAssetEditingCreator(12, nullptr);
}

}  // namespace
