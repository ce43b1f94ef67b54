#pragma once
// Audio blocks: one block per play-list frame, sized so that consecutive
// blocks add up exactly to the audio frames of the timeline.
#include <cstdint>

namespace playlist_render {

// floor(frames × rate × sampleRate / scale), exact for any 32-bit inputs.
uint64_t audioFramesBefore(uint64_t frames, uint32_t rate, uint32_t scale, uint32_t sampleRate);
// Audio frames of block `frame`.
uint32_t audioBlockSize(uint32_t frame, uint32_t rate, uint32_t scale, uint32_t sampleRate);

}  // namespace playlist_render
