// Roll edit: the cut between two neighbouring visual entries moves; one
// grows as much as the other shrinks, and each clip's attached sound follows.
#include <algorithm>
#include <cmath>
#include <set>

#include "edit_support.h"
#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

namespace {

// One visual entry of the roll with what the room rules need.
struct RollSide {
    TRMediaPlayerPlayListEntry* entry = nullptr;
    uint32_t whole = 0;  // N
    uint32_t play = 0;   // L
    bool variable = false;
    int64_t transition = 0;  // T: frames of its own transition, rounded up
    double in = 0, out = 1;
};

int64_t rollTransitionFrames(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale) {
    auto* v = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(entry);
    // No rate (a list without a format): no division by zero into the rounding.
    if (!v || rate == 0) return 0;
    double seconds = 0;
    v->lock();
    if (auto* t = v->getTransition())
        if (t->isValid()) t->getDurationSeconds(&seconds);
    v->unlock();
    const double frames = seconds * scale / rate;
    return frames > 0 ? int64_t(std::ceil(frames - 1e-9)) : 0;
}

uint32_t readRollSide(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale, RollSide* side) {
    if (!dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(entry)) return kPlayListNotAvailable;
    side->entry = entry;
    if (uint32_t s = playlist_detail::wholeLength(PlayListTrackKind::Visual, entry, rate, scale, &side->whole))
        return s;
    if (uint32_t s = playlist_detail::playLength(PlayListTrackKind::Visual, entry, rate, scale, &side->play)) return s;
    side->variable = playlist_detail::isVariableVisual(entry);
    side->transition = rollTransitionFrames(entry, rate, scale);
    entry->getPointIn(&side->in);
    entry->getPointOut(&side->out);
    return 0;
}

}  // namespace

