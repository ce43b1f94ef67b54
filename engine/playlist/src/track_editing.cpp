// Track editing by entry index: insert copies, delete, put placeholders in
// an entry's place, replace contents, find and count entries.
#include <cstdio>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_visual.h"
#include "edit_support.h"
#include "engine/playlist/play_list.h"

using Kind = PlayListTrackKind;

namespace {

Kind otherKind(Kind k) { return k == Kind::Visual ? Kind::Audible : Kind::Visual; }
uint32_t layoutKindNumber(Kind k) { return k == Kind::Visual ? 1 : 2; }

}  // namespace

bool TRMediaPlayerPlayList::isKindEntry(Kind kind, const TRMediaPlayerPlayListEntry* entry) {
    if (kind == Kind::Visual) return dynamic_cast<const TRMediaPlayerPlayListEntryVisual*>(entry) != nullptr;
    return dynamic_cast<const TRMediaPlayerPlayListEntryAudible*>(entry) != nullptr;
}

uint32_t TRMediaPlayerPlayList::numTracks(Kind kind, int32_t* count) const {
    if (!m_valid) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    gcore::AutoLock hold(side(kind).lock);
    *count = static_cast<int32_t>(side(kind).tracks.size());
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::lastTrackIndex(Kind kind, int32_t* index) const {
    if (!m_valid) return kPlayListNotValid;
    if (!index) return kPlayListBadArgument;
    gcore::AutoLock hold(side(kind).lock);
    if (side(kind).tracks.empty()) return kPlayListNotAvailable;
    *index = static_cast<int32_t>(side(kind).tracks.rbegin()->first);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::trackNumEntries(Kind kind, uint32_t track, uint32_t* count) const {
    if (!m_valid) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    gcore::AutoLock hold(side(kind).lock);
    auto it = side(kind).tracks.find(track);
    if (it == side(kind).tracks.end()) return kPlayListBadArgument;
    *count = static_cast<uint32_t>(it->second.size());
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::GetNumVisualTracks(int32_t* count) const { return numTracks(Kind::Visual, count); }
uint32_t TRMediaPlayerPlayList::GetNumAudibleTracks(int32_t* count) const { return numTracks(Kind::Audible, count); }
uint32_t TRMediaPlayerPlayList::GetLastVisualTrackIndex(int32_t* index) const {
    return lastTrackIndex(Kind::Visual, index);
}
uint32_t TRMediaPlayerPlayList::GetLastAudibleTrackIndex(int32_t* index) const {
    return lastTrackIndex(Kind::Audible, index);
}
uint32_t TRMediaPlayerPlayList::GetVisualTrackNumEntries(uint32_t track, uint32_t* count) const {
    return trackNumEntries(Kind::Visual, track, count);
}
uint32_t TRMediaPlayerPlayList::GetAudibleTrackNumEntries(uint32_t track, uint32_t* count) const {
    return trackNumEntries(Kind::Audible, track, count);
}
uint32_t TRMediaPlayerPlayList::GetNumVisualEntries(uint32_t track, uint32_t* count) const {
    return trackNumEntries(Kind::Visual, track, count);
}
uint32_t TRMediaPlayerPlayList::GetNumAudibleEntries(uint32_t track, uint32_t* count) const {
    return trackNumEntries(Kind::Audible, track, count);
}

TRMediaPlayerPlayListEntry* TRMediaPlayerPlayList::placedEntry(Kind kind, uint32_t track, uint32_t index) const {
    const PlayListTrackSet& set = side(kind);
    if (!m_valid || !set.pending.empty()) return nullptr;
    auto layout = set.layouts.find(track);
    if (layout == set.layouts.end() || index >= layout->second.placements.size()) return nullptr;
    TRMediaPlayerPlayListEntry* entry = set.entryAt(track, index);
    return isKindEntry(kind, entry) ? entry : nullptr;
}

TRMediaPlayerPlayListEntryVisual* TRMediaPlayerPlayList::GetPlayListEntryVisual(uint32_t track, uint32_t index) const {
    return static_cast<TRMediaPlayerPlayListEntryVisual*>(placedEntry(Kind::Visual, track, index));
}

TRMediaPlayerPlayListEntryAudible* TRMediaPlayerPlayList::GetPlayListEntryAudible(uint32_t track,
                                                                                   uint32_t index) const {
    return static_cast<TRMediaPlayerPlayListEntryAudible*>(placedEntry(Kind::Audible, track, index));
}

uint32_t TRMediaPlayerPlayList::LockVisualTracks() {
    if (!m_valid) return kPlayListNotValid;
    m_visual.lock.lock();
    return kPlayListOk;
}
uint32_t TRMediaPlayerPlayList::UnlockVisualTracks() {
    if (!m_valid) return kPlayListNotValid;
    m_visual.lock.unlock();
    return kPlayListOk;
}
uint32_t TRMediaPlayerPlayList::LockAudibleTracks() {
    if (!m_valid) return kPlayListNotValid;
    m_audible.lock.lock();
    return kPlayListOk;
}
uint32_t TRMediaPlayerPlayList::UnlockAudibleTracks() {
    if (!m_valid) return kPlayListNotValid;
    m_audible.lock.unlock();
    return kPlayListOk;
}

bool TRMediaPlayerPlayList::HasPendingTrackLayout() const {
    // The marks keep their own lock: no tracks lock is taken here, so that a
    // caller holding only the audible one keeps the lock order.
    return !m_visual.pending.empty() || !m_audible.pending.empty();
}

uint32_t TRMediaPlayerPlayList::insertEntry(Kind kind, const TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                            uint32_t index, bool relayout, TRMediaPlayerPlayListEntry** inserted) {
    if (!m_valid) return kPlayListNotValid;
    PlayListTrackSet& set = side(kind);
    TRMediaPlayerPlayListEntry* copy = nullptr;
    {
        gcore::AutoLock hold(set.lock);
        if (!entry || !entry->isValid()) return kPlayListBadArgument;
        auto it = set.tracks.find(track);
        if (it == set.tracks.end()) {
            if (index != 0) return kPlayListBadArgument;
            it = set.createTrack(track);
            if (it == set.tracks.end()) return kPlayListOutOfMemory;
        }
        PlayListTrackEntries& entries = it->second;
        if (index > entries.size()) return kPlayListBadArgument;
        std::unique_ptr<TRMediaPlayerPlayListEntry> made;
        if (kind == Kind::Visual) {
            made = TRMediaPlayerPlayListEntryVisual::clone(entry);
        } else {
            made = TRMediaPlayerPlayListEntryAudible::clone(entry);
            if (made) {
                uint32_t r, s;
                currentRateAndScale(&r, &s);
                playlist_detail::adoptPlayListTimeBase(made.get(), r, s);
            }
        }
        if (!made) return kPlayListNotAvailable;
        made->setEntryIndex(index);
        for (size_t i = index; i < entries.size(); ++i) entries[i]->setEntryIndex(uint32_t(i + 1));
        copy = made.get();
        entries.insert(entries.begin() + index, std::move(made));
        set.pending.insert(track);
    }
    if (relayout) {
        if (uint32_t s = UpdateTrackLayout(layoutKindNumber(kind), track, true)) return s;
    }
    if (inserted) *inserted = copy;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::InsertVisualEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                  uint32_t index, bool relayout,
                                                  TRMediaPlayerPlayListEntryVisual** inserted) {
    TRMediaPlayerPlayListEntry* copy = nullptr;
    const uint32_t s = insertEntry(Kind::Visual, entry, track, index, relayout, &copy);
    if (s == kPlayListOk && inserted) *inserted = static_cast<TRMediaPlayerPlayListEntryVisual*>(copy);
    return s;
}

uint32_t TRMediaPlayerPlayList::InsertAudibleEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                   uint32_t index, bool relayout,
                                                   TRMediaPlayerPlayListEntryAudible** inserted) {
    TRMediaPlayerPlayListEntry* copy = nullptr;
    const uint32_t s = insertEntry(Kind::Audible, entry, track, index, relayout, &copy);
    if (s == kPlayListOk && inserted) *inserted = static_cast<TRMediaPlayerPlayListEntryAudible*>(copy);
    return s;
}

uint32_t TRMediaPlayerPlayList::deleteEntryAt(Kind kind, uint32_t track, uint32_t index, bool relayout) {
    if (!m_valid) return kPlayListNotValid;
    PlayListTrackSet& set = side(kind);
    {
        gcore::AutoLock hold(set.lock);
        auto it = set.tracks.find(track);
        if (it == set.tracks.end()) return kPlayListBadArgument;
        PlayListTrackEntries& entries = it->second;
        if (index < entries.size()) {
            std::unique_ptr<TRMediaPlayerPlayListEntry> taken = std::move(entries[index]);
            entries.erase(entries.begin() + index);
            for (size_t i = index; i < entries.size(); ++i) entries[i]->setEntryIndex(uint32_t(i));
            if (taken) DetachEntry(taken.get());
        }
        set.pending.insert(track);
    }
    return relayout ? UpdateTrackLayout(layoutKindNumber(kind), track, true) : kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::DeleteVisualEntryAt(uint32_t track, uint32_t index, bool relayout) {
    return deleteEntryAt(Kind::Visual, track, index, relayout);
}

uint32_t TRMediaPlayerPlayList::DeleteAudibleEntryAt(uint32_t track, uint32_t index, bool relayout) {
    return deleteEntryAt(Kind::Audible, track, index, relayout);
}

// Deletes, or replaces with placeholders, an entry and its attached partner.
uint32_t TRMediaPlayerPlayList::withAttachment(Kind kind, uint32_t track, uint32_t index, bool placeholders) {
    if (!m_valid) return kPlayListNotValid;
    TRMediaPlayerPlayListEntry* partner = nullptr;
    {
        gcore::AutoLock hold(side(kind).lock);
        if (TRMediaPlayerPlayListEntry* entry = placedEntry(kind, track, index)) {
            if (uint32_t s = GetAttachedEntry(entry, &partner)) return s;
            if (!isKindEntry(otherKind(kind), partner)) partner = nullptr;
        }
    }
    uint32_t s = removeOrReplaceAt(kind, track, index, placeholders);
    if (s != kPlayListOk || !partner) return s;
    uint32_t partnerTrack = 0, partnerIndex = 0;
    if ((s = findEntry(partner, &partnerTrack, &partnerIndex, true)) != kPlayListOk) return s;
    return removeOrReplaceAt(otherKind(kind), partnerTrack, partnerIndex, placeholders);
}

// Through the virtual operations, so that a kind's guards (an extracted
// entry's refusal) hold for both halves.
uint32_t TRMediaPlayerPlayList::removeOrReplaceAt(Kind kind, uint32_t track, uint32_t index, bool placeholder) {
    if (kind == Kind::Visual)
        return placeholder ? ReplaceVisualEntryWithPlaceholderAtLocked(track, index, true)
                           : DeleteVisualEntryAt(track, index, true);
    return placeholder ? ReplaceAudibleEntryWithPlaceholderAtLocked(track, index, true)
                       : DeleteAudibleEntryAt(track, index, true);
}

uint32_t TRMediaPlayerPlayList::DeleteVisualEntryAndAttachmentAt(uint32_t track, uint32_t index) {
    return withAttachment(Kind::Visual, track, index, false);
}
uint32_t TRMediaPlayerPlayList::DeleteAudibleEntryAndAttachmentAt(uint32_t track, uint32_t index) {
    return withAttachment(Kind::Audible, track, index, false);
}
uint32_t TRMediaPlayerPlayList::ReplaceVisualEntryAndAttachmentWithPlaceholdersAt(uint32_t track, uint32_t index) {
    return withAttachment(Kind::Visual, track, index, true);
}
uint32_t TRMediaPlayerPlayList::ReplaceAudibleEntryAndAttachmentWithPlaceholdersAt(uint32_t track, uint32_t index) {
    return withAttachment(Kind::Audible, track, index, true);
}

uint32_t TRMediaPlayerPlayList::replaceWithPlaceholderAt(Kind kind, uint32_t track, uint32_t index, bool relayout,
                                                         bool takeLock) {
    if (!m_valid) return kPlayListNotValid;
    PlayListTrackSet& set = side(kind);
    std::unique_ptr<TRMediaPlayerPlayListEntry> old;
    {
        gcore::AutoLock hold(takeLock ? &set.lock : nullptr);
        auto it = set.tracks.find(track);
        if (it == set.tracks.end()) return kPlayListBadArgument;
        if (index >= it->second.size() || !it->second[index]) return kPlayListNotAvailable;
        TRMediaPlayerPlayListEntry* entry = it->second[index].get();
        uint32_t rate, scale;
        currentRateAndScale(&rate, &scale);
        std::unique_ptr<TRMediaPlayerPlayListEntry> placeholder;
        if (kind == Kind::Visual) {
            auto* visual = static_cast<TRMediaPlayerPlayListEntryVisual*>(entry);
            uint32_t in = 0, out = 0, total = 0;
            if (uint32_t s = visual->getPointInFrame(&in)) return s;
            if (uint32_t s = visual->getPointOutFrame(&out)) return s;
            if (uint32_t s = visual->getSourceDurationInFrames(rate, scale, &total)) return s;
            std::unique_ptr<TRMediaPlayerPlayListEntry> colour = makePlaceholderEntry(kind, total);
            if (!colour) return kPlayListOutOfMemory;
            // The out point first: the in point may not pass it. A refused
            // point keeps the placeholder's own end: an untrimmed entry's out
            // frame is its whole length, one past the last frame.
            colour->setPointOutFrame(out);
            colour->setPointInFrame(in);
            placeholder = std::move(colour);
        } else {
            uint32_t frames = 0;
            auto* audible = static_cast<TRMediaPlayerPlayListEntryAudible*>(entry);
            if (uint32_t s = audible->mapThroughSpeedRampScaled(rate, scale, &frames)) return s;
            placeholder = makePlaceholderEntry(kind, frames);
            if (!placeholder) return kPlayListOutOfMemory;
        }
        placeholder->setEntryIndex(index);
        old = std::move(it->second[index]);
        it->second[index] = std::move(placeholder);
        set.pending.insert(track);
    }
    DetachEntry(old.get());
    old.reset();
    if (!relayout) return kPlayListOk;
    return UpdateTrackLayout(layoutKindNumber(kind), track, takeLock);
}

uint32_t TRMediaPlayerPlayList::ReplaceVisualEntryWithPlaceholderAt(uint32_t track, uint32_t index, bool relayout,
                                                                    bool takeLock) {
    return replaceWithPlaceholderAt(Kind::Visual, track, index, relayout, takeLock);
}
uint32_t TRMediaPlayerPlayList::ReplaceVisualEntryWithPlaceholderAtLocked(uint32_t track, uint32_t index,
                                                                          bool relayout) {
    return replaceWithPlaceholderAt(Kind::Visual, track, index, relayout, true);
}
uint32_t TRMediaPlayerPlayList::ReplaceAudibleEntryWithPlaceholderAt(uint32_t track, uint32_t index, bool relayout,
                                                                     bool takeLock) {
    return replaceWithPlaceholderAt(Kind::Audible, track, index, relayout, takeLock);
}
uint32_t TRMediaPlayerPlayList::ReplaceAudibleEntryWithPlaceholderAtLocked(uint32_t track, uint32_t index,
                                                                           bool relayout) {
    return replaceWithPlaceholderAt(Kind::Audible, track, index, relayout, true);
}

uint32_t TRMediaPlayerPlayList::replaceContents(Kind kind, TRMediaPlayerPlayListEntry* entry,
                                                const TRMediaPlayerPlayListEntry* source, const std::string& key) {
    if (!m_valid) return kPlayListNotValid;
    if (!entry || !source) return kPlayListBadArgument;
    PlayListTrackSet& set = side(kind);
    uint32_t track = 0, index = 0;
    {
        gcore::AutoLock hold(set.lock);
        if (!set.locate(entry, &track, &index)) return kPlayListNotAvailable;
        if (!key.empty() && key != entry->getGuid().toString()) return kPlayListBadArgument;
        const uint32_t s = kind == Kind::Visual ? TRMediaPlayerPlayListEntryVisual::assignByType(entry, source)
                                                : TRMediaPlayerPlayListEntryAudible::assignByType(entry, source);
        if (s != kPlayListOk) return s;
        set.pending.insert(track);
    }
    UpdateTrackLayout(layoutKindNumber(kind), track, true);
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::ReplaceVisualEntryContents(TRMediaPlayerPlayListEntry* entry,
                                                           const TRMediaPlayerPlayListEntry* source, std::string key) {
    return replaceContents(Kind::Visual, entry, source, key);
}

uint32_t TRMediaPlayerPlayList::ReplaceAudibleEntryContents(TRMediaPlayerPlayListEntry* entry,
                                                            const TRMediaPlayerPlayListEntry* source,
                                                            std::string key) {
    return replaceContents(Kind::Audible, entry, source, key);
}

uint32_t TRMediaPlayerPlayList::findEntry(const TRMediaPlayerPlayListEntry* entry, uint32_t* track, uint32_t* index,
                                          bool takeLock) const {
    if (!m_valid) return kPlayListNotValid;
    if (!entry || !track || !index) return kPlayListBadArgument;
    Kind kind;
    if (isKindEntry(Kind::Visual, entry) == isKindEntry(Kind::Audible, entry)) return kPlayListBadArgument;
    kind = isKindEntry(Kind::Visual, entry) ? Kind::Visual : Kind::Audible;
    gcore::AutoLock hold(takeLock ? &side(kind).lock : nullptr);
    return side(kind).locate(entry, track, index) ? kPlayListOk : kPlayListNotAvailable;
}
