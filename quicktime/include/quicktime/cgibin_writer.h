#pragma once
// The movie writer the re-mux builds its output with: it keeps the movie atom
// being built (tracks, sample tables, edits) and writes the file header, the
// movie atom and the media data header ahead of sample data. Without a file
// writer it only builds, which the size trials use. Samples of one track that
// follow each other in the data form one chunk. Not thread-safe.
//
// Results: 0; n | 0x10000 an atom-library step failed with n; n | 0x20000 a
// refused call (not open, track missing or already set, no room) or a file
// write that failed with n.
//
// The movie-at-end form (OpenAtEnd, AppendData, FinishAtEnd) writes a fixed
// 48-byte block first (ftyp, wide, mdat with a placeholder size), appends the
// sample data where the file ends as it comes, and once done patches the mdat
// size and writes the movie atom after the data. Its caller builds the tracks
// on mutableMovie() with the atom library's builders.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quicktime/file_io.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/timecode.h"

namespace kxshare {

constexpr uint32_t kAtomFailure = 0x10000;
constexpr uint32_t kWriterFailure = 0x20000;

// A source's video sample description values and track volume, for an
// output that carries them over unchanged (the trim).
struct VideoDescriptionValues {
    uint16_t revisionLevel = 0;
    uint32_t temporalQuality = 0, spatialQuality = 0;
    uint32_t horizontalResolution = 0x480000, verticalResolution = 0x480000;
    uint32_t dataSize = 0;
    uint16_t frameCount = 1;
    int16_t colorTableId = -1;
    uint16_t trackVolume = 0;
};

struct VideoTrackSetup {
    uint32_t width = 0, height = 0;
    uint32_t timeScale = 0, sampleDuration = 0;
    uint32_t horizontalSpacing = 1, verticalSpacing = 1;
    uint16_t depth = 24;
    uint32_t vendor = 0;
    uint16_t version = 0;
    std::string compressorName, handlerName;
    std::optional<VideoDescriptionValues> sourceValues;  // the writer's own when absent
};

// A source's sound sample description values, for an output that carries them
// over (the trim): version 2 stays 2, any other is written as 1.
struct SoundDescriptionValues {
    uint16_t version = 0;
    int16_t compressionId = 0;
    // version 1
    uint32_t samplesPerPacket = 0, bytesPerPacket = 0, bytesPerFrame = 0, bytesPerSample = 0;
    // version 2, with the fixed values it keeps in the common fields
    uint16_t commonChannels = 3, commonSampleSize = 16, packetSize = 0;
    uint32_t commonSampleRate = 0x00010000;  // 16.16
    uint32_t sizeOfStructOnly = 0;
    double audioSampleRate = 0;
    uint32_t numAudioChannels = 0, always7F000000 = 0x7F000000, constBitsPerChannel = 0, formatSpecificFlags = 0;
    uint32_t constBytesPerAudioPacket = 0, constLPCMFramesPerAudioPacket = 0;
};

struct AudioTrackSetup {
    uint16_t channels = 2;
    uint16_t sampleSize = 16;
    uint32_t samplesPerPacket = 1024;
    uint32_t sampleRate = 48000;
    std::optional<SoundDescriptionValues> sourceDescription;  // the writer's own form when absent
};

struct TimecodeTrackSetup {
    uint32_t timeScale = 0, frameDuration = 0;
    uint8_t framesPerSecond = 0;
    bool dropFrame = false;
    std::string name;
};

// The trim's output writer, one class over the FileWriter interface (the
// trim writes over a StdOutFileWriter), rather than a template derived from
// the export's streaming QuickTime writer (QuickTimeFilePropertyWriter, which
// holds one of these instead). That writer lives in the export engine, above
// the render engine; the share service's re-mux writes MP4 files through this
// same class while linking only this library, and a second copy of the
// moov-before-mdat layout for it would drift from the trim's. The one shared
// class was accepted over the template tree for that reason.
class CGIBinWriter {
public:
    // out is borrowed; null for a writer that only builds.
    explicit CGIBinWriter(TessarinQuickTime64Atom::FileWriter* out = nullptr) : m_out(out) {}
    CGIBinWriter(const CGIBinWriter&) = delete;
    CGIBinWriter& operator=(const CGIBinWriter&) = delete;

    uint32_t Open();
    // The file-type atom the header starts with (by default 'qt  ', as the re-mux writes).
    void SetFileType(const TessarinQuickTime64Atom::FtypAtom& type) { m_fileType = type; }
    uint32_t SetVideoTrack(const VideoTrackSetup& setup);
    uint32_t SetColorParameterType(uint32_t type);
    uint32_t SetAudioTrack(const AudioTrackSetup& setup);
    // Needs the video track: the timecode track sits under the picture.
    uint32_t SetTimecodeTrack(const TimecodeTrackSetup& setup);
    // editMediaTime (in the track's units) is where its edit starts, as in the source.
    uint32_t SetMetadataTrack(uint32_t timeScale, uint32_t defaultSampleDuration, int64_t editMediaTime = 0);

