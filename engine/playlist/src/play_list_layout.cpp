// Track layout on demand and the queries that read the layouts directly.
#include <algorithm>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

using Kind = PlayListTrackKind;

namespace {

// A track number with this bit set asks for the whole play list to be laid out, whatever kind
// comes with it; the callers' -1, which is 0xFFFFFFFF, has the bit too.
constexpr uint32_t kAllTracksBit = 0x80000000u;

}  // namespace

// Rebuilds the layouts of both sides from nothing and takes the largest track total as the length
// of the play list. One track that can't be laid out empties both sides again, so a half-built set
// of layouts is not left behind. No lock is taken here: UpdateTrackLayout takes both, or relies on
// its caller to hold them.
uint32_t TRMediaPlayerPlayList::layOutAll(uint32_t track) {
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    m_frameLength = 0;
    m_visual.layouts.clear();
    m_audible.layouts.clear();
    for (PlayListTrackSet* set : {&m_visual, &m_audible}) {
        for (const auto& t : set->tracks) {
            PlayListTrackLayout layout;
            if (uint32_t s = layOutTrack(set->kind, t.second, rate, scale, &layout)) {
                m_visual.layouts.clear();
                m_audible.layouts.clear();
                return s;
            }
            // Visual totals of 240 and 300 with an audible total of 280 give a length of 300.
            if (layout.total > m_frameLength) m_frameLength = layout.total;
            set->layouts[t.first] = std::move(layout);
        }
        // Any number with the top bit lays out everything, but only -1
        // takes every mark away.
        if (track == uint32_t(-1))
            set->pending.clear();
        else
            set->pending.erase(track);
    }
    return kPlayListOk;
}

// Lays out a single track and leaves the other layouts as they stand. This works only while the
// other tracks on its side have layouts: with tracks 0 and 1 and no layouts at all, laying out 0
// fails because 1 is missing, and both sides end up empty, so that case needs layOutAll. A failure
// leaves the track's pending mark in place.
uint32_t TRMediaPlayerPlayList::layOutOne(Kind kind, uint32_t track) {
    PlayListTrackSet& set = side(kind);
    auto fail = [this](uint32_t s) {
        m_visual.layouts.clear();
        m_audible.layouts.clear();
        return s;
    };
    auto it = set.tracks.find(track);
    if (it == set.tracks.end()) return fail(kPlayListBadArgument);
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    PlayListTrackLayout layout;
    if (uint32_t s = layOutTrack(kind, it->second, rate, scale, &layout)) return fail(s);
    // Counted before the layout is moved into the map, since a moved-from vector need not keep its
    // size.
    const size_t placed = layout.placements.size();
    set.layouts[track] = std::move(layout);
    for (const auto& t : set.tracks)
        if (!set.layouts.count(t.first)) return fail(kPlayListNotAvailable);
    // There must be one placement per entry, so that a position means the same in the track and in
    // its layout.
    if (placed != it->second.size()) return fail(kPlayListNotAvailable);
    // The length is worked out again over both sides and not merely raised, because this track may
    // have been the longest one and shrunk: totals of 300 and 200 give 200 once the first falls to
    // 150.
    uint32_t length = 0;
    for (const PlayListTrackSet* s : {&m_visual, &m_audible})
        for (const auto& l : s->layouts) length = std::max(length, l.second.total);
    m_frameLength = length;
    set.pending.erase(track);
    return kPlayListOk;
}

// Kind 0 lays out both sides, 1 a single visual track and 2 a single audible one. Another kind
// does nothing and answers OK, unless the track number has the top bit. With takeLocks false the
// caller must already hold both track locks.
uint32_t TRMediaPlayerPlayList::UpdateTrackLayout(uint32_t kind, uint32_t track, bool takeLocks) {
    if (!m_valid) return kPlayListNotValid;
    // Both locks are needed even for one side, because layOutOne reads the totals of the other
    // side and empties both on failure. Visual goes before audible, as in serialize; a thread that
    // took them the other way round could deadlock with this one.
    gcore::AutoLock v(takeLocks ? &m_visual.lock : nullptr);
    gcore::AutoLock a(takeLocks ? &m_audible.lock : nullptr);
    if (kind == 0 || (track & kAllTracksBit)) return layOutAll(track);
    if (kind == 1) return layOutOne(Kind::Visual, track);
    if (kind == 2) return layOutOne(Kind::Audible, track);
    return kPlayListOk;
}

