#pragma once
// The QuickTime writer of the export, over a file writer type (the file
// writer of the atom library or a stand-in): a 48-byte header block first,
// every sample written where the file ends as it arrives (only offsets, sizes
// and counts are kept), and the movie atom after the data once Finish has
// patched the 'mdat' size. Built on the re-mux writer's movie-at-end form.
// Not thread-safe.
//
// Results: 0; n | 0x20000 a refused call (not open, track missing or already
// there) or a file write that failed with n; n | 0x10000 a movie atom step
// that failed with n.
#include <cstdint>
#include <string>
#include <vector>

#include "quicktime/cgibin_writer.h"
#include "quicktime/file_io.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/timecode.h"

namespace TRQuickTimeWriter {

constexpr uint32_t kWriterFailure = kxshare::kWriterFailure;
constexpr uint32_t kAtomFailure = kxshare::kAtomFailure;

// Bytes handed to the writer; never copied.
struct Buffer {
    const void* data = nullptr;
    uint64_t size = 0;
};

// The metadata track the writer fills carries this in its handler name.
extern const char kMetadataHandlerName[];

// The frame number a timecode sample holds, at fps frames per second.
uint32_t timecodeFrameNumber(const TessarinQuickTime64Atom::TimecodeValue& timecode, uint32_t fps);
// The four bytes of a timecode sample: big-endian, as the format defines it
// and as the trim reads a source's; little-endian bytes would give every other
// reader of the file another start time.
void timecodeSampleBytes(uint32_t frameNumber, uint8_t out[4]);
// The sound description's bytes per sample for a bit depth; 0 for a depth the
// container does not take.
uint32_t bytesPerSoundSample(uint32_t bits);

// Steps of the writer that do not depend on the file writer type.
uint32_t addVideoTrack(TessarinQuickTime64Atom::MovieAtom& movie, uint32_t width, uint32_t height,
                       uint32_t timeScale, uint16_t depth, uint32_t codecType, uint32_t vendor, uint16_t version,
                       const std::string& compressorName);
uint32_t addSoundTracks(TessarinQuickTime64Atom::MovieAtom& movie, uint32_t count, uint16_t channels,
                        uint32_t bytesPerSample, uint16_t bits, uint32_t sampleRate, uint32_t codecType,
                        uint32_t byteOrder);
// Durations and edits of every track for Finish.
struct FinishValues {
    bool video = false, sound = false, timecode = false, metadata = false;
    uint32_t videoFrameDuration = 1, videoTimeScale = 1;
    uint32_t metadataFrameDuration = 1, metadataTimeScale = 1;
    double videoStart = 0, soundStart = 0, metadataStart = 0;
};
uint32_t finishTracks(TessarinQuickTime64Atom::MovieAtom& movie, const FinishValues& values);
// The rank of the one metadata track the writer fills; kWriterFailure | 3
// unless there is exactly one.
uint32_t metadataRank(const TessarinQuickTime64Atom::MovieAtom& movie, size_t* rank);

}  // namespace TRQuickTimeWriter

template <typename FileWriterT>
class QuickTimeFilePropertyWriter {
public:
    using Buffer = TRQuickTimeWriter::Buffer;

    QuickTimeFilePropertyWriter() : m_writer(&m_file) {}
    virtual ~QuickTimeFilePropertyWriter() = default;
    QuickTimeFilePropertyWriter(const QuickTimeFilePropertyWriter&) = delete;
    QuickTimeFilePropertyWriter& operator=(const QuickTimeFilePropertyWriter&) = delete;

