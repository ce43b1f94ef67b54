#pragma once
// What the edits that shorten, split and renumber entries share: keeping a
// part of an entry's section, putting a section back, and dense indices.
#include <cstdint>

#include "engine/playlist/track_layout.h"

class TRMediaPlayerPlayListEntry;

namespace playlist_detail {

// A title or solid colour: its length is a frame count, its points span it.
bool isVariableVisual(const TRMediaPlayerPlayListEntry* entry);

enum class Cut { KeepFirst, KeepLast, DropFirst };

// Shortens the entry to its first or last k frames, or drops its first k,
// at (rate, scale): a frame count for titles and colours, a point for the
// others. 2 when a title or colour is shorter than what must go; the
// entry's refusal otherwise (4 when a point would pass the other).
uint32_t shortenEntry(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry, Cut cut, uint32_t k,
                      uint32_t rate, uint32_t scale);

// An entry's section as it was, to be put back when a later step of the
// same edit is refused.
struct SavedSection {
    TRMediaPlayerPlayListEntry* entry = nullptr;
    double in = 0.0;
    double out = 1.0;
    uint32_t frames = 0;
};
SavedSection saveSection(TRMediaPlayerPlayListEntry* entry);
void restoreSection(const SavedSection& saved);

// Gives every entry its position as index.
void renumber(PlayListTrackEntries& entries);

// A stand-alone sound or a silence that is not initialised or has no rate or
// scale takes the play list's; a clip's sound keeps its own.
void adoptPlayListTimeBase(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale);

}  // namespace playlist_detail
