// The asset-editing list of a clip: trims, range shifts, speed edits and
// reversal, written through to a storyboard read from a document.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/transition.h"
#include "engine/story/source_visual_video.h"
#include "story_test_util.h"

namespace {

using namespace storytest;
using VideoList = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo;

// Clips of the 10 s media: 2 s from 2 s, 4 s from 2 s, 3 s from the start.
const char kThreeClips[] =
    R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":2,"playback_duration_seconds":2},
       {"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":2,"playback_duration_seconds":4},
       {"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,"playback_duration_seconds":3})";

// The reading owns the storyboard, while clip and sound point at entries inside it and must not be
// deleted here. The list is the one object this struct deletes itself, so a test that deletes it
// early has to set the pointer to null.
struct ClipBoard {
    Reading reading;
    VideoList* list = nullptr;
    TRMediaPlayerPlayListEntryVisual* clip = nullptr;
    TRMediaPlayerPlayListEntryAudible* sound = nullptr;

    ~ClipBoard() {
        // The list is released from the board before it is deleted, so that the board is not left
        // holding a dead list. The destructor body runs before the members are destroyed, so the
        // board still exists at this point.
        if (list && reading.board) reading.board->ReleaseExtracted(list);
        delete list;
    }
    TRMediaPlayerPlayListStoryboard& board() { return *reading.board; }
    double point(TRMediaPlayerPlayListEntry* e, bool out) {
        // Points are fractions of the media from 0 to 1, so -1 can't pass for a real one: a getter
        // that fails without writing makes the caller's comparison fail.
        double x = -1;
        out ? e->getPointOut(&x) : e->getPointIn(&x);
        return x;
    }
    // Frames the storyboard gives the clip and its sound.
    std::pair<uint32_t, uint32_t> placedLengths() {
        // Each entry is looked up again by pointer on every call, because track and index are only
        // the outputs of findEntry that the placement call needs. The start is overwritten by the
        // second query and not used; only the two lengths are returned.
        uint32_t start = 0, picture = 0, heard = 0, track = 0, index = 0, audibleIndex = 0;
        board().findEntry(clip, &track, &index, true);
        board().GetVisualEntryPlacement(track, index, &start, &picture, true);
        board().findEntry(sound, &track, &audibleIndex, true);
        board().GetAudibleEntryPlacement(track, audibleIndex, &start, &heard, true);
        return {picture, heard};
    }
};

// The storyboard of the document with the clip at index opened for editing;
// with dissolves the first two clips and their sounds carry 0.5 s ones.
void openClip(ClipBoard* c, const std::string& entries, uint32_t index, bool dissolves = false,
              const std::string& titles = "") {
    // The helper's document has just the one video track. When titles are given it is replaced by
    // a document with a second video track, which has no attached audio track of its own.
    std::string doc = videoTrackDocument(entries, true);
    if (!titles.empty())
        doc = R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,
            "video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" +
              entries + R"(]},"1":{"version":1,"has_attached_audio_track":"false","entries":[)" + titles + "]}}}}";
    c->reading = readDocument(doc);
    // A fatal assertion in this helper returns only from the helper. That is why each test checks
    // HasFatalFailure right after calling it, before it uses clip, sound or list.
    ASSERT_TRUE(c->reading.board) << c->reading.printed;
    if (dissolves) {
        TRMediaPlayerPlayListEntryTransitionVisualDissolve picture;
        TRMediaPlayerPlayListEntryTransitionAudibleDissolve sound;
        // Half a second is 15 frames at 30 frames per second. With a dissolve on entries 0 and 1,
        // the middle clip is overlapped at both ends and has to supply 15 + 15 = 30 frames for
        // them.
        picture.setDurationSeconds(0.5);
        sound.setDurationSeconds(0.5);
        for (uint32_t i : {0u, 1u}) {
            c->board().GetPlayListEntryVisual(0, i)->setTransition(&picture);
            c->board().GetPlayListEntryAudible(0, i)->setTransition(&sound);
        }
        // The transitions were set directly on the entries, so the layout is brought up to date
        // here, before any placement is read or a clip is opened for editing.
        ASSERT_EQ(0u, c->board().UpdateTrackLayout(0, uint32_t(-1), true));
    }
    c->clip = c->board().GetPlayListEntryVisual(0, index);
    ASSERT_NE(nullptr, c->clip);
    TRMediaPlayerPlayListEntry* partner = nullptr;
    // The sound is found through the attachment to the clip, not by index. It may be a silence
    // instead of a real audio clip; the cast only requires that it is audible.
    ASSERT_EQ(0u, c->board().GetAttachedEntry(c->clip, &partner));
    c->sound = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(partner);
    ASSERT_NE(nullptr, c->sound);
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    c->board().ExtractForEditing(c->clip, 3, &out);  // a clip asks for kind 10
    c->list = dynamic_cast<VideoList*>(out);
    ASSERT_NE(nullptr, c->list);
}

TEST(AssetEditingVideo, InPointTrimKeepsRoomForTheOverlappingDissolves) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 1, true);
    if (HasFatalFailure()) return;
    uint32_t frames = 0;
    ASSERT_EQ(0u, c.list->GetNumPlayableFrames(&frames));
    ASSERT_EQ(300u, frames);  // the copy holds the whole 10 s
    // The clip starts at 2 s and plays for 4 s of the 10 s media, which gives 2/10 and 6/10.
    EXPECT_NEAR(0.2, c.point(c.clip, false), 1e-9);
    EXPECT_NEAR(0.6, c.point(c.clip, true), 1e-9);

