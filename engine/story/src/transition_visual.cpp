/*
 * Builds and drives a small play list that holds copies of the two entry pairs on either side of
 * one storyboard transition. Edits go to the parent's own entries, reached through m_sources, and
 * the copies are then refitted so that the list shows the result. Both duration setters pass a
 * rule to changeDuration, which applies it under locks, redoes the parent's layout and calls
 * placeCopies. Where both kinds of lock are taken here, the editing lock comes first and the
 * SlotLocks on single entries second. A frame lasts rate / scale seconds throughout, so frames are
 * seconds * scale / rate.
 */
#include "engine/story/transition_visual.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/timecode.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list_extractable.h"
#include "engine/playlist/play_list_storyboard.h"
#include "point_frames.h"
#include "slot_locks.h"

namespace {

using TransitionList = TRMediaPlayerPlayListAssetEditingStoryboardTransitionVisual;
using VisualTransition = TRMediaPlayerPlayListEntryTransitionVisual;
using AudibleTransition = TRMediaPlayerPlayListEntryTransitionAudible;

// A dynamic_cast of null gives null, so callers need one test for both a missing entry and an
// entry of the wrong kind.
TRMediaPlayerPlayListEntryVisual* asEdgeVisual(TRMediaPlayerPlayListEntry* e) {
    return dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(e);
}
TRMediaPlayerPlayListEntryAudible* asEdgeAudible(TRMediaPlayerPlayListEntry* e) {
    return dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(e);
}

// The two kinds of entry keep their transitions behind different types, so each cast is tried in
// turn. An entry that is neither kind counts as having no transition.
const TRMediaPlayerPlayListEntryTransition* transitionOf(TRMediaPlayerPlayListEntry* e) {
    if (auto* v = asEdgeVisual(e)) return v->getTransition();
    if (auto* a = asEdgeAudible(e)) return a->getTransition();
    return nullptr;
}

// A transition in whole frames (up to the next frame): 0 without one, 1
// (the answer) for a disabled one. A whole count that floating point misses
// by a hair stays whole instead of gaining a frame.
uint32_t transitionFrames(TRMediaPlayerPlayListEntry* e, uint32_t rate, uint32_t scale, int64_t* frames,
                          double* seconds) {
    *frames = 0;
    *seconds = 0.0;
    // A null entry is allowed and gives 0 frames with kPlayListOk. readRoom relies on this when
    // the edited entry has nothing before it.
    const TRMediaPlayerPlayListEntryTransition* t = e ? transitionOf(e) : nullptr;
    if (!t) return kPlayListOk;
    if (!t->isValid()) return kPlayListNotValid;
    // With rate 1001 and scale 30000, a transition of 1 second covers 29.97 frames and is counted
    // as 30.
    t->getDurationSeconds(seconds);
    *frames = int64_t(std::ceil(*seconds * scale / rate - 1e-9));
    return kPlayListOk;
}

double clampUnit(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// Must list the same kinds as the switch in newAudibleTransition, because a kind missing here is
// refused before anything is made.
bool knownAudibleTransition(int32_t type) {
    return type == TRMediaPlayerPlayListEntryTransition::kDissolve ||
           type == TRMediaPlayerPlayListEntryTransition::kJLSplit ||
           type == TRMediaPlayerPlayListEntryTransition::kOverlap;
}

// A new audible transition of a known type; none when memory runs out.
std::unique_ptr<AudibleTransition> newAudibleTransition(int32_t type) {
    // The default branch serves kOverlap but would also turn an unknown number into an overlap, so
    // setAudibleTransitionType asks knownAudibleTransition first.
    switch (type) {
    case TRMediaPlayerPlayListEntryTransition::kDissolve:
        return std::unique_ptr<AudibleTransition>(new (std::nothrow) TRMediaPlayerPlayListEntryTransitionAudibleDissolve());
    case TRMediaPlayerPlayListEntryTransition::kJLSplit:
        return std::unique_ptr<AudibleTransition>(new (std::nothrow) TRMediaPlayerPlayListEntryTransitionAudibleJLSplit());
    default:
        return std::unique_ptr<AudibleTransition>(new (std::nothrow) TRMediaPlayerPlayListEntryTransitionAudibleOverlap());
    }
}

}  // namespace

// ---- creation

std::unique_ptr<TransitionList> TransitionList::create(TRMediaPlayerPlayList* parent,
                                                       TRMediaPlayerPlayListEntry* previousVisual,
                                                       TRMediaPlayerPlayListEntry* previousAudible,
                                                       TRMediaPlayerPlayListEntry* editedVisual,
                                                       TRMediaPlayerPlayListEntry* editedAudible,
                                                       TRMediaPlayerPlayListEntry* nextVisual,
                                                       TRMediaPlayerPlayListEntry* nextAudible) {
    // Each failure on the way returns null, and the unique_ptr destroys a half-built list. Both
    // next entries are required, since the transition needs something to lead into, while the
    // previous pair may be absent.
    auto* visual = asEdgeVisual(editedVisual);
    auto* audible = asEdgeAudible(editedAudible);
    if (!parent || !visual || !audible || !asEdgeVisual(nextVisual) || !asEdgeAudible(nextAudible)) return nullptr;
    if (!visual->hasTransition() || !audible->hasTransition()) return nullptr;
    // The previous entries come as a pair or not at all. A lone one could not pass the attachment
    // test below.
    if (bool(previousVisual) != bool(previousAudible)) return nullptr;
    // Holds when the parent itself reports a as the entry attached to v. This makes sure that each
    // visual and audible passed in really belong together before they are edited as a pair.
    auto attachedTo = [parent](TRMediaPlayerPlayListEntry* v, TRMediaPlayerPlayListEntry* a) {
        TRMediaPlayerPlayListEntry* partner = nullptr;
        return parent->GetAttachedEntry(v, &partner) == kPlayListOk && partner == a;
    };
    if (!attachedTo(editedVisual, editedAudible) || !attachedTo(nextVisual, nextAudible) ||
        (previousVisual && !attachedTo(previousVisual, previousAudible)))
        return nullptr;
    uint32_t width = 0, height = 0, rate = 0, scale = 0, sampleRate = 48000;
    double aspect = 1.0;
    if (parent->GetFrameDimensions(&width, &height) || parent->GetFrameRateAndScale(&rate, &scale)) return nullptr;
    // Size and frame rate are essential, but the sample rate and pixel aspect have usable
    // defaults. They are set again on failure in case the failing call wrote to the variable.
    if (parent->GetAudioSampleRate(&sampleRate)) sampleRate = 48000;
    if (parent->GetPixelAspectRatio(&aspect)) aspect = 1.0;

    std::unique_ptr<TransitionList> list(new TransitionList());
    if (!list->IsValid() || setFormat(list.get(), width, height, rate, scale, sampleRate, aspect)) return nullptr;
    TRMediaPlayerPlayListEntryVisual* v1 = nullptr;
    TRMediaPlayerPlayListEntryVisual* v2 = nullptr;
    TRMediaPlayerPlayListEntryAudible* a1 = nullptr;
    TRMediaPlayerPlayListEntryAudible* a2 = nullptr;
    // The edited pair goes in at 0 and the next pair at 1, in that order. The pointers that come
    // back name this list's copies, and the later clearing steps touch those and not the parent's
    // entries.
    if (list->InsertVisualEntry(editedVisual, 0, 0, false, &v1) ||
        list->InsertAudibleEntry(editedAudible, 0, 0, false, &a1) ||
        list->InsertVisualEntry(nextVisual, 0, 1, false, &v2) || list->InsertAudibleEntry(nextAudible, 0, 1, false, &a2) ||
        !v1 || !v2 || !a1 || !a2)
        return nullptr;
    // The copy of the next entry only receives the transition.
    v2->lock();
    // The result is kept so that the unlock runs before a failure can return.
    const uint32_t dropped = v2->setTransition(nullptr);
    v2->unlock();
    if (dropped || a2->setTransition(nullptr)) return nullptr;
    // Ramps and fades brought along from the parent's entries would otherwise act on top of the
    // transition inside this list.
    for (TRMediaPlayerPlayListEntryVisual* v : {v1, v2})
        if (v->clearRamp() || v->setFadeDurations(0.0, 0.0)) return nullptr;
    for (TRMediaPlayerPlayListEntryAudible* a : {a1, a2})
        if (a->clearGainRamps() || a->setFadeDurations(0.0, 0.0)) return nullptr;
    // From here on the list knows the parent's entries. placeCopies needs these sources, the four
    // copy pointers and the parent link, so it has to run last.
    list->m_sources.source.set(editedVisual);
    list->m_sources.previousVisual.set(previousVisual);
    list->m_sources.sourceAudible.set(editedAudible);
    list->m_sources.previousAudible.set(previousAudible);
    list->m_sources.nextVisual.set(nextVisual);
    list->m_sources.nextAudible.set(nextAudible);
    list->m_firstVisualCopy = v1;
    list->m_secondVisualCopy = v2;
    list->m_firstAudioCopy = a1;
    list->m_secondAudioCopy = a2;
    list->linkParent(parent);
    // placeCopies also answers kPlayListOk when no maximum can be worked out, for example under a
    // parent that is not a storyboard. Creation then succeeds with the copies left as they were
    // inserted.
    if (list->placeCopies()) return nullptr;
    return list;
}

// Compares by identity with the edited visual only. Its attached audible does not match, and null
// never does, even when no source is set.
bool TransitionList::isEditingEntry(const TRMediaPlayerPlayListEntry* entry) const {
    return entry && entry == m_sources.source.entry;
}

// Both steps happen under the editing lock, so a method holding that lock cannot find the sources
// gone and the parent still linked. The copies stay in the list.
uint32_t TransitionList::detach() {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    m_sources = TransitionSources();
    forgetParent();
    return kPlayListOk;
}

// A rate or scale of 0 counts as unreadable: the frame counts divide by the
// rate and the second counts by the scale.
uint32_t TransitionList::timeBase(uint32_t* rate, uint32_t* scale) const {
    // The parent's time base is used while there is a parent, otherwise the list's own, which
    // create set from the parent. The zero tests run only after a successful read.
    const uint32_t rc = getParent() ? getParent()->GetFrameRateAndScale(rate, scale) : GetFrameRateAndScale(rate, scale);
    return rc || !*rate || !*scale ? uint32_t(kFailed) : uint32_t(kPlayListOk);
}

uint32_t TransitionList::getSourceFrameCount(uint32_t* frames) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    // The cast is there only to take the editing lock from a const method; nothing in the list is
    // changed.
    auto* self = const_cast<TransitionList*>(this);
    gcore::AutoLock hold(self->editingLock());
    auto* visual = asEdgeVisual(m_sources.source.entry);
    uint32_t rate = 0, scale = 0;
    if (!visual || timeBase(&rate, &scale)) return kFailed;
    return visual->getDurationInFrames(rate, scale, frames);
}