// Finds the entry's track, hands the transition to the entry, marks the track and lays it out
// again. An empty key skips the comparison with the entry's GUID. The answer tells how the
// transition was received, not how the layout went: a layout that fails shows later, through the
// mark that stays on the track.
uint32_t TRMediaPlayerPlayList::setEntryTransition(Kind kind, TRMediaPlayerPlayListEntry* entry,
                                                   const void* transition, const std::string& key) {
    if (!m_valid) return kPlayListNotValid;
    if (!entry) return kPlayListBadArgument;
    PlayListTrackSet& set = side(kind);
    uint32_t track = 0, index = 0, result = kPlayListOk;
    {
        // This lock has to be released before UpdateTrackLayout runs. Held for an audible entry,
        // it would put audible before visual, and the same thread would ask for it a second time.
        gcore::AutoLock hold(set.lock);
        if (!set.locate(entry, &track, &index)) return kPlayListNotAvailable;
        if (!key.empty() && key != entry->getGuid().toString()) {
            result = kPlayListBadArgument;
        } else if (!entry->isValid()) {
            result = kPlayListNotValid;
        } else if (kind == Kind::Visual) {
            // The casts rely on the side where locate found the entry: kind chose that side, and
            // its entries must be of the matching type.
            result = static_cast<TRMediaPlayerPlayListEntryVisual*>(entry)->setTransition(
                static_cast<const TRMediaPlayerPlayListEntryTransitionVisual*>(transition));
        } else {
            static_cast<TRMediaPlayerPlayListEntryAudible*>(entry)->setTransition(
                static_cast<const TRMediaPlayerPlayListEntryTransitionAudible*>(transition));
        }
        // The layout no longer matches the transition: marked, the track
        // answers 22 rather than stale overlaps to a reader that comes before
        // the layout below, or after it failed.
        set.pending.insert(track);
    }
    UpdateTrackLayout(kind == Kind::Visual ? 1 : 2, track, true);
    return result;
}

uint32_t TRMediaPlayerPlayList::SetVisualEntryTransition(TRMediaPlayerPlayListEntry* entry,
                                                         const TRMediaPlayerPlayListEntryTransitionVisual* transition,
                                                         std::string key) {
    return setEntryTransition(Kind::Visual, entry, transition, key);
}

uint32_t TRMediaPlayerPlayList::SetAudibleEntryTransition(TRMediaPlayerPlayListEntry* entry,
                                                          const TRMediaPlayerPlayListEntryTransitionAudible* transition,
                                                          std::string key) {
    return setEntryTransition(Kind::Audible, entry, transition, key);
}