    virtual uint32_t PutVideoSample(const Buffer& buffer, uint32_t duration) {
        if (uint32_t r = AppendVideoSample(buffer, duration)) return r;
        return flush();
    }
    virtual uint32_t AppendVideoSample(const Buffer& buffer, uint32_t duration) {
        if (!m_open || !m_videoTrack) return TRQuickTimeWriter::kWriterFailure;
        const uint32_t d = m_videoSampleDuration ? m_videoSampleDuration : duration;
        if (d == 0 || buffer.size > 0xFFFFFFFFULL) return TRQuickTimeWriter::kWriterFailure | 2;
        uint64_t offset = 0;
        if (uint32_t r = m_writer.AppendData(buffer.data, buffer.size, &offset)) return r;
        if (uint32_t r = movie().addVideoSamples(offset, {uint32_t(buffer.size)}, d))
            return TRQuickTimeWriter::kAtomFailure | r;
        return 0;
    }
    virtual uint32_t PutSoundSamples(const Buffer& buffer, uint32_t track, uint32_t count) {
        if (uint32_t r = AppendSoundSamples(buffer, track, count)) return r;
        return flush();
    }
    virtual uint32_t AppendSoundSamples(const Buffer& buffer, uint32_t track, uint32_t count) {
        if (!m_open || !m_soundTracks) return TRQuickTimeWriter::kWriterFailure;
        uint64_t offset = 0;
        if (uint32_t r = m_writer.AppendData(buffer.data, buffer.size, &offset)) return r;
        if (uint32_t r = movie().addSoundSamples(track, offset, count)) return TRQuickTimeWriter::kAtomFailure | r;
        return 0;
    }
    virtual uint32_t PutSizedSoundSamples(const Buffer& buffer, uint32_t track, uint32_t count) {
        if (uint32_t r = AppendSizedSoundSamples(buffer, track, count)) return r;
        return flush();
    }
    virtual uint32_t AppendSizedSoundSamples(const Buffer& buffer, uint32_t track, uint32_t count) {
        if (!m_open || !m_soundTracks) return TRQuickTimeWriter::kWriterFailure;
        if (buffer.size > 0xFFFFFFFFULL) return TRQuickTimeWriter::kWriterFailure | 2;
        uint64_t offset = 0;
        if (uint32_t r = m_writer.AppendData(buffer.data, buffer.size, &offset)) return r;
        if (uint32_t r = movie().addSoundPackets(track, offset, {uint32_t(buffer.size)}, count))
            return TRQuickTimeWriter::kAtomFailure | r;
        return 0;
    }
    // Needs a timecode track (AddTimecodeTrack); once only.
    virtual uint32_t PutTimecode(const TessarinQuickTime64Atom::TimecodeValue& timecode) {
        if (!m_open || !m_timecode || m_timecodeWritten) return TRQuickTimeWriter::kWriterFailure;
        size_t index = 0;
        if (uint32_t r = movie().GetTimecodeTrackIndex(&index)) return TRQuickTimeWriter::kAtomFailure | r;
        const auto* table = movie().Tracks[index].Media.MediaInformation
                                ? movie().Tracks[index].Media.MediaInformation->SampleTable.get()
                                : nullptr;
        const auto* d = table ? table->SampleDescription.template entry<TessarinQuickTime64Atom::TimeCodeSampleDescription>()
                              : nullptr;
        if (!d) return TRQuickTimeWriter::kAtomFailure | 10;
        uint8_t bytes[4];
        TRQuickTimeWriter::timecodeSampleBytes(TRQuickTimeWriter::timecodeFrameNumber(timecode, d->NumberOfFrames),
                                               bytes);
        uint64_t offset = 0;
        if (uint32_t r = m_writer.AppendData(bytes, 4, &offset)) return r;
        if (uint32_t r = movie().addTimecodeSample(offset, 4)) return TRQuickTimeWriter::kAtomFailure | r;
        // A timecode without a name adds no empty name atom to the track.
        if (!timecode.name.empty())
            if (uint32_t r = movie().setTimecodeName(timecode.name)) return TRQuickTimeWriter::kAtomFailure | r;
        if (uint32_t r = timecode.dropFrame() ? movie().setTimecodeDropFrame() : movie().clearTimecodeDropFrame())
            return TRQuickTimeWriter::kAtomFailure | r;
        m_timecodeWritten = true;
        return flush();
    }
    virtual uint32_t PutMetadataSample(const Buffer& buffer, uint32_t duration) {
        if (uint32_t r = AppendMetadataSample(buffer, duration)) return r;
        return flush();
    }
    virtual uint32_t AppendMetadataSample(const Buffer& buffer, uint32_t duration) {
        if (!m_open || !m_metadata) return TRQuickTimeWriter::kWriterFailure;
        const uint32_t d = m_metadataSampleDuration ? m_metadataSampleDuration : duration;
        if (d == 0 || buffer.size > 0xFFFFFFFFULL) return TRQuickTimeWriter::kWriterFailure | 2;
        size_t rank = 0;
        if (uint32_t r = TRQuickTimeWriter::metadataRank(movie(), &rank)) return r;
        uint64_t offset = 0;
        if (uint32_t r = m_writer.AppendData(buffer.data, buffer.size, &offset)) return r;
        if (uint32_t r = movie().addMetadataSample(rank, offset, uint32_t(buffer.size), d))
            return TRQuickTimeWriter::kAtomFailure | r;
        return 0;
    }

