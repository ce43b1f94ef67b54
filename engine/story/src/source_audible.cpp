/*
 * Edits one audio slot of a parent play list through a small list that holds an entry of its own
 * for the slot's audible. bindAudible fills that list and links it to the source entry and to the
 * audible before it. A length or range edit then checks validity and restriction, takes the
 * editing lock, changes source and list together, redoes the layouts, marks the parent changed and
 * moves its playhead. Variable-length lists change a silence's sample count; fixed-length ones
 * move the in and out points over a source whose length stays. The creators registered at the end
 * build both sorts.
 */
#include "engine/story/source_audible.h"

#include <cmath>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/transition.h"
#include "engine/playlist/play_list_extractable.h"
#include "entry_helpers.h"
#include "point_frames.h"
#include "slot_locks.h"

namespace {

using AudibleList = TRMediaPlayerPlayListAssetEditingStoryboardSourceAudible;
using VariableAudibleList = TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleVariableLength;

// Null for a null entry as well as for one of another kind, so a single test in the callers covers
// both a missing and an unsuitable source.
TRMediaPlayerPlayListEntryAudible* asAudibleSource(TRMediaPlayerPlayListEntry* e) {
    return dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(e);
}

TRMediaPlayerPlayListEntryAudibleVariableLengthSource* asSilenceLike(TRMediaPlayerPlayListEntry* e) {
    return dynamic_cast<TRMediaPlayerPlayListEntryAudibleVariableLengthSource*>(e);
}

// A silence counts in the list's frames (the parent's), not in the video time
// base it carries, which may be another: a 100 s silence is 3000 frames of a
// 30 fps story, not the 2998 of 1001/30000. In integers, rounded up, so that
// a whole number of frames gains none.
uint32_t framesOfSamples(uint32_t samples, uint32_t rate, uint32_t scale, uint32_t sampleRate) {
    // A frame lasts rate / scale seconds, so rate is the divisor here. At 1/30 and 48000 Hz,
    // 4800000 samples give exactly 3000 frames and one sample more gives 3001. The caller must
    // rule out a zero rate or sample rate, which would divide by zero.
    const uint64_t scaled = uint64_t(samples) * scale, perFrame = uint64_t(rate) * sampleRate;
    const uint64_t frames = scaled / perFrame + (scaled % perFrame ? 1 : 0);
    return frames > UINT32_MAX ? UINT32_MAX : uint32_t(frames);
}

// Frames of the list's time base in samples, truncated.
uint32_t samplesOfFrames(uint32_t frames, uint32_t rate, uint32_t scale, uint32_t sampleRate) {
    // Three 32-bit factors can need 96 bits, hence the wide type. One frame of 1001/30000 at 48000
    // Hz is 1601.6 samples, cut to 1601; framesOfSamples rounds that up to one frame again, so a
    // length survives the round trip while a frame lasts at least one sample. scale must not be
    // zero.
    const unsigned __int128 samples = (unsigned __int128)rate * frames * sampleRate / scale;
    return samples > UINT32_MAX ? UINT32_MAX : uint32_t(samples);
}

}  // namespace