    // The two dissolves need 1 s (30 frames) of the clip after its in point.
    // A refused trim changes nothing, the story's playhead included.
    ASSERT_EQ(0u, c.board().SetFrameIndexPlayheadLocation(0, false));
    // An in point of 0.55 leaves 0.05 x 300 = 15 frames before the out point, fewer than the 30
    // the dissolves need. With false as the second argument the edit is refused with 2; with true,
    // as below, it is clamped to the nearest point that fits.
    EXPECT_EQ(2u, c.list->setInPoint(0.55, false));
    EXPECT_NEAR(0.2, c.point(c.clip, false), 1e-9);
    uint32_t parentFrame = 1;
    c.board().GetFrameIndexPlayheadLocation(&parentFrame);
    EXPECT_EQ(0u, parentFrame);
    EXPECT_EQ(0u, c.list->setInPoint(0.55, true));
    // The out point 0.6 is frame 180 of 300. The clamp stops 29 frames before it, at 151 / 300 =
    // 0.50333, so that frames 151 to 180 counted inclusively make up the 30.
    const double oneShort = (300 * 0.6 - 29.0) / 300;
    EXPECT_NEAR(oneShort, c.point(c.clip, false), 1e-9);
    EXPECT_NEAR(oneShort, c.point(c.sound, false), 1e-9);
    double in = 0;
    c.list->GetNormalizedPointIn(&in);
    EXPECT_NEAR(oneShort, in, 1e-9);
    int32_t inFrame = 0;
    EXPECT_EQ(0u, c.list->GetFrameIndexPointIn(&inFrame));
    EXPECT_EQ(150, inFrame);  // 0.50333 x 299 to the nearest frame

    // Room enough: the in point moves, and the storyboard shortens the slot.
    EXPECT_EQ(0u, c.list->setInFrame(90, false));
    // Frame numbers are converted with the last index, 299, and not with the count of 300, so
    // frame 90 becomes 0.30100.
    EXPECT_NEAR(90.0 / 299, c.point(c.clip, false), 1e-9);
    // With the in point now at 0.301, an out point of 0.35 would leave about 15 frames, again too
    // few for the dissolves.
    EXPECT_EQ(2u, c.list->setOutPoint(0.35, false));
    // The clamping argument does not rescue a negative in point: it is refused with 2 as well.
    EXPECT_EQ(2u, c.list->setInPoint(-0.1, true));
    // The clip's end is as far as an out point goes, clamped or refused.
    EXPECT_EQ(2u, c.list->setOutPoint(1.5, false));
    // This covers both refused out points above, 0.35 and 1.5: neither has moved the clip's end.
    EXPECT_NEAR(0.6, c.point(c.clip, true), 1e-9);
    EXPECT_TRUE(c.board().IsModified());
    const auto lengths = c.placedLengths();
    EXPECT_EQ(lengths.first, lengths.second);

    // The template keeps the clip's timing.
    c.board().SetTemplateLockState(1);
    c.clip->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired);
    // Code 40 is the answer for timing edits on a clip the template keeps, and it comes even
    // though 0.3 would fit and clamping is allowed.
    EXPECT_EQ(40u, c.list->setInPoint(0.3, true));
    EXPECT_EQ(40u, c.list->shiftRangeToFrame(10, true));
}