    // Creates or truncates the file and writes the header block.
    uint32_t OpenFile(const std::string& path) {
        if (m_open || m_closed) return TRQuickTimeWriter::kWriterFailure;
        if (uint32_t r = m_file.Open(path)) return TRQuickTimeWriter::kWriterFailure | r;
        if (uint32_t r = m_writer.OpenAtEnd()) {
            m_file.Close();
            return r;
        }
        m_open = true;
        return 0;
    }
    uint32_t AddVideoTrack(uint32_t width, uint32_t height, uint32_t frameDuration, uint32_t timeScale,
                           uint16_t bitDepth, uint32_t codecType, uint32_t vendor, uint16_t descriptionVersion,
                           const std::string& compressorName) {
        if (!m_open || m_videoTrack) return TRQuickTimeWriter::kWriterFailure;
        if (uint32_t r = TRQuickTimeWriter::addVideoTrack(movie(), width, height, timeScale, bitDepth, codecType,
                                                          vendor, descriptionVersion, compressorName))
            return r;
        m_videoFrameDuration = frameDuration;
        m_videoTimeScale = timeScale;
        m_videoTrack = true;
        return 0;
    }
    uint32_t AddSoundTracks(uint32_t count, uint16_t channels, uint32_t bytesPerSample, uint16_t bits,
                            uint32_t sampleRate, uint32_t codecType, uint32_t byteOrder) {
        if (!m_open || m_soundTracks) return TRQuickTimeWriter::kWriterFailure;
        if (uint32_t r = TRQuickTimeWriter::addSoundTracks(movie(), count, channels, bytesPerSample, bits,
                                                           sampleRate, codecType, byteOrder))
            return r;
        m_soundTracks = true;
        return 0;
    }
    // The timecode track under the video track that PutTimecode fills.
    uint32_t AddTimecodeTrack(uint32_t timeScale, uint32_t frameDuration, uint8_t framesPerSecond) {
        if (!m_open || !m_videoTrack || m_timecode) return TRQuickTimeWriter::kWriterFailure;
        uint32_t width = 0, height = 0;
        movie().GetVideoDimensions(&width, &height);
        if (uint32_t r = movie().addTimecodeTrack(timeScale, frameDuration, framesPerSecond, width, 16,
                                                  int32_t(height) - 16))
            return TRQuickTimeWriter::kAtomFailure | r;
        m_timecode = true;
        return 0;
    }
    // The metadata track that the metadata samples go to.
    uint32_t AddMetadataTrack(uint32_t frameDuration, uint32_t timeScale) {
        if (!m_open || m_metadata) return TRQuickTimeWriter::kWriterFailure;
        if (uint32_t r = movie().AddMetadataTrack(TRQuickTimeWriter::kMetadataHandlerName))
            return TRQuickTimeWriter::kAtomFailure | r;
        m_metadataFrameDuration = frameDuration;
        m_metadataTimeScale = timeScale;
        m_metadata = true;
        return 0;
    }

    void setVideoSampleDuration(uint32_t d) { m_videoSampleDuration = d; }
    void setMetadataSampleDuration(uint32_t d) { m_metadataSampleDuration = d; }
    bool isOpen() const { return m_open; }
    const TessarinQuickTime64Atom::MovieAtom& movieAtom() const { return m_writer.movie(); }
    FileWriterT& fileWriter() { return m_file; }

protected:
    TessarinQuickTime64Atom::MovieAtom& movie() { return m_writer.mutableMovie(); }
    uint32_t flush() { return m_file.Flush() ? TRQuickTimeWriter::kWriterFailure | 1 : 0; }

    // Finishes the tracks, patches 'mdat', writes the movie atom and closes
    // the file writer. Nothing happens when not open (a later call included).
    uint32_t finishFile(double videoStart, double soundStart, double metadataStart) {
        if (!m_open) return 0;
        m_open = false;
        m_closed = true;
        TRQuickTimeWriter::FinishValues v;
        v.video = m_videoTrack;
        v.sound = m_soundTracks;
        // A timecode track whose one sample was never written gets no span:
        // it would last the movie's length without a sample to show.
        v.timecode = m_timecode && m_timecodeWritten;
        v.metadata = m_metadata;
        v.videoFrameDuration = m_videoFrameDuration;
        v.videoTimeScale = m_videoTimeScale;
        v.metadataFrameDuration = m_metadataFrameDuration;
        v.metadataTimeScale = m_metadataTimeScale;
        v.videoStart = videoStart;
        v.soundStart = soundStart;
        v.metadataStart = metadataStart;
        // The tracks are finished before the 'mdat' size is patched: neither step
        // reads what the other writes. The data and the mdat size are written
        // even when a track could not be finished.
        uint32_t result = TRQuickTimeWriter::finishTracks(movie(), v);
        if (uint32_t r = m_writer.FinishAtEnd()) result = result ? result : r;
        if (m_file.Close()) result |= TRQuickTimeWriter::kWriterFailure;
        return result;
    }

private:
    FileWriterT m_file;
    // Holds the movie atom being built: one copy of the movie-at-end layout,
    // shared with the trim and the share service's re-mux (see CGIBinWriter).
    // No allocator is kept: no write buffer takes one.
    kxshare::CGIBinWriter m_writer;
    uint32_t m_videoFrameDuration = 1;
    uint32_t m_videoTimeScale = 1;
    uint32_t m_videoSampleDuration = 0;
    uint32_t m_metadataFrameDuration = 1;
    uint32_t m_metadataTimeScale = 1;
    uint32_t m_metadataSampleDuration = 0;
    bool m_open = false;
    bool m_closed = false;
    bool m_videoTrack = false, m_soundTracks = false, m_timecode = false, m_metadata = false;
    bool m_timecodeWritten = false;
};

template <typename FileWriterT>
class BasicQuickTimeWriter : public QuickTimeFilePropertyWriter<FileWriterT> {
public:
    // Start values in seconds become the media times of the tracks' edits.
    virtual uint32_t Finish(double videoStart, double soundStart, double metadataStart) {
        return this->finishFile(videoStart, soundStart, metadataStart);
    }
};