// Clears the list before it looks at the source's kind, so a refused source leaves the list empty.
// The format must be set before the entry goes in, and it takes its sample rate from the source
// rather than from the caller.
uint32_t AudibleList::bindAudible(AudibleList* list, TRMediaPlayerPlayListEntry* previousAudible,
                                  TRMediaPlayerPlayListEntry* sourceEntry, uint32_t width, uint32_t height,
                                  uint32_t rate, uint32_t scale) {
    if (!list || !list->IsValid() || !sourceEntry) return kPlayListBadArgument;
    gcore::AutoLock hold(list->editingLock());
    if (uint32_t rc = list->Clear()) return rc;
    auto* source = asAudibleSource(sourceEntry);
    if (!source || !source->isValid()) return kFailed;
    uint32_t sampleRate = 0;
    if (uint32_t rc = source->getAudioSampleRate(&sampleRate)) return rc;
    if (uint32_t rc = setFormat(list, width, height, rate, scale, sampleRate, 1.0)) return rc;
    TRMediaPlayerPlayListEntryAudible* copy = nullptr;
    if (uint32_t rc = list->InsertAudibleEntry(source, 0, 0, false, &copy)) return rc;
    if (uint32_t rc = list->takeSourcePoints(source)) return rc;
    // The trim is kept in the list's own in and out points, so the entry inside is opened to its
    // whole length; the user can then move the points outwards again over material that was
    // trimmed off.
    if (uint32_t rc = story_detail::setEntryRange(copy, 0.0, 1.0)) return rc;
    if (copy->isValid()) {
        if (uint32_t rc = copy->clearGainRamps()) return rc;
        if (uint32_t rc = copy->setFadeDurations(0.0, 0.0)) return rc;
    }
    if (uint32_t rc = list->UpdateTrackLayout(0, 0, true)) return rc;
    // Linked last: a bind that fails on the way has not recorded the new source.
    list->m_sources.source.set(sourceEntry);
    list->m_sources.previousAudible.set(previousAudible);
    return kPlayListOk;
}

// Compares addresses, not contents: an equal copy of the source does not count, and null gives
// false even when no source is linked.
bool AudibleList::isEditingEntry(const TRMediaPlayerPlayListEntry* entry) const {
    return entry && entry == m_sources.source.entry;
}

// Asked of the source, because bindAudible has opened the list's own entry to the full range and
// its points no longer tell the trim.
uint32_t AudibleList::GetPointInTimecode(uint32_t format, std::string* text) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* source = asAudibleSource(m_sources.source.entry);
    return source ? uint32_t(source->getPointInTimecode(int32_t(format), text)) : uint32_t(kFailed);
}

uint32_t AudibleList::GetPointOutTimecode(uint32_t format, std::string* text) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* source = asAudibleSource(m_sources.source.entry);
    return source ? uint32_t(source->getPointOutTimecode(int32_t(format), text)) : uint32_t(kFailed);
}

// Both source links, their identity texts and the parent go under one lock, so a method that takes
// the same lock sees either all of them or none.
uint32_t AudibleList::detach() {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    m_sources = AudibleSources();
    forgetParent();
    return kPlayListOk;
}

// Still works when the source is gone: the list's own entry is the one required, and its result is
// returned. The parent is marked changed only if that entry took the gain.
uint32_t AudibleList::setMasterGain(double gain) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    if (auto* source = asAudibleSource(m_sources.source.entry)) source->setNormalizedMasterGain(gain);
    auto* copy = asAudibleSource(localAudible());
    if (!copy) return kFailed;
    const uint32_t rc = copy->setNormalizedMasterGain(gain);
    if (rc == kPlayListOk && getParent()) markParentChanged();
    return rc;
}

// Reads the source, not the list's own entry, so unlike setMasterGain it fails once the source
// link has been dropped.
uint32_t AudibleList::getMasterGain(double* gain) {
    if (!IsValid()) return kPlayListNotValid;
    if (!gain) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    auto* source = asAudibleSource(m_sources.source.entry);
    if (!source) return kFailed;
    return source->getNormalizedMasterGain(gain);
}

// Refused while a parent is linked, so detach has to come first. The link is dropped whichever
// entry the caller names; the result says whether it was the one held.
uint32_t AudibleList::releaseSource(TRMediaPlayerPlayListEntry* audible) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    if (getParent()) return kRefused;
    const bool same = audible == m_sources.source.entry;
    m_sources.source.entry = nullptr;  // the identity text stays: only detach forgets it
    return same ? uint32_t(kPlayListOk) : uint32_t(kPlayListBadArgument);
}

// With lock false, AutoLock is given no lock to take. A list without a parent is never restricted,
// since the template lock is the parent's.
bool AudibleList::isSourceRestricted(bool lock) {
    gcore::AutoLock hold(lock ? &editingLock() : nullptr);
    TRMediaPlayerPlayList* parent = getParent();
    return parent && parent->IsTemplateLocked() && m_sources.source.entry &&
           m_sources.source.entry->isTemplateRestricted();
}

