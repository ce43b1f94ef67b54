#include "engine/playlist/track_layout.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_visual.h"
#include "entry_questions.h"

namespace playlist_detail {

uint32_t playLength(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale,
                    uint32_t* frames) {
    if (kind == PlayListTrackKind::Visual)
        return static_cast<TRMediaPlayerPlayListEntryVisual*>(entry)->getDurationInFrames(rate, scale, frames);
    return static_cast<TRMediaPlayerPlayListEntryAudible*>(entry)->mapThroughSpeedRampScaled(rate, scale, frames);
}

uint32_t wholeLength(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale,
                     uint32_t* frames) {
    if (kind == PlayListTrackKind::Visual)
        return static_cast<TRMediaPlayerPlayListEntryVisual*>(entry)->getSourceDurationInFrames(rate, scale, frames);
    return static_cast<TRMediaPlayerPlayListEntryAudible*>(entry)->mapThroughSpeedRamp(rate, scale, frames);
}

uint32_t countedTransitionFrames(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale) {
    double seconds = 0;
    entry->lock();
    const TRMediaPlayerPlayListEntryTransition* t = nullptr;
    if (auto* v = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(entry))
        t = v->getTransition();
    else if (auto* a = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(entry))
        t = a->getTransition();
    if (t && t->isValid()) t->getDurationSeconds(&seconds);
    entry->unlock();
    if (std::fabs(seconds) <= 1e-9) return 0;
    return transitionFrames(seconds, rate, scale);
}

bool isPlaceholder(const TRMediaPlayerPlayListEntry* entry) {
    if (auto* c = dynamic_cast<const TRMediaPlayerPlayListEntryVisualSolidColor*>(entry))
        return c->isSystemOwnedPlaceholder();
    if (auto* s = dynamic_cast<const TRMediaPlayerPlayListEntryAudibleSilence*>(entry))
        return s->isSystemOwnedPlaceHolder();
    return false;
}

}  // namespace playlist_detail

uint32_t transitionFrames(double seconds, uint32_t rate, uint32_t scale) {
    // No rate (a list without a format) and a count past 32 bits would make
    // the conversion below undefined: none, or the largest count.
    if (rate == 0) return 0;
    const double frames = seconds * scale / rate;
    return frames > 0 ? static_cast<uint32_t>(std::min(frames, 4294967295.0)) : 0;
}

uint32_t PlayListTrackLayout::findIndexAtFrame(uint32_t frame, uint32_t* index) const {
    if (frame >= total) return 2;
    if (starts.empty()) return 4;
    auto it = std::upper_bound(starts.begin(), starts.end(), frame);
    *index = it == starts.begin() ? 0 : static_cast<uint32_t>(it - starts.begin() - 1);
    return 0;
}

void PlayListPendingTracks::insert(uint32_t track) {
    gcore::AutoLock hold(m_lock);
    m_tracks.insert(track);
    m_count.store(m_tracks.size(), std::memory_order_release);
}

void PlayListPendingTracks::erase(uint32_t track) {
    gcore::AutoLock hold(m_lock);
    m_tracks.erase(track);
    m_count.store(m_tracks.size(), std::memory_order_release);
}

void PlayListPendingTracks::clear() {
    gcore::AutoLock hold(m_lock);
    m_tracks.clear();
    m_count.store(0, std::memory_order_release);
}

bool PlayListPendingTracks::contains(uint32_t track) const {
    gcore::AutoLock hold(m_lock);
    return m_tracks.count(track) != 0;
}

TRMediaPlayerPlayListEntry* PlayListTrackSet::entryAt(uint32_t track, uint32_t index) const {
    auto t = tracks.find(track);
    if (t == tracks.end() || index >= t->second.size()) return nullptr;
    return t->second[index].get();
}

std::map<uint32_t, PlayListTrackEntries>::iterator PlayListTrackSet::createTrack(uint32_t track) {
    try {
        return tracks.emplace(track, PlayListTrackEntries()).first;
    } catch (const std::bad_alloc&) {
        return tracks.end();
    }
}

bool PlayListTrackSet::locate(const TRMediaPlayerPlayListEntry* entry, uint32_t* track, uint32_t* index) const {
    const uint32_t i = entry->getEntryIndex();
    for (const auto& t : tracks) {
        if (i < t.second.size() && t.second[i].get() == entry) {
            *track = t.first;
            *index = i;
            return true;
        }
    }
    return false;
}

uint32_t layOutTrack(PlayListTrackKind kind, const PlayListTrackEntries& entries, uint32_t rate, uint32_t scale,
                     PlayListTrackLayout* layout) {
    using namespace playlist_detail;
    *layout = PlayListTrackLayout();
    layout->placements.reserve(entries.size());
    layout->starts.reserve(entries.size());
    uint32_t running = 0;
    uint32_t previousTransition = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        TRMediaPlayerPlayListEntry* entry = entries[i].get();
        if (!entry) return 5;
        if (kind == PlayListTrackKind::Audible && !entry->isValid()) return 1;
        uint32_t play = 0, whole = 0;
        double in = 0;
        if (uint32_t s = playLength(kind, entry, rate, scale, &play)) return s;
        if (uint32_t s = wholeLength(kind, entry, rate, scale, &whole)) return s;
        if (uint32_t s = entry->getPointIn(&in)) return s;
        const uint32_t own = countedTransitionFrames(entry, rate, scale);

        uint32_t start = running;
        uint32_t effective = play;
        if (previousTransition) {
            const uint32_t h = previousTransition - previousTransition / 2;
            start = running < h ? 0 : running - h;
            effective = h >= play ? 1 : play - h;
        }
        if (own && i + 1 < entries.size()) {
            const uint32_t f = own / 2;
            effective = f >= effective ? 1 : effective - f;
        }
        PlayListEntryPlacement p;
        p.entry = entry;
        p.FIStartActual = start;
        p.FIDurationActual = play;
        p.FIStartEffective = running;
        p.FIDurationEffective = effective;
        p.SourceOffset = static_cast<int32_t>(std::trunc(std::max(0.0, whole * in))) + int32_t(running - start);
        if (kind == PlayListTrackKind::Visual) {
            auto* visual = static_cast<TRMediaPlayerPlayListEntryVisual*>(entry);
            uint32_t s = visual->getSourceFrame(rate, scale, 0.0, 1.0, uint32_t(p.SourceOffset), &p.SourceFrameIndex);
            // A lead-in longer than the source (a transition longer than this
            // entry) starts past its end: the own part shows its last frame.
            if (s == kTRPastEnd) {
                uint32_t frames = 0;
                s = visual->getNumFrames(&frames);
                p.SourceFrameIndex = frames ? frames - 1 : 0;
            }
            if (s) return s;
        }
        if (!layout->starts.empty() && layout->starts.back() >= running) return 5;
        layout->placements.push_back(p);
        layout->starts.push_back(running);
        running += effective;
        previousTransition = own;
    }
    layout->total = running;
    return 0;
}
