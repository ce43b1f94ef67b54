/*
 * Trims, shifts and refits the range of a list built around one source, keeping the list's
 * normalized points, the source's visual and audible entries and the parent storyboard in step.
 * Calls that take a frame or use the playhead first turn it into a normalized position, then go
 * through trim or shiftRangeTo. When the source sits on storyboard track 0, those two bracket the
 * edit with an association snapshot and its restore. Layouts are updated next, this list before
 * the parent, and syncParentPlayhead runs last. It takes the editing lock again while its callers
 * hold it, so that lock must allow re-entry by the same thread.
 */
#include "engine/story/source_visual_fixed_length.h"

#include <algorithm>
#include <cmath>

#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list_extractable.h"
#include "engine/playlist/play_list_storyboard.h"
#include "entry_helpers.h"
#include "point_frames.h"
#include "slot_locks.h"

namespace {

using FixedList = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualFixedLength;

TRMediaPlayerPlayListEntryVisual* asFixedVisual(TRMediaPlayerPlayListEntry* e) {
    return dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(e);
}

uint32_t setEntryPoint(TRMediaPlayerPlayListEntry* e, bool out, double x) {
    return out ? e->setPointOut(x) : e->setPointIn(x);
}

}  // namespace

// The parent's rate wins, so frame counts are in the storyboard's frames. The list's own rate is
// used only when it stands alone.
uint32_t FixedList::editRateAndScale(uint32_t* rate, uint32_t* scale) const {
    if (TRMediaPlayerPlayList* parent = getParent()) return parent->GetFrameRateAndScale(rate, scale);
    return GetFrameRateAndScale(rate, scale);
}

// Having no parent is a normal case and gives false with success. A parent that is not a
// storyboard is an error, as is a source the parent cannot find. An entry on any track other than
// 0 also gives false.
uint32_t FixedList::sourceOnStoryboardTrack(bool* onTrack) const {
    *onTrack = false;
    TRMediaPlayerPlayList* parent = getParent();
    if (!parent) return kPlayListOk;
    if (!dynamic_cast<TRMediaPlayerPlayListStoryboard*>(parent)) return kFailed;
    uint32_t track = 0, index = 0;
    if (uint32_t rc = parent->findEntry(m_sources.source.entry, &track, &index, true)) return rc;
    *onTrack = track == 0;
    return kPlayListOk;
}

// Opens the range to 0..1 before narrowing it, so a new point is never set against an old one on
// the wrong side. Going from 0.1..0.3 to 0.5..0.7 directly would put the in point at 0.5 while the
// out point was still 0.3. The first failing step ends the sequence.
uint32_t FixedList::setListRange(double in, double out) {
    uint32_t rc = kPlayListOk;
    if ((rc = SetNormalizedPointIn(0.0)) || (rc = SetNormalizedPointOut(1.0)) || (rc = SetNormalizedPointIn(in)))
        return rc;
    return SetNormalizedPointOut(out);
}

uint32_t FixedList::getSourceFrameCount(uint32_t* count) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    auto* self = const_cast<FixedList*>(this);
    gcore::AutoLock hold(self->editingLock());
    auto* source = asFixedVisual(m_sources.source.entry);
    if (!source) return kFailed;
    uint32_t rate = 0, scale = 0;
    if (uint32_t rc = editRateAndScale(&rate, &scale)) return rc;
    return source->getSourceDurationInFrames(rate, scale, count);
}

uint32_t FixedList::pointFrame(bool out, int32_t* frame) const {
    if (!frame) return kPlayListBadArgument;
    // Read into an unsigned local, so the caller's frame is written only on success.
    uint32_t at = 0;
    if (uint32_t rc = story_detail::listPointFrame(*const_cast<FixedList*>(this), out, &at)) return rc;
    *frame = int32_t(at);
    return kPlayListOk;
}

uint32_t FixedList::GetFrameIndexPointIn(int32_t* frame) const { return pointFrame(false, frame); }
uint32_t FixedList::GetFrameIndexPointOut(int32_t* frame) const { return pointFrame(true, frame); }

uint32_t FixedList::framePosition(uint32_t frame, double* position) {
    return story_detail::listFramePoint(*this, frame, position);
}

uint32_t FixedList::setInFrame(uint32_t frame, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    // trim makes this check again. Doing it here as well means a restricted source is reported
    // before any error from converting the frame.
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    double x = 0.0;
    if (uint32_t rc = framePosition(frame, &x)) return rc;
    return setInPoint(x, clamp);
}