// Puts the parent's playhead on the frame that matches this list's playhead. Without a parent or a
// source it is refused; when the slot's place cannot be worked out it returns success and leaves
// the playhead alone, so the edit that called it is not reported as failed.
uint32_t AudibleList::syncParentPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    // trim, shiftRangeTo and setDurationFrames still hold this lock when they call here, so it has
    // to be one that the same thread can take again.
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayList* parent = getParent();
    auto* source = asAudibleSource(m_sources.source.entry);
    if (!parent || !source) return kRefused;
    uint32_t track = 0, index = 0, rate = 0, scale = 0, first = 0, count = 0, whole = 0;
    double in = 0.0, p = 0.0;
    if (!source->isValid() || parent->findEntry(source, &track, &index, true) ||
        parent->GetFrameRateAndScale(&rate, &scale) ||
        parent->GetAudibleEntryEffectivePlacement(track, index, &first, &count, true) || source->getPointIn(&in) ||
        source->mapThroughSpeedRamp(rate, scale, &whole) || GetNormalizedPlayheadLocation(&p))
        return kPlayListOk;
    // The playhead runs over the whole source while the slot starts at the in point, hence p - in.
    // With 101 frames, in at 0.2 and p at 0.5, h is 30; a playhead before the in point gives a
    // negative h.
    const double h = whole ? std::round((p - in) * (double(whole) - 1.0)) : 0.0;
    // Kept within the slot: with first 200 and count 60, an h of 30 gives 230, -10 gives 200 and
    // 70 gives 260, the frame just after the slot's last.
    const double frame = std::min(double(first) + count, std::max(double(first), double(first) + h));
    auto* board = extractableParent();
    if (!board) return kPlayListOk;
    setParentPlayheadFrame(board, uint32_t(frame));
    return kPlayListOk;
}

// The silence's own rate, so that a changed source rate is the list's too.
uint32_t VariableAudibleList::GetAudioSampleRate(uint32_t* rate) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!rate) return kPlayListBadArgument;
    // Without a linked silence the base list's own rate answers.
    auto* source = asSilenceLike(m_sources.source.entry);
    if (!source) return TRMediaPlayerPlayList::GetAudioSampleRate(rate);
    if (!source->isValid()) return kPlayListNotValid;
    return source->getAudioSampleRate(rate);
}

uint32_t VariableAudibleList::getSourceFrameCount(uint32_t* count) const {
    return getDurationFrames(count);
}

uint32_t VariableAudibleList::getDurationFrames(uint32_t* frames) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    // The const_cast is there for the lock alone; the list is only read.
    auto* self = const_cast<VariableAudibleList*>(this);
    gcore::AutoLock hold(self->editingLock());
    auto* source = asAudibleSource(m_sources.source.entry);
    if (!source) return kFailed;
    if (!source->isValid()) return kPlayListNotValid;
    uint32_t sampleRate = 0, rate = 0, scale = 0, samples = 0;
    if (uint32_t rc = GetAudioSampleRate(&sampleRate)) return rc;
    if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
    if (uint32_t rc = source->getSampleCount(&samples)) return rc;
    // Both are factors of the divisor in framesOfSamples.
    if (!rate || !sampleRate) return kFailed;
    *frames = framesOfSamples(samples, rate, scale, sampleRate);
    return kPlayListOk;
}

// Worked out from the rounded-up frame count, so it can exceed the samples' own time: at 1/30 and
// 48000 Hz, 4800001 samples are 3001 frames and give about 100.033 s.
uint32_t VariableAudibleList::getDurationSeconds(double* seconds) const {
    if (!seconds) return kPlayListBadArgument;
    uint32_t frames = 0, rate = 0, scale = 0;
    if (uint32_t rc = getDurationFrames(&frames)) return rc;
    if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
    *seconds = scale ? double(frames) * rate / scale : 0.0;
    return kPlayListOk;
}