TEST(AssetEditingVideo, RangeShiftsWithinTheMedia) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 1);
    if (HasFatalFailure()) return;
    // The range is 0.4 wide, so starting at 0.9 it would end at 1.3, past the media. The clamped
    // call below keeps the width and lets the range end at 1.0, which puts its start at 0.6.
    EXPECT_EQ(2u, c.list->shiftRangeTo(0.9, false));
    EXPECT_NEAR(0.2, c.point(c.clip, false), 1e-9);
    EXPECT_EQ(0u, c.list->shiftRangeTo(0.9, true));
    for (TRMediaPlayerPlayListEntry* e : {static_cast<TRMediaPlayerPlayListEntry*>(c.clip),
                                          static_cast<TRMediaPlayerPlayListEntry*>(c.sound)}) {
        EXPECT_NEAR(0.6, c.point(e, false), 1e-9);
        EXPECT_NEAR(1.0, c.point(e, true), 1e-9);
    }
    // The parent's playhead follows the list's inside the clip's placement.
    EXPECT_EQ(0u, c.list->SetNormalizedPlayheadLocation(0.7, true));
    uint32_t parentFrame = 0, start = 0, length = 0;
    c.board().GetFrameIndexPlayheadLocation(&parentFrame);
    c.board().GetVisualEntryPlacement(0, 1, &start, &length, true);
    EXPECT_EQ(start + 30, parentFrame);
    EXPECT_EQ(0u, c.list->shiftRangeTo(0.1, false));
    EXPECT_NEAR(0.1, c.point(c.clip, false), 1e-9);
    EXPECT_NEAR(0.5, c.point(c.sound, true), 1e-9);
    const auto lengths = c.placedLengths();
    // Shifting moves the range without resizing it, so the slot is still 4 s x 30 = 120 frames
    // after all the shifts.
    EXPECT_EQ(120u, lengths.first);
    EXPECT_EQ(lengths.first, lengths.second);
}

TEST(AssetEditingVideo, SpeedEditsKeepSoundAndPictureTogether) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 0);
    if (HasFatalFailure()) return;
    // The steps build on one another and must stay in this order: the node that is moved and
    // removed is the one inserted before, and each expected length follows from the speed left by
    // the earlier steps. For example, 60 frames at speed 0.5 take 120, and at a multiplier of 4
    // they take 15.
    struct Step {
        const char* name;
        std::function<uint32_t()> edit;
        uint32_t length;  // of the 2 s slot, in storyboard frames
    } steps[] = {
        {"constant 2", [&] { return c.list->setConstantSpeed(2.0); }, 30},
        {"node 0 at half", [&] { return c.list->setSpeedNode(0, 0.0, 0.5); }, 120},
        {"node inserted", [&] { return c.list->insertSpeedNode(0); }, 0},
        {"node 1 moved", [&] { return c.list->setSpeedNode(1, 0.3, 1.0); }, 0},
        {"node 1 removed", [&] { return c.list->removeSpeedNode(1); }, 120},
        {"reset", [&] { return c.list->resetSpeedRamp(); }, 60},
        {"multiplier", [&] { return c.list->setSpeedMultiplier(4.0); }, 15},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(0u, s.edit());
        const auto lengths = c.placedLengths();
        // A length of 0 marks a step whose exact length is not checked, here the two with a second
        // node on the ramp. Picture and sound must still be equally long after it.
        if (s.length) {
            EXPECT_NEAR(s.length, lengths.first, 1);
        }
        EXPECT_EQ(lengths.first, lengths.second);
        // The ramp is held in three places that must agree after every edit: the list itself, the
        // copy of the clip inside the list, and the sound in the storyboard.
        uint32_t copyNodes = 0, sourceNodes = 0;
        c.list->GetPlayListEntryVisual(0, 0)->getSpeedNodeCount(&copyNodes);
        c.sound->getSpeedNodeCount(&sourceNodes);
        uint32_t count = 0;
        c.list->getSpeedNodeCount(&count);
        EXPECT_EQ(count, copyNodes);
        EXPECT_EQ(count, sourceNodes);
    }
    EXPECT_FALSE(c.list->isNormalSpeed());
    // A speed of zero is refused as out of range; at that speed the clip would never end.
    EXPECT_EQ(2u, c.list->setConstantSpeed(0.0));
}

