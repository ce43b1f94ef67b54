#pragma once
// What entries ask of media import: the properties of a file's video stream,
// its audio tracks, whether a codec can be decoded here, one decoded frame and
// a file's type. The import library fills the table at start-up
// (installEntryMediaServices in engine/import), so the entries need not link
// it. Without a table every probe fails and the factories that probe give
// none. Installing and reading the table are thread-safe; the services
// themselves are safe to call from any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/image/engine_status.h"

class TRMediaPlayerImage;
class TRMediaPlayerImporterUserData;

// The video stream of a file (every value 0 and every flag false when made).
struct VideoFileProperties {
    uint32_t frameCount = 0;
    uint32_t timeScale = 0;      // time units per second
    uint32_t frameDuration = 0;  // time units per frame
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t codec = 0;        // four-character code, first character in the top byte
    int32_t channelCount = 0;  // picture streams: 1 for ordinary video and stills
    bool hasChannelCount = false;
    uint32_t uniqueFrameNumber = 0;
    bool hasUniqueFrameNumber = false;
    std::string timecode;
    bool hasTimecode = false;
    uint8_t timecodeBase = 0;
    bool hasTimecodeBase = false;
    bool timecodeDropFrame = false;
    bool hasTimecodeDropFrame = false;
    int32_t encodingKind = 0;
    bool hasEncodingKind = false;
    // The smaller picture a still carries inside it.
    uint32_t reducedWidth = 0;
    uint32_t reducedHeight = 0;
    bool hasReducedImage = false;
};

// One audio track of a file.
struct AudioTrackInfo {
    int32_t sampleRate = 0;  // samples per second
    int32_t frameCount = 0;  // the track's length in sample frames
    uint32_t codec = 0;      // the track's sample format, or "dflt" for a decoded track
};

struct TRMediaServices {
    TRStatus (*getVideoFileProperties)(const std::string& path, VideoFileProperties* properties);
    bool (*isCodecDecodable)(uint32_t codec);
    TRStatus (*decodeFrameToImage)(const std::string& path, uint32_t frameIndex, uint32_t maxWidth, uint32_t maxHeight,
                                   uint32_t pixelFormat, uint32_t bitDepth,
                                   const TRMediaPlayerImporterUserData* userData, TRMediaPlayerImage* target);
    TRStatus (*getMediaFileType)(const std::string& path, uint32_t* type);
    TRStatus (*probeAudioTracks)(const std::string& path, std::vector<AudioTrackInfo>* tracks);
};

// The table stays the caller's; null uninstalls.
void trSetMediaServices(const TRMediaServices* services);
// Null until a table is installed.
const TRMediaServices* trMediaServices();