// The source and the list's own entry must carry the same rate. The frame count is divided by it,
// so the list's layout is redone, and then that of the parent.
uint32_t VariableAudibleList::setSourceSampleRate(uint32_t rate) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    gcore::AutoLock hold(editingLock());
    auto* source = asSilenceLike(m_sources.source.entry);
    auto* copy = asSilenceLike(localAudible());
    if (!source || !copy) return kFailed;
    if (uint32_t rc = source->setAudioSampleRate(rate)) return rc;
    if (uint32_t rc = copy->setAudioSampleRate(rate)) return rc;
    if (uint32_t rc = UpdateTrackLayout(0, 0, true)) return rc;
    if (TRMediaPlayerPlayList* parent = getParent()) {
        if (uint32_t rc = parent->UpdateTrackLayout(0, 0, true)) return rc;
        markParentChanged();
    }
    return kPlayListOk;
}

// Sets the silence's length on the source and on the list's own entry. Under a parent, the part
// between the in and out points must outlast the transitions at both ends; clamp lengthens a
// request that is too short instead of refusing it. A list without a parent takes any length but
// zero.
uint32_t VariableAudibleList::setDurationFrames(uint32_t frames, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    gcore::AutoLock hold(editingLock());
    TRMediaPlayerPlayList* parent = getParent();
    {
        // Left on every path, and before any layout: the play lists take their
        // track locks before entry locks.
        SlotLocks locks{m_sources.previousAudible.entry, m_sources.source.entry};
        auto* source = asSilenceLike(m_sources.source.entry);
        auto* copy = asSilenceLike(localAudible());
        if (!source || !copy) return kFailed;
        // The transition of the previous audible and that of the source both take their time from
        // this slot.
        const double needed =
            story_detail::transitionSeconds(m_sources.previousAudible.entry) + story_detail::transitionSeconds(source);
        if (!frames) return kPlayListBadArgument;
        uint32_t rate = 0, scale = 0, sampleRate = 0;
        if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
        if (uint32_t rc = source->getAudioSampleRate(&sampleRate)) return rc;
        if (!scale) return kFailed;
        if (parent) {
            double in = 0.0, out = 1.0;
            GetNormalizedPointIn(&in);
            GetNormalizedPointOut(&out);
            const double width = out - in;
            // Only the part between the points is heard, so width scales the length. With 2 s
            // needed, frames of 1/30 s and points at 0.25 and 0.75, 100 frames leave 1.67 s and
            // are too few.
            if (!(double(frames) * width * rate / scale > needed)) {
                // Without room between the points no length holds the transitions.
                if (!clamp || width <= 0.0) return kPlayListBadArgument;
                // The same sum solved for frames: 2 * 30 / 1 / 0.5 gives 120, whose middle half
                // lasts exactly the 2 s needed.
                frames = uint32_t(std::ceil(needed * scale / rate / width));
                if (!frames) return kPlayListBadArgument;
            }
        }
        // The frames of this list's time base, as getDurationFrames counts them.
        const uint32_t samples = samplesOfFrames(frames, rate, scale, sampleRate);
        // Both get the same count, since durations are read from the source while the list's
        // layout is made from its own entry.
        if (uint32_t rc = source->setSampleCount(samples)) return rc;
        if (uint32_t rc = copy->setSampleCount(samples)) return rc;
    }
    if (uint32_t rc = UpdateTrackLayout(0, 0, true)) return rc;
    if (!parent) return kPlayListOk;
    if (uint32_t rc = parent->UpdateTrackLayout(0, 0, true)) return rc;
    markParentChanged();
    // Comes after the parent's layout, because it reads the slot's new placement there.
    return syncParentPlayhead();
}

uint32_t VariableAudibleList::setDurationSeconds(double seconds, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // lengths.
    if (!(seconds > 0.0)) return kPlayListBadArgument;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    uint32_t rate = 0, scale = 0;
    if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
    if (!rate) return kFailed;
    // Up to the next whole frame, but a whole count that floating point misses by a hair stays whole: 2.2 s at
    // 25 frames a second computes 55.00000000000001 and would otherwise gain a frame.
    return setDurationFrames(uint32_t(std::ceil(double(scale) * seconds / rate - 1e-9)), clamp);
}

