#pragma once
// The few questions the play list asks of an entry that differ between the
// visual and the audible family, answered in one place.
#include <cstdint>

#include "engine/playlist/track_layout.h"

class TRMediaPlayerPlayListEntry;

namespace playlist_detail {

// Frames between the entry's points, and of its whole source, at (rate, scale).
uint32_t playLength(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale,
                    uint32_t* frames);
uint32_t wholeLength(PlayListTrackKind kind, TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale,
                     uint32_t* frames);
// Frames of the entry's own transition when it counts (valid, longer than
// 1e-9 s), else 0; read under the entry's lock.
uint32_t countedTransitionFrames(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale);
// A solid colour or silence that the play list placed itself.
bool isPlaceholder(const TRMediaPlayerPlayListEntry* entry);

}  // namespace playlist_detail
