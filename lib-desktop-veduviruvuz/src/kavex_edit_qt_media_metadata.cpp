#include "lib-desktop-veduviruvuz/kavex_edit_qt_media_metadata.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/import/engine_utilities.h"
#include "engine/import/media_file_utilities.h"
#include "engine/import/media_probe.h"
// The atom library names a member "slots", which Qt's headers make a macro.
#pragma push_macro("slots")
#undef slots
#include "engine/import/mov_file_reader.h"
#pragma pop_macro("slots")
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/media_file_type.h"

using TRMediaPlayerFileUtilities::MediaFiles;

namespace {

constexpr int kBadArgument = 2;
constexpr int kRefused = 4;

// An .mp4 keeps its file: its orientation lives only in the page's property.
// Decided by the path's final extension, not by ".mp4" anywhere in it: a
// photo in a folder such as "x.mp4.d" must still get its orientation written.
bool namesMp4(const std::string& path) { return mediaFileTypeOfPath(path) == kMediaFileMp4; }

// The file an orientation slot may rewrite for the page: the regular file the
// path names once links are resolved, when it is a movie or a photo the
// importers handle; empty for anything else.
std::string rewritableMediaFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error || !std::filesystem::is_regular_file(resolved, error) || error) return {};
    switch (mediaFileTypeOfPath(resolved.string())) {
        case kMediaFileMov:
        case kMediaFileMp4:
        case kMediaFileJpeg:
            return resolved.string();
        default:
            return {};
    }
}

int orientationOf(const std::string& path) {
    int32_t value = 1;
    return MediaFiles::GetOrientation(path, &value) == kTROk ? value : 1;
}

}  // namespace

KavexEditQtMediaMetadata::KavexEditQtMediaMetadata(QWebFrame* frame)
    : KavexJSInteropQt(frame, "KavexEditMediaMetadata") {}

KavexEditQtMediaMetadata::~KavexEditQtMediaMetadata() = default;

// The page names files as the library carries them (the wire text of their bytes): each
// slot opens the file by its own bytes, whatever its folder's name holds.
QObject* KavexEditQtMediaMetadata::Metadata(QString qpath) {
    const std::string named = qpath.toStdString();
    const std::string path = KXMessageBus::jsonWireBytes(named);
    // Values another file left would otherwise describe this one (a photo read
    // after a camera clip must not claim the maker's metadata).
    m_hasKavexMetadata = false;
    m_orientation = 0;

    VideoFileProperties video;
    const bool videoRead = isSupportedVideoFile(path, &video) == kTROk;
    if (!videoRead) video = VideoFileProperties();
    m_numFrames = int(video.frameCount);
    m_frameScale = int(video.timeScale);
    m_frameRate = int(video.frameDuration);
    m_frameWidth = int(video.width);
    m_frameHeight = int(video.height);
    m_codecFourcc = int(video.codec);
    m_numStreams = video.channelCount;
    m_startingUniqueFrameNumber = int(video.uniqueFrameNumber);
    m_startingTimeCode = QString::fromStdString(video.timecode);
    m_startingTimeCodeBase = video.timecodeBase;
    m_startingTimeCodeDropFrame = video.timecodeDropFrame;
    m_videoEncodeFormat = video.encodingKind;
    m_fileExists = m_fileFormatSupported = m_videoPropertiesValid = videoRead;

    std::vector<AudioTrackInfo> tracks;
    const bool audioRead = TRMediaPlayerFileReader::probeFile(path, &tracks) == kTROk && !tracks.empty();
    const AudioTrackInfo audio = audioRead ? tracks.front() : AudioTrackInfo();
    m_audioSampleRate = audio.sampleRate;
    m_audioDuration = audio.frameCount;
    m_audioDataFormat = int(audio.codec);
    m_audioPropertiesValid = audioRead;
    if (audioRead) m_fileExists = m_fileFormatSupported = true;

    if (!videoRead && !audioRead) {
        m_fileExists = getPathKind(path, nullptr);
        m_fileFormatSupported = false;
    }

    uint32_t type = 0;
    if (getMediaFileType(path, &type) == kTROk) {
        bool opened = true;
        if (type == kMediaFileMov || type == kMediaFileMp4) {
            TRMediaPlayerMOVFileReader reader;
            opened = reader.open(path) == kTROk;
            if (opened) m_hasKavexMetadata = reader.hasKavexMetadataTrack();
        }
        if (opened) m_orientation = orientationOf(path);
    }

    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> json(text);
    json.StartObject();
    // Back as the page named it: that is the text it compares.
    json.Key("path");
    json.String(named.c_str(), rapidjson::SizeType(named.size()));
    json.Key("num_frames");
    json.Int(m_numFrames);
    json.Key("frame_scale");
    json.Int(m_frameScale);
    json.Key("frame_rate");
    json.Int(m_frameRate);
    json.Key("audio_sample_rate");
    json.Int(m_audioSampleRate);
    // Beyond the summary's four values, the file's Exif orientation (0 when it
    // has none): the player page's onPhysicalInfo reads it to show a photo
    // upright, as its file says, and would show it as stored without it.
    json.Key("orientation");
    json.Int(m_orientation);
    json.EndObject();
    std::printf("%s\n", text.GetString());
    std::fflush(stdout);
    emit MediaMetadataReady(QString::fromUtf8(text.GetString(), int(text.GetSize())));
    return this;
}

int KavexEditQtMediaMetadata::SetOrientation(QString qpath, int orientation) {
    const std::string path = KXMessageBus::jsonWireBytes(qpath.toStdString());
    // By final extension (see namesMp4).
    if (namesMp4(path)) {
        m_orientation = orientation;
        return 0;
    }
    // Exif knows 1 to 8; anything else would be written into the photo as is.
    if (orientation < 1 || orientation > 8) return kBadArgument;
    const std::string file = rewritableMediaFile(path);
    if (file.empty()) return kRefused;
    const TRStatus status = MediaFiles::SetOrientation(file, orientation);
    if (status == kTROk) m_orientation = orientation;
    return int(status);
}

int KavexEditQtMediaMetadata::IncreaseOrientation90CW(QString path) { return turn(path, true); }

int KavexEditQtMediaMetadata::IncreaseOrientation90CCW(QString path) { return turn(path, false); }

int KavexEditQtMediaMetadata::turn(const QString& qpath, bool clockwise) {
    std::string file = KXMessageBus::jsonWireBytes(qpath.toStdString());
    // By final extension (see namesMp4).
    if (!namesMp4(file)) {
        file = rewritableMediaFile(file);
        if (file.empty()) return kRefused;
        const TRStatus status =
            clockwise ? MediaFiles::IncreaseOrientation90CW(file) : MediaFiles::IncreaseOrientation90CCW(file);
        if (status != kTROk) return int(status);
    }
    m_orientation = orientationOf(file);
    return 0;
}