// Null when no silence is given or bindAudible fails; the list made so far is then freed with its
// unique_ptr.
std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground>
TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground::create(
    TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* silence, uint32_t width, uint32_t height,
    uint32_t rate, uint32_t scale) {
    if (!silence) return nullptr;
    // The parent links the list once it is made.
    std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground> list(
        new TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground());
    if (bindAudible(list.get(), previousAudible, silence, width, height, rate, scale)) return nullptr;
    return list;
}

// ---- fixed length

using FixedAudibleList = TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleFixedLength;

// Cuts towards zero, except that a value within 1e-9 of the next whole number away from zero
// counts as that number. So 6.4 gives 6 and -2.7 gives -2, but 29.9999999999 gives 30: a trim
// meant as 30 frames does not lose one to rounding.
int32_t FixedAudibleList::snapTrimFrames(double frames) {
    const double whole = std::trunc(frames);
    const double next = frames < 0 ? whole - 1.0 : whole + 1.0;
    return int32_t(std::fabs(next - frames) <= 1e-9 ? next : whole);
}

// Counts the whole source after its speed ramp, in frames of this list's time base; the in and out
// points play no part.
uint32_t FixedAudibleList::getSourceFrameCount(uint32_t* count) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    auto* self = const_cast<FixedAudibleList*>(this);
    gcore::AutoLock hold(self->editingLock());
    auto* source = asAudibleSource(m_sources.source.entry);
    if (!source) return kFailed;
    if (!source->isValid()) return kPlayListNotValid;
    uint32_t rate = 0, scale = 0;
    if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
    return source->mapThroughSpeedRamp(rate, scale, count);
}

// Frame 25 of 101 becomes 25 / 100 = 0.25. A frame past the end is not caught here: 150 gives 1.5.
uint32_t FixedAudibleList::frameToPosition(uint32_t frame, double* position) const {
    return story_detail::listFramePoint(*const_cast<FixedAudibleList*>(this), frame, position);
}

// The inverse of frameToPosition: 0.25 of 101 frames is frame 25 again.
uint32_t FixedAudibleList::pointFrame(bool out, uint32_t* frame) const {
    return story_detail::listPointFrame(*const_cast<FixedAudibleList*>(this), out, frame);
}

uint32_t FixedAudibleList::getInFrame(uint32_t* frame) const { return pointFrame(false, frame); }
uint32_t FixedAudibleList::getOutFrame(uint32_t* frame) const { return pointFrame(true, frame); }

// trim makes both checks again; made here first, they give a restricted source its own answer
// before the frame count can fail.
uint32_t FixedAudibleList::setInFrame(uint32_t frame) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    double x = 0.0;
    if (uint32_t rc = frameToPosition(frame, &x)) return rc;
    return setInPoint(x);
}

uint32_t FixedAudibleList::setOutFrame(uint32_t frame) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    double x = 0.0;
    if (uint32_t rc = frameToPosition(frame, &x)) return rc;
    return setOutPoint(x);
}

// With the range at 0.2 to 0.5, a frame that maps to 1.5 is refused, or with clamp moves the range
// to 0.7 to 1.
uint32_t FixedAudibleList::shiftRangeToFrame(uint32_t frame, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    double x = 0.0;
    if (uint32_t rc = frameToPosition(frame, &x)) return rc;
    return shiftRangeTo(x, clamp);
}

// The playhead is already a position from 0 to 1 over the list, so it goes to setInPoint without
// passing through frames.
uint32_t FixedAudibleList::setInPointAtPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    double p = 0.0;
    if (uint32_t rc = GetNormalizedPlayheadLocation(&p)) return rc;
    return setInPoint(p);
}

uint32_t FixedAudibleList::setOutPointAtPlayhead() {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    double p = 0.0;
    if (uint32_t rc = GetNormalizedPlayheadLocation(&p)) return rc;
    return setOutPoint(p);
}

