#include "engine/import/media_probe.h"

#include "engine/import/decode_runtime.h"
#include "engine/import/engine_utilities.h"
#include "engine/import/h26x_importer.h"
#include "engine/import/jpeg_importer.h"
#include "engine/import/trhd_importer.h"
#include "engine/import/avi_file_reader.h"
#include "engine/import/mov_file_reader.h"

#include <atomic>
#include <memory>

#include "quicktime/avi_index.h"
#include "quicktime/byte_io.h"
#include "quicktime/movie_atoms.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/hevcprobe/hevc_probe.h"
#include "sdk-core/platform/media_file_type.h"

using TessarinQuickTime64Atom::fourcc;

namespace {

constexpr uint32_t kAvc1 = fourcc("avc1");
constexpr uint32_t kHevc = fourcc("hevc");
constexpr uint32_t kHvc1 = fourcc("hvc1");
constexpr uint32_t kJpeg = fourcc("jpeg");

bool ffmpegHasDecoder(uint32_t codec) {
    if (codec == kAvc1) return IsH264DecoderAvailable();
    if (codec == kHevc || codec == kHvc1) return isHevcDecoderAvailable();
    return false;
}

std::atomic<TRDecoderProbe> g_decoderProbe{nullptr};

bool hasDecoder(uint32_t codec) {
    const TRDecoderProbe probe = g_decoderProbe.load();
    return probe ? probe(codec) : ffmpegHasDecoder(codec);
}

bool isH264OrHevc(uint32_t codec) { return codec == kAvc1 || codec == kHevc || codec == kHvc1; }

// The system each decode path needs at least (major, minor, build).
struct TRCodecMinimumVersion {
    uint32_t major, minor, build;
};
const TRCodecMinimumVersion kAvc1Minimum{6, 1, 0};
const TRCodecMinimumVersion kHevcMinimum{6, 2, 0};

// The H.264 path also needs the graphics path on. The decoder's presence in
// the decode libraries stands for the system's own codec being installed.
bool decodesH264OrHevc(uint32_t codec) {
    if (!isH264OrHevc(codec) || !hasDecoder(codec)) return false;
    const TRCodecMinimumVersion& minimum = codec == kAvc1 ? kAvc1Minimum : kHevcMinimum;
    if (!isOSVersionAtLeast(minimum.major, minimum.minor, minimum.build)) return false;
    return codec != kAvc1 || gpuPathMode() == 2;
}

// The first video track of a movie file.
TRStatus readMovieVideo(const std::string& path, VideoFileProperties* p) {
    TessarinQuickTime64Atom::MovieAtom movie;
    if (movie.readFromFile(path) != 0) return kTRCannotOpen;
    const TessarinQuickTime64Atom::TrackAtom* track = movie.findTrack(fourcc("vide"));
    if (!track || !track->Media.MediaInformation) return kTRCannotOpen;
    uint32_t codec = 0, count = 0;
    if (movie.GetVideoDataFormat(&codec) != 0) return kTRCannotOpen;
    if (track->Media.MediaInformation->GetSampleCount(&count) != 0 || count == 0) return kTRCannotOpen;
    uint32_t width = 0, height = 0;
    if (movie.GetVideoDimensions(&width, &height) != 0) return kTRCannotOpen;
    p->codec = codec;
    p->frameCount = count;
    p->width = width;
    p->height = height;
    p->timeScale = track->Media.MediaHeader.TimeScale;
    const uint64_t duration = track->Media.MediaHeader.Duration / count;
    p->frameDuration = duration > UINT32_MAX ? UINT32_MAX : uint32_t(duration);
    return kTROk;
}

TRStatus readAviVideo(const std::string& path, VideoFileProperties* p) {
    TessarinQuickTime64Atom::AVIFileParser avi;
    // The reader's platform codes do not fit the engine's: any failure is a
    // file that cannot be read.
    if (TessarinQuickTime64Atom::parseAviRiff(avi, path) != TessarinQuickTime64Atom::kAviOk || !avi.video.found)
        return kTRCannotOpen;
    p->frameCount = avi.totalFrames();
    p->timeScale = avi.video.header.rate;
    p->frameDuration = avi.video.header.scale;
    p->width = uint32_t(avi.video.bitmap.width > 0 ? avi.video.bitmap.width : 0);
    p->height = uint32_t(avi.video.bitmap.height < 0 ? -avi.video.bitmap.height : avi.video.bitmap.height);  // negative: rows top first
    p->codec = avi.video.getCodec();
    return kTROk;
}

}  // namespace

