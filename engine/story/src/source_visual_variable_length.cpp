/*
 * Builds and edits lists that stand for one storyboard slot whose picture, a title or a solid
 * colour, can be given any length. A list keeps the parent's entries in m_sources and works beside
 * them on its own copies, which are stretched to the maximum length, so the source's present
 * length is just the first part of the list. A resize with a parent changes the source entries,
 * lays the parent out again and then moves the parent's playhead to match. Creation has a fixed
 * order: check the entries, bind them, link the parent, then size the copies. One frame lasts rate
 * / scale seconds, and a return code of zero means success.
 */
#include "engine/story/source_visual_variable_length.h"

#include <cmath>
#include <set>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/timecode.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list_extractable.h"
#include "engine/playlist/play_list_storyboard.h"
#include "entry_helpers.h"
#include "slot_locks.h"

namespace {

using VariableList = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVariableLength;
using VariableVisual = TRMediaPlayerPlayListEntryVisualVariableLengthSource;
using VariableAudible = TRMediaPlayerPlayListEntryAudibleVariableLengthSource;

// A null entry casts to null, so callers test just the result and cover both a missing entry and
// one of another kind.
VariableVisual* asVariableVisual(TRMediaPlayerPlayListEntry* e) { return dynamic_cast<VariableVisual*>(e); }
VariableAudible* asVariableAudible(TRMediaPlayerPlayListEntry* e) { return dynamic_cast<VariableAudible*>(e); }

// Sets the visual's length and its silence's from it.
uint32_t setSlotLength(TRMediaPlayerPlayListEntry* visual, TRMediaPlayerPlayListEntry* audible, uint32_t frames) {
    // The picture goes first; when it refuses the length, the sound is left as it was. A sound
    // that is null or has no settable length is passed over with success, which is what a title
    // bound without a sound needs.
    auto* v = asVariableVisual(visual);
    if (!v) return VariableList::kFailed;
    if (uint32_t rc = v->setNumFrames(frames)) return rc;
    if (auto* a = asVariableAudible(audible)) return a->setDurationFrames(frames);
    return kPlayListOk;
}

// Both entries are dereferenced, so callers must rule out null first, as createAttached does.
bool sameTransitionPresence(TRMediaPlayerPlayListEntry* a, TRMediaPlayerPlayListEntry* b) {
    return a->hasTransition() == b->hasTransition();
}

}  // namespace

uint32_t VariableList::bindVariableLength(VariableList* list, const BindArguments& a) {
    // The source picture must be of variable length. Its sound may be missing, but not of another
    // kind. A refused call never reaches bindSource.
    if (!asVariableVisual(a.source) || (a.sourceAudible && !asVariableAudible(a.sourceAudible)))
        return kPlayListBadArgument;
    // Copies just the previous pair, the source pair and the size. Entries two before or after the
    // source, should the caller have filled them in, stay at their defaults in what bindSource
    // receives.
    BindArguments only;
    only.previousVisual = a.previousVisual;
    only.previousAudible = a.previousAudible;
    only.source = a.source;
    only.sourceAudible = a.sourceAudible;
    only.width = a.width;
    only.height = a.height;
    return bindSource(list, only);
}

// Rate is the length of one frame in units of which scale make up a second: 1001 and 30000 mean
// about 29.97 frames a second. Either output may be null when the caller needs just the other.
uint32_t VariableList::getSourceFrameRate(uint32_t* rate, uint32_t* scale) const {
    if (!IsValid()) return kPlayListNotValid;
    auto* source = asVariableVisual(m_sources.source.entry);
    if (!source) return kFailed;
    if (!source->isValid()) return kPlayListNotValid;
    // Read into locals first, so a failed read leaves the caller's values untouched.
    uint32_t r = 0, s = 0;
    if (uint32_t rc = source->getFrameRate(&r, &s)) return rc;
    if (rate) *rate = r;
    if (scale) *scale = s;
    return kPlayListOk;
}