uint32_t FixedAudibleList::setInPoint(double position) { return trim(false, position); }
uint32_t FixedAudibleList::setOutPoint(double position) { return trim(true, position); }

// Moves one point to x. Under a parent the change goes through the parent's own trim, in whole
// frames, so that its track follows; without one the source's point is set directly. The list's
// own point is moved last, after the source's side has succeeded.
uint32_t FixedAudibleList::trim(bool out, double x) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    gcore::AutoLock hold(editingLock());
    auto* source = asAudibleSource(m_sources.source.entry);
    if (!source) return kFailed;
    TRMediaPlayerPlayList* parent = getParent();
    if (parent) {
        if (!source->isValid()) return kPlayListNotValid;
        double point = 0.0;
        uint32_t rate = 0, scale = 0, whole = 0, track = 0, index = 0;
        if (uint32_t rc = out ? source->getPointOut(&point) : source->getPointIn(&point)) return rc;
        if (uint32_t rc = parent->GetFrameRateAndScale(&rate, &scale)) return rc;
        if (uint32_t rc = source->mapThroughSpeedRamp(rate, scale, &whole)) return rc;
        // The distance from the source's present point in frames of the parent's time base: from
        // 0.1 to 0.25 over 200 frames is 30. Negative moves the point earlier.
        const int32_t k = snapTrimFrames((x - point) * whole);
        if (uint32_t rc = parent->findEntry(source, &track, &index, true)) return rc;
        // One side gets k and the other 0, so the opposite point stays where it is.
        if (uint32_t rc = parent->TrimAudibleEntryAt(track, index, out ? 0 : k, out ? k : 0, true)) return rc;
        if (uint32_t rc = parent->UpdateTrackLayout(2, track, true)) return rc;
    } else if (uint32_t rc = out ? source->setPointOut(x) : source->setPointIn(x)) {
        return rc;
    }
    // The list takes x as given, not rounded to the whole frames that the parent was handed.
    const uint32_t rc = out ? SetNormalizedPointOut(x) : SetNormalizedPointIn(x);
    if (rc || !parent) return rc;
    markParentChanged();
    return syncParentPlayhead();
}

uint32_t FixedAudibleList::shiftRangeTo(double x, bool clamp) {
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = restrictedSourceCheck()) return rc;
    gcore::AutoLock hold(editingLock());
    auto* source = asAudibleSource(m_sources.source.entry);
    if (!source) return kFailed;
    double in = 0.0, out = 1.0, d = 0.0;
    GetNormalizedPointIn(&in);
    GetNormalizedPointOut(&out);
    if (uint32_t rc = story_detail::shiftDelta(x, in, out, clamp, &d)) return rc;
    // Through the widest range first so that neither point passes the other.
    uint32_t rc = kPlayListOk;
    // The list's points and the source's get the same values. The || chain stops at the first
    // failure and keeps its code in rc.
    if ((rc = SetNormalizedPointIn(0.0)) || (rc = SetNormalizedPointOut(1.0)) || (rc = SetNormalizedPointIn(in + d)) ||
        (rc = SetNormalizedPointOut(out + d)) || (rc = story_detail::setEntryRange(source, in + d, out + d)))
        return rc;
    if ((rc = UpdateTrackLayout(0, 0, true))) return rc;
    TRMediaPlayerPlayList* parent = getParent();
    if (!parent) return kPlayListOk;
    // The source's points were set directly and not through the parent's trim, so the parent has
    // to lay out its tracks anew before the playhead is placed.
    if ((rc = parent->UpdateTrackLayout(0, 0, true))) return rc;
    markParentChanged();
    return syncParentPlayhead();
}

using MusicList = TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleAudioAgainstBackground;

// Null without music or when the bind fails, as for the silence list.
std::unique_ptr<MusicList> MusicList::create(TRMediaPlayerPlayListEntry* previousAudible,
                                             TRMediaPlayerPlayListEntry* music, uint32_t width, uint32_t height,
                                             uint32_t rate, uint32_t scale) {
    if (!music) return nullptr;
    // The parent links the list once it is made.
    std::unique_ptr<MusicList> list(new MusicList());
    if (bindAudible(list.get(), previousAudible, music, width, height, rate, scale)) return nullptr;
    return list;
}

