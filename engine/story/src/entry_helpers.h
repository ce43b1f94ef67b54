#pragma once
// Small reads of the edited entries shared by the asset-editing kinds.
#include <cstdint>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/transition.h"

namespace story_detail {

// Seconds of a visual or audible entry's transition; 0 for none, a disabled
// one or another entry.
inline double transitionSeconds(TRMediaPlayerPlayListEntry* e) {
    const TRMediaPlayerPlayListEntryTransition* t = nullptr;
    if (auto* v = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(e)) t = v->getTransition();
    else if (auto* a = dynamic_cast<TRMediaPlayerPlayListEntryAudible*>(e)) t = a->getTransition();
    double seconds = 0.0;
    if (!t || !t->isValid() || t->getDurationSeconds(&seconds) != 0) return 0.0;
    return seconds;
}

// One still picture of the entry under its entry lock.
inline uint32_t drawStill(TRMediaPlayerPlayListEntryVisual* entry, uint32_t width, uint32_t height,
                          uint32_t pixelFormat, int32_t bitDepth, int32_t alphaChannels, TRMediaPlayerImage* image) {
    entry->lock();
    const uint32_t rc =
        entry->drawImage(width, height, pixelFormat, uint32_t(bitDepth), uint32_t(alphaChannels), image, false);
    entry->unlock();
    return rc;
}

}  // namespace story_detail