uint32_t VariableList::getSourceFrameCount(uint32_t* count) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    // The method is const but has to take the editing lock, which it reaches through a non-const
    // view of the list. None of the list's data is written.
    auto* self = const_cast<VariableList*>(this);
    gcore::AutoLock hold(self->editingLock());
    auto* source = asVariableVisual(m_sources.source.entry);
    if (!source) return kFailed;
    if (!source->isValid()) return kPlayListNotValid;
    return source->getNumFrames(count);
}

// Length in seconds is frames * rate / scale: 300 frames at 1001 / 30000 last 10.01 s. The product
// is formed in double, so a long slot cannot overflow 32 bits on the way.
uint32_t VariableList::getSourceDurationSeconds(double* seconds) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!seconds) return kPlayListBadArgument;
    uint32_t rate = 0, scale = 0, frames = 0;
    if (uint32_t rc = getSourceFrameRate(&rate, &scale)) return rc;
    if (uint32_t rc = getSourceFrameCount(&frames)) return rc;
    if (!scale) return kFailed;
    *seconds = double(frames) * rate / scale;
    return kPlayListOk;
}

uint32_t VariableList::getSourceDurationTimecode(uint32_t format, std::string* text) const {
    if (!IsValid()) return kPlayListNotValid;
    if (format < 1 || format > 4 || !text) return kPlayListBadArgument;
    // The text is made from the frame count and not from the duration in seconds, so no rounding
    // of seconds enters it. When either read fails, the caller's string stays as it was.
    uint32_t rate = 0, scale = 0, frames = 0;
    if (uint32_t rc = getSourceFrameRate(&rate, &scale)) return rc;
    if (uint32_t rc = getSourceFrameCount(&frames)) return rc;
    *text = formatTimecode(rate, scale, frames, false, std::string());
    return kPlayListOk;
}

uint32_t VariableList::setDurationToPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    uint32_t frame = 0;
    // The playhead's frame index is taken as the new frame count. At index 90 the length asked for
    // is 90, which covers frames 0 to 89, so the frame under the playhead is the first one left
    // out.
    if (uint32_t rc = GetFrameIndexPlayheadLocation(&frame)) return rc;
    return setDurationFrames(frame);
}

// Stretches the list's own picture and silence to the longest length allowed and leaves the source
// entries alone. The creators call it last, once the copies exist and the parent is linked.
uint32_t VariableList::syncCopyLength() {
    if (!IsValid()) return kPlayListNotValid;
    uint32_t count = 0, maximum = 0;
    // Without a readable source length or maximum there is nothing to size the copies by, so they
    // stay as they are and the call still succeeds. The count serves as a check and is not used
    // further.
    if (getSourceFrameCount(&count) || getMaximumDurationFrames(&maximum)) return kPlayListOk;
    gcore::AutoLock hold(editingLock());
    if (uint32_t rc = setSlotLength(localVisual(), localAudible(), maximum)) return rc;
    return UpdateTrackLayout(0, 0, true);
}

// Tests whether a wanted length leaves room for the transitions and, with clamp, raises it when it
// does not. *frames is rewritten just in the clamped case. Both callers have refused a length of
// zero before they get here.
uint32_t VariableList::fitLength(uint32_t* frames, bool clamp) {
    uint32_t rate = 0, scale = 0;
    // Start as the full range 0 to 1, which stays in force if a read leaves them unwritten.
    double in = 0.0, out = 1.0;
    GetFrameRateAndScale(&rate, &scale);
    GetNormalizedPointIn(&in);
    GetNormalizedPointOut(&out);
    // The source's transition and the previous picture's are added up: 1.5 s and 0.5 s need a
    // played part of more than 2 s.
    const double needed = story_detail::transitionSeconds(m_sources.source.entry) +
                          story_detail::transitionSeconds(m_sources.previousVisual.entry);
    const double width = out - in;
    // What counts is the part between the in and out points, so the length is scaled by width
    // first: 100 frames at 1 / 25 with points 0.25 and 0.75 play for 2 s. The test is strict, so a
    // played part that merely equals the transitions does not pass.
    if (double(*frames) * width * rate / scale > needed) return kPlayListOk;
    // A list without room between its points cannot hold any length.
    if (!clamp || width <= 0.0) return kPlayListBadArgument;
    // The same relation solved for frames and rounded up: 2 s at 1001 / 30000 with a width of 1 is
    // 59.94, so 60 frames; with a width of 0.5 it is 119.88, so 120. Rounding down would make the
    // played part shorter than the transitions.
    const double exact = needed * scale / rate / width;
    *frames = uint32_t(std::ceil(exact));
    return *frames ? uint32_t(kPlayListOk) : uint32_t(kPlayListBadArgument);
}

