/*
 * Reads single properties of a media file by probing its path, and sets up an audio chunk for PCM
 * data that can be read directly.
 */
#include "engine/import/file_reader.h"

#include "engine/import/audio_chunk.h"
#include "engine/import/media_probe.h"

TRStatus TRMediaPlayerFileReader::getChannelCount(int32_t* count) {
    if (!count) return kTRBadArgument;
    VideoFileProperties p;
    // The file is probed anew on every call. A probe that succeeds without finding a channel count
    // still fails here, and count is left untouched.
    if (getVideoFileProperties(path, &p) != kTROk || !p.hasChannelCount) return kTRFailed;
    *count = p.channelCount;
    return kTROk;
}

TRStatus TRMediaPlayerFileReader::getEncodingKind(int32_t* kind) {
    if (!kind) return kTRBadArgument;
    VideoFileProperties p;
    if (getVideoFileProperties(path, &p) != kTROk || !p.hasEncodingKind) return kTRFailed;
    *kind = p.encodingKind;
    return kTROk;
}

// Unsupported formats give kTRNotAllowed, and a chunk that refuses its configuration gives
// kTRCannotOpen.
TRStatus TRMediaPlayerFileReader::configurePcmChunk(TRMediaPlayerAudioChunk* chunk, uint32_t frames,
                                                    uint32_t channels, uint32_t rate, uint32_t bits, int32_t order,
                                                    uint32_t fileFrameBytes) {
    // Other rates go to the compressed-audio importer through probing.
    const bool rateTaken = rate == 41400 || rate == 48000;
    const bool depthTaken = bits == 8 || bits == 10 || bits == 12 || bits == 16 || bits == 24 || bits == 32;
    if (!rateTaken || !depthTaken || (order != 1 && order != 2)) return kTRNotAllowed;
    // Layout 4 holds exactly two channels: a mono file configured as 4 would
    // never be read, so it takes the mono layout.
    const int32_t layout = channels == 1 ? kTRAudioLayoutMono : kTRAudioLayoutStereo;
    if (chunk->configure(frames, int32_t(channels), int32_t(rate), int32_t(bits), order, layout, true) != kTROk)
        return kTRCannotOpen;
    uint32_t chunkFrameBytes = 0;
    chunk->getBytesPerFrame(&chunkFrameBytes);
    // The file's frame size must equal the chunk's, or samples would be read out of step: 8 bytes
    // in the file against 6 in the chunk is refused. The zero test keeps two unknown sizes from
    // matching. By this point the chunk is already configured, even when the answer is
    // kTRNotAllowed.
    return fileFrameBytes != 0 && fileFrameBytes == chunkFrameBytes ? kTROk : kTRNotAllowed;
}