TEST(AssetEditingVideo, ConstantSpeedAlreadySetIsNoEditEvenUnderTheTemplate) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 0);
    if (HasFatalFailure()) return;
    ASSERT_EQ(0u, c.list->setConstantSpeed(2.0));
    c.board().SetTemplateLockState(1);
    c.clip->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired);
    // The mark left by the setup is cleared last, so that the check below sees only what the
    // nearly equal speed does.
    c.board().SetModified(false);
    // A difference of 5e-10 counts as the same speed. The call succeeds without marking the story,
    // and it does so although the template is locked, so the comparison has to come before the
    // template check. The 1.5 below is a real change and gets 40.
    EXPECT_EQ(0u, c.list->setConstantSpeed(2.0 + 5e-10));
    EXPECT_FALSE(c.board().IsModified());
    EXPECT_EQ(40u, c.list->setConstantSpeed(1.5));
    EXPECT_EQ(40u, c.list->insertSpeedNode(0));
    // The multiplier answers 4 where the other speed edits answer 40, so callers can't test for a
    // single template code.
    EXPECT_EQ(4u, c.list->setSpeedMultiplier(1.5));
    double speed = 0;
    EXPECT_EQ(0u, c.list->getConstantSpeed(&speed));
    // The tiny difference was dropped and not stored: 5e-10 is far more than this comparison
    // tolerates.
    EXPECT_DOUBLE_EQ(2.0, speed);
}

TEST(AssetEditingVideo, ReversingTwiceRestoresRampAndPoints) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 0);
    if (HasFatalFailure()) return;
    ASSERT_EQ(0u, c.list->insertSpeedNode(0));
    ASSERT_EQ(0u, c.list->setSpeedNode(1, 0.5, 2.0));
    // Flattens the ramp into position, speed, position, speed, so that two ramps can be compared
    // as plain vectors. The comparison is exact, so reversing twice has to give back the very same
    // numbers.
    auto nodes = [&] {
        std::vector<double> v;
        uint32_t n = 0;
        c.clip->getSpeedNodeCount(&n);
        for (uint32_t i = 0; i < n; ++i) {
            double p = 0, s = 0;
            c.clip->getSpeedNode(i, &p, &s);
            v.insert(v.end(), {p, s});
        }
        return v;
    };
    const std::vector<double> before = nodes();
    bool forward = false;
    EXPECT_EQ(0u, c.list->isPlaybackForward(&forward));
    EXPECT_TRUE(forward);
    // Asking for the direction the clip already has must leave the ramp alone.
    EXPECT_EQ(0u, c.list->setPlaybackForward(true));
    EXPECT_EQ(before, nodes());

    EXPECT_EQ(0u, c.list->reversePlayback(true));
    EXPECT_EQ(0u, c.list->isPlaybackForward(&forward));
    EXPECT_FALSE(forward);
    // Reversal mirrors the range within the media: 0.2 to 0.4 becomes 1 - 0.4 = 0.6 to 1 - 0.2 =
    // 0.8. The clip, its sound and the list's own in point all have to follow.
    EXPECT_NEAR(0.6, c.point(c.clip, false), 1e-9);
    EXPECT_NEAR(0.8, c.point(c.sound, true), 1e-9);
    double in = 0;
    c.list->GetNormalizedPointIn(&in);
    EXPECT_NEAR(0.6, in, 1e-9);
    EXPECT_NE(before, nodes());

    EXPECT_EQ(0u, c.list->setPlaybackForward(true));
    EXPECT_EQ(before, nodes());
    EXPECT_NEAR(0.2, c.point(c.clip, false), 1e-9);
    EXPECT_NEAR(0.4, c.point(c.clip, true), 1e-9);
    const auto lengths = c.placedLengths();
    EXPECT_EQ(lengths.first, lengths.second);
}

TEST(AssetEditingVideo, RemovingTheLastButOneNodeAtThePlayheadResetsTheMultiplier) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 0);
    if (HasFatalFailure()) return;
    ASSERT_EQ(0u, c.list->insertSpeedNode(0));
    ASSERT_EQ(0u, c.list->setSpeedNode(1, 0.5, 2.0));
    ASSERT_EQ(0u, c.list->setSpeedMultiplier(1.5));
    double at = 0;
    // The node sits at 0.5 on the ramp, but the playhead is placed in the list's own positions,
    // which the speeds shift. The inverse mapping gives the playhead position that lands on the
    // node.
    ASSERT_EQ(0u, c.list->mapPositionInverse(0.5, &at));
    ASSERT_EQ(0u, c.list->SetNormalizedPlayheadLocation(at, true));
    EXPECT_TRUE(c.list->hasSpeedNodeAtPlayhead());
    // A page that takes each change (clears it) hears this edit once: the
    // removal leaves the change to the multiplier's reset.
    int changes = 0;
    GlobalCallerCallTypeProcedure changed(&changes, [&] {
        ++changes;
        c.list->clearParentChanged();
    });
    // The setup edits have left their own change behind. It is cleared before the listener is
    // added, so that only the removal is counted.
    c.list->clearParentChanged();
    c.board().AddPlayListChangedListener(&changed);
    EXPECT_EQ(0u, c.list->removeSpeedNodeAtPlayhead());
    // The listener and its counter are locals, so the listener is taken off the board before they
    // go out of scope.
    c.board().RemovePlayListChangedListener(&changed);
    EXPECT_EQ(1, changes);
    uint32_t count = 0;
    double multiplier = 0;
    EXPECT_EQ(0u, c.list->getSpeedNodeCount(&count));
    // Removing one of two nodes leaves a ramp of constant speed, and the multiplier of 1.5 goes
    // back to 1.0 with it, in the list and in the story's sound alike.
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, c.list->getSpeedMultiplier(&multiplier));
    EXPECT_EQ(1.0, multiplier);
    c.sound->getSpeedMultiplier(&multiplier);
    EXPECT_EQ(1.0, multiplier);
}