// Changes the length by writing the entries here and then laying the parent out around them,
// whereas resizeSourceFramesInParent has the parent do the resize. A parent, if there is one, must
// be a storyboard. With clamp, a length too short for the transitions is raised instead of
// refused.
uint32_t VariableList::resizeSourceFrames(uint32_t frames, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    if (!asVariableVisual(source)) return kFailed;
    TRMediaPlayerPlayList* parent = getParent();
    uint32_t rc = kPlayListOk;
    if (!parent) {
        // Zero frames is refused on this path and on the parent's, so a slot cannot be emptied by
        // a resize.
        if (!frames) return kPlayListBadArgument;
        if ((rc = setSlotLength(source, m_sources.sourceAudible.entry, frames))) return rc;
        uint32_t length = 0;
        GetNumPlayableFrames(&length);
        // Without a parent the list's out point carries the length, as the wanted share of its
        // playable frames: 150 frames in a list of 600 give 0.25. An empty list gets 0.0 instead
        // of a division by zero.
        return SetNormalizedPointOut(length ? double(frames) / length : 0.0);
    }
    auto* board = dynamic_cast<TRMediaPlayerPlayListStoryboard*>(parent);
    bool preUpdated = false;
    if (!board) {
        rc = kFailed;
    } else {
        uint32_t track = 0, index = 0;
        rc = parent->findEntry(source, &track, &index, true);
        // Entries on other tracks may be associated with a source on track 0. The snapshot must be
        // taken before the length changes, and it is restored after the parent's new layout so
        // that they follow the slot.
        if (!rc && track == 0) {
            rc = parent->TakeAssociationSnapShot({source}, 0, 0);
            preUpdated = rc == kPlayListOk;
        }
    }
    if (!rc) {
        // Both pairs are locked together for the check and the write, because fitLength reads the
        // previous picture's transition as well as the source's. The locks end with this block,
        // before the parent is laid out.
        SlotLocks locks{source, m_sources.sourceAudible.entry, m_sources.previousVisual.entry,
                        m_sources.previousAudible.entry};
        if (!frames) rc = kPlayListBadArgument;
        // May raise frames, so the write has to come after it.
        if (!rc) rc = fitLength(&frames, clamp);
        if (!rc) rc = setSlotLength(source, m_sources.sourceAudible.entry, frames);
    }
    if (!rc) {
        markParentChanged();
        if ((rc = parent->UpdateTrackLayout(0, 0, true))) return rc;
        if (preUpdated && (rc = parent->RestoreAssociationSnapShot())) return rc;
    }
    // Reached after a refused length as well as after a finished edit. The edit's own error then
    // wins over whatever the sync returns.
    const uint32_t synced = syncParentPlayhead();
    return rc ? rc : synced;
}