// ---- durations

uint32_t TransitionList::readRoom(Room* room) const {
    // Gathers the lengths that limit the transition, in frames. An entry carries the transition
    // that leads out of it, so the previous entry's transition takes up the start of the edited
    // one, and nextOwn takes up the end of the next one. With edited 100, previous 20, next 60 and
    // nextOwn 15, the edited side has 80 frames free and the next side 45. Callers hold the
    // SlotLocks on all the sources while it runs.
    if (timeBase(&room->rate, &room->scale)) return kFailed;
    auto* edited = asEdgeVisual(m_sources.source.entry);
    auto* next = asEdgeVisual(m_sources.nextVisual.entry);
    if (!edited || !next || !edited->getTransition()) return kFailed;
    if (!edited->getTransition()->isValid()) return kPlayListNotValid;
    uint32_t used = 0;
    // used is a uint32_t, but the Room fields it goes into are signed 64-bit in use, so that later
    // subtractions can go below zero without wrapping.
    if (edited->getDurationInFrames(room->rate, room->scale, &used)) return kFailed;
    room->edited = used;
    if (uint32_t rc = transitionFrames(m_sources.previousVisual.entry, room->rate, room->scale, &room->previous,
                                       &room->previousSeconds))
        return rc;
    if (next->getDurationInFrames(room->rate, room->scale, &used)) return kFailed;
    room->next = used;
    return transitionFrames(next, room->rate, room->scale, &room->nextOwn, &room->nextOwnSeconds);
}

