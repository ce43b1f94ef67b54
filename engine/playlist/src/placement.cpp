// Placement of entries at a frame: an overwrite edit over whatever lies
// there, or an append after a placeholder that fills the gap.
#include <algorithm>
#include <vector>

#include "edit_support.h"
#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

namespace {

using PKind = PlayListTrackKind;
uint32_t placementLayoutKind(PKind k) { return k == PKind::Visual ? 1 : 2; }

// One step of the new track: an old entry kept, or a new one put in.
struct Slot {
    size_t old = SIZE_MAX;                           // index in the old track
    std::unique_ptr<TRMediaPlayerPlayListEntry> made;  // a new entry
};

}  // namespace

std::unique_ptr<TRMediaPlayerPlayListEntry> TRMediaPlayerPlayList::makePlaceholderEntry(PKind kind,
                                                                                        uint32_t frames) {
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    if (kind == PKind::Visual) {
        auto colour = TRMediaPlayerPlayListEntryVisualSolidColor::create(m_backgroundR, m_backgroundG, m_backgroundB,
                                                                         0.0, frames, rate, scale);
        if (!colour) return nullptr;
        colour->setSystemOwnedPlaceholder(true);
        return colour;
    }
    auto silence = TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(rate, scale, frames, m_audioSampleRate);
    if (!silence) return nullptr;
    silence->setSystemOwnedPlaceHolder(true);
    silence->setVideoFrameRate(rate, scale);
    return silence;
}

