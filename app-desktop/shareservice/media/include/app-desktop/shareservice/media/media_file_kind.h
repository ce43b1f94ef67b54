#pragma once
// A media file's kind by its name. Only the final extension counts, so a folder
// named "clips.mov" does not make an ".mp4" inside it a QuickTime movie.
#include <string>

namespace kxshare {

enum MediaFileKind : int {
    kKindNone = 0,
    kKindMov = 1,
    kKindAvi = 2,
    kKindMp4 = 3,
    kKindM2t = 4,
    kKindMts = 5,
    kKindM2ts = 6,
    kKindMxf = 7,
    kKindJpeg = 8,
};

// 0 with the kind of the path's extension (case ignored), or 3 with kind 0
// when the extension is none of ours. kind may be null.
int getMediaFileKind(const std::string& path, int* kind);

}  // namespace kxshare