uint32_t TransitionList::getMaximumTransitionDurationFrames(uint32_t* frames) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    auto* self = const_cast<TransitionList*>(this);
    gcore::AutoLock hold(self->editingLock());
    // The result is zeroed once the arguments are accepted, so a later failure leaves 0 behind and
    // not an old count.
    TRMediaPlayerPlayList* parent = getParent();
    *frames = 0;
    if (!dynamic_cast<TRMediaPlayerPlayListStoryboard*>(parent)) return kFailed;
    uint32_t track = 0, index = 0;
    if (uint32_t rc = parent->findEntry(m_sources.source.entry, &track, &index, true)) return rc;
    Room room;
    {
        // The locks last only while the lengths are read. The previous pair can be null here, so
        // SlotLocks has to accept null pointers.
        SlotLocks locks{m_sources.source.entry, m_sources.sourceAudible.entry, m_sources.previousVisual.entry,
                        m_sources.previousAudible.entry, m_sources.nextVisual.entry, m_sources.nextAudible.entry};
        if (uint32_t rc = readRoom(&room)) return rc;
    }
    // A room smaller than nothing leaves none, not a wrapped count.
    int64_t maximum = room.edited - room.previous;
    // When the next entry is the tighter side, one frame of it is kept free. With 80 frames free
    // in the edited entry and 45 in the next, the maximum is 44.
    if (room.next - room.nextOwn < maximum) maximum = room.next - room.nextOwn - 1;
    *frames = uint32_t(std::max<int64_t>(0, maximum));
    return kPlayListOk;
}

// Shared path of the duration setters. choose gets the measured Room, writes the wanted seconds
// and returns nonzero to refuse. A refusal is kept in answer and not returned at once, so that the
// layout and the snapshot are still brought to an end.
uint32_t TransitionList::changeDuration(bool updateAttachments, bool anyTrackUpdates,
                                        const std::function<uint32_t(const Room&, double*)>& choose) {
    uint32_t answer = kPlayListOk;
    {
        gcore::AutoLock hold(editingLock());
        TRMediaPlayerPlayList* parent = getParent();
        if (!dynamic_cast<TRMediaPlayerPlayListStoryboard*>(parent)) return kFailed;
        uint32_t track = 0, index = 0;
        if (uint32_t rc = parent->findEntry(m_sources.source.entry, &track, &index, true)) return rc;
        // Either flag asks for the snapshot, but it is taken only when the edited entry lies on
        // track 0.
        const bool preUpdate = (updateAttachments || anyTrackUpdates) && track == 0;
        if (preUpdate)
            if (uint32_t rc = parent->TakeAssociationSnapShot({m_sources.source.entry}, 0, 0)) return rc;
        {
            // Between the snapshot above and its restore below there must be no early return, or
            // the restore would be skipped. That is why errors in this block only go into answer.
            SlotLocks locks{m_sources.source.entry, m_sources.sourceAudible.entry, m_sources.previousVisual.entry,
                            m_sources.previousAudible.entry, m_sources.nextVisual.entry, m_sources.nextAudible.entry};
            Room room;
            double seconds = 0.0;
            answer = readRoom(&room);
            // choose runs only after readRoom has succeeded. That also proves that visual and its
            // transition exist, so they are used below without a test.
            if (!answer) answer = choose(room, &seconds);
            auto* visual = asEdgeVisual(m_sources.source.entry);
            auto* audible = asEdgeAudible(m_sources.sourceAudible.entry);
            if (!answer) {
                VisualTransition* t = visual->getTransition();
                answer = !t->isValid() ? uint32_t(kPlayListNotValid) : uint32_t(t->setDurationSeconds(seconds));
            }
            // The attached audible gets the same length so that picture and sound change over
            // together. An audible without a transition is passed over.
            if (!answer && audible && audible->getTransition()) {
                AudibleTransition* t = audible->getTransition();
                answer = !t->isValid() ? uint32_t(kPlayListNotValid) : uint32_t(t->setDurationSeconds(seconds));
            }
        }
        // The slots are released by now, and the layout is redone even if the change was refused.
        // A layout error is reported ahead of answer, and ahead of a restore error.
        uint32_t rc = parent->UpdateTrackLayout(0, 0, true);
        if (preUpdate) {
            const uint32_t restored = parent->RestoreAssociationSnapShot();
            if (!rc) rc = restored;
        }
        if (rc) return rc;
    }
    // Runs after the block above has given up the editing lock; placeCopies takes it again for
    // itself. The parent is marked as changed only if the new length was accepted.
    if (uint32_t rc = placeCopies()) return rc;
    if (answer == kPlayListOk) {
        gcore::AutoLock hold(editingLock());
        markParentChanged();
    }
    return answer;
}

