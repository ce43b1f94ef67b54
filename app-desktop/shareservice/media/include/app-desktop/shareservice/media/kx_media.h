#pragma once
// The share service's media objects: KXMedia and its family, whose leaf
// KXMediaVideoSource stands for one recording stored as one or more chapter
// files. A source is built complete by createMediaVideoSource and does not
// change afterwards; it keeps the first chapter's reader open and answers
// reader queries from it (so Lumitags, key frames, creation time and sound
// properties describe the first chapter only), with totals over all chapters
// for frame counts and sound durations. Not shared between threads.
//
// Results: 0 success; 2 the source is not valid or has no reader; 3 a missing
// output; other codes are the first chapter reader's.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/zemi/media_metadata.h"

namespace kxshare {

class KXMedia {
public:
    static constexpr int kType = 0;
    KXMedia() = default;
    virtual ~KXMedia() = default;
    // A new object of the same kind; null when it cannot be made.
    virtual std::unique_ptr<KXMedia> copy() const = 0;
    virtual int typeNumber() const { return kType; }
    virtual int mediaKind() const { return 0; }
    virtual bool isSource() const { return false; }
    virtual bool isKindOf(int type) const;
    bool valid() const { return m_valid; }

protected:
    KXMedia(const KXMedia&) = default;
    // One flag for the whole tree stands for a flag per class: every constructor
    // sets it, and no operation sets one class's apart from another's.
    bool m_valid = true;
};

class KXMediaMotion : public KXMedia {
public:
    static constexpr int kType = 2048;
    int typeNumber() const override { return kType; }
};

class KXMediaVideo : public KXMediaMotion {
public:
    static constexpr int kType = 2049;
    explicit KXMediaVideo(std::vector<std::string> paths = {}) : m_paths(std::move(paths)) {}
    std::unique_ptr<KXMedia> copy() const override;
    int typeNumber() const override { return kType; }
    virtual const std::vector<std::string>& paths() const { return m_paths; }

protected:
    std::vector<std::string> m_paths;
};

class KXMediaVideoSource : public KXMediaVideo {
public:
    static constexpr int kType = 2052;
    ~KXMediaVideoSource() override;
    // Opens every chapter again.
    std::unique_ptr<KXMedia> copy() const override;
    int typeNumber() const override { return kType; }
    int mediaKind() const override { return m_mediaKind; }
    bool isSource() const override { return true; }

    // Re-reads the first chapter's movie through the caller's open file (not
    // owned; it must stay open while the source is used).
    virtual int OpenFile(TessarinQuickTime64Atom::FileIO* file);
    // The first chapter's values.
    virtual bool HasVideoSamples() const;
    virtual bool IsConstantFrameRate() const;
    virtual int GetVideoCodec(uint32_t* format) const;
    virtual int GetDimensions(uint32_t* width, uint32_t* height) const;
    virtual int GetFrameDuration(uint32_t* duration, uint32_t* timeScale) const;
    virtual int GetPixelAspectRatio(uint32_t* h, uint32_t* v) const;
    virtual int GetLumitagCount(uint32_t* count) const;
    virtual int GetLumitag(uint32_t index, uint32_t* time) const;
    virtual int GetKeyFrames(std::set<uint32_t>* frames) const;
    virtual int GetCreationTime(uint32_t* seconds1904) const;
    virtual bool HasSoundSamples() const;
    virtual int GetSoundBytesPerPacket(size_t n, uint32_t* bytes) const;
    virtual int GetSoundSampleSize(size_t n, uint32_t* bits) const;
    virtual int GetSoundBytesPerFrame(size_t n, uint32_t* bytes) const;
    virtual int GetSoundChannelCount(size_t n, uint32_t* channels) const;
    virtual int GetSoundTrackCount(uint32_t* count) const;
    virtual int GetSoundSampleRate(size_t n, uint32_t* rate) const;
    virtual int GetSoundFormat(size_t n, uint32_t* format) const;
    virtual int GetSoundByteOrder(size_t n, uint32_t* order) const;