namespace {

// The stand-alone music file of a list, or the answer when there is none.
template <typename Fn>
uint32_t withMusicFile(const MusicList* list, TRMediaPlayerPlayListEntry* entry, bool haveOutput, Fn fn) {
    // The order decides the answer when several things are wrong: the list first, then the output
    // pointer, then the entry's kind and validity. fn runs only after all four tests, so it may
    // write through the output. No lock is taken here; the getters that need one take it before
    // they read the entry.
    if (!list->IsValid()) return kPlayListNotValid;
    if (!haveOutput) return kPlayListBadArgument;
    auto* music = dynamic_cast<TRMediaPlayerPlayListEntryAudibleStandaloneAudio*>(entry);
    if (!music) return MusicList::kFailed;
    if (!music->isValid()) return kPlayListNotValid;
    return fn(music);
}

}  // namespace

// The music plays at its file's rate, whatever the list was made with.
uint32_t MusicList::GetAudioSampleRate(uint32_t* rate) const {
    return withMusicFile(this, m_sources.source.entry, rate != nullptr,
                         [&](TRMediaPlayerPlayListEntryAudibleStandaloneAudio* m) -> uint32_t {
                             return m->getAudioSampleRate(rate);
                         });
}

uint32_t MusicList::getSourceFileName(std::string* name) {
    gcore::AutoLock hold(editingLock());
    return withMusicFile(this, m_sources.source.entry, name != nullptr,
                         [&](TRMediaPlayerPlayListEntryAudibleStandaloneAudio* m) { return m->getFileName(name); });
}

uint32_t MusicList::getSourceDataFormat(int32_t* format) {
    gcore::AutoLock hold(editingLock());
    return withMusicFile(this, m_sources.source.entry, format != nullptr,
                         [&](TRMediaPlayerPlayListEntryAudibleStandaloneAudio* m) -> uint32_t {
                             // Read into a local first, so the caller's value is untouched when
                             // the call fails.
                             uint32_t v = 0;
                             if (uint32_t rc = m->getDataFormat(&v)) return rc;
                             *format = int32_t(v);
                             return kPlayListOk;
                         });
}

uint32_t MusicList::getSourceTrackIndex(int32_t* index) {
    gcore::AutoLock hold(editingLock());
    return withMusicFile(this, m_sources.source.entry, index != nullptr,
                         [&](TRMediaPlayerPlayListEntryAudibleStandaloneAudio* m) -> uint32_t {
                             // Unsigned local for the getter, converted to the caller's signed
                             // type once the read has succeeded.
                             uint32_t v = 0;
                             if (uint32_t rc = m->getTrackIndex(&v)) return rc;
                             *index = int32_t(v);
                             return kPlayListOk;
                         });
}

namespace {

// release hands the list to the caller as a raw pointer, which the caller then owns; it is null
// when create failed.
TRMediaPlayerPlayListAssetEditing* createAudioAgainstBackground(const PlayListExtractionArguments& a) {
    return MusicList::create(a.audibleBefore, a.entry, a.width, a.height, a.rate, a.scale).release();
}

TRMediaPlayerPlayListAssetEditing* createSilenceAgainstBackground(const PlayListExtractionArguments& a) {
    return TRMediaPlayerPlayListAssetEditingStoryboardSourceAudibleSilenceAgainstBackground::create(
               a.audibleBefore, a.entry, a.width, a.height, a.rate, a.scale)
        .release();
}

}  // namespace

namespace kz::story {
// Must run before a list is asked for under 15 or 16: the two creators above have internal linkage
// and are reached through this registration.
void registerAudibleCreators() {
    registerAssetEditingCreator(15, createAudioAgainstBackground);
    registerAssetEditingCreator(16, createSilenceAgainstBackground);
}
}  // namespace kz::story
