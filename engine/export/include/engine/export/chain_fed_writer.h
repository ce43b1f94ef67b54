#pragma once
// The base of the writers that take finished frames from the render chain:
// the driver renders each frame and the writer encodes and stores it on the
// driver's thread inside EncodeAndWrite. Adds the tie to the driver and the
// render format the writer asks for (BGRA 8-bit images; 16-bit, one track,
// two channels, byte order 1 for audio), and the steps every such writer
// shares: choosing the image of a set, checking it against the format,
// reporting progress and giving the frame back to the driver's pools.
//
// Codes: 1 writer invalid, missing shared state or an unsupported render
// requirement; 2 a null argument or an image set without the required image;
// 5 a shared state of another kind, or an image whose size or format differs.
#include <cstdint>
#include <string>

#include "engine/export/file_writer.h"

class TRMediaPlayerImage;

class TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData
    : public TRMediaPlayerExporterEncoderFileWriterMainThreadData {
public:
    TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData();
    bool IsValid() const override { return chainValid; }

    // Fixed at construction.
    int32_t videoPixelFormat = 0;
    int32_t videoBitDepth = 0;
    int32_t audioBitsPerSample = 0;
    int32_t audioTrackCount = 0;
    int32_t audioChannelCount = 0;
    int32_t audioByteOrder = 0;

private:
    bool chainValid = false;
};

class TRMediaPlayerExporterEncoderFileWriterAbstractedChain : public TRMediaPlayerExporterEncoderFileWriter {
public:
    TRMediaPlayerExporterEncoderFileWriterAbstractedChain();

    // 2 for none (the owner stays).
    TRStatus SetExporter(TRMediaPlayerExporter* exporter) override;
    TRStatus GetVideoPixelFormat(int32_t* out) override;
    TRStatus GetVideoBitDepth(int32_t* out) override;
    TRStatus GetAudioBitsPerSample(int32_t* out) override;
    TRStatus GetAudioTrackCount(int32_t* out) override;
    TRStatus GetAudioChannelCount(int32_t* out) override;
    TRStatus GetAudioByteOrder(int32_t* out) override;
    bool IsAttachedTo(const TRMediaPlayerExporter* exporter) override;
    bool IsValid() override { return m_chainValid; }

    // The user settings folder the colour-processing override is read from
    // (empty: the user's own); a seam for tests, which must not read the
    // user's own settings.
    void setOverrideSettingsFolder(const std::string& folder) { m_overrideSettingsFolder = folder; }

protected:
    // The chain-fed shared state, or null with the status (1 or 5) in *status.
    TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData* chainState(TRStatus* status);
    // The image of the set that the render requirements choose (4 and 32768
    // both take key 32768). With overrideForOne, requirement 1 takes the
    // colour-processing override's key.
    TRStatus selectImage(TRMediaPlayerImageSetAsyncPipeline* set, bool overrideForOne, TRMediaPlayerImage** out);
    // 5 unless the image has the state's size, pixel format and bit depth and
    // a depth of 8, 10, 12 or 16.
    TRStatus checkImage(const TRMediaPlayerImage* image);
    // Progress (frameCount / frame total) and frame listeners, then the
    // writer's own frame counter grows: the first of N frames reports 0, the
    // last (N - 1) / N.
    void reportFrame(uint32_t& frameCount);
    // The images back to the driver's image pool, the set deleted, the chunk
    // back to the driver's chunk pool.
    void recycleFrame(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk);
    TRMediaPlayerExporter* owningExporter();

private:
    TRStatus readFormat(int32_t* out, int32_t TRMediaPlayerExporterEncoderFileWriterAbstractedChainMainThreadData::*field);

    std::string m_overrideSettingsFolder;
    bool m_chainValid = false;
};
