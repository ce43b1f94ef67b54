// The association snapshot: entries of the other tracks remember the
// storyboard entry under their start and the source moment it showed there,
// and are put back where that storyboard entry now shows the same moment.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "engine/entries/entry_visual.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

namespace {

using SKind = PlayListTrackKind;

// One track of the other kinds, taken out of the play list while its
// entries are placed again.
struct HeldTrack {
    PlayListTrackEntries entries;
};

}  // namespace

PlayListSnapshot TRMediaPlayerPlayList::GetAssociationSnapShot() const {
    gcore::AutoLock hold(m_snapshotLock);
    return m_snapshot;
}

void TRMediaPlayerPlayList::SetAssociationSnapShot(const PlayListSnapshot& snapshot) {
    gcore::AutoLock hold(m_snapshotLock);
    m_snapshot = snapshot;
}

uint32_t TRMediaPlayerPlayList::TakeAssociationSnapShot(const std::set<TRMediaPlayerPlayListEntry*>& altered,
                                                        uint32_t visualTrack, uint32_t audibleTrack) {
    using namespace playlist_detail;
    if (!m_valid) return kPlayListNotValid;
    if (HasPendingTrackLayout()) return kPlayListLayoutPending;
    gcore::AutoLock snap(m_snapshotLock);
    gcore::AutoLock vl(m_visual.lock);
    gcore::AutoLock al(m_audible.lock);
    m_snapshot.reset();
    uint32_t rate, scale;
    currentRateAndScale(&rate, &scale);
    m_snapshot.playRate = rate;
    m_snapshot.playScale = scale;
    m_snapshot.referenceVisualTrack = visualTrack;
    m_snapshot.referenceAudibleTrack = audibleTrack;
    auto ref = m_visual.tracks.find(visualTrack);
    if (ref == m_visual.tracks.end() || ref->second.empty()) return kPlayListOk;
    auto refLayout = m_visual.layouts.find(visualTrack);
    auto fail = [this](uint32_t code) {
        m_snapshot.reset();
        return code;
    };
    if (refLayout == m_visual.layouts.end()) return fail(kPlayListNotAvailable);
    const PlayListTrackLayout& rl = refLayout->second;
    const size_t refCount = rl.placements.size();
    if (refCount == 0) return fail(kPlayListNotAvailable);

    for (PlayListTrackSet* set : {&m_visual, &m_audible}) {
        const uint32_t skip = set->kind == SKind::Visual ? visualTrack : audibleTrack;
        for (const auto& t : set->tracks) {
            if (t.first == skip) continue;
            auto layout = set->layouts.find(t.first);
            if (layout == set->layouts.end() || layout->second.placements.size() != t.second.size())
                return fail(kPlayListNotAvailable);
            for (size_t j = 0; j < t.second.size(); ++j) {
                TRMediaPlayerPlayListEntry* entry = t.second[j].get();
                if (isPlaceholder(entry)) continue;
                const uint32_t start = layout->second.placements[j].FIStartEffective;
                uint32_t i = 0;
                if (rl.findIndexAtFrame(start, &i) != 0) i = uint32_t(refCount - 1);
                // An entry that starts in the overlap where the next storyboard
                // entry has already begun belongs to that one.
                if (i + 1 < refCount && start >= rl.placements[i + 1].FIStartActual) ++i;
                TRMediaPlayerPlayListEntry* r = rl.placements[i].entry;
                if (!r) return fail(kPlayListNotAvailable);
                const uint32_t rs = rl.placements[i].FIStartEffective;
                uint32_t len = 0;
                double in = 0, out = 1;
                if (uint32_t s = wholeLength(SKind::Visual, r, rate, scale, &len)) return fail(s);
                if (uint32_t s = r->getPointIn(&in)) return fail(s);
                if (uint32_t s = r->getPointOut(&out)) return fail(s);
                PlayListAssociation a;
                a.Entry = entry;
                a.StoryboardTrackEntry = r;
                a.AssociativeStartPoint = len ? (double(start) - (double(rs) - double(len) * in)) / len : 0.0;
                a.FrameIndexStartPoint = start;
                (altered.count(r) ? m_snapshot.alteredAssociations : m_snapshot.unalteredAssociations).push_back(a);
            }
        }
    }
    return kPlayListOk;
}