    // Totals over all chapters. The frame total is 32-bit and wraps; sound
    // durations are in sound track 0's time-scale units.
    virtual int GetFrameCounts(std::vector<uint64_t>* counts) const;
    virtual int GetTotalFrameCount(uint32_t* count) const;
    virtual int GetSoundDurations(std::vector<uint64_t>* durations) const;
    virtual int GetTotalSoundDuration(uint64_t* duration) const;
    // Frames per second of the first chapter; 0.0 when unknown.
    virtual double GetFrameRate() const;
    // Total frames / frame rate in seconds; 0.0 when unknown.
    virtual double GetTotalDuration() const;

    // Decoded from the first chapter's maker data (zero without it).
    virtual bool IsMakerContent() const { return m_makerContent; }
    // The maker's content with its camera settings record.
    bool hasCameraMetadata() const { return m_makerContent && m_settingsLength > 0; }
    virtual bool IsClariskOn() const { return m_clariskOn; }
    virtual bool IsNeutralColor() const { return m_neutralColor; }
    virtual bool IsLowLight() const { return (m_settingsWords[1] >> 4) & 1; }
    virtual bool IsBroadlens() const { return m_broadlens; }
    // Null without a firmware text; the model names are empty for a model the table lacks.
    virtual const char* GetFirmware() const { return m_firmware.empty() ? nullptr : m_firmware.c_str(); }
    virtual const char* GetCameraModelName() const { return m_hasModelNames ? m_modelName.c_str() : nullptr; }
    virtual const char* GetCameraModelShortName() const { return m_hasModelNames ? m_modelShortName.c_str() : nullptr; }
    virtual int GetSettingsWords(uint32_t* word0, uint32_t* word1) const;
    virtual int GetFieldOfView(int* fov) const;
    virtual int GetMeteringMode(int* mode) const;
    virtual int GetWhiteBalance(int* wb) const;
    virtual int GetIsoLimit(int* iso) const;
    virtual int GetSharpness(int* sharpness) const;
    virtual int GetColorProfile(int* profile) const;
    virtual double GetEvCompensation() const { return m_evCompensation; }

private:
    friend std::unique_ptr<KXMediaVideoSource> createMediaVideoSource(const std::vector<std::string>& paths);
    KXMediaVideoSource() = default;
    bool ready() const { return m_valid && m_reader != nullptr; }
    void decodeSettings(const std::vector<uint32_t>& words, size_t byteLength);
    void setModelNames();

    std::unique_ptr<KXMediaFileReaderMOV> m_reader;
    uint32_t m_totalFrames = 0;
    uint64_t m_totalSoundDuration = 0;
    std::vector<uint64_t> m_frameCounts;
    std::vector<uint64_t> m_soundDurations;
    bool m_makerContent = false, m_clariskOn = false, m_neutralColor = false, m_broadlens = false;
    int m_whiteBalance = 0, m_colorProfile = 0, m_sharpness = 0, m_isoLimit = 0;
    double m_evCompensation = 0.0;
    int m_meteringMode = 0, m_fieldOfView = 0, m_mediaKind = 0;
    uint32_t m_settingsWords[4] = {0, 0, 0, 0};
    size_t m_settingsLength = 0;
    std::string m_firmware;
    bool m_hasModelNames = false;
    std::string m_modelName, m_modelShortName;
};

// A reader opened on a ".mov" or ".mp4" file; null for other kinds or when it does not open.
std::unique_ptr<KXMediaFileReaderMOV> openMovieReader(const std::string& path);

// A source over the chapter files of one recording, in order. Null for an
// empty list, an unreadable chapter, a chapter whose codec, frame size or frame
// timing differs from the first one's (another recording), or maker data of the
// first chapter that cannot be read.
std::unique_ptr<KXMediaVideoSource> createMediaVideoSource(const std::vector<std::string>& paths);

}  // namespace kxshare