// A node edit re-times the clip: the titles over the next clip stay over the
// same moment of it, as after every other speed edit.
TEST(AssetEditingVideo, NodeEditsMoveTheOtherTracksWithTheStory) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    const std::string title = R"({"version":1,"type":"title","title_string":"Hi","playback_duration_seconds":)";
    openClip(&c, kThreeClips, 0, false, title + "2.5}," + title + "1}");
    if (HasFatalFailure()) return;
    TRMediaPlayerPlayListEntryVisual* second = c.board().GetPlayListEntryVisual(1, 1);
    ASSERT_NE(nullptr, second);
    auto titleStart = [&] {
        // The title is found by its entry, so the result doesn't depend on it keeping index 1 on
        // its track.
        uint32_t track = 0, index = 0, start = 0, length = 0;
        c.board().findEntry(second, &track, &index, true);
        c.board().GetVisualEntryPlacement(track, index, &start, &length, true);
        return start;
    };
    ASSERT_EQ(75u, titleStart());  // half a second into the second clip
    ASSERT_EQ(0u, c.list->setSpeedNode(0, 0.0, 2.0));
    // At speed 2 the first clip shrinks from 60 to 30 frames. The title stays 15 frames into the
    // second clip, so it moves from 60 + 15 = 75 to 30 + 15 = 45.
    EXPECT_EQ(45u, titleStart());
    ASSERT_EQ(0u, c.list->insertSpeedNode(0));
    ASSERT_EQ(0u, c.list->setSpeedNode(1, 0.3, 1.0));
    ASSERT_EQ(0u, c.list->removeSpeedNode(1));
    // Inserting, moving and removing a node ends with the single node at speed 2 again, so the
    // title must be back at 45 with no drift from the steps between.
    EXPECT_EQ(45u, titleStart());
    ASSERT_EQ(0u, c.list->setSpeedNodeSpeed(0, 1.0));
    EXPECT_EQ(75u, titleStart());
}

TEST(AssetEditingVideo, ClipPropertiesAndSoundLevel) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 2);
    if (HasFatalFailure()) return;
    EXPECT_EQ(10u, c.list->GetPlayListType());
    EXPECT_TRUE(c.list->IsSourceVideoPlayList());
    std::string name;
    EXPECT_EQ(0u, c.list->getSourceFileName(&name));
    EXPECT_NE(std::string::npos, name.find("clip10.mp4"));
    uint32_t sampleRate = 0;
    EXPECT_EQ(0u, c.list->GetAudioSampleRate(&sampleRate));
    EXPECT_EQ(48000u, sampleRate);
    EXPECT_EQ(0u, c.list->setAttachedAudioMasterGain(0.25));
    double gain = 0;
    EXPECT_EQ(0u, c.list->getAttachedAudioMasterGain(&gain));
    EXPECT_EQ(0.25, gain);
    // The gain must also reach the audible entry inside the list, not just the list's answer. 0.25
    // is exact in binary, so plain equality is enough.
    c.list->GetPlayListEntryAudible(0, 0)->getNormalizedMasterGain(&gain);
    EXPECT_EQ(0.25, gain);
    EXPECT_EQ(0u, c.list->setAttachedAudioMuted(true));
    bool muted = false;
    EXPECT_EQ(0u, c.list->isAttachedAudioMuted(&muted));
    EXPECT_TRUE(muted && c.sound->isMuted());
    EXPECT_EQ(0u, c.list->setSwapChannels(true));
    bool swapped = false;
    EXPECT_EQ(0u, c.list->getSwapChannels(&swapped));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(0u, c.list->setKronosStrength(0.75));
    double strength = 0;
    EXPECT_EQ(0u, c.list->getKronosStrength(&strength));
    EXPECT_EQ(0.75, strength);
    EXPECT_EQ(1u, c.list->checkTelemetry());
    EXPECT_FALSE(c.list->hasTelemetry());
    int32_t files = 0;
    // With no telemetry in the clip, the check answers 1 while asking for the file count answers
    // 4.
    EXPECT_EQ(4u, c.list->getTelemetryDataFileCount(&files));
    // Template-kept clips keep their sound level.
    c.board().SetTemplateLockState(1);
    c.clip->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired);
    // Sound edits under the template answer 4, unlike the trims, which answer 40. Unmuting is
    // refused just like a change of gain.
    EXPECT_EQ(4u, c.list->setAttachedAudioMasterGain(0.5));
    EXPECT_EQ(4u, c.list->setAttachedAudioMuted(false));
    uint32_t sourceFrame = 0;
    // This clip starts at the beginning of the media and runs at normal speed, so frame 30 maps to
    // itself. The mapping answers only under the template; without the lock it returns 4.
    EXPECT_EQ(0u, c.list->mapFrameToSource(30, &sourceFrame));
    EXPECT_EQ(30u, sourceFrame);
    // Without its clip the list answers that, not that telemetry is missing.
    ASSERT_EQ(0u, c.board().ReleaseExtracted(c.list));
    EXPECT_EQ(5u, c.list->checkTelemetry());
}

}  // namespace