// Gives the parent a difference in frames and lets it change the entry, instead of writing the
// length here. Without a parent it does the same as resizeSourceFrames. After an error from the
// fitting, the lookup or the resize, the parent's playhead is synced and that first error is
// returned.
uint32_t VariableList::resizeSourceFramesInParent(uint32_t frames, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    if (!asVariableVisual(source)) return kFailed;
    TRMediaPlayerPlayList* parent = getParent();
    if (!parent) {
        if (!frames) return kPlayListBadArgument;
        if (uint32_t rc = setSlotLength(source, m_sources.sourceAudible.entry, frames)) return rc;
        uint32_t length = 0;
        GetNumPlayableFrames(&length);
        return SetNormalizedPointOut(length ? double(frames) / length : 0.0);
    }
    uint32_t rc = kPlayListOk, current = 0;
    {
        // The entries stay locked just while the present length is read and the wanted one is
        // fitted; the parent is called after the locks have ended. The present length is needed
        // because the resize is given as a change against it.
        SlotLocks locks{source, m_sources.sourceAudible.entry, m_sources.previousVisual.entry,
                        m_sources.previousAudible.entry};
        if (!frames) rc = kPlayListBadArgument;
        else if (!source->isValid()) rc = kPlayListNotValid;
        else if (!(rc = source->getNumFrames(&current))) rc = fitLength(&frames, clamp);
    }
    uint32_t track = 0, index = 0;
    if (!rc) rc = parent->findEntry(source, &track, &index, true);
    if (!rc) {
        // The change is signed: 150 frames wanted against 120 now give +30, and 90 give -30.
        // Casting before subtracting keeps a shrink from wrapping round as an unsigned number.
        rc = parent->ResizeVariableLengthVisualEntry(source, 0, int32_t(frames) - int32_t(current), true);
        // A partly done edit counts as success as long as the source entry is still valid, so the
        // layout steps and the final sync still run.
        if (rc == kPlayListEditPartlyDone && source->isValid()) rc = kPlayListOk;
    }
    if (rc) {
        syncParentPlayhead();
        return rc;
    }
    markParentChanged();
    // The track that holds the title is the one to refresh.
    if ((rc = parent->UpdateTrackLayout(1, track, true))) return rc;
    if ((rc = parent->UpdateTrackLayout(0, 0, true))) return rc;
    return syncParentPlayhead();
}

// Rounds to the nearest frame: 2.5 s at 1001 / 30000 is 74.925 and gives 75. Negative times give
// 0, which both resize methods then refuse as a bad argument.
uint32_t VariableList::secondsToFrames(double seconds, uint32_t* frames) {
    gcore::AutoLock hold(editingLock());
    auto* source = asVariableVisual(m_sources.source.entry);
    if (!source) return kFailed;
    if (!source->isValid()) return kPlayListNotValid;
    uint32_t rate = 0, scale = 0;
    source->getFrameRate(&rate, &scale);
    // Rate is the divisor in the next step. Since it starts at zero, this also catches a read that
    // failed without writing it.
    if (!rate) return kFailed;
    const double exact = seconds * scale / rate;
    *frames = exact < 0.0 ? 0u : uint32_t(std::floor(exact + 0.5));
    if (getParent()) markParentChanged();
    return kPlayListOk;
}

// The restriction is tested before the conversion and not left to resizeSourceFrames, because
// secondsToFrames already marks the parent changed.
uint32_t VariableList::resizeSourceSeconds(double seconds, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    uint32_t frames = 0;
    if (uint32_t rc = secondsToFrames(seconds, &frames)) return rc;
    return resizeSourceFrames(frames, clamp);
}

// Takes the same steps as resizeSourceSeconds, in the same order and for the same reason, but ends
// in the resize done by the parent.
uint32_t VariableList::resizeSourceSecondsInParent(double seconds, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    uint32_t frames = 0;
    if (uint32_t rc = secondsToFrames(seconds, &frames)) return rc;
    return resizeSourceFramesInParent(frames, clamp);
}

