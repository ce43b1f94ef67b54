#pragma once
// The H.264 MP4 writer: each rendered BGRA frame (or a clip's own planar
// 4:2:0 picture, BT.709 limited range, taken as it is) becomes an H.264 picture
// (libx264, Main profile, average bit rate without a VBV cap, key frames at
// most GOP size apart) and each 16-bit stereo PCM block goes through a FIFO
// into 1024-sample AAC frames at 128 kbit/s; libavformat's "mp4" muxer writes
// the file. Pictures are converted with BT.709 coefficients and tagged so.
// Audio times count samples, so sound never drifts against the picture.
//
// Codes beyond the chain-fed ones: 1 writer not valid (no shared state, the
// decode runtime not loaded or shut down when it was made, libx264 or the
// muxer missing); 2 a missing frame or audio block, flags not 0, render
// requirement 2, an image that is not the render pipeline's; 4 not started; 5
// a failed encoder or muxer call, an odd frame size, an image of another size
// or format; 6 an encoder object or a frame buffer that cannot be made; 8
// started already. The file is written under a temporary name beside the output and
// takes its name when Stop has finished it (Stop answers 5 when it could not);
// a failed Start, Cancel and Abort leave nothing.
//
// Runs on the export driver's thread; not to be shared between threads.
#include <cstdint>
#include <memory>

#include "engine/export/chain_fed_writer.h"

// The encoder's frame threads on this many usable cores (0: libx264's own count).
int h264EncoderFrameThreads(int cores);

class TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation
    : public TRMediaPlayerExporterEncoderFileWriterAbstractedChain {
public:
    // presetLevel 0 ("placebo") leaves the encoder's own preset; 1..8 run
    // from "ultra_fast" to "very_slow".
    TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation(int32_t gopSize, int32_t presetLevel);
    ~TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation() override;

    // Bits per second; 1 when not valid.
    TRStatus SetVideoBitRate(int32_t bitsPerSecond);

    TRStatus Stop() override;
    TRStatus Cancel() override;
    TRStatus Abort(TRStatus code) override;
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t flags) override;
    TRStatus SetRenderRequirements(int32_t bits) override;
    bool SupportsAudio() override { return true; }
    bool TakesPlanarFrames() override { return true; }
    bool IsValid() override;
    TRStatus Start() override;
    // 0 when the file at the output path was deleted, else 5; ignores IsValid.
    virtual TRStatus DeleteOutputFile();

    // The x264 preset name of a level; null for 0 and levels out of range.
    static const char* presetName(int32_t level);

private:
    struct Encoding;
    // Any failure once the output is being set up: the encoding goes, 5; a
    // negative FFmpeg error not logged yet is logged.
    TRStatus failStart(int err = 0);
    TRStatus writeAudio(TRMediaPlayerAudioChunk* chunk);
    // 8-bit planar 4:2:0 of the frame size.
    bool isPlanarFrame(const TRMediaPlayerImage* image) const;
    // Each sends one picture to the encoder as the frame m_framesWritten: the
    // image's own planes, or the BGRA pixels converted into the encoder's
    // picture. 6 when a buffer cannot be made, 5 for a failed encoder or
    // muxer call; every failure is logged.
    TRStatus encodePlanes(uint8_t* planes);
    TRStatus encodePicture(const uint8_t* pixels, int32_t rowBytes, int32_t rowOrder);

    std::unique_ptr<Encoding> m_encoding;
    uint32_t m_framesWritten = 0;  // the index of the next video frame
    int32_t m_videoBitRate = 100;
    int32_t m_gopSize = 0;
    int32_t m_presetLevel = 0;
    bool m_h264Valid = false;
};