uint32_t TRMediaPlayerPlayList::placeAtFrame(PKind kind, TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                             uint32_t frame, bool copy, bool takeLock, bool split, bool relayout,
                                             TRMediaPlayerPlayListEntry** placed) {
    using namespace playlist_detail;
    if (!m_valid) return kPlayListNotValid;
    // An entry of the other family stays out of the track: the casts below
    // rely on it.
    if (!entry || !isKindEntry(kind, entry)) return kPlayListBadArgument;
    if (kind == PKind::Visual && !entry->isValid()) return kPlayListBadArgument;
    PlayListTrackSet& set = side(kind);
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    std::vector<std::unique_ptr<TRMediaPlayerPlayListEntry>> destroyed;
    // What an overwrite changed, kept until the layout took it: the old
    // track's order and the sections of the entries it shortened.
    std::vector<TRMediaPlayerPlayListEntry*> oldOrder;
    std::vector<playlist_detail::SavedSection> saved;
    TRMediaPlayerPlayListEntry* splitPiece = nullptr;  // the first piece of a split entry
    TRMediaPlayerPlayListEntry* result = nullptr;
    TRMediaPlayerPlayListEntry* gapFiller = nullptr;
    bool madeTrack = false;
    {
        gcore::AutoLock hold(takeLock ? &set.lock : nullptr);
        if (!m_visual.pending.empty() || !m_audible.pending.empty()) return kPlayListLayoutPending;
        if (kind == PKind::Audible) {
            adoptPlayListTimeBase(entry, rate, scale);
            // Also before an append: an entry that cannot give its length would
            // fail every later layout of the track with 1.
            if (!entry->isValid()) return kPlayListNotValid;
        }
        auto trackIt = set.tracks.find(track);
        auto layoutIt = set.layouts.find(track);
        const bool haveLayout = trackIt != set.tracks.end() && layoutIt != set.layouts.end();
        const bool appends = !haveLayout || layoutIt->second.total <= frame;
        // The entry that joins the track: a copy, or the caller's own once all went well.
        std::unique_ptr<TRMediaPlayerPlayListEntry> own;
        TRMediaPlayerPlayListEntry* e = entry;
        auto makeCopy = [&]() {
            if (!copy) return true;
            if (kind == PKind::Visual)
                own = TRMediaPlayerPlayListEntryVisual::clone(entry);
            else
                own = TRMediaPlayerPlayListEntryAudible::clone(entry);
            if (!own) return false;
            if (kind == PKind::Audible) adoptPlayListTimeBase(own.get(), rate, scale);
            e = own.get();
            return true;
        };
        auto adopt = [&]() {
            if (!copy) own.reset(entry);
            result = e;
            return std::move(own);
        };

        if (appends) {
            if (!makeCopy()) return kPlayListNotAvailable;
            const uint32_t gap = haveLayout ? frame - layoutIt->second.total : frame;
            std::unique_ptr<TRMediaPlayerPlayListEntry> filler;
            if (gap) {
                filler = makePlaceholderEntry(kind, gap);
                if (!filler) return kPlayListOutOfMemory;
            }
            if (trackIt == set.tracks.end()) {
                trackIt = set.createTrack(track);
                if (trackIt == set.tracks.end()) return kPlayListOutOfMemory;
                madeTrack = true;
            }
            PlayListTrackEntries& entries = trackIt->second;
            if (filler) {
                filler->setEntryIndex(uint32_t(entries.size()));
                gapFiller = filler.get();
                entries.push_back(std::move(filler));
            }
            e->setEntryIndex(uint32_t(entries.size()));
            entries.push_back(adopt());
            set.pending.insert(track);
        } else {
            PlayListTrackEntries& entries = trackIt->second;
            const PlayListTrackLayout& layout = layoutIt->second;
            uint32_t p = 0;
            if (layout.findIndexAtFrame(frame, &p) || p >= entries.size()) return kPlayListNotAvailable;
            TRMediaPlayerPlayListEntry* P = entries[p].get();
            uint32_t lp = 0, np = 0;
            double pin = 0;
            if (playLength(kind, P, rate, scale, &lp) || wholeLength(kind, P, rate, scale, &np) ||
                P->getPointIn(&pin))
                return kPlayListNotAvailable;
            const bool pPlaceholder = isPlaceholder(P);
            const uint32_t s = layout.placements[p].FIStartEffective;
            uint32_t n = 0;
            if (uint32_t st = playLength(kind, entry, rate, scale, &n)) return st;
            if (n == 0) return kPlayListBadArgument;
            if (!makeCopy()) return kPlayListBadArgument;
            const uint64_t end = uint64_t(frame) + n;  // first frame after E
            uint32_t o = 0;
            const bool haveO = end - 1 < layout.total && layout.findIndexAtFrame(uint32_t(end - 1), &o) == 0 &&
                               o < entries.size();

            // Plan the new track, then make every shortening; only when all
            // of them were taken does anything leave the track.
            std::vector<Slot> plan;
            auto shorten = [&](TRMediaPlayerPlayListEntry* x, Cut cut, uint32_t k) {
                saved.push_back(saveSection(x));
                return shortenEntry(kind, x, cut, k, rate, scale);
            };
            auto undo = [&](uint32_t code) {
                for (auto it = saved.rbegin(); it != saved.rend(); ++it) restoreSection(*it);
                return code;
            };
            auto keep = [&](size_t from, size_t to) {  // old entries [from, to)
                for (size_t i = from; i < to; ++i) plan.push_back(Slot{i, nullptr});
            };
            std::unique_ptr<TRMediaPlayerPlayListEntry> copyOfP;
            if (haveO && o == p) {
                if (frame != s && ((!split && !pPlaceholder) || uint64_t(lp) + s <= end)) {
                    if (uint32_t st = shorten(P, Cut::KeepFirst, frame - s)) return undo(st);
                    keep(0, p + 1);
                    plan.push_back(Slot{SIZE_MAX, nullptr});
                    keep(p + 1, entries.size());
                } else if (frame != s) {
                    copyOfP = kind == PKind::Visual ? std::unique_ptr<TRMediaPlayerPlayListEntry>(
                                                          TRMediaPlayerPlayListEntryVisual::clone(P))
                                                    : std::unique_ptr<TRMediaPlayerPlayListEntry>(
                                                          TRMediaPlayerPlayListEntryAudible::clone(P));
                    if (!copyOfP) return kPlayListBadArgument;
                    copyOfP->lock();
                    if (kind == PKind::Visual)
                        static_cast<TRMediaPlayerPlayListEntryVisual*>(copyOfP.get())->setTransition(nullptr);
                    else
                        static_cast<TRMediaPlayerPlayListEntryAudible*>(copyOfP.get())->setTransition(nullptr);
                    copyOfP->unlock();
                    if (uint32_t st = shortenEntry(kind, copyOfP.get(), Cut::KeepFirst, frame - s, rate, scale))
                        return st;
                    if (uint32_t st = shorten(P, Cut::DropFirst, uint32_t(end - s))) return undo(st);
                    keep(0, p);
                    splitPiece = copyOfP.get();
                    plan.push_back(Slot{SIZE_MAX, std::move(copyOfP)});
                    plan.push_back(Slot{SIZE_MAX, nullptr});
                    keep(p, entries.size());
                } else if (n != lp) {
                    if (uint32_t st = shorten(P, Cut::DropFirst, n)) return undo(st);
                    keep(0, p);
                    plan.push_back(Slot{SIZE_MAX, nullptr});
                    keep(p, entries.size());
                } else {
                    keep(0, p);
                    plan.push_back(Slot{SIZE_MAX, nullptr});
                    keep(p + 1, entries.size());
                }
            } else if (haveO) {
                const PlayListEntryPlacement& op = layout.placements[o];
                const uint64_t oEnd = uint64_t(op.FIStartEffective) + op.FIDurationEffective;
                if (frame != s) {
                    if (uint32_t st = shorten(P, Cut::KeepFirst, frame - s)) return undo(st);
                }
                const bool dropO = end >= oEnd;
                if (!dropO) {
                    if (uint32_t st = shorten(entries[o].get(), Cut::KeepLast, uint32_t(oEnd - end)))
                        return undo(st);
                }
                keep(0, frame != s ? p + 1 : p);
                plan.push_back(Slot{SIZE_MAX, nullptr});
                keep(dropO ? o + 1 : o, entries.size());
            } else {
                if (frame != s) {
                    if (uint32_t st = shorten(P, Cut::KeepFirst, frame - s)) return undo(st);
                }
                keep(0, frame != s ? p + 1 : p);
                plan.push_back(Slot{SIZE_MAX, nullptr});
            }

            // Every shortening was taken: build the track as planned.
            std::vector<bool> kept(entries.size(), false);
            for (const Slot& slot : plan)
                if (slot.old != SIZE_MAX) kept[slot.old] = true;
            for (const auto& x : entries) oldOrder.push_back(x.get());
            PlayListTrackEntries rebuilt;
            rebuilt.reserve(plan.size());
            for (Slot& slot : plan) {
                if (slot.old != SIZE_MAX)
                    rebuilt.push_back(std::move(entries[slot.old]));
                else if (slot.made)
                    rebuilt.push_back(std::move(slot.made));
                else
                    rebuilt.push_back(adopt());
            }
            for (size_t i = 0; i < entries.size(); ++i)
                if (!kept[i] && entries[i]) destroyed.push_back(std::move(entries[i]));
            entries = std::move(rebuilt);
            renumber(entries);
            set.pending.insert(track);
        }
    }
    uint32_t laidOut = relayout ? UpdateTrackLayout(placementLayoutKind(kind), track, takeLock) : kPlayListOk;
    if (laidOut) {
        // Only a 0 hands the entry to the play list: it leaves the track
        // again with the placeholder made for its gap (the caller's own
        // entry is handed back, a copy deleted), and an overwrite's old
        // entries return whole, in their order. The track stays marked.
        gcore::AutoLock hold(takeLock ? &set.lock : nullptr);
        auto trackIt = set.tracks.find(track);
        if (trackIt != set.tracks.end()) {
            PlayListTrackEntries& entries = trackIt->second;
            if (!copy)
                for (auto& x : entries)
                    if (x.get() == result) x.release();
            if (!oldOrder.empty()) {
                PlayListTrackEntries back;
                back.reserve(oldOrder.size());
                for (TRMediaPlayerPlayListEntry* old : oldOrder) {
                    for (auto* from : {&entries, &destroyed})
                        for (auto& x : *from)
                            if (x.get() == old) back.push_back(std::move(x));
                }
                // What another edit put in meanwhile stays.
                for (auto& x : entries)
                    if (x && x.get() != result && x.get() != splitPiece) back.push_back(std::move(x));
                for (auto it = saved.rbegin(); it != saved.rend(); ++it) playlist_detail::restoreSection(*it);
                entries = std::move(back);  // deletes a split's first piece and a copy placed
            } else {
                entries.erase(std::remove_if(entries.begin(), entries.end(),
                                             [&](const std::unique_ptr<TRMediaPlayerPlayListEntry>& x) {
                                                 return !x || x.get() == result || x.get() == gapFiller;
                                             }),
                              entries.end());
            }
            playlist_detail::renumber(entries);
            set.pending.insert(track);
            if (madeTrack && entries.empty()) set.tracks.erase(trackIt);
        }
        return laidOut;
    }
    // What the edit took out leaves its attachment behind before it goes:
    // only now, since a failed layout above puts it back attached.
    for (auto& gone : destroyed) DetachEntry(gone.get());
    destroyed.clear();
    if (placed) *placed = result;
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::InsertVisualEntryAtFrame(TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                         uint32_t frame, bool copy, bool takeLock, bool split,
                                                         bool relayout, TRMediaPlayerPlayListEntryVisual** placed) {
    TRMediaPlayerPlayListEntry* out = nullptr;
    const uint32_t s = placeAtFrame(PKind::Visual, entry, track, frame, copy, takeLock, split, relayout, &out);
    if (s == kPlayListOk && placed) *placed = static_cast<TRMediaPlayerPlayListEntryVisual*>(out);
    return s;
}

uint32_t TRMediaPlayerPlayList::InsertAudibleEntryAtFrame(TRMediaPlayerPlayListEntry* entry, uint32_t track,
                                                          uint32_t frame, bool copy, bool takeLock, bool split,
                                                          bool relayout, TRMediaPlayerPlayListEntryAudible** placed) {
    TRMediaPlayerPlayListEntry* out = nullptr;
    const uint32_t s = placeAtFrame(PKind::Audible, entry, track, frame, copy, takeLock, split, relayout, &out);
    if (s == kPlayListOk && placed) *placed = static_cast<TRMediaPlayerPlayListEntryAudible*>(out);
    return s;
}

uint32_t TRMediaPlayerPlayList::InsertAttachedEntriesAtFrame(TRMediaPlayerPlayListEntry* visual,
                                                             TRMediaPlayerPlayListEntry* audible,
                                                             uint32_t visualTrack, uint32_t audibleTrack,
                                                             uint32_t frame,
                                                             TRMediaPlayerPlayListEntryVisual** placedVisual,
                                                             TRMediaPlayerPlayListEntryAudible** placedAudible) {
    using namespace playlist_detail;
    if (!m_valid) return kPlayListNotValid;
    // Each entry of its own family: the placements and casts below rely on it.
    if (!visual || !audible || !isKindEntry(PKind::Visual, visual) || !isKindEntry(PKind::Audible, audible))
        return kPlayListBadArgument;
    if (!audible->isValid()) return kPlayListNotValid;
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    uint32_t vWhole = 0, aWhole = 0, vPlay = 0, aPlay = 0;
    if (uint32_t s = wholeLength(PKind::Visual, visual, rate, scale, &vWhole)) return s;
    if (uint32_t s = wholeLength(PKind::Audible, audible, rate, scale, &aWhole)) return s;
    if (uint32_t s = playLength(PKind::Visual, visual, rate, scale, &vPlay)) return s;
    if (uint32_t s = playLength(PKind::Audible, audible, rate, scale, &aPlay)) return s;
    if (vWhole != aWhole || vPlay != aPlay) return kPlayListBadArgument;
    TRMediaPlayerPlayListEntryVisual* v = nullptr;
    TRMediaPlayerPlayListEntryAudible* a = nullptr;
    if (uint32_t s = InsertVisualEntryAtFrame(visual, visualTrack, frame, true, true, true, true, &v)) return s;
    if (uint32_t s = InsertAudibleEntryAtFrame(audible, audibleTrack, frame, true, true, true, true, &a)) return s;
    if (uint32_t s = AttachEntries(v, a)) return s;
    if (placedVisual) *placedVisual = v;
    if (placedAudible) *placedAudible = a;
    return kPlayListOk;
}
