#pragma once
// KXMediaFileReaderMOV: the metadata of one QuickTime/MP4 file, one getter
// per value, from its movie atom (loaded once at opening), its sample tables
// and descriptions, the maker's user-data atoms and the camera's metadata
// block. Results: 0 success, 3 an output is missing, 7 the value is not
// available (no such track or atom); GetMediaType adds 11 and 12, the
// firmware-dependent getters 13. A file from another maker answers what it
// has. A reader belongs to one thread; pointers it hands out live until Close.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/zemi/media_file_reader_video.h"
#include "app-desktop/mediaservice/zemi/metadata_block.h"

namespace TessarinQuickTime64Atom {
class FileIO;
class MovieAtom;
class TrackAtom;
class UserDataAtom;
}  // namespace TessarinQuickTime64Atom

class KXMediaFileReaderMOV : public KXMediaFileReaderVideo {
public:
    KXMediaFileReaderMOV();
    ~KXMediaFileReaderMOV() override;
    KXMediaFileReaderMOV(const KXMediaFileReaderMOV&) = delete;
    KXMediaFileReaderMOV& operator=(const KXMediaFileReaderMOV&) = delete;

    int Open(const std::string& path) override;
    // Reads the movie through the caller's open file, which the reader does
    // not own: it must stay open until Close or destruction. 3 without a file,
    // 7 when no movie loads.
    int OpenFile(TessarinQuickTime64Atom::FileIO* file) override;
    int Close() override;

    bool HasVideoSamples() const override;
    bool ReservedQuery() const override { return true; }
    bool IsConstantFrameRate() const override;
    int GetVideoCodec(uint32_t* format) const override;
    int GetDimensions(uint32_t* width, uint32_t* height) const override;
    int GetFrameDuration(uint32_t* duration, uint32_t* timeScale) const override;
    int GetFrameCount(uint32_t* count) const override;
    int GetPixelAspectRatio(uint32_t* h, uint32_t* v) const override;
    int GetLumitagCount(uint32_t* count) override;
    int GetLumitag(uint32_t index, uint32_t* time) override;
    int GetKeyFrames(std::set<uint32_t>* frames) const override;
    int GetVideoVendor(uint32_t* vendor) const override;
    int GetVideoVersion(uint16_t* version) const override;
    // Media time of the first edit; 0 without an edit atom, 7 (time 0) when its list is missing or empty.
    int GetVideoEditMediaTime(int64_t* time) const override;
    // Length of the video description's child atom of the type; with a buffer size
    // above 0 its payload is copied too (7 when it does not fit or there is no such child).
    int GetVideoExtensionData(uint32_t type, uint8_t* buffer, size_t bufferSize, size_t* length) const override;
    int GetCompressorName(char name[32]) const override;
    int GetColorParameters(uint16_t* primaries, uint16_t* transfer, uint16_t* matrix) const override;
    int GetVideoDepth(uint16_t* depth) const override;
    int GetDuration(double* seconds) const override;
    int GetCameraID(const uint8_t** data, size_t* length) const override;
    int GetFieldOfViewData(const uint8_t** data, size_t* length) const override;
    int GetFieldOfView(int* fov) const override;
    int GetSettingsFlag(int* flag) const override;
    int GetLensData(const uint8_t** data, size_t* length) const override;
    int GetSettingsData(std::vector<uint32_t>* words, size_t* byteLength) const override;
    int GetCreationTime(uint32_t* seconds1904) const override;
    int GetFirmware(std::string* firmware) const override;
    int IsMakerContent(int* maker) const override;
    int GetKXMFData(const uint8_t** data, size_t* length) const override;
    bool HasSoundSamples() const override;
    int GetSoundChannelCount(size_t n, uint32_t* channels) const override;
    int GetSoundTrackCount(uint32_t* count) const override;
    int GetSoundSampleRate(size_t n, uint32_t* rate) const override;
    int GetSoundFormat(size_t n, uint32_t* format) const override;
    int GetSoundDuration(size_t n, uint64_t* duration) const override;
    int GetSoundBytesPerPacket(size_t n, uint32_t* bytes) const override;
    int GetSoundSampleSize(size_t n, uint32_t* bits) const override;
    int GetSoundBytesPerFrame(size_t n, uint32_t* bytes) const override;
    // 1 little-endian, 2 big-endian.
    int GetSoundByteOrder(size_t n, uint32_t* order) const override;
    int GetTextTrackCount(uint32_t* count) const override;
    int GetTextFrameDuration(size_t n, uint32_t* duration, uint32_t* timeScale) const override;
    int GetTextFrameCount(size_t n, uint32_t* count) const override;
    int GetMetadataFrameDuration(uint32_t* duration, uint32_t* timeScale) const override;
    int GetMetadataEditMediaTime(int64_t* time) const override;
    int GetTimecode(TimecodeInfo* info, bool swap) override;
    int GetTimecodeTimeScale(uint32_t* scale) const override;
    int GetTimecodeFrameDuration(uint32_t* duration) const override;
    int GetTimecodeFrameRate(uint32_t* fps) const override;
    virtual int GetMediaType(int* kind) const;
    virtual int GetKURI(uint32_t v[3], uint16_t s[2]) const;
    virtual int GetKUSI(uint32_t v[3], uint16_t* s) const;
    virtual int GetCameraModel(std::string* model) const;
    virtual int GetMetadataFrameCount(uint32_t* count) const;
    // True when a metadata track's handler name holds "Kavex MET".
    bool HasMakerMetadataTrack() const;

private:
    const TessarinQuickTime64Atom::TrackAtom* videoTrack() const;
    const TessarinQuickTime64Atom::TrackAtom* soundTrack(size_t n) const;
    const TessarinQuickTime64Atom::TrackAtom* timecodeTrack() const;
    // The first 'meta' track, when exactly one metadata track is the camera's.
    const TessarinQuickTime64Atom::TrackAtom* metadataTrack() const;
    bool toolIsMaker() const;
    const TessarinQuickTime64Atom::UserDataAtom* userData() const;
    int timecodeFields(uint32_t* scale, uint32_t* duration, uint8_t* fps, std::string* name) const;

    int loadFrom(TessarinQuickTime64Atom::FileIO* file, const std::string& name);

    // The file read, owned (Open) or the caller's (OpenFile). Neither a file
    // reader nor the 'moov' offset and size are held beside it: the movie is
    // loaded whole at open, and nothing reads them afterwards.
    std::unique_ptr<TessarinQuickTime64Atom::FileIO> m_ownedFile;
    TessarinQuickTime64Atom::FileIO* m_file = nullptr;
    std::unique_ptr<TessarinQuickTime64Atom::MovieAtom> m_movie;
    KXMFLumitagParser m_lumitags;
    bool m_lumitagsTried = false;
    bool m_lumitagsUnusable = false;
};

