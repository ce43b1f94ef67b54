/*
 * Tests how a play list lends one of its entries to a second list for editing. ExtractForEditing
 * picks a registered creator for the kind asked for and links the list it makes to the parent.
 * Until ReleaseExtracted, edits that would move entries answer 4, and moves of the parent's
 * playhead are passed on as a position in the extracted list. ScriptedEditing plays that second
 * list and records what reaches it. The fixture registers the creators for each test and removes
 * them afterwards, and the extracted lists belong to the caller, not to the parent.
 */
#include <gtest/gtest.h>

#include "engine/entries/entry_audio_file.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_extractable.h"
#include "engine/playlist/play_list_storyboard.h"
#include "render_test_util.h"
#include "testsupport/failing_allocations.h"

namespace {

// The story editor's lists, reduced to what the parent calls; the parent
// links them once made.
class ScriptedEditing : public TRMediaPlayerPlayListAssetEditing {
public:
    ScriptedEditing(uint32_t listKind, const PlayListExtractionArguments& a)
        : kind(listKind), arguments(a), source(a.entry) {}
    uint32_t GetPlayListType() const override { return kind; }
    TRMediaPlayerPlayListEntry* getSourceEntry() const override { return source; }
    bool isEditingEntry(const TRMediaPlayerPlayListEntry* e) const override { return e == getSourceEntry(); }
    // The parent calls this on release and on its own destruction; the count lets tests see that
    // it happens exactly once. forgetParent drops the link, so the list may outlive the parent.
    uint32_t detach() override {
        ++detached;
        source = nullptr;
        forgetParent();
        return 0;
    }
    // Counts as well as stores, because a repeated position could not be told from a call that
    // never came.
    uint32_t setPlayheadLocationInRange(double x) override {
        location = x;
        ++syncs;
        return 0;
    }
    uint32_t syncParentPlayhead() override { return 0; }
    // The comma expression fills in the out value and then returns 0 as the status; the next two
    // do the same.
    uint32_t getSourceFrameCount(uint32_t* f) const override { return *f = 10, 0; }
    uint32_t getMaximumDurationFrames(uint32_t* f) const override { return *f = 40, 0; }
    uint32_t getMaximumTransitionDurationFrames(uint32_t* f) const override { return *f = window, 0; }

    uint32_t kind;
    PlayListExtractionArguments arguments;
    // Starts as arguments.entry and becomes null on detach, while arguments keeps what the creator
    // was given.
    TRMediaPlayerPlayListEntry* source;
    int detached = 0;
    int syncs = 0;
    // Lies outside the 0 to 1 of real positions, so a list that was never told one can be
    // recognised.
    double location = -1.0;
    // The divisor for positions inside a transition; a test sets it to 0 to reach that edge case.
    uint32_t window = 10;
};

// A creator's only parameter is the arguments, so the kind is a template argument and each number
// gets its own function.
template <uint32_t Kind>
TRMediaPlayerPlayListAssetEditing* makeScripted(const PlayListExtractionArguments& a) {
    // The video and colour factories refuse an entry without attached sound.
    if ((Kind == 10 || Kind == 13) && !a.attached) return nullptr;
    return new ScriptedEditing(Kind, a);
}

class BoardList : public TRMediaPlayerPlayListExtractable {
public:
    uint32_t GetPlayListType() const override { return 2; }
};

class Extractable : public ::testing::Test {
protected:
    void SetUp() override {
        registerAssetEditingCreator(10, makeScripted<10>);
        registerAssetEditingCreator(11, makeScripted<11>);
        registerAssetEditingCreator(12, makeScripted<12>);
        registerAssetEditingCreator(13, makeScripted<13>);
        registerAssetEditingCreator(15, makeScripted<15>);
        registerAssetEditingCreator(16, makeScripted<16>);
        registerAssetEditingCreator(17, makeScripted<17>);
        board = std::make_unique<BoardList>();
        TRMediaPlayerPlayList::setFormat(board.get(), 320, 180, kRate, kScale, 48000, 1.0);
        fillTrack(board.get(), {30, 40, 50});
        board->InsertVisualEntry(title("T", 20).get(), 1, 0, true, nullptr);
        // The silences are 30, 40 and 50 frames long, like the colours they are attached to, which
        // start at frames 0, 30 and 70. The title on track 1 stays without sound.
        for (uint32_t i = 0; i < 3; ++i) {
            TRMediaPlayerPlayListEntryAudible* quiet = nullptr;
            board->InsertAudibleEntry(silence(30 + 10 * i).get(), 0, i, true, &quiet);
            board->AttachEntries(board->GetPlayListEntryVisual(0, i), quiet);
        }
        board->UpdateTrackLayout(0, uint32_t(-1), true);
    }
    void TearDown() override {
        for (uint32_t k : {10u, 11u, 12u, 13u, 15u, 16u, 17u}) registerAssetEditingCreator(k, nullptr);
    }
    // Takes ownership of whatever came out, so a refused extraction adds a null pointer to owned.
    // The downcast holds because the creators make nothing but ScriptedEditing.
    ScriptedEditing* extract(TRMediaPlayerPlayListEntry* entry, uint32_t kind, uint32_t* rc = nullptr) {
        TRMediaPlayerPlayListAssetEditing* out = nullptr;
        const uint32_t r = board->ExtractForEditing(entry, kind, &out);
        if (rc) *rc = r;
        owned.emplace_back(out);
        return static_cast<ScriptedEditing*>(out);
    }

