/*
 * Adds video and sound tracks to a movie and, once their samples are in, sets the edit ranges and
 * the timecode duration. The video track's time scale also becomes the movie's, and the closing
 * step relies on that scale to convert durations. Zero means success; failures of the atom library
 * carry kAtomFailure, and checks made here return kWriterFailure with a small number.
 */
#include "engine/export/quicktime_property_writer.h"

#include <algorithm>

namespace TRQuickTimeWriter {

using namespace TessarinQuickTime64Atom;

// The metadata track is looked up by this name when the tracks are finished, so it has to be
// created under the same one.
const char kMetadataHandlerName[] = "Kavex MET";

// The atom library's count: two numbers dropped a minute and 107892 frames an
// hour hold at 29.97; at 59.94 and 119.88 drop-frame skips four and eight, and
// the fixed values would label those timecodes wrong.
uint32_t timecodeFrameNumber(const TimecodeValue& tc, uint32_t fps) {
    return uint32_t(TessarinQuickTime64Atom::timecodeFrameNumber(fps, tc.dropFrame(), tc.hours, tc.minutes,
                                                                 tc.seconds, tc.frames));
}

// Most significant byte first, as QuickTime stores its numbers: frame 1800 becomes 00 00 07 08.
void timecodeSampleBytes(uint32_t frameNumber, uint8_t out[4]) {
    out[0] = uint8_t(frameNumber >> 24);
    out[1] = uint8_t(frameNumber >> 16);
    out[2] = uint8_t(frameNumber >> 8);
    out[3] = uint8_t(frameNumber);
}

// Odd depths take up whole bytes, so 12 bits need 2. Zero marks a depth that is not supported.
uint32_t bytesPerSoundSample(uint32_t bits) {
    switch (bits) {
        case 8:
            return 1;
        case 10:
        case 12:
        case 13:
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

uint32_t addVideoTrack(MovieAtom& movie, uint32_t width, uint32_t height, uint32_t timeScale, uint16_t depth,
                       uint32_t codecType, uint32_t vendor, uint16_t version, const std::string& compressorName) {
    if (timeScale == 0) return kWriterFailure | 2;
    if (uint32_t r = movie.addVideoTrack(width, height, 1, 1, depth, codecType, vendor, version, compressorName))
        return kAtomFailure | r;
    movie.findTrack(fourcc("vide"))->Media.MediaHeader.TimeScale = timeScale;
    // Track header durations count in the movie's scale, so sharing the video's scale lets them
    // express its frame times exactly.
    movie.MovieHeader.TimeScale = timeScale;
    return 0;
}

uint32_t addSoundTracks(MovieAtom& movie, uint32_t count, uint16_t channels, uint32_t bytesPerSample, uint16_t bits,
                        uint32_t sampleRate, uint32_t codecType, uint32_t byteOrder) {
    // 1 little-endian, 2 big-endian; the description's 'enda' is 1 for little.
    if (count == 0 || channels == 0 || (byteOrder != 1 && byteOrder != 2)) return kWriterFailure | 2;
    // A failure part of the way through leaves the tracks already added in the movie.
    for (uint32_t i = 0; i < count; ++i)
        if (uint32_t r = movie.addSoundTrack(channels, bytesPerSample, bits, sampleRate, codecType,
                                             byteOrder == 1 ? 1 : 0))
            return kAtomFailure | r;
    return 0;
}

uint32_t metadataRank(const MovieAtom& movie, size_t* rank) {
    std::vector<size_t> ranks;
    movie.FindMetadataTracksByHandlerName(kMetadataHandlerName, &ranks);
    // No match and several matches are both failures, and the rank is then left unset.
    if (ranks.size() != 1) return kWriterFailure | 3;
    *rank = ranks.front();
    return 0;
}

// Stops at the first failure, with the earlier tracks already changed. The timecode step comes
// after the video's edit range is set, because it takes its length from the video track.
uint32_t finishTracks(MovieAtom& movie, const FinishValues& v) {
    if (v.video) {
        if (uint32_t r = movie.setVideoEditRange(v.videoFrameDuration, v.videoTimeScale, v.videoStart))
            return kAtomFailure | r;
    }
    if (v.sound) {
        // 1 only says no sound track kept any samples: those tracks are gone.
        const uint32_t r = movie.conformSoundTracks(v.soundStart);
        if (r && r != 1) return kAtomFailure | r;
    }
    if (v.timecode) {
        const TrackAtom* video = movie.findTrack(fourcc("vide"));
        size_t index = 0;
        if (!video || movie.GetTimecodeTrackIndex(&index)) return kAtomFailure | 2;
        const uint32_t tcScale = movie.Tracks[index].Media.MediaHeader.TimeScale;
        const uint32_t movieScale = movie.MovieHeader.TimeScale;
        // Converts from the movie's scale to the timecode's, multiplying first to keep the
        // fraction: 100100 * 30 / 30000 gives 100, while dividing first would give 90. A zero
        // movie scale gives a span of 0 instead of a division by zero.
        const uint64_t span = movieScale ? video->TrackHeader.Duration * tcScale / movieScale : 0;
        // The duration is passed as 32 bits, so a longer span is held at the maximum and does not
        // wrap to a short one.
        if (uint32_t r = movie.setTimecodeDuration(tcScale, uint32_t(std::min<uint64_t>(span, 0xFFFFFFFFULL))))
            return kAtomFailure | r;
    }
    if (v.metadata) {
        size_t rank = 0;
        if (uint32_t r = metadataRank(movie, &rank)) return r;
        if (uint32_t r = movie.setMetadataEditRange(rank, v.metadataFrameDuration, v.metadataTimeScale,
                                                    v.metadataStart))
            return kAtomFailure | r;
    }
    return 0;
}

}  // namespace TRQuickTimeWriter
