#include "edit_support.h"

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_visual.h"
#include "entry_questions.h"

namespace playlist_detail {

bool isVariableVisual(const TRMediaPlayerPlayListEntry* entry) {
    return dynamic_cast<const TRMediaPlayerPlayListEntryVisualVariableLengthSource*>(entry) != nullptr;
}

uint32_t shortenEntry(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry, Cut cut, uint32_t k,
                      uint32_t rate, uint32_t scale) {
    if (kind == PlayListTrackKind::Visual && isVariableVisual(entry)) {
        auto* v = static_cast<TRMediaPlayerPlayListEntryVisualVariableLengthSource*>(entry);
        uint32_t length = 0;
        if (uint32_t s = playLength(kind, entry, rate, scale, &length)) return s;
        uint32_t count = k;
        if (cut == Cut::DropFirst) {
            if (length <= k) return 2;
            count = length - k;
        }
        if (count == 0) return 2;
        if (uint32_t s = v->setNumFrames(count)) return s;
        if (uint32_t s = v->setPointIn(0.0)) return s;
        return v->setPointOut(1.0);
    }
    uint32_t whole = 0;
    double in = 0, out = 1;
    if (uint32_t s = wholeLength(kind, entry, rate, scale, &whole)) return s;
    if (uint32_t s = entry->getPointIn(&in)) return s;
    if (uint32_t s = entry->getPointOut(&out)) return s;
    // A visual out point is read as the position of the last frame shown,
    // which would make keeping k frames a step of (k - 1) / N. The entries
    // map the out point to frames with the end counted in (the play length
    // is (out - in) x N), so k / N is what keeps exactly k frames: with
    // (k - 1) / N a 100-frame video cut at frame 40 would keep 39.
    const double step = whole ? double(k) / whole : 0.0;
    switch (cut) {
        case Cut::KeepFirst:
            if (k == 0) return 2;
            return entry->setPointOut(in + step);
        case Cut::KeepLast:
            if (k == 0) return 2;
            return entry->setPointIn(out - step);
        case Cut::DropFirst:
            if (in + step > out) return 4;
            return entry->setPointIn(in + step);
    }
    return 2;
}

SavedSection saveSection(TRMediaPlayerPlayListEntry* entry) {
    SavedSection s;
    s.entry = entry;
    entry->getPointIn(&s.in);
    entry->getPointOut(&s.out);
    entry->getNumFrames(&s.frames);
    return s;
}

void restoreSection(const SavedSection& saved) {
    if (!saved.entry) return;
    if (isVariableVisual(saved.entry))
        static_cast<TRMediaPlayerPlayListEntryVisualVariableLengthSource*>(saved.entry)->setNumFrames(saved.frames);
    // In this order every step keeps the in point at or before the out point.
    saved.entry->setPointIn(0.0);
    saved.entry->setPointOut(saved.out);
    saved.entry->setPointIn(saved.in);
}

void renumber(PlayListTrackEntries& entries) {
    for (size_t i = 0; i < entries.size(); ++i) entries[i]->setEntryIndex(uint32_t(i));
}

void adoptPlayListTimeBase(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale) {
    auto* audible = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(entry);
    if (!audible) return;
    uint32_t r = 0, s = 0;
    audible->getVideoFrameRate(&r, &s);
    if (audible->isValid() && r && s) return;
    if (auto* v = dynamic_cast<TRMediaPlayerPlayListEntryAudibleVariableLengthSource*>(audible))
        v->setVideoFrameRate(rate, scale);
    else if (auto* music = dynamic_cast<TRMediaPlayerPlayListEntryAudibleStandaloneAudio*>(audible))
        music->setVideoFrameRate(rate, scale);
}

}  // namespace playlist_detail
