#pragma once
// The video-reader interface: every question the media service, the share
// service and the folder service ask of a camera video, one operation each, in
// the order readers implement them. KXMediaFileReaderMOV answers them for
// QuickTime/MP4 files. Results: 0 success, 3 an output is missing, 7 the value
// is not available; see the implementation for the codes it adds.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "quicktime/media_file_reader.h"

namespace TessarinQuickTime64Atom {
class FileIO;
}  // namespace TessarinQuickTime64Atom

struct TimecodeInfo {
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    std::string name;
    uint32_t totalFrames = 0;
};

class KXMediaFileReaderVideo : public TessarinQuickTime64Atom::KXMediaFileReader {
public:
    virtual ~KXMediaFileReaderVideo() = default;

    virtual int Open(const std::string& path) = 0;
    virtual int Close() = 0;
    // Attaches to a file the caller keeps open; 3 without a file, 7 when the
    // reader cannot read from it.
    virtual int OpenFile(TessarinQuickTime64Atom::FileIO* file) = 0;
    virtual bool HasVideoSamples() const = 0;
    // Kept in the operation order; always true.
    virtual bool ReservedQuery() const = 0;
    virtual bool IsConstantFrameRate() const = 0;
    virtual int GetVideoCodec(uint32_t* format) const = 0;
    virtual int GetDimensions(uint32_t* width, uint32_t* height) const = 0;
    virtual int GetFrameDuration(uint32_t* duration, uint32_t* timeScale) const = 0;
    virtual int GetFrameCount(uint32_t* count) const = 0;
    virtual int GetPixelAspectRatio(uint32_t* h, uint32_t* v) const = 0;
    virtual int GetLumitagCount(uint32_t* count) = 0;
    virtual int GetLumitag(uint32_t index, uint32_t* time) = 0;
    virtual int GetKeyFrames(std::set<uint32_t>* frames) const = 0;
    virtual int GetVideoVendor(uint32_t* vendor) const = 0;
    virtual int GetVideoVersion(uint16_t* version) const = 0;
    virtual int GetCompressorName(char name[32]) const = 0;
    virtual int GetVideoEditMediaTime(int64_t* time) const = 0;
    virtual int GetColorParameters(uint16_t* primaries, uint16_t* transfer, uint16_t* matrix) const = 0;
    virtual int GetVideoDepth(uint16_t* depth) const = 0;
    virtual int GetVideoExtensionData(uint32_t type, uint8_t* buffer, size_t bufferSize, size_t* length) const = 0;
    virtual int GetDuration(double* seconds) const = 0;
    virtual int GetCameraID(const uint8_t** data, size_t* length) const = 0;
    virtual int GetFieldOfViewData(const uint8_t** data, size_t* length) const = 0;
    virtual int GetFieldOfView(int* fov) const = 0;
    virtual int GetSettingsFlag(int* flag) const = 0;
    virtual int GetLensData(const uint8_t** data, size_t* length) const = 0;
    virtual int GetSettingsData(std::vector<uint32_t>* words, size_t* byteLength) const = 0;
    virtual int GetCreationTime(uint32_t* seconds1904) const = 0;
    virtual int GetFirmware(std::string* firmware) const = 0;
    virtual int IsMakerContent(int* maker) const = 0;
    virtual int GetKXMFData(const uint8_t** data, size_t* length) const = 0;
    virtual bool HasSoundSamples() const = 0;
    virtual int GetSoundBytesPerPacket(size_t n, uint32_t* bytes) const = 0;
    virtual int GetSoundSampleSize(size_t n, uint32_t* bits) const = 0;
    virtual int GetSoundBytesPerFrame(size_t n, uint32_t* bytes) const = 0;
    virtual int GetSoundChannelCount(size_t n, uint32_t* channels) const = 0;
    virtual int GetSoundTrackCount(uint32_t* count) const = 0;
    virtual int GetSoundSampleRate(size_t n, uint32_t* rate) const = 0;
    virtual int GetSoundFormat(size_t n, uint32_t* format) const = 0;
    virtual int GetSoundDuration(size_t n, uint64_t* duration) const = 0;
    // 1 little-endian, 2 big-endian.
    virtual int GetSoundByteOrder(size_t n, uint32_t* order) const = 0;
    virtual int GetTimecode(TimecodeInfo* info, bool swap) = 0;
    virtual int GetTimecodeTimeScale(uint32_t* scale) const = 0;
    virtual int GetTimecodeFrameDuration(uint32_t* duration) const = 0;
    virtual int GetTimecodeFrameRate(uint32_t* fps) const = 0;
    virtual int GetTextTrackCount(uint32_t* count) const = 0;
    virtual int GetTextFrameDuration(size_t n, uint32_t* duration, uint32_t* timeScale) const = 0;
    virtual int GetTextFrameCount(size_t n, uint32_t* count) const = 0;
    virtual int GetMetadataFrameDuration(uint32_t* duration, uint32_t* timeScale) const = 0;
    virtual int GetMetadataEditMediaTime(int64_t* time) const = 0;
};