uint32_t FixedList::setOutFrame(uint32_t frame, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    double x = 0.0;
    if (uint32_t rc = framePosition(frame, &x)) return rc;
    return setOutPoint(x, clamp);
}

uint32_t FixedList::shiftRangeToFrame(uint32_t frame, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    // A shift by frame is refused under a locked template. shiftRangeTo does not repeat this test,
    // so it has to stay ahead of that call.
    if (isParentTemplateLocked()) return kTemplateLocked;
    double x = 0.0;
    if (uint32_t rc = framePosition(frame, &x)) return rc;
    return shiftRangeTo(x, clamp);
}

uint32_t FixedList::setInPoint(double position, bool clamp) { return trim(false, position, clamp); }
uint32_t FixedList::setOutPoint(double position, bool clamp) { return trim(true, position, clamp); }

// Clamping is on, so with a parent a playhead that leaves too little time for the transitions
// moves the point to a limit instead of failing.
uint32_t FixedList::setInPointAtPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    double p = 0.0;
    if (uint32_t rc = GetNormalizedPlayheadLocation(&p)) return rc;
    return setInPoint(p, true);
}

uint32_t FixedList::setOutPointAtPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    double p = 0.0;
    if (uint32_t rc = GetNormalizedPlayheadLocation(&p)) return rc;
    return setOutPoint(p, true);
}

// Answers only under a template-locked parent. With varying speed the entry supplies the time
// range directly; otherwise the source's frame range is found first and then converted to times.
uint32_t FixedList::getSourceTiming(double* first, double* second) {
    if (!IsValid()) return kPlayListNotValid;
    if (!first || !second) return kPlayListBadArgument;
    TRMediaPlayerPlayList* board = getParent();
    if (!board || !board->IsTemplateLocked()) return kRefused;
    uint32_t rate = 0, scale = 0;
    if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    if (!source) return kPlayListNotValid;
    if (source->hasVaryingSpeed()) return source->getRampedSourceTimeRange(rate, scale, first, second);
    uint32_t a = 0, b = 0;
    if (TRStatus s = source->getSourceFrameRange(rate, scale, 1, &a, &b); s != kTROk) return s;
    return source->getSourceTimeRange(rate, scale, a, double(b), first, second);
}

