#pragma once
// The file-reader interface through which the importers read video samples,
// audio and file properties, with one reader per container (MOV/MP4, AVI).
// Statuses: 0 done; 2 a missing out-parameter where stated; 4 an audio format
// not accepted; 5 a property not available; 6 no memory; 7 a file, index or
// read failure, a missing track, a sample larger than the file or 256 MiB;
// 21 not supported; 27 an empty video sample.
// A reader is not thread-safe: one user at a time.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/entries/media_services.h"
#include "engine/render/image/engine_status.h"

class TRMediaPlayerSampleBuffer;
class TRMediaPlayerAudioChunk;

class TRMediaPlayerFilePropertyAccesserVisual {
public:
    virtual ~TRMediaPlayerFilePropertyAccesserVisual() = default;
    virtual bool hasVideo() = 0;
    virtual bool reservedQuery() { return true; }
    virtual TRStatus getCodec(uint32_t* fourcc) = 0;
    virtual TRStatus getFrameSize(uint32_t* width, uint32_t* height) = 0;
    virtual TRStatus getFrameRate(uint32_t* frameDuration, uint32_t* timeScale) = 0;
    virtual TRStatus getFrameCount(uint32_t* count) = 0;
    virtual TRStatus getPixelAspect(uint32_t* horizontal, uint32_t* vertical) = 0;
    virtual TRStatus getChannelCount(int32_t* count) = 0;
    virtual TRStatus getEncodingKind(int32_t* kind) = 0;
    // Key frame numbers counted from 0.
    virtual TRStatus getKeyframes(std::set<uint32_t>* keyframes) = 0;
};

class TRMediaPlayerFilePropertyAccesserAudible {
public:
    virtual ~TRMediaPlayerFilePropertyAccesserAudible() = default;
    virtual bool hasAudio() = 0;
    // Tracks are counted from 0 among the file's sound tracks.
    virtual TRStatus getAudioSampleSize(uint32_t track, uint32_t* size) = 0;
    virtual TRStatus getAudioBitsPerSample(uint32_t track, uint16_t* bits) = 0;
    virtual TRStatus getAudioBytesPerFrame(uint32_t track, uint32_t* bytes) = 0;
    virtual TRStatus getAudioChannelCount(uint32_t track, uint32_t* channels) = 0;
    virtual TRStatus getAudioTrackCount(uint32_t* count) = 0;
    virtual TRStatus getAudioSampleRate(uint32_t track, uint32_t* rate) = 0;
    virtual TRStatus getAudioCodec(uint32_t track, uint32_t* fourcc) = 0;
    virtual TRStatus getAudioLength(uint32_t track, uint64_t* samples) = 0;
    // 1 little-endian, 2 big-endian.
    virtual TRStatus getAudioByteOrder(uint32_t track, int32_t* order) = 0;
};

class TRMediaPlayerFilePropertyAccesserKavexMetadata {
public:
    virtual ~TRMediaPlayerFilePropertyAccesserKavexMetadata() = default;
    // Highlight tags of the movie's user data (at most 100).
    virtual TRStatus getLumitagCount(uint32_t* count) = 0;
    virtual TRStatus getLumitag(uint8_t index, uint32_t* value) = 0;
    virtual bool hasKavexMetadataTrack() = 0;
};

// Everything a file can be asked about its media: the visual side first.
class TRMediaPlayerFilePropertyAccesser : public TRMediaPlayerFilePropertyAccesserVisual,
                                          public TRMediaPlayerFilePropertyAccesserAudible,
                                          public TRMediaPlayerFilePropertyAccesserKavexMetadata {};

class TRMediaPlayerFileReader : public TRMediaPlayerFilePropertyAccesser {
public:
    virtual TRStatus open(const std::string& path) = 0;
    virtual TRStatus close() = 0;
    virtual std::string getPath() const { return path; }
    virtual bool hasPath(const std::string& other) const { return path == other; }
    // The sample's bytes into the buffer (its data() then points at them).
    virtual TRStatus readVideoSample(uint32_t frameIndex, TRMediaPlayerSampleBuffer* buffer) = 0;
    // frameCount frames from firstFrame, interleaved, in the file's depth and
    // byte order (48000 or 41400 Hz only); the chunk is shortened at the end
    // of the track.
    virtual TRStatus readAudio(uint32_t track, uint64_t firstFrame, uint32_t frameCount,
                               TRMediaPlayerAudioChunk* chunk) = 0;
    virtual bool isKavexMedia() = 0;

    // Intermediate-codec values of the file's video properties; 5 when the
    // codec does not give them, 2 for a null out.
    TRStatus getChannelCount(int32_t* count) override;
    TRStatus getEncodingKind(int32_t* kind) override;

    // The audio tracks of a file in its track order: movies and AVI files by
    // their headers while every track runs at 48000 Hz; otherwise the first
    // audio stream as libavformat decodes it (codec "dflt"). 2 for a missing
    // list, 7 when no reader can read the file.
    static TRStatus probeFile(const std::string& path, std::vector<AudioTrackInfo>* tracks);

protected:
    // Checks the PCM format the importers take as stored (48000 or 41400 Hz,
    // a listed depth, byte order 1 or 2; else 4) and configures the chunk
    // interleaved: mono with its own layout (the audible importers widen it),
    // other counts as stereo (7 when that does not fit). 4 too when the
    // file's frame size differs from the chunk's, which the copy would overrun.
    static TRStatus configurePcmChunk(TRMediaPlayerAudioChunk* chunk, uint32_t frames, uint32_t channels,
                                      uint32_t rate, uint32_t bits, int32_t order, uint32_t fileFrameBytes);

    std::string path;
};

// A reader's use counter: the sample fetcher ages cached readers with it.
class TRMediaPlayerFileReaderCounterExtender {
public:
    virtual ~TRMediaPlayerFileReaderCounterExtender() = default;
    uint32_t counter = 0;
};

// Samples above this are refused before any memory is taken for them.
constexpr uint64_t kTRMaxVideoSampleBytes = 256ULL << 20;
