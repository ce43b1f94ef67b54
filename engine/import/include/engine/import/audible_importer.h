#pragma once
// Audible importers: each fills an audio chunk with one render node's range
// of a source (a file, a track, a first frame and a frame count) in the
// format the audio renderer asks for. The LPCM importer reads uncompressed
// movie and AVI sound through the file readers and keeps them open while
// they are used; the decoding importer reads every other file through
// FFmpeg (decode, then resampling to the chunk's rate and channels).
//
// Importers serve one caller at a time (the renderer's importer holder
// guards them); the LPCM importer also takes its own lock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/import/audio_chunk.h"
#include "engine/import/file_reader.h"
#include "engine/render/image/engine_status.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerRendererAudible;
class TRMediaPlayerPlayListRenderInfoAudibleNode;
class TRMediaPlayerFileReaderCounterExtender;

// The data base of every member of the audio renderer's stages.
class TRMediaPlayerRendererAudibleMember {
public:
    explicit TRMediaPlayerRendererAudibleMember(TRMediaPlayerRendererAudible* renderer) : owner(renderer) {}
    TRMediaPlayerRendererAudible* owner;  // not owned
};

class TRMediaPlayerImporterAudible : public TRMediaPlayerRendererAudibleMember {
public:
    explicit TRMediaPlayerImporterAudible(TRMediaPlayerRendererAudible* renderer)
        : TRMediaPlayerRendererAudibleMember(renderer) {}
    virtual ~TRMediaPlayerImporterAudible() = default;
    TRMediaPlayerImporterAudible(const TRMediaPlayerImporterAudible&) = delete;
    TRMediaPlayerImporterAudible& operator=(const TRMediaPlayerImporterAudible&) = delete;

    virtual TRStatus reservedFirst() { return kTROk; }
    virtual TRStatus reservedSecond() { return kTROk; }
    virtual TRStatus importAudio(TRMediaPlayerPlayListRenderInfoAudibleNode* node, TRMediaPlayerAudioChunk* chunk) = 0;
    virtual TRStatus importDirect(TRMediaPlayerPlayListRenderInfoAudibleNode* node, TRMediaPlayerAudioChunk* chunk) {
        return importAudio(node, chunk);
    }
    virtual TRStatus setRetention(int32_t count) {
        retention = count;
        return kTROk;
    }

    // Files stay open until unused for 2 x retention + 1 imports.
    int32_t retention = 1;
    // Imports of other sources since the holder last used this importer.
    int32_t idleCount = 0;
};

class TRMediaPlayerImporterAudibleDefault : public TRMediaPlayerImporterAudible {
public:
    using TRMediaPlayerImporterAudible::TRMediaPlayerImporterAudible;
};

// Uncompressed sound of ".mov", ".mp4" and ".avi" files at the renderer's
// rate, depth and byte order; mono is widened to stereo. importAudio answers
// only 1 and 2: a source it cannot take leaves the chunk as it was.
class TRMediaPlayerImporterAudibleLPCM : public TRMediaPlayerImporterAudible {
public:
    explicit TRMediaPlayerImporterAudibleLPCM(TRMediaPlayerRendererAudible* renderer);
    ~TRMediaPlayerImporterAudibleLPCM() override;

    TRStatus importAudio(TRMediaPlayerPlayListRenderInfoAudibleNode* node, TRMediaPlayerAudioChunk* chunk) override;
    // Closes every open reader.
    virtual TRStatus closeAll();

    size_t openReaderCount();
    gcore::Mutex& mutex() { return lock; }

private:
    struct OpenReader {
        std::unique_ptr<TRMediaPlayerFileReader> reader;
        TRMediaPlayerFileReaderCounterExtender* counter = nullptr;
    };
    std::map<std::string, OpenReader> readers;
    gcore::Mutex lock;
    bool valid = false;
};

