#pragma once
// The asset-editing play list of the transition from one visual entry of a
// storyboard (the edited entry, which carries the transition) into the next,
// with the audible transition between their attached sounds (kind 17). It
// edits the duration and the kinds of both transitions; for a preview it
// holds copies of the end of the edited entry and of the start of the next,
// overlapping as in the parent.
//
// Durations are refused with 40 whenever the parent is template-locked. The
// entry locks are taken inside the editing lock in the order edited visual,
// edited audible, previous visual, previous audible, next visual, next
// audible, and left in reverse.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/story/asset_editing_storyboard.h"

class TRMediaPlayerPlayListEntryTransitionVisual;
class TRMediaPlayerPlayListEntryTransitionAudible;

// The kind keeps no initialised flag of its own (the base's answers for it),
// and the storyboard level's getSourcePosition gives its kind and the edited
// visual's place.
class TRMediaPlayerPlayListAssetEditingStoryboardTransitionVisual : public TRMediaPlayerPlayListAssetEditingStoryboard {
public:
    // None unless the edited pair carries transitions, the next pair is
    // given, the previous pair is given together, and each pair is attached
    // in the parent.
    static std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardTransitionVisual> create(
        TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* previousVisual,
        TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* editedVisual,
        TRMediaPlayerPlayListEntry* editedAudible, TRMediaPlayerPlayListEntry* nextVisual,
        TRMediaPlayerPlayListEntry* nextAudible);

    uint32_t GetPlayListType() const override { return 17; }
    bool isEditingEntry(const TRMediaPlayerPlayListEntry* entry) const override;
    // The edited visual, without lock.
    TRMediaPlayerPlayListEntry* getSourceEntry() const override { return m_sources.source.entry; }
    uint32_t detach() override;
    uint32_t syncParentPlayhead() override;
    // The parent's position relative to the longest transition.
    uint32_t setPlayheadLocationInRange(double location) override;
    uint32_t getSourceFrameCount(uint32_t* frames) const override;
    uint32_t getMaximumDurationFrames(uint32_t* frames) const override {
        return getMaximumTransitionDurationFrames(frames);
    }
    // The longest duration the two entries leave room for.
    uint32_t getMaximumTransitionDurationFrames(uint32_t* frames) const override;

    // 2 frames at least (1 is raised to 2 with clamp); beyond the room: 2, or
    // the limit with clamp.
    virtual uint32_t setTransitionDurationFrames(uint32_t frames, bool updateAttachments, bool clamp);
    virtual uint32_t setTransitionDurationSeconds(double seconds, bool clamp);
    virtual uint32_t getTransitionDurationTimecode(uint32_t format, std::string* text);
    virtual uint32_t getTransitionDurationFrames(uint32_t* frames);
    virtual uint32_t getTransitionDurationSeconds(double* seconds);
    virtual uint32_t getMaximumTransitionDurationSeconds(double* seconds);
    virtual uint32_t setTransitionDurationToPlayhead();
    // Visual type 1 (dissolve); audible 1 dissolve, 2 J/L split, 3 overlap.
    // A new kind takes over the old one's timing.
    virtual uint32_t setVisualTransitionType(int32_t type);
    virtual uint32_t getVisualTransitionType(int32_t* type);
    virtual uint32_t setAudibleTransitionType(int32_t type);
    virtual uint32_t getAudibleTransitionType(int32_t* type);
    virtual uint32_t getVisualTransitionParameterCount(uint32_t* count);
    virtual uint32_t getAudibleTransitionParameterCount(uint32_t* count);
    virtual uint32_t setVisualTransitionParameter(uint32_t index, double value);
    virtual uint32_t getVisualTransitionParameter(uint32_t index, double* value);
    virtual uint32_t setAudibleTransitionParameter(uint32_t index, double value);
    virtual uint32_t getAudibleTransitionParameter(uint32_t index, double* value);
    // The edited entries' own objects, without lock: read them between the
    // lock and unlock operations below.
    virtual TRMediaPlayerPlayListEntryTransitionVisual* getVisualTransition();
    virtual TRMediaPlayerPlayListEntryTransitionAudible* getAudibleTransition();
    virtual uint32_t lockEditedVisual();
    virtual uint32_t unlockEditedVisual();
    virtual uint32_t lockEditedAudible();
    virtual uint32_t unlockEditedAudible();
    // The copies cut to the transition as it now stands in the parent.
    virtual uint32_t resyncCopies();
    virtual uint32_t placeCopies();

    // What a duration change weighs, at the parent's time base: the edited
    // entry's used length and transition, the previous entry's transition
    // and the next entry's used length and own transition, in frames.
    struct Room {
        uint32_t rate = 0, scale = 0;
        int64_t edited = 0, previous = 0, next = 0, nextOwn = 0;
        double previousSeconds = 0.0, nextOwnSeconds = 0.0;
    };

protected:
    // Made by create (and the tests' probes) only.
    TRMediaPlayerPlayListAssetEditingStoryboardTransitionVisual() = default;

private:
    uint32_t timeBase(uint32_t* rate, uint32_t* scale) const;
    // Reads the room with the six entry locks held: 5 for an entry or query
    // missing, 1 for a disabled transition on the way.
    uint32_t readRoom(Room* room) const;
    // The frame of a duration change: the lock, the parent's snapshot, the
    // six entry locks, the chosen seconds written to both transitions, the
    // parent's layout and the copies placed again.
    uint32_t changeDuration(bool updateAttachments, bool anyTrackUpdates,
                            const std::function<uint32_t(const Room&, double* seconds)>& choose);
    uint32_t durationFramesLocked(uint32_t* frames);

    // The six entries of the parent: the edited visual (source), the visuals
    // before and after it, the audible attached to it and the audibles before
    // and after that one. The previous pair may be empty.
    struct TransitionSources {
        SourceReference source, previousVisual, nextVisual, sourceAudible, previousAudible, nextAudible;
    };
    TransitionSources m_sources;
    TRMediaPlayerPlayListEntry* m_firstVisualCopy = nullptr;
    TRMediaPlayerPlayListEntry* m_secondVisualCopy = nullptr;
    TRMediaPlayerPlayListEntry* m_firstAudioCopy = nullptr;
    TRMediaPlayerPlayListEntry* m_secondAudioCopy = nullptr;
};

namespace kz::story {
// Fills the parent's creator row of kind 17.
void registerTransitionCreator();
}  // namespace kz::story
