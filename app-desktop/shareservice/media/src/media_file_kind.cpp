#include "app-desktop/shareservice/media/media_file_kind.h"

#include "sdk-core/platform/media_file_type.h"

namespace kxshare {

int getMediaFileKind(const std::string& path, int* kind) {
    if (kind) *kind = kKindNone;
    const KavexMediaFileType type = mediaFileTypeOfPath(path);
    // Stills other than JPEG are not shared media.
    if (type == kMediaFileNone || type == kMediaFilePng) return 3;
    if (kind) *kind = type;
    return 0;
}

}  // namespace kxshare