uint32_t TRMediaPlayerPlayList::RestoreAssociationSnapShot() {
    using namespace playlist_detail;
    if (!m_valid) return kPlayListNotValid;
    bool realDeleted = false;
    bool stopped = false;
    {
        gcore::AutoLock snap(m_snapshotLock);
        gcore::AutoLock vl(m_visual.lock);
        gcore::AutoLock al(m_audible.lock);
        const uint32_t refV = m_snapshot.referenceVisualTrack;
        const uint32_t refA = m_snapshot.referenceAudibleTrack;
        // Entries of the other tracks taken aside, by kind and track.
        std::map<uint32_t, HeldTrack> held[2];
        if (!m_snapshot.empty() && m_visual.tracks.count(refV) && m_audible.tracks.count(refA)) {
            // Placement needs current layouts; a caller that left one pending
            // would otherwise lose every entry of the other tracks. When they
            // cannot be made, nothing is moved and the layout's code answers.
            if (!m_visual.pending.empty() || !m_audible.pending.empty()) {
                if (uint32_t s = UpdateTrackLayout(0, uint32_t(-1), false)) {
                    m_snapshot.reset();
                    return s;
                }
            }
            std::set<const TRMediaPlayerPlayListEntry*> refEntries;
            for (const auto& e : m_visual.tracks[refV]) refEntries.insert(e.get());
            for (int k = 0; k < 2; ++k) {
                PlayListTrackSet& set = k == 0 ? m_visual : m_audible;
                const uint32_t skip = k == 0 ? refV : refA;
                for (auto it = set.tracks.begin(); it != set.tracks.end();) {
                    if (it->first == skip) {
                        ++it;
                        continue;
                    }
                    held[k][it->first].entries = std::move(it->second);
                    set.layouts.erase(it->first);
                    set.pending.erase(it->first);
                    it = set.tracks.erase(it);
                }
            }
            // Finds an association's entry among those held aside and takes it out.
            auto takeHeld = [&](TRMediaPlayerPlayListEntry* entry, int* kind, uint32_t* track) {
                std::unique_ptr<TRMediaPlayerPlayListEntry> out;
                for (int k = 0; k < 2 && !out; ++k)
                    for (auto& t : held[k])
                        for (auto& e : t.second.entries)
                            if (e.get() == entry) {
                                out = std::move(e);
                                *kind = k;
                                *track = t.first;
                                return out;
                            }
                return out;
            };
            // An entry with an attached partner is placed like the others, each
            // kind on its own track by its own association, so its partner is
            // not asked for.
            auto place = [&](std::unique_ptr<TRMediaPlayerPlayListEntry> entry, int kind, uint32_t track,
                             uint32_t frame) -> uint32_t {
                uint32_t s = kind == 0 ? InsertVisualEntryAtFrame(entry.get(), track, frame, false, false, false,
                                                                  true, nullptr)
                                       : InsertAudibleEntryAtFrame(entry.get(), track, frame, false, false, false,
                                                                   true, nullptr);
                if (s != kPlayListOk) {
                    // Back among the held entries: deleted (and counted) below.
                    held[kind][track].entries.push_back(std::move(entry));
                    return s;
                }
                entry.release();
                return kind == 0 ? ConsolidateVisualPlaceholders(track, false, true)
                                 : ConsolidateAudiblePlaceholders(track, false, true);
            };
            std::vector<const PlayListAssociation*> order;
            for (const auto& a : m_snapshot.alteredAssociations) order.push_back(&a);
            for (const auto& a : m_snapshot.unalteredAssociations) order.push_back(&a);
            uint32_t rate, scale;
            currentRateAndScale(&rate, &scale);
            size_t next = 0;
            for (; next < order.size() && !stopped; ++next) {
                const PlayListAssociation& a = *order[next];
                int kind = 0;
                uint32_t track = 0;
                std::unique_ptr<TRMediaPlayerPlayListEntry> entry = takeHeld(a.Entry, &kind, &track);
                if (!entry) continue;  // deleted during the edit, or not ours
                if (!a.StoryboardTrackEntry) {
                    held[kind][track].entries.push_back(std::move(entry));
                    stopped = true;
                    break;
                }
                uint32_t t = a.FrameIndexStartPoint;
                if (refEntries.count(a.StoryboardTrackEntry)) {
                    uint32_t index = 0, rs = 0, length = 0, len = 0;
                    double in = 0;
                    uint32_t refTrack = 0;
                    const bool ok = m_visual.locate(a.StoryboardTrackEntry, &refTrack, &index) &&
                         GetVisualEntryEffectivePlacement(refTrack, index, &rs, &length, false) == kPlayListOk &&
                         wholeLength(SKind::Visual, a.StoryboardTrackEntry, rate, scale, &len) == 0 &&
                         a.StoryboardTrackEntry->getPointIn(&in) == 0;
                    if (!ok) {
                        held[kind][track].entries.push_back(std::move(entry));
                        stopped = true;
                        break;
                    }
                    const double u = double(rs) - double(len) * in + double(len) * a.AssociativeStartPoint;
                    // Held to the largest frame: a start beyond it has no 32-bit form.
                    t = (std::isnan(u) || u < 0) ? 0 : uint32_t(std::min(std::trunc(u + 0.5), 4294967295.0));
                }
                if (place(std::move(entry), kind, track, t) != kPlayListOk) {
                    stopped = true;
                    break;
                }
            }
            // A restore that stopped early puts the entries it has not placed
            // back where they were, rather than deleting the user's work.
            if (stopped) {
                for (const PlayListAssociation* a : order) {
                    int kind = 0;
                    uint32_t track = 0;
                    std::unique_ptr<TRMediaPlayerPlayListEntry> entry = takeHeld(a->Entry, &kind, &track);
                    if (entry) place(std::move(entry), kind, track, a->FrameIndexStartPoint);
                }
            }
        }
        for (auto& kind : held)
            for (auto& t : kind)
                for (auto& e : t.second.entries) {
                    if (!e) continue;
                    if (!isPlaceholder(e.get())) realDeleted = true;
                    // Its partner must not keep a pointer to a deleted entry.
                    DetachEntry(e.get());
                    e.reset();
                }
        m_snapshot.reset();
    }
    if (uint32_t s = UpdateTrackLayout(0, uint32_t(-1), true)) return s;
    // A stop puts the unplaced entries back instead of deleting them; it still
    // answers 5, so that a restore that did not place every association is
    // not reported as done.
    return realDeleted || stopped ? kPlayListNotAvailable : kPlayListOk;
}
