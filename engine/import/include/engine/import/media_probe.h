#pragma once
// Small questions the engine asks of media files before importing them: the
// file's type by its name, its video stream (size, rate, frame count, codec),
// its audio tracks, whether a codec can be decoded here, and one decoded
// frame. Every service works on its own readers and is safe to call from any
// thread.
//
// Status codes: 0 done; 2 a missing argument, a type or codec not handled;
// 4 a frame that the H.264/HEVC decode path must decode; 7 a file that cannot
// be opened or has no usable stream.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/entries/media_services.h"
#include "engine/import/file_reader.h"

class TRMediaPlayerImage;
class TRMediaPlayerImporterUserData;

// The type of the path's final extension (1 mov, 2 avi, 3 mp4, 4 m2t, 5 mts,
// 6 m2ts, 7 mxf, 8 jpg/jpeg, 9 png); 2 with type 0 for any other name.
TRStatus getMediaFileType(const std::string& path, uint32_t* type);

// The container's view of the video stream: movies and AVI files give frame
// count, time base, size and codec; a JPEG name gives the codec "jpeg" only.
TRStatus readVideoFileProperties(const std::string& path, VideoFileProperties* properties);
// readVideoFileProperties, then the codec's own reader: intermediate-codec
// clips their channel count, unique frame, timecode and encoding kind;
// decodable H.264 and HEVC one picture stream; a JPEG still its sizes (main
// and preview), one frame and no time base.
TRStatus getVideoFileProperties(const std::string& path, VideoFileProperties* properties);
// The name the story bridges know getVideoFileProperties by.
inline TRStatus isSupportedVideoFile(const std::string& path, VideoFileProperties* properties) {
    return getVideoFileProperties(path, properties);
}
// One frame of an intermediate-codec clip into the target (decodeTRHDFrame);
// 4 for H.264/HEVC where their decoder exists (the caller uses that path
// instead); 2 for anything else.
TRStatus decodeFrameToImage(const std::string& path, uint32_t frameIndex, uint32_t maxWidth, uint32_t maxHeight,
                            uint32_t pixelFormat, uint32_t bitDepth, const TRMediaPlayerImporterUserData* userData,
                            TRMediaPlayerImage* target);
// The intermediate codec's codes always; "avc1", "hevc" and "hvc1" where
// FFmpeg has their decoder.
// The video entry's source check calls this isVideoCodecSupported; the media
// probe's own services name it isCodecDecodable, and that name holds.
bool isCodecDecodable(uint32_t codec);

// Whether FFmpeg can decode a four-character code's video; tests install one
// that reports a decoder absent. Null restores FFmpeg's own answer.
using TRDecoderProbe = bool (*)(uint32_t codec);
void setDecoderProbe(TRDecoderProbe probe);


// Gives the play-list entries these services (engine/entries/media_services.h).
void installEntryMediaServices();