namespace {

TEST(AssetEditingVideo, TrimmedClipIsTheDocumentWithTheTrimmedPoints) {
    REQUIRE_STORY_MEDIA();
    // Declared outside the block so that the stored text outlives the board it came from, which is
    // destroyed before the second document is read.
    std::string edited;
    {
        ClipBoard c;
        openClip(&c, kThreeClips, 1);
        if (HasFatalFailure()) return;
        ASSERT_EQ(0u, c.list->setInPoint(0.3, false));
        ASSERT_EQ(0u, c.list->setOutPoint(0.5, false));
        // The list is released and deleted by hand so that the board is stored with no clip open
        // for editing. Setting the pointer to null keeps the destructor from doing both again.
        c.board().ReleaseExtracted(c.list);
        delete c.list;
        c.list = nullptr;
        edited = storedForm(c.board());
    }
    Reading written = readDocument(videoTrackDocument(
        R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":2,"playback_duration_seconds":2},
           {"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":3,"playback_duration_seconds":2},
           {"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,"playback_duration_seconds":3})",
        true));
    ASSERT_TRUE(written.board) << written.printed;
    // In points of 0.3 and out points of 0.5 are 3 s and 5 s of the 10 s media, so the edited clip
    // must match one written with a start of 3 and a duration of 2. Comparing the whole stored
    // form also catches stray changes to the neighbouring clips.
    EXPECT_EQ(storedForm(*written.board), edited);
}

}  // namespace

namespace {

// Closes the file path string and leaves the duration open: the caller appends the number and the
// closing brace.
const char kWhole[] = R"(","point_in_seconds":0,"playback_duration_seconds":)";

// A clip of 101 frames, and one of a single frame.
TEST(AssetEditingVideo, PointFramesRoundHalvesUp) {
    REQUIRE_STORY_MEDIA();
    // Declared before the boards, so that it is destroyed after them and the media files exist as
    // long as a board uses them.
    kztest::TempDir dir;
    const std::string long101 = dir.file("f101.mp4"), single = dir.file("f1.mp4");
    ASSERT_TRUE(makeClip(long101, "30", "64x48", 101.0 / 30, true));
    ASSERT_TRUE(makeClip(single, "30", "64x48", 1.0 / 30, true));
    {
        ClipBoard c;
        openClip(&c, R"({"version":1,"type":"video","file_path":")" + long101 + kWhole + "3.3666}", 0);
        if (HasFatalFailure()) return;
        uint32_t frames = 0;
        int32_t frame = 0;
        ASSERT_EQ(0u, c.list->GetNumPlayableFrames(&frames));
        ASSERT_EQ(101u, frames);
        // Asked as any play list, the frames count up to the last, 100.
        const TRMediaPlayerPlayList& asked = *c.list;
        EXPECT_EQ(0u, c.list->setInPoint(0.5, false));
        EXPECT_EQ(0u, asked.GetFrameIndexPointIn(&frame));
        EXPECT_EQ(50, frame);
        EXPECT_EQ(0u, c.list->setOutFrame(75, false));
        // With 101 frames the last index is 100, so frame 75 is exactly 0.75 and the middle of the
        // media is frame 50.
        EXPECT_NEAR(0.75, c.point(c.clip, true), 1e-9);
        EXPECT_EQ(0u, asked.GetFrameIndexPointOut(&frame));
        EXPECT_EQ(75, frame);
        EXPECT_EQ(0u, c.list->setOutFrame(100, false));
        EXPECT_EQ(0u, asked.GetFrameIndexPointOut(&frame));
        EXPECT_EQ(100, frame);
        EXPECT_EQ(2u, asked.GetFrameIndexPointIn(nullptr));
    }
    ClipBoard c;
    openClip(&c, R"({"version":1,"type":"video","file_path":")" + single + kWhole + "0.0333}", 0);
    if (HasFatalFailure()) return;
    uint32_t frames = 0;
    ASSERT_EQ(0u, c.list->GetNumPlayableFrames(&frames));
    ASSERT_EQ(1u, frames);
    // With a single frame the last index is 0, and dividing by it would give 0 / 0. The in point
    // must come out as exactly 0; a NaN would fail the comparison below.
    EXPECT_EQ(0u, c.list->setInFrame(0, false));
    EXPECT_EQ(0.0, c.point(c.clip, false));
}

}  // namespace