uint32_t TransitionList::setTransitionDurationFrames(uint32_t frames, bool updateAttachments, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (frames == 0) return kPlayListBadArgument;
    // Two frames is the shortest length that can be asked for. With clamp a request for 1 becomes
    // 2, while 0 is refused in either case.
    if (frames == 1) {
        if (!clamp) return kPlayListBadArgument;
        frames = 2;
    }
    if (isParentTemplateLocked()) return kTemplateLocked;
    return changeDuration(updateAttachments, false, [&](const Room& room, double* seconds) -> uint32_t {
        const int64_t f = frames;
        // The length must stay below the free frames on both sides, so at least one frame of each
        // entry stays outside its transitions. With 80 free in the edited entry and 45 in the
        // next, a request for 90 first drops to 79 and then to 44. Without clamp, a request that
        // would have to change is refused.
        int64_t m = f < room.edited - room.previous ? f : room.edited - room.previous - 1;
        if (m >= room.next - room.nextOwn) m = room.next - room.nextOwn - 1;
        if (m != f && !clamp) return kPlayListBadArgument;
        // Clamping cannot help when an entry has no more than one free frame, so this is an error
        // even with clamp.
        if (m <= 0) return kPlayListBadArgument;
        *seconds = double(m) * room.rate / room.scale;
        return kPlayListOk;
    });
}

uint32_t TransitionList::setTransitionDurationSeconds(double x, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // lengths.
    if (!(x > 0.0)) return kPlayListBadArgument;
    if (isParentTemplateLocked()) return kTemplateLocked;
    // Passing true for anyTrackUpdates alone is enough to get the snapshot on track 0.
    return changeDuration(false, true, [&](const Room& room, double* seconds) -> uint32_t {
        const double frame = double(room.rate) / room.scale;
        double asked = x;
        if (asked < 2.0 * frame) {
            if (!clamp) return kPlayListBadArgument;
            asked = 2.0 * frame;
        }
        const double f = double(room.edited) * frame;
        const double t = double(room.next) * frame;
        double v = asked;
        // The same limits as in frames, with one frame's time held back. At 0.04 seconds a frame,
        // an edited entry of 4 seconds with a previous transition of 0.8 brings a request for 3.5
        // down to 3.16. A next entry of 2.4 seconds with its own transition of 0.6 then brings it
        // to 1.76.
        if (v >= f - room.previousSeconds) v = f - room.previousSeconds - frame;
        if (v >= t - room.nextOwnSeconds) v = t - room.nextOwnSeconds - frame;
        // Compares with the request after it was raised to two frames. The small tolerance keeps
        // rounding noise from counting as a clamp.
        if (!(std::fabs(v - asked) <= 1e-9) && !clamp) return kPlayListBadArgument;
        if (!(v > 0.0)) return kPlayListBadArgument;
        *seconds = v;
        return kPlayListOk;
    });
}

// The caller must hold the editing lock; the slot lock on the edited visual is taken here. The
// count uses this list's own rate and scale, and rate is tested because it is the divisor.
uint32_t TransitionList::durationFramesLocked(uint32_t* frames) {
    auto* visual = asEdgeVisual(m_sources.source.entry);
    if (!visual) return kFailed;
    SlotLocks locks{visual};
    const VisualTransition* t = visual->getTransition();
    uint32_t rate = 0, scale = 0;
    if (!t || !t->isValid() || GetFrameRateAndScale(&rate, &scale) || !rate) return kFailed;
    double seconds = 0.0;
    t->getDurationSeconds(&seconds);
    // Up to the next frame, a whole count missed by a hair staying whole.
    *frames = uint32_t(std::ceil(seconds * scale / rate - 1e-9));
    return kPlayListOk;
}