// The maximum is one hour or the room left in the parent after the slot's start, whichever is
// greater. A list without a parent gets the hour.
uint32_t VariableList::getSourceMaximumFrames(uint32_t* frames) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    uint32_t rate = 0, scale = 0;
    if (uint32_t rc = getSourceFrameRate(&rate, &scale)) return rc;
    if (!rate) return kFailed;
    // At 1001 / 30000 an hour holds 107892 whole frames. The product is 64 bits wide because a
    // scale above 1193046 times 3600 no longer fits in 32.
    const uint32_t hour = uint32_t(uint64_t(scale) * 3600 / rate);
    uint32_t room = 0;
    if (TRMediaPlayerPlayList* parent = getParent()) {
        uint32_t total = 0, track = 0, index = 0, start = 0, length = 0;
        // The room is counted from the first frame of the entry's span.
        if (parent->GetNumPlayableFrames(&total) || parent->findEntry(m_sources.source.entry, &track, &index, true) ||
            parent->GetVisualEntryEffectivePlacement(track, index, &start, &length, true))
            return kFailed;
        // With 1000 playable frames and a start at 200 the room is 799. The test keeps an entry
        // that starts at or past the end from wrapping to a huge unsigned number.
        room = total >= start + 1 ? total - start - 1 : 0;
    }
    *frames = std::max(hour, room);
    return kPlayListOk;
}

// Prefers the limit that the parent gives for this entry. If the parent fails or answers
// UINT32_MAX, which is taken as no limit, the general maximum is used; a list without a parent
// gets that one too.
uint32_t VariableList::getSourceMaximumFramesInParent(uint32_t* frames) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    if (!asVariableVisual(m_sources.source.entry)) return kFailed;
    if (TRMediaPlayerPlayList* parent = getParent()) {
        uint32_t limit = 0;
        if (parent->GetVisualEntryMaxLength(m_sources.source.entry, &limit) == kPlayListOk && limit != UINT32_MAX) {
            *frames = limit;
            return kPlayListOk;
        }
    }
    return getSourceMaximumFrames(frames);
}

// A maximum below the present length would put the slot outside its own range, so the larger of
// the two is returned: a limit of 5 s for a slot of 8 s gives 8 s.
uint32_t VariableList::maximumSecondsFrom(uint32_t frames, double* seconds) const {
    uint32_t rate = 0, scale = 0;
    if (uint32_t rc = getSourceFrameRate(&rate, &scale)) return rc;
    if (!scale) return kFailed;
    double current = 0.0;
    if (uint32_t rc = getSourceDurationSeconds(&current)) return rc;
    *seconds = std::max(double(frames) * rate / scale, current);
    return kPlayListOk;
}

uint32_t VariableList::getSourceMaximumSeconds(double* seconds) const {
    // Tested here because maximumSecondsFrom writes through the pointer unchecked. Validity is
    // left to the frame getter, so a null pointer is reported even on an invalid list.
    if (!seconds) return kPlayListBadArgument;
    uint32_t frames = 0;
    if (uint32_t rc = getSourceMaximumFrames(&frames)) return rc;
    return maximumSecondsFrom(frames, seconds);
}

uint32_t VariableList::getSourceMaximumSecondsInParent(double* seconds) const {
    if (!seconds) return kPlayListBadArgument;
    uint32_t frames = 0;
    if (uint32_t rc = getSourceMaximumFramesInParent(&frames)) return rc;
    return maximumSecondsFrom(frames, seconds);
}

// The source, its sound, the copy and the copy's sound must share one rate, since lengths are
// carried between them in frames. They are written in that order, then this list is laid out, then
// the parent. The first failure returns at once, and entries written before it keep the new rate.
uint32_t VariableList::setSourceFrameRate(uint32_t rate, uint32_t scale) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    gcore::AutoLock hold(editingLock());
    auto* source = asVariableVisual(m_sources.source.entry);
    if (!source) return kFailed;
    if (uint32_t rc = source->setFrameRate(rate, scale)) return rc;
    if (auto* a = asVariableAudible(m_sources.sourceAudible.entry))
        if (uint32_t rc = a->setVideoFrameRate(rate, scale)) return rc;
    auto* copy = asVariableVisual(localVisual());
    // A sound of another kind is skipped, but the list's own picture is required.
    if (!copy) return kFailed;
    if (uint32_t rc = copy->setFrameRate(rate, scale)) return rc;
    if (auto* a = asVariableAudible(localAudible()))
        if (uint32_t rc = a->setVideoFrameRate(rate, scale)) return rc;
    if (uint32_t rc = UpdateTrackLayout(0, 0, true)) return rc;
    if (TRMediaPlayerPlayList* parent = getParent()) {
        if (uint32_t rc = parent->UpdateTrackLayout(0, 0, true)) return rc;
        markParentChanged();
    }
    return kPlayListOk;
}

