#pragma once
// The kind of a media file by its name. Only the final extension of the last
// path component counts ("/" and "\" both end a component; case ignored), so
// a folder named "clips.mov" does not make the files below it movies, and
// ".m2ts" never reads as ".m2t". Thread-safe.
#include <string>

enum KavexMediaFileType : int {
    kMediaFileNone = 0,
    kMediaFileMov = 1,
    kMediaFileAvi = 2,
    kMediaFileMp4 = 3,
    kMediaFileM2t = 4,
    kMediaFileMts = 5,
    kMediaFileM2ts = 6,
    kMediaFileMxf = 7,
    kMediaFileJpeg = 8,  // ".jpg" and ".jpeg"
    kMediaFilePng = 9,
};

// The type of the path's extension; kMediaFileNone for any other name.
KavexMediaFileType mediaFileTypeOfPath(const std::string& path);
