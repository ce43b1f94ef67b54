#pragma once
// The encoders behind the component-fed writer: a video encoder compresses
// rendered frames, an audio encoder turns audio chunks into samples. Both take
// work on the caller's thread, do it on threads of their own and hand each
// finished sample back to the writer that owns them (SampleReady), or report
// a failure to it (ReportFailure, which aborts the export). They also tell the
// container how to describe their samples.
//
// Codes: 1 not valid or no owner; 2 a null argument; 4 refused in the present
// state (prepared twice); 5 failure; 6 out of memory.
#include <cstdint>
#include <string>

#include "engine/render/image/engine_status.h"

class TRMediaPlayerExporterEncoderFileWriterDirectComponents;
class TRMediaPlayerImageSetAsyncPipeline;
class TRMediaPlayerSampleBufferAsyncPipeline;
class TRMediaPlayerAudioChunk;

// A four-character code with the first character in the most significant byte.
constexpr uint32_t trFourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// True on a thread an encoder started for its work. The writer uses it to
// tell an abort reported from an encoder's thread (which must not wait for
// the writer thread) from one its driver calls.
bool trIsOnEncoderThread();
void trMarkEncoderThread();

class TRMediaPlayerEncoder {
public:
    explicit TRMediaPlayerEncoder(TRMediaPlayerExporterEncoderFileWriterDirectComponents* owner) : m_owner(owner) {}
    virtual ~TRMediaPlayerEncoder() = default;
    TRMediaPlayerEncoder(const TRMediaPlayerEncoder&) = delete;
    TRMediaPlayerEncoder& operator=(const TRMediaPlayerEncoder&) = delete;

    virtual TRStatus Prepare(uint32_t width, uint32_t height, int32_t renderRequirements) = 0;
    virtual TRStatus GetPixelFormat(int32_t* out) = 0;
    virtual TRStatus GetBitDepth(int32_t* out) = 0;
    // Takes one frame; the sample goes to buffer and SampleReady is called
    // with it from the encoder's thread.
    virtual TRStatus Encode(TRMediaPlayerImageSetAsyncPipeline* set,
                            TRMediaPlayerSampleBufferAsyncPipeline* buffer) = 0;
    // The owner's OnVideoSampleEncoded; 1 without owner.
    virtual TRStatus SampleReady(TRMediaPlayerSampleBufferAsyncPipeline* buffer);
    // Ends every encoding thread; the encoder may be prepared again.
    virtual TRStatus Stop() = 0;
    // The owner's Abort(code); 1 without owner.
    virtual TRStatus ReportFailure(TRStatus code);
    virtual TRStatus Flush(uint32_t /*finalFrame*/) { return kTROk; }
    virtual uint32_t GetCodecType() = 0;
    virtual uint32_t GetVendor() = 0;
    virtual uint16_t GetSampleDescriptionVersion() = 0;
    virtual std::string GetCompressorName() = 0;
    virtual bool IsValid() = 0;

protected:
    TRMediaPlayerExporterEncoderFileWriterDirectComponents* m_owner;
};

class TRMediaPlayerEncoderAudible {
public:
    explicit TRMediaPlayerEncoderAudible(TRMediaPlayerExporterEncoderFileWriterDirectComponents* owner)
        : m_owner(owner) {}
    virtual ~TRMediaPlayerEncoderAudible() = default;
    TRMediaPlayerEncoderAudible(const TRMediaPlayerEncoderAudible&) = delete;
    TRMediaPlayerEncoderAudible& operator=(const TRMediaPlayerEncoderAudible&) = delete;

    virtual TRStatus Prepare() = 0;
    virtual TRStatus Encode(TRMediaPlayerAudioChunk* chunk, TRMediaPlayerSampleBufferAsyncPipeline* buffer) = 0;
    // The owner's OnAudioSampleEncoded; 1 without owner.
    virtual TRStatus SampleReady(TRMediaPlayerSampleBufferAsyncPipeline* buffer);
    virtual TRStatus GetBitsPerSample(int32_t* out) = 0;
    virtual TRStatus GetChannelCount(int32_t* out) = 0;
    virtual TRStatus GetTrackCount(int32_t* out) = 0;
    virtual TRStatus GetByteOrder(int32_t* out) = 0;
    virtual TRStatus Stop() = 0;
    // The owner's Abort(code); 1 without owner.
    virtual TRStatus ReportFailure(TRStatus code);
    virtual uint32_t GetCodecType() = 0;
    virtual bool IsValid() = 0;

protected:
    TRMediaPlayerExporterEncoderFileWriterDirectComponents* m_owner;
};