// The audible properties of any file FFmpeg reads: its first audio stream,
// reported as the decoder's output converted to 16-bit little-endian PCM
// (codec "dflt", one track, byte order 1). Accessors answer 1 when not
// valid, 4 when no file is open, 2 for a track other than 0 or a missing out.
// They carry the names of the file readers' audible interface, which they
// implement.
class TRMediaPlayerFileHeaderParserAudible {
public:
    virtual ~TRMediaPlayerFileHeaderParserAudible() = default;
    virtual std::string getFilePath() = 0;
    virtual bool isSameFile(const std::string& path) = 0;
    virtual TRStatus open(const std::string& path) = 0;
    virtual TRStatus close() = 0;
};

struct TRAudioDecodeState;

class TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport
    : public TRMediaPlayerFileHeaderParserAudible,
      public TRMediaPlayerFilePropertyAccesserAudible {
public:
    TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport();
    ~TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport() override;
    TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport(
        const TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport&) = delete;
    TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport& operator=(
        const TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport&) = delete;

    // True for an open file whose audio stream has a decoder.
    bool hasAudio() override;
    TRStatus getAudioSampleSize(uint32_t track, uint32_t* size) override;  // bytes per sample
    TRStatus getAudioBitsPerSample(uint32_t track, uint16_t* bits) override;
    TRStatus getAudioBytesPerFrame(uint32_t track, uint32_t* bytes) override;
    TRStatus getAudioChannelCount(uint32_t track, uint32_t* channels) override;
    TRStatus getAudioTrackCount(uint32_t* count) override;
    TRStatus getAudioSampleRate(uint32_t track, uint32_t* rate) override;
    TRStatus getAudioCodec(uint32_t track, uint32_t* fourcc) override;
    // Frames from the stream's duration, else the container's; 5 without one.
    TRStatus getAudioLength(uint32_t track, uint64_t* samples) override;
    TRStatus getAudioByteOrder(uint32_t track, int32_t* order) override;
    std::string getFilePath() override { return path; }
    bool isSameFile(const std::string& other) override { return valid && other == path; }
    // 7 when a file is open already; 5 when FFmpeg cannot read an audio stream.
    TRStatus open(const std::string& path) override;
    TRStatus close() override;

protected:
    bool isOpen() const;
    TRStatus checkQuery(uint32_t track, const void* out) const;

    std::unique_ptr<TRAudioDecodeState> decode;
    std::string path;
    bool valid = false;
};

// Decodes and resamples into chunks; keeps the last converted block, so a
// request that continues the previous one (within a second of its end)
// decodes on without seeking. Frames before the file's first audio and after
// its end are silent.
class TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport
    : public TRMediaPlayerImporterAudibleDefault,
      public TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport {
public:
    TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport(TRMediaPlayerRendererAudible* renderer,
                                                             TRMediaPlayerPlayListRenderInfoAudibleNode* node);
    ~TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport() override;

    // 1 not ready; 2 a missing argument, no channels, byte order other than
    // 1, a depth other than 16 or 32, or a range past the file's end (the
    // chunk then stays cleared); 5 a seek that failed; the chunk's statuses.
    TRStatus importAudio(TRMediaPlayerPlayListRenderInfoAudibleNode* node, TRMediaPlayerAudioChunk* chunk) override;

    bool isReady() const { return ready; }
    // Seeks made by imports so far.
    uint32_t seekCount() const { return seeks; }
    uint32_t primingFrameCount() const { return primingFrames; }

private:
    TRStatus readRange(TRMediaPlayerAudioChunk* chunk, uint32_t start, uint32_t count);
    TRStatus seekTo(uint64_t sourceFrame, uint64_t backFrames);
    TRStatus decodeBlock(const TRMediaPlayerAudioChunk* format, uint64_t wanted);

    int32_t outputLayout = 0;
    TRMediaPlayerAudioChunk cache;
    int64_t cacheFirstFrame = 0;  // may start before 0 right after the file's start
    uint32_t primingFrames = 0;
    uint32_t seeks = 0;
    bool cacheValid = false;
    bool seekReachedStart = false;
    bool ready = false;
};

// The engine's start-up entry for media import: takes a share of the decode
// runtime (loadMediaFoundation). Always 0.
TRStatus startMediaImport();