// Moves one end of the range; out selects which. With a parent the order is: snapshot, check or
// clamp x, write the entries, write the list, update layouts, restore the snapshot, sync the
// playhead. The code in rc makes each writing step depend on the one before it.
uint32_t FixedList::trim(bool out, double x, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    gcore::AutoLock hold(editingLock());
    // Written as a negated comparison so that NaN is refused along with negative positions.
    if (!(x >= 0.0)) return kPlayListBadArgument;
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    TRMediaPlayerPlayListEntry* audible = m_sources.sourceAudible.entry;
    if (!asFixedVisual(source)) return kFailed;
    TRMediaPlayerPlayList* parent = getParent();
    // A point past the media's end is refused before anything is written: the
    // entries would take it (their out point may pass 1), this list would not,
    // and the source would be left playing past its end.
    if (!parent) {
        // The clamp flag has no effect without a parent: 1.2 is refused here even when clamping
        // was asked for.
        if (x > 1.0) return kPlayListBadArgument;
        uint32_t rc = setEntryPoint(source, out, x);
        if (!rc && audible) rc = setEntryPoint(audible, out, x);
        if (!rc) rc = out ? SetNormalizedPointOut(x) : SetNormalizedPointIn(x);
        return rc ? rc : UpdateTrackLayout(0, 0, true);
    }
    bool onTrack = false;
    if (uint32_t rc = sourceOnStoryboardTrack(&onTrack)) return rc;
    if (onTrack) {
        // Nothing has been edited yet at this point, so a failed snapshot returns without a
        // restore.
        if (uint32_t rc = parent->TakeAssociationSnapShot({source}, 0, 0)) {
            syncParentPlayhead();
            return rc;
        }
    }
    uint32_t n = 0, rate = 0, scale = 0;
    double in = 0.0, outPoint = 1.0;
    GetNumPlayableFrames(&n);
    GetFrameRateAndScale(&rate, &scale);
    GetNormalizedPointIn(&in);
    GetNormalizedPointOut(&outPoint);
    // Both values are used as divisors below, so a zero in either one ends the edit before the
    // arithmetic. The snapshot is still restored further down.
    uint32_t rc = rate && scale ? uint32_t(kPlayListOk) : uint32_t(kFailed);
    if (!rc) {
        // Held only for this block: the entries are measured and written under these locks, which
        // are released before the layout updates. The audible entry may be null.
        SlotLocks locks{source, audible, m_sources.previousVisual.entry, m_sources.previousAudible.entry};
        // The transitions that overlap the source need its remaining time.
        const double needed = story_detail::transitionSeconds(source) +
                              story_detail::transitionSeconds(m_sources.previousVisual.entry);
        const double neededFrames = needed * scale / rate;
        const double frames = double(n);
        // Frames times rate over scale gives seconds. With 100 frames, rate 1, scale 25 and an in
        // point of 0.2, moving the out point to 0.6 leaves 0.4 * 100 / 25 = 1.6 seconds, which is
        // enough for transitions that need 1 second.
        const double remaining = (out ? x - in : outPoint - x) * frames * rate / scale;
        // The comparison is strict, so remaining time exactly equal to the need does not pass.
        // With no transitions this also stops an empty range: x equal to the other point gives 0 >
        // 0. A frame count of 0 lands here too, where clamping uses 1.0 or 0.0 instead of dividing
        // by it.
        if (!(remaining > needed)) {
            if (!clamp) rc = kPlayListBadArgument;
            else if (out) x = frames ? std::min(1.0, (neededFrames - 1.0 + frames * in) / frames) : 1.0;
            else x = frames ? std::max(0.0, (frames * outPoint - (neededFrames - 1.0)) / frames) : 0.0;
        } else if (out ? x < in : x > outPoint) {
            if (clamp) x = out ? in : outPoint;
            else rc = kPlayListBadArgument;
        } else if (out && x > 1.0) {
            if (clamp) x = 1.0;
            else rc = kPlayListBadArgument;
        }
        // The entries are written before the list's own point, using x as clamped above, so all of
        // them receive the same position.
        if (!rc) rc = setEntryPoint(source, out, x);
        if (!rc && audible) rc = setEntryPoint(audible, out, x);
    }
    if (!rc) rc = out ? SetNormalizedPointOut(x) : SetNormalizedPointIn(x);
    if (!rc) {
        markParentChanged();
        rc = UpdateTrackLayout(0, 0, true);
        if (!rc) rc = parent->UpdateTrackLayout(0, 0, true);
    }
    // Also after a failure: the other tracks go back where they stood, not
    // left held by a snapshot nothing restores.
    if (onTrack) {
        const uint32_t restored = parent->RestoreAssociationSnapShot();
        // An earlier error takes priority; the restore's code is reported only if the edit itself
        // succeeded.
        if (!rc) rc = restored;
    }
    if (rc) return rc;
    return syncParentPlayhead();
}

uint32_t FixedList::shiftRangeTo(double x, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    TRMediaPlayerPlayListEntry* audible = m_sources.sourceAudible.entry;
    if (!asFixedVisual(source)) return kFailed;
    TRMediaPlayerPlayList* parent = getParent();
    if (parent && !dynamic_cast<TRMediaPlayerPlayListStoryboard*>(parent)) return kFailed;
    double in = 0.0, out = 1.0, d = 0.0;
    GetNormalizedPointIn(&in);
    GetNormalizedPointOut(&out);
    if (uint32_t rc = story_detail::shiftDelta(x, in, out, clamp, &d)) return rc;
    bool onTrack = false;
    if (uint32_t rc = sourceOnStoryboardTrack(&onTrack)) return rc;
    if (onTrack)
        if (uint32_t rc = parent->TakeAssociationSnapShot({source}, 0, 0)) return rc;
    // Here the list is written before the entries, the reverse of trim. If the list refuses the
    // new range, the entries are left as they were.
    uint32_t rc = setListRange(in + d, out + d);
    {
        // The inner block exists to release these locks before the layout updates that follow.
        SlotLocks locks{source, audible};
        if (!rc) rc = story_detail::setEntryRange(source, in + d, out + d);
        if (!rc && audible) rc = story_detail::setEntryRange(audible, in + d, out + d);
    }
    if (!rc) rc = UpdateTrackLayout(0, 0, true);
    if (!rc && parent) rc = parent->UpdateTrackLayout(0, 0, true);
    if (onTrack) {
        // Reached after a failed edit as well, so a snapshot that was taken is always restored.
        // The first error is the one returned.
        const uint32_t restored = parent->RestoreAssociationSnapShot();
        if (!rc) rc = restored;
    }
    if (rc || !parent) return rc;
    markParentChanged();
    return syncParentPlayhead();
}