// Moves the parent's playhead to the frame that the list's own playhead stands on. Without a
// parent or a source it refuses. If a position cannot be read it moves nothing and still succeeds,
// so a finished resize is not reported as failed.
uint32_t VariableList::syncParentPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayListExtractable* parent = extractableParent();
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    if (!getParent() || !source) return kRefused;
    uint32_t track = 0, index = 0, start = 0, length = 0, spanStart = 0, spanCount = 0, own = 0;
    double in = 0.0, p = 0.0;
    // W is the span's count (transitions included); S and U are the placement's.
    if (getParent()->findEntry(source, &track, &index, true) ||
        getParent()->GetVisualEntryEffectivePlacement(track, index, &spanStart, &spanCount, true) ||
        getParent()->GetVisualEntryPlacement(track, index, &start, &length, true) || source->getPointIn(&in) ||
        GetNumPlayableFrames(&own) || GetNormalizedPlayheadLocation(&p))
        return kPlayListOk;
    // Share of the list that the slot's span takes up. Multiplied by own it is spanCount again, so
    // r comes to the playhead's frame in the list minus spanCount * in, its distance from the
    // source's in point.
    const double span = own ? double(spanCount) / own : 0.0;
    const double r = std::trunc((p - span * in) * own);
    const double t = std::max(0.0, double(start) + r);
    // Holds the frame inside the placement. With start 300, length 400, own 1000 and in 0, a
    // playhead at 0.25 gives r = 250 and frame 550, while one at 0.9 would give 1200 and stops at
    // 700.
    const uint32_t frame = uint32_t(std::min(double(start) + length, std::max(t, double(start))));
    // The list has a parent, but none that extractableParent() could hand over for moving, which
    // is not treated as an error.
    if (!parent) return kPlayListOk;
    setParentPlayheadFrame(parent, frame);
    return kPlayListOk;
}

uint32_t VariableList::setPlayheadLocationInRange(double location) {
    if (!IsValid()) return kPlayListNotValid;
    double duration = 0.0, maximum = 0.0;
    if (uint32_t rc = getSourceDurationSeconds(&duration)) return rc;
    if (uint32_t rc = getMaximumDurationSeconds(&maximum)) return rc;
    // End of the reachable part. A title of 10 s in a list of 40 s gives 0.25, so a location of
    // 0.5 is pulled back to 0.25 with state 1, while 0.25 itself passes with state 0. A maximum of
    // zero leaves just the start reachable.
    const double c = maximum > 0.0 ? duration / maximum : 0.0;
    const int32_t state = location < 0.0 || location > c ? 1 : 0;
    const double at = location < 0.0 ? 0.0 : (location > c ? c : location);
    // Naming the class calls that class's version, whatever overrides exist. The range state is
    // reported after the move, and not at all when the move fails.
    if (uint32_t rc = TRMediaPlayerPlayList::SetNormalizedPlayheadLocation(at, true)) return rc;
    notifyRangeState(state);
    return kPlayListOk;
}

// ---- kind 11

std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground>
TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground::create(
    TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* previousVisual, TRMediaPlayerPlayListEntry* title,
    uint32_t width, uint32_t height) {
    // The previous picture may be null. This kind passes no sounds, which bindVariableLength
    // allows.
    if (!parent || !title) return nullptr;
    std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground> list(
        new TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground());
    BindArguments a;
    a.previousVisual = previousVisual;
    a.source = title;
    a.width = width;
    a.height = height;
    // The unique_ptr owns the list until it is returned, so a failure here or in the sync deletes
    // it.
    if (bindVariableLength(list.get(), a)) return nullptr;
    // Linked before the sync, so that limits worked out through getParent() can already take this
    // parent into account.
    list->linkParent(parent);
    if (list->syncCopyLength()) return nullptr;
    return list;
}