namespace {

// The parent's playhead reaches into the clip's list while the list trims
// and re-times the clip in the parent: parent lock, then editing lock.
TEST(AssetEditingVideo, ParentPlayheadAndClipEditsRunTogether) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 1);
    if (HasFatalFailure()) return;
    std::atomic<bool> editing{true};
    std::thread mover([&] {
        // Sweeps the parent's playhead over frames 0 to 199 until the flag drops, so it keeps
        // entering and leaving the clip while the edits run.
        for (uint32_t i = 0; editing; ++i) c.board().SetFrameIndexPlayheadLocation(i % 200, true);
    });
    for (uint32_t i = 0; i < 40; ++i) {
        // Moving the range to 0 first makes the two trims valid in any round: the new out point
        // lies after the in point at 0, and the new in point then lies 0.2 before the new out
        // point. The checks are non-fatal on purpose of need: a fatal one would return past the
        // join, and destroying a running std::thread ends the process.
        EXPECT_EQ(0u, c.list->shiftRangeTo(0.0, true));
        EXPECT_EQ(0u, c.list->setOutPoint(0.4 + 0.001 * (i % 10), false));
        EXPECT_EQ(0u, c.list->setInPoint(0.2 + 0.001 * (i % 10), false));
        EXPECT_EQ(0u, c.list->setConstantSpeed(i % 2 ? 2.0 : 1.0));
        c.list->SetNormalizedPlayheadLocation(0.01 * i, true);
    }
    // The flag has to drop before the join, or the mover would never finish. The lengths are read
    // only after the join, when no other thread touches the board.
    editing = false;
    mover.join();
    const auto lengths = c.placedLengths();
    EXPECT_EQ(lengths.first, lengths.second);
}

}  // namespace

namespace {

TEST(AssetEditingVideo, OnlyChangedCodecDataChangesTheStory) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 0);
    if (HasFatalFailure()) return;
    const char a[] = "first", b[] = "second";
    // The first two objects hold equal bytes at different addresses, which shows that the data is
    // compared by content. All three must outlive the loop, because the steps keep only raw
    // pointers to them.
    auto first = TRMediaPlayerImporterUserDataTRHD::createFromData(a, sizeof a);
    auto same = TRMediaPlayerImporterUserDataTRHD::createFromData(a, sizeof a);
    auto second = TRMediaPlayerImporterUserDataTRHD::createFromData(b, sizeof b);
    struct Step {
        const TRMediaPlayerImporterUserData* data;
        bool marks;
    } steps[] = {{first.get(), false}, {same.get(), false}, {second.get(), true}};
    for (const Step& s : steps) {
        // Cleared in every round so that each step is judged by its own edit. Only the third,
        // whose bytes differ from those already set, may mark the story.
        c.board().SetModified(false);
        EXPECT_EQ(0u, c.list->setSourceImporterUserData(s.data));
        EXPECT_EQ(s.marks, c.board().IsModified());
    }
    uint32_t kind = 0;
    // A null data pointer asks for the kind alone. The copy inside the list is asked the same way
    // below and must report the same kind.
    EXPECT_EQ(0u, c.list->getSourceImporterUserData(nullptr, &kind));
    EXPECT_EQ(TRMediaPlayerImporterUserDataTRHD::kKindCode, kind);
    uint32_t copyKind = 0;
    EXPECT_EQ(0u, dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(c.list->GetPlayListEntryVisual(0, 0))
                      ->getImporterUserData(nullptr, &copyKind));
    EXPECT_EQ(kind, copyKind);
}