uint32_t TransitionList::getTransitionDurationFrames(uint32_t* frames) {
    if (!IsValid()) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    return durationFramesLocked(frames);
}

uint32_t TransitionList::getTransitionDurationSeconds(double* seconds) {
    if (!IsValid()) return kPlayListNotValid;
    if (!seconds) return kPlayListBadArgument;
    // The answer goes through whole frames, so it can be longer than the stored value. At rate
    // 1001 and scale 30000, a stored 1 second counts as 30 frames and comes back as 1.001.
    uint32_t frames = 0, rate = 0, scale = 0;
    if (getTransitionDurationFrames(&frames) || timeBase(&rate, &scale)) return kFailed;
    *seconds = double(frames) * rate / scale;
    return kPlayListOk;
}

uint32_t TransitionList::getMaximumTransitionDurationSeconds(double* seconds) {
    if (!IsValid()) return kPlayListNotValid;
    if (!seconds) return kPlayListBadArgument;
    // The maximum is never reported as shorter than the transition already is. With a maximum of
    // 44 frames and a current length of 50, at 0.04 seconds a frame, the answer is 2.0 seconds.
    uint32_t maximum = 0, current = 0, rate = 0, scale = 0;
    if (uint32_t rc = getMaximumTransitionDurationFrames(&maximum)) return rc;
    if (uint32_t rc = getTransitionDurationFrames(&current)) return rc;
    if (uint32_t rc = timeBase(&rate, &scale)) return rc;
    *seconds = double(std::max(maximum, current)) * rate / scale;
    return kPlayListOk;
}

uint32_t TransitionList::getTransitionDurationTimecode(uint32_t format, std::string* text) {
    if (!IsValid()) return kPlayListNotValid;
    if (format < 1 || format > 4 || !text) return kPlayListBadArgument;
    uint32_t frames = 0, rate = 0, scale = 0;
    if (uint32_t rc = getTransitionDurationFrames(&frames)) return rc;
    if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
    *text = formatTimecode(rate, scale, frames, false, std::string());
    return kPlayListOk;
}

uint32_t TransitionList::setTransitionDurationToPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    if (isParentTemplateLocked()) return kTemplateLocked;
    // The playhead's frame index is itself taken as the length, so a playhead on frame 24 asks for
    // 24 frames. Nothing is clamped, so frames 0 and 1, or a frame beyond the room, are refused.
    uint32_t frame = 0;
    if (uint32_t rc = GetFrameIndexPlayheadLocation(&frame)) return rc;
    return setTransitionDurationFrames(frame, true, false);
}

// ---- kinds and parameters

uint32_t TransitionList::setVisualTransitionType(int32_t type) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* visual = asEdgeVisual(m_sources.source.entry);
    if (!visual || !visual->getTransition()) return kPlayListNotValid;
    std::unique_ptr<VisualTransition> made;
    {
        SlotLocks locks{visual};
        // Asking for the present type succeeds without any change, whatever that type is. Only
        // after that is a new type checked, and a dissolve is the one visual kind that can be
        // made.
        if (visual->getTransition()->getTransitionType() == type) return kPlayListOk;
        if (type != TRMediaPlayerPlayListEntryTransition::kDissolve) return kPlayListBadArgument;
        made.reset(new (std::nothrow) TRMediaPlayerPlayListEntryTransitionVisualDissolve());
        if (!made) return kTROutOfMemory;
        // The new transition is loaded from the old one before it takes its place. The slot is
        // released before setTransition is called.
        if (uint32_t rc = made->assign(visual->getTransition())) return rc;
    }
    // made keeps ownership and destroys its object when the method returns, so setTransition must
    // not hold on to the pointer.
    if (uint32_t rc = visual->setTransition(made.get())) return rc;
    if (getParent()) markParentChanged();
    return kPlayListOk;
}

uint32_t TransitionList::setAudibleTransitionType(int32_t type) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* audible = asEdgeAudible(m_sources.sourceAudible.entry);
    if (!audible || !audible->getTransition()) return kPlayListNotValid;
    std::unique_ptr<AudibleTransition> made;
    {
        SlotLocks locks{audible};
        // The current type is tested before the known types, so setting a type again is never an
        // error. The rest follows setVisualTransitionType, with three kinds that can be made.
        if (audible->getTransition()->getTransitionType() == type) return kPlayListOk;
        if (!knownAudibleTransition(type)) return kPlayListBadArgument;
        made = newAudibleTransition(type);
        if (!made) return kTROutOfMemory;
        if (uint32_t rc = made->assign(audible->getTransition())) return rc;
    }
    if (uint32_t rc = audible->setTransition(made.get())) return rc;
    if (getParent()) markParentChanged();
    return kPlayListOk;
}

uint32_t TransitionList::getVisualTransitionType(int32_t* type) {
    if (!IsValid()) return kPlayListNotValid;
    if (!type) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* visual = asEdgeVisual(m_sources.source.entry);
    // No edited visual gives kFailed, while an entry without a transition gives kPlayListNotValid,
    // so callers can tell the two apart.
    if (!visual) return kFailed;
    SlotLocks locks{visual};
    if (!visual->getTransition()) return kPlayListNotValid;
    *type = visual->getTransition()->getTransitionType();
    return kPlayListOk;
}