uint32_t TRMediaPlayerPlayList::RollVisualEntryAt(uint32_t track, uint32_t index, int32_t startDelta,
                                                  int32_t endDelta, int32_t* appliedStart, int32_t* appliedEnd,
                                                  uint32_t* cutFrame, bool relayout) {
    if (!m_valid) return kPlayListNotValid;
    if (startDelta != 0 && endDelta != 0) return kPlayListBadArgument;
    if (startDelta == 0 && endDelta == 0) return kPlayListOk;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    uint32_t failure = kPlayListOk;
    bool clamped = false;
    int64_t moved = 0;
    std::set<uint32_t> soundTracks;
    {
        gcore::AutoLock hold(m_visual.lock);
        if (!m_visual.pending.empty()) return kPlayListLayoutPending;
        auto t = m_visual.tracks.find(track);
        auto l = m_visual.layouts.find(track);
        if (t == m_visual.tracks.end() || l == m_visual.layouts.end()) return kPlayListBadArgument;
        const PlayListTrackEntries& entries = t->second;
        if (index >= l->second.placements.size()) return kPlayListBadArgument;
        if (entries.empty()) return kPlayListNoStartIndex;
        const size_t count = l->second.placements.size();
        if ((startDelta != 0 && index == 0) || (endDelta != 0 && index + 1 >= count)) return kPlayListBadArgument;
        auto placed = [&](size_t i) { return l->second.placements[i].entry; };
        RollSide self, other;
        if (uint32_t s = readRollSide(placed(index), rate, scale, &self)) return s;
        const bool atStart = startDelta != 0;
        if (uint32_t s = readRollSide(placed(atStart ? index - 1 : index + 1), rate, scale, &other)) return s;
        // The entry before the cut and the one after it.
        RollSide& before = atStart ? other : self;
        RollSide& after = atStart ? self : other;
        const int32_t d = atStart ? startDelta : endDelta;
        int64_t m = d < 0 ? -int64_t(d) : int64_t(d);
        // Transition of the entry before `before` overlaps its start.
        const size_t beforeIndex = atStart ? index - 1 : index;
        const int64_t lead = beforeIndex >= 1 ? rollTransitionFrames(placed(beforeIndex - 1), rate, scale) : 0;
        if (d < 0) {
            // The cut moves earlier: `before` shrinks at its end, `after` grows at its start.
            if (!(int64_t(before.play) - (before.transition + lead) - m > 1)) {
                m = int64_t(before.play) - lead - before.transition - 1;
                clamped = true;
                if (m <= 0) return kPlayListEditPartlyDone;
            }
            // The small margins here and below absorb the rounding of points
            // set at k / N, so that a point on a whole frame counts as that frame.
            if (!after.variable && after.whole && double(m) / after.whole > after.in + 1e-12) {
                m = int64_t(std::trunc(after.whole * after.in + 1e-6));
                clamped = true;
            }
        } else {
            // The cut moves later: `after` shrinks at its start, `before` grows at its end.
            if (!(int64_t(after.play) - (after.transition + before.transition) - m > 1)) {
                m = int64_t(after.play) - before.transition - after.transition - 1;
                clamped = true;
                if (m <= 0) return kPlayListEditPartlyDone;
            }
            if (!before.variable && before.whole && before.out + double(m) / before.whole >= 1.0) {
                m = int64_t(std::trunc((1.0 - before.out) * before.whole + 1e-6));
                clamped = true;
            }
        }
        if (m <= 0) return kPlayListEditPartlyDone;

        bool changed = false;
        // Moves one end of a side by frames (positive grows), its sound following.
        auto change = [&](RollSide& x, bool startEnd, int64_t frames) -> uint32_t {
            changed = true;
            TRMediaPlayerPlayListEntry* partner = nullptr;
            GetAttachedEntry(x.entry, &partner);
            auto* sound = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(partner);
            if (x.variable) {
                auto* v = static_cast<TRMediaPlayerPlayListEntryVisualVariableLengthSource*>(x.entry);
                const uint32_t length = uint32_t(int64_t(x.whole) + frames);
                if (uint32_t s = v->setFrameRate(rate, scale)) return s;
                if (uint32_t s = v->setNumFrames(length)) return s;
                if (auto* silence = dynamic_cast<TRMediaPlayerPlayListEntryAudibleVariableLengthSource*>(sound)) {
                    uint32_t at = 0, ap = 0;
                    if (findEntry(silence, &at, &ap, true) == kPlayListOk) soundTracks.insert(at);
                    if (uint32_t s = silence->setVideoFrameRate(rate, scale)) return s;
                    if (uint32_t s = silence->setDurationFrames(length)) return s;
                }
                return 0;
            }
            const double step = x.whole ? double(frames) / x.whole : 0.0;
            const double value = startEnd ? x.in - step : x.out + step;
            if (uint32_t s = startEnd ? x.entry->setPointIn(value) : x.entry->setPointOut(value)) return s;
            if (sound) {
                uint32_t at = 0, ap = 0;
                if (findEntry(sound, &at, &ap, true) == kPlayListOk) soundTracks.insert(at);
                if (uint32_t s = startEnd ? sound->setPointIn(value) : sound->setPointOut(value)) return s;
            }
            return 0;
        };
        if (d < 0) {
            failure = change(after, true, m);
            if (!failure) failure = change(before, false, -m);
        } else {
            failure = change(after, true, -m);
            if (!failure) failure = change(before, false, m);
        }
        moved = d < 0 ? -m : m;
        // A part-way failure still changed the track and the sounds. The sounds'
        // tracks are laid out again too: a layout left as it was would play each
        // moved sound at its old place, out of step with its picture.
        if (changed) {
            m_visual.pending.insert(track);
            gcore::AutoLock sounds(m_audible.lock);
            for (uint32_t st : soundTracks) m_audible.pending.insert(st);
        }
    }
    if (failure == kPlayListOk) {
        if (appliedStart) *appliedStart = startDelta != 0 ? int32_t(moved) : 0;
        if (appliedEnd) *appliedEnd = startDelta != 0 ? 0 : int32_t(moved);
    }
    if (relayout) {
        if (uint32_t s = UpdateTrackLayout(1, track, true)) return s;
        for (uint32_t st : soundTracks)
            if (uint32_t s = UpdateTrackLayout(2, st, true)) return s;
    }
    if (cutFrame) {
        uint32_t start = 0, length = 0;
        const uint32_t at = startDelta != 0 ? index : index + 1;
        *cutFrame = GetVisualEntryEffectivePlacement(track, at, &start, &length, true) == kPlayListOk ? start : 0;
    }
    if (failure) return failure;
    return clamped ? kPlayListEditPartlyDone : kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::RollVisualEntry(TRMediaPlayerPlayListEntry* entry, int32_t startDelta,
                                                int32_t endDelta, int32_t* appliedStart, int32_t* appliedEnd,
                                                uint32_t* cutFrame, bool relayout) {
    uint32_t track = 0, index = 0;
    if (uint32_t s = findEntry(entry, &track, &index, true)) return s;
    return TRMediaPlayerPlayList::RollVisualEntryAt(track, index, startDelta, endDelta, appliedStart, appliedEnd,
                                                    cutFrame, relayout);
}
