#include <gtest/gtest.h>

#include "edit_test_util.h"

namespace {

// Storyboard: an optional lead-in colour, then a clip whose whole source is
// 1000 frames, showing 300 of them from its in point.
struct Story {
    std::unique_ptr<FailingPlayList> p = makeFailingPlayList();
    TRMediaPlayerPlayListEntry* clip = nullptr;
    uint32_t clipStart = 0;

    Story(uint32_t leadIn, double in) {
        uint32_t index = 0;
        if (leadIn) p->InsertVisualEntry(colour(leadIn).get(), 0, index++, false, nullptr);
        auto c = colour(1000);
        c->setPointIn(in);
        c->setPointOut(in + 0.3);
        p->InsertVisualEntry(c.get(), 0, index, false, nullptr);
        p->InsertAudibleEntry(silence(10).get(), 0, 0, false, nullptr);  // the reference sound track
        p->UpdateTrackLayout(0, uint32_t(-1), true);
        clip = p->GetPlayListEntryVisual(0, index);
        clipStart = leadIn;
    }
    TRMediaPlayerPlayListEntryVisual* put(uint32_t track, uint32_t frame, uint32_t length) {
        TRMediaPlayerPlayListEntryVisual* placed = nullptr;
        p->InsertVisualEntryAtFrame(colour(length).get(), track, frame, true, true, false, true, &placed);
        return placed;
    }
    void moveClipIn(double in) {
        clip->setPointOut(1.0);
        clip->setPointIn(in);
        clip->setPointOut(in + 0.3);
        p->UpdateTrackLayout(0, uint32_t(-1), true);
    }
    uint32_t startOf(const TRMediaPlayerPlayListEntry* entry) {
        uint32_t track = 0, index = 0, start = 0, length = 0;
        if (p->findEntry(entry, &track, &index, true)) return UINT32_MAX;
        const bool visual = dynamic_cast<const TRMediaPlayerPlayListEntryVisual*>(entry) != nullptr;
        if (visual ? p->GetVisualEntryEffectivePlacement(track, index, &start, &length, true)
                   : p->GetAudibleEntryEffectivePlacement(track, index, &start, &length, true))
            return UINT32_MAX;
        return start;
    }
};

TEST(AssociationSnapshot, EntriesFollowTheSourceMomentOfTheirStoryboardEntry) {
    for (uint32_t leadIn : {100u, 20u}) {
        SCOPED_TRACE(leadIn);
        Story s(leadIn, 0.1);
        TRMediaPlayerPlayListEntry* titleEntry = s.put(1, leadIn + 50, 20);
        ASSERT_EQ(0u, s.p->TakeAssociationSnapShot({}, 0, 0));
        PlayListSnapshot snap = s.p->GetAssociationSnapShot();
        ASSERT_EQ(1u, snap.unalteredAssociations.size());
        EXPECT_TRUE(snap.alteredAssociations.empty());
        EXPECT_DOUBLE_EQ(0.15, snap.unalteredAssociations[0].AssociativeStartPoint);
        EXPECT_EQ(s.clip, snap.unalteredAssociations[0].StoryboardTrackEntry);
        EXPECT_EQ(leadIn + 50, snap.unalteredAssociations[0].FrameIndexStartPoint);
        s.moveClipIn(0.2);
        ASSERT_EQ(0u, s.p->RestoreAssociationSnapShot());
        EXPECT_EQ(leadIn >= 50 ? leadIn - 50 : 0u, s.startOf(titleEntry));
        EXPECT_TRUE(s.p->GetAssociationSnapShot().empty());
        expectConsistent(s.p.get());
    }
}

TEST(AssociationSnapshot, CaptureSortsAndSkips) {
    Story s(100, 0.1);
    s.put(1, 120, 10);
    // Music beyond the storyboard's end, and a placeholder silence.
    s.p->InsertAudibleEntryAtFrame(silence(30).get(), 1, 900, true, true, false, true, nullptr);
    ASSERT_EQ(0u, s.p->TakeAssociationSnapShot({s.clip}, 0, 0));
    PlayListSnapshot snap = s.p->GetAssociationSnapShot();
    ASSERT_EQ(2u, snap.alteredAssociations.size());  // the gap silence before the music is a placeholder
    EXPECT_TRUE(snap.unalteredAssociations.empty());
    EXPECT_EQ(s.clip, snap.alteredAssociations[1].StoryboardTrackEntry);  // the last storyboard entry
    EXPECT_EQ(900u, snap.alteredAssociations[1].FrameIndexStartPoint);
    EXPECT_EQ(kRate, snap.playRate);

    // Pending layouts refuse a capture and leave the snapshot as it was.
    s.p->InsertVisualEntry(colour(5).get(), 2, 0, false, nullptr);
    EXPECT_EQ(kPlayListLayoutPending, s.p->TakeAssociationSnapShot({}, 0, 0));
    EXPECT_EQ(2u, s.p->GetAssociationSnapShot().alteredAssociations.size());
}

TEST(AssociationSnapshot, RestoreDeletesWhatItDidNotPlace) {
    Story s(100, 0.1);
    TRMediaPlayerPlayListEntry* kept = s.put(1, 150, 20);
    // Restoring an empty snapshot changes nothing.
    ASSERT_EQ(0u, s.p->RestoreAssociationSnapShot());
    EXPECT_EQ(150u, s.startOf(kept));
    ASSERT_EQ(0u, s.p->TakeAssociationSnapShot({}, 0, 0));
    TRMediaPlayerPlayListEntry* added = s.put(1, 300, 10);
    EXPECT_EQ(kPlayListNotAvailable, s.p->RestoreAssociationSnapShot());
    EXPECT_FALSE(s.p->ContainsEntry(0, -1, added, true));
    EXPECT_EQ(150u, s.startOf(kept));
    expectConsistent(s.p.get());

    // A placeholder silence is dropped without complaint.
    auto gap = silence(10);
    gap->setSystemOwnedPlaceHolder(true);
    s.p->InsertAudibleEntry(gap.get(), 1, 0, true, nullptr);
    ASSERT_EQ(0u, s.p->TakeAssociationSnapShot({}, 0, 0));
    EXPECT_EQ(0u, s.p->RestoreAssociationSnapShot());
    uint32_t count = 9;
    EXPECT_NE(0u, s.p->GetAudibleTrackNumEntries(1, &count));  // the track went with it
}

TEST(AssociationSnapshot, OverlappingEntriesArePlacedInAssociationOrder) {
    auto p = makePlayList();
    auto clip = [](double in) {
        auto c = colour(1000);
        c->setPointIn(in);
        c->setPointOut(in + 0.1);
        return c;
    };
    p->InsertVisualEntry(clip(0.1).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(clip(0.5).get(), 0, 1, false, nullptr);
    p->InsertAudibleEntry(silence(10).get(), 0, 0, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    TRMediaPlayerPlayListEntryVisual *a = nullptr, *b = nullptr;
    p->InsertVisualEntryAtFrame(colour(50).get(), 1, 50, true, true, false, true, &a);
    p->InsertVisualEntryAtFrame(colour(50).get(), 1, 100, true, true, false, true, &b);
    ASSERT_EQ(0u, p->TakeAssociationSnapShot({}, 0, 0));
    // The second clip now starts 30 source frames later: b moves 30 frames earlier over a's tail.
    TRMediaPlayerPlayListEntryVisual* second = p->GetPlayListEntryVisual(0, 1);
    second->setPointOut(1.0);
    second->setPointIn(0.53);
    second->setPointOut(0.63);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    ASSERT_EQ(0u, p->RestoreAssociationSnapShot());
    EXPECT_EQ((std::vector<uint32_t>{50, 20, 50}), visualLengths(p.get(), 1));
    EXPECT_EQ(a, p->GetPlayListEntryVisual(1, 1));
    EXPECT_EQ(b, p->GetPlayListEntryVisual(1, 2));
    expectConsistent(p.get());
}

TEST(AssociationSnapshot, ARestoreThatStopsEarlyPutsEntriesBackWhereTheyWere) {
    Story s(100, 0.1);
    TRMediaPlayerPlayListEntry* first = s.put(1, 150, 20);
    TRMediaPlayerPlayListEntry* second = s.put(1, 200, 20);
    auto music = silence(40);
    TRMediaPlayerPlayListEntryAudible* song = nullptr;
    s.p->InsertAudibleEntryAtFrame(music.get(), 1, 120, true, true, false, true, &song);
    ASSERT_EQ(0u, s.p->TakeAssociationSnapShot({}, 0, 0));
    s.moveClipIn(0.2);
    s.p->failPlaceholders(1);  // the first placement cannot fill its gap
    EXPECT_NE(0u, s.p->RestoreAssociationSnapShot());
    // Nothing of the user's is lost: what was not placed is back at its old frame.
    ASSERT_TRUE(s.p->ContainsEntry(0, -1, first, true));
    ASSERT_TRUE(s.p->ContainsEntry(0, -1, second, true));
    ASSERT_TRUE(s.p->ContainsEntry(0, -1, song, true));
    EXPECT_EQ(150u, s.startOf(first));
    EXPECT_EQ(200u, s.startOf(second));
    expectConsistent(s.p.get());
}

// An association of an entry that is not held aside is passed over before
// its missing storyboard entry could stop the restore.
TEST(AssociationSnapshot, AnAssociationOfAnotherEntryIsSkipped) {
    Story s(100, 0.1);
    TRMediaPlayerPlayListEntry* titleEntry = s.put(1, 150, 20);
    ASSERT_EQ(0u, s.p->TakeAssociationSnapShot({}, 0, 0));
    PlayListSnapshot snap = s.p->GetAssociationSnapShot();
    PlayListAssociation stranger;
    stranger.Entry = s.clip;  // on the storyboard track: never held aside
    snap.alteredAssociations.insert(snap.alteredAssociations.begin(), stranger);
    s.p->SetAssociationSnapShot(snap);
    s.moveClipIn(0.2);
    ASSERT_EQ(0u, s.p->RestoreAssociationSnapShot());
    EXPECT_EQ(50u, s.startOf(titleEntry));
    expectConsistent(s.p.get());
}

// A restore that cannot lay out an entry it placed deletes that entry once
// and leaves no track naming it (under ASan: no second delete, no read of
// freed memory by the layouts after it).
TEST(AssociationSnapshot, AnEntryWhoseLayoutFailsIsDeletedOnce) {
    Story s(100, 0.1);
    auto mine = std::make_unique<LayoutBreakingColour>(20);
    LayoutBreakingColour* breaking = mine.get();
    ASSERT_EQ(0u, s.p->InsertVisualEntryAtFrame(mine.release(), 1, 150, false, true, false, true, nullptr));
    ASSERT_EQ(0u, s.p->TakeAssociationSnapShot({}, 0, 0));
    s.moveClipIn(0.2);
    breaking->broken = true;
    EXPECT_EQ(kPlayListNotAvailable, s.p->RestoreAssociationSnapShot());
    EXPECT_FALSE(s.p->ContainsEntry(0, -1, breaking, true));
    expectConsistent(s.p.get());
}

// A layout left pending that cannot be made: the restore answers its code
// and moves nothing, rather than placing into tracks that have no layout.
TEST(AssociationSnapshot, APendingLayoutThatFailsKeepsEveryEntry) {
    Story s(100, 0.1);
    auto mine = std::make_unique<LayoutBreakingColour>(20);
    LayoutBreakingColour* breaking = mine.get();
    ASSERT_EQ(0u, s.p->InsertVisualEntryAtFrame(mine.release(), 1, 150, false, true, false, true, nullptr));
    TRMediaPlayerPlayListEntry* later = s.put(1, 300, 20);
    auto music = silence(40);
    TRMediaPlayerPlayListEntryAudible* song = nullptr;
    s.p->InsertAudibleEntryAtFrame(music.get(), 1, 120, true, true, false, true, &song);
    ASSERT_EQ(0u, s.p->TakeAssociationSnapShot({}, 0, 0));
    ASSERT_EQ(0u, s.p->InsertVisualEntry(colour(10).get(), 0, 2, false, nullptr));  // left pending
    breaking->broken = true;
    const uint32_t rc = s.p->RestoreAssociationSnapShot();
    EXPECT_NE(0u, rc);
    EXPECT_EQ(rc, s.p->UpdateTrackLayout(0, uint32_t(-1), true));
    for (const TRMediaPlayerPlayListEntry* e : std::vector<const TRMediaPlayerPlayListEntry*>{breaking, later, song})
        EXPECT_TRUE(s.p->ContainsEntry(0, -1, e, true));
    EXPECT_TRUE(s.p->GetAssociationSnapShot().unalteredAssociations.empty());
}

}  // namespace
