/*
 * Exercises edits to a play list's tracks: inserting, deleting, attaching, swapping an entry for a
 * placeholder and replacing contents. The list keeps its own copy of what is inserted, so tests
 * pass temporaries and reach the placed entry through an out parameter or by track and index.
 * Several refusals are followed by a check that counts, pairs or tracks are unchanged. Two tests
 * make allocations fail through a shared threshold, which they set back to 0 right after the call
 * under test, before anything else needs memory.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/entries/entry_audible.h"
#include "engine/import/media_probe.h"
#include "testsupport/failing_allocations.h"
#include "playlist_test_util.h"
#include "testsupport/failing_allocations.h"

namespace {

// Collects the index stored in each entry, read after a layout pass, so a caller can compare it
// with the entry's real position. A missing entry is skipped, which shortens the result and makes
// the comparison fail.
std::vector<uint32_t> indicesOf(TRMediaPlayerPlayList* p, uint32_t track) {
    std::vector<uint32_t> out;
    uint32_t count = 0;
    p->GetVisualTrackNumEntries(track, &count);
    p->UpdateTrackLayout(1, track, true);
    for (uint32_t i = 0; i < count; ++i)
        if (auto* e = p->GetPlayListEntryVisual(track, i)) out.push_back(e->getEntryIndex());
    return out;
}

TEST(TrackEditing, InsertAndDeleteKeepIndicesDense) {
    auto p = makePlayList();
    auto c = colour(10);
    // An empty track can take an entry at index 0 only. The index is refused before track 3 or
    // those below it are made, as the track count shows.
    EXPECT_EQ(kPlayListBadArgument, p->InsertVisualEntry(c.get(), 3, 1, true, nullptr));
    int32_t tracks = -1;
    p->GetNumVisualTracks(&tracks);
    EXPECT_EQ(0, tracks);  // nothing created
    fillTrack(p.get(), {10, 20, 30});
    // Three entries allow indices 0 to 3, where an index equal to the count appends. Index 4 would
    // leave a gap.
    EXPECT_EQ(kPlayListBadArgument, p->InsertVisualEntry(c.get(), 0, 4, true, nullptr));

    TRMediaPlayerPlayListEntryVisual* first = nullptr;
    ASSERT_EQ(0u, p->InsertVisualEntry(colour(5).get(), 0, 0, true, &first));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), indicesOf(p.get(), 0));
    EXPECT_EQ(first, p->GetPlayListEntryVisual(0, 0));
    ASSERT_EQ(0u, p->InsertVisualEntry(colour(7).get(), 0, 4, true, nullptr));  // appends
    uint32_t total = 0;
    p->GetVisualTrackNumFrames(0, &total, true);
    // The track now holds 5 + 10 + 20 + 30 + 7 frames.
    EXPECT_EQ(72u, total);

    EXPECT_EQ(0u, p->DeleteVisualEntryAt(0, 1, true));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), indicesOf(p.get(), 0));
    // The two kinds of miss differ: an index past the end of an existing track counts as done,
    // while a track that does not exist is a bad argument.
    EXPECT_EQ(0u, p->DeleteVisualEntryAt(0, 9, true));
    EXPECT_EQ(kPlayListBadArgument, p->DeleteVisualEntryAt(5, 0, true));
    uint32_t a = 0, b = 0;
    p->GetNumVisualEntries(0, &a);
    p->GetVisualTrackNumEntries(0, &b);
    EXPECT_EQ(4u, a);
    EXPECT_EQ(a, b);

    // The wrong family makes no copy.
    EXPECT_EQ(kPlayListNotAvailable, p->InsertVisualEntry(silence(10).get(), 0, 0, true, nullptr));
    // The count is still 4, so the refused silence left no entry in the visual track.
    p->GetNumVisualEntries(0, &a);
    EXPECT_EQ(4u, a);
}

TEST(TrackEditing, FindEntryComparesIdentity) {
    auto p = makePlayList();
    fillTrack(p.get(), {10, 20});
    // The odd starting values show that a successful search writes both results.
    uint32_t track = 9, index = 9;
    auto foreign = colour(10);
    foreign->setEntryIndex(1);  // an index that a placed entry also has
    // A search that compared stored indices would take this entry for the placed one at index 1.
    EXPECT_EQ(kPlayListNotAvailable, p->findEntry(foreign.get(), &track, &index, true));
    EXPECT_EQ(0u, p->findEntry(p->GetPlayListEntryVisual(0, 1), &track, &index, true));
    EXPECT_EQ(0u, track);
    EXPECT_EQ(1u, index);
    EXPECT_EQ(kPlayListBadArgument, p->findEntry(nullptr, &track, &index, true));
}

TEST(TrackEditing, AttachmentsPairOneVisualWithOneAudible) {
    auto p = makePlayList();
    fillTrack(p.get(), {30, 30});
    // These receive the placed copies. The temporaries passed in are gone after each call, and
    // only placed entries can be attached.
    TRMediaPlayerPlayListEntryAudible *s0 = nullptr, *s1 = nullptr;
    p->InsertAudibleEntry(silence(30).get(), 0, 0, true, &s0);
    p->InsertAudibleEntry(silence(30).get(), 0, 1, true, &s1);
    auto* v0 = p->GetPlayListEntryVisual(0, 0);
    auto* v1 = p->GetPlayListEntryVisual(0, 1);
    auto outside = silence(30);

    EXPECT_EQ(0u, p->AttachEntries(v0, s0));
    // An entry has at most one partner, so even storing the same pair again is refused, as is a
    // second sound for v0.
    EXPECT_EQ(kPlayListNotAvailable, p->AttachEntries(v0, s0));
    EXPECT_EQ(kPlayListNotAvailable, p->AttachEntries(v0, s1));
    // The outside silence was never inserted, so it cannot be a partner although v1 is free.
    EXPECT_EQ(kPlayListNotAvailable, p->AttachEntries(v1, outside.get()));
    EXPECT_EQ(kPlayListBadArgument, p->AttachEntries(nullptr, s1));
    TRMediaPlayerPlayListEntry* partner = nullptr;
    EXPECT_EQ(0u, p->GetAttachedEntry(v0, &partner));
    EXPECT_EQ(s0, partner);
    EXPECT_EQ(0u, p->GetAttachedEntry(s0, &partner));
    EXPECT_EQ(v0, partner);

    // The link is kept in both directions, so detaching either side has to clear both; otherwise
    // v0 would still name a sound that no longer names it.
    EXPECT_EQ(0u, p->DetachEntry(s0));  // from the audible side
    EXPECT_EQ(kPlayListNotAvailable, p->GetAttachedEntry(v0, &partner));
    // A failed lookup also clears the out parameter, which still held v0 from the call before.
    EXPECT_EQ(nullptr, partner);
    EXPECT_EQ(kPlayListNotAvailable, p->GetAttachedEntry(s0, &partner));
    EXPECT_EQ(kPlayListNotAvailable, p->DetachEntry(v0));
    EXPECT_EQ(kPlayListBadArgument, p->DetachEntry(nullptr));
}

// Memory that runs out while a pair is stored answers 5 and leaves no half
// pair behind; the pair can be stored once memory is had again.
TEST(TrackEditing, AnAttachmentThatCannotBeStoredLeavesNeitherMapChanged) {
    auto p = makePlayList();
    fillTrack(p.get(), {30});
    TRMediaPlayerPlayListEntryAudible* sound = nullptr;
    p->InsertAudibleEntry(silence(30).get(), 0, 0, true, &sound);
    auto* picture = p->GetPlayListEntryVisual(0, 0);
    // A map element is larger than its value; the key texts are not.
    kztest::failingAllocationsFrom = sizeof(std::pair<const std::string, PlayListAttachedPartner>) + 1;
    uint32_t status = 0;
    bool threw = false;
    // Catching the exception here lets the threshold be reset even if the call throws, so the
    // failure stays within this test.
    try {
        status = p->AttachEntries(picture, sound);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    // Normal allocation must be back before the checks and the second attempt, which need memory
    // themselves.
    kztest::failingAllocationsFrom = 0;
    EXPECT_FALSE(threw);
    EXPECT_EQ(kPlayListNotAvailable, status);
    TRMediaPlayerPlayListEntry* partner = nullptr;
    // Both directions are asked, since a failure between the two stores could leave just one of
    // them filled.
    EXPECT_EQ(kPlayListNotAvailable, p->GetAttachedEntry(picture, &partner));
    EXPECT_EQ(kPlayListNotAvailable, p->GetAttachedEntry(sound, &partner));
    // This succeeds only if nothing of the failed pair remains, because an entry that already has
    // a partner is refused.
    EXPECT_EQ(0u, p->AttachEntries(picture, sound));
    EXPECT_EQ(0u, p->GetAttachedEntry(sound, &partner));
    EXPECT_EQ(picture, partner);
}

TEST(TrackEditing, DeleteWithAttachmentTakesBothOrNothing) {
    auto p = makePlayList();
    fillTrack(p.get(), {30, 30});
    TRMediaPlayerPlayListEntryAudible* s0 = nullptr;
    p->InsertAudibleEntry(silence(30).get(), 0, 0, true, &s0);
    // Entry 1 has no partner, so the call is refused before the visual entry is touched and both
    // entries remain.
    EXPECT_EQ(kPlayListNotAvailable, p->DeleteVisualEntryAndAttachmentAt(0, 1));  // no partner
    uint32_t count = 0;
    p->GetNumVisualEntries(0, &count);
    EXPECT_EQ(2u, count);

    p->AttachEntries(p->GetPlayListEntryVisual(0, 0), s0);
    // Removing the picture takes its silence out of the audible track as well, which leaves one
    // visual entry and no audible one.
    EXPECT_EQ(0u, p->DeleteVisualEntryAndAttachmentAt(0, 0));
    p->GetNumVisualEntries(0, &count);
    EXPECT_EQ(1u, count);
    p->GetNumAudibleEntries(0, &count);
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(p->AttachEntries(p->GetPlayListEntryVisual(0, 0), nullptr) == kPlayListBadArgument);
}

TEST(TrackEditing, PlaceholderKeepsATrimmedEntrysFrames) {
    auto p = makePlayList();
    auto trimmed = colour(100);
    trimmed->setPointOut(0.8);
    trimmed->setPointIn(0.25);
    p->InsertVisualEntry(trimmed.get(), 0, 0, false, nullptr);
    fillTrack(p.get(), {40});
    uint32_t start = 0, length = 0, startAfter = 0;
    p->GetVisualEntryPlacement(0, 1, &start, &length, true);

    // Here a missing entry is not available and a missing track is a bad argument, unlike the
    // plain delete, which accepts a missing entry.
    EXPECT_EQ(kPlayListNotAvailable, p->ReplaceVisualEntryWithPlaceholderAt(0, 5, true, true));
    EXPECT_EQ(kPlayListBadArgument, p->ReplaceVisualEntryWithPlaceholderAt(4, 0, true, true));
    ASSERT_EQ(0u, p->ReplaceVisualEntryWithPlaceholderAtLocked(0, 0, true));
    auto* placeholder = dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(p->GetPlayListEntryVisual(0, 0));
    ASSERT_NE(nullptr, placeholder);
    EXPECT_TRUE(placeholder->isSystemOwnedPlaceholder());
    uint32_t total = 0, in = 0, out = 0, wantIn = 0, wantOut = 0;
    placeholder->getSourceDurationInFrames(kRate, kScale, &total);
    // The placeholder takes over the full source length and the trim points, not just the visible
    // part, so its points mean the same frames as before.
    EXPECT_EQ(100u, total);
    placeholder->getPointInFrame(&in);
    placeholder->getPointOutFrame(&out);
    // The expected points can still be read from the local entry, because the list replaced its
    // own copy.
    trimmed->getPointInFrame(&wantIn);
    trimmed->getPointOutFrame(&wantOut);
    EXPECT_EQ(wantIn, in);
    EXPECT_EQ(wantOut, out);
    p->GetVisualEntryPlacement(0, 1, &startAfter, &length, true);
    EXPECT_EQ(start, startAfter);  // later entries keep their frames
    bool flag = false;
    EXPECT_EQ(0u, p->IsVisualEntryPlaceholderAt(0, 0, &flag));
    EXPECT_TRUE(flag);

    // The audible twin puts a silence placeholder of the same play length.
    TRMediaPlayerPlayListEntryAudible* s = nullptr;
    p->InsertAudibleEntry(silence(45).get(), 0, 0, true, &s);
    ASSERT_EQ(0u, p->ReplaceAudibleEntryWithPlaceholderAtLocked(0, 0, true));
    p->IsAudibleEntryPlaceholderAt(0, 0, &flag);
    EXPECT_TRUE(flag);
    p->GetAudibleTrackNumFrames(0, &total, true);
    // The silence was not trimmed, so its play length is its whole 45 frames.
    EXPECT_EQ(45u, total);
}

// A track that cannot be made leaves the play list as it was, whether an
// insert by index or a placement at a frame asked for it.
TEST(TrackEditing, ATrackThatCannotBeMadeAnswersOutOfMemory) {
    // The list starts with one visual track and no audible ones, so each call below has to make a
    // track before it can place anything.
    auto p = makePlayList();
    fillTrack(p.get(), {10});
    auto c = colour(10);
    auto s = silence(10);
    // The entries and the wrapped calls are built up front, so that only the work inside the play
    // list meets the failing allocator.
    const std::vector<std::pair<const char*, std::function<uint32_t()>>> cases = {
        {"insert", [&] { return p->InsertVisualEntry(c.get(), 4, 0, false, nullptr); }},
        {"audible insert", [&] { return p->InsertAudibleEntry(s.get(), 4, 0, false, nullptr); }},
        {"placement", [&] { return p->InsertVisualEntryAtFrame(c.get(), 4, 0, false, true, true, false, nullptr); }},
        {"audible placement",
         [&] { return p->InsertAudibleEntryAtFrame(s.get(), 4, 0, false, true, true, false, nullptr); }},
    };
    // All cases share one list, which works because each failed call must leave it as the next one
    // expects it.
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        kztest::failingAllocationsFrom = 1;
        const uint32_t rc = call();
        kztest::failingAllocationsFrom = 0;
        EXPECT_EQ(kPlayListOutOfMemory, rc);
        // Starting from -1, a count that is never written cannot pass for the expected 0.
        int32_t visual = -1, audible = -1;
        p->GetNumVisualTracks(&visual);
        p->GetNumAudibleTracks(&audible);
        EXPECT_EQ(1, visual);
        EXPECT_EQ(0, audible);
        // No layout may be left pending either, since no track changed.
        EXPECT_FALSE(p->HasPendingTrackLayout());
    }
}

// An untrimmed entry's out frame is its whole length, one past the last
// frame a placeholder can be given: the placeholder then keeps its own end.
TEST(TrackEditing, PlaceholderStandsInForUntrimmedAndTrimmedEntries) {
    struct Case {
        const char* name;
        double in, out;
    };
    // Each case compares the points in frames and the start of the following entry. With only the
    // in point set, 100 frames play from 25 to the end, so the next entry starts at 75 before and
    // after the swap.
    for (const Case& c : {Case{"untrimmed", 0.0, 1.0}, Case{"in point only", 0.25, 1.0}, Case{"trimmed", 0.25, 0.8}}) {
        SCOPED_TRACE(c.name);
        auto p = makePlayList();
        auto entry = colour(100);
        entry->setPointOut(c.out);
        entry->setPointIn(c.in);
        p->InsertVisualEntry(entry.get(), 0, 0, false, nullptr);
        fillTrack(p.get(), {40});
        uint32_t start = 0, length = 0, startAfter = 0;
        p->GetVisualEntryPlacement(0, 1, &start, &length, true);

        ASSERT_EQ(0u, p->ReplaceVisualEntryWithPlaceholderAt(0, 0, true, true));
        // The cast tells a placeholder from other visual entries: it is a solid colour entry that
        // also carries the system-owned mark.
        auto* placeholder = dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(p->GetPlayListEntryVisual(0, 0));
        ASSERT_NE(nullptr, placeholder);
        EXPECT_TRUE(placeholder->isSystemOwnedPlaceholder());
        uint32_t in = 0, out = 0, wantIn = 0, wantOut = 0;
        placeholder->getPointInFrame(&in);
        placeholder->getPointOutFrame(&out);
        entry->getPointInFrame(&wantIn);
        entry->getPointOutFrame(&wantOut);
        EXPECT_EQ(wantIn, in);
        EXPECT_EQ(wantOut, out);
        p->GetVisualEntryPlacement(0, 1, &startAfter, &length, true);
        EXPECT_EQ(start, startAfter);  // later entries keep their frames
    }
}

TEST(TrackEditing, ReplaceContents) {
    auto p = makePlayList();
    fillTrack(p.get(), {30});
    auto* entry = p->GetPlayListEntryVisual(0, 0);
    const std::string key = entry->getGuid().toString();
    // A sound cannot fill a visual entry, and a key other than the entry's own is refused. Neither
    // attempt changes the entry.
    EXPECT_EQ(kPlayListBadArgument, p->ReplaceVisualEntryContents(entry, silence(5).get(), ""));
    EXPECT_EQ(kPlayListBadArgument, p->ReplaceVisualEntryContents(entry, colour(60).get(), "not-the-key"));
    EXPECT_EQ(0u, p->ReplaceVisualEntryContents(entry, colour(60).get(), ""));
    uint32_t total = 0, track = 0, index = 0;
    p->GetVisualTrackNumFrames(0, &total, true);
    EXPECT_EQ(60u, total);
    // The contents change in place: the pointer, the identifier and the position in the track
    // survive while the length goes from 30 to 60. Attachments and callers that hold the entry can
    // therefore go on using it.
    EXPECT_EQ(key, entry->getGuid().toString());
    EXPECT_EQ(0u, p->findEntry(entry, &track, &index, true));
}

TEST(TrackEditing, AStandaloneSoundWithoutATimeBaseTakesThePlayLists) {
    kztest::TempDir dir;
    const std::optional<std::string> made = musicClip(dir);
    if (!made) GTEST_SKIP() << "no ffmpeg";
    const std::string& clip = *made;
    ASSERT_FALSE(clip.empty());
    auto music = standaloneWithoutRate(clip);
    ASSERT_NE(nullptr, music);
    // The non-zero start proves that the 0 checked next was written by the call. Without that
    // precondition, the rate found later could have come from the file.
    uint32_t rate = 9, scale = 9;
    music->getVideoFrameRate(&rate, &scale);
    ASSERT_EQ(0u, rate);
    auto p = makePlayList();
    TRMediaPlayerPlayListEntryAudible* inserted = nullptr;
    ASSERT_EQ(0u, p->InsertAudibleEntry(music.get(), 0, 0, false, &inserted));
    ASSERT_NE(nullptr, inserted);
    // The placed copy has the list's rate and scale.
    inserted->getVideoFrameRate(&rate, &scale);
    EXPECT_EQ(kRate, rate);
    EXPECT_EQ(kScale, scale);
}

}  // namespace
