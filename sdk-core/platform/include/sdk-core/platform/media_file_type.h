#pragma once
// The kind of a media file by its name. Only the final extension of the last
// path component counts ("/" and "\" both end a component; case ignored), so
// a folder named "clips.mov" does not make the files below it movies, and
// ".m2ts" never reads as ".m2t". Thread-safe.
//
// Header-only: the share service's media objects use it without linking the
// platform layer (and the libraries that layer brings).
#include <cstring>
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
inline KavexMediaFileType mediaFileTypeOfPath(const std::string& path) {
    static constexpr struct {
        const char* extension;
        KavexMediaFileType type;
    } kExtensions[] = {
        {"mov", kMediaFileMov},   {"avi", kMediaFileAvi},   {"mp4", kMediaFileMp4}, {"m2t", kMediaFileM2t},
        {"mts", kMediaFileMts},   {"m2ts", kMediaFileM2ts}, {"mxf", kMediaFileMxf}, {"jpg", kMediaFileJpeg},
        {"jpeg", kMediaFileJpeg}, {"png", kMediaFilePng},
    };
    const size_t separator = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return kMediaFileNone;
    char extension[8] = {};
    const size_t length = path.size() - dot - 1;
    if (length == 0 || length >= sizeof extension) return kMediaFileNone;
    for (size_t i = 0; i < length; ++i) {
        const char c = path[dot + 1 + i];
        extension[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    for (const auto& row : kExtensions)
        if (std::strcmp(extension, row.extension) == 0) return row.type;
    return kMediaFileNone;
}