uint32_t TransitionList::getAudibleTransitionType(int32_t* type) {
    if (!IsValid()) return kPlayListNotValid;
    if (!type) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* audible = asEdgeAudible(m_sources.sourceAudible.entry);
    if (!audible) return kFailed;
    SlotLocks locks{audible};
    if (!audible->getTransition()) return kPlayListNotValid;
    *type = audible->getTransition()->getTransitionType();
    return kPlayListOk;
}

uint32_t TransitionList::getVisualTransitionParameterCount(uint32_t* count) {
    if (!IsValid()) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    int32_t type = 0;
    gcore::AutoLock hold(editingLock());
    auto* visual = asEdgeVisual(m_sources.source.entry);
    // Tested here first because getVisualTransitionType would answer kFailed for a missing entry,
    // and this method answers kPlayListNotValid. That nested call takes the editing lock again, so
    // the lock has to be recursive.
    if (!visual || !visual->getTransition()) return kPlayListNotValid;
    if (uint32_t rc = getVisualTransitionType(&type)) return rc;
    if (type != TRMediaPlayerPlayListEntryTransition::kDissolve) return kPlayListBadArgument;
    *count = 0;
    return kPlayListOk;
}

uint32_t TransitionList::getAudibleTransitionParameterCount(uint32_t* count) {
    if (!IsValid()) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* audible = asEdgeAudible(m_sources.sourceAudible.entry);
    if (!audible || !audible->getTransition()) return kPlayListNotValid;
    int32_t type = 0;
    if (uint32_t rc = getAudibleTransitionType(&type)) return rc;
    // These counts decide whether the parameter methods go on to the transition at all, so a kind
    // that gains a parameter needs its count changed here.
    switch (type) {
    case TRMediaPlayerPlayListEntryTransition::kDissolve:
    case TRMediaPlayerPlayListEntryTransition::kOverlap: *count = 0; return kPlayListOk;
    case TRMediaPlayerPlayListEntryTransition::kJLSplit: *count = 1; return kPlayListOk;
    default: return kPlayListBadArgument;
    }
}

// The count call is made for its error code, which reports a missing entry or transition ahead of
// the plain refusal.
uint32_t TransitionList::setVisualTransitionParameter(uint32_t, double) {
    uint32_t count = 0;
    const uint32_t rc = getVisualTransitionParameterCount(&count);
    return rc ? rc : uint32_t(kRefused);  // a dissolve has no parameter
}

uint32_t TransitionList::getVisualTransitionParameter(uint32_t index, double* value) {
    if (!IsValid()) return kPlayListNotValid;
    if (!value) return kPlayListBadArgument;
    // Reading ends the same way as writing, because there is no parameter to reach. value is not
    // written.
    return setVisualTransitionParameter(index, 0.0);
}

uint32_t TransitionList::setAudibleTransitionParameter(uint32_t index, double value) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    uint32_t count = 0;
    if (uint32_t rc = getAudibleTransitionParameterCount(&count)) return rc;
    // Only the case without parameters is settled here; the index goes on to setParameter. A
    // successful count also proves that the audible and its transition exist, and the editing lock
    // is held throughout, so neither is tested again.
    if (count == 0) return kRefused;
    auto* audible = asEdgeAudible(m_sources.sourceAudible.entry);
    uint32_t rc = kPlayListOk;
    {
        SlotLocks locks{audible};
        rc = audible->getTransition()->setParameter(index, value);
    }
    // Marked only after a successful write, once the slot has been released.
    if (rc == kPlayListOk && getParent()) markParentChanged();
    return rc;
}

uint32_t TransitionList::getAudibleTransitionParameter(uint32_t index, double* value) {
    if (!IsValid()) return kPlayListNotValid;
    if (!value) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    uint32_t count = 0;
    if (uint32_t rc = getAudibleTransitionParameterCount(&count)) return rc;
    if (count == 0) return kRefused;
    auto* audible = asEdgeAudible(m_sources.sourceAudible.entry);
    SlotLocks locks{audible};
    return audible->getTransition()->getParameter(index, value);
}

// Takes no lock and hands out a pointer to the entry's own transition. Fetch it again after a
// change of type, since that gives the entry another transition.
VisualTransition* TransitionList::getVisualTransition() {
    auto* visual = IsValid() ? asEdgeVisual(m_sources.source.entry) : nullptr;
    return visual ? visual->getTransition() : nullptr;
}

AudibleTransition* TransitionList::getAudibleTransition() {
    auto* audible = IsValid() ? asEdgeAudible(m_sources.sourceAudible.entry) : nullptr;
    return audible ? audible->getTransition() : nullptr;
}

// Lets a caller hold the edited visual across several steps. It also answers kPlayListOk when
// there is no entry, and then nothing is locked. The unlock call looks the entry up again, so a
// lock and its unlock must not have a detach between them.
uint32_t TransitionList::lockEditedVisual() {
    if (!IsValid()) return kPlayListNotValid;
    if (m_sources.source.entry) m_sources.source.entry->lock();
    return kPlayListOk;
}

uint32_t TransitionList::unlockEditedVisual() {
    if (!IsValid()) return kPlayListNotValid;
    if (m_sources.source.entry) m_sources.source.entry->unlock();
    return kPlayListOk;
}