void setDecoderProbe(TRDecoderProbe probe) { g_decoderProbe.store(probe); }

TRStatus getMediaFileType(const std::string& path, uint32_t* type) {
    if (!type) return kTRBadArgument;
    *type = uint32_t(mediaFileTypeOfPath(path));
    return *type ? kTROk : kTRBadArgument;
}

bool isCodecDecodable(uint32_t codec) {
    if (isTRHDCodec(codec)) return true;
    return decodesH264OrHevc(codec);
}

TRStatus readVideoFileProperties(const std::string& path, VideoFileProperties* properties) {
    if (!properties) return kTRBadArgument;
    uint32_t type = 0;
    if (TRStatus s = getMediaFileType(path, &type); s != kTROk) return s;
    switch (type) {
        case kMediaFileMov:
        case kMediaFileMp4:
            return readMovieVideo(path, properties);
        case kMediaFileAvi:
            return readAviVideo(path, properties);
        case kMediaFileJpeg:
            properties->codec = kJpeg;
            return kTROk;
        default:
            return kTRBadArgument;
    }
}

TRStatus getVideoFileProperties(const std::string& path, VideoFileProperties* properties) {
    if (TRStatus s = readVideoFileProperties(path, properties); s != kTROk) return s;
    const uint32_t codec = properties->codec;
    if (codec == kJpeg) {
        // A name that says JPEG but holds no readable still is an error, not
        // a still of size 0: the type comes from the extension alone, and a
        // missing or non-JPEG ".jpg" passing with 0 would be taken as a 0 x 0
        // still by the still-set loader. This is why the JPEG probe's failure
        // is returned where the other readers' results are not.
        if (TRStatus s = probeJPEG(path, properties); s != kTROk) return s;
    } else if (isTRHDCodec(codec)) {
        // The codec's own values; the container's stand when they cannot be read.
        readTRHDFileProperties(path, properties);
    } else if (decodesH264OrHevc(codec)) {
        getMediaFoundationFileProperties(path, properties);
    }
    return kTROk;
}

TRStatus decodeFrameToImage(const std::string& path, uint32_t frameIndex, uint32_t maxWidth, uint32_t maxHeight,
                            uint32_t pixelFormat, uint32_t bitDepth, const TRMediaPlayerImporterUserData* userData,
                            TRMediaPlayerImage* target) {
    if (!target) return kTRBadArgument;
    uint32_t type = 0;
    getMediaFileType(path, &type);
    std::unique_ptr<TRMediaPlayerFileReader> reader;
    if (type == kMediaFileMov || type == kMediaFileMp4) reader = std::make_unique<TRMediaPlayerMOVFileReader>();
    else if (type == kMediaFileAvi) reader = std::make_unique<TRMediaPlayerAVIFileReader>();
    else return kTRBadArgument;
    uint32_t codec = 0;
    // A movie without a video sample description has no codec to read.
    if (reader->open(path) != kTROk || reader->getCodec(&codec) != kTROk) return kTRCannotOpen;
    reader->close();
    if (isTRHDCodec(codec))
        return decodeTRHDFrame(path, frameIndex, maxWidth, maxHeight, pixelFormat, bitDepth, userData, target);
    if (decodesH264OrHevc(codec)) return kTRNotAllowed;
    return kTRBadArgument;
}

namespace {

const TRMediaServices kEntryMediaServices = {
    &getVideoFileProperties,
    &isCodecDecodable,
    &decodeFrameToImage,
    &getMediaFileType,
    &TRMediaPlayerFileReader::probeFile,
};

}  // namespace

void installEntryMediaServices() { trSetMediaServices(&kEntryMediaServices); }
