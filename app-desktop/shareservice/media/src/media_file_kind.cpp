#include "app-desktop/shareservice/media/media_file_kind.h"

#include <cctype>

namespace kxshare {

namespace {
struct KindRow {
    const char* extension;
    int kind;
};
constexpr KindRow kKinds[] = {
    {"mov", kKindMov}, {"avi", kKindAvi},   {"mp4", kKindMp4}, {"mxf", kKindMxf},   {"mts", kKindMts},
    {"m2ts", kKindM2ts}, {"m2t", kKindM2t}, {"jpg", kKindJpeg}, {"jpeg", kKindJpeg},
};
}  // namespace

int getMediaFileKind(const std::string& path, int* kind) {
    if (kind) *kind = kKindNone;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 3;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const KindRow& row : kKinds)
        if (ext == row.extension) {
            if (kind) *kind = row.kind;
            return 0;
        }
    return 3;
}

}  // namespace kxshare