// Takes no lock itself; fitSourceToTemplate holds the editing lock around it. The list's current
// range goes to the source, its audible entry and the local copies as a speed range, and slots
// without an entry are skipped.
uint32_t FixedList::refitRanges(uint32_t rate, uint32_t scale, double value) {
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    if (!asFixedVisual(source)) return kFailed;
    double in = 0.0, out = 1.0;
    GetNormalizedPointIn(&in);
    GetNormalizedPointOut(&out);
    TRMediaPlayerPlayListEntry* copies[] = {localVisual(), localAudible()};
    for (TRMediaPlayerPlayListEntry* e : {source, copies[0], m_sources.sourceAudible.entry, copies[1]}) {
        if (!e) continue;
        // The entry counts an adjusted fit as success.
        if (uint32_t rc = e->setSectionSpeedRange(rate, scale, in, out, value, 0)) return rc;
    }
    // The fit was given the list's range, but the copies then have their points opened to the full
    // 0..1.
    for (TRMediaPlayerPlayListEntry* copy : copies)
        if (copy) story_detail::setEntryRange(copy, 0.0, 1.0);
    // The fit may have adjusted the points, so they are read back from the source and the list
    // takes those values, not the ones it started with.
    source->getPointIn(&in);
    source->getPointOut(&out);
    return setListRange(in, out);
}

// Needs a template-locked parent, the opposite of shiftRangeToFrame, which is refused under that
// lock.
uint32_t FixedList::fitSourceToTemplate(double value) {
    if (!IsValid()) return kPlayListNotValid;
    if (!isParentTemplateLocked()) return kRefused;
    gcore::AutoLock hold(editingLock());
    uint32_t rate = 0, scale = 0;
    if (uint32_t rc = editRateAndScale(&rate, &scale)) return rc;
    if (uint32_t rc = refitRanges(rate, scale, value)) return rc;
    if (uint32_t rc = UpdateTrackLayout(0, 0, true)) return rc;
    TRMediaPlayerPlayList* parent = getParent();
    if (!parent) return kPlayListOk;
    if (uint32_t rc = parent->UpdateTrackLayout(0, 0, true)) return rc;
    markParentChanged();
    return syncParentPlayhead();
}

uint32_t FixedList::mapFrameToSource(uint32_t frame, uint32_t* sourceFrame) {
    if (!IsValid()) return kPlayListNotValid;
    if (!sourceFrame) return kPlayListBadArgument;
    if (!isParentTemplateLocked()) return kRefused;
    gcore::AutoLock hold(editingLock());
    auto* source = asFixedVisual(m_sources.source.entry);
    if (!source) return kPlayListNotValid;
    uint32_t rate = 0, scale = 0;
    // Uses the list's own rate and scale, so the frame passed in counts in this list's frames, not
    // in the parent's.
    if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
    return source->getSourceFrame(rate, scale, frame, sourceFrame);
}

// Places the parent's playhead at the storyboard frame that matches this list's playhead. Only an
// invalid list, or the lack of a parent or visual source, gives an error. If a position or
// placement cannot be read, the playhead stays where it is and the call still succeeds, so a
// finished edit is not reported as failed.
uint32_t FixedList::syncParentPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayList* parent = getParent();
    auto* source = asFixedVisual(m_sources.source.entry);
    if (!parent || !source) return kRefused;
    uint32_t rate = 0, scale = 0, whole = 0, track = 0, index = 0, start = 0, length = 0;
    double p = 0.0, in = 0.0;
    // A non-zero code from any of these calls ends the chain. The order matters, because the
    // placement query needs the track and index that findEntry fills in.
    if (GetNormalizedPlayheadLocation(&p) || parent->GetFrameRateAndScale(&rate, &scale) ||
        parent->findEntry(source, &track, &index, true) ||
        parent->GetVisualEntryPlacement(track, index, &start, &length, true))
        return kPlayListOk;
    {
        SlotLocks locks{source};
        if (source->getPointIn(&in) || source->getSourceDurationInFrames(rate, scale, &whole)) return kPlayListOk;
    }
    // The offset from the in point is scaled by the whole source length. With start 100, 200
    // source frames, an in point of 0.25 and a playhead at 0.5, this gives 100 + 0.25 * 200 = 150.
    const double at = double(start) + (p - in) * double(whole);
    // Keeps the result within the entry's place on the storyboard, both ends included. In the same
    // example a playhead at 0.1 gives 70, which is raised to 100. Any fraction is cut off when the
    // frame is converted to an integer below.
    const double frame = std::max(0.0, std::min(double(start) + length, std::max(double(start), at)));
    auto* board = extractableParent();
    if (!board) return kPlayListOk;
    setParentPlayheadFrame(board, uint32_t(frame));
    return kPlayListOk;
}