// Under a template the slot keeps its length: a new multiplier or fit
// refits the clip's range instead.
TEST(AssetEditingVideo, UnderTheTemplateTheSlotKeepsItsLength) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c, kThreeClips, 1);
    if (HasFatalFailure()) return;
    // Without the template lock there is no slot to fit, so this call and the frame mapping both
    // answer 4.
    EXPECT_EQ(4u, c.list->fitSourceToTemplate(2.0));
    uint32_t frame = 0;
    EXPECT_EQ(4u, c.list->mapFrameToSource(0, &frame));
    c.board().SetTemplateLockState(1);
    c.clip->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementOptional);
    auto usedFrames = [&] {
        uint32_t n = 0;
        c.clip->getDurationInFrames(1, 30, &n);
        return n;
    };
    ASSERT_EQ(120u, usedFrames());
    // The refit is a speed edit: the story is marked changed and its playhead brought back onto the clip.
    c.board().ClearModified();
    ASSERT_EQ(0u, c.board().SetFrameIndexPlayheadLocation(0, false));
    // Filling 120 storyboard frames at speed 2 takes 240 media frames, or 8 s, which the 300
    // available can supply. So the range grows from 0.4 to about 0.8 of the media while the slot
    // stays as it is.
    EXPECT_EQ(0u, c.list->setSpeedMultiplier(2.0));
    EXPECT_TRUE(c.board().IsModified());
    uint32_t parentFrame = 0, start = 0, length = 0;
    c.board().GetFrameIndexPlayheadLocation(&parentFrame);
    c.board().GetVisualEntryPlacement(0, 1, &start, &length, true);
    EXPECT_GE(parentFrame, start);
    // The playhead was put at frame 0, outside the clip. This makes sure the clip does not start
    // at 0 itself, in which case the check above would pass without the playhead having moved.
    EXPECT_GT(start, 0u);
    EXPECT_NEAR(120, usedFrames(), 1);
    double in = 0, out = 0;
    c.list->GetNormalizedPointIn(&in);
    c.list->GetNormalizedPointOut(&out);
    // The refit changes the clip's points, so the list's own points have to be brought along or
    // its next trim would start from a stale range.
    EXPECT_NEAR(c.point(c.clip, false), in, 1e-9);
    EXPECT_NEAR(c.point(c.clip, true), out, 1e-9);
    EXPECT_EQ(0u, c.list->fitSourceToTemplate(1.0));
    EXPECT_NEAR(120, usedFrames(), 1);
    const auto lengths = c.placedLengths();
    EXPECT_EQ(lengths.first, lengths.second);
}

}  // namespace

namespace {

// A clip without sound gets a silence from the storyboard; it follows the
// clip's timing through every speed edit.
TEST(AssetEditingVideo, ASilentClipsSilenceFollowsItsSpeed) {
    REQUIRE_STORY_MEDIA();
    ClipBoard c;
    openClip(&c,
             R"({"version":1,"type":"video","file_path":"$WIDE","point_in_seconds":0,"playback_duration_seconds":2},)"
             R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,"playback_duration_seconds":2})",
             0);
    if (HasFatalFailure()) return;
    // Confirms that the sound is the storyboard's silence; otherwise the test would only repeat
    // the case of a clip with real sound.
    ASSERT_EQ(TRMediaPlayerPlayListEntry::kSilence, c.sound->getEntryType());
    const std::function<uint32_t()> edits[] = {
        [&] { return c.list->setConstantSpeed(2.0); },
        [&] { return c.list->insertSpeedNode(0); },
        [&] { return c.list->setSpeedNode(1, 0.5, 0.5); },
        [&] { return c.list->removeSpeedNode(1); },
        [&] { return c.list->resetSpeedRamp(); },
    };
    uint32_t before = c.placedLengths().first;
    for (size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(0u, edits[i]());
        const auto lengths = c.placedLengths();
        EXPECT_EQ(lengths.first, lengths.second);
        // Only the first edit, from normal speed to 2, has to change the length. The later ones
        // are checked only for picture and silence staying equally long.
        if (i == 0) {
            EXPECT_NE(before, lengths.first);
        }
    }
}

}  // namespace