// Reads the total stored by the last layout. Pending marks are not looked at, so between a change
// and the next layout this can still be the earlier length. A track without a layout is a bad
// argument.
uint32_t TRMediaPlayerPlayList::trackNumFrames(Kind kind, uint32_t track, uint32_t* frames, bool takeLock) const {
    if (!m_valid) return kPlayListNotValid;
    if (!frames) return kPlayListBadArgument;
    gcore::AutoLock hold(takeLock ? &side(kind).lock : nullptr);
    auto it = side(kind).layouts.find(track);
    if (it == side(kind).layouts.end()) return kPlayListBadArgument;
    *frames = it->second.total;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetVisualTrackNumFrames(uint32_t track, uint32_t* frames, bool takeLock) const {
    return trackNumFrames(Kind::Visual, track, frames, takeLock);
}
uint32_t TRMediaPlayerPlayList::GetAudibleTrackNumFrames(uint32_t track, uint32_t* frames, bool takeLock) const {
    return trackNumFrames(Kind::Audible, track, frames, takeLock);
}

// Lists the effective durations in placement order. One pending track blocks the answer for the
// other tracks on its side as well. With tracks 0 and 2, asking for 1 gives OK and an empty list,
// while 3 lies past the last track and is a bad argument.
uint32_t TRMediaPlayerPlayList::effectiveDurations(Kind kind, uint32_t track,
                                                   std::vector<uint32_t>* durations) const {
    if (!m_valid) return kPlayListNotValid;
    if (!durations) return kPlayListBadArgument;
    // Emptied ahead of the checks below, so that a refusal there doesn't leave an earlier answer
    // in the vector.
    durations->clear();
    const PlayListTrackSet& set = side(kind);
    gcore::AutoLock hold(set.lock);
    if (!set.pending.empty()) return kPlayListLayoutPending;
    if (set.tracks.empty()) return kPlayListNotAvailable;
    if (track > set.tracks.rbegin()->first) return kPlayListBadArgument;
    auto it = set.layouts.find(track);
    if (it != set.layouts.end())
        for (const auto& p : it->second.placements) durations->push_back(p.FIDurationEffective);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetVisualEntryEffectiveDurations(uint32_t track,
                                                                 std::vector<uint32_t>* durations) const {
    return effectiveDurations(Kind::Visual, track, durations);
}
uint32_t TRMediaPlayerPlayList::GetAudibleEntryEffectiveDurations(uint32_t track,
                                                                  std::vector<uint32_t>* durations) const {
    return effectiveDurations(Kind::Audible, track, durations);
}

// Finds the longest entry of a track by its whole length, which is asked of the entries and not
// read from the layout. Lengths of 120, 300 and 90 frames give 300. A null frames answers OK
// without a look at the track, and a gap in the track numbers gives OK with 0.
uint32_t TRMediaPlayerPlayList::maxTotalNumFrames(Kind kind, uint32_t track, uint32_t* frames) const {
    if (!m_valid) return kPlayListNotValid;
    if (!frames) return kPlayListOk;
    *frames = 0;
    const PlayListTrackSet& set = side(kind);
    gcore::AutoLock hold(set.lock);
    if (!set.pending.empty()) return kPlayListLayoutPending;
    if (set.tracks.empty()) return kPlayListNotAvailable;
    if (track > set.tracks.rbegin()->first) return kPlayListBadArgument;
    auto it = set.tracks.find(track);
    if (it == set.tracks.end()) return kPlayListOk;
    uint32_t rate, scale, largest = 0;
    currentRateAndScale(&rate, &scale);
    for (const auto& e : it->second) {
        // Placeholders don't take part, so a track that holds nothing else gives 0.
        if (playlist_detail::isPlaceholder(e.get())) continue;
        if (kind == Kind::Audible && !e->isValid()) return kPlayListNotValid;
        uint32_t total = 0;
        // The result is stored after the loop, so an error here leaves *frames at 0 and not at a
        // partial maximum.
        if (uint32_t s = playlist_detail::wholeLength(kind, e.get(), rate, scale, &total)) return s;
        largest = std::max(largest, total);
    }
    *frames = largest;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetMaxVisualTotalNumFrames(uint32_t track, uint32_t* frames) const {
    return maxTotalNumFrames(Kind::Visual, track, frames);
}
uint32_t TRMediaPlayerPlayList::GetMaxAudibleTotalNumFrames(uint32_t track, uint32_t* frames) const {
    return maxTotalNumFrames(Kind::Audible, track, frames);
}

// Looks the position up among the placements, not in the track's entry list. A pending mark on
// this side answers kPlayListNotAvailable here, where the duration queries answer
// kPlayListLayoutPending. A null placeholder is accepted and answers OK.
uint32_t TRMediaPlayerPlayList::isPlaceholderAt(Kind kind, uint32_t track, uint32_t position,
                                                bool* placeholder) const {
    if (!m_valid) return kPlayListNotValid;
    if (!placeholder) return kPlayListOk;
    const PlayListTrackSet& set = side(kind);
    gcore::AutoLock hold(set.lock);
    if (!set.pending.empty()) return kPlayListNotAvailable;
    auto it = set.layouts.find(track);
    if (it == set.layouts.end() || position >= it->second.placements.size()) return kPlayListBadArgument;
    *placeholder = playlist_detail::isPlaceholder(it->second.placements[position].entry);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::IsVisualEntryPlaceholderAt(uint32_t track, uint32_t position,
                                                           bool* placeholder) const {
    return isPlaceholderAt(Kind::Visual, track, position, placeholder);
}
uint32_t TRMediaPlayerPlayList::IsAudibleEntryPlaceholderAt(uint32_t track, uint32_t position,
                                                            bool* placeholder) const {
    return isPlaceholderAt(Kind::Audible, track, position, placeholder);
}

// Works out where an entry overlaps the one after it. If the first covers frames 0 to 99 and the
// next starts at 90, first is 90 and count is 10; a next start of 100 means no overlap and answers
// kPlayListNoStartIndex. Either output may be null.
uint32_t TRMediaPlayerPlayList::transitionRangeAt(Kind kind, uint32_t track, uint32_t position, uint32_t* first,
                                                  uint32_t* count, bool takeLock) const {
    if (!m_valid) return kPlayListNotValid;
    const PlayListTrackSet& set = side(kind);
    gcore::AutoLock hold(takeLock ? &set.lock : nullptr);
    if (HasPendingTrackLayout()) return kPlayListLayoutPending;
    auto it = set.layouts.find(track);
    // The last position has no successor and is refused. Widening before the addition keeps
    // position 0xFFFFFFFF from wrapping to 0 where size_t has 64 bits.
    if (it == set.layouts.end() || size_t(position) + 1 >= it->second.placements.size())
        return kPlayListBadArgument;
    const PlayListEntryPlacement& p = it->second.placements[position];
    const uint32_t next = it->second.placements[position + 1].FIStartActual;
    const uint32_t end = p.FIStartActual + p.FIDurationActual;
    if (next >= end) return kPlayListNoStartIndex;
    if (first) *first = next;
    if (count) *count = end - next;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetVisualTransitionRangeAt(uint32_t track, uint32_t position, uint32_t* first,
                                                           uint32_t* count, bool takeLock) const {
    return transitionRangeAt(Kind::Visual, track, position, first, count, takeLock);
}
uint32_t TRMediaPlayerPlayList::GetAudibleTransitionRangeAt(uint32_t track, uint32_t position, uint32_t* first,
                                                            uint32_t* count, bool takeLock) const {
    return transitionRangeAt(Kind::Audible, track, position, first, count, takeLock);
}

// Turns a frame into an entry through the stored layout and answers null on failure, without the
// reason. No lock is taken here, so the caller must keep the tracks from changing during the call
// and while it uses the pointer.
TRMediaPlayerPlayListEntry* TRMediaPlayerPlayList::entryAtFrame(Kind kind, uint32_t track, uint32_t frame) const {
    if (!m_valid) return nullptr;
    const PlayListTrackSet& set = side(kind);
    // While a layout is pending its placements may name entries already
    // deleted; the index search answers 22 then, and so none here.
    if (!m_visual.pending.empty() || !m_audible.pending.empty()) return nullptr;
    auto it = set.layouts.find(track);
    if (it == set.layouts.end()) return nullptr;
    uint32_t index = 0;
    if (it->second.findIndexAtFrame(frame, &index) != kPlayListOk) return nullptr;
    return it->second.placements[index].entry;
}

TRMediaPlayerPlayListEntry* TRMediaPlayerPlayList::GetVisualEntryAtFrame(uint32_t track, uint32_t frame) const {
    return entryAtFrame(Kind::Visual, track, frame);
}
TRMediaPlayerPlayListEntry* TRMediaPlayerPlayList::GetAudibleEntryAtFrame(uint32_t track, uint32_t frame) const {
    return entryAtFrame(Kind::Audible, track, frame);
}

// Answers an index into layout.placements, or the size of that vector for none, so a caller has to
// compare with the size before it indexes. Like entryAtFrame, it takes no lock.
size_t TRMediaPlayerPlayList::placementAtFrame(Kind kind, const PlayListTrackLayout& layout, uint32_t frame) const {
    const size_t none = layout.placements.size();
    if (!m_valid) return none;
    // While any layout is pending, placements may still name entries already
    // deleted: none, as the index lookup answers 22 then.
    if (!m_visual.pending.empty() || !m_audible.pending.empty()) return none;
    bool ours = false;
    // The layout is recognised by its address: a copy, or a layout of the other side, gives none
    // even if its contents are equal.
    for (const auto& l : side(kind).layouts)
        if (&l.second == &layout) ours = true;
    uint32_t index = 0;
    if (!ours || layout.findIndexAtFrame(frame, &index) != kPlayListOk) return none;
    return index;
}

size_t TRMediaPlayerPlayList::FindVisualPlacementAtFrame(const PlayListTrackLayout& layout, uint32_t frame) const {
    return placementAtFrame(Kind::Visual, layout, frame);
}
size_t TRMediaPlayerPlayList::FindAudiblePlacementAtFrame(const PlayListTrackLayout& layout, uint32_t frame) const {
    return placementAtFrame(Kind::Audible, layout, frame);
}