uint32_t TransitionList::lockEditedAudible() {
    if (!IsValid()) return kPlayListNotValid;
    if (m_sources.sourceAudible.entry) m_sources.sourceAudible.entry->lock();
    return kPlayListOk;
}

uint32_t TransitionList::unlockEditedAudible() {
    if (!IsValid()) return kPlayListNotValid;
    if (m_sources.sourceAudible.entry) m_sources.sourceAudible.entry->unlock();
    return kPlayListOk;
}

// ---- the copies

uint32_t TransitionList::placeCopies() {
    // Fits the copies to the longest transition possible, so that the list covers the whole range
    // in which the length can be changed. The copied transition itself gets the current length.
    if (!IsValid()) return kPlayListNotValid;
    uint32_t maximum = 0;
    // Done before this method takes the editing lock, as the call takes its own. A failure is no
    // error here: the copies just keep their ranges.
    if (getMaximumTransitionDurationFrames(&maximum)) return kPlayListOk;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayList* parent = getParent();
    auto* edited = asEdgeVisual(m_sources.source.entry);
    auto* next = asEdgeVisual(m_sources.nextVisual.entry);
    if (!parent || !edited || !next) return kFailed;
    // Stays 0 when the edited entry has no valid transition, and the copies' own transition
    // lengths are then left alone.
    double b = 0.0;
    {
        SlotLocks locks{edited};
        if (edited->getTransition() && edited->getTransition()->isValid())
            edited->getTransition()->getDurationSeconds(&b);
    }
    uint32_t rate = 0, scale = 0, whole = 0, nextWhole = 0;
    double inE = 0.0, outE = 1.0, inN = 0.0, outN = 1.0;
    if (timeBase(&rate, &scale) || edited->getPointIn(&inE) || edited->getPointOut(&outE) ||
        edited->getSourceDurationInFrames(rate, scale, &whole) || next->getPointIn(&inN) || next->getPointOut(&outN) ||
        next->getSourceDurationInFrames(rate, scale, &nextWhole))
        return kFailed;
    uint32_t track = 0, k = 0, start = 0, length = 0, nextStart = 0, nextLength = 0;
    if (uint32_t rc = parent->findEntry(edited, &track, &k, true)) return rc;
    // The next entry is expected directly after the edited one on the same track, hence k + 1.
    if (parent->GetVisualEntryPlacement(track, k, &start, &length, true) ||
        parent->GetVisualEntryPlacement(track, k + 1, &nextStart, &nextLength, true))
        return kFailed;
    // Without an overlap (a transition of length 0) the next entry starts
    // where its placement does, and the copies are still placed.
    uint32_t e = nextStart, count = 0;
    if (uint32_t rc = parent->GetVisualTransitionRangeAt(track, k, &e, &count, true);
        rc && rc != kPlayListNoStartIndex)
        return kFailed;
    // Where the next entry begins inside the edited one, and where the
    // longest transition would end inside the next.
    const double v = whole ? clampUnit((double(e) - double(start) + double(whole) * inE) / whole) : 0.0;
    // In and out points are fractions of the source length. An edited source of 200 frames with in
    // point 0.1, placed at frame 50, with the next entry starting at 130, gives v = (130 - 50 +
    // 20) / 200 = 0.5. A next source of 100 frames with in point 0.2 and a maximum of 44 gives x =
    // (20 + 44) / 100 = 0.64. An empty source gives 0 and avoids a division by zero.
    const double x = nextWhole ? clampUnit((double(nextWhole) * inN + maximum) / nextWhole) : 0.0;
    uint32_t rc = kPlayListOk;
    for (TRMediaPlayerPlayListEntry* copy : {m_firstVisualCopy, m_firstAudioCopy})
        if (!rc && (!copy || story_detail::setEntryRange(copy, v, outE))) rc = kFailed;
    // With an empty next source x is 0, and taking the larger value keeps the out point from
    // falling before the in point.
    for (TRMediaPlayerPlayListEntry* copy : {m_secondVisualCopy, m_secondAudioCopy})
        if (!rc && (!copy || story_detail::setEntryRange(copy, inN, std::max(inN, x)))) rc = kFailed;
    if (rc) return rc;
    // The loops above have already returned on a missing copy, so the copies are used here without
    // a test. Only the first pair is given a length, because create removed the transitions from
    // the second.
    if (b > 0.0) {
        if (auto* t = asEdgeVisual(m_firstVisualCopy)->getTransition(); t && t->isValid()) t->setDurationSeconds(b);
        if (auto* t = asEdgeAudible(m_firstAudioCopy)->getTransition(); t && t->isValid()) t->setDurationSeconds(b);
    }
    return UpdateTrackLayout(0, 0, true);
}

