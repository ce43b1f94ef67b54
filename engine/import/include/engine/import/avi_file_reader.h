#pragma once
// The file reader of AVI files (OpenDML included), over the AVI index
// reader: video frames are read unbuffered, in whole sectors, straight into
// the sample buffer; audio through the index reader's sequential reader,
// which needs no seek while calls follow on one another.
#include "engine/import/file_reader.h"
#include "quicktime/avi_index.h"

class TRMediaPlayerAVIFileReader : public TRMediaPlayerFileReader {
public:
    TRMediaPlayerAVIFileReader() = default;
    ~TRMediaPlayerAVIFileReader() override;

    bool hasVideo() override;
    TRStatus getCodec(uint32_t* fourcc) override;
    TRStatus getFrameSize(uint32_t* width, uint32_t* height) override;
    TRStatus getFrameRate(uint32_t* frameDuration, uint32_t* timeScale) override;
    TRStatus getFrameCount(uint32_t* count) override;
    TRStatus getPixelAspect(uint32_t* horizontal, uint32_t* vertical) override;
    TRStatus getKeyframes(std::set<uint32_t>*) override { return kTRNotSupported; }
    TRStatus open(const std::string& path) override;
    TRStatus close() override;
    // 27 for a frame of size 0 (a repeated frame).
    TRStatus readVideoSample(uint32_t frameIndex, TRMediaPlayerSampleBuffer* buffer) override;
    // The track is ignored (one audio stream). 7 when no frame was read.
    TRStatus readAudio(uint32_t track, uint64_t firstFrame, uint32_t frameCount, TRMediaPlayerAudioChunk* chunk) override;
    bool isKavexMedia() override { return false; }

    bool hasAudio() override;
    TRStatus getAudioSampleSize(uint32_t track, uint32_t* size) override;
    TRStatus getAudioBitsPerSample(uint32_t track, uint16_t* bits) override;
    TRStatus getAudioBytesPerFrame(uint32_t track, uint32_t* bytes) override;
    TRStatus getAudioChannelCount(uint32_t track, uint32_t* channels) override;
    TRStatus getAudioTrackCount(uint32_t* count) override;
    // dwRate / dwScale; 7 for dwScale 0.
    TRStatus getAudioSampleRate(uint32_t track, uint32_t* rate) override;
    TRStatus getAudioCodec(uint32_t track, uint32_t* fourcc) override;
    TRStatus getAudioLength(uint32_t track, uint64_t* samples) override;
    TRStatus getAudioByteOrder(uint32_t track, int32_t* order) override;

    TRStatus getLumitagCount(uint32_t*) override { return kTRNotSupported; }
    TRStatus getLumitag(uint8_t, uint32_t*) override { return kTRNotSupported; }
    bool hasKavexMetadataTrack() override { return false; }

    // Seeks the audio reader made so far (reads that continue need none).
    uint32_t audioSeekCount() const { return m_audioSeeks; }

    TessarinQuickTime64Atom::AVIFileParser avi;
    uint32_t sectorSize = 512;

private:
    // The audio read position, which is the index reader's audio stream's
    // (AVIAudioStream) to keep: it lives here beside the seek count because
    // the stream's own state is its chunk and the samples read of it, and the
    // atom library serves readers that keep no frame position.
    uint64_t m_audioPosition = 0;
    uint32_t m_audioSeeks = 0;
};

class TRMediaPlayerAVIFileReaderWithCounter : public TRMediaPlayerAVIFileReader,
                                              public TRMediaPlayerFileReaderCounterExtender {};