    // duration 0 takes the track's default.
    uint32_t AddVideoSample(uint64_t offset, uint32_t size, uint32_t duration = 0);
    uint32_t AddAudioSample(uint64_t offset, uint32_t size, uint32_t duration);
    uint32_t AddMetadataSample(uint64_t offset, uint32_t size, uint32_t duration = 0);
    // The 4-byte frame-number sample of the timecode track.
    uint32_t AddTimecodeSample(uint64_t offset);
    // Ends the chunk being gathered: the next sample starts a chunk of its own,
    // even right after this one in the data.
    uint32_t EndChunk() { return flush(); }

    uint32_t AttachUserData(const TessarinQuickTime64Atom::UserDataAtom& userData);
    uint32_t AttachAVCConfiguration(const TessarinQuickTime64Atom::AVCCAtom& config);
    uint32_t AttachSoundCompression(const TessarinQuickTime64Atom::GenericSoundCompressionAtom& config);
    // Tables replacing the ones the added samples made; empty ones are left out.
    uint32_t AttachVideoTables(
        const std::set<uint32_t>& syncSamples,
        const std::vector<TessarinQuickTime64Atom::CompositionOffsetsAtom::CompositionOffsetsTableEntry>& offsets,
        const std::vector<uint8_t>& dependencies,
        const std::vector<TessarinQuickTime64Atom::TimeToSampleAtom::TimeToSampleTableEntry>& times,
        uint8_t compositionOffsetsVersion = 0);

    // Durations and single edits of every track from the samples held; the two
    // start values become the video and audio edits' media times. A shown
    // length above 0 (seconds) keeps a source's edit, which may end before its
    // last sample (encoder padding); 0 shows every sample. Once only.
    uint32_t Finish(double videoStartSeconds, double audioStartSeconds, double metadataSeconds,
                    double videoShownSeconds = 0, double audioShownSeconds = 0);
    // Bytes the file header, movie atom and media data header take for a data length.
    uint64_t HeaderBytes(uint64_t dataLength) const;
    // Writes the header so that sample data begins at dataOffset (padding with
    // a "free" atom); refused when the header does not fit in front of it.
    uint32_t WriteMovie(uint64_t dataLength, uint64_t dataOffset);
    uint32_t WriteSample(const void* bytes, uint64_t length);
    // Writes the record's frame number, counted at the timecode track's rate,
    // as one 4-byte big-endian sample, the byte order the format gives it (a
    // little-endian number would show every other reader another start time);
    // a writer failure without timecode track.
    uint32_t WriteTimecodeSample(const TessarinQuickTime64Atom::TimecodeValue& record);
    uint32_t Close();

    // Movie-at-end form. The mdat size left in a file that was never finished.
    static constexpr uint32_t kPlaceholderMdatSize = 8675309;
    static constexpr uint64_t kHeaderBlockBytes = 48;
    uint32_t OpenAtEnd();
    // Writes at the current end; offset receives where the bytes begin.
    uint32_t AppendData(const void* bytes, uint64_t length, uint64_t* offset);
    // The mdat header over the data written so far (64-bit over 'wide' from
    // 4 GiB of data), then the movie atom at the end. Once only.
    uint32_t FinishAtEnd();

    const TessarinQuickTime64Atom::MovieAtom& movie() const { return m_movie; }
    TessarinQuickTime64Atom::MovieAtom& mutableMovie() { return m_movie; }

private:
    TessarinQuickTime64Atom::FtypAtom m_fileType;
    enum class Kind { Video, Audio, Metadata, Timecode };
    struct Pending {
        TessarinQuickTime64Atom::SampleTableAtom* table = nullptr;
        uint64_t offset = 0, end = 0;
        std::vector<uint32_t> sizes, durations;
        bool timed = true;
    };
    uint32_t addSample(Kind kind, uint64_t offset, uint32_t size, uint32_t duration);
    uint32_t flush();
    TessarinQuickTime64Atom::TrackAtom* track(Kind kind);

    TessarinQuickTime64Atom::FileWriter* m_out;
    TessarinQuickTime64Atom::MovieAtom m_movie;
    bool m_open = false, m_finished = false, m_atEnd = false;
    uint64_t m_end = 0;
    bool m_video = false, m_audio = false, m_metadata = false, m_timecode = false;
    uint32_t m_videoDefaultDuration = 0, m_metadataDefaultDuration = 0;
    size_t m_metadataRank = 0;
    int64_t m_metadataMediaTime = 0;
    Pending m_pending;
};

}  // namespace kxshare
