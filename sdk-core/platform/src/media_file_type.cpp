/*
 * Maps a path to a media type by its last extension alone, ignoring ASCII case and without opening
 * the file.
 */
#include "sdk-core/platform/media_file_type.h"

#include <cstring>

namespace {

struct MediaExtensionRow {
    const char* extension;
    KavexMediaFileType type;
};

constexpr MediaExtensionRow kMediaExtensions[] = {
    {"mov", kMediaFileMov},  {"avi", kMediaFileAvi},   {"mp4", kMediaFileMp4},   {"m2t", kMediaFileM2t},
    {"mts", kMediaFileMts},  {"m2ts", kMediaFileM2ts}, {"mxf", kMediaFileMxf},   {"jpg", kMediaFileJpeg},
    {"jpeg", kMediaFileJpeg}, {"png", kMediaFilePng},
};

}  // namespace

KavexMediaFileType mediaFileTypeOfPath(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: in "/a.mp4/clip" the dot is at 2 and
    // the separator at 6, so there is no extension.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return kMediaFileNone;
    char extension[8] = {};
    const size_t length = path.size() - dot - 1;
    // At most 7 characters are copied, which leaves the terminating zero that strcmp needs.
    if (length == 0 || length >= sizeof extension) return kMediaFileNone;
    for (size_t i = 0; i < length; ++i) {
        const char c = path[dot + 1 + i];
        extension[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    for (const MediaExtensionRow& row : kMediaExtensions)
        if (std::strcmp(extension, row.extension) == 0) return row.type;
    return kMediaFileNone;
}