    std::unique_ptr<BoardList> board;
    // Declared after board and so destroyed before it: lists still held here go first when the
    // fixture ends.
    std::vector<std::unique_ptr<TRMediaPlayerPlayListAssetEditing>> owned;
};

TEST_F(Extractable, EditsThatMoveEntriesWaitForTheRelease) {
    TRMediaPlayerPlayListEntryVisual* middle = board->GetPlayListEntryVisual(0, 1);
    // Kind 5 is what the caller asks for and 13 is the creator that answers.
    ScriptedEditing* out = extract(middle, 5);  // asks for 13
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(13u, out->kind);
    EXPECT_EQ(board.get(), out->getParent());
    EXPECT_EQ(board->GetPlayListEntryVisual(0, 0), out->arguments.visualBefore);
    EXPECT_EQ(board->GetPlayListEntryAudible(0, 1), out->arguments.attached);
    EXPECT_EQ(board->GetPlayListEntryAudible(0, 0), out->arguments.audibleBefore);
    EXPECT_EQ(nullptr, out->arguments.visualAfter);  // not handed over for this row
    EXPECT_EQ(320u, out->arguments.width);
    // The query wants the kind of the list that was made; the right entry with another kind does
    // not match.
    EXPECT_TRUE(board->IsExtractedEditingEntry(middle, 13));
    EXPECT_FALSE(board->IsExtractedEditingEntry(middle, 10));

    // From here on 4 means that the edit was refused because an entry is lent out.
    EXPECT_EQ(4u, board->InsertVisualEntry(colour(5).get(), 0, 0, true, nullptr));
    EXPECT_EQ(4u, board->DeleteAudibleEntryAt(0, 0, true));
    EXPECT_EQ(4u, board->InsertVisualEntryAtFrameChecked(colour(5).get(), 0, 3, true, nullptr));
    // The forms with attachment go through the guarded operations too.
    EXPECT_EQ(4u, board->DeleteVisualEntryAndAttachmentAt(0, 0));
    EXPECT_EQ(4u, board->DeleteAudibleEntryAndAttachmentAt(0, 0));
    EXPECT_EQ(4u, board->ReplaceVisualEntryAndAttachmentWithPlaceholdersAt(0, 0));
    EXPECT_EQ(4u, board->ReplaceAudibleEntryAndAttachmentWithPlaceholdersAt(0, 0));
    // Starts as true, so the check proves both that the query wrote its answer and that the
    // refused replacement left the colour alone.
    bool placeholder = true;
    board->IsVisualEntryPlaceholderAt(0, 0, &placeholder);
    EXPECT_FALSE(placeholder);
    uint32_t count = 0;
    board->GetVisualTrackNumEntries(0, &count);
    EXPECT_EQ(3u, count);
    board->GetAudibleTrackNumEntries(0, &count);
    EXPECT_EQ(3u, count);
    // Trimming is not among the guarded edits and runs while the middle clip is lent out.
    EXPECT_EQ(0u, board->TrimVisualEntryAt(0, 2, 0, -5, true));

    EXPECT_EQ(nullptr, extract(board->GetPlayListEntryVisual(0, 0), 13));  // one at a time
    // A list that the parent did not make is refused like a null pointer, and neither call may end
    // the running extraction: the release after them still succeeds.
    ScriptedEditing stranger(13, {});
    EXPECT_EQ(2u, board->ReleaseExtracted(&stranger));
    EXPECT_EQ(2u, board->ReleaseExtracted(nullptr));
    EXPECT_EQ(0u, board->ReleaseExtracted(out));
    // Release detaches the list but does not destroy it, so out can still be read here.
    EXPECT_EQ(1, out->detached);
    EXPECT_EQ(nullptr, out->getParent());
    // With nothing extracted the notification answers 4 as well, the same number that refused
    // edits gave.
    EXPECT_EQ(4u, board->NotifyExtractedPlayheadLocationListeners());
    // The insertion refused at the start now goes through.
    EXPECT_EQ(0u, board->InsertVisualEntry(colour(5).get(), 0, 0, true, nullptr));
}

TEST_F(Extractable, KindsThatDoNotFitCreateNothing) {
    struct Case {
        uint32_t track, index, kind;
        bool visual;
    };
    // A title as a colour, kinds without lists, a colour without the kind's
    // entry, a silence as music.
    for (const Case& c : {Case{1, 0, 13, true}, Case{0, 0, 14, true}, Case{0, 0, 6, true}, Case{0, 0, 18, true},
                          Case{0, 0, 10, true}, Case{0, 0, 15, false}, Case{1, 0, 17, true}}) {
        SCOPED_TRACE(c.kind);
        TRMediaPlayerPlayListEntry* e = c.visual ? static_cast<TRMediaPlayerPlayListEntry*>(
                                                       board->GetPlayListEntryVisual(c.track, c.index))
                                                 : board->GetPlayListEntryAudible(c.track, c.index);
        uint32_t rc = 9;
        // A kind that does not fit is no error: the call answers 0 and leaves the pointer null, so
        // a caller has to check the pointer too.
        EXPECT_EQ(nullptr, extract(e, c.kind, &rc));
        EXPECT_EQ(0u, rc);
    }
    // This is null, as the first case above put an empty pointer into owned. The 2 for the null
    // entry is therefore not due to the out pointer, whereas filled already holds a list and is
    // refused for that.
    TRMediaPlayerPlayListAssetEditing* already = owned.front().get();
    ScriptedEditing holder(10, {});
    TRMediaPlayerPlayListAssetEditing* filled = &holder;
    EXPECT_EQ(2u, board->ExtractForEditing(board->GetPlayListEntryVisual(0, 0), 13, &filled));
    EXPECT_EQ(2u, board->ExtractForEditing(nullptr, 13, &already));
    // The title's own rows work; the silence's too.
    EXPECT_NE(nullptr, extract(board->GetPlayListEntryVisual(1, 0), 12));
    // Has to come before the next extraction, as only one entry can be lent at a time.
    // owned.back() is the list just made for the title.
    board->ReleaseExtracted(owned.back().get());
    ScriptedEditing* quiet = extract(board->GetPlayListEntryAudible(0, 2), 8);
    ASSERT_NE(nullptr, quiet);
    EXPECT_EQ(board->GetPlayListEntryAudible(0, 1), quiet->arguments.audibleBefore);
    board->ReleaseExtracted(quiet);
}

TEST_F(Extractable, ThePlayheadFollowsIntoTheExtractedList) {
    ScriptedEditing* colourList = extract(board->GetPlayListEntryVisual(0, 1), 13);
    ASSERT_NE(nullptr, colourList);
    // Colour 1 starts at frame 30: x = (L1 × in + P − A) / L2 = (0 + 40 − 30) / 40.
    ASSERT_EQ(0u, board->SetFrameIndexPlayheadLocation(40, false));
    EXPECT_DOUBLE_EQ(0.25, colourList->location);
    const int syncs = colourList->syncs;
    // With false as the last argument nothing is passed on, so the count stays where the call
    // before left it.
    board->SetFrameIndexPlayheadLocationAndSync(50, false, false);
    EXPECT_EQ(syncs, colourList->syncs);
    board->ReleaseExtracted(colourList);

    // A transition: (P − S) / W from the overlap's first frame, 0 for W = 0.
    ASSERT_EQ(0u, board->SetVisualEntryTransitionAt(0, 0, dissolve(0.2).get()));
    board->UpdateTrackLayout(0, uint32_t(-1), true);
    ScriptedEditing* cut = extract(board->GetPlayListEntryVisual(0, 0), 17);
    ASSERT_NE(nullptr, cut);
    // A transition lies between two clips, so here the following clip is handed over, which kind
    // 13 did not get.
    EXPECT_EQ(board->GetPlayListEntryVisual(0, 1), cut->arguments.visualAfter);
    uint32_t first = 0, count = 0;
    ASSERT_EQ(0u, board->GetVisualTransitionRangeAt(0, 0, &first, &count, true));
    // The divisor is the list's window and not the length of the overlap: 5 / 10 = 0.5.
    board->SetFrameIndexPlayheadLocation(first + 5, false);
    EXPECT_DOUBLE_EQ(0.5, cut->location);
    // With a window of 0 the division has no answer, and the position must come out as 0 instead
    // of infinity.
    cut->window = 0;
    board->SetFrameIndexPlayheadLocation(first + 5, false);
    EXPECT_EQ(0.0, cut->location);
    board->ReleaseExtracted(cut);
}

TEST_F(Extractable, ADestroyedParentDetachesItsExtractedList) {
    ScriptedEditing* out = extract(board->GetPlayListEntryVisual(0, 2), 13);
    ASSERT_NE(nullptr, out);
    // The extracted list is held by owned and survives this, so its state can be checked
    // afterwards.
    board.reset();
    EXPECT_EQ(1, out->detached);
    EXPECT_EQ(nullptr, out->getParent());  // no dangling parent (ASan would catch a use)
}

// Without its extraction lock the list is not valid: its edits, and those
// the extraction does not guard, answer 1 instead of running unserialised.
TEST(ExtractableLock, AListWhoseLockCouldNotBeMadeIsNotValid) {
    // Stays on just for the two constructions. The checks below make entries of their own, and an
    // allocation of the same size there must not fail too.
    kztest::failingAllocationsOfSize = sizeof(pthread_mutex_t);
    auto board = std::make_unique<BoardList>();
    auto storyboard = std::make_unique<TRMediaPlayerPlayListStoryboard>();
    kztest::failingAllocationsOfSize = 0;
    for (TRMediaPlayerPlayListExtractable* list : {static_cast<TRMediaPlayerPlayListExtractable*>(board.get()),
                                                   static_cast<TRMediaPlayerPlayListExtractable*>(storyboard.get())}) {
        EXPECT_FALSE(list->IsValid());
        // The answer is 1 for the list's state, not the 4 of a running extraction.
        EXPECT_EQ(1u, list->InsertVisualEntry(colour(5).get(), 0, 0, true, nullptr));
        EXPECT_EQ(1u, list->TrimVisualEntryAt(0, 0, 0, -1, true));
        EXPECT_EQ(1u, list->RollVisualEntryAt(0, 0, 1, 0, nullptr, nullptr, nullptr, true));
        uint32_t frames = 0, track = 0, index = 0;
        EXPECT_EQ(1u, list->GetVisualEntryMaxLengthAt(0, 0, &frames));
        auto loose = colour(5);
        EXPECT_EQ(1u, list->findEntry(loose.get(), &track, &index, true));
    }
}

TEST(ExtractableMedia, AVideoAtItsStartShowsItsInPoint) {
    if (!kztest::haveProgram("ffmpeg")) {
        kztest::reportMissingTool("ffmpeg");
        GTEST_SKIP();
    }
    installEntryMediaServices();
    kztest::TempDir dir;
    const std::string clip = makeClip(dir.file("long.mp4"), "25/1", "160x90", 400);
    ASSERT_FALSE(clip.empty());
    // Without the fixture the test registers the one creator it needs itself.
    registerAssetEditingCreator(10, makeScripted<10>);
    BoardList board;
    TRMediaPlayerPlayList::setFormat(&board, 160, 90, 1, 25, 48000, 1.0);
    // Puts the video's start at frame 20, so a position counted from the start of the list would
    // not come out as expected, and gives visualBefore an entry to hold.
    fillTrack(&board, {20});
    auto v = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    auto a = TRMediaPlayerPlayListEntryAudibleClipAudio::create(clip, 0);
    ASSERT_TRUE(v && a);
    // Points are fractions of the source: 0.25 of 400 frames is frame 100.
    v->setPointIn(0.25);
    a->setPointIn(0.25);
    TRMediaPlayerPlayListEntryVisual* pv = nullptr;
    TRMediaPlayerPlayListEntryAudible* pa = nullptr;
    ASSERT_EQ(0u, board.InsertVisualEntry(v.get(), 0, 1, true, &pv));
    ASSERT_EQ(0u, board.InsertAudibleEntry(a.get(), 0, 0, true, &pa));
    // makeScripted<10> returns null without attached sound, so the extraction below depends on
    // this step.
    ASSERT_EQ(0u, board.AttachEntries(pv, pa));
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    ASSERT_EQ(0u, board.ExtractForEditing(pv, 3, &out));
    // Takes over the extracted list. Declared after board, it is destroyed first, by which time
    // the release below has detached it.
    std::unique_ptr<TRMediaPlayerPlayListAssetEditing> owner(out);
    auto* scripted = static_cast<ScriptedEditing*>(out);
    ASSERT_NE(nullptr, scripted);
    EXPECT_EQ(board.GetPlayListEntryVisual(0, 0), scripted->arguments.visualBefore);
    uint32_t start = 0, length = 0;
    board.GetVisualEntryPlacement(0, 1, &start, &length, true);
    // At the first frame of the entry P - A is 0, so only the in point is left of the position.
    board.SetFrameIndexPlayheadLocation(start, false);
    EXPECT_DOUBLE_EQ(0.25, scripted->location);
    board.ReleaseExtracted(out);
    registerAssetEditingCreator(10, nullptr);
}

}  // namespace