uint32_t TransitionList::resyncCopies() {
    // Unlike placeCopies, this cuts the copies to the present length of the transition and not to
    // the longest one, and counts in the list's own frame rate.
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* edited = asEdgeVisual(m_sources.source.entry);
    auto* audible = asEdgeAudible(m_sources.sourceAudible.entry);
    auto* next = asEdgeVisual(m_sources.nextVisual.entry);
    uint32_t rc = kPlayListOk;
    {
        SlotLocks locks{edited, audible, m_firstVisualCopy, m_firstAudioCopy};
        uint32_t rate = 0, scale = 0, whole = 0, nextWhole = 0;
        double inE = 0.0, outE = 1.0, inN = 0.0;
        if (!edited || !audible || !next || !edited->getTransition() || !audible->getTransition() ||
            GetFrameRateAndScale(&rate, &scale) || !rate || !scale || edited->getPointIn(&inE) ||
            edited->getPointOut(&outE) || edited->getSourceDurationInFrames(rate, scale, &whole) ||
            next->getPointIn(&inN) || next->getSourceDurationInFrames(rate, scale, &nextWhole))
            return kFailed;
        if (!edited->getTransition()->isValid()) return kPlayListNotValid;
        double d = 0.0;
        edited->getTransition()->getDurationSeconds(&d);
        // Turns the length into a fraction of each source. At 0.04 seconds a frame, a transition
        // of 2 seconds over a source of 200 frames gives u = 2 / 8 = 0.25, so with out point 0.9
        // the first copies run from 0.65 to 0.9. Over a next source of 100 frames t is 0.5, so
        // with in point 0.2 the second copies run from 0.2 to 0.7.
        const double secondsPerFrame = double(rate) / scale;
        const double u = whole ? d / (whole * secondsPerFrame) : 0.0;
        const double t = nextWhole ? d / (nextWhole * secondsPerFrame) : 0.0;
        // The copies stay within their media: an entry takes an out point past its end, and a transition longer
        // than an entry's media would have its copy play on past it.
        for (TRMediaPlayerPlayListEntry* copy : {m_firstVisualCopy, m_firstAudioCopy})
            if (!rc && (!copy || story_detail::setEntryRange(copy, std::max(0.0, outE - u), outE))) rc = kFailed;
        for (TRMediaPlayerPlayListEntry* copy : {m_secondVisualCopy, m_secondAudioCopy})
            if (!rc && (!copy || story_detail::setEntryRange(copy, inN, std::min(1.0, inN + t)))) rc = kFailed;
    }
    if (rc) return rc;
    // Reached only when all four ranges were set, and after the slots are released.
    if (getParent()) markParentChanged();
    return UpdateTrackLayout(0, 0, true);
}

// ---- playheads

uint32_t TransitionList::syncParentPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayList* parent = getParent();
    if (!parent || !m_sources.source.entry || !m_sources.nextVisual.entry) return kPlayListNotValid;
    uint32_t h = 0, track = 0, k = 0, first = 0, count = 0;
    if (uint32_t rc = GetFrameIndexPlayheadLocation(&h)) return rc;
    if (uint32_t rc = parent->findEntry(m_sources.source.entry, &track, &k, true)) return rc;
    // A transition without a range in the parent is an error here, although placeCopies accepts
    // kPlayListNoStartIndex: with no first frame there is nowhere to move the playhead.
    if (uint32_t rc = parent->GetVisualTransitionRangeAt(track, k, &first, &count, true)) return rc;
    auto* board = extractableParent();
    if (!board) return kFailed;
    // Frame 0 of this list matches the start of the overlap in the parent. With the overlap
    // starting at parent frame 130, frame 12 here becomes 142.
    setParentPlayheadFrame(board, h + first);
    return kPlayListOk;
}

uint32_t TransitionList::setPlayheadLocationInRange(double location) {
    if (!IsValid()) return kPlayListNotValid;
    double duration = 0.0, maximum = 0.0;
    if (uint32_t rc = getTransitionDurationSeconds(&duration)) return rc;
    if (uint32_t rc = getMaximumTransitionDurationSeconds(&maximum)) return rc;
    // location is a fraction of the longest transition, and c is the part the present one fills.
    // With 2 of 4 seconds c is 0.5, so a location of 0.7 is pulled back to 0.5 with state 1, while
    // 0.3 passes unchanged with state 0. A maximum of 0 leaves only location 0.
    const double c = maximum > 0.0 ? duration / maximum : 0.0;
    int32_t state = 0;
    double at = location;
    if (location < 0.0) {
        at = 0.0;
        state = 1;
    } else if (location > c) {
        // A c within rounding distance of 1 is taken as exactly 1.0, so the playhead can reach the
        // very end.
        at = c > 1.0 || std::fabs(c - 1.0) <= 1e-9 ? 1.0 : c;
        state = 1;
    }
    // The qualified name calls the base class method directly and skips an override. The state is
    // sent out only after the playhead has moved.
    if (uint32_t rc = TRMediaPlayerPlayList::SetNormalizedPlayheadLocation(at, true)) return rc;
    notifyRangeState(state);
    return kPlayListOk;
}

// ---- creator row

namespace {

// Ownership passes to the caller as a bare pointer, which is null when create refuses the entries.
TRMediaPlayerPlayListAssetEditing* createTransitionList(const PlayListExtractionArguments& a) {
    return TransitionList::create(a.parent, a.visualBefore, a.audibleBefore, a.entry, a.attached, a.visualAfter,
                                  a.audibleAfter)
        .release();
}

}  // namespace

namespace kz::story {
// createTransitionList has internal linkage, so other files can reach it only through this
// registration.
void registerTransitionCreator() { registerAssetEditingCreator(17, createTransitionList); }
}  // namespace kz::story