namespace {

// Opacity of the title kinds: only a title source is written.
template <typename List>
uint32_t titleOpacity(List* list, TRMediaPlayerPlayListEntry* sourceEntry, TRMediaPlayerPlayListEntry* copyEntry,
                      double value) {
    // The source's result is dropped and the copy's is returned. A negative value is kept from the
    // source and goes just to the copy, whose answer then decides.
    auto* source = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(sourceEntry);
    if (source && source->isValid() && value >= 0.0) source->setOpacity(value);
    auto* copy = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(copyEntry);
    if (!copy) return VariableList::kFailed;
    if (!copy->isValid()) return kPlayListNotValid;
    return copy->setOpacity(value);
}

uint32_t titleOpacityOf(TRMediaPlayerPlayListEntry* sourceEntry, double* value) {
    auto* source = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(sourceEntry);
    if (!source) return VariableList::kFailed;
    if (!source->isValid()) return kPlayListNotValid;
    return source->getOpacity(value);
}


}  // namespace

uint32_t VariableList::setTitleOpacity(double value) {
    // The validity test and lock that the getter makes for itself do not appear here: the whole
    // write is handed to attributeEdit as a lambda.
    return attributeEdit([&] { return titleOpacity(this, m_sources.source.entry, localVisual(), value); });
}

uint32_t VariableList::getTitleOpacity(double* value) {
    if (!IsValid()) return kPlayListNotValid;
    if (!value) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    // Read from the parent's entry and not from the copy, so the answer is what the storyboard
    // holds.
    return titleOpacityOf(m_sources.source.entry, value);
}

