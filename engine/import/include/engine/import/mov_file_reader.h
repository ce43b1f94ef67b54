#pragma once
// The file reader of QuickTime and MP4 files, over the atom library: the
// first video track answers the visual questions, the sound tracks (in file
// order) the audible ones, the user data the maker's metadata.
#include "engine/import/file_reader.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/sync_file_reader.h"

class TRMediaPlayerMOVFileReader : public TRMediaPlayerFileReader {
public:
    TRMediaPlayerMOVFileReader() = default;
    ~TRMediaPlayerMOVFileReader() override;

    bool hasVideo() override;
    TRStatus getCodec(uint32_t* fourcc) override;
    TRStatus getFrameSize(uint32_t* width, uint32_t* height) override;
    TRStatus getFrameRate(uint32_t* frameDuration, uint32_t* timeScale) override;
    TRStatus getFrameCount(uint32_t* count) override;
    TRStatus getPixelAspect(uint32_t* horizontal, uint32_t* vertical) override;
    // Every frame when the track has no sync-sample table.
    TRStatus getKeyframes(std::set<uint32_t>* keyframes) override;
    TRStatus open(const std::string& path) override;
    TRStatus close() override;
    TRStatus readVideoSample(uint32_t frameIndex, TRMediaPlayerSampleBuffer* buffer) override;
    TRStatus readAudio(uint32_t track, uint64_t firstFrame, uint32_t frameCount, TRMediaPlayerAudioChunk* chunk) override;
    // The maker's media: a video handler name (not empty) that names the
    // maker, a firmware atom, or an encoder-tool text of exactly the maker's name.
    bool isKavexMedia() override;

    bool hasAudio() override;
    TRStatus getAudioSampleSize(uint32_t track, uint32_t* size) override;
    TRStatus getAudioBitsPerSample(uint32_t track, uint16_t* bits) override;
    TRStatus getAudioBytesPerFrame(uint32_t track, uint32_t* bytes) override;
    TRStatus getAudioChannelCount(uint32_t track, uint32_t* channels) override;
    TRStatus getAudioTrackCount(uint32_t* count) override;
    TRStatus getAudioSampleRate(uint32_t track, uint32_t* rate) override;
    TRStatus getAudioCodec(uint32_t track, uint32_t* fourcc) override;
    TRStatus getAudioLength(uint32_t track, uint64_t* samples) override;
    TRStatus getAudioByteOrder(uint32_t track, int32_t* order) override;

    TRStatus getLumitagCount(uint32_t* count) override;
    TRStatus getLumitag(uint8_t index, uint32_t* value) override;
    bool hasKavexMetadataTrack() override;

    TessarinQuickTime64Atom::MovieAtom movie;

private:
    const TessarinQuickTime64Atom::MediaInformationAtom* soundInfo(uint32_t track) const;
    bool metaSaysKavex() const;

    TessarinQuickTime64Atom::SyncFileReader m_file;
    TessarinQuickTime64Atom::DataBuffer sampleReadBuffer;
    TessarinQuickTime64Atom::DataBuffer audioReadBuffer;
};

class TRMediaPlayerMOVFileReaderWithCounter : public TRMediaPlayerMOVFileReader,
                                              public TRMediaPlayerFileReaderCounterExtender {};
