#pragma once
// What the re-mux takes from its two inputs: the transcoded clip's video and
// sound (values, codec configurations, tables, samples) and the camera file's
// metadata track, timecode and user data. Shared by the re-mux and the trim.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "quicktime/cgibin_writer.h"
#include "quicktime/file_io.h"
#include "quicktime/movie_atoms.h"

namespace kxshare {
namespace remux {

constexpr int kNoMemory = 5;
constexpr int kNoProperty = 6;

struct Sample {
    uint64_t offset = 0;  // in its input
    uint32_t size = 0;
    uint32_t duration = 0;
    uint64_t time = 0;  // start, in its media's time scale
};

struct VideoSource {
    bool present = false;
    VideoTrackSetup setup;
    uint32_t colorType = TessarinQuickTime64Atom::fourcc("nclx");
    uint32_t matrix[9] = {};
    int64_t editMediaTime = 0;
    double shownSeconds = 0;
    uint32_t leftOut = 0;  // a last sample that could not be looked up: not copied, still counted
    std::set<uint32_t> sync;
    std::vector<TessarinQuickTime64Atom::CompositionOffsetsAtom::CompositionOffsetsTableEntry> compositionOffsets;
    uint8_t compositionVersion = 0;
    std::vector<uint8_t> dependencies;
    std::vector<TessarinQuickTime64Atom::TimeToSampleAtom::TimeToSampleTableEntry> times;
    TessarinQuickTime64Atom::AVCCAtom avcc;
    std::vector<Sample> samples;
    VideoDescriptionValues description;  // for an output that carries them over
};

struct AudioSource {
    bool present = false;
    AudioTrackSetup setup;
    SoundDescriptionValues description;  // for an output that carries them over
    uint32_t timeScale = 0;
    int64_t editMediaTime = 0;
    double shownSeconds = 0;
    uint32_t leftOut = 0;
    TessarinQuickTime64Atom::GenericSoundCompressionAtom esds;
    std::vector<Sample> samples;
};

struct MetadataSource {
    bool present = false;
    uint32_t timeScale = 0, sampleDuration = 0;
    int64_t editMediaTime = 0;
    double seconds = 0;
    uint32_t leftOut = 0;
    std::vector<Sample> samples;
};

struct TimecodeSource {
    bool present = false;
    TimecodeTrackSetup setup;
    uint32_t frameNumber = 0;
};

struct Sources {
    VideoSource video;
    AudioSource audio;
    MetadataSource metadata;
    TimecodeSource timecode;
    bool userDataPresent = false;
    TessarinQuickTime64Atom::UserDataAtom userData;
};

// 0, kNoProperty when a video value cannot be read, kNoMemory, or a sample table failure.
int readVideo(const TessarinQuickTime64Atom::MovieAtom& movie, VideoSource* v);
// 0 also when the sound is left out (not AAC, or a value missing); kNoMemory.
// The re-mux warns when it leaves a sound track out; the trim, which fails
// without it, does not.
int readAudio(const TessarinQuickTime64Atom::MovieAtom& movie, AudioSource* a, bool warnLeftOut = true);
// The single track named "Kavex MET"; none when there are several.
uint32_t readMetadataTrack(const TessarinQuickTime64Atom::MovieAtom& movie, MetadataSource* m);
// The timecode track's description and first frame number, read from file;
// none (and 0) when any of them cannot be read.
uint32_t readTimecode(const TessarinQuickTime64Atom::MovieAtom& movie, TessarinQuickTime64Atom::FileIO& file,
                      TimecodeSource* tc);

}  // namespace remux
}  // namespace kxshare
