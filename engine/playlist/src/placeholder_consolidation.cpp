// Placeholder consolidation: runs of placeholders become one, placeholders
// at the end of a track go. Real entries keep their frames.
#include <algorithm>
#include <map>
#include <vector>

#include "edit_support.h"
#include "engine/playlist/play_list.h"
#include "entry_questions.h"

uint32_t TRMediaPlayerPlayList::consolidate(PlayListTrackKind kind, uint32_t track, bool takeLock, bool relayout) {
    if (!m_valid) return kPlayListNotValid;
    PlayListTrackSet& set = side(kind);
    std::vector<uint32_t> touched;
    std::vector<std::unique_ptr<TRMediaPlayerPlayListEntry>> destroyed;
    uint32_t result = kPlayListOk;
    {
        gcore::AutoLock hold(takeLock ? &set.lock : nullptr);
        if (!set.pending.empty()) return kPlayListLayoutPending;
        std::vector<uint32_t> chosen;
        if (track == 0) {
            for (const auto& t : set.tracks) chosen.push_back(t.first);
        } else if (set.tracks.count(track)) {
            chosen.push_back(track);
        }
        if (chosen.empty()) return kPlayListBadArgument;
        for (uint32_t number : chosen) {
            PlayListTrackEntries& entries = set.tracks[number];
            // First index of a run -> its last index; a run that reaches the
            // end of the track is trailing and goes without a replacement.
            std::map<size_t, size_t> runs;
            size_t trailingFrom = entries.size();
            for (size_t i = 0; i < entries.size();) {
                if (!playlist_detail::isPlaceholder(entries[i].get())) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j + 1 < entries.size() && playlist_detail::isPlaceholder(entries[j + 1].get())) ++j;
                if (j + 1 == entries.size()) {
                    trailingFrom = i;
                    break;
                }
                if (j > i) runs[i] = j;
                i = j + 2;
            }
            if (runs.empty() && trailingFrom == entries.size()) continue;
            auto layout = set.layouts.find(number);
            if (layout == set.layouts.end() || layout->second.placements.size() != entries.size()) {
                result = kPlayListNotAvailable;
                break;
            }
            // Every merged placeholder is made before anything leaves the
            // track, so that a failure leaves the track as it was.
            std::map<size_t, std::unique_ptr<TRMediaPlayerPlayListEntry>> merged;
            bool failed = false;
            for (const auto& run : runs) {
                uint64_t frames = 0;
                for (size_t k = run.first; k <= run.second; ++k)
                    frames += layout->second.placements[k].FIDurationEffective;
                if (frames == 0) continue;
                auto made = makePlaceholderEntry(kind, uint32_t(std::min<uint64_t>(frames, UINT32_MAX)));
                if (!made) {
                    failed = true;
                    break;
                }
                merged[run.first] = std::move(made);
            }
            if (failed) {
                result = kPlayListOutOfMemory;
                break;
            }
            PlayListTrackEntries rebuilt;
            for (size_t i = 0; i < trailingFrom;) {
                auto run = runs.find(i);
                if (run == runs.end()) {
                    rebuilt.push_back(std::move(entries[i]));
                    ++i;
                    continue;
                }
                auto made = merged.find(i);
                if (made != merged.end()) rebuilt.push_back(std::move(made->second));
                for (size_t k = run->first; k <= run->second; ++k) destroyed.push_back(std::move(entries[k]));
                i = run->second + 1;
            }
            for (size_t k = trailingFrom; k < entries.size(); ++k) destroyed.push_back(std::move(entries[k]));
            entries = std::move(rebuilt);
            playlist_detail::renumber(entries);
            // The old layout still names the placeholders destroyed here:
            // left unmarked, the entry and frame lookups would hand them out
            // until the next layout. Marked, they answer none (and a second
            // consolidation 22) until then.
            set.pending.insert(number);
            touched.push_back(number);
        }
        // A placeholder can be attached: its partner must not keep a pointer to
        // a destroyed entry (the attachments lock comes after the tracks').
        for (auto& gone : destroyed) DetachEntry(gone.get());
    }
    destroyed.clear();
    if (relayout) {
        // Every changed track, not only the one asked for: each is marked
        // above, and one left marked would answer 22 to every later edit.
        for (uint32_t number : touched)
            if (uint32_t s = UpdateTrackLayout(kind == PlayListTrackKind::Visual ? 1 : 2, number, takeLock)) return s;
    }
    return result;
}

uint32_t TRMediaPlayerPlayList::ConsolidateVisualPlaceholders(uint32_t track, bool takeLock, bool relayout) {
    return consolidate(PlayListTrackKind::Visual, track, takeLock, relayout);
}

uint32_t TRMediaPlayerPlayList::ConsolidateAudiblePlaceholders(uint32_t track, bool takeLock, bool relayout) {
    return consolidate(PlayListTrackKind::Audible, track, takeLock, relayout);
}
