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

#include "app-desktop/mediaservice/zemi/metadata_block.h"

namespace TessarinQuickTime64Atom {
class FileIO;
class MovieAtom;
class TrackAtom;
class UserDataAtom;
}  // namespace TessarinQuickTime64Atom

struct TimecodeInfo {
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    std::string name;
    uint32_t totalFrames = 0;
};

class KXMediaFileReaderMOV {
public:
    KXMediaFileReaderMOV();
    virtual ~KXMediaFileReaderMOV();
    KXMediaFileReaderMOV(const KXMediaFileReaderMOV&) = delete;
    KXMediaFileReaderMOV& operator=(const KXMediaFileReaderMOV&) = delete;

    int Open(const std::string& path);
    int Close();

    bool HasVideoSamples() const;
    bool IsConstantFrameRate() const;
    int GetVideoCodec(uint32_t* format) const;
    int GetDimensions(uint32_t* width, uint32_t* height) const;
    int GetFrameDuration(uint32_t* duration, uint32_t* timeScale) const;
    int GetFrameCount(uint32_t* count) const;
    int GetPixelAspectRatio(uint32_t* h, uint32_t* v) const;
    int GetLumitagCount(uint32_t* count);
    int GetLumitag(uint32_t index, uint32_t* time);
    int GetKeyFrames(std::set<uint32_t>* frames) const;
    int GetVideoVendor(uint32_t* vendor) const;
    int GetVideoVersion(uint16_t* version) const;
    // Media time of the first edit; 0 without an edit atom, 7 (time 0) when its list is missing or empty.
    int GetVideoEditMediaTime(int64_t* time) const;
    // Length of the video description's child atom of the type; with a buffer size
    // above 0 its payload is copied too (7 when it does not fit or there is no such child).
    int GetVideoExtensionData(uint32_t type, uint8_t* buffer, size_t bufferSize, size_t* length) const;
    int GetCompressorName(char name[32]) const;
    int GetColorParameters(uint16_t* primaries, uint16_t* transfer, uint16_t* matrix) const;
    int GetVideoDepth(uint16_t* depth) const;
    int GetDuration(double* seconds) const;
    int GetCameraID(const uint8_t** data, size_t* length) const;
    int GetFieldOfViewData(const uint8_t** data, size_t* length) const;
    int GetFieldOfView(int* fov) const;
    int GetSettingsFlag(int* flag) const;
    int GetLensData(const uint8_t** data, size_t* length) const;
    int GetSettingsData(std::vector<uint32_t>* words, size_t* byteLength) const;
    int GetCreationTime(uint32_t* seconds1904) const;
    int GetFirmware(std::string* firmware) const;
    int IsMakerContent(int* maker) const;
    int GetKXMFData(const uint8_t** data, size_t* length) const;
    bool HasSoundSamples() const;
    int GetSoundChannelCount(size_t n, uint32_t* channels) const;
    int GetSoundTrackCount(uint32_t* count) const;
    int GetSoundSampleRate(size_t n, uint32_t* rate) const;
    int GetSoundFormat(size_t n, uint32_t* format) const;
    int GetSoundDuration(size_t n, uint64_t* duration) const;
    int GetSoundBytesPerPacket(size_t n, uint32_t* bytes) const;
    int GetSoundSampleSize(size_t n, uint32_t* bits) const;
    int GetSoundBytesPerFrame(size_t n, uint32_t* bytes) const;
    // 1 little-endian, 2 big-endian.
    int GetSoundByteOrder(size_t n, uint32_t* order) const;
    int GetTextTrackCount(uint32_t* count) const;
    int GetTextFrameDuration(size_t n, uint32_t* duration, uint32_t* timeScale) const;
    int GetTextFrameCount(size_t n, uint32_t* count) const;
    int GetMetadataFrameDuration(uint32_t* duration, uint32_t* timeScale) const;
    int GetMetadataEditMediaTime(int64_t* time) const;
    int GetTimecode(TimecodeInfo* info, bool swap);
    int GetTimecodeTimeScale(uint32_t* scale) const;
    int GetTimecodeFrameDuration(uint32_t* duration) const;
    int GetTimecodeFrameRate(uint32_t* fps) const;
    int GetMediaType(int* kind) const;
    int GetKURI(uint32_t v[3], uint16_t s[2]) const;
    int GetKUSI(uint32_t v[3], uint16_t* s) const;
    int GetCameraModel(std::string* model) const;
    int GetMetadataFrameCount(uint32_t* count) const;

private:
    const TessarinQuickTime64Atom::TrackAtom* videoTrack() const;
    const TessarinQuickTime64Atom::TrackAtom* soundTrack(size_t n) const;
    const TessarinQuickTime64Atom::TrackAtom* timecodeTrack() const;
    // The first 'meta' track, when exactly one metadata track is the camera's.
    const TessarinQuickTime64Atom::TrackAtom* metadataTrack() const;
    bool toolIsMaker() const;
    const TessarinQuickTime64Atom::UserDataAtom* userData() const;
    int timecodeFields(uint32_t* scale, uint32_t* duration, uint8_t* fps, std::string* name) const;

    std::unique_ptr<TessarinQuickTime64Atom::FileIO> m_file;
    std::unique_ptr<TessarinQuickTime64Atom::MovieAtom> m_movie;
    KXMFLumitagParser m_lumitags;
    bool m_lumitagsTried = false;
    bool m_lumitagsUnusable = false;
};