uint32_t VariableList::renderTitleCopy(uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth,
                                       int32_t alphaChannels, TRMediaPlayerImage* image) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    // Titles are drawn from the list's own copy, while the solid colour list draws its source
    // entry.
    auto* copy = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(localVisual());
    if (!copy) return kFailed;
    return story_detail::drawStill(copy, width, height, pixelFormat, bitDepth, alphaChannels, image);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground::setOpacity(double value) {
    return setTitleOpacity(value);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground::getOpacity(double* value) {
    return getTitleOpacity(value);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground::renderSourceFrame(
    uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth, int32_t alphaChannels,
    TRMediaPlayerImage* image) {
    return renderTitleCopy(width, height, pixelFormat, bitDepth, alphaChannels, image);
}

// ---- kinds 12 and 13

bool VariableList::createAttached(VariableList* list, TRMediaPlayerPlayList* parent,
                                  TRMediaPlayerPlayListEntry* previousVisual, TRMediaPlayerPlayListEntry* previousAudible,
                                  TRMediaPlayerPlayListEntry* source, TRMediaPlayerPlayListEntry* sourceAudible,
                                  uint32_t width, uint32_t height) {
    // Source, sound and parent are required. The previous pair may be missing, but just as a pair:
    // a picture without its sound, or the reverse, is refused by the next test.
    if (!source || !sourceAudible || !parent) return false;
    if (bool(previousVisual) != bool(previousAudible)) return false;
    // A transition must be on both halves of a pair or on neither, or picture and sound would meet
    // their neighbours differently. The null test comes first because the helper dereferences both
    // arguments.
    if (previousVisual && !sameTransitionPresence(previousVisual, previousAudible)) return false;
    if (!sameTransitionPresence(source, sourceAudible)) return false;
    BindArguments a;
    a.previousVisual = previousVisual;
    a.previousAudible = previousAudible;
    a.source = source;
    a.sourceAudible = sourceAudible;
    a.width = width;
    a.height = height;
    if (bindVariableLength(list, a) != kPlayListOk) return false;
    list->linkParent(parent);
    return list->syncCopyLength() == kPlayListOk;
}

std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack>
TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack::create(
    TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* previousVisual,
    TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* title,
    TRMediaPlayerPlayListEntry* titleAudible, uint32_t width, uint32_t height) {
    std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack> list(
        new TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack());
    // Checks, binding, linking and sizing all happen in createAttached. When it answers false, the
    // half-made list is deleted with the unique_ptr.
    if (!createAttached(list.get(), parent, previousVisual, previousAudible, title, titleAudible, width, height))
        return nullptr;
    return list;
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack::setOpacity(double value) {
    return setTitleOpacity(value);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack::getOpacity(double* value) {
    return getTitleOpacity(value);
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack::renderSourceFrame(
    uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth, int32_t alphaChannels,
    TRMediaPlayerImage* image) {
    return renderTitleCopy(width, height, pixelFormat, bitDepth, alphaChannels, image);
}

std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor>
TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor::create(
    TRMediaPlayerPlayList* parent, TRMediaPlayerPlayListEntry* previousVisual,
    TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* color,
    TRMediaPlayerPlayListEntry* colorAudible, uint32_t width, uint32_t height) {
    std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor> list(
        new TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor());
    if (!createAttached(list.get(), parent, previousVisual, previousAudible, color, colorAudible, width, height))
        return nullptr;
    return list;
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor::setColor(double red, double green,
                                                                                   double blue, double alpha) {
    return attributeEdit([&]() -> uint32_t {
        // A source of another kind is passed over, and the source's result is not returned. The
        // copy is required, and its answer decides.
        if (auto* source = dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(m_sources.source.entry))
            source->setColor(red, green, blue, alpha);
        auto* copy = dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(localVisual());
        if (!copy) return kFailed;
        return copy->setColor(red, green, blue, alpha);
    });
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor::getColor(double* red, double* green,
                                                                                   double* blue, double* alpha) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* source = dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(m_sources.source.entry);
    if (!source) return kFailed;
    if (!source->isValid()) return kPlayListNotValid;
    // All four channels are read before one is handed out, so a failed read changes nothing for
    // the caller. Each output may be null on its own.
    double c[4] = {};
    if (uint32_t rc = source->getColor(&c[0], &c[1], &c[2], &c[3])) return rc;
    double* out[4] = {red, green, blue, alpha};
    for (int i = 0; i < 4; ++i)
        if (out[i]) *out[i] = c[i];
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor::renderSourceFrame(
    uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth, int32_t alphaChannels,
    TRMediaPlayerImage* image) {
    if (!IsValid()) return kPlayListNotValid;
    if (!image) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* source = dynamic_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(m_sources.source.entry);
    if (!source) return kFailed;
    return story_detail::drawStill(source, width, height, pixelFormat, bitDepth, alphaChannels, image);
}

// ---- creator rows

namespace {

// release() gives up ownership, so the caller receives a raw pointer that it has to delete, or
// null when creation failed. The sounds in the arguments are not used, because this kind is bound
// without them.
TRMediaPlayerPlayListAssetEditing* createTitleAgainstBackground(const PlayListExtractionArguments& a) {
    return TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleAgainstBackground::create(
               a.parent, a.visualBefore, a.entry, a.width, a.height)
        .release();
}

// Unlike the title against a background, this kind needs both sounds passed on, since
// createAttached refuses a source without its sound.
TRMediaPlayerPlayListAssetEditing* createTitleOnStoryboardTrack(const PlayListExtractionArguments& a) {
    return TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualTitleOnStoryboardTrack::create(
               a.parent, a.visualBefore, a.audibleBefore, a.entry, a.attached, a.width, a.height)
        .release();
}

TRMediaPlayerPlayListAssetEditing* createSolidColor(const PlayListExtractionArguments& a) {
    return TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualSolidColor::create(
               a.parent, a.visualBefore, a.audibleBefore, a.entry, a.attached, a.width, a.height)
        .release();
}

}  // namespace

namespace kz::story {
// Ties each kind number to its creator; the section headings above use the same numbers. Number 10
// belongs to registerVideoCreator.
void registerVariableLengthVisualCreators() {
    registerAssetEditingCreator(11, createTitleAgainstBackground);
    registerAssetEditingCreator(12, createTitleOnStoryboardTrack);
    registerAssetEditingCreator(13, createSolidColor);
}
}  // namespace kz::story
